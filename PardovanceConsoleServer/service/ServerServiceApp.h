// The Communications Manager's application object: the process's life from construction to
// ExitInstance, the two run modes (service mode under systemd, or a hidden application in the
// foreground), installing and removing the service, the service's main loop RunService and how it
// is stopped, the APC thread that runs all PBX connection work (the daemon's one thread for work
// that blocks: the connection sequence waits for the PBX; everything else runs on the console
// server's event loop), the tray events that the tray monitor reads and sends requests on (those of
// the server state follow the PBX link's state), and the memory-depletion handler. The link's
// state and proxy values (CLinkState) are kept here, beside the connection sequence that changes
// them.
//
// It composes the daemon: it makes the configuration, the site state, the PBX link (CBoxLink) and
// the console server, and hands the server the configuration, the link's commands and status and
// itself as the server control; the link and each link object it makes are handed the link's
// state.
//
// Exactly one object runs the program; its constructor makes it the application pointer
// (CServerServiceApp::GetApp) through which the service callbacks, the thread procedures and the
// other subsystems reach it. Tests create their own objects one after another.
#pragma once

#include "BoxLink.h"
#include "CBoxConnector.h"
#include "CString.h"
#include "FirmwareVersion.h"
#include "IBoxLinkNetServer.h"
#include "IBoxLinkService.h"
#include "LinkState.h"
#include "MemoryExHandler.h"
#include "ServerConnectionState.h"
#include "ServerControl.h"
#include "ServiceParts.h"
#include "ServiceStatus.h"
#include "Sync.h"
#include "TrayEventBoard.h"
#include "TrayEvents.h"
#include "TrayRequestServer.h"
#include "WaitableTimer.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CServerInstanceMutex;
class CStopSignalWatcher;

class CServerServiceApp : public IBoxLinkService, public IServerControl
{
public:
    static constexpr const char* kServiceName = "HalvendrixConsoleCommunicationManager";
    static constexpr const char* kDisplayName = "Halvendrix Console Communication Manager";
    static constexpr const char* kVersion = "7.31.001";
    static constexpr int kMaxArguments = 259;

    explicit CServerServiceApp(CServerServiceParts parts = CServerServiceParts::Least());
    virtual ~CServerServiceApp();
    CServerServiceApp(const CServerServiceApp&) = delete;
    CServerServiceApp& operator=(const CServerServiceApp&) = delete;

    // The application object of the process, null when there is none.
    static CServerServiceApp* GetApp();

    // The program: turns SIGTERM and SIGINT into the service's stop request, then InitInstance and
    // Run (or ExitInstance when InitInstance failed). Returns the exit code.
    int Main(int argc, char** argv);

    // The program's arguments after its name, as InitInstance saves them.
    void SetCommandLine(int argc, const char* const* argv);

    virtual bool InitInstance();
    virtual int Run();
    virtual int ExitInstance();

    void DetermineRunMode();
    bool IsRunAsService() const { return m_RunAsService; }

    // The saved arguments: from one command-line text (split at runs of blanks and tabs, at most
    // kMaxArguments kept), or from a count and texts.
    void SaveArguments(const char* commandLine);
    void SaveArguments(int argc, const char* const* argv);
    void ReleaseArguments();
    const std::vector<CString>& GetArguments() const { return m_arguments; }

    // The service side of the run modes.
    static void service_main(int argc, const char* const* argv);
    static void service_ctrl(DWORD controlCode);
    static DWORD NonServiceThread(CServerServiceApp* app);
    bool ReportStatus(DWORD currentState);
    void UpdateStatusCheckPoint();
    SERVICE_STATUS GetServiceStatus();

    void RunService();
    void StopRunning();
    // What a SIGTERM or SIGINT does: a stop control in the service mode, StopRunning otherwise.
    void OnStopSignal(int signal);

    static bool InstallService();
    static bool UnInstallService();

    static DWORD ProcessAPCs(CServerServiceApp* app);
    bool ReadConfigurationFile();
    // "ACServerConfig.xml" was missing when the program started (it is then made with the defaults).
    bool m_bConfigurationMissing = false;
    // Removes the temporary files that saves of a killed process left beside the service's files.
    void RemoveLeftoversOfUnfinishedSaves();
    // An error that keeps the program from serving: an error line in the log, and the same text
    // on standard error (the terminal, or the journal of the service manager).
    static void ReportStopError(const CString& text);
    // Writes the text in the log and on standard error, for whoever started the program.
    static void ReportToStarter(const CString& text);
    // The line a command line that the program does not take is answered with.
    static constexpr const char* kUsage = "usage: HalvendrixConsoleCommunicationManager [-install | -uninstall | --help]";
    bool IsUpdateAvailable(CString& path);
    static void GetHostIPs(std::vector<CString>& addresses);

    // Server state and tray events. The state is the PBX link's, kept in m_linkState: the tray
    // events follow each change of it, whoever made it (the connection sequence here, or the link
    // object of a connection).
    ServerConnectionState GetServerState() { return m_linkState.GetState(); }
    void SetServerState(ServerConnectionState state) { m_linkState.SetState(state); }
    void CreateTrayEvents();
    void DeleteTrayEvents();
    void CheckForSysTrayRequests();
    // The tray's request channel: started with the APC thread, stopped before the events go.
    bool StartTrayWatch();
    void StopTrayWatch();
    bool IsThereAnyPBXActivity();
    // The tray event, null before CreateTrayEvents and after DeleteTrayEvents.
    CTrayEvent* GetTrayEvent(ETrayEvent event);
    // The tray's request channel while it runs (null otherwise).
    CTrayRequestServer* GetTrayRequestServer() { return m_pTrayRequests.get(); }

    // PBX connection work, queued on the APC thread.
    void AsyncInitializeServer(bool announce) override;
    void AsyncUninitializeServer() override;
    static void InitializeServerAPC(uintptr_t announce);
    static void UnInitializeServerAPC(uintptr_t final);
    virtual bool InitializeServer();
    virtual void UnInitializeServer(bool final, bool systemShutdown);
    // Queues a call on the APC thread; false when there is no APC thread, it has ended, or
    // kMaxQueuedWork calls wait already.
    static constexpr size_t kMaxQueuedWork = 64;
    bool QueueOnApcThread(CApcQueue::Apc call);

    // ---- PBX connection sequence and auto-reconnect (ServerServiceAppConnection.cpp) --------
    void MarkAutoReconnect(bool enable) override;
    bool IsAutoReconnectEnabled();
    int GetAutoReconnectCount();
    void SetCancelAutoReconnect(bool value);
    bool GetCancelAutoReconnect();
    // The reload of the PBX configuration on the existing link, queued with the retry number.
    void PostConfigurationChanged(int retry) override;
    static void ConfigurationChangedAPC(uintptr_t retry);
    virtual void ConfigurationChanged(int retry);
    void SendRefreshedConfigData();
    void SendConnectionFailureNotice(bool configurationReload);
    void NotifyPrematureUsers();
    bool IsServerConnected();
    int GetServerPort() override;
    CEvent* GetConnectionEvent(EConnectionEvent which) override;
    // How long each step of the connection sequence waits for the PBX (15000 ms), and the timings
    // of the PBX link objects it creates; tests shorten them.
    void SetConnectionWaitMs(DWORD milliseconds) { m_dwConnectionWaitMs = milliseconds; }
    DWORD GetConnectionWaitMs() const { return m_dwConnectionWaitMs.load(); }
    void SetBoxLinkTimings(const CBoxLinkTimings& timings);
    // The spacing of the attempts to reach the PBX again (5 s doubling to 60 s); tests shorten it.
    void SetReconnectSpacing(const CReconnectSpacing& spacing);
    // True while the service keeps trying to reach the PBX after the announced reconnection ended.
    bool IsRetryingUntilConnected();
    // True while an attempt to reach the PBX again waits for its turn.
    bool IsReconnectAttemptPending();

    // ---- What the console server is handed --------------------------------------------------
    // The PBX link: the consoles' commands and the link's state.
    CBoxLink& GetLink() { return m_link; }
    // The link's state and proxy values, as each link object is handed them.
    CLinkState& GetLinkState() { return m_linkState; }
    // The server administration that consoles request (IServerControl).
    void Connect() override;
    bool Disconnect() override;
    void CancelReconnect() override;
    EReconnect GetReconnect() override;
    bool IsProxyMode() override { return m_linkState.GetProxyMode(); }

    // Runs the call with the console server while nobody can destroy it; false (and no call) when
    // there is no console server.
    template <class F> bool WithConsoleServer(F call)
    {
        CSingleLock lock(&m_serverLock, true);
        if (!m_pServer)
            return false;
        call(*m_pServer);
        return true;
    }
    bool HasConsoleServer();

    IServerConfigurationAccess& GetConfiguration() { return *m_parts.configuration; }
    // The mirror of the PBX, which the PBX link writes and the console server shows the consoles.
    CSiteState* GetSiteState() { return m_parts.siteState.get(); }

    bool IsAnotherInstance() const { return m_bAnotherInstance; }

protected:
    CServerServiceParts m_parts;

    // Run mode and arguments.
    bool m_RunAsService = false;
    std::vector<CString> m_arguments;
    std::vector<std::string> m_commandLine;
    int m_nExitCode = 0;

    // Service status.
    SERVICE_STATUS m_status;
    bool m_bStatusHandle = false;
    std::atomic<bool> m_bSystemShutdown{false};
    CMutex m_statusLock;
    CMutex m_checkPointLock;

    // The stop request: exists from construction so that a stop asked for during start-up is kept.
    CEvent m_evStop{false, false};

    std::unique_ptr<CServerInstanceMutex> m_pInstanceMutex;
    bool m_bAnotherInstance = false;
    bool m_bPidFileWritten = false;

    // The APC thread.
    std::thread m_apcThread;
    std::shared_ptr<CApcQueue> m_pApcQueue;
    CMutex m_apcQueueLock;
    CEvent m_evStopAPCThread{false, false};
    // Takes the tray's requests (TrayChannel.h). A set request event queues one check of the
    // requests on the APC thread, which otherwise sleeps until work is queued; a check already
    // queued takes every request set before it runs.
    std::unique_ptr<CTrayRequestServer> m_pTrayRequests;
    std::atomic<bool> m_bTrayCheckQueued{false};

    // The console connection server, guarded by the server lock.
    std::unique_ptr<IConsoleServer> m_pServer;
    CMutex m_serverLock;

    // PBX connection work.
    CMutex m_connectionLock;

    // The tray events follow the link's state (MirrorStateOnTrayEvents, the state's observer,
    // which runs with no lock of the state held); the tray lock guards the board's pointer. Every
    // change of the board is published in the state file that the tray monitor reads.
    CMutex m_trayLock;
    std::unique_ptr<CTrayEventBoard> m_pTrayBoard;
    // Failures to publish the state write one line a minute.
    CRefusalLog m_trayPublishLines;

    CPVMemoryExHandler m_memoryHandler;

    // ---- PBX connection sequence. Lock order: the connection lock, then the leaf locks (the
    // link's state and proxy values, auto-reconnect, cancel, console server). The link object of
    // each connection is made and removed only by the connection work. The state outlives the
    // link, whose last link object changes it when it goes.
    CLinkState m_linkState;
    CBoxLink m_link{m_linkState};
    // Set by the PBX link when the reply they stand for arrived (and all of them when it closes).
    CEvent m_evACReplyReceived{false, false};
    CEvent m_evFirmwareVersionReceived{false, false};
    CEvent m_evPBXConfigReceived{false, false};
    CEvent m_evStatusesInitialised{false, false};
    CMutex m_autoReconnectLock;
    bool m_bAutoReconnect = false;
    int m_nAutoReconnectCount = 0;
    CMutex m_cancelLock;
    bool m_bCancelAutoReconnect = false;
    std::atomic<DWORD> m_dwConnectionWaitMs{15000};
    CMutex m_timingsLock;
    CBoxLinkTimings m_boxLinkTimings;
    // The spaced attempts to reach the PBX again, under the retry lock (a leaf lock). At most one
    // attempt waits for its turn; its ticket tells a timer that fired late from the current one.
    CMutex m_retryLock;
    CReconnectSpacing m_reconnectSpacing;
    unsigned m_nRetryStep = 0;
    bool m_bRetryUntilConnected = false;
    bool m_bRetryPending = false;
    uint64_t m_nRetryTicket = 0;
    CWaitableTimer m_retryTimer{false};
    // Set on the APC thread while the first, unannounced attempt at start runs.
    bool m_bStartAttempt = false;

    // The connection sequence's helpers (ServerServiceAppConnection.cpp).
    bool ConnectionFailure(BoxConnectionClosingReason reason, bool socketOpened, const char* firstLine,
                           const char* closingLine, bool closingLineIsError);
    // The reconnect decision; false when a cancel ended the running procedure.
    bool ReconnectDecision();
    // Queues the next attempt after the next spacing (or the longest one).
    void ScheduleReconnectAttempt(bool longest);
    static void RunScheduledReconnectAttempt(uint64_t ticket);
    // A waiting attempt runs at once, so that a cancel is answered without waiting out the spacing.
    void HurryReconnectAttempt();
    // Ends the spaced attempts: nothing waits any more and the spacing starts again from the first.
    void EndRetrying();
    void StopReconnecting();
    bool WaitForConnectionEvent(CEvent& event);
    void SetLastDisconnectReason(BoxConnectionClosingReason reason);
    BoxConnectionClosingReason GetLastDisconnectReason();
    // Takes the link object out, closed silently; the caller deletes it after the call, so no lock
    // is held while it waits for the loop to let it go.
    std::unique_ptr<CBoxConnector> TakeBoxConnector() { return m_link.Take(); }
    CBoxConnector* GetBoxConnectorForSequence() { return m_link.Current(); }

private:
    // Logs the link's new state and drives the three state events of the tray monitor by it.
    void MirrorStateOnTrayEvents(ServerConnectionState state);
    // Publishes the board's states and queues a check of the requests when one was set.
    void OnTrayEventChanged(const TrayChannel::States& states, int event, bool set);
    void QueueTrayCheck();
    bool StartApcThread();
    void StopApcThread();
};
