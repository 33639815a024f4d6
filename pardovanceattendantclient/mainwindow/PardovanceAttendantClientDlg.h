// The console's main window: a dialog of fixed width that the operator stretches only vertically,
// with three stacked panels (the telephone lines, the current calls with the seven call buttons,
// and the resources: four tab buttons over five lists that share one rectangle), a menu bar that
// can be hidden, and an icon in the notification area. It shows what its logic
// (CConsoleModel) holds and answers what the logic asks of it: timers, message
// boxes, the login dialog and the windows shown as dialog threads.
//
// Every control has the id of the window's dialog template and is found by it (GetControl); the
// layout rules (CLayoutEngine) place them. The window's concerns are parts of their own:
//   CMainWindowLayout  the controls and their places, resizing, tabs, the menu bar's showing
//   CMainWindowMenus   the menus, their commands and command updates
//   CMainWindowLook    colour schemes, bitmaps, background and frames
// and the window's own code is split by concern, one file each:
//   PardovanceAttendantClientDlg.cpp        construction, the logic's view, the options sheet
//   PardovanceAttendantClientDlgWindow.cpp  controls by id, the look as a whole, minimizing,
//                                           closing and keys
//   PardovanceAttendantClientDlgPanels.cpp  chat and pop-up hooks, the call-log window, the
//                                           window's configuration and the preferences sheet
// and the header below has one section per file for its members. The views own their parts and
// their state: the call actions (CCallActionsView: call buttons with their Hold and Park faces,
// call menus, drag and drop, call dialogs), the address book (CAddressBookPanel) and the lines
// panel (CLinesPanel).
#pragma once

#include "CCallLogsDialog.h"
#include "CChatWindowList.h"
#include "CConsoleNotifier.h"
#include "COptionsPropertyPage_View.h"
#include "CTrayDialog.h"
#include "CTreePropSheet.h"
#include "CallQueue.h"
#include "ConsoleTimings.h"
#include "LayoutEngine.h"
#include "MainWindowControls.h"
#include "MainWindowShell.h"
#include "MainWindowLayout.h"
#include "MainWindowLook.h"
#include "MainWindowMenus.h"
#include "MainWindowPreferences.h"
#include "MainWindowView.h"
#include "ConsoleModel.h"
#include "ServerOptionsPagesHost.h"
#include "Splash.h"
#include "ViewLogic.h"

#include <QAbstractItemView>
#include <QMenu>

#include <functional>
#include <memory>
#include <vector>

class CAddressBookPanel;
class CCallActionsView;
class CLinesPanel;
class CConsoleNotices;
class CBitmapButton;
class CServerOptionsCommAndState;
class QTimer;
class QAbstractItemView;
class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QMenuBar;

class CPardovanceAttendantClientDlg : public CTrayDialog,
                                      public IMainWindowView,
                                      public IPropSheetHost,
                                      public IShellControls,
                                      public IShellTabs,
                                      public IShellLayout,
                                      public IShellLook,
                                      public IShellMenus,
                                      private IMainWindowLayoutHost,
                                      private IMainMenuHost,
                                      private IPreferencesHost
{
public:
    enum
    {
        IDD = 102
    };

    explicit CPardovanceAttendantClientDlg(const CConsoleTimings& timings = CConsoleTimings(),
                                           CConsoleModel::LinkFactory linkFactory = {},
                                           CWnd* pParent = nullptr);
    ~CPardovanceAttendantClientDlg() override;

    CConsoleModel& GetModel() { return *m_pModel; }
    // The settings, as the logic holds them (the window keeps no copies).
    CClientOptions& Options() const { return m_pModel->GetOptions(); }
    // The administrator build: wizard mode for the whole run; the window never shows.
    void SetWizardMode();

    // ---- The window's controls, by the ids of its dialog template (null for an unknown id).
    CWnd* GetWindow() override { return this; }
    QWidget* GetControl(int id) const override { return GetDlgItem(id); }
    CBitmapButton* GetButton(int id) const override;
    QAbstractItemView* GetList(int id) const override;
    QMenuBar* GetMenuBar() const { return m_pMenus->GetMenuBar(); }
    // The client area: the controls' parent, below the menu bar.
    QWidget* GetClientArea() const { return m_pLayout->GetClientArea(); }
    // The list of an extension tab type (0 all, 1 local, 2 remote, 3 ring groups).
    QAbstractItemView* GetExtensionView(int tabType) const override;
    QAbstractItemView* GetLinesView() const override { return GetList(CTRL_LINES_LIST); }
    QAbstractItemView* GetMyCallsView() const { return GetList(CTRL_CURRENT_CALLS); }
    const CLayoutEngine& GetLayoutEngine() const override { return m_pLayout->GetEngine(); }

    // IMainWindowView.
    void SetTimer(UINT id, UINT periodMs) override;
    void KillTimer(UINT id) override;
    int MessageBox(const CString& text, const CString& caption, UINT type) override;
    std::unique_ptr<ILoginPrompt> CreateLoginPrompt(const CString& extension, const CString& serverIP,
                                                    int serverPort, bool focusPassword) override;
    void PostQuit() override;
    void EndMainDialog(int result) override;
    std::shared_ptr<IWindowThread> StartReconnectingWarning(std::shared_ptr<IReconnectingWarningHost> host) override;
    std::shared_ptr<IWindowThread> StartReconnectingToPBXWindow(std::shared_ptr<IReconnectingToPBXHost> host) override;
    std::shared_ptr<IWindowThread> StartMessageWindow(const CString& text, bool postCloseOnOK,
                                                      std::function<void()> onClose) override;
    std::shared_ptr<IWindowThread> StartConfigurationChangeWarning() override;
    std::shared_ptr<IWindowThread> StartDisconnectWarning(int timeoutSeconds, bool initiator,
                                                          std::shared_ptr<IDisconnectWarningHost> host) override;
    std::shared_ptr<IWindowThread> StartClientUpdateWindow(int updateMode, int packetCount,
                                                           std::function<void()> onCancel) override;
    void SetWindowTitle(const CString& title) override;
    void SetTrayTip(const CString& text) override;
    void ShowNotice(const CString& text) override;
    // The notices window (null until the first notice).
    CConsoleNotices* GetNoticeWindow() const { return m_pNotices.get(); }
    void HideTrayIcon() override;
    void EnableAdminUI(bool enable) override;
    void OnInitialLoadApplied() override;
    int GetExtensionListHeight() override;
    bool StartProgram(const CString& path) override;
    INT_PTR RunPortSelector(int& port) override;
    void WaitKeepingWindowAlive(UINT ms) override;
    INT_PTR RunServerOptionsSheet() override;
    void EnableServerOptionsApply(bool enable) override;
    // The splash window while the console connects.
    void ShowSplash() override;
    void HideSplash() override;
    const SPLASH& GetSplash() const { return m_splash; }
    // The compaction of the user's call log at exit, behind its dialog.
    bool RunCompactingDialog(std::function<bool()> compaction) override;

    // IPropSheetHost: the Communications Manager options sheet.
    void PostOptionsValidationError(int nCode) override;
    bool HandlePropSheetClose(bool bOk) override;
    void UpdateServerOptionsPagesData() override;
    void PostPropSheetApplyPressed() override;

    // What the option pages use (IServerOptionsPagesHost) and what every dialog reads
    // (IConsoleModelHost): the model. The call dialogs dial through my calls (ICallsHost).
    IServerOptionsPagesHost* GetServerOptionsHost() const { return &m_pModel->GetAdministration(); }
    IConsoleModelHost* GetModelHost() const { return m_pModel.get(); }
    // The scheme the window shows (EPVCDisplayOption).
    int GetDisplayOption() const;

    // =====================================================================================
    // The window's parts: the places of its controls and its tabs (CMainWindowLayout), its
    // menus (CMainWindowMenus) and its look (CMainWindowLook); the window itself: its controls
    // by id, minimizing, closing and keys (PardovanceAttendantClientDlgWindow.cpp).
    // =====================================================================================
public:
    CMainWindowLayout& GetLayout() const { return *m_pLayout; }
    CMainWindowMenus& GetMenus() const { return *m_pMenus; }
    // What the views use of the parts.
    int GetCurrentView() const override { return m_pLayout->GetCurrentView(); }
    void SelectTab(int tab) override { m_pLayout->SelectTab(tab); }
    void AdjustControlsSizesAndPositions() override { m_pLayout->AdjustControlsSizesAndPositions(); }
    QMenu* GetContextMenu(int menuId) const override { return m_pMenus->GetContextMenu(menuId); }
    void OnMenuCommand(int command) override { m_pMenus->OnMenuCommand(command); }
    void LoadBitmapButton(int id, const CButtonImages& images) override { m_pLook->LoadBitmapButton(id, images); }
    bool IsThreeTabLayout() const override;

    // The colour option (0 blue and any value outside 1 ... 3, 1 gray, 2 green, 3 silver); the
    // look follows it at the next UpdateLook.
    int GetColorOption() const override { return Options().m_displayColorOption; }
    void SetDisplayOption(int colorOption) { Options().m_displayColorOption = colorOption; }
    // Reloads the background, the buttons, the labels and the look of the open chat and call-log
    // windows for the colour scheme.
    void UpdateLook() override;

    // The window's system commands: close hides into the notification area, minimize follows the
    // minimize-to-tray setting (with the minimize information first when it is on).
    void OnSysCommand(UINT nID, LPARAM lParam) override;
    void MinimizeMe(UINT nID, LPARAM lParam);
    void OnACClientRestoreAttendantConsoleClient() override;

    // In wizard mode (the administrator build) the window never shows: only the options sheet.
    void setVisible(bool visible) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // IMainWindowLayoutHost and IMainMenuHost.
    void AddControl(int id, QWidget* control) override;
    void SetCurrentView(int view) override;
    QWidget* GetSortMenuTab() const override;

    std::unique_ptr<CMainWindowLook> m_pLook;
    std::unique_ptr<CMainWindowMenus> m_pMenus;
    std::unique_ptr<CMainWindowLayout> m_pLayout;
    bool m_bMinimizingMyself = false; // the window minimizes itself: no minimize command

    // =====================================================================================
    // The views that own their parts of the window: the call actions (CCallActionsView.cpp),
    // the address-book panel (CAddressBookPanel.cpp) and the lines panel (CLinesPanel.cpp).
    // The call actions answer my calls themselves; the address book's hooks are passed on to it.
    // =====================================================================================
public:
    CCallActionsView& GetCallActions() const { return *m_pCallActions; }
    CLinesPanel& GetLinesPanel() const { return *m_pLinesPanel; }

    void PopulatePhonebook() override;
    void ClearPhonebook() override;

private:
    std::unique_ptr<CCallActionsView> m_pCallActions;
    std::unique_ptr<CAddressBookPanel> m_pAddressBook;
    std::unique_ptr<CLinesPanel> m_pLinesPanel;

    // =====================================================================================
    // Chat, call logs and preferences (PardovanceAttendantClientDlgPanels.cpp).
    // =====================================================================================
public:
    // The Address Book tab (1474).
    void OnBnClickedButtonAddressBook() override;
    // Menu commands that open the panels' windows.
    void OnViewOptions() override;
    void OnMenuLogsViewCallLogs() override;
    void OnMenuLogsEmailApplicationLogs() override;
    void OnAvailableForChat() override;
    // The look of the open chat windows and of the call-log window follows the colour scheme.
    void RefreshChatWindowsLook();
    void RefreshCallLogsLook();
    // Reads and writes the window's settings (the client configuration): the logic keeps them,
    // the window its own part (menu bar, minimizing, lines panel, colour scheme).
    void ReadConfiguration();
    void WriteConfiguration() override;
    void StoreWindowSettings() override;

    CCallLogsDialog* GetCallLogsDialog() const { return m_pCallLogs.get(); }

    // Chat and notifications: the logic's hooks, and what the window's messages ask.
    bool IsInChatWith(int partner) override;
    void RaiseChatWindow(int partner) override;
    bool StartConversationWindow(const CChatWindowRequest& request) override;
    void ChatMessage(int partner, int sender, const CString& text) override;
    void ChatTypingNotification(int partner, const CString& text) override;
    void ChatPartnerOnline(int partner, bool online) override;
    void TaskBarPopUp(const CString& name, const CString& number) override;
    void DeleteTaskbarPopup() override;
    void CleanUpTaskbarPopup() override;
    bool HasTaskbarPopup() const override;
    CChatWindowList& GetChatWindows() const { return *m_pChatWindows; }
    CConsoleNotifier& GetNotifier() const { return *m_pNotifier; }
    // The captions of every "Available for chat" item follow the operator's availability.
    void UpdateChatMenuCaptions();

private:
    // Runs once from OnInitDialog once every control exists.
    void InitPanels();
    LRESULT OnUserMsgChatDone(WPARAM wParam, LPARAM lParam);

    std::unique_ptr<CCallLogsDialog> m_pCallLogs;
    // Runs the refills the user database's changes ask for (closed when the window goes).
    std::shared_ptr<CCallQueue> m_pStoreChanges;
    // The chat windows start the notifier's sound: it outlives them.
    std::unique_ptr<CConsoleNotifier> m_pNotifier;
    std::unique_ptr<CConsoleNotices> m_pNotices;
    std::unique_ptr<CChatWindowList> m_pChatWindows;

    // =====================================================================================
    // Construction and the logic's view (PardovanceAttendantClientDlg.cpp).
    // =====================================================================================
protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;
    void OnOK() override;
    void OnTimer(UINT_PTR nIDEvent) override;

private:
    std::unique_ptr<CConsoleModel> m_pModel;
    SPLASH m_splash;
    CTreePropSheet* m_pServerOptionsSheet = nullptr;
    CServerOptionsCommAndState* m_pCommunicationPage = nullptr;
};
