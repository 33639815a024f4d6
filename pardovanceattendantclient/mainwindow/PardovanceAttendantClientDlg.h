// The console's main window: a dialog of fixed width that the operator stretches only vertically,
// with three stacked panels (the telephone lines, the current calls with the seven call buttons,
// and the resources: four tab buttons over five lists that share one rectangle), a menu bar that
// can be hidden, and an icon in the notification area. It shows what its logic
// (CPardovanceAttendantClientCore) holds and answers what the logic asks of it: timers, message
// boxes, the login dialog and the windows that run on UI threads of their own.
//
// Every control has the id of the window's dialog template and is found by it (GetControl); the
// layout rules (CLayoutEngine) place them. The window's code is split by concern, one file each:
//   PardovanceAttendantClientDlg.cpp        construction, the logic's view, the options sheet
//   PardovanceAttendantClientDlgLayout.cpp  controls, layout and resizing, tabs, menu bar,
//                                           minimizing, closing and keys
//   PardovanceAttendantClientDlgMenus.cpp   the menus, their commands and command updates
//   PardovanceAttendantClientDlgLook.cpp    colour schemes, bitmaps, background and frames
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
#include "ConsoleTimings.h"
#include "LayoutEngine.h"
#include "MainWindowControls.h"
#include "MainWindowView.h"
#include "PardovanceAttendantClientCore.h"
#include "ServerOptionsPagesHost.h"
#include "Splash.h"
#include "ViewLogic.h"

#include <QAbstractItemView>
#include <QMenu>
#include <QPixmap>

#include <functional>
#include <memory>
#include <vector>

class CAddressBookPanel;
class CCallActionsView;
class CLinesPanel;
class CBitmapButton;
class CServerOptionsCommAndState;
class QTimer;
class QAbstractItemView;
class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QMenuBar;
class QPainter;

// Controls of the window beyond those the layout rules move.
enum EMainWindowExtraControl : int
{
    CTRL_EXTENSION_STATUS_LIST = 1033, // the hidden report list of extension states
    CTRL_EXTENSION_STATUS_LABEL = -1,  // its hidden caption
};

class CPardovanceAttendantClientDlg : public CTrayDialog, public IMainWindowView, public IPropSheetHost
{
public:
    enum
    {
        IDD = 102
    };
    // Menu commands (the main menu, the tray menu and the context menus).
    enum ECommand
    {
        ID_VIEW_LINES_NUMBERS = 32773,
        ID_VIEW_LINES_PHONES = 32774,
        ID_FILE_EXIT = 32784,
        ID_VIEW_PHONE_LINES = 32785,
        ID_HELP_ABOUT = 32788,
        ID_TRAY_RESTORE = 32790,
        ID_TRAY_CLOSE = 32791,
        ID_VIEW_PREFERENCES = 32792,
        ID_VIEW_SERVER_OPTIONS = 32795,
        ID_HELP_CONTENTS = 32797,
        ID_HELP_USER_GUIDE = 32800,
        ID_CHAT_AVAILABLE = 32801,
        ID_FILE_LOGOUT = 32804,
        ID_TRAY_LOGOUT = 32805,
        ID_SORT_BY_NUMBER = 32807,
        ID_SORT_BY_NAME = 32808,
        ID_LOGS_VIEW_CALL_LOGS = 32809,
        ID_LOGS_EMAIL_LOGS = 32826,
        ID_HELP = 57670,
    };

    explicit CPardovanceAttendantClientDlg(const CConsoleTimings& timings = CConsoleTimings(),
                                           CPardovanceAttendantClientCore::LinkFactory linkFactory = {},
                                           CWnd* pParent = nullptr);
    ~CPardovanceAttendantClientDlg() override;

    // The one main window of the process (null when none exists).
    static CPardovanceAttendantClientDlg* GetInstance() { return m_pInstance; }

    CPardovanceAttendantClientCore& GetCore() { return *m_pCore; }
    // The settings, as the logic holds them (the window keeps no copies).
    CClientOptions& Options() const { return m_pCore->GetOptions(); }
    // The administrator build: wizard mode for the whole run; the window never shows.
    void SetWizardMode();

    // ---- The window's controls, by the ids of its dialog template (null for an unknown id).
    QWidget* GetControl(int id) const { return GetDlgItem(id); }
    CBitmapButton* GetButton(int id) const;
    QAbstractItemView* GetList(int id) const;
    QMenuBar* GetMenuBar() const { return m_pMenuBar; }
    // The client area: the controls' parent, below the menu bar.
    QWidget* GetClientArea() const { return m_pClient; }
    // The list of an extension tab type (0 all, 1 local, 2 remote, 3 ring groups).
    QAbstractItemView* GetExtensionView(int tabType) const;
    QAbstractItemView* GetLinesView() const { return GetList(CTRL_LINES_LIST); }
    QAbstractItemView* GetMyCallsView() const { return GetList(CTRL_CURRENT_CALLS); }
    const CLayoutEngine& GetLayoutEngine() const { return *m_pLayout; }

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
    bool RunCompactingDialog() override;

    // IPropSheetHost: the Communications Manager options sheet.
    void PostOptionsValidationError(int nCode) override;
    bool HandlePropSheetClose(bool bOk) override;
    void UpdateServerOptionsPagesData() override;
    void PostPropSheetApplyPressed() override;

    // What the option pages use (IServerOptionsPagesHost) and what every dialog reads
    // (IConsoleSessionHost): the session. The call dialogs dial through my calls (ICallsHost).
    IServerOptionsPagesHost* GetServerOptionsHost() const { return &m_pCore->GetSession().GetAdministration(); }
    IConsoleSessionHost* GetConsoleHost() const { return &m_pCore->GetSession(); }
    // The scheme the window shows (EPVCDisplayOption).
    int GetDisplayOption() const;

    // =====================================================================================
    // Layout, tabs, menu bar, minimizing and closing
    // (PardovanceAttendantClientDlgLayout.cpp).
    // =====================================================================================
public:
    // The view code: 0 all extensions, 1 local, 2 remote, 3 ring groups, 4 address book.
    int GetCurrentView() const;
    int GetCurrentTab() const { return m_nCurrentTab; }
    bool IsThreeTabLayout() const;
    // Shows exactly the list of the current view and puts the focus on it.
    void AdjustTabsView();
    void SetFocusToCurrentTabView();
    // The images of the Local/All tab and the place of the Address Book tab.
    void AdjustLocalAllTabButton(bool selected);
    // Shows the tab buttons of the layout (Local/All and Address Book always).
    void ShowTabButtons();
    // Makes the tab current and shows its list (the Local/All, Remote and Ring Groups tabs; the
    // Address Book tab's own handler uses it too).
    void SelectTab(int tab);
    void OnBnClickedViewLocal();
    void OnBnClickedViewRemote();
    void OnBnClickedViewRingGroups();

    void AdjustControlsSizesAndPositions();

    void OnToggleMenuBar();
    bool IsMenuBarShown() const { return Options().m_bShowMenuBar; }
    bool IsMenuBarVisible() const;
    bool IsHoveringMenuBar() const { return m_bHovering; }
    void ToggleMenuBarWhileHoveringOn();
    void ToggleMenuBarWhileHoveringOff();

    // The window's system commands: close hides into the notification area, minimize follows the
    // minimize-to-tray setting (with the minimize information first when it is on).
    void OnSysCommand(UINT nID, LPARAM lParam) override;
    void MinimizeMe(UINT nID, LPARAM lParam);
    void OnACClientRestoreAttendantConsoleClient();

    // In wizard mode (the administrator build) the window never shows: only the options sheet.
    void setVisible(bool visible) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildControls();
    void PlaceControls();
    void PlaceMenuAndClient();
    void ApplyWindowRect(const RECT& window);
    // The layout rules measure the window where it stands (its rectangle and client offset).
    void MeasureWindow();
    // A size event of the window: measured, sized by the rules and the lists placed when they
    // changed (restoreSavedHeight: the lists take the saved height).
    CSizeEvent OnWindowSize(bool restoreSavedHeight);
    RECT WindowRectOnScreen() const;
    POINT ClientOffset() const;
    void ApplyTrackSizes();
    void RestoreSavedListHeight();
    CScreenMetrics ScreenMetrics() const;
public:
    // A mouse move over the client area (the point in its coordinates).
    void OnClientMouseMove(const QPoint& point);

private:
    // Whether the object is this window or one of its controls.
    bool IsOwnWidget(QObject* watched) const;

    std::unique_ptr<CLayoutEngine> m_pLayout;
    QWidget* m_pClient = nullptr;
    int m_nCurrentTab = 1;
    bool m_bHovering = false;
    bool m_bApplyingLayout = false;    // the window is resizing itself: no user size event
    bool m_bSavedHeightRestored = false;
    bool m_bMinimizingMyself = false;  // the window minimizes itself: no minimize command

    // =====================================================================================
    // Menus and commands (PardovanceAttendantClientDlgMenus.cpp).
    // =====================================================================================
public:
    // The context menus the window keeps: 110 (line labels) and 974 (extension sort order).
    enum EContextMenu
    {
        MENU_LINE_LABELS = 110,
        MENU_SORT = 974,
    };
    // Runs a menu command by its id (the menus, the tray menu and tests come here).
    void OnMenuCommand(int command);
    // The action of a command in the menu bar, or in the context menu when given.
    QAction* GetMenuAction(int command, int contextMenu = 0) const;
    QMenu* GetContextMenu(int menuId) const;
    // The command updates of the menus, run as each opens.
    void OnUpdateViewMenuPhoneLines();
    void OnUpdateSortMenu();
    // Line labels: phone numbers, or the default "Line n" labels.
    void OnViewLinesPhones();
    void OnViewLinesNumbers();
    // Extension sort order: the lists are filled again in the order.
    void OnSortbynumber();
    void OnSortbyname();
    // The sort menu on the current tab's button, when the point (on the screen) lies on it.
    void ShowSortContextMenu(const QPoint& point);
    // Opens the user guide with the desktop's program for it; says so when there is none.
    void OnUserGuide();
    void ShowUserGuideUnavailable(const CString& path, bool missing);
    void OnHelpAbout();
    // How documents are opened (the desktop's opener; tests record instead).
    void SetDocumentOpener(std::function<int(const CString&)> opener) { m_documentOpener = std::move(opener); }

private:
    void BuildMenus();
    void BuildTrayMenu();
    void BuildContextMenus();
    void ConnectSortMenuToTabs();

    QMenuBar* m_pMenuBar = nullptr;
    std::map<int, QAction*> m_menuActions;
    std::map<int, QMenu*> m_contextMenus;
    std::function<int(const CString&)> m_documentOpener;

    // =====================================================================================
    // Colour schemes, bitmaps, background and frames (PardovanceAttendantClientDlgLook.cpp).
    // =====================================================================================
public:
    // The colour option (0 blue and any value outside 1 ... 3, 1 gray, 2 green, 3 silver); the
    // look follows it at the next UpdateLook.
    int GetColorOption() const { return Options().m_displayColorOption; }
    void SetDisplayOption(int colorOption);
    // Reloads the background, the buttons, the labels and the look of the open chat and call-log
    // windows for the colour scheme.
    void UpdateLook();
    void LoadBackground();
    void LoadSectionLabelBitmaps();
    void LoadButtonsBitmaps();
    void CreateBitmapButtons();
    void LoadShowHideMenu();
    // The images of a tab button, selected or not, in the layout.
    void LoadTabButtonBitmaps(int id, bool selected, bool threeTabs);
    // The four pictures of a bitmap button.
    void LoadBitmapButton(int id, const CButtonImages& images);
    // The width of the extension state pictures for the loaded extensions.
    void SetIconWidth();
    // Paints the client area: the scheme's background and the two panel frames.
    void PaintClientArea(QPainter& painter);

private:
    QPixmap m_background;

    // =====================================================================================
    // The views that own their parts of the window: the call actions (CCallActionsView.cpp),
    // the address-book panel (CAddressBookPanel.cpp) and the lines panel (CLinesPanel.cpp).
    // The call actions answer my calls themselves; the address book's hooks are passed on to it.
    // =====================================================================================
public:
    CCallActionsView& GetCallActions() const { return *m_pCallActions; }
    CAddressBookPanel& GetAddressBook() const { return *m_pAddressBook; }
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
    void OnBnClickedButtonAddressBook();
    // Menu commands that open the panels' windows.
    void OnViewOptions();
    void OnMenuLogsViewCallLogs();
    void OnMenuLogsEmailApplicationLogs();
    void OnAvailableForChat();
    // The look of the open chat windows and of the call-log window follows the colour scheme.
    void RefreshChatWindowsLook();
    void RefreshCallLogsLook();
    // Reads and writes the window's settings (the client configuration): the logic keeps them,
    // the window its own part (menu bar, minimizing, lines panel, colour scheme).
    void ReadConfiguration();
    void WriteConfiguration();
    void StoreWindowSettings() override;

    // The user database's change callbacks: the address book and the call log changed.
    static void PhoneBookChanged();
    static void CallLogsDBChanged();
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

    // The console preferences sheet while it runs (null otherwise).
    CTreePropSheet* GetOptionsSheet() const { return m_pOptionsSheet; }
    // Where a preferences sheet about to run is handed (tests drive it through this hook).
    static void SetOptionsSheetHook(std::function<void(CTreePropSheet&)> hook);

private:
    // Runs once from OnInitDialog once every control exists.
    void InitPanels();
    // A refusal of the panels: an OK box with the console caption.
    void ShowPanelMessage(const CString& text);
    LRESULT OnUserMsgChatDone(WPARAM wParam, LPARAM lParam);
    LRESULT OnSoundNotifier(UINT message, WPARAM wParam);
    LRESULT OnRefreshPhoneBook(WPARAM wParam, LPARAM lParam);

    std::unique_ptr<CCallLogsDialog> m_pCallLogs;
    std::unique_ptr<CChatWindowList> m_pChatWindows;
    std::unique_ptr<CConsoleNotifier> m_pNotifier;
    CTreePropSheet* m_pOptionsSheet = nullptr;

    // =====================================================================================
    // Construction and the logic's view (PardovanceAttendantClientDlg.cpp).
    // =====================================================================================
protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;
    void OnOK() override;
    void OnTimer(UINT_PTR nIDEvent) override;

private:
    static CPardovanceAttendantClientDlg* m_pInstance;

    std::unique_ptr<CPardovanceAttendantClientCore> m_pCore;
    SPLASH m_splash;
    CTreePropSheet* m_pServerOptionsSheet = nullptr;
    CServerOptionsCommAndState* m_pCommunicationPage = nullptr;
};
