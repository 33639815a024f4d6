// The console's session with the Communications Manager: the log-in, the link and its clean-up,
// the liveness ping, the loss of the server and the reconnection with their windows, the exit,
// the update download, and the console's settings and view preferences.
//
// The server administration (options sheet, disconnect warnings, the administrator's menu) is its
// part CServerAdministration.
//
// One object per process, made by the main window's model and used on the window's thread only.
// It is a message target of that thread: the link hands it every server message by a call
// (IComlinkOwner); it handles its own, hands the administration's to the administration, the
// chat's to the chat and the rest on to the model (SParts::dispatch). Its own windows, which may
// run on threads of their own, post to it. The view, the timings and the site model are passed
// in; the few steps of the rest of the model it takes part in (emptying the model, its timers, its
// windows) are passed as SParts.
#pragma once

#include "CACChatClient.h"
#include "ClientUpdateDownload.h"
#include "ComlinkOwner.h"
#include "ConsoleHost.h"
#include "ConsoleProtocol.h"
#include "ConsoleTimings.h"
#include "DialogMessages.h"
#include "MainWindowView.h"
#include "MessageRouting.h"
#include "QWDMessage.h"
#include "ServerAdministration.h"
#include "ServerLink.h"
#include "SiteModel.h"
#include "ViewOptionsHost.h"
#include "ViewPreferences.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CConsoleChat;

// Private window messages of the session. Those it shares with the console's dialogs and option
// pages are in DialogMessages.h; WM_APP_LOAD_INITIAL_DATA is the link's (ComlinkOwner.h).
constexpr UINT WM_APP_DISPLAY_CONNECT_DIALOG = WM_APP + 1003;
constexpr UINT WM_APP_UPDATE_CLIENT_CANCELLED = WM_APP + 1033;
// Ours: frees links retired while one of their messages was being handled.
constexpr UINT WM_APP_RELEASE_RETIRED_LINKS = WM_APP + 1100;
// Ours: problems with the console's own files wait to be told to the user.
constexpr UINT WM_APP_TELL_LOCAL_FILE_PROBLEMS = WM_APP + 1101;

// The console's display and behaviour settings are its CClientOptions part (the chat windows read
// them through the chat-client interface, whose requests go to the chat).
class CConsoleSession : public CMessageTarget,
                        public IComlinkOwner,
                        public IConsoleSessionHost,
                        public IAdministrationLink,
                        public IViewOptionsHost,
                        public CACChatClient
{
public:
    using LinkFactory = std::function<std::unique_ptr<CServerLink>(IComlinkOwner*)>;
    // How the administrator build sees and starts the local Communications Manager.
    struct ServiceControl
    {
        std::function<bool()> isServerRunning;      // its single-instance lock is held
        std::function<int()> getServiceState;       // 1 stopped .. 4 running, -1 unknown
        std::function<bool()> startService;         // true when the start was requested
        std::function<bool(int port)> isPortUsable; // the port can be bound
        UINT startWaitMs = 60000;                   // how long a start may take
    };
    // What the session is passed of the rest of the model.
    struct SParts
    {
        // The server messages that are neither the session's nor the chat's (the site's, the
        // calls'), with the record the link read of a status message.
        std::function<void(const CQWDMessage&, const SLinkReadRecord&)> dispatch;
        // The link has the initial load: the model takes it over (IComlinkOwner).
        std::function<LRESULT(WPARAM, LPARAM)> loadInitialData;
        // After each server message the session handled: the model's timers follow its state.
        std::function<void()> afterMessage;
        // Empties the site's records and rows, the own calls and the queues.
        std::function<void()> emptyModel;
        // The model's periodic timers start (logged in) and stop.
        std::function<void()> startTimers;
        std::function<void()> stopTimers;
        // Ends the windows of the calls (the transfer dialog and question, the after-page notice).
        std::function<void()> stopCallWindows;
        // The operator's own extension (its URL and dial number) once the site is loaded.
        std::function<int()> ownExtension;
        std::function<int()> ownDialNumber;
    };
    // The login a UserJoin offers: the user's extension and password, or in wizard mode the
    // built-in administrator login.
    struct CJoinLogin
    {
        CString extension;
        CString password;
    };

    // The link factory makes the links to the Communications Manager (by default CServerLink). The
    // site model and the chat are the model's; the session keeps references and makes its first
    // link when Start is called.
    CConsoleSession(IMainWindowView* view, const CConsoleTimings& timings, CSiteModel& site, CConsoleChat& chat,
                    SParts parts, LinkFactory linkFactory = LinkFactory());
    ~CConsoleSession() override;
    // Makes the first link (the model's parts exist by now).
    void Start();

    // The one instance of the process (null when none exists).
    static CConsoleSession* Instance();

    void SetLinkFactory(LinkFactory factory) { m_linkFactory = std::move(factory); }
    void SetWizardMode(bool wizard) { m_bWizardMode = wizard; }
    // Told each time a UserJoin has gone out (the console's measuring probe).
    void SetUserJoinObserver(std::function<void()> observer) { m_userJoinObserver = std::move(observer); }
    void SetServiceControl(ServiceControl control) { m_serviceControl = std::move(control); }
    const CConsoleTimings& GetTimings() const { return m_timings; }

    // The window is up: the settings are read, the periodic timers run, the options model exists
    // and the login dialog is asked for (posted, so it opens once the window has finished its own
    // start).
    void OnInitDialog();
    // Shows, each in a message, the problems with the console's own files not told yet.
    void TellLocalFileProblems();
    // The session's timers (ping, reconnection, options reply, join reply, splash, log-in watch).
    // False for a timer that is not the session's.
    bool OnTimer(UINT id);
    // Stops the model's periodic timers and the session's reconnection and log-in watch.
    void KillTimers();

    // ---- Link and log-in.
    LRESULT OnDisplayConnectDialog(WPARAM wParam, LPARAM lParam);
    void OnConnect(bool bIgnoreAutoSignIn);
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
    // The one way the rest of the console sends to the server.
    std::function<bool(CQWDMessage&, bool)> Sender()
    {
        return [this](CQWDMessage& message, bool closeOnError) { return SendMessageToServer(message, closeOnError); };
    }
    void CleanUpComLink();
    void SetMyCaption(bool bShowState);
    CString GetCaption() const { return m_strCaption; }
    CString ProgramCaption() const override;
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
    // The operator's own extension came online: the not-connected window goes.
    void OnOwnExtensionOnline();

    // ---- Exit.
    void OnCancel();
    void OnExit();
    LRESULT OnCallOnExit(WPARAM wParam, LPARAM lParam);
    void CallOnExit(bool bSilentClose, bool bEndDialog);
    void WrapUp(bool bKeepData, bool bSilentClose);
    // Ends every window the console shows on a thread of its own (the session's and the calls').
    void StopDialogThreads() override;
    void OnFileLogout();
    bool IsExiting() const { return m_bExiting; }

    // ---- Server administration.
    CServerAdministration& GetAdministration() { return m_admin; }
    const CServerAdministration& GetAdministration() const { return m_admin; }
    void OnViewServerOptions() { m_admin.OnViewServerOptions(); }
    bool IsAdminMode() const { return m_admin.IsAdminMode(); }
    // Posts the exit to the one instance, so it may be called from the windows of other UI threads.
    static void PostOnExitMessage();

    // IConsoleSessionHost: what the console's dialogs ask of the session.
    HWND GetMainHwnd() const override { return GetSafeHwnd(); }
    const CSiteDirectory* GetSiteDirectory() const override { return &m_site.GetSiteDirectory(); }
    bool IsServerConnected() const override { return m_admin.IsServerConnected(); }
    bool IsWizardMode() const override { return m_bWizardMode; }
    bool IsInitialLoadFinished() const override { return m_site.IsInitialLoadFinished(); }
    int GetBoxDisconnectReason() const override { return m_admin.GetBoxDisconnectReason(); }
    int GetDisplayOption() const override;
    // Click to dial: the outbound access code before external numbers and the double-click action.
    std::string GetPreferredHG() const override { return m_strPreferredHuntGroup.str(); }
    int GetC2CDblClickAction() const override { return m_nDoubleClickAction; }

    // ---- Update download.
    bool IsTheirVersionOlderThanMine(const CString& version) const;
    LRESULT OnUpdateClientCancelled(WPARAM wParam, LPARAM lParam);
    // The installer to start once the main window has closed (empty when none).
    const CString& GetInstallerToRun() const { return m_strInstallerToRun; }
    // Where a downloaded installer is written and where the vendor's public key is read.
    void SetUpdateFolders(const std::string& tempFolder, const std::string& consoleFolder);

    // ---- Server messages (IComlinkOwner): the session's are handled here, the chat's handed to
    // the chat, the rest to the model. A status message comes with the record the link read of it.
    void OnServerMessage(const CQWDMessage& message, const SLinkReadRecord& read) override;
    // The one table of the site's extensions, lines and groups; the link hands it what it reads.
    CSiteDirectory& GetSiteDirectory() override { return m_site.GetSiteDirectory(); }
    LRESULT LoadInitialDataFromComlink(WPARAM wParam, LPARAM lParam) override;

    // ---- State read by the window and by tests.
    CServerLink* GetComLink() const { return m_pComlink.get(); }
    bool IsReconnecting() const { return m_bReconnecting; }
    const CString& GetVersion() const { return m_strVersion; }
    const CString& GetLoginExtension() const { return m_strExtension; }
    const CString& GetLoginServer() const { return m_strServerAddress; }
    int GetLoginPort() const { return m_nServerPort; }
    const CClientUpdateDownload& GetUpdateDownload() const { return m_update; }
    int GetUpdateMode() const { return m_nUpdateMode; }
    static bool IsWindowThreadRunning(const std::shared_ptr<IWindowThread>& thread);
    bool IsReconnectingWarningShown() const { return IsWindowThreadRunning(m_pReconnnectingWarningThread); }
    bool IsClientUpdateWindowShown() const { return IsWindowThreadRunning(m_pClientUpdateThread); }
    // Ends a window on a thread of its own (the name goes to the log).
    void EndWindowThread(std::shared_ptr<IWindowThread>& thread, const char* name);

    // ---- Settings and view preferences. The console's copy of its settings: read from the
    // client settings at start, written back whenever the operator changes them.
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
    bool IsViewEnabled(int party) const { return m_viewPreferences.IsViewEnabled(party); }
    CViewPreferences& GetViewPreferences() { return m_viewPreferences; }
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
    // The key of a per-user setting (the settings are kept for every user of the machine alike).
    static CString GetACClientKeyNameForUser(const CString& key) { return key; }
    // The console program that starts at log-on: the console's installation folder and
    // "HalvendrixConsole"; empty when the installation is not recorded.
    static CString GetStartupPath();

    // CACChatClient: the chat windows' requests go to the chat.
    void SendPrivateMessage(int nOwnId, int nPartnerId, const CString& text) override;
    void SendTypingNotification(int nOwnId, int nPartnerId) override;
    void SendEndOfTypingNotification(int nOwnId, int nPartnerId) override;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // Dispatch of the session's messages and the chat's: each is read into its record, logged and
    // handed to its handler (bAfterLoad: only once the initial load has finished). False for a
    // message that is neither the session's nor the chat's.
    bool HandleSessionMessage(const CQWDMessage& message);
    template <class Target, class Record>
    void Handle(const CQWDMessage& message, Target& target, void (Target::*handler)(const Record&),
                bool bAfterLoad = false);
    template <class Record> void Handle(const CQWDMessage& message, void (CConsoleSession::*handler)(const Record&))
    {
        Handle(message, *this, handler);
    }
    void Handle(const CQWDMessage& message, void (CConsoleSession::*handler)(const CQWDMessage&));
    void LogReceived(long id) const;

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
    void OnSoftwareUpdateNeeded(const ConsoleProtocol::SSoftwareUpdateNeeded& offer);
    void OnFileTransferPacket(const ConsoleProtocol::SFileTransferPacket& packet);
    void OnFileTransferFinished(const CQWDMessage& message);

    // Shared steps.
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
    // IAdministrationLink: what the server administration asks of the session.
    bool SendToServer(CQWDMessage& message) override { return SendMessageToServer(message, true); }
    void ExitConsole() override { OnExit(); }
    std::shared_ptr<IWindowThread> ShowMessageWindow(const CString& text, bool postCloseOnOK) override;
    void EmptyModel() override;
    bool IsReconnectingToServer() const override { return IsReconnectingWarningShown(); }
    void EndReconnectingToServer() override { CleanUpReconnectingThread(); }
    std::unique_ptr<CServerLink> MakeLink();
    // Keeps a link that may still be in one of its own calls until the next dispatch returns.
    void RetireComlink();
    int OwnExtension() const override { return m_parts.ownExtension ? m_parts.ownExtension() : 0; }
    int OwnDialNumber() const override { return m_parts.ownDialNumber ? m_parts.ownDialNumber() : 0; }

    IMainWindowView* m_pView;
    CConsoleTimings m_timings;
    CSiteModel& m_site;
    CConsoleChat& m_chat;
    SParts m_parts;
    LinkFactory m_linkFactory;
    ServiceControl m_serviceControl;
    std::function<void()> m_userJoinObserver;
    static CConsoleSession* s_pInstance;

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

    // Modes and flags.
    bool m_bWizardMode = false;
    bool m_bExiting = false;
    bool m_bReconnecting = false;

    // Windows on threads of their own.
    std::shared_ptr<IWindowThread> m_pReconnnectingWarningThread;
    std::shared_ptr<IWindowThread> m_pClientUpdateThread;

    // Update download.
    CClientUpdateDownload m_update;
    int m_nUpdateMode = 0;
    CString m_strInstallerToRun;
    std::string m_strUpdateTempFolder;
    std::string m_strConsoleFolder;

    // Settings besides the CClientOptions part, and the view preferences.
    bool m_bLinesAsPhones = false;
    bool m_bShowCOLines = true;
    int m_nExtensionControlHeight = 192;
    CViewPreferences m_viewPreferences;

    CServerAdministration m_admin;
};
