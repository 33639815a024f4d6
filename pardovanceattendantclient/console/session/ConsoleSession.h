// The console's session with the Communications Manager: it makes the console's parts of one
// concern each and wires them: the link (log-in, ping, reconnection, exit, the routing of server
// messages), the settings and view preferences, the update download, and the server
// administration (the options sheet, the disconnect warnings, the administrator's menu).
//
// One object per process, made by the main window's model and used on the window's thread only.
// The view, the timings and the site model are passed in; the few steps of the rest of the model
// the parts take part in (emptying the model, its timers, its windows) are passed as SParts.
#pragma once

#include "ConsoleLink.h"
#include "ConsoleSettings.h"
#include "ConsoleUpdate.h"
#include "DialogMessages.h"
#include "MainWindowView.h"
#include "MessageRouting.h"
#include "ServerOptionsHost.h"
#include "ServerOptionsPagesHost.h"
#include "SiteModel.h"

#include <functional>
#include <memory>
#include <string>

class CConsoleChat;

// Private window messages of the server administration. Those it shares with the option pages are
// in DialogMessages.h.
constexpr UINT WM_APP_CALL_SERVER_OPTIONS = WM_APP + 1004;
constexpr UINT WM_APP_DISPLAY_SERVER_OPTIONS_DIALOG = WM_APP + 1006;
constexpr UINT WM_APP_SERVER_OPTIONS_APPLY_PRESSED = WM_APP + 1014;
constexpr UINT WM_APP_SEND_SERVER_OPTIONS_TO_SAVE = WM_APP + 1017;
constexpr UINT WM_APP_SEND_SERVER_OPTIONS_CANCELLED = WM_APP + 1018;
constexpr UINT WM_APP_CANCEL_AUTO_RECONNECT_TO_PBX = WM_APP + 1031;
constexpr UINT WM_APP_DISPLAY_RECONNECTING_SERVER_TO_PBX_DIALOG = WM_APP + 1032;

class CConsoleSession : public CMessageTarget, public IServerOptionsHost, public IServerOptionsPagesHost
{
public:
    using LinkFactory = CConsoleLink::LinkFactory;
    // What the session is passed of the rest of the model.
    struct SParts
    {
        // The server messages no part of the session handles (the site's, the calls'), with the
        // record the link read of a status message.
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

    // The site model and the chat are the model's; the session's parts keep references, and the
    // link makes its first link when Start is called. Made on the window's thread, whose queue
    // runs the windows' hand-backs.
    CConsoleSession(IMainWindowView* view, const CConsoleTimings& timings, CSiteModel& site, CConsoleChat& chat,
                    SParts parts, LinkFactory linkFactory = LinkFactory());
    ~CConsoleSession() override;
    // Makes the first link (the model's parts exist by now).
    void Start();

    // The one instance of the process (null when none exists).
    static CConsoleSession* Instance();

    CConsoleLink& GetLink() { return m_link; }
    const CConsoleLink& GetLink() const { return m_link; }
    CConsoleSettings& GetSettings() { return m_settings; }
    const CConsoleSettings& GetSettings() const { return m_settings; }
    CConsoleUpdate& GetUpdate() { return m_update; }
    const CConsoleUpdate& GetUpdate() const { return m_update; }

    void SetWizardMode(bool wizard);
    // The window is up: the settings are read, the periodic timers run, the options model exists
    // and the login dialog is asked for (queued, so it opens once the window has finished its own
    // start).
    void OnInitDialog();
    // The session's timers (the link's, the options reply). False for a timer that is not theirs.
    bool OnTimer(UINT id);
    // Ends every window the console shows on a thread of its own (the session's and the calls').
    void StopDialogThreads();

    // ---- Windows of the Communications Manager's PBX link.
    void OnServerDisconnectedFromPBX();
    LRESULT OnDisplayReconnectingServerToPBXDialog(WPARAM wParam, LPARAM lParam);
    LRESULT OnCancelAutoReconnectToPBX(WPARAM wParam, LPARAM lParam);
    // The operator's own extension came online: the not-connected window goes.
    void OnOwnExtensionOnline();
    void CleanUpConfigChangedThread();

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

    // IConsoleSessionHost and IServerOptionsPagesHost: what the console's dialogs and option pages
    // ask of the session. The pages' requests post to this object, so they may come from other UI
    // threads.
    HWND GetMainHwnd() const override { return GetSafeHwnd(); }
    const CSiteDirectory* GetSiteDirectory() const override { return &m_site.GetSiteDirectory(); }
    bool IsServerConnected() const override { return m_bServerConnected; }
    bool IsWizardMode() const override { return m_bWizardMode; }
    bool IsInitialLoadFinished() const override { return m_site.IsInitialLoadFinished(); }
    int GetBoxDisconnectReason() const override { return m_nBoxDisconnectReason; }
    int GetDisplayOption() const override { return m_settings.GetDisplayOption(); }
    std::string GetPreferredHG() const override { return m_settings.GetPreferredHG(); }
    int GetC2CDblClickAction() const override { return m_settings.GetC2CDblClickAction(); }
    void SetOptionsDialogHandle(HWND hWnd) override { m_hOptionsDialog = hWnd; }
    void SetExtensionsDialogHandle(HWND hWnd) override { m_hExtensionsDialog = hWnd; }
    void SetConnectedClientsDialogHandle(HWND hWnd) override { m_hConnectedClientsDialog = hWnd; }
    void PostSendDisconnectServerWarning(int nSeconds) override;
    void PostDisplayReconnectingServerToPBXDialog() override;

    // IServerOptionsHost.
    CString GetServerOptionsString() override { return m_strServerOptions; }
    bool IsServerConnected() override { return m_bServerConnected; }
    void SendServerSettings() override;

    // ---- State read by the window and by tests.
    bool IsAdminMode() const { return m_bAdminMode; }
    bool IsBoxFailureReported() const { return m_bBoxFailureReported; }
    bool IsReconnectingToPBXWindowShown() const { return IsWindowThreadRunning(m_pReconnectingToPBXThread); }
    bool IsNotConnectedWindowShown() const { return IsWindowThreadRunning(m_pNotConnectedThread); }
    // Posts to the open Communications Manager option pages: the communication page, the
    // extensions page, the connected-clients page.
    void PostToPages(UINT message, WPARAM wParam, bool communication, bool extensions, bool connectedClients);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // What the link is passed of the rest of the console.
    CConsoleLink::SParts LinkParts();
    // The server messages of the administration, routed at the link.
    void RouteAdministration();
    // Shows, each in a message, the problems with the console's own files not told yet.
    void TellLocalFileProblems();

    // Handlers of the server administration's messages.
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

    // Shared steps of the administration.
    CString FailureText(const CString& redirectAddress, int redirectPort) const;
    CString FailureTextFor(UINT defaultId, const CString& redirectAddress, int redirectPort) const;
    void ShowReconnectingToPBXWindow();
    std::shared_ptr<IWindowThread> ShowMessageWindow(const CString& text, bool postCloseOnOK);
    void SetServerConnectedState(int state);
    // What the administration asks of the link.
    template <class Record> bool SendRecord(const Record& record, bool bCloseOnError)
    {
        return m_link.SendRecord(record, bCloseOnError);
    }
    bool SendMessageToServer(CQWDMessage& msg, bool bCloseOnError) { return m_link.SendMessageToServer(msg, bCloseOnError); }
    void CallOnExit(bool bSilentClose, bool bEndDialog) { m_link.CallOnExit(bSilentClose, bEndDialog); }
    void OnExit() { m_link.OnExit(); }
    CString ProgramCaption() const { return m_link.ProgramCaption(); }
    bool IsReconnectingWarningShown() const { return m_link.IsReconnectingWarningShown(); }
    void CleanUpReconnectingThread() { m_link.CleanUpReconnectingThread(); }
    void EndWindowThread(std::shared_ptr<IWindowThread>& thread, const char* name)
    {
        ::EndWindowThread(thread, name, m_timings.threadStopWaitMs);
    }
    int OwnExtension() const { return m_parts.ownExtension ? m_parts.ownExtension() : 0; }
    int OwnDialNumber() const { return m_parts.ownDialNumber ? m_parts.ownDialNumber() : 0; }

    IMainWindowView* m_pView;
    CConsoleTimings m_timings;
    CSiteModel& m_site;
    SParts m_parts;
    static CConsoleSession* s_pInstance;
    // The windows' hand-backs and the parts' later steps, run on the window's thread; closed
    // before the parts go.
    std::shared_ptr<CCallQueue> m_pQueue;

    CConsoleSettings m_settings;
    CConsoleLink m_link;
    CConsoleUpdate m_update;

    // The server administration's state.
    bool m_bWizardMode = false;
    bool m_bAdminMode = false;
    bool m_bServerConnected = false;
    bool m_bBoxFailureReported = false;
    bool m_bOptionsRetrieveInProgress = false;
    bool m_bOptionsReplyPending = false;
    bool m_bOptionsApplyInProgress = false;
    bool m_bServerOptionsSheetOpen = false;
    bool m_bOwnsServerOptions = false;
    int m_nBoxDisconnectReason = 0;
    CString m_strServerOptions;
    HWND m_hOptionsDialog = nullptr;
    HWND m_hExtensionsDialog = nullptr;
    HWND m_hConnectedClientsDialog = nullptr;
    std::shared_ptr<IWindowThread> m_pDisconnectWarningThread;
    std::shared_ptr<IWindowThread> m_pConfigChangedWarningThread;
    std::shared_ptr<IWindowThread> m_pReconnectingToPBXThread;
    std::shared_ptr<IWindowThread> m_pNotConnectedThread;
};
