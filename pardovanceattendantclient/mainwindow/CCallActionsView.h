// The operator's call actions in the main window: the call buttons with their Hold and Park faces,
// the lists they act on (the resource lists and the current calls), the call menus, double clicks,
// drag and drop and the call dialogs. What each action does is the logic's
// (my calls, CMyCalls, and the call rules); the view reads what the operator pointed at
// and shows what the rules decide. The main window is its shell: the controls, tabs, look and menus
// (MainWindowShell.h).
#pragma once

#include "CDDListCtrl.h"
#include "MainWindowControls.h"
#include "MainWindowShell.h"
#include "MainWindowView.h"
#include "ConsoleModel.h"
#include "SiteDirectory.h"

#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class CExtensionListModel;
class CConsoleModel;
class MyCallsList;
class QAbstractItemView;
class QAction;
class QMenu;
class QTimer;
class QWidget;

class CCallActionsView : public QObject, public IListDragHost, public ICallsView
{
public:
    // The faces of Hold (or Un-Hold) and Park (or Unpark); the look keeps the current ones.
    enum EFaceKind
    {
        HOLD_FACE_UNHOLD = 0,
        HOLD_FACE_HOLD = 1,
        HOLD_FACE_KEEP = 2,
        PARK_FACE_UNPARK = 0,
        PARK_FACE_PARK = 1,
        PARK_FACE_KEEP = 2,
    };

    CCallActionsView(IShellControls& controls, IShellTabs& tabs, IShellLook& look, IShellMenus& menus,
                     CConsoleModel& model);
    ~CCallActionsView() override;

    // The lists the call actions drive: a resource list (1028, 1446, 1444, 1445) and the
    // current-calls list; each shows the logic's rows. The window registers them as its controls.
    QAbstractItemView* CreateResourceList(int id, int tabType);
    QAbstractItemView* CreateMyCallsList();
    // Runs once from the window's OnInitDialog once every control exists: connects the call
    // buttons, the lists' clicks and the call menus.
    void InitCallActions();
    // The lists go before their models: the window deletes its controls, then this.
    void ForgetLists();

    void SetHoldButton(int kind);
    void SetParkButton(int kind);
    bool IsHoldFace() const { return m_bHoldFace; }
    bool IsParkFace() const { return m_bParkFace; }
    // ICallsView: what my calls ask of the call actions (the view tells my calls it is there).
    // The buttons, faces and calls menu my calls computed.
    void ShowCallActions(const CallActionsState& state) override;
    void ShowExtensionMenu(const ExtensionMenuStates& states, int item) override;
    INT_PTR RunVoicemailTransfer(bool& ownMailbox, int& mailbox) override;
    void RunUnparkDialog(int selectedSlot) override;
    INT_PTR RunParkNotification(int slot) override;
    INT_PTR RunPageDialog(int& pageKind, CString& dialString) override;
    std::shared_ptr<IWindowThread>
    StartTransferDialog(std::shared_ptr<ICallWindowsHost> calls, int party, int partyStatus,
                        const std::vector<CSiteDirectory::ResourceEntry>& huntGroups,
                        bool screenedAllowed) override;
    std::shared_ptr<IWindowThread> StartTransferConfirm(std::shared_ptr<ICallWindowsHost> calls,
                                                        bool transferEnabled) override;
    std::shared_ptr<IWindowThread> StartAfterPageDialog(std::shared_ptr<ICallWindowsHost> calls,
                                                        bool showReturn) override;

    // IListDragHost: a drag started in one of the window's lists.
    bool HasDragImage() const override { return !m_dragImage.isNull(); }
    void BeginListDrag(CDDListCtrl* source, const QPixmap& image, const QPoint& hotSpot) override;
    void EndListDrag() override;

    // The call buttons (1038, 1042 to 1048) and the calls menu's items run these.
    void OnCallCommand(int id);
    MyCallsList* GetMyCallsList() const { return m_pCallsList; }
    // The context menu open now, null when none (what the operator picks from it runs at once).
    QMenu* GetOpenContextMenu() const { return m_pContextMenu; }
    // The right button on a list, at a point of the screen: each list opens its menu.
    void OnNMRclickListCurrentCalls(const QPoint& globalPos);
    void OnNMRclickListExtensions(const QPoint& globalPos);
    void OnNMRclickListColines(const QPoint& globalPos);
    void OnDblclkListExtensions();
    // The drag the window runs: the mouse at a point of the screen, moving or let go.
    bool IsDragging() const { return HasDragImage(); }
    void OnDragMouseMove(const QPoint& globalPos);
    void OnLButtonUp(const QPoint& globalPos);
    // The mouse on a list's viewport: starts an extension's drag and follows a running one.
    bool CallListEvent(QObject* watched, QEvent* event);

private:
    // The selected item of the extension list in view, -1 when none.
    int SelectedExtensionItem() const;
    QAbstractItemView* ExtensionListInView() const;
    void ShowContextMenu(QMenu* menu, const QPoint& globalPos);
    QMenu* NewContextMenu(const QString& title);
    QAction* AddMenuItem(QMenu* menu, int id, const QString& text, const std::function<void()>& run);
    // Marks the item under a dragged call as the drop target (-1: restores the last one).
    void UpdateSelection(int item);
    void RestorePrevDropItemState();
    void EndDrag();
    bool BeginExtensionDrag(QAbstractItemView* list, const QPoint& viewportPoint);
    void OnDragHoverTimer();

    IShellControls& m_controls;
    IShellTabs& m_tabs;
    IShellLook& m_look;
    IShellMenus& m_menus;
    CConsoleModel& m_model;
    CMyCalls& m_calls;
    CExtensionListModel* m_pExtensionModels[EXTENSION_TAB_COUNT] = {};
    MyCallsList* m_pCallsList = nullptr;
    QPointer<QMenu> m_pContextMenu;
    // The faces the Hold and Park buttons show, and the calls menu, as my calls last gave them.
    bool m_bHoldFace = true;
    bool m_bParkFace = true;
    CallActionsState m_callActions;
    QPoint m_extensionMenuPos; // where the extension menu asked for opens
    // The drag: its picture (shown in a window of its own that follows the mouse), the list it
    // started from, the extension rows it carries (none for a call), and the drop target marked.
    QPixmap m_dragImage;
    QPoint m_dragHotSpot;
    QPointer<QAbstractItemView> m_pDragSource;
    std::vector<int> m_dragRows;
    QWidget* m_pDragPicture = nullptr;
    QPointer<QAbstractItemView> m_pDropList;
    int m_nDropItem = -1;
    bool m_bDropItemWasSelected = false;
    QPointer<QAbstractItemView> m_pPressedList;
    QPoint m_pressPoint;
    // The tab button a dragged call rests on, and the wait before its tab comes into view.
    int m_nDragHoverTab = 0;
    QPoint m_dragPoint; // where the drag was last seen, in screen coordinates
    QTimer* m_pDragHoverTimer = nullptr;
};
