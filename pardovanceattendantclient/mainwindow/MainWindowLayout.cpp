/*
 * Builds the main window's controls and keeps them in step with the window's size, the chosen tab
 * and the menu bar. The layout engine does the arithmetic: this code measures the window into it,
 * lets it calculate, then applies its rectangles to the controls and the window. Measuring must
 * therefore come before each calculation and placing after it. The current tab, the hover flag and
 * the flag for the layout's own resizing are shared by the event handlers, and decide which list
 * and bar are shown and which size events are passed on.
 */
#include "MainWindowLayout.h"

#include "CAddressBookPanel.h"
#include "CCallActionsView.h"
#include "CLinesPanel.h"
#include "MainWindowLook.h"

#include "CACChatClient.h"
#include "CBitmapButton.h"
#include "Logger.h"
#include "MainMenuRules.h"
#include "MainWindowControls.h"
#include "ViewLogic.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTreeWidget>

namespace
{
// The client area: the parent of every control, painted in the window's look (background and
// frames) and followed by the mouse while the menu bar is hidden.
class CMainClientArea : public QWidget
{
public:
    explicit CMainClientArea(QWidget* window) : QWidget(window)
    {
        setObjectName("ClientArea");
        // Without tracking, Qt sends moves only while a button is pressed, and the hover over the
        // strip would go unnoticed.
        setMouseTracking(true);
        // Tells Qt not to clear the area before painting, so the paint callback has to cover all
        // of it.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    std::function<void(QPainter&)> m_onPaint;
    std::function<void(const QPoint&)> m_onMouseMove;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (m_onPaint)
            m_onPaint(painter);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (m_onMouseMove)
            m_onMouseMove(event->position().toPoint());
        event->accept();
    }
};

QRect ToQRect(const RECT& rect)
{
    // Right and bottom lie just outside a RECT, so plain differences give the size: {10, 20, 110,
    // 60} becomes 100 by 40 at 10, 20.
    return QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

// The screen the window's layout measures against: the dots per inch of its text (96 where Qt
// scales the whole window itself) and the base units of the dialog font at that resolution.
int LayoutDpi(const QWidget* window)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const int dpi = screen ? qRound(screen->logicalDotsPerInchX()) : 96;
    // The result is used as a scale factor over 96, so a missing screen or a zero resolution falls
    // back to a scale of one.
    return dpi > 0 ? dpi : 96;
}

// The height of the strip under the caption that shows a hidden menu bar (pixels).
constexpr int MENU_HOVER_STRIP = 2;
constexpr int TEMPLATE_WIDTH = 508;  // dialog units
constexpr int TEMPLATE_HEIGHT = 240; // dialog units
// Where the hidden extension status list and its caption sit (dialog units).
constexpr int STATUS_LIST_RECT[4] = {136, 95, 262, 10};
constexpr int STATUS_LABEL_RECT[4] = {213, 89, 90, 8};

// The local tab is the only one whose name depends on the layout. An unknown id gives an empty
// text, never null, so the result can go straight into a QString.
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

CMainWindowLayout::CMainWindowLayout(QWidget& window, IMainWindowLayoutHost& host, CMainWindowLook& look,
                                     CClientOptions& options, QMenuBar* menuBar, const Views& views)
    : m_window(window), m_host(host), m_look(look), m_options(options), m_lines(views.lines), m_pMenuBar(menuBar)
{
    BuildControls(views);
}

CMainWindowLayout::~CMainWindowLayout()
{
    // qApp is null once the application object is gone, and then there is no filter to remove.
    if (qApp)
        qApp->removeEventFilter(this);
    // The controls go before the views that made their lists.
    delete m_pClient;
}

void CMainWindowLayout::BuildControls(const Views& views)
{
    const int dpi = LayoutDpi(&m_window);
    const CLayoutMetrics metrics = ScaleLayoutMetrics(dpi);
    CDialogBaseUnits units;
    // Multiplied before dividing, so that only the final result is cut to a whole number: a unit
    // of 6 at 120 dots per inch becomes 720 / 96, which is 7.
    units.m_nWidth = units.m_nWidth * dpi / 96;
    units.m_nHeight = units.m_nHeight * dpi / 96;

    auto* client = new CMainClientArea(&m_window);
    // The engine is created further down, so the callback looks it up when it paints; both
    // pointers must be set before the first paint.
    client->m_onPaint = [this](QPainter& painter)
    { m_look.PaintClientArea(painter, *m_pClient, *m_pEngine, m_lines.AreLinesShown()); };
    client->m_onMouseMove = [this](const QPoint& point) { OnClientMouseMove(point); };
    m_pClient = client;
    // The metrics are made for the dialog font's 13-pixel lines: the controls' text has that size.
    QFont font = m_pClient->font();
    // Whole-number scaling: 11 pixels at 96 dots per inch, 13 at 120 and 16 at 144.
    font.setPixelSize(11 * dpi / 96);
    m_pClient->setFont(font);

    // Registers a control with the host under its id, which is how the rest of this code finds it
    // again, and returns it with its own type for further setup.
    auto add = [this](int id, auto* control)
    {
        m_host.AddControl(id, control);
        return control;
    };
    // Captions such as "-", "+" and "0" say little by themselves, so each button gets a spoken
    // name, which also serves as its tooltip.
    auto button = [this, add](int id, const char* text, const char* accessibleName)
    {
        auto* control = add(id, new CBitmapButton(text, m_pClient));
        control->setAccessibleName(accessibleName);
        control->setToolTip(accessibleName);
        return control;
    };
    auto label = [this, add](int id, const char* text)
    {
        auto* control = add(id, new QLabel(text, m_pClient));
        control->setAccessibleName(text);
        QFont font = control->font();
        font.setBold(true);
        control->setFont(font);
        return control;
    };
    auto frame = [this, add](int id)
    {
        auto* control = add(id, new QGroupBox(m_pClient));
        control->hide();
        return control;
    };

    // In the order of the dialog template: a later control lies over an earlier one.
    add(CTRL_CHECK_TELEPHONE_LINES, views.lines.CreateLinesCheck(m_pClient));
    label(CTRL_LINES_LABEL, "Telephone Lines");
    add(CTRL_LINES_LIST, views.lines.CreateLinesList());
    // Here and below, passing this as the context object ends the connection when the layout is
    // destroyed, so no lambda runs with a dangling pointer.
    QObject::connect(button(CTRL_LINES_MIN, "-", "Minimize Phone Lines"), &QAbstractButton::clicked, this,
                     [this] { m_lines.OnTelLinesMin(); });
    QObject::connect(button(CTRL_LINES_MAX, "+", "Maximize Phone Lines"), &QAbstractButton::clicked, this,
                     [this] { m_lines.OnTelLinesMax(); });
    frame(CTRL_CALLS_FRAME);
    label(CTRL_CALLS_LABEL, "Current Calls");
    add(CTRL_CURRENT_CALLS, views.callActions.CreateMyCallsList());
    button(CTRL_BUTTON_HOLD, "Hold", "Hold");
    button(CTRL_BUTTON_TRANSFER, "Transfer", "Transfer");
    button(CTRL_BUTTON_VOICEMAIL, "Voicemail", "Voicemail");
    button(CTRL_BUTTON_PARK, "Park", "Park");
    button(CTRL_BUTTON_PAGE, "Page", "Page");
    button(CTRL_BUTTON_CANCEL, "Cancel", "Cancel");
    button(CTRL_BUTTON_HANGUP, "Hang Up", "Hang Up");
    label(CTRL_RESOURCES_LABEL, "Extensions");
    add(CTRL_ALL_EXTENSIONS, views.callActions.CreateResourceList(CTRL_ALL_EXTENSIONS, 0));
    auto* statusLabel = add(CTRL_EXTENSION_STATUS_LABEL,
                                        new QLabel("Extension Status Information", m_pClient));
    statusLabel->hide();
    auto* statusList = add(CTRL_EXTENSION_STATUS_LIST, new QTreeWidget(m_pClient));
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
                     this, [this] { SelectTab(TAB_LOCAL); });
    QObject::connect(button(CTRL_TAB_REMOTE, "Remote Extensions", "Remote Extensions"),
                     &QAbstractButton::clicked, this, [this] { SelectTab(TAB_REMOTE); });
    QObject::connect(button(CTRL_TAB_RING_GROUPS, "Ring Groups", "Ring Groups"), &QAbstractButton::clicked,
                     this, [this] { SelectTab(TAB_RING_GROUPS); });
    add(CTRL_LOCAL_EXTENSIONS, views.callActions.CreateResourceList(CTRL_LOCAL_EXTENSIONS, 1));
    add(CTRL_REMOTE_EXTENSIONS, views.callActions.CreateResourceList(CTRL_REMOTE_EXTENSIONS, 2));
    add(CTRL_RING_GROUPS, views.callActions.CreateResourceList(CTRL_RING_GROUPS, 3));
    QObject::connect(button(CTRL_TAB_ADDRESS_BOOK, "Address Book", "Address Book"), &QAbstractButton::clicked,
                     this, [this] { m_host.OnBnClickedButtonAddressBook(); });
    add(CTRL_ADDRESS_BOOK, views.addressBook.CreateAddressBookList());

    // The views create these lists without being given a parent. Moving them into the client area
    // makes it their owner and makes the engine's client coordinates apply to them.
    for (int id : {CTRL_LINES_LIST, CTRL_CURRENT_CALLS, CTRL_ALL_EXTENSIONS, CTRL_LOCAL_EXTENSIONS,
                   CTRL_REMOTE_EXTENSIONS, CTRL_RING_GROUPS, CTRL_ADDRESS_BOOK})
        if (QWidget* list = m_host.GetControl(id))
            list->setParent(m_pClient), list->setObjectName(QString::number(id));
    statusLabel->setGeometry(ToQRect(MapDialogRect(STATUS_LABEL_RECT[0], STATUS_LABEL_RECT[1],
                                                   STATUS_LABEL_RECT[2], STATUS_LABEL_RECT[3], units)));
    statusList->setGeometry(ToQRect(MapDialogRect(STATUS_LIST_RECT[0], STATUS_LIST_RECT[1], STATUS_LIST_RECT[2],
                                                  STATUS_LIST_RECT[3], units)));

    // The window: fixed width, the template's height below the menu bar.
    const RECT templateRect = MapDialogRect(0, 0, TEMPLATE_WIDTH, TEMPLATE_HEIGHT, units);
    // Counts the bar's height even when the bar is hidden, so the window starts at the same height
    // either way; the client area then takes up the free strip.
    const int menuHeight = m_pMenuBar ? m_pMenuBar->sizeHint().height() : 0;
    m_window.resize(metrics.m_nMinWindowWidth, menuHeight + (templateRect.bottom - templateRect.top));
    // Created only after the resize above, because it starts from the window's measured rectangle.
    m_pEngine = std::make_unique<CLayoutEngine>(metrics, units, WindowRectOnScreen(), ClientOffset(),
                                                ScreenMetrics());
    PlaceMenuAndClient();
    PlaceControls();
    // The size event of the window's creation.
    m_pEngine->OnSize(false);
    // A filter on the application sees mouse moves even over controls without mouse tracking,
    // which a filter on a single control would miss. It is installed last, when the members it
    // reads are set.
    qApp->installEventFilter(this);
}

// ---- Geometry.

RECT CMainWindowLayout::WindowRectOnScreen() const
{
    // Relative to the screen's available area, which is what the screen fitting measures.
    const QRect frame = m_window.frameGeometry();
    // A frame of 800 by 600 at 100, 60, on a screen whose available area starts at 0, 40, gives
    // {100, 20, 900, 620}. Without a screen the origin is 0, 0.
    const QScreen* screen = m_window.screen();
    const QPoint origin = screen ? screen->availableGeometry().topLeft() : QPoint();
    return RECT{frame.left() - origin.x(), frame.top() - origin.y(), frame.left() - origin.x() + frame.width(),
                frame.top() - origin.y() + frame.height()};
}

// The distance from the frame's corner to the client area's corner. With a border of 8, a caption
// of 31 and a visible menu bar of 22 it is 8, 53. A bar shown only by hovering counts too.
POINT CMainWindowLayout::ClientOffset() const
{
    const QPoint inner = m_window.geometry().topLeft() - m_window.frameGeometry().topLeft();
    const int menuHeight = IsMenuBarVisible() && m_pMenuBar ? m_pMenuBar->sizeHint().height() : 0;
    return POINT{inner.x(), inner.y() + menuHeight};
}

CScreenMetrics CMainWindowLayout::ScreenMetrics() const
{
    CScreenMetrics metrics;
    if (const QScreen* screen = m_window.screen())
    {
        const QRect available = screen->availableGeometry();
        metrics.m_nFullScreenWidth = available.width();
        metrics.m_nFullScreenHeight = available.height();
    }
    const int caption = m_window.frameGeometry().height() - m_window.geometry().height();
    // Before the window has a frame the difference is zero, and the metrics keep their default
    // caption height.
    if (caption > 0)
        metrics.m_nCaptionHeight = caption;
    return metrics;
}

// The reverse of WindowRectOnScreen: it adds the screen's origin back and takes the frame off the
// size, because move() places the frame while resize() sets the inside. With an origin of 0, 40
// and a frame adding 16 by 39, {100, 20, 900, 620} moves the window to 100, 60 and makes it 784 by
// 561.
void CMainWindowLayout::ApplyWindowRect(const RECT& window)
{
    const QRect frame = m_window.frameGeometry();
    const int extraWidth = frame.width() - m_window.width();
    const int extraHeight = frame.height() - m_window.height();
    const QScreen* screen = m_window.screen();
    const QPoint origin = screen ? screen->availableGeometry().topLeft() : QPoint();
    const QPoint position(window.left + origin.x(), window.top + origin.y());
    const QSize size(window.right - window.left - extraWidth, window.bottom - window.top - extraHeight);
    // Resizing can call OnWindowResized while this runs. The flag makes that call stop after
    // placing the menu and client area, so the engine does not take its own result for a change by
    // the operator.
    m_bApplyingLayout = true;
    if (position != frame.topLeft())
        m_window.move(position);
    if (size != m_window.size())
        m_window.resize(size);
    m_bApplyingLayout = false;
}

void CMainWindowLayout::ApplyTrackSizes()
{
    CTrackSizes sizes = m_pEngine->GetTrackSizes();
    const int extraWidth = m_window.frameGeometry().width() - m_window.width();
    const int extraHeight = m_window.frameGeometry().height() - m_window.height();
    // The engine's limits include the frame and Qt's do not, hence the subtraction. Heights stop
    // at zero because Qt accepts no negative size.
    m_window.setMinimumSize(sizes.m_minTrackSize.cx - extraWidth,
                            std::max(0, sizes.m_minTrackSize.cy - extraHeight));
    m_window.setMaximumSize(sizes.m_maxTrackSize.cx - extraWidth,
                            std::max(0, sizes.m_maxTrackSize.cy - extraHeight));
}

void CMainWindowLayout::PlaceMenuAndClient()
{
    const bool menuVisible = IsMenuBarVisible();
    int menuHeight = 0;
    if (m_pMenuBar)
    {
        m_pMenuBar->setVisible(menuVisible);
        if (menuVisible)
        {
            menuHeight = m_pMenuBar->sizeHint().height();
            m_pMenuBar->setGeometry(0, 0, m_window.width(), menuHeight);
        }
    }
    // The client area gets whatever the bar leaves: in a window 600 high with a bar of 22 it
    // starts at 22 and is 578 high. The bound at zero covers a window lower than its bar.
    if (m_pClient)
        m_pClient->setGeometry(0, menuHeight, m_window.width(), std::max(0, m_window.height() - menuHeight));
}

// The rectangles are relative to the client area, which is the controls' parent. An id without a
// control is skipped.
void CMainWindowLayout::PlaceControls()
{
    for (const auto& [id, rect] : m_pEngine->GetControlRects())
        if (QWidget* control = m_host.GetControl(id))
            control->setGeometry(ToQRect(rect));
}

// The rectangle and the offset belong together: with only one refreshed, the engine would
// calculate from a frame and a client area of different moments.
void CMainWindowLayout::MeasureWindow()
{
    m_pEngine->SetWindowRect(WindowRectOnScreen());
    m_pEngine->SetClientOffset(ClientOffset());
}

CSizeEvent CMainWindowLayout::OnWindowSize(bool restoreSavedHeight)
{
    MeasureWindow();
    const CSizeEvent size = m_pEngine->OnSize(restoreSavedHeight);
    // The lists the saved height restores are placed whatever the rules report.
    if (size.m_bListsResized || restoreSavedHeight)
        PlaceControls();
    // The caller gets the event back because adjusting the tabs and repainting are left to it.
    return size;
}

void CMainWindowLayout::OnWindowResized()
{
    // Comes before the checks below, so the bar and client area fill the window after every
    // resize, even one the engine is not told about.
    PlaceMenuAndClient();
    if (m_bApplyingLayout || !m_pEngine || !m_window.isVisible())
        return;
    // The operator (or the window manager) changed the window's height: the lists follow it.
    const CSizeEvent size = OnWindowSize(false);
    if (size.m_bAdjustTabs)
        AdjustTabsView();
    if (size.m_bRedrawListAreaOnly)
        m_pClient->update(ToQRect(size.m_redraw));
    else
        m_pClient->update();
}

void CMainWindowLayout::AdjustControlsSizesAndPositions()
{
    PV_TRACE("CMainWindowLayout::AdjustControlsSizesAndPositions");
    MeasureWindow();
    m_pEngine->SetScreenMetrics(ScreenMetrics());
    auto* lines = qobject_cast<QAbstractItemView*>(m_host.GetControl(CTRL_LINES_LIST));
    // A missing list or one without a model counts as no lines.
    const int lineCount = lines && lines->model() ? lines->model()->rowCount() : 0;
    const CLayoutPass pass =
        m_pEngine->AdjustControlsSizesAndPositions(lineCount, m_lines.AreLinesShown());
    PlaceControls();
    // The pass number steers the rest: pass 0 hides the resource lists, pass 1 also restores the
    // saved height, and every pass above 0 shows the current tab's list again.
    if (pass.m_nPass == 0)
        for (int id : RESOURCE_LISTS)
            if (QWidget* list = m_host.GetControl(id))
                list->hide();
    if (pass.m_bPanelsMoved)
        SetFocusToCurrentTabView();
    // The limits go first, because Qt holds a resize within the minimum and maximum in force at
    // that moment.
    ApplyTrackSizes();
    ApplyWindowRect(m_pEngine->GetWindowRect());
    // Has to follow ApplyWindowRect, since it measures the window afresh before the engine
    // calculates again.
    if (pass.m_nPass == 1)
        RestoreSavedListHeight();
    if (pass.m_nPass > 0)
        AdjustTabsView();
    m_pClient->update();
}

void CMainWindowLayout::RestoreSavedListHeight()
{
    // The window's own size events after the second pass: the lists take the saved height and
    // the window is fitted around them.
    const CSizeEvent size = OnWindowSize(true);
    // The size event may have changed the engine's window rectangle, so it is applied once more.
    ApplyWindowRect(m_pEngine->GetWindowRect());
    if (size.m_bAdjustTabs)
        AdjustTabsView();
}

// ---- Tabs.

int CMainWindowLayout::GetCurrentView() const
{
    // The leading colons pick the free function; without them the name would find this member,
    // which takes no arguments.
    return ::GetCurrentView(m_nCurrentTab, m_host.IsThreeTabLayout());
}

void CMainWindowLayout::SetFocusToCurrentTabView()
{
    if (QWidget* list = m_host.GetControl(ListOfView(GetCurrentView())))
        if (list->isVisible())
            list->setFocus();
}

// Visibility is set first because the focus goes only to a list that is visible by then.
void CMainWindowLayout::AdjustTabsView()
{
    const bool threeTabs = m_host.IsThreeTabLayout();
    for (int id : RESOURCE_LISTS)
        if (QWidget* list = m_host.GetControl(id))
            list->setVisible(IsResourceListShown(id, m_nCurrentTab, threeTabs));
    m_host.SetCurrentView(GetCurrentView());
    SetFocusToCurrentTabView();
}

void CMainWindowLayout::ShowTabButtons()
{
    const bool threeTabs = m_host.IsThreeTabLayout();
    for (int id : {CTRL_TAB_LOCAL, CTRL_TAB_REMOTE, CTRL_TAB_RING_GROUPS, CTRL_TAB_ADDRESS_BOOK})
        if (QWidget* tab = m_host.GetControl(id))
        {
            tab->setVisible(IsTabButtonShown(id, threeTabs));
            tab->setAccessibleName(TabName(id, threeTabs));
            tab->setToolTip(TabName(id, threeTabs));
        }
    // The accessible name and tooltip are set for every tab above, but only this button's caption
    // differs between the layouts.
    if (auto* local = dynamic_cast<CBitmapButton*>(m_host.GetControl(CTRL_TAB_LOCAL)))
        local->setText(TabName(CTRL_TAB_LOCAL, threeTabs));
    // In the single-tab layout only the All and Address Book tabs exist.
    if (!threeTabs && (m_nCurrentTab == TAB_REMOTE || m_nCurrentTab == TAB_RING_GROUPS))
        m_nCurrentTab = TAB_LOCAL;
}

void CMainWindowLayout::AdjustLocalAllTabButton(bool selected)
{
    QWidget* remote = m_host.GetControl(CTRL_TAB_REMOTE);
    // isVisibleTo tells whether the remote tab would show if the window did, so it gives a useful
    // answer before the window is first shown, when isVisible would be false.
    const bool threeTabs =
        LocalAllTabButtonIsThreeTab(m_window.isVisible(), remote && remote->isVisibleTo(&m_window),
                                    m_host.IsThreeTabLayout());
    m_look.LoadTabButtonBitmaps(CTRL_TAB_LOCAL, selected, threeTabs);
    const int clientLeft = m_pClient->mapToGlobal(QPoint(0, 0)).x();
    // The new position is stored in the engine as well as applied below; otherwise the next
    // PlaceControls would put the button back.
    m_pEngine->MoveControlX(CTRL_TAB_ADDRESS_BOOK,
                            AddressBookTabX(m_window.frameGeometry().left(), clientLeft, threeTabs));
    if (QWidget* addressBook = m_host.GetControl(CTRL_TAB_ADDRESS_BOOK))
    {
        addressBook->setGeometry(ToQRect(m_pEngine->GetControlRect(CTRL_TAB_ADDRESS_BOOK)));
        addressBook->update();
    }
    if (QWidget* local = m_host.GetControl(CTRL_TAB_LOCAL))
        local->update();
}

// The free function works out the new tab, list and button, and this method applies them.
// m_nCurrentTab has to be set before GetCurrentView is asked, because the view is derived from it.
void CMainWindowLayout::SelectTab(int tab)
{
    const bool threeTabs = m_host.IsThreeTabLayout();
    const CTabSelection selection = ::SelectTab(tab, threeTabs);
    m_nCurrentTab = selection.m_nCurrentTab;
    m_look.LoadTabButtonBitmaps(CTRL_TAB_REMOTE, tab == TAB_REMOTE, threeTabs);
    m_look.LoadTabButtonBitmaps(CTRL_TAB_RING_GROUPS, tab == TAB_RING_GROUPS, threeTabs);
    // This button is drawn unselected whichever tab is chosen here, as its own click goes to the
    // host instead of this method.
    m_look.LoadTabButtonBitmaps(CTRL_TAB_ADDRESS_BOOK, false, threeTabs);
    for (int id : RESOURCE_LISTS)
        if (QWidget* list = m_host.GetControl(id))
            list->setVisible(id == selection.m_nShownList);
    m_host.SetCurrentView(GetCurrentView());
    AdjustLocalAllTabButton(tab == TAB_LOCAL);
    // The button is focused first and the list second, so the list ends up with the keyboard when
    // both can take it.
    if (QWidget* button = m_host.GetControl(selection.m_nFocusButton))
        button->setFocus();
    if (QWidget* list = m_host.GetControl(selection.m_nShownList))
        list->setFocus();
}

QWidget* CMainWindowLayout::GetSortMenuTab() const
{
    return m_host.GetControl(SortMenuTabButton(m_nCurrentTab, m_host.IsThreeTabLayout()));
}

// ---- The menu bar.

bool CMainWindowLayout::IsMenuBarShown() const
{
    return m_options.m_bShowMenuBar;
}

// Hovering shows the bar without touching the saved option, so the two are kept apart and either
// is enough.
bool CMainWindowLayout::IsMenuBarVisible() const
{
    return IsMenuBarShown() || m_bHovering;
}

void CMainWindowLayout::OnToggleMenuBar()
{
    PV_TRACE("CMainWindowLayout::OnToggleMenuBar");
    m_options.m_bShowMenuBar = !m_options.m_bShowMenuBar;
    // A hover left on would keep the bar in view after the option was switched off.
    m_bHovering = false;
    PlaceMenuAndClient();
    m_look.LoadShowHideMenu(m_options.m_bShowMenuBar);
    // The client area changed its height with the window's: a size event for the lists.
    if (m_window.isVisible())
    {
        // The client offset depends on whether the bar is visible, so the engine is told only
        // after the option has changed.
        OnWindowSize(false);
        ApplyTrackSizes();
    }
    m_pClient->update();
    m_host.WriteConfiguration();
}

// Leaves the option and the engine alone: the client area moves down by the bar's height with its
// controls at unchanged places inside it, and its lower edge is cut by as much.
void CMainWindowLayout::ToggleMenuBarWhileHoveringOn()
{
    m_bHovering = true;
    PlaceMenuAndClient();
    m_window.update();
}

void CMainWindowLayout::ToggleMenuBarWhileHoveringOff()
{
    m_bHovering = false;
    PlaceMenuAndClient();
    m_window.update();
}

void CMainWindowLayout::OnClientMouseMove(const QPoint& point)
{
    // The desktop draws the caption and keeps its mouse moves: the strip of the client area right
    // under the caption stands in for it. Reaching it shows the hidden menu bar; moving on into
    // the client area hides it again.
    if (IsMenuBarShown())
        return;
    // Once the bar is shown the client area begins below it, so a pointer resting on the strip is
    // over the bar. Any move that reaches the client area has therefore left the bar, whatever its
    // height, and ends the hover.
    if (!m_bHovering && point.y() <= MENU_HOVER_STRIP)
        ToggleMenuBarWhileHoveringOn();
    else if (m_bHovering)
        ToggleMenuBarWhileHoveringOff();
}

// An application-wide filter also sees other windows' widgets and objects that are no widgets;
// both give false. eventFilter relies on this check before it casts to QWidget.
bool CMainWindowLayout::IsOwnWidget(QObject* watched) const
{
    auto* widget = qobject_cast<QWidget*>(watched);
    return widget && widget->window() == &m_window;
}

bool CMainWindowLayout::eventFilter(QObject* watched, QEvent* event)
{
    // A mouse move over a control of the window (not the client area itself, whose own handler
    // decides, nor the menu bar) ends a hover.
    if (event->type() == QEvent::MouseMove && m_bHovering && IsOwnWidget(watched) && watched != m_pClient &&
        watched != &m_window &&
        watched != m_pMenuBar && !m_pMenuBar->isAncestorOf(static_cast<QWidget*>(watched)))
        ToggleMenuBarWhileHoveringOff();
    // The event is only observed: the base class returns false, so the control under the mouse
    // still receives its move.
    return QObject::eventFilter(watched, event);
}
