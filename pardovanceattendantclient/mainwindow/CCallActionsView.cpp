// The operator's call actions in the main window: the call buttons and their faces, the lists they
// act on, the call menus, double clicks, drag and drop and the call dialogs. What each action does
// is the logic's (CConsoleModel and the call rules); this file reads what the
// operator pointed at and shows what the rules decide.
#include "CCallActionsView.h"

#include "CAddressBookModel.h"
#include "CAfterPageDialog.h"
#include "CBitmapButton.h"
#include "CPageDialog.h"
#include "CParkNotification.h"
#include "CTileDelegate.h"
#include "CTransferConfirm.h"
#include "CTransferDlgThread.h"
#include "CUnparkDialog.h"
#include "CVoicemailTransfer.h"
#include "CallDropDecision.h"
#include "ConsoleListModels.h"
#include "ConsoleStrings.h"
#include "ConsoleWindowThreads.h"
#include "LayoutMetrics.h"
#include "Logger.h"
#include "MyCallsList.h"
#include "SchemeResources.h"
#include "StatusVocabularies.h"
#include "UiText.h"
#include "UserDataStore.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QTimer>

#include <algorithm>

namespace
{
// Hands the mouse events of the lists' viewports to the call actions.
class CCallListFilter : public QObject
{
public:
    // The view is the filter's parent, so the filter never outlives the object it calls.
    CCallListFilter(CCallActionsView* view) : QObject(view), m_pView(view) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A true result keeps the event from the viewport, false lets the list handle it as usual.
        return m_pView->CallListEvent(watched, event);
    }

private:
    CCallActionsView* m_pView;
};

// The thread starts suspended so that the caller can hand over its data before any of its code
// runs. The caller must then call ResumeThread, and must first test for null, which means that no
// thread was made.
template <class Thread> std::shared_ptr<Thread> BeginSuspendedThread()
{
    return AfxBeginThread<Thread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
}

bool ContainsGlobal(const QWidget* widget, const QPoint& globalPos)
{
    // A null or hidden widget contains no point. The rectangle is in the widget's own coordinates,
    // so the screen point is mapped into them first.
    return widget && widget->isVisible() && widget->rect().contains(widget->mapFromGlobal(globalPos));
}

// The call menu's items and the buttons that run the same commands.
struct CallCommand
{
    int menuId;
    int buttonId;
};
// The order of the rows is the order of the items in the calls menu. Paging has a button but no
// row here, and so no menu item.
constexpr CallCommand kCallCommands[] = {
    {ID_VIEW_BUTTON_HOLD, CTRL_BUTTON_HOLD},           {ID_VIEW_BUTTON_TRANSFER, CTRL_BUTTON_TRANSFER},
    {ID_VIEW_BUTTON_VOICEMAIL, CTRL_BUTTON_VOICEMAIL}, {ID_VIEW_BUTTON_PARK, CTRL_BUTTON_PARK},
    {ID_VIEW_BUTTON_CANCEL, CTRL_BUTTON_CANCEL},       {ID_VIEW_BUTTON_HANGUP, CTRL_BUTTON_HANGUP},
};
} // namespace

CCallActionsView::CCallActionsView(IShellControls& controls, IShellTabs& tabs, IShellLook& look,
                                   IShellMenus& menus, CConsoleModel& model)
    : QObject(controls.GetWindow()), m_controls(controls), m_tabs(tabs), m_look(look), m_menus(menus),
      m_model(model), m_calls(model.GetMyCalls())
{
    // From here on my calls can call back into this view, for example through ShowCallActions and
    // ShowExtensionMenu. The destructor takes the registration back.
    m_calls.SetCallsView(this);
}

CCallActionsView::~CCallActionsView()
{
    // Unregistered first, so that my calls hold no pointer to a view that is being taken apart.
    m_calls.SetCallsView(nullptr);
    ForgetLists();
}

void CCallActionsView::ForgetLists()
{
    m_pCallsList = nullptr; // it went with the window's client area
    // The extension models were made without a parent, so this class deletes them. Setting the
    // pointers to null makes a second call, such as the destructor's after an earlier one,
    // harmless.
    for (auto*& model : m_pExtensionModels)
    {
        delete model;
        model = nullptr;
    }
}

// ---- The lists.

QAbstractItemView* CCallActionsView::CreateResourceList(int id, int tabType)
{
    const CLayoutMetrics metrics = ScaleLayoutMetrics(96);
    QListView* view =
        MakeTileView(QSize(metrics.m_nExtensionTileWidth, metrics.m_nExtensionTileHeight), QSize(62, 24));
    view->setAccessibleName(QString("Extension list %1").arg(id));
    // Every tile has the size of the first: a status change repaints its tile and lays out none.
    view->setItemDelegate(new CTileDelegate(view, QSize()));
    // The pointer is overwritten without a delete, so ForgetLists must run before the list of the
    // same tab is built again. The tab type is used directly as the array index and must lie below
    // EXTENSION_TAB_COUNT.
    m_pExtensionModels[tabType] = new CExtensionListModel(m_model, tabType);
    view->setModel(m_pExtensionModels[tabType]);
    return view;
}

QAbstractItemView* CCallActionsView::CreateMyCallsList()
{
    m_pCallsList = new MyCallsList;
    m_pCallsList->setAccessibleName("Current Calls");
    const CLayoutMetrics metrics = ScaleLayoutMetrics(96);
    static const char* const titles[] = {"Type", "Name", "Number", "Duration", "Status", ""};
    // The number of columns follows the widths in the metrics, while the titles are a fixed array
    // of six. A seventh width would read past its end, so a new column needs a title as well.
    for (int column = 0; column < static_cast<int>(metrics.m_currentCallsColumnWidths.size()); ++column)
        m_pCallsList->InsertColumn(column, titles[column], LVCFMT_LEFT,
                                   metrics.m_currentCallsColumnWidths[column]);
    m_pCallsList->SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    m_pCallsList->SetBkColor(RGB(226, 228, 235));
    m_pCallsList->SetTextColor(RGB(20, 20, 20));
    m_pCallsList->setContextMenuPolicy(Qt::CustomContextMenu);
    // The widget gets the address of my calls' own list and not a copy, so that list has to live
    // as long as the widget shows it.
    m_pCallsList->SetRows(&m_calls.GetMyCallsList());
    m_pCallsList->SetDragHost(this);
    return m_pCallsList;
}

QAbstractItemView* CCallActionsView::ExtensionListInView() const
{
    // Follows the tab in view, so the result changes with the tab and can be null; callers must
    // not keep it across a switch.
    return m_controls.GetList(ListOfView(m_tabs.GetCurrentView()));
}

int CCallActionsView::SelectedExtensionItem() const
{
    QAbstractItemView* list = ExtensionListInView();
    // The address book counts as no selection: its rows are entries of the user's database and
    // would be mistaken for extension items.
    if (!list || !list->selectionModel() || m_tabs.GetCurrentView() == VIEW_ADDRESS_BOOK)
        return -1;
    const QModelIndexList selected = list->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

// Wires up controls that must exist already: the calls list is used below without a null test, so
// CreateMyCallsList has to run first. Buttons and other lists that are absent are skipped. It ends
// by asking my calls for the state of the actions, which comes back through ShowCallActions.
void CCallActionsView::InitCallActions()
{
    PV_TRACE("CCallActionsView::InitCallActions");
    // The call buttons.
    for (int id : {CTRL_BUTTON_HOLD, CTRL_BUTTON_TRANSFER, CTRL_BUTTON_VOICEMAIL, CTRL_BUTTON_PARK,
                   CTRL_BUTTON_PAGE, CTRL_BUTTON_CANCEL, CTRL_BUTTON_HANGUP})
        if (CBitmapButton* button = m_controls.GetButton(id))
        {
            button->setFocusPolicy(Qt::StrongFocus);
            // The id is captured by value, as the loop variable is gone when the click comes.
            // Buttons and menu items end in the same OnCallCommand.
            QObject::connect(button, &QAbstractButton::clicked, this, [this, id] { OnCallCommand(id); });
        }

    // The lists: right and double clicks, the mouse for drags.
    auto* filter = new CCallListFilter(this);
    // One filter serves the viewports of all the lists; CallListEvent finds out from the viewport
    // which list an event belongs to.
    for (int tabType = 0; tabType < EXTENSION_TAB_COUNT; ++tabType)
        if (QAbstractItemView* list = m_controls.GetExtensionView(tabType))
        {
            QObject::connect(list, &QAbstractItemView::customContextMenuRequested, this,
                             [this, list](const QPoint& point)
                             { OnNMRclickListExtensions(list->viewport()->mapToGlobal(point)); });
            QObject::connect(list, &QAbstractItemView::doubleClicked, this,
                             [this] { OnDblclkListExtensions(); });
            list->viewport()->installEventFilter(filter);
        }
    if (QAbstractItemView* lines = m_controls.GetLinesView())
    {
        QObject::connect(lines, &QAbstractItemView::customContextMenuRequested, this,
                         [this, lines](const QPoint& point)
                         { OnNMRclickListColines(lines->viewport()->mapToGlobal(point)); });
        QObject::connect(lines, &QAbstractItemView::doubleClicked, this,
                         [this](const QModelIndex& index) { m_calls.GetActions().OnDblclkListColines(index.row()); });
    }
    // Only the mouse filter is added here; the menu and double clicks of this list are connected
    // by CAddressBookPanel. The filter lets a drag that is under way get its moves and its release
    // over this list too.
    if (QAbstractItemView* addressBook = m_controls.GetList(CTRL_ADDRESS_BOOK))
        addressBook->viewport()->installEventFilter(filter);
    // The operator's choice of a call goes to my calls, which answer with the actions it allows.
    m_pCallsList->SetItemChangedHandler([this] { m_calls.GetActions().OnCallSelectionChanged(); });
    m_pCallsList->SetDoubleClickHandler([this](int) { m_calls.GetActions().OnDblclkListCurrentCalls(); });
    QObject::connect(m_pCallsList, &QAbstractItemView::customContextMenuRequested, this,
                     [this](const QPoint& point)
                     { OnNMRclickListCurrentCalls(m_pCallsList->viewport()->mapToGlobal(point)); });
    m_pCallsList->viewport()->installEventFilter(filter);

    // The picture of a drag follows the mouse in a window of its own.
    auto* picture = new QLabel(m_controls.GetWindow(), Qt::ToolTip | Qt::FramelessWindowHint);
    // The picture lies under the pointer during a drag, so it must let the mouse through to the
    // widgets below it.
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    picture->setAccessibleName("Dragged call");
    m_pDragPicture = picture;

    // The buttons as they are now (before sign-in: all off).
    m_calls.GetActions().RefreshCallActions();
}

// ---- The call buttons.

void CCallActionsView::OnCallCommand(int id)
{
    PV_LOG << "call command " << id;
    // A button and its menu item have different ids and share a case, so both routes do the same.
    // An unknown id is logged above and otherwise ignored.
    switch (id)
    {
    case CTRL_BUTTON_HOLD:
    case ID_VIEW_BUTTON_HOLD:
        m_calls.GetActions().OnButtonHold();
        break;
    case CTRL_BUTTON_TRANSFER:
    case ID_VIEW_BUTTON_TRANSFER:
        m_calls.OnButtonTransfer();
        break;
    case CTRL_BUTTON_VOICEMAIL:
    case ID_VIEW_BUTTON_VOICEMAIL:
        m_calls.GetActions().OnButtonVoicemail();
        break;
    case CTRL_BUTTON_PARK:
    case ID_VIEW_BUTTON_PARK:
        m_calls.GetActions().OnButtonPark();
        break;
    case CTRL_BUTTON_PAGE:
        m_calls.GetActions().OnButtonPage();
        break;
    case CTRL_BUTTON_CANCEL:
    case ID_VIEW_BUTTON_CANCEL:
        m_calls.OnButtonCancel();
        break;
    case CTRL_BUTTON_HANGUP:
    case ID_VIEW_BUTTON_HANGUP:
        m_calls.OnButtonHungup();
        break;
    default:
        break;
    }
}

void CCallActionsView::SetHoldButton(int kind)
{
    // The KEEP value leaves the flag alone and only loads the picture again, in the present colour
    // scheme. Any kind other than KEEP and HOLD gives the "Retrieve" face.
    if (kind != HOLD_FACE_KEEP)
        m_bHoldFace = kind == HOLD_FACE_HOLD;
    m_look.LoadBitmapButton(CTRL_BUTTON_HOLD, HoldButtonImages(m_look.GetColorOption(), m_bHoldFace));
    if (CBitmapButton* button = m_controls.GetButton(CTRL_BUTTON_HOLD))
    {
        // The button is named as its picture reads: "Retrieve" takes a held call back (the calls
        // menu's item keeps its own text, "Un-Hold").
        const QString text = m_bHoldFace ? ToQString(ConsoleLoadString(IDS_MENU_HOLD)) : QString("Retrieve");
        button->setText(text);
        button->setAccessibleName(text);
        button->setToolTip(text);
        button->update();
    }
}

void CCallActionsView::SetParkButton(int kind)
{
    // A kind outside the three known ones changes neither flag nor picture; the button is merely
    // repainted.
    if (kind != PARK_FACE_UNPARK && kind != PARK_FACE_PARK && kind != PARK_FACE_KEEP)
    {
        if (QWidget* button = m_controls.GetControl(CTRL_BUTTON_PARK))
            button->update();
        return;
    }
    // The next flag depends on the requested kind and on the present one, so it must be computed
    // before the picture and the text are chosen from it.
    m_bParkFace = NextParkButtonFlag(kind, m_bParkFace);
    m_look.LoadBitmapButton(CTRL_BUTTON_PARK, ParkButtonImages(m_look.GetColorOption(), m_bParkFace));
    if (CBitmapButton* button = m_controls.GetButton(CTRL_BUTTON_PARK))
    {
        const QString text = m_bParkFace ? "Park" : "Unpark";
        button->setText(text);
        button->setAccessibleName(text);
        button->setToolTip(text);
        button->update();
    }
}

void CCallActionsView::ShowCallActions(const CallActionsState& state)
{
    // Stored before the test for a change, because the calls menu reads its items, texts and
    // states from this copy when it opens later. Returning first would leave the menu with old
    // states although the buttons are right.
    m_callActions = state;
    const ButtonStates& states = state.buttons;
    if (!states.bChanged)
        return;
    auto enable = [this](int id, bool on)
    {
        if (QWidget* button = m_controls.GetControl(id))
            button->setEnabled(on);
    };
    // The paging state is optional: without a value the button stays as it is, whereas the other
    // buttons are set on every change.
    if (states.page)
        enable(CTRL_BUTTON_PAGE, *states.page);
    enable(CTRL_BUTTON_CANCEL, states.bCancel);
    enable(CTRL_BUTTON_VOICEMAIL, states.bVoicemail);
    enable(CTRL_BUTTON_HOLD, states.bHold);
    enable(CTRL_BUTTON_TRANSFER, states.bTransfer);
    enable(CTRL_BUTTON_HANGUP, states.bHangUp);
    enable(CTRL_BUTTON_PARK, states.bPark);
    // The flags say which face to show, independently of whether the button is enabled. True gives
    // "Park" and the hold face, false gives "Unpark" and "Retrieve".
    SetParkButton(states.bParkFlag ? PARK_FACE_PARK : PARK_FACE_UNPARK);
    SetHoldButton(states.bHoldFlag ? HOLD_FACE_HOLD : HOLD_FACE_UNHOLD);
}

// ---- Context menus and double clicks.

QMenu* CCallActionsView::NewContextMenu(const QString& title)
{
    // The menu that is still open is closed first, so two context menus are not up at once.
    if (m_pContextMenu)
        m_pContextMenu->close();
    auto* menu = new QMenu(title, m_controls.GetWindow());
    // The menu deletes itself when it closes, and its actions with it, so nobody else may delete
    // it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(title);
    return menu;
}

QAction* CCallActionsView::AddMenuItem(QMenu* menu, int id, const QString& text,
                                       const std::function<void()>& run)
{
    QAction* action = menu->addAction(text);
    action->setObjectName(QString::number(id));
    // The handler is copied into the connection: the caller's function object is usually a
    // temporary and is gone by the time the item is chosen.
    QObject::connect(action, &QAction::triggered, this, [run] { run(); });
    return action;
}

void CCallActionsView::ShowContextMenu(QMenu* menu, const QPoint& globalPos)
{
    m_pContextMenu = menu;
    // The popup returns at once and the choice arrives later as a signal. Handlers therefore must
    // not refer to local variables of the function that built the menu.
    menu->popup(globalPos);
}

void CCallActionsView::OnNMRclickListCurrentCalls(const QPoint& globalPos)
{
    // The calls menu as my calls last gave it: open only while a call is selected.
    const CallActionsState& actions = m_callActions;
    if (!actions.bCallsMenu)
        return;
    QMenu* menu = NewContextMenu("Current Calls");
    const CString holdText = ConsoleLoadString(actions.holdMenuText);
    const CString parkText = ConsoleLoadString(actions.parkMenuText);
    // Collects the actions by command id, so that the states can be applied by name after the loop
    // and do not depend on the order of the table.
    std::map<int, QAction*> items;
    for (const CallCommand& command : kCallCommands)
    {
        QString text;
        switch (command.menuId)
        {
        case ID_VIEW_BUTTON_HOLD:
            text = ToQString(holdText);
            break;
        case ID_VIEW_BUTTON_PARK:
            text = ToQString(parkText);
            break;
        case ID_VIEW_BUTTON_TRANSFER:
            text = "Transfer";
            break;
        case ID_VIEW_BUTTON_VOICEMAIL:
            text = "Voicemail";
            break;
        case ID_VIEW_BUTTON_CANCEL:
            text = "Cancel";
            break;
        default:
            text = "Hang Up";
            break;
        }
        const int id = command.menuId;
        items[id] = AddMenuItem(menu, id, text, [this, id] { OnCallCommand(id); });
    }
    const CallsMenuStates& states = actions.menu;
    {
        // These look-ups rely on kCallCommands having a row for each of the six ids. For a missing
        // id the map would insert a null action, and setEnabled would be called on it.
        items[ID_VIEW_BUTTON_HOLD]->setEnabled(states.bHold);
        items[ID_VIEW_BUTTON_TRANSFER]->setEnabled(states.bTransfer);
        items[ID_VIEW_BUTTON_VOICEMAIL]->setEnabled(states.bVoicemail);
        items[ID_VIEW_BUTTON_PARK]->setEnabled(states.bPark);
        items[ID_VIEW_BUTTON_CANCEL]->setEnabled(states.bCancel);
        items[ID_VIEW_BUTTON_HANGUP]->setEnabled(states.bHangUp);
    }
    ShowContextMenu(menu, globalPos);
}

void CCallActionsView::OnNMRclickListExtensions(const QPoint& globalPos)
{
    if (m_tabs.GetCurrentView() == VIEW_ADDRESS_BOOK)
        return;
    // My calls decide the menu for the entry and show it through ShowExtensionMenu.
    m_extensionMenuPos = globalPos;
    // Only the item number goes out, with -1 for no tile selected. The position is kept in
    // m_extensionMenuPos because the answer, ShowExtensionMenu, is not given one.
    m_calls.GetActions().OnExtensionsContextMenu(SelectedExtensionItem());
}

void CCallActionsView::ShowExtensionMenu(const ExtensionMenuStates& states, int item)
{
    const QPoint globalPos = m_extensionMenuPos;
    QMenu* menu = nullptr;
    switch (states.menu)
    {
    case IDR_MENU_SORT:
        // The window's sort menu, with its check marks.
        if (m_pContextMenu)
            m_pContextMenu->close();
        // This menu belongs to the window and is reused, so it does not come from NewContextMenu,
        // which makes menus that delete themselves. That is also why the open menu is closed by
        // hand here.
        menu = m_menus.GetContextMenu(IShellMenus::MENU_SORT);
        break;
    case IDR_MENU_CHAT:
        menu = NewContextMenu("Chat");
        // Captioned like the menu bar's item: what choosing it would switch to.
        AddMenuItem(menu, IShellMenus::ID_CHAT_AVAILABLE,
                    ToQString(m_model.GetChat().GetChatMenuCaption()),
                    [this] { m_menus.OnMenuCommand(IShellMenus::ID_CHAT_AVAILABLE); });
        break;
    default:
    {
        menu = NewContextMenu("Extension");
        // The item is captured by value, so the command acts on the extension the menu was opened
        // for even if the selection changes meanwhile.
        QAction* call = AddMenuItem(menu, ID_EXTENSIONSMENU_CALL, "Call",
                                    [this, item] { m_calls.GetActions().OnExtensionsmenuCall(item); });
        QAction* chat = AddMenuItem(menu, ID_EXTENSIONSMENU_CHAT, "Chat",
                                    [this, item] { m_model.GetChat().OnExtensionsmenuChat(item); });
        QAction* redirect = AddMenuItem(menu, ID_EXTENSIONSMENU_REDIRECT, "Redirect",
                                        [this, item] { m_calls.GetActions().OnExtensionsmenuRedirect(item); });
        call->setEnabled(states.bCall);
        chat->setEnabled(states.bChat);
        redirect->setEnabled(states.bRedirect);
        // The default item is shown emphasised: 0 stands for Call, any other value for Chat.
        menu->setDefaultAction(states.defaultItem == 0 ? call : chat);
        break;
    }
    }
    if (menu)
        ShowContextMenu(menu, globalPos);
}

void CCallActionsView::OnNMRclickListColines(const QPoint& globalPos)
{
    // The window's line-label menu, with its check marks.
    if (m_pContextMenu)
        m_pContextMenu->close();
    if (QMenu* menu = m_menus.GetContextMenu(IShellMenus::MENU_LINE_LABELS))
        ShowContextMenu(menu, globalPos);
}

void CCallActionsView::OnDblclkListExtensions()
{
    const bool defaultCall = m_model.GetOptions().m_bDefaultExtensionAction;
    // The option decides between calling and chatting. Both take the selected row, which is -1
    // when no tile is selected or the address book is in view.
    if (GetExtensionDoubleClickAction(defaultCall) == EXT_DBLCLK_CALL)
        m_calls.GetActions().OnExtensionsmenuCall(SelectedExtensionItem());
    else
        m_model.GetChat().OnExtensionsmenuChat(SelectedExtensionItem());
}

// ---- Drag and drop.

bool CCallActionsView::CallListEvent(QObject* watched, QEvent* event)
{
    // The filter sits on the viewports, so the list is the parent of the watched object. Positions
    // in these events are viewport coordinates and can go to indexAt as they are.
    auto* viewport = qobject_cast<QWidget*>(watched);
    auto* list = viewport ? qobject_cast<QAbstractItemView*>(viewport->parentWidget()) : nullptr;
    if (!list)
        return false;
    switch (event->type())
    {
    case QEvent::MouseButtonPress:
    {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && list != m_pCallsList)
        {
            // A press is only remembered and still goes on to the list, so a plain click selects
            // as usual. The calls list is left out because it runs its own drags.
            m_pPressedList = list;
            m_pressPoint = mouse->position().toPoint();
        }
        // A right click on the tiles' background, away from any tile, chooses no tile (as the
        // address book's does), so its menu is the sort menu and not that of a tile chosen before.
        if (mouse->button() == Qt::RightButton && list != m_pCallsList &&
            list != m_controls.GetList(CTRL_ADDRESS_BOOK) && !list->indexAt(mouse->position().toPoint()).isValid())
            list->clearSelection();
        return false;
    }
    case QEvent::MouseMove:
    {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // While a drag is running the moves are used up here, so that the list does not also treat
        // them as a selection gesture.
        if (IsDragging())
        {
            OnDragMouseMove(mouse->globalPosition().toPoint());
            return true;
        }
        // The drag starts once the pointer has moved far enough, horizontal and vertical distance
        // added. With a start distance of 10, a move of 6 right and 4 down is enough, and 5 and 4
        // is not.
        if (m_pPressedList == list && (mouse->buttons() & Qt::LeftButton) &&
            (mouse->position().toPoint() - m_pressPoint).manhattanLength() >=
                QApplication::startDragDistance())
        {
            // Cleared before the attempt, so one press tries at most once: after a refusal the
            // following moves do not try again.
            m_pPressedList = nullptr;
            // The tile is taken from the press point and not from where the pointer is now, which
            // may already be over a neighbour.
            if (BeginExtensionDrag(list, m_pressPoint))
            {
                OnDragMouseMove(mouse->globalPosition().toPoint());
                return true;
            }
        }
        return false;
    }
    case QEvent::MouseButtonRelease:
    {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The release ends the wait for a drag whichever button it was. A running drag is dropped
        // only by the left button, and the event still goes to the list so that it can finish its
        // own handling.
        m_pPressedList = nullptr;
        if (mouse->button() == Qt::LeftButton && IsDragging())
            OnLButtonUp(mouse->globalPosition().toPoint());
        return false;
    }
    default:
        return false;
    }
}

bool CCallActionsView::BeginExtensionDrag(QAbstractItemView* list, const QPoint& viewportPoint)
{
    // Only the extension lists start drags of their own (the calls list is a drag-and-drop list).
    bool extensionList = false;
    for (int tabType = 0; tabType < EXTENSION_TAB_COUNT; ++tabType)
        extensionList = extensionList || list == m_controls.GetExtensionView(tabType);
    // An invalid index means that the press was on the background between or below the tiles,
    // where there is nothing to drag.
    const QModelIndex index = list->indexAt(viewportPoint);
    if (!extensionList || !index.isValid())
        return false;
    list->setCurrentIndex(index);
    const QRect rect = list->visualRect(index);
    m_dragRows = {index.row()};
    m_dragImage = list->viewport()->grab(rect);
    // The hot spot is the pressed point within the tile: a press at (70, 30) on a tile that begins
    // at (62, 24) gives (8, 6). The picture is later placed by it, so the pointer keeps its place
    // on the tile.
    m_dragHotSpot = viewportPoint - rect.topLeft();
    m_pDragSource = list;
    PV_LOG << "dragging extension item " << index.row();
    return true;
}

void CCallActionsView::BeginListDrag(CDDListCtrl* source, const QPixmap& image, const QPoint& hotSpot)
{
    // A call without a picture gets one of a single pixel, so the picture window still has
    // something to show and a size.
    m_dragImage = image.isNull() ? QPixmap(1, 1) : image;
    m_dragHotSpot = hotSpot;
    m_pDragSource = source;
    m_dragRows.clear(); // a call: the extension lists drag nothing
    PV_LOG << "dragging a call";
}

void CCallActionsView::EndListDrag()
{
    EndDrag();
}

void CCallActionsView::EndDrag()
{
    // Clears what belongs to the running drag, including a pending tab switch. The dragged rows
    // are left alone: OnLButtonUp clears them after the drop, and both ways of starting a drag set
    // them anew.
    m_nDragHoverTab = 0;
    if (m_pDragHoverTimer)
        m_pDragHoverTimer->stop();
    m_dragImage = QPixmap();
    m_pDragSource = nullptr;
    if (m_pDragPicture)
        m_pDragPicture->hide();
}

void CCallActionsView::UpdateSelection(int item)
{
    QAbstractItemView* list = ExtensionListInView();
    if (!list || !list->model() || item < 0 || item >= list->model()->rowCount())
        return;
    // The pointer is still over the same target, so a repaint is enough. Going on would save the
    // highlight made by the drag itself as the row's former state.
    if (list == m_pDropList && item == m_nDropItem)
    {
        list->viewport()->update();
        return;
    }
    RestorePrevDropItemState();
    const QModelIndex index = list->model()->index(item, 0);
    m_pDropList = list;
    m_nDropItem = item;
    // Read before the row is selected in the next line, as afterwards the answer would always be
    // yes. RestorePrevDropItemState uses it to put this row back.
    m_bDropItemWasSelected = list->selectionModel()->isSelected(index);
    list->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
}

void CCallActionsView::RestorePrevDropItemState()
{
    // The row is checked against the model again, because the list may have become shorter since
    // it was highlighted.
    if (m_pDropList && m_pDropList->model() && m_nDropItem >= 0 &&
        m_nDropItem < m_pDropList->model()->rowCount())
        m_pDropList->selectionModel()->select(m_pDropList->model()->index(m_nDropItem, 0),
                                              m_bDropItemWasSelected ? QItemSelectionModel::Select
                                                                     : QItemSelectionModel::Deselect);
    // With the target forgotten, a second call does nothing, so callers may restore without asking
    // whether there is a target.
    m_pDropList = nullptr;
    m_nDropItem = -1;
}

void CCallActionsView::OnDragMouseMove(const QPoint& globalPos)
{
    if (!IsDragging())
        return;
    m_dragPoint = globalPos;
    // The item of the extension list in view under the point becomes the drop target.
    if (QAbstractItemView* list = ExtensionListInView();
        list && m_tabs.GetCurrentView() != VIEW_ADDRESS_BOOK)
    {
        const QPoint point = list->viewport()->mapFromGlobal(globalPos);
        // The point is tested against the viewport first, so a pointer outside the visible area of
        // the list hits no item.
        const QModelIndex index =
            list->viewport()->rect().contains(point) ? list->indexAt(point) : QModelIndex();
        if (index.isValid())
        {
            list->setFocus();
            UpdateSelection(index.row());
        }
    }
    // A call that rests on a tab button brings that tab's list into view; one that only passes
    // over the buttons on its way to an extension switches nothing.
    int hoverTab = 0;
    // An empty row list marks the drag of a call. A dragged extension has its row in it and never
    // switches tabs.
    if (m_dragRows.empty())
        for (int id : {CTRL_TAB_LOCAL, CTRL_TAB_REMOTE, CTRL_TAB_RING_GROUPS, CTRL_TAB_ADDRESS_BOOK})
        {
            QWidget* tab = m_controls.GetControl(id);
            if (!ContainsGlobal(tab, globalPos))
                continue;
            const DragHoverDecision hover =
                DecideDragHoverTab(id, false, m_tabs.IsThreeTabLayout(), m_tabs.GetCurrentView());
            if (!hover.bOverTab)
                continue;
            tab->setFocus();
            // A tab that would change nothing leaves this at 0, so resting on it starts no timer.
            if (hover.bSwitch)
                hoverTab = id;
        }
    // The timer is touched only when the tab under the pointer changes. Small moves on one button
    // do not start the wait again, while moving to another button does, and leaving the buttons
    // stops it.
    if (hoverTab != m_nDragHoverTab)
    {
        m_nDragHoverTab = hoverTab;
        if (!m_pDragHoverTimer)
        {
            m_pDragHoverTimer = new QTimer(this);
            m_pDragHoverTimer->setSingleShot(true);
            QObject::connect(m_pDragHoverTimer, &QTimer::timeout, this, [this] { OnDragHoverTimer(); });
        }
        m_pDragHoverTimer->stop();
        if (hoverTab != 0)
            m_pDragHoverTimer->start(static_cast<int>(m_model.GetTimings().tabDragHoverMs));
    }
    if (m_pDragPicture)
    {
        static_cast<QLabel*>(m_pDragPicture)->setPixmap(m_dragImage);
        m_pDragPicture->resize(m_dragImage.size());
        // With the pointer at (500, 300) and a hot spot of (8, 6), the picture's corner goes to
        // (492, 294).
        m_pDragPicture->move(globalPos - m_dragHotSpot);
        m_pDragPicture->show();
    }
}

void CCallActionsView::OnDragHoverTimer()
{
    const int id = m_nDragHoverTab;
    // Reset at once, so that the next move over the same button counts as a new arrival and can
    // start the timer again.
    m_nDragHoverTab = 0;
    // The pointer must still rest on the tab: both where the last move handled left it and where
    // the window system has it now. On a busy desktop the moves that carried the pointer on to
    // its target may still wait in the queue behind this timer.
    QWidget* tab = m_controls.GetControl(id);
    if (!IsDragging() || !m_dragRows.empty() || id == 0 || !ContainsGlobal(tab, m_dragPoint) ||
        !ContainsGlobal(tab, QCursor::pos()))
        return;
    // Decided again because the view may have changed while the timer ran, in which case the
    // switch may no longer be needed.
    const DragHoverDecision hover =
        DecideDragHoverTab(id, false, m_tabs.IsThreeTabLayout(), m_tabs.GetCurrentView());
    if (!hover.bSwitch)
        return;
    // The highlighted row is put back while its list is still in view; after the switch, targets
    // are looked for in another list.
    RestorePrevDropItemState();
    if (id == CTRL_TAB_ADDRESS_BOOK)
        m_tabs.OnBnClickedButtonAddressBook();
    else
        m_tabs.SelectTab(hover.tab);
}

void CCallActionsView::OnLButtonUp(const QPoint& globalPos)
{
    PV_TRACE("CCallActionsView::OnLButtonUp");
    if (!IsDragging())
        return;
    // The rows are copied and the drag is ended before the drop is carried out. The picture is
    // hidden and the timer stopped by then, so whatever DropItem sets off does not run inside a
    // drag.
    const std::vector<int> rows = m_dragRows;
    EndDrag();
    RestorePrevDropItemState();

    // DropItem: what lies under the point.
    QAbstractItemView* list = ExtensionListInView();
    // Stays -1 when the call or extension was released away from any item of the list in view.
    int hit = -1;
    bool entryFound = false;
    CString entryNumber;
    if (list && list->model())
    {
        const QPoint point = list->viewport()->mapFromGlobal(globalPos);
        const QModelIndex index =
            list->viewport()->rect().contains(point) ? list->indexAt(point) : QModelIndex();
        if (index.isValid())
        {
            hit = index.row();
            // An address-book entry carries its row id.
            if (m_tabs.GetCurrentView() == VIEW_ADDRESS_BOOK)
                if (std::shared_ptr<UserDataAccessManager> book = m_model.GetUserDataStore().Get())
                {
                    const AddressBookEntry entry =
                        book->getAddressBookEntryByID(index.data(CAddressBookModel::RowIdRole).toInt());
                    // An entry counts as found only if it has a number, since the number is what
                    // is handed on to DropItem.
                    entryFound = !entry.getNumber().empty();
                    entryNumber = entry.getNumber();
                }
        }
    }
    const bool insideCalls = ContainsGlobal(m_pCallsList, globalPos);
    // My calls get the facts and decide: the row hit, whether the point is inside the calls list,
    // the dragged extension or -1 for a call, and the address-book entry if one was hit.
    m_calls.GetActions().DropItem(hit, insideCalls, rows.empty() ? -1 : rows.front(), entryFound, entryNumber);
    m_dragRows.clear();
    if (list)
        list->viewport()->update();
}

// ---- The call dialogs.

INT_PTR CCallActionsView::RunVoicemailTransfer(bool& ownMailbox, int& mailbox)
{
    CVoicemailTransfer dialog(&m_model, m_controls.GetWindow());
    // The dialog is modal, so its choices are read after it closes and before it is destroyed.
    // They are filled in whatever the result, and the caller has to look at the result before
    // using them.
    const INT_PTR result = dialog.DoModal();
    ownMailbox = dialog.IsOwnMailbox();
    mailbox = dialog.GetChosenNumber();
    return result;
}

void CCallActionsView::RunUnparkDialog(int selectedSlot)
{
    CUnparkDialog dialog(&m_model, &m_calls, m_controls.GetWindow());
    // The slot is set before DoModal, as the dialog is already closed when that call returns.
    dialog.SetSelectedSlot(selectedSlot);
    dialog.DoModal();
}

INT_PTR CCallActionsView::RunParkNotification(int slot)
{
    CString text;
    // The notification takes the slot as text: slot 7 becomes "7".
    text.Format("%d", slot);
    CParkNotification notification(text, m_controls.GetWindow());
    return notification.DoModal();
}

INT_PTR CCallActionsView::RunPageDialog(int& pageKind, CString& dialString)
{
    CPageDialog dialog(&m_model, m_controls.GetWindow());
    const INT_PTR result = dialog.DoModal();
    // Kind and dial string are copied out while the dialog object still exists, also when it was
    // cancelled.
    pageKind = dialog.GetPageKind();
    dialString = dialog.GetDialString();
    return result;
}

std::shared_ptr<IWindowThread>
CCallActionsView::StartTransferDialog(std::shared_ptr<ICallWindowsHost> calls, int party, int partyStatus,
                                      const std::vector<CSiteDirectory::ResourceEntry>& huntGroups,
                                      bool screenedAllowed)
{
    // The dialog runs on a thread of its own, so this function returns while it is still open. A
    // null result tells the caller that no thread was made.
    auto thread = BeginSuspendedThread<CTransferDlgThread>();
    if (!thread)
        return nullptr;
    thread->SetCalls(std::move(calls));
    thread->SetCallParty(party);
    thread->SetCallState(partyStatus);
    thread->SetHuntGroups(huntGroups);
    thread->SetScreenedAllowed(screenedAllowed);
    thread->SetHost(&m_model);
    // Everything the thread needs has to be set above this line; from here on it runs at the same
    // time as the caller.
    thread->ResumeThread();
    // The handle holds the shared pointer to the thread, and the caller sees it only through
    // IWindowThread, as for the two dialogs below.
    return std::make_shared<CWindowThreadHandle>(thread);
}

std::shared_ptr<IWindowThread> CCallActionsView::StartTransferConfirm(std::shared_ptr<ICallWindowsHost> calls,
                                                                      bool transferEnabled)
{
    auto thread = BeginSuspendedThread<CTransferConfirmThread>();
    if (!thread)
        return nullptr;
    // The host is moved in, so the calls parameter is empty afterwards and must not be used
    // further down.
    thread->SetCalls(std::move(calls));
    thread->SetTransferEnabled(transferEnabled);
    thread->ResumeThread();
    return std::make_shared<CWindowThreadHandle>(thread);
}

std::shared_ptr<IWindowThread> CCallActionsView::StartAfterPageDialog(std::shared_ptr<ICallWindowsHost> calls,
                                                                      bool showReturn)
{
    auto thread = BeginSuspendedThread<CAfterPageThread>();
    if (!thread)
        return nullptr;
    // Set while the thread is still suspended, so the choice about the return button is there
    // before the dialog's code runs.
    thread->SetShowReturnButton(showReturn);
    thread->SetCalls(std::move(calls));
    thread->ResumeThread();
    return std::make_shared<CWindowThreadHandle>(thread);
}
