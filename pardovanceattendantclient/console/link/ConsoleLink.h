// The console's link to the Communications Manager: the log-in (the login dialog, UserJoin and the
// replies of the log-in exchange), the liveness ping, the loss of the server and the reconnection
// with its window, the exit and its wrap-up, and the handing of each server message to the
// console's message table (ConsoleMessageTable.h), whose rows name the part that handles it. It
// gives the server administration what that needs of the rest of the console
// (IAdministrationLink).
//
// One object per process, made by the console's model and used on the GUI thread only.
// Its windows hand back through typed calls queued to run later (the model's queue, closed
// before the parts go). The protocol layer (CComlink) hands it every server message by a call
// (IComlinkOwner), which it passes on to the table (SParts::dispatch). What the link takes part in
// of the rest of the console (emptying the model, its timers, its windows, the settings saved at
// exit) is passed as SParts.
#pragma once

#include "CallQueue.h"
#include "Comlink.h"
#include "ComlinkOwner.h"
#include "ConsoleProtocol.h"
#include "ConsoleStores.h"
#include "ConsoleTimings.h"
#include "LocalServerStart.h"
#include "MainWindowView.h"
#include "QWDMessage.h"
#include "ServerAdministration.h"
#include "SiteModel.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class IReconnectingWarningHost;
struct SReconnectLogin;

class CConsoleLink : public IComlinkOwner, public IAdministrationLink
{
public:
    using LinkFactory = std::function<std::unique_ptr<CComlink>(IComlinkOwner*)>;
    // What the link is passed of the rest of the console.
    struct SParts
    {
        // Every server message: the console's message table (ConsoleMessageTable.h) hands it to
        // the part that handles it. A status message comes with the record the link read of it.
        std::function<void(const CQWDMessage&, const SLinkReadRecord&)> dispatch;
        // The link has the initial load: the model takes it over (IComlinkOwner).
        std::function<LRESULT(WPARAM, LPARAM)> loadInitialData;
        // After each server message: the model's timers follow its state.
        std::function<void()> afterMessage;
        // The Communications Manager cannot be reached: the model is emptied, the options told.
        std::function<void()> serverLost;
        // Empties the site's records and rows, the own calls and the queues.
        std::function<void()> emptyModel;
        // The model's periodic timers start (logged in) and stop.
        std::function<void()> startTimers;
        std::function<void()> stopTimers;
        // Ends the console's dialog threads; at exit every one of them.
        std::function<void()> stopWindows;
        std::function<void()> closeAllWindows;
        // A reconnection starts: the window of the server reconnecting to the PBX goes.
        std::function<void()> reconnectStarting;
        // The Communications Manager reports its PBX link as up (a join is then answered in time).
        std::function<bool()> pbxConnected;
        // The settings are written at exit.
        std::function<void()> saveSettings;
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

    // The queue runs the windows' hand-backs and the link's own later steps, each after the call
    // that queued it has returned.
    CConsoleLink(IMainWindowView* view, const CConsoleTimings& timings, CSiteModel& site, const SConsoleStores& stores,
                 std::shared_ptr<CCallQueue> queue, SParts parts, LinkFactory linkFactory = LinkFactory());
    ~CConsoleLink() override;
    // Makes the first link (the console's parts exist by now).
    void Start();
    // Closes the link for good (the console goes): no server message arrives after it.
    void Close();

    void SetWizardMode(bool wizard) { m_bWizardMode = wizard; }
    bool IsWizardMode() const override { return m_bWizardMode; }
    // Told each time a UserJoin has gone out (the console's measuring probe).
    void SetUserJoinObserver(std::function<void()> observer) { m_userJoinObserver = std::move(observer); }
    // Wizard mode: how the local Communications Manager is reached.
    CLocalServerStart& GetLocalServer() { return m_localServer; }


    // ---- Timers: the ping, the reconnection, the join reply, the splash and the log-in watch.
    // False for a timer that is not the link's.
    bool OnTimer(UINT id);
    // Stops the model's periodic timers and the link's reconnection and log-in watch.
    void KillTimers();

    // ---- Log-in.
    // Asks for the login dialog once the window has finished its own start.
    void PostConnectDialog();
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
    // The title with the operator's chat presence: " (Online)" when bShowState and the link is
    // open, else " (Offline)".
    void SetMyCaption(bool bShowState);
    // The title while the Communications Manager is lost (until the next log-in's load).
    void SetServerLostCaption();
    // The title while the Communications Manager has no link to the phone system and does not try
    // to win it back; the presence title (SetMyCaption) keeps it until PhoneSystemBack.
    void SetPhoneSystemAwayCaption() override;
    void PhoneSystemBack() { m_bPhoneSystemAway = false; }
    CString GetCaption() const { return m_strCaption; }
    CString ProgramCaption() const override;
    // Wizard mode: reaches the local Communications Manager and gives the built-in administrator
    // login once connected. True only for a failure in quiet mode.
    bool WizardModeConnection(std::optional<CJoinLogin>& login, bool bQuiet);

    // ---- Ping, loss, reconnection.
    // The liveness ping runs on the connection's own thread (CComlink::StartPing), so that an idle
    // console is not woken for it; a ping that fails comes back here as OnServerUnreachable, and so
    // does a connection that closes while a ping watches it (OnConnectionFailed).
    void SetPingTimer();
    void KillPingTimer();
    void InitiateReconnect();
    void TryToReconnect();
    // The reconnecting warning's choice: attempts resume at once (true) or pause (false).
    void SetReconnecting(bool reconnect);
    void CleanUpReconnectingThread();

    // ---- Exit.
    void OnExit();
    void CallOnExit(bool bSilentClose, bool bEndDialog);
    // From any thread: the console exits as File > Exit does, on the window's thread.
    void RequestExit();
    // For a window that ends the console when it closes: the call it makes (from its handler).
    std::function<void()> ExitHandBack();
    void WrapUp(bool bKeepData, bool bSilentClose);
    void OnFileLogout();
    bool IsExiting() const { return m_bExiting; }

    // ---- IComlinkOwner: every server message goes to the console's message table. A status
    // message comes with the record the link read of it.
    void OnServerMessage(const CQWDMessage& message, const SLinkReadRecord& read) override;
    bool IsInitialLoadFinished() const override { return m_site.IsInitialLoadFinished(); }
    // The one table of the site's extensions, lines and groups; the link hands it what it reads.
    const CSiteDirectory& GetSiteDirectory() const override { return m_site.GetSiteDirectory(); }
    void LoadSiteDirectory(const SiteDirectoryLoad& load) override { m_site.LoadDirectory(load); }
    void UpdateDirectoryStatus(const ConsoleProtocol::SExtensionStatusChanged& changed) override
    {
        m_site.UpdateDirectoryStatus(changed);
    }
    void UpdateDirectoryStatus(const ConsoleProtocol::SLineStatusChanged& changed) override
    {
        m_site.UpdateDirectoryStatus(changed);
    }
    void ForgetOwnExtension() override { m_site.ForgetOwnExtension(); }
    // A connection the server closed or that failed while the ping watched it is lost now, not
    // when the next ping finds it closed: the calls are cut from view as the server went.
    void OnConnectionFailed() override;
    LRESULT LoadInitialDataFromComlink(WPARAM wParam, LPARAM lParam) override;

    // ---- State read by the window and by tests.
    CComlink* GetComLink() const { return m_pComlink.get(); }
    bool IsReconnecting() const { return m_bReconnecting; }
    bool IsReconnectingWarningShown() const { return IsWindowThreadRunning(m_pReconnnectingWarningThread); }
    const CString& GetVersion() const { return m_strVersion; }
    const CString& GetLoginExtension() const { return m_strExtension; }
    const CString& GetLoginServer() const { return m_strServerAddress; }
    int GetLoginPort() const { return m_nServerPort; }
    int OwnExtension() const override { return m_parts.ownExtension ? m_parts.ownExtension() : 0; }
    int OwnDialNumber() const override { return m_parts.ownDialNumber ? m_parts.ownDialNumber() : 0; }

    // ---- IAdministrationLink: what the server administration asks of the rest of the console.
    bool SendToServer(CQWDMessage& message) override { return SendMessageToServer(message, true); }
    void ExitConsole() override { OnExit(); }
    void StopDialogThreads() override { Call(m_parts.stopWindows); }
    // A message window; closing it ends the console when closeEnds.
    std::shared_ptr<IWindowThread> ShowMessageWindow(const CString& text, bool closeEnds) override;
    void EmptyModel() override { Call(m_parts.emptyModel); }
    bool IsReconnectingToServer() const override { return IsReconnectingWarningShown(); }
    void EndReconnectingToServer() override { CleanUpReconnectingThread(); }

private:
    friend struct CConsoleMessageTableRows;
    class CWarningHost;

    // "Halvendrix Console - <dial number> <state>".
    void SetCaptionState(const CString& state);

    // Replies of the log-in exchange.
    void OnUserAuthenticated(const CQWDMessage& message);
    void OnInitialExtensionLoadError(const CQWDMessage& message);
    void OnInitialExtensionLoadPrompt(const CQWDMessage& message);
    void OnRepeatPromptPassword(const CQWDMessage& message);
    void OnLogoutAfterRepeatAuthentication(const CQWDMessage& message);
    void OnIncompatibleClientVersion(const ConsoleProtocol::SIncompatibleClientVersion& incompatible);
    void OnJoinDeniedTimedDisconnect(const ConsoleProtocol::SJoinDeniedTimedDisconnectInProgress& denied);
    void OnInvalidUserName(const CQWDMessage& message);
    void OnServerShuttingDown(const ConsoleProtocol::SServerShuttingDown& shutdown);

    void RunReprompt(bool focusPassword);
    // Shows the login dialog; false when the operator cancelled it (the console quits) or the
    // console is exiting. The values are stored after OK (and the splash shown, when asked).
    bool AskLogin(ILoginPrompt& prompt, bool showSplash);
    // Opens the link with the dialog's values and sends UserJoin; a failure shows the error and
    // the dialog again until the user cancels.
    void ConnectLoop(ILoginPrompt& prompt, bool showFailureFirst);
    // From a log-in request to its answer the link is watched: a link that closes before the
    // server has answered is reconnected.
    void WatchLogin(bool watch);
    void OnLoginWatch();
    // The server cannot be reached: the model is emptied, the windows end and a reconnection starts.
    void ReconnectAfterLoss();
    // The ping numbered nPing found the connection gone or could not be sent.
    void OnServerUnreachable(uint64_t nPing);
    void FillLoginFromSettings(ILoginPrompt& prompt) const;
    void StoreLoginInSettings(const CLoginValues& values) const;
    // The reconnecting warning: the stored login it shows, and the operator's corrections kept.
    SReconnectLogin ReadReconnectLogin() const;
    void StoreReconnectLogin(const SReconnectLogin& login);
    // The warning's host, holding the stored login as it is now.
    std::shared_ptr<IReconnectingWarningHost> WarningHost();
    std::unique_ptr<CComlink> MakeLink();
    // Keeps a link that may still be in one of its own calls until the next dispatch returns.
    void RetireComlink();
    void ReleaseRetiredLinks();
    void Call(const std::function<void()>& part) const
    {
        if (part)
            part();
    }

    IMainWindowView* m_pView;
    CConsoleTimings m_timings;
    CSiteModel& m_site;
    SConsoleStores m_stores;
    SParts m_parts;
    LinkFactory m_linkFactory;
    CLocalServerStart m_localServer;
    std::function<void()> m_userJoinObserver;
    std::shared_ptr<CCallQueue> m_pQueue;
    std::shared_ptr<CWarningHost> m_pWarningHost;

    std::unique_ptr<CComlink> m_pComlink;
    std::vector<std::unique_ptr<CComlink>> m_retiredLinks;
    // Counts the pings started and stopped: a failure reported by an earlier one is stale.
    uint64_t m_nPing = 0;
    // The ping that watches the connection now, 0 while none does (before the log-in is
    // accepted, after a shutdown notice, while reconnecting).
    uint64_t m_nWatchingPing = 0;
    int m_nDispatchDepth = 0;
    CString m_strExtension;
    CString m_strPassword;
    CString m_strServerAddress;
    int m_nServerPort = 0;
    CString m_strVersion;
    bool m_bReauthenticationPending = false;
    CString m_strCaption;
    // The title says the phone system is away (SetPhoneSystemAwayCaption).
    bool m_bPhoneSystemAway = false;

    bool m_bWizardMode = false;
    bool m_bExiting = false;
    bool m_bReconnecting = false;
    std::shared_ptr<IWindowThread> m_pReconnnectingWarningThread;
};
