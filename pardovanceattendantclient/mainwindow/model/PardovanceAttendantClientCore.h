// The console main window's logic without a window: its link with the Communications Manager
// (log-in, ping, reconnection, update download, exit), the dispatch of every server message, and
// the model of extensions, lines, own calls, queues and caller id that the window's lists show.
//
// One object per process, owned by the main window, used on the window's thread only. It is a
// message target of that thread: the link hands it the server's messages by a call (OnServerMessage),
// and the windows that run on threads of their own post it the main window's private messages.
// Timers, message boxes and windows are asked of the view (IMainWindowView); the clock and the
// link can be replaced for tests.
#pragma once

#include "CACChatClient.h"
#include "ClientUpdateDownload.h"
#include "ComlinkOwner.h"
#include "ConferenceInfo.h"
#include "ConsoleChat.h"
#include "ConsoleProtocol.h"
#include "ConsoleTimings.h"
#include "DialogMessages.h"
#include "ExtensionData.h"
#include "HoldQueueParser.h"
#include "LineData.h"
#include "MainWindowView.h"
#include "MessageRouting.h"
#include "MyCalls.h"
#include "QWDMessage.h"
#include "RowIndex.h"
#include "RowList.h"
#include "ServerLink.h"
#include "ServerOptionsHost.h"
#include "ServerOptionsPagesHost.h"
#include "SiteDirectory.h"
#include "SiteModel.h"
#include "ViewOptionsHost.h"
#include "ViewPreferences.h"

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

// Private window messages of the main window. Those it shares with the console's dialogs and
// option pages are in DialogMessages.h; WM_APP_LOAD_INITIAL_DATA is the link's
// (ComlinkOwner.h).
constexpr UINT WM_APP_DISPLAY_CONNECT_DIALOG = WM_APP + 1003;
constexpr UINT WM_APP_CALL_SERVER_OPTIONS = WM_APP + 1004;
constexpr UINT WM_APP_DISPLAY_SERVER_OPTIONS_DIALOG = WM_APP + 1006;
constexpr UINT WM_APP_SERVER_OPTIONS_APPLY_PRESSED = WM_APP + 1014;
constexpr UINT WM_APP_SEND_SERVER_OPTIONS_TO_SAVE = WM_APP + 1017;
constexpr UINT WM_APP_SEND_SERVER_OPTIONS_CANCELLED = WM_APP + 1018;
constexpr UINT WM_APP_CANCEL_AUTO_RECONNECT_TO_PBX = WM_APP + 1031;
constexpr UINT WM_APP_DISPLAY_RECONNECTING_SERVER_TO_PBX_DIALOG = WM_APP + 1032;
constexpr UINT WM_APP_UPDATE_CLIENT_CANCELLED = WM_APP + 1033;
constexpr UINT WM_APP_RELOAD_INITIAL_DATA = WM_APP + 1045;
// Ours: frees links retired while one of their messages was being handled.
constexpr UINT WM_APP_RELEASE_RETIRED_LINKS = WM_APP + 1100;
// Ours: problems with the console's own files wait to be told to the user.
constexpr UINT WM_APP_TELL_LOCAL_FILE_PROBLEMS = WM_APP + 1101;

// The window's display and behaviour settings are its CClientOptions part (the chat windows read
// them through the chat-client interface); the core carries the chat windows' requests to the
// Communications Manager.
class CPardovanceAttendantClientCore : public CMessageTarget,
                                       public IComlinkOwner,
                                       public IServerOptionsHost,
                                       public IServerOptionsPagesHost,
                                       public IViewOptionsHost,
                                       public CACChatClient
{
public:
    using LinkFactory = std::function<std::unique_ptr<CServerLink>(IComlinkOwner*)>;
    using Clock = std::function<int64_t()>; // seconds since 1970
    // How the administrator build sees and starts the local Communications Manager.
    struct ServiceControl
    {
        std::function<bool()> isServerRunning;      // its single-instance lock is held
        std::function<int()> getServiceState;       // 1 stopped .. 4 running, -1 unknown
        std::function<bool()> startService;         // true when the start was requested
        std::function<bool(int port)> isPortUsable; // the port can be bound
        UINT startWaitMs = 60000;                   // how long a start may take
    };

    // The link factory makes the links to the Communications Manager (by default CServerLink).
    CPardovanceAttendantClientCore(IMainWindowView* view, const CConsoleTimings& timings = CConsoleTimings(),
                                   LinkFactory linkFactory = LinkFactory());
    ~CPardovanceAttendantClientCore() override;

    // The one instance of the process (null when none exists).
    static CPardovanceAttendantClientCore* Instance();

    void SetLinkFactory(LinkFactory factory) { m_linkFactory = std::move(factory); }
    void SetClock(Clock clock);
    void SetWizardMode(bool wizard) { m_bWizardMode = wizard; }
    // Told each time a UserJoin has gone out (the console's measuring probe).
    void SetUserJoinObserver(std::function<void()> observer) { m_userJoinObserver = std::move(observer); }
    void SetServiceControl(ServiceControl control) { m_serviceControl = std::move(control); }
    const CConsoleTimings& GetTimings() const { return m_timings; }

    // The window is up: the periodic timers run, the options model exists and the login dialog is
    // asked for (posted, so it opens once the window has finished its own start).
    void OnInitDialog();
    // Shows, each in a message, the problems with the console's own files not told yet.
    void TellLocalFileProblems();

    // ---- Link and log-in.
    LRESULT OnDisplayConnectDialog(WPARAM wParam, LPARAM lParam);
    void OnConnect(bool bIgnoreAutoSignIn);
    // The login a UserJoin offers: the user's extension and password, or in wizard mode the
    // built-in administrator login.
    struct CJoinLogin
    {
        CString extension;
        CString password;
    };
    // Sends UserJoin with the console's version and the login, or the version alone without one.
    bool SendUserJoinMessageToServer(const std::optional<CJoinLogin>& login);
    bool SendMessageToServer(CQWDMessage& msg, bool bCloseOnError);
    // Sends the message of a record of the protocol catalogue.
    template <class Record> bool SendRecord(const Record& record, bool bCloseOnError)
    {
        CQWDMessage message(Record::kId);
        ConsoleProtocol::Write(message, record);
        return SendMessageToServer(message, bCloseOnError);
    }
    void CleanUpComLink();
    void SetMyCaption(bool bShowState);
    CString GetCaption() const { return m_strCaption; }
    CString ProgramCaption() const;
    // Wizard mode: reaches the local Communications Manager and gives the built-in administrator
    // login once connected. True only for a failure in quiet mode.
    bool WizardModeConnection(std::optional<CJoinLogin>& login, bool bQuiet);
    static bool IsPortUsable(int port);

    // ---- Ping, loss, reconnection.
    void SetPingTimer();
    void KillPingTimer();
    bool CheckIfServerAlive();
    void OnServerDisconnectedFromPBX();
    void InitiateReconnect();
    void TryToReconnect();
    LRESULT OnSetReconnecting(WPARAM wParam, LPARAM lParam);
    void CleanUpReconnectingThread();
    LRESULT OnDisplayReconnectingServerToPBXDialog(WPARAM wParam, LPARAM lParam);
    LRESULT OnCancelAutoReconnectToPBX(WPARAM wParam, LPARAM lParam);

    // ---- Timers.
    void SetTimers();
    void KillTimers();
    void OnTimer(UINT id);

    // ---- Pop-up notification. The pop-up's clean-up (timer 5) runs only while a pop-up exists;
    // windows that show one themselves call WatchTaskbarPopup after showing it.
    void ShowTaskbarPopup(const CString& name, const CString& number);
    void DeleteTaskbarPopup();
    void WatchTaskbarPopup();
    bool IsPopupCleanupRunning() const { return m_bPopupCleanupRunning; }
    // The periodic timers run only while they have work: the blinking while a party rings or is
    // held, the timers of the own calls (durations, hold sweep, call-time prune) while there are
    // own calls. Called after every change of them.
    void UpdateDemandTimers();

    // ---- Exit.
    void OnCancel();
    void OnExit();
    LRESULT OnCallOnExit(WPARAM wParam, LPARAM lParam);
    void CallOnExit(bool bSilentClose, bool bEndDialog);
    void WrapUp(bool bKeepData, bool bSilentClose);
    void StopDialogThreads();
    void CleanUpConfigChangedThread();
    void OnFileLogout();
    bool IsExiting() const { return m_bExiting; }

    // ---- Server administration.
    void OnViewServerOptions();
    LRESULT OnCallServerOptions(WPARAM wParam, LPARAM lParam);
    LRESULT DisplayServerOptionsDialog(WPARAM wParam, LPARAM lParam);
    LRESULT OnSendServerOptionsToSave(WPARAM wParam, LPARAM lParam);
    LRESULT OnSendServerOptionsCancelled(WPARAM wParam, LPARAM lParam);
    LRESULT OnServerOptionsApplyPressed(WPARAM wParam, LPARAM lParam);
    LRESULT OnSendDisconnectServer(WPARAM wParam, LPARAM lParam);
    LRESULT OnSendDisconnectServerWarning(WPARAM wParam, LPARAM lParam);
    LRESULT OnSendDisconnectServerWarningAborted(WPARAM wParam, LPARAM lParam);
    void StartReplyTimeout();
    void CheckServerOptionsClosure();
    void ApplyServerOptionsValues();
    void SendSaveOptionsCancelled();
    void ConnectServer() override;
    void DisconnectServer() override;
    void SendConnectedUsersListRequest() override;
    void EnableAdminUI(bool bEnable);
    void OnConfigurationChangeWarning();
    // Entry points of the option pages and the warnings; each acts on the one instance and posts
    // to it, so they may be called from the windows of other UI threads.
    // The sheet's OK or Cancel: in wizard mode the save or the cancel is posted and the sheet stays
    // open (true); otherwise nothing is posted (false).
    static bool HandlePropSheetClose(bool bOk);
    static void PostPropSheetApplyPressed();
    static void PostSendDisconnectServerWarningAborted();
    static void PostOnCallDisconnectServer();
    static void PostOnExitMessage();
    // The communication page's window (null when none), where option validation errors go.
    HWND GetOptionsDialogHandle() const { return m_hOptionsDialog; }

    // IConsoleHost and IServerOptionsPagesHost: what the console's dialogs and option pages use.
    // The pages' requests post to this object, so they may come from other UI threads.
    HWND GetMainHwnd() const override { return GetSafeHwnd(); }
    const CSiteDirectory* GetSiteDirectory() const override { return &m_site.GetSiteDirectory(); }
    bool IsServerConnected() const override { return m_bServerConnected; }
    int GetDisplayOption() const override;
    int GetC2CDblClickAction() const override { return m_nDoubleClickAction; }
    void DialNumber(bool bExternal, const std::string& name, const std::string& number) override;
    void SendUnparkMessage(int slot) override { m_calls.SendUnparkMessage(slot); }
    std::map<int, ::ParkedCallInfo> GetParkedCalls() const override;
    bool GetParkedLineName(int nLine, CString& name, CString& number) const override;
    void SetOptionsDialogHandle(HWND hWnd) override { m_hOptionsDialog = hWnd; }
    void SetExtensionsDialogHandle(HWND hWnd) override { m_hExtensionsDialog = hWnd; }
    void SetConnectedClientsDialogHandle(HWND hWnd) override { m_hConnectedClientsDialog = hWnd; }
    void PostSendDisconnectServerWarning(int nSeconds) override;
    void PostDisplayReconnectingServerToPBXDialog() override;

    // IServerOptionsHost.
    CString GetServerOptionsString() override { return m_strServerOptions; }
    bool IsServerConnected() override { return m_bServerConnected; }
    void SendServerSettings() override;

    // ---- Update download.
    bool IsTheirVersionOlderThanMine(const CString& version) const;
    LRESULT OnUpdateClientCancelled(WPARAM wParam, LPARAM lParam);
    // The installer to start once the main window has closed (empty when none).
    const CString& GetInstallerToRun() const { return m_strInstallerToRun; }
    // Where a downloaded installer is written and where the vendor's public key is read.
    void SetUpdateFolders(const std::string& tempFolder, const std::string& consoleFolder);

    // ---- Server messages: the link's (IComlinkOwner) and those tests hand in. A status message
    // comes with the record the link read of it, and is read here only when none is given.
    void OnServerMessage(const CQWDMessage& message, const SLinkReadRecord& read) override;
    void OnMessage(const CQWDMessage& message, const SLinkReadRecord& read = {});

    // ---- The site's extensions and lines (the lists' records and rows) and my calls.
    CSiteModel& GetSiteModel() { return m_site; }
    const CSiteModel& GetSiteModel() const { return m_site; }
    CMyCalls& GetMyCalls() { return m_calls; }
    const CMyCalls& GetMyCalls() const { return m_calls; }
    // IConsoleHost: the name of an extension of the site.
    CString GetExtensionName(int url) const override;
    bool IsInitialLoadFinished() const override { return m_site.IsInitialLoadFinished(); }
    // The one table of the site's extensions, lines and groups; the link hands it what it reads.
    CSiteDirectory& GetSiteDirectory() override { return m_site.GetSiteDirectory(); }
    bool IsViewEnabled(int party) const { return m_viewPreferences.IsViewEnabled(party); }
    CViewPreferences& GetViewPreferences() { return m_viewPreferences; }

    // ---- Initial load.
    LRESULT LoadInitialDataFromComlink(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnReloadInitialData(WPARAM wParam, LPARAM lParam);

    // The window's lists redraw on the update timer.
    void SetUpdateTimer();

    // ---- Chat and presence (CConsoleChat). The chat windows' requests (CACChatClient) go to the
    // Communications Manager under the operator's own id.
    CConsoleChat& GetChat() { return m_chat; }
    void SendPrivateMessage(int nOwnId, int nPartnerId, const CString& text) override;
    void SendTypingNotification(int nOwnId, int nPartnerId) override;
    void SendEndOfTypingNotification(int nOwnId, int nPartnerId) override;

    // ---- State read by the window and by tests.
    CServerLink* GetComLink() const { return m_pComlink.get(); }
    bool IsWizardMode() const override { return m_bWizardMode; }
    bool IsAdminMode() const { return m_bAdminMode; }
    bool IsReconnecting() const { return m_bReconnecting; }
    bool AreTimersStarted() const { return m_bTimersStarted; }
    int GetBoxDisconnectReason() const override { return m_nBoxDisconnectReason; }
    bool IsBoxFailureReported() const { return m_bBoxFailureReported; }
    int GetMyExtension() const { return m_myExtension; }
    int GetMyDialNumber() const { return m_myDialNumber; }
    const CString& GetVersion() const { return m_strVersion; }
    const CString& GetLoginExtension() const { return m_strExtension; }
    const CString& GetLoginServer() const { return m_strServerAddress; }
    int GetLoginPort() const { return m_nServerPort; }
    const CClientUpdateDownload& GetUpdateDownload() const { return m_update; }
    int GetUpdateMode() const { return m_nUpdateMode; }
    bool IsWindowThreadRunning(const std::shared_ptr<IWindowThread>& thread) const;
    bool IsReconnectingWarningShown() const { return IsWindowThreadRunning(m_pReconnnectingWarningThread); }
    bool IsReconnectingToPBXWindowShown() const { return IsWindowThreadRunning(m_pReconnectingToPBXThread); }
    bool IsNotConnectedWindowShown() const { return IsWindowThreadRunning(m_pNotConnectedThread); }
    bool IsDisconnectWarningShown() const { return IsWindowThreadRunning(m_pDisconnectWarningThread); }
    bool IsConfigChangedWarningShown() const { return IsWindowThreadRunning(m_pConfigChangedWarningThread); }
    bool IsClientUpdateWindowShown() const { return IsWindowThreadRunning(m_pClientUpdateThread); }

    // ---- Settings and view preferences. The window's copy of the console settings: read from
    // the client settings at start, written back whenever the operator changes them.
    void ReadConfiguration();
    void WriteConfiguration();
    CClientOptions& GetOptions() { return *this; }
    const CClientOptions& GetOptions() const { return *this; }
    bool IsThreeTabLayout() const { return m_bThreeTabs; }
    bool AreLinesShownAsPhones() const { return m_bLinesAsPhones; }
    bool IsSortByNumber() const { return m_bSortByNumber; }
    // The window's commands change them (the reload or relabel is theirs).
    void SetThreeTabLayout(bool threeTabs) { m_bThreeTabs = threeTabs; }
    void SetLinesAsPhones(bool asPhones) { m_bLinesAsPhones = asPhones; }
    void SetSortByNumber(bool byNumber) { m_bSortByNumber = byNumber; }
    bool IsLinesPanelShown() const { return m_bShowCOLines; }
    void SetLinesPanelShown(bool shown) { m_bShowCOLines = shown; }
    int GetExtensionControlHeight() const { return m_nExtensionControlHeight; }
    void SetExtensionControlHeight(int height) { m_nExtensionControlHeight = height; }
    // The view-preferences map: every resource shown (bInitial: every id of the numbering plan;
    // otherwise every party of the lists), rebuilt from the stored text, merged with the model, and
    // written back (the text is returned).
    void SetAllElementsVisible(bool bInitial);
    void ReadViewPreferences();
    // IViewOptionsHost: the preferences' View page reads and sets the view choice.
    void VerifyShowSettings() override;
    CString SaveViewPreferences() override;
    std::map<int, bool> GetViewPreferences() const override { return m_viewPreferences.GetMap(); }
    void SetViewPreferences(const std::map<int, bool>& preferences) override;
    // The parties of the model the view page lists: the lines and the extensions in model order.
    std::vector<CLineData> GetLines() const override;
    std::vector<CExtensionData> GetExtensions() const override;
    // Click to dial: the outbound access code before external numbers and the double-click action.
    std::string GetPreferredHG() const override { return m_strPreferredHuntGroup.str(); }
    // The key of a per-user setting (the settings are kept for every user of the machine alike).
    static CString GetACClientKeyNameForUser(const CString& key) { return key; }
    // The console program that starts at log-on: the console's installation folder and
    // "HalvendrixConsole"; empty when the installation is not recorded.
    static CString GetStartupPath();

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    int64_t Now() const;

private:
    // Dispatch: each message is read once into its record, logged and handed to its handler
    // (bAfterLoad: only once the initial load has finished).
    template <class Target, class Record>
    void Handle(const CQWDMessage& message, Target& target, void (Target::*handler)(const Record&),
                bool bAfterLoad = false, const Record* given = nullptr);
    template <class Record>
    void Handle(const CQWDMessage& message, void (CPardovanceAttendantClientCore::*handler)(const Record&),
                bool bAfterLoad = false, const Record* given = nullptr)
    {
        Handle(message, *this, handler, bAfterLoad, given);
    }
    void Handle(const CQWDMessage& message, void (CPardovanceAttendantClientCore::*handler)(const CQWDMessage&),
                bool bAfterLoad = false);
    void LogReceived(long id, const CString& values);

    // Dispatch cases.
    void OnUserAuthenticated(const CQWDMessage& message);
    void OnInitialExtensionLoadError(const CQWDMessage& message);
    void OnInitialExtensionLoadPrompt(const CQWDMessage& message, bool permissionMessage);
    void OnRepeatPromptPassword(const CQWDMessage& message);
    void OnLogoutAfterRepeatAuthentication(const CQWDMessage& message);
    void OnIncompatibleClientVersion(const ConsoleProtocol::SIncompatibleClientVersion& incompatible);
    void OnJoinDeniedTimedDisconnect(const ConsoleProtocol::SJoinDeniedTimedDisconnectInProgress& denied);
    void OnInvalidUserName(const CQWDMessage& message);
    void OnServerShuttingDown(const ConsoleProtocol::SServerShuttingDown& shutdown);
    void OnExtensionStatusChanged(const ConsoleProtocol::SExtensionStatusChanged& changed);
    void OnLineStatusChanged(const ConsoleProtocol::SLineStatusChanged& changed);
    void OnOnlineStatus(const ConsoleProtocol::SOnlineStatus& status);
    void OnServerOptionsReply(const ConsoleProtocol::SServerOptionsReply& reply);
    void OnServerOptionsLocked(const CQWDMessage& message);
    void OnServerOptionsSaved(const CQWDMessage& message);
    void OnServerOptionsSaveFailed(const CQWDMessage& message);
    void OnServerOptionsChanged(const ConsoleProtocol::SServerOptionsChanged& changed);
    void OnConnectedUsersListResponse(const ConsoleProtocol::SConnectedUsersListResponse& lists);
    void OnServerProvisioningData(const ConsoleProtocol::SServerProvisioningData& data);
    void OnServerConnectSucceeded(const ConsoleProtocol::SServerConnectSucceeded& succeeded);
    void OnServerConnectFailed(const ConsoleProtocol::SServerConnectFailed& failed);
    void OnServerConnectionLost(const ConsoleProtocol::SServerConnectionLost& lost);
    void OnServerDisconnectedFromPBXMessage(const CQWDMessage& message);
    void OnIncorrectPBXPassword(const CQWDMessage& message);
    void OnIncorrectFWVersion(const ConsoleProtocol::SIncorrectFWVersion& firmware);
    void OnDisconnectWarning(const ConsoleProtocol::SDisconnectWarningRelay& warning);
    void OnDisconnectWarningAborted(const CQWDMessage& message);
    void OnConfigurationChangeWarningMessage(const CQWDMessage& message);
    void OnConfigurationChanged(const CQWDMessage& message);
    void OnServerConnectionEvent(const ConsoleProtocol::SServerConnectionEvent& event);
    void OnCancelAutoReconnectToPBXResponse(const CQWDMessage& message);
    void OnAutoReconnectSucceeded(const ConsoleProtocol::SAutoReconnectSucceeded& reconnect);
    void OnSoftwareUpdateNeeded(const ConsoleProtocol::SSoftwareUpdateNeeded& offer);
    void OnFileTransferPacket(const ConsoleProtocol::SFileTransferPacket& packet);
    void OnFileTransferFinished(const CQWDMessage& message);

    // Shared steps.
    // What the chat is passed of the rest of the model.
    CConsoleChat::SShared ChatShared();
    // What my calls are passed of the rest of the model.
    CMyCalls::SShared CallsShared();
    void RunReprompt(bool focusPassword);
    // Opens the link with the dialog's values and sends UserJoin; a failure shows the error and
    // the dialog again until the user cancels.
    void ConnectLoop(ILoginPrompt& prompt, bool showFailureFirst);
    // From a log-in request to its answer the link is watched: a link that closes before the
    // server has answered is reconnected.
    void WatchLogin(bool watch);
    void OnLoginWatch();
    void FillLoginFromSettings(ILoginPrompt& prompt) const;
    void StoreLoginInSettings(const CLoginValues& values) const;
    CString FailureText(const CString& redirectAddress, int redirectPort) const;
    CString FailureTextFor(UINT defaultId, const CString& redirectAddress, int redirectPort) const;
    void ShowReconnectingToPBXWindow();
    std::shared_ptr<IWindowThread> ShowMessageWindow(const CString& text, bool postCloseOnOK);
    void EndWindowThread(std::shared_ptr<IWindowThread>& thread, const char* name);
    void PostToPages(UINT message, WPARAM wParam, bool communication, bool extensions, bool connectedClients);
    void SetServerConnectedState(int state);
    void EmptyModel();
    std::unique_ptr<CServerLink> MakeLink();
    // Keeps a link that may still be in one of its own calls until the next dispatch returns.
    void RetireComlink();

    IMainWindowView* m_pView;
    CConsoleTimings m_timings;
    LinkFactory m_linkFactory;
    Clock m_clock;
    ServiceControl m_serviceControl;
    std::function<void()> m_userJoinObserver;
    static CPardovanceAttendantClientCore* s_pInstance;

    std::unique_ptr<CServerLink> m_pComlink;
    std::vector<std::unique_ptr<CServerLink>> m_retiredLinks;
    int m_nDispatchDepth = 0;
    CString m_strExtension;
    CString m_strPassword;
    CString m_strServerAddress;
    int m_nServerPort = 0;
    CString m_strVersion;
    bool m_bReauthenticationPending = false;
    CString m_strCaption;

    // Own extension.
    int m_myExtension = 0;
    int m_myDialNumber = 0;
    bool m_bMySipPhone = false;

    // Modes and flags.
    bool m_bWizardMode = false;
    bool m_bAdminMode = false;
    bool m_bServerConnected = false;
    bool m_bExiting = false;
    bool m_bReconnecting = false;
    bool m_bTimersStarted = false;
    bool m_bPopupCleanupRunning = false;
    std::set<UINT> m_demandTimers; // the timers of UpdateDemandTimers that run now
    bool m_bBoxFailureReported = false;
    bool m_bOptionsRetrieveInProgress = false;
    bool m_bOptionsReplyPending = false;
    bool m_bOptionsApplyInProgress = false;
    bool m_bServerOptionsSheetOpen = false;
    bool m_bOwnsServerOptions = false;

    // Server report.
    int m_nBoxDisconnectReason = 0;
    CString m_strServerOptions;
    HWND m_hOptionsDialog = nullptr;
    HWND m_hExtensionsDialog = nullptr;
    HWND m_hConnectedClientsDialog = nullptr;

    // Windows on threads of their own.
    std::shared_ptr<IWindowThread> m_pDisconnectWarningThread;
    std::shared_ptr<IWindowThread> m_pConfigChangedWarningThread;
    std::shared_ptr<IWindowThread> m_pReconnnectingWarningThread;
    std::shared_ptr<IWindowThread> m_pReconnectingToPBXThread;
    std::shared_ptr<IWindowThread> m_pClientUpdateThread;
    std::shared_ptr<IWindowThread> m_pNotConnectedThread;

    // Update download.
    CClientUpdateDownload m_update;
    int m_nUpdateMode = 0;
    CString m_strInstallerToRun;
    std::string m_strUpdateTempFolder;
    std::string m_strConsoleFolder;

    // Extension and line model.
    CViewPreferences m_viewPreferences;

    // The site's records and rows; its directory outlives the links that fill it.
    CSiteModel m_site;
    CMyCalls m_calls;

    // Settings the window mirrors besides its CClientOptions part.
    bool m_bLinesAsPhones = false;
    bool m_bShowCOLines = true;
    int m_nExtensionControlHeight = 192;

    CConsoleChat m_chat;
};
