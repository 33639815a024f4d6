// The console's main window: the lists of extensions (four tabs), lines, parked and held calls,
// and the user's own calls, over the main window's logic (CPardovanceAttendantClientCore), which
// holds the link with the Communications Manager and the model the lists show. The window answers
// what the logic asks of it: timers, message boxes, the login dialog and the windows that run on
// UI threads of their own.
#pragma once

#include "CTrayDialog.h"
#include "CTreePropSheet.h"
#include "ConsoleTimings.h"
#include "MainWindowView.h"
#include "PardovanceAttendantClientCore.h"
#include "ServerOptionsPagesHost.h"

#include <memory>

class CExtensionListModel;
class CLinesListModel;
class CMyCallsModel;
class CServerOptionsCommAndState;
class QAction;
class QListView;
class QListWidget;
class QMenuBar;
class QStackedWidget;
class QTabBar;
class QTableView;

class CPardovanceAttendantClientDlg : public CTrayDialog,
                                      public IMainWindowView,
                                      public IServerOptionsPagesHost,
                                      public IPropSheetHost
{
public:
    enum
    {
        IDD = 102
    };
    // Menu commands.
    enum ECommand
    {
        ID_FILE_EXIT = 32784,
        ID_TRAY_CLOSE = 32791,
        ID_FILE_LOGOUT = 32804,
        ID_TRAY_LOGOUT = 32805,
        ID_VIEW_SERVER_OPTIONS = 32795,
    };

    explicit CPardovanceAttendantClientDlg(const CConsoleTimings& timings = CConsoleTimings(),
                                           CPardovanceAttendantClientCore::LinkFactory linkFactory = {},
                                           CWnd* pParent = nullptr);
    ~CPardovanceAttendantClientDlg() override;

    // The one main window of the process (null when none exists).
    static CPardovanceAttendantClientDlg* GetInstance() { return m_pInstance; }

    CPardovanceAttendantClientCore& GetCore() { return *m_pCore; }
    // The administrator build: wizard mode for the whole run; the window is never put on screen.
    void SetWizardMode();

    // The entry points of windows that do not hold the main window (they post to it).
    static void PostSendDisconnectServerWarningAborted()
    {
        CPardovanceAttendantClientCore::PostSendDisconnectServerWarningAborted();
    }
    static void PostOnCallDisconnectServer() { CPardovanceAttendantClientCore::PostOnCallDisconnectServer(); }
    static void PostOnExitMessage() { CPardovanceAttendantClientCore::PostOnExitMessage(); }

    // IMainWindowView.
    void SetTimer(UINT id, UINT periodMs) override;
    void KillTimer(UINT id) override;
    int MessageBox(const CString& text, const CString& caption, UINT type) override;
    std::unique_ptr<ILoginPrompt> CreateLoginPrompt(const CString& extension, const CString& serverIP,
                                                    int serverPort, bool focusPassword) override;
    void PostQuit() override;
    void EndMainDialog(int result) override;
    std::shared_ptr<IWindowThread> StartReconnectingWarning(HWND destination) override;
    std::shared_ptr<IWindowThread> StartReconnectingToPBXWindow(HWND destination, UINT cancelMessage,
                                                                UINT exitMessage) override;
    std::shared_ptr<IWindowThread> StartMessageWindow(const CString& text, bool postCloseOnOK,
                                                      HWND destination, UINT closeMessage) override;
    std::shared_ptr<IWindowThread> StartConfigurationChangeWarning() override;
    std::shared_ptr<IWindowThread> StartDisconnectWarning(int timeoutSeconds, bool initiator,
                                                          HWND destination) override;
    std::shared_ptr<IWindowThread> StartClientUpdateWindow(int updateMode, int packetCount, HWND destination,
                                                           UINT cancelMessage) override;
    void SetWindowTitle(const CString& title) override;
    void SetTrayTip(const CString& text) override;
    void HideTrayIcon() override;
    void EnableAdminUI(bool enable) override;
    void OnInitialLoadApplied() override;
    int GetExtensionListHeight() override;
    bool StartProgram(const CString& path) override;
    void ParkNotification(int slot) override;
    INT_PTR RunPortSelector(int& port) override;
    void WaitKeepingWindowAlive(UINT ms) override;
    INT_PTR RunServerOptionsSheet() override;
    void EnableServerOptionsApply(bool enable) override;

    // IPropSheetHost: the Communications Manager options sheet.
    void PostOptionsValidationError(int nCode) override;
    bool HandlePropSheetClose(bool bOk) override;
    void UpdateServerOptionsPagesData() override;
    void PostPropSheetApplyPressed() override;

    // IConsoleHost and IServerOptionsPagesHost: what the dialogs and option pages use.
    HWND GetMainHwnd() const override;
    CComlink* GetComLink() const override;
    bool IsServerConnected() const override;
    bool IsWizardMode() const override;
    bool IsInitialLoadFinished() const override;
    int GetBoxDisconnectReason() const override;
    int GetDisplayOption() const override;
    std::string GetPreferredHG() const override;
    int GetC2CDblClickAction() const override;
    void DialNumber(bool bExternal, const std::string& name, const std::string& number) override;
    std::map<int, ParkedCallInfo> GetParkedCalls() const override;
    CString GetExtensionName(int nURL) const override;
    bool GetParkedLineName(int nLine, CString& name, CString& number) const override;
    void SendUnparkMessage(int nSlot) override;
    void SetOptionsDialogHandle(HWND hWnd) override;
    void SetExtensionsDialogHandle(HWND hWnd) override;
    void SetConnectedClientsDialogHandle(HWND hWnd) override;
    void ConnectServer() override;
    void DisconnectServer() override;
    void SendConnectedUsersListRequest() override;
    void PostSendDisconnectServerWarning(int nSeconds) override;
    void PostDisplayReconnectingServerToPBXDialog() override;

    // The widgets, for the window's tests.
    QTabBar* GetTabBar() const { return m_pTabs; }
    QListView* GetExtensionView(int tabType) const;
    QListView* GetLinesView() const { return m_pLinesView; }
    QTableView* GetMyCallsView() const { return m_pCallsView; }
    QListWidget* GetQueuesView() const { return m_pQueuesView; }

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;
    void OnOK() override;
    void OnTimer(UINT_PTR nIDEvent) override;
    void OnMenuCommand(int command);

private:
    void BuildLayout();
    void OnTabChanged(int tab);
    void RefreshQueues();
    // A party as the queues panel names it: an extension's name, a line with its caller.
    QString PartyLabel(int party) const;

    static CPardovanceAttendantClientDlg* m_pInstance;

    std::unique_ptr<CPardovanceAttendantClientCore> m_pCore;
    QMenuBar* m_pMenuBar = nullptr;
    QAction* m_pServerOptionsAction = nullptr;
    QTabBar* m_pTabs = nullptr;
    QStackedWidget* m_pExtensionStack = nullptr;
    QListView* m_pExtensionViews[EXTENSION_TAB_COUNT] = {};
    QListView* m_pLinesView = nullptr;
    QTableView* m_pCallsView = nullptr;
    QListWidget* m_pQueuesView = nullptr;
    CExtensionListModel* m_pExtensionModels[EXTENSION_TAB_COUNT] = {};
    CLinesListModel* m_pLinesModel = nullptr;
    CMyCallsModel* m_pCallsModel = nullptr;
    CTreePropSheet* m_pServerOptionsSheet = nullptr;
    CServerOptionsCommAndState* m_pCommunicationPage = nullptr;
    HWND m_hCommunicationPage = nullptr;
};
