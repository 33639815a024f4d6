// The main window's controls and their places: the panels laid out by the layout rules, the
// lines panel, the tabs, the menu bar, minimizing, closing and the keys the window keeps.
#include "PardovanceAttendantClientDlg.h"

#include "CAddressBookPanel.h"
#include "CCallActionsView.h"
#include "CLinesPanel.h"

#include "CBitmapButton.h"
#include "CMinimizeInfo.h"
#include "ConsoleStrings.h"
#include "Logger.h"
#include "UiText.h"
#include "ViewLogic.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>

namespace
{
// The client area: the parent of every control, painted by the window (background and frames)
// and followed by the mouse while the menu bar is hidden.
class CMainClientArea : public QWidget
{
public:
    explicit CMainClientArea(CPardovanceAttendantClientDlg* owner) : QWidget(owner), m_pOwner(owner)
    {
        setObjectName("ClientArea");
        // Without tracking Qt sends mouse moves only while a button is held, and the hover over
        // the hidden menu bar needs them with no button down.
        setMouseTracking(true);
        // This tells Qt not to clear the area before a paint, so PaintClientArea has to cover
        // every pixel it is asked for; a spot it leaves out keeps stale content.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    // Set by BuildControls right after construction. It is empty until then, which is why
    // mouseMoveEvent tests it before the call.
    std::function<void(const QPoint&)> m_onMouseMove;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        m_pOwner->PaintClientArea(painter);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (m_onMouseMove)
            m_onMouseMove(event->position().toPoint());
        // Accepting the event keeps it from travelling on to the parent window. The point handed
        // over above is in this widget's own coordinates, so y = 0 is the first row below the menu
        // bar, or below the caption when the bar is hidden.
        event->accept();
    }

private:
    CPardovanceAttendantClientDlg* m_pOwner;
};

// RECT keeps its right and bottom edges just outside the area, while this QRect constructor takes
// a width and a height: {10, 20, 110, 50} becomes 100 by 30 pixels at (10, 20).
QRect ToQRect(const RECT& rect)
{
    return QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

// The screen the window's layout measures against: the dots per inch of its text (96 where Qt
// scales the whole window itself) and the base units of the dialog font at that resolution.
int LayoutDpi(const QWidget* window)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const int dpi = screen ? qRound(screen->logicalDotsPerInchX()) : 96;
    // The result multiplies font and unit sizes, so a screen that reports zero or less counts as
    // 96 and the sizes cannot collapse to nothing.
    return dpi > 0 ? dpi : 96;
}

// The height of the strip under the caption that shows a hidden menu bar (pixels).
constexpr int MENU_HOVER_STRIP = 2;
constexpr int TEMPLATE_WIDTH = 508;  // dialog units
constexpr int TEMPLATE_HEIGHT = 240; // dialog units
// Where the hidden extension status list and its caption sit (dialog units).
constexpr int STATUS_LIST_RECT[4] = {136, 95, 262, 10};
// Like the list's rectangle this is left, top, width, height, the order in which MapDialogRect
// takes its arguments, and not a pair of corners.
constexpr int STATUS_LABEL_RECT[4] = {213, 89, 90, 8};

// Only the first tab's name depends on the layout, because one button serves as the local tab
// among three and as the tab for all extensions otherwise. The names are string literals, so the
// pointers stay valid.
const char* TabName(int id, bool threeTabs)
{
    switch (id)
    {
    case CTRL_TAB_LOCAL:
        return threeTabs ? "Local Extensions" : "All Extensions";
    case CTRL_TAB_REMOTE:
        return "Remote Extensions";
    case CTRL_TAB_RING_GROUPS:
        return "Ring Groups";
    case CTRL_TAB_ADDRESS_BOOK:
        return "Address Book";
    default:
        return "";
    }
}
} // namespace

// ---- The controls.

void CPardovanceAttendantClientDlg::BuildControls()
{
    const int dpi = LayoutDpi(this);
    const CLayoutMetrics metrics = ScaleLayoutMetrics(dpi);
    CDialogBaseUnits units;
    // Multiplying before dividing keeps the precision of the integer arithmetic: a unit of 6
    // pixels at 120 dpi gives 720 / 96 = 7, whereas dividing first would give 6 * 1 = 6.
    units.m_nWidth = units.m_nWidth * dpi / 96;
    units.m_nHeight = units.m_nHeight * dpi / 96;

    auto* client = new CMainClientArea(this);
    client->m_onMouseMove = [this](const QPoint& point) { OnClientMouseMove(point); };
    m_pClient = client;
    // The metrics are made for the dialog font's 13-pixel lines: the controls' text has that size.
    QFont font = m_pClient->font();
    // The division cuts the fraction: 11 pixels at 96 dpi, 13 at 120 (1320 / 96 = 13.75) and 16 at
    // 144 (1584 / 96 = 16.5). It is set before any control is created, and the children inherit it
    // from the client area.
    font.setPixelSize(11 * dpi / 96);
    m_pClient->setFont(font);

    // The three helpers below create a control as a child of m_pClient, so they may run only once
    // that is set, and register it under its id for GetControl. This one returns the button so
    // that the caller can connect its click.
    auto button = [this](int id, const char* text, const char* accessibleName)
    {
        auto* control = RegisterControl(id, new CBitmapButton(text, m_pClient));
        control->setAccessibleName(accessibleName);
        control->setToolTip(accessibleName);
        return control;
    };
    auto label = [this](int id, const char* text)
    {
        auto* control = RegisterControl(id, new QLabel(text, m_pClient));
        control->setAccessibleName(text);
        // The label's own font is copied and changed, so it keeps the pixel size inherited from
        // the client area and gains only the weight.
        QFont font = control->font();
        font.setBold(true);
        control->setFont(font);
        return control;
    };
    auto frame = [this](int id)
    {
        auto* control = RegisterControl(id, new QGroupBox(m_pClient));
        // A hidden group box draws nothing itself, but it can still be found by its id and carry a
        // rectangle.
        control->hide();
        return control;
    };

    // In the order of the dialog template: a later control lies over an earlier one.
    RegisterControl(CTRL_CHECK_TELEPHONE_LINES, m_pLinesPanel->CreateLinesCheck(m_pClient));
    label(CTRL_LINES_LABEL, "Telephone Lines");
    RegisterControl(CTRL_LINES_LIST, m_pLinesPanel->CreateLinesList());
    QObject::connect(button(CTRL_LINES_MIN, "-", "Minimize Phone Lines"), &QAbstractButton::clicked, this,
                     [this] { m_pLinesPanel->OnTelLinesMin(); });
    QObject::connect(button(CTRL_LINES_MAX, "+", "Maximize Phone Lines"), &QAbstractButton::clicked, this,
                     [this] { m_pLinesPanel->OnTelLinesMax(); });
    frame(CTRL_CALLS_FRAME);
    label(CTRL_CALLS_LABEL, "Current Calls");
    RegisterControl(CTRL_CURRENT_CALLS, m_pCallActions->CreateMyCallsList());
    // These seven call buttons are only created and registered here; no click is connected in this
    // method, unlike the tab buttons and the menu bar button below.
    button(CTRL_BUTTON_HOLD, "Hold", "Hold");
    button(CTRL_BUTTON_TRANSFER, "Transfer", "Transfer");
    button(CTRL_BUTTON_VOICEMAIL, "Voicemail", "Voicemail");
    button(CTRL_BUTTON_PARK, "Park", "Park");
    button(CTRL_BUTTON_PAGE, "Page", "Page");
    button(CTRL_BUTTON_CANCEL, "Cancel", "Cancel");
    button(CTRL_BUTTON_HANGUP, "Hang Up", "Hang Up");
    label(CTRL_RESOURCES_LABEL, "Extensions");
    // The second argument is the tab type, from 0 here to 3 for the ring groups. GetExtensionView
    // uses the same numbers as indexes into its table of ids, so the two must be changed together.
    RegisterControl(CTRL_ALL_EXTENSIONS, m_pCallActions->CreateResourceList(CTRL_ALL_EXTENSIONS, 0));
    auto* statusLabel = RegisterControl(CTRL_EXTENSION_STATUS_LABEL,
                                        new QLabel("Extension Status Information", m_pClient));
    statusLabel->hide();
    auto* statusList = RegisterControl(CTRL_EXTENSION_STATUS_LIST, new QTreeWidget(m_pClient));
    statusList->setObjectName(QString::number(CTRL_EXTENSION_STATUS_LIST));
    statusList->setColumnCount(2);
    statusList->setHeaderHidden(true);
    statusList->setColumnWidth(0, 194);
    statusList->setColumnWidth(1, 194);
    statusList->hide();
    QObject::connect(button(CTRL_MENU_BAR_TOGGLE, "0", "Show or Hide the Menu Bar"), &QAbstractButton::clicked,
                     this, [this] { OnToggleMenuBar(); });
    frame(CTRL_LINES_FRAME);
    QObject::connect(button(CTRL_TAB_LOCAL, "Local Extensions", "Local Extensions"), &QAbstractButton::clicked,
                     this, [this] { OnBnClickedViewLocal(); });
    QObject::connect(button(CTRL_TAB_REMOTE, "Remote Extensions", "Remote Extensions"),
                     &QAbstractButton::clicked, this, [this] { OnBnClickedViewRemote(); });
    QObject::connect(button(CTRL_TAB_RING_GROUPS, "Ring Groups", "Ring Groups"), &QAbstractButton::clicked,
                     this, [this] { OnBnClickedViewRingGroups(); });
    RegisterControl(CTRL_LOCAL_EXTENSIONS, m_pCallActions->CreateResourceList(CTRL_LOCAL_EXTENSIONS, 1));
    RegisterControl(CTRL_REMOTE_EXTENSIONS, m_pCallActions->CreateResourceList(CTRL_REMOTE_EXTENSIONS, 2));
    RegisterControl(CTRL_RING_GROUPS, m_pCallActions->CreateResourceList(CTRL_RING_GROUPS, 3));
    QObject::connect(button(CTRL_TAB_ADDRESS_BOOK, "Address Book", "Address Book"), &QAbstractButton::clicked,
                     this, [this] { OnBnClickedButtonAddressBook(); });
    RegisterControl(CTRL_ADDRESS_BOOK, m_pAddressBook->CreateAddressBookList());

    // These seven lists are created by the views, not by the helpers above. They become children
    // of the client area here, since the rectangles PlaceControls gives them count from its
    // corner. Their object names are their ids as text.
    for (int id : {CTRL_LINES_LIST, CTRL_CURRENT_CALLS, CTRL_ALL_EXTENSIONS, CTRL_LOCAL_EXTENSIONS,
                   CTRL_REMOTE_EXTENSIONS, CTRL_RING_GROUPS, CTRL_ADDRESS_BOOK})
        if (QWidget* list = GetControl(id))
            list->setParent(m_pClient), list->setObjectName(QString::number(id));
    statusLabel->setGeometry(ToQRect(MapDialogRect(STATUS_LABEL_RECT[0], STATUS_LABEL_RECT[1],
                                                   STATUS_LABEL_RECT[2], STATUS_LABEL_RECT[3], units)));
    statusList->setGeometry(ToQRect(MapDialogRect(STATUS_LIST_RECT[0], STATUS_LIST_RECT[1], STATUS_LIST_RECT[2],
                                                  STATUS_LIST_RECT[3], units)));

    // The window: fixed width, the template's height below the menu bar.
    const RECT templateRect = MapDialogRect(0, 0, TEMPLATE_WIDTH, TEMPLATE_HEIGHT, units);
    // The height of the menu bar is counted here whether or not the bar is shown, so the window's
    // starting height does not depend on the setting. ClientOffset counts it only while the bar is
    // visible.
    const int menuHeight = m_pMenuBar ? m_pMenuBar->sizeHint().height() : 0;
    resize(metrics.m_nMinWindowWidth, menuHeight + (templateRect.bottom - templateRect.top));
    // The engine takes the window's rectangle and client offset as its starting state, so it is
    // made after the resize. Until it exists, resizeEvent places the menu bar and the client area
    // and then returns.
    m_pLayout = std::make_unique<CLayoutEngine>(metrics, units, WindowRectOnScreen(), ClientOffset(),
                                                ScreenMetrics());
    PlaceMenuAndClient();
    PlaceControls();
    // The size event of the window's creation.
    m_pLayout->OnSize(false);
    // A filter on the application sees the events of every widget in the process, other dialogs
    // included, so eventFilter has to check that a widget belongs to this window. It is installed
    // last, when the controls it compares against exist.
    qApp->installEventFilter(this);
}

// Null also comes back for a control that exists but is not a bitmap button, so callers test the
// result even for an id they know. GetList behaves the same way for controls that are not item
// views.
CBitmapButton* CPardovanceAttendantClientDlg::GetButton(int id) const
{
    return dynamic_cast<CBitmapButton*>(GetControl(id));
}

QAbstractItemView* CPardovanceAttendantClientDlg::GetList(int id) const
{
    return qobject_cast<QAbstractItemView*>(GetControl(id));
}

QAbstractItemView* CPardovanceAttendantClientDlg::GetExtensionView(int tabType) const
{
    static const int lists[EXTENSION_TAB_COUNT] = {CTRL_ALL_EXTENSIONS, CTRL_LOCAL_EXTENSIONS,
                                                   CTRL_REMOTE_EXTENSIONS, CTRL_RING_GROUPS};
    // The range is tested before the table is indexed, so a tab type outside 0 to 3 gives null
    // instead of a read past the array.
    return tabType >= 0 && tabType < EXTENSION_TAB_COUNT ? GetList(lists[tabType]) : nullptr;
}

// ---- Geometry.

RECT CPardovanceAttendantClientDlg::WindowRectOnScreen() const
{
    // Relative to the screen's available area, which is what the screen fitting measures.
    const QRect frame = frameGeometry();
    const QScreen* screen = this->screen();
    // With the available area starting at (0, 40) and a frame of 600 by 500 at (100, 140), the
    // result is {100, 100, 700, 600}. ApplyWindowRect adds the same origin back, so the two must
    // stay each other's inverse.
    const QPoint origin = screen ? screen->availableGeometry().topLeft() : QPoint();
    return RECT{frame.left() - origin.x(), frame.top() - origin.y(), frame.left() - origin.x() + frame.width(),
                frame.top() - origin.y() + frame.height()};
}

POINT CPardovanceAttendantClientDlg::ClientOffset() const
{
    // frameGeometry includes the caption and borders and geometry does not, so their difference is
    // the frame's left and top thickness. With a border of 1, a caption of 30 and a visible menu
    // bar of 22 the offset is {1, 52}.
    const QPoint inner = geometry().topLeft() - frameGeometry().topLeft();
    const int menuHeight = IsMenuBarVisible() && m_pMenuBar ? m_pMenuBar->sizeHint().height() : 0;
    return POINT{inner.x(), inner.y() + menuHeight};
}

CScreenMetrics CPardovanceAttendantClientDlg::ScreenMetrics() const
{
    CScreenMetrics metrics;
    if (const QScreen* screen = this->screen())
    {
        const QRect available = screen->availableGeometry();
        metrics.m_nFullScreenWidth = available.width();
        metrics.m_nFullScreenHeight = available.height();
    }
    const int caption = frameGeometry().height() - geometry().height();
    // Before the window manager has framed the window both heights can be equal; the default
    // caption height then stays. In the same way the default screen size stays when there is no
    // screen.
    if (caption > 0)
        metrics.m_nCaptionHeight = caption;
    return metrics;
}

void CPardovanceAttendantClientDlg::ApplyWindowRect(const RECT& window)
{
    const QRect frame = frameGeometry();
    // The rectangle measures the window with its frame. Qt's move takes the frame's corner, but
    // resize takes the size without it. With a frame adding 2 and 31 pixels and the available area
    // at (0, 40), {100, 100, 700, 600} means a move to (100, 140) and a resize to 598 by 469.
    const int extraWidth = frame.width() - width();
    const int extraHeight = frame.height() - height();
    const QScreen* screen = this->screen();
    const QPoint origin = screen ? screen->availableGeometry().topLeft() : QPoint();
    const QPoint position(window.left + origin.x(), window.top + origin.y());
    const QSize size(window.right - window.left - extraWidth, window.bottom - window.top - extraHeight);
    // While this is set, resizeEvent still fits the menu bar and client area but does not pass the
    // size to the engine. Otherwise the engine's own result would come back to it as if the
    // operator had dragged the window.
    m_bApplyingLayout = true;
    if (position != frame.topLeft())
        move(position);
    if (size != this->size())
        resize(size);
    m_bApplyingLayout = false;
}

void CPardovanceAttendantClientDlg::ApplyTrackSizes()
{
    CTrackSizes sizes = m_pLayout->GetTrackSizes();
    const int extraWidth = frameGeometry().width() - width();
    const int extraHeight = frameGeometry().height() - height();
    // The engine's limits include the frame and Qt's do not, so the frame is taken off. The
    // heights are held at zero or above because Qt accepts no negative size.
    setMinimumSize(sizes.m_minTrackSize.cx - extraWidth, std::max(0, sizes.m_minTrackSize.cy - extraHeight));
    setMaximumSize(sizes.m_maxTrackSize.cx - extraWidth, std::max(0, sizes.m_maxTrackSize.cy - extraHeight));
}

void CPardovanceAttendantClientDlg::PlaceMenuAndClient()
{
    const bool menuVisible = IsMenuBarVisible();
    int menuHeight = 0;
    if (m_pMenuBar)
    {
        m_pMenuBar->setVisible(menuVisible);
        if (menuVisible)
        {
            menuHeight = m_pMenuBar->sizeHint().height();
            m_pMenuBar->setGeometry(0, 0, width(), menuHeight);
        }
    }
    // The client area gets what the bar leaves: in a window 300 pixels high with a bar of 22 it
    // starts at 22 and is 278 high. With the bar hidden the height stays 0 and it fills the
    // window. The test is needed because a resize can arrive before BuildControls.
    if (m_pClient)
        m_pClient->setGeometry(0, menuHeight, width(), std::max(0, height() - menuHeight));
}

void CPardovanceAttendantClientDlg::PlaceControls()
{
    // The engine owns the positions and the widgets only copy them. A control moved directly would
    // jump back at the next call, so a lasting move has to go through the engine, as
    // AdjustLocalAllTabButton does. Ids without a widget are skipped.
    for (const auto& [id, rect] : m_pLayout->GetControlRects())
        if (QWidget* control = GetControl(id))
            control->setGeometry(ToQRect(rect));
}

void CPardovanceAttendantClientDlg::MeasureWindow()
{
    // The engine works on these stored values and does not look at the window itself, so they are
    // refreshed before each pass. The offset goes along because it changes whenever the menu bar
    // appears or goes.
    m_pLayout->SetWindowRect(WindowRectOnScreen());
    m_pLayout->SetClientOffset(ClientOffset());
}

CSizeEvent CPardovanceAttendantClientDlg::OnWindowSize(bool restoreSavedHeight)
{
    MeasureWindow();
    const CSizeEvent size = m_pLayout->OnSize(restoreSavedHeight);
    // The lists the saved height restores are placed whatever the rules report.
    if (size.m_bListsResized || restoreSavedHeight)
        PlaceControls();
    // The event is handed back because tabs and repainting are left to the callers, which treat
    // them differently.
    return size;
}

void CPardovanceAttendantClientDlg::resizeEvent(QResizeEvent* event)
{
    CTrayDialog::resizeEvent(event);
    // This comes before the early return on purpose: the client area must fill the window after
    // every size change, including those made by ApplyWindowRect.
    PlaceMenuAndClient();
    if (m_bApplyingLayout || !m_pLayout || !isVisible())
        return;
    // The operator (or the window manager) changed the window's height: the lists follow it.
    const CSizeEvent size = OnWindowSize(false);
    if (size.m_bAdjustTabs)
        AdjustTabsView();
    // When only the lists changed, repainting just the rectangle the engine names spares the
    // painting of the whole background during a drag.
    if (size.m_bRedrawListAreaOnly)
        m_pClient->update(ToQRect(size.m_redraw));
    else
        m_pClient->update();
}

void CPardovanceAttendantClientDlg::AdjustControlsSizesAndPositions()
{
    PV_TRACE("CPardovanceAttendantClientDlg::AdjustControlsSizesAndPositions");
    MeasureWindow();
    m_pLayout->SetScreenMetrics(ScreenMetrics());
    QAbstractItemView* lines = GetLinesView();
    // A list that does not exist yet or has no model counts as zero lines.
    const int lineCount = lines && lines->model() ? lines->model()->rowCount() : 0;
    const CLayoutPass pass =
        m_pLayout->AdjustControlsSizesAndPositions(lineCount, m_pLinesPanel->AreLinesShown());
    PlaceControls();
    // The engine numbers its passes from 0. The first hides all resource lists, the second (1)
    // also restores the saved height, and every pass after the first lets AdjustTabsView show the
    // list of the current tab again.
    if (pass.m_nPass == 0)
        for (int id : RESOURCE_LISTS)
            if (QWidget* list = GetControl(id))
                list->hide();
    if (pass.m_bPanelsMoved)
        SetFocusToCurrentTabView();
    // The new limits go in before the new rectangle, because Qt clamps a resize to the minimum and
    // maximum in force and the old ones could cut the height.
    ApplyTrackSizes();
    ApplyWindowRect(m_pLayout->GetWindowRect());
    if (pass.m_nPass == 1)
        RestoreSavedListHeight();
    if (pass.m_nPass > 0)
        AdjustTabsView();
    m_pClient->update();
}

void CPardovanceAttendantClientDlg::RestoreSavedListHeight()
{
    // The window's own size events after the second pass: the lists take the saved height and
    // the window is fitted around them.
    const CSizeEvent size = OnWindowSize(true);
    // OnSize has just changed the engine's rectangle to suit the restored lists; here the real
    // window follows it.
    ApplyWindowRect(m_pLayout->GetWindowRect());
    m_bSavedHeightRestored = true;
    if (size.m_bAdjustTabs)
        AdjustTabsView();
}

// ---- Tabs.

bool CPardovanceAttendantClientDlg::IsThreeTabLayout() const
{
    return m_pCore->GetSettings().IsThreeTabLayout();
}

int CPardovanceAttendantClientDlg::GetCurrentView() const
{
    // The leading colons select the free function of the layout rules. Without them the name would
    // mean this method, which takes no arguments.
    return ::GetCurrentView(m_nCurrentTab, IsThreeTabLayout());
}

void CPardovanceAttendantClientDlg::SetFocusToCurrentTabView()
{
    // The visibility test matters because Qt remembers a focus request made on a hidden widget and
    // grants it when the widget is shown, which could take the focus at an unexpected moment.
    if (QWidget* list = GetControl(ListOfView(GetCurrentView())))
        if (list->isVisible())
            list->setFocus();
}

void CPardovanceAttendantClientDlg::AdjustTabsView()
{
    const bool threeTabs = IsThreeTabLayout();
    for (int id : RESOURCE_LISTS)
        if (QWidget* list = GetControl(id))
            list->setVisible(IsResourceListShown(id, m_nCurrentTab, threeTabs));
    // The site model is told the view after m_nCurrentTab has settled, since GetCurrentView is
    // worked out from it. The focus comes last because it goes only to a list that is already
    // visible.
    m_pCore->GetSiteModel().SetCurrentView(GetCurrentView());
    SetFocusToCurrentTabView();
}

void CPardovanceAttendantClientDlg::ShowTabButtons()
{
    // This method changes the buttons and, if need be, the current tab number, but not the lists.
    // After a change of layout they follow at the next AdjustTabsView or SelectTab.
    const bool threeTabs = IsThreeTabLayout();
    for (int id : {CTRL_TAB_LOCAL, CTRL_TAB_REMOTE, CTRL_TAB_RING_GROUPS, CTRL_TAB_ADDRESS_BOOK})
        if (QWidget* tab = GetControl(id))
        {
            tab->setVisible(IsTabButtonShown(id, threeTabs));
            tab->setAccessibleName(TabName(id, threeTabs));
            tab->setToolTip(TabName(id, threeTabs));
        }
    if (CBitmapButton* local = GetButton(CTRL_TAB_LOCAL))
        local->setText(TabName(CTRL_TAB_LOCAL, threeTabs));
    // In the single-tab layout only the All and Address Book tabs exist.
    if (!threeTabs && (m_nCurrentTab == TAB_REMOTE || m_nCurrentTab == TAB_RING_GROUPS))
        m_nCurrentTab = TAB_LOCAL;
}

void CPardovanceAttendantClientDlg::AdjustLocalAllTabButton(bool selected)
{
    QWidget* remote = GetControl(CTRL_TAB_REMOTE);
    // isVisibleTo asks whether the remote tab would show if the window did, so a hidden window
    // does not make the tab look absent. The window's own visibility goes in as a separate
    // argument.
    const bool threeTabs =
        LocalAllTabButtonIsThreeTab(isVisible(), remote && remote->isVisibleTo(this), IsThreeTabLayout());
    LoadTabButtonBitmaps(CTRL_TAB_LOCAL, selected, threeTabs);
    const int clientLeft = m_pClient->mapToGlobal(QPoint(0, 0)).x();
    // The engine's rectangle is moved first and the widget then takes it from there, so the next
    // PlaceControls keeps the new place.
    m_pLayout->MoveControlX(CTRL_TAB_ADDRESS_BOOK, AddressBookTabX(frameGeometry().left(), clientLeft, threeTabs));
    if (QWidget* addressBook = GetControl(CTRL_TAB_ADDRESS_BOOK))
    {
        addressBook->setGeometry(ToQRect(m_pLayout->GetControlRect(CTRL_TAB_ADDRESS_BOOK)));
        addressBook->update();
    }
    if (QWidget* local = GetControl(CTRL_TAB_LOCAL))
        local->update();
}

void CPardovanceAttendantClientDlg::SelectTab(int tab)
{
    const bool threeTabs = IsThreeTabLayout();
    const CTabSelection selection = ::SelectTab(tab, threeTabs);
    // The rules may answer with another tab than the one asked for, so their answer is stored. It
    // has to be set before GetCurrentView is called below, which reads it.
    m_nCurrentTab = selection.m_nCurrentTab;
    LoadTabButtonBitmaps(CTRL_TAB_REMOTE, tab == TAB_REMOTE, threeTabs);
    LoadTabButtonBitmaps(CTRL_TAB_RING_GROUPS, tab == TAB_RING_GROUPS, threeTabs);
    LoadTabButtonBitmaps(CTRL_TAB_ADDRESS_BOOK, false, threeTabs);
    for (int id : RESOURCE_LISTS)
        if (QWidget* list = GetControl(id))
            list->setVisible(id == selection.m_nShownList);
    m_pCore->GetSiteModel().SetCurrentView(GetCurrentView());
    AdjustLocalAllTabButton(tab == TAB_LOCAL);
    // The button gets the focus first and the list takes it over right after, so the button keeps
    // it only when there is no list to show.
    if (QWidget* button = GetControl(selection.m_nFocusButton))
        button->setFocus();
    if (QWidget* list = GetControl(selection.m_nShownList))
        list->setFocus();
}

void CPardovanceAttendantClientDlg::OnBnClickedViewLocal()
{
    SelectTab(TAB_LOCAL);
}

void CPardovanceAttendantClientDlg::OnBnClickedViewRemote()
{
    SelectTab(TAB_REMOTE);
}

void CPardovanceAttendantClientDlg::OnBnClickedViewRingGroups()
{
    SelectTab(TAB_RING_GROUPS);
}

// ---- The menu bar.

bool CPardovanceAttendantClientDlg::IsMenuBarVisible() const
{
    // Two separate states show the bar: the operator's saved setting and a passing hover, which is
    // never written to the configuration.
    return IsMenuBarShown() || m_bHovering;
}

void CPardovanceAttendantClientDlg::OnToggleMenuBar()
{
    PV_TRACE("CPardovanceAttendantClientDlg::OnToggleMenuBar");
    Options().m_bShowMenuBar = !Options().m_bShowMenuBar;
    // A hover still in progress would keep the bar visible after the setting was switched off, so
    // it ends here, before the bar is placed.
    m_bHovering = false;
    PlaceMenuAndClient();
    LoadShowHideMenu();
    // The client area changed its height with the window's: a size event for the lists.
    if (isVisible())
    {
        // The window keeps its size when the bar is toggled, so Qt sends it no resize event and
        // the engine would not learn of the new client offset without this call.
        OnWindowSize(false);
        ApplyTrackSizes();
    }
    m_pClient->update();
    WriteConfiguration();
}

void CPardovanceAttendantClientDlg::ToggleMenuBarWhileHoveringOn()
{
    // The engine is not told of a hover: the client area slides down by the bar's height with its
    // controls at the same places inside it, and returns when the hover ends.
    m_bHovering = true;
    PlaceMenuAndClient();
    update();
}

void CPardovanceAttendantClientDlg::ToggleMenuBarWhileHoveringOff()
{
    m_bHovering = false;
    PlaceMenuAndClient();
    update();
}

void CPardovanceAttendantClientDlg::OnClientMouseMove(const QPoint& point)
{
    // The desktop draws the caption and keeps its mouse moves: the strip of the client area right
    // under the caption stands in for it. Reaching it shows the hidden menu bar; moving on into
    // the client area hides it again.
    if (IsMenuBarShown())
        return;
    // Rows 0 to 2 count as the strip. Once the bar appears the client area starts below it, so a
    // pointer at row 1 now lies over the bar. The next move the client area receives therefore
    // means that the pointer has left the bar, and any row ends the hover.
    if (!m_bHovering && point.y() <= MENU_HOVER_STRIP)
        ToggleMenuBarWhileHoveringOn();
    else if (m_bHovering)
        ToggleMenuBarWhileHoveringOff();
}

// ---- Minimizing, closing and keys.

void CPardovanceAttendantClientDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    switch (RouteSysCommand(nID))
    {
    case SYSCOMMAND_ABOUT:
        OnMenuCommand(ID_HELP_ABOUT);
        break;
    case SYSCOMMAND_CHAT:
        OnAvailableForChat();
        break;
    case SYSCOMMAND_LOG_OUT:
        m_pCore->GetLink().OnFileLogout();
        break;
    case SYSCOMMAND_HIDE_TO_TRAY:
    {
        // Closing always hides the window into the notification area (or, on a desktop without
        // one, minimizes it), without the minimize information.
        m_bMinimizingMyself = true;
        // The base class is given SC_MINIMIZE in place of the command that arrived, so that it
        // hides the window instead of closing it. The flag keeps changeEvent from answering the
        // state change with a second minimize command.
        CTrayDialog::OnSysCommand(SC_MINIMIZE, lParam);
        m_bMinimizingMyself = false;
        break;
    }
    case SYSCOMMAND_MINIMIZE:
        MinimizeMe(nID, lParam);
        break;
    case SYSCOMMAND_DEFAULT:
        CTrayDialog::OnSysCommand(nID, lParam);
        break;
    }
}

void CPardovanceAttendantClientDlg::MinimizeMe(UINT nID, LPARAM lParam)
{
    PV_TRACE("CPardovanceAttendantClientDlg::MinimizeMe");
    // This is a reference to the settings held by the logic, so the answer stored below changes
    // them directly and WriteConfiguration saves it.
    CClientOptions& options = Options();
    if (options.m_bShowMinimizeInfo)
    {
        CMinimizeInfo info(this);
        CString text;
        // The first text is the format and the second, chosen by where the window will go, fills
        // its placeholder. GetString is needed because a variable argument list must get a plain
        // character pointer; both temporary strings live until the call ends.
        text.Format(ConsoleLoadString(IDS_MINIMIZE_INFO).GetString(),
                    ConsoleLoadString(MinimizePlaceStringId(options.m_bMinimizeToTray, IsTrayAvailable()))
                        .GetString());
        info.SetInfoText(text);
        // The result is not examined: however the operator closes the information, the window is
        // minimized afterwards.
        info.DoModal();
        // The operator's answer is kept with the settings at once.
        options.m_bShowMinimizeInfo = info.GetShowAgain();
        WriteConfiguration();
    }
    PV_LOG << MinimizeLogText(options.m_bMinimizeToTray);
    m_bMinimizingMyself = true;
    if (options.m_bMinimizeToTray)
        CTrayDialog::OnSysCommand(nID, lParam);
    else
        showMinimized();
    m_bMinimizingMyself = false;
}

void CPardovanceAttendantClientDlg::OnACClientRestoreAttendantConsoleClient()
{
    RestoreMe();
}

void CPardovanceAttendantClientDlg::changeEvent(QEvent* event)
{
    // Not the tray base's own handling: the minimize command decides where the window goes.
    CDialog::changeEvent(event);
    // Three cases need nothing more: another kind of change, a window that is being restored, and
    // a minimizing that this class started itself.
    if (event->type() != QEvent::WindowStateChange || !isMinimized() || m_bMinimizingMyself)
        return;
    // The window manager's minimize button: run the minimize command, unless the window already
    // is where that command would put it.
    QTimer::singleShot(0, this,
                       [this]
                       {
                           // The check is repeated because the window may have been restored
                           // before the timer ran. With both options off, a plain minimized window
                           // is already the right result; with either one on, the command has to
                           // run.
                           if (!isMinimized() ||
                               (!Options().m_bShowMinimizeInfo && !Options().m_bMinimizeToTray))
                               return;
                           m_bMinimizingMyself = true;
                           // The window is shown again first, so that the minimize information has
                           // a visible parent and the command starts from a normal window.
                           showNormal();
                           m_bMinimizingMyself = false;
                           OnSysCommand(SC_MINIMIZE, 0);
                       });
}

void CPardovanceAttendantClientDlg::setVisible(bool visible)
{
    // Only showing is refused; a request to hide always reaches the base class. The logic is
    // tested for null first because this can be called before it exists.
    if (visible && m_pCore && m_pCore->IsWizardMode())
        return;
    CTrayDialog::setVisible(visible);
}

void CPardovanceAttendantClientDlg::keyPressEvent(QKeyEvent* event)
{
    // Escape and Enter that no control took never end the main window.
    if (RouteKeyDown(event->key() == Qt::Key_Escape ? KEY_ESCAPE
                     : (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) ? KEY_RETURN
                                                                                          : 0) != KEY_PASS)
    {
        // Accepting the event and returning here keeps the key from the base class and from being
        // passed on.
        event->accept();
        return;
    }
    CTrayDialog::keyPressEvent(event);
}

bool CPardovanceAttendantClientDlg::IsOwnWidget(QObject* watched) const
{
    auto* widget = qobject_cast<QWidget*>(watched);
    // An object that is not a widget fails the cast and counts as foreign. Dialogs opened over
    // this window are windows of their own, so their controls do not match even though the dialog
    // may be their ancestor.
    return widget && widget->window() == this;
}

bool CPardovanceAttendantClientDlg::eventFilter(QObject* watched, QEvent* event)
{
    // A mouse move over a control of the window (not the client area itself, whose own handler
    // decides, nor the menu bar) ends a hover.
    if (event->type() == QEvent::MouseMove && m_bHovering && IsOwnWidget(watched) && watched != m_pClient &&
        watched != this &&
        watched != m_pMenuBar && !m_pMenuBar->isAncestorOf(static_cast<QWidget*>(watched)))
        ToggleMenuBarWhileHoveringOff();
    // Returning true for Enter drops it before the control sees it. Escape is not stopped here, so
    // a control may use it first, and what it leaves arrives in keyPressEvent.
    if (event->type() == QEvent::KeyPress && IsOwnWidget(watched))
    {
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter never reaches a control of the main window (no default button is pressed).
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            RouteKeyDown(KEY_RETURN) == KEY_SWALLOW)
            return true;
    }
    // The mouse move that ended a hover gets here as well: it is observed and not consumed, so the
    // control under the pointer can still receive it.
    return CTrayDialog::eventFilter(watched, event);
}
