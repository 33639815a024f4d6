// The Communications Manager's application object: the process's life from construction to
// ExitInstance, the two run modes (service mode under systemd, or a hidden application in the
// foreground), installing and removing the service, the service's main loop RunService and how it
// is stopped, the APC thread that runs all PBX connection work (the daemon's one thread for work
// that blocks: the connection sequence waits for the PBX; everything else runs on the console
// server's event loop), the tray events that the tray monitor reads and sends requests on (those of
// the server state mirror the PBX link's state: the mirror is the state's observer), and the
// memory-depletion handler.
//
// It composes the daemon: it makes the configuration, the site state, the PBX connection
// (CLinkConnection, which holds the PBX link and its state and decides everything on the link) and
// the console server, and hands the server the configuration, the link's commands and status and
// the connection as the server control. The connection is handed the configuration, the site
// state, the APC thread (ILinkWorkQueue) and the console server (ILinkConsoles), which the service
// is. The tray's requests for a connection or a disconnection are carried out by the connection.
//
// Exactly one object runs the program; its constructor makes it the application pointer
// (CServerServiceApp::GetApp) through which the service callbacks, the thread procedures and the
// other subsystems reach it. Tests create their own objects one after another.
#pragma once

#include "CString.h"
#include "LinkConnection.h"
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

class CServerServiceApp : public ILinkWorkQueue, public ILinkConsoles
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

    // The PBX connection: the link, its state and the server administration that consoles request.
    // The tray events follow each change of the link's state.
    CLinkConnection& GetConnection() { return m_connection; }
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

    // Queues a call on the APC thread; false when there is no APC thread, it has ended, or
    // kMaxQueuedWork calls wait already.
    static constexpr size_t kMaxQueuedWork = 64;
    bool QueueOnApcThread(CApcQueue::Apc call);
    std::shared_ptr<CApcQueue> GetApcQueue();
    // The PBX connection's work (ILinkWorkQueue): on the APC thread, the timed call through the
    // work timer.
    bool QueueLinkWork(const char* what, CApcQueue::Apc call) override;
    bool QueueLinkWorkAfter(DWORD delayMs, CApcQueue::Apc call) override;
    void CancelLinkWorkAfter() override;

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
    // The console server as the connection sequence reaches it (ILinkConsoles).
    bool WithNotices(const std::function<void(IConsoleConnectionNotices&)>& call) override;
    // Reads and resets the tray's planned-restart event, tells the consoles that the server shuts
    // down (for a restart or not) and destroys the server.
    void EndConsoleServer() override;

    IServerConfigurationAccess& GetConfiguration() { return *m_parts.configuration; }
    // The mirror of the PBX, which the PBX link writes and the console server shows the consoles.
    CSiteState* GetSiteState() { return m_parts.siteState.get(); }

    bool IsAnotherInstance() const { return m_bAnotherInstance; }

protected:
    CServerServiceParts m_parts;
    // The connection's one timed call, queued on the APC thread when it is due; it outlives the
    // connection, which drops its call when it goes.
    CWaitableTimer m_linkWorkTimer{false};
    // The PBX connection, handed the parts above and this service.
    CLinkConnection m_connection;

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
    // queued takes every request set before it runs. A connection or disconnection asked for is
    // paced (CLinkConnection) before its event is set: a set event stands for a change taken and
    // under way until the check has queued its work (or dropped it). The request lock makes the
    // tray's set or reset of those two events and the check's taking of them one step each.
    std::unique_ptr<CTrayRequestServer> m_pTrayRequests;
    std::atomic<bool> m_bTrayCheckQueued{false};
    CMutex m_trayRequestLock;

    // The console connection server, guarded by the server lock.
    std::unique_ptr<IConsoleServer> m_pServer;
    CMutex m_serverLock;

    // The tray events follow the link's state (MirrorStateOnTrayEvents, the state's observer,
    // which runs with no lock of the state held); the tray lock guards the board's pointer. It may
    // be taken under the connection lock (CLinkConnection.h gives the order). Every change of the
    // board is published in the state file that the tray monitor reads.
    CMutex m_trayLock;
    std::unique_ptr<CTrayEventBoard> m_pTrayBoard;
    // Failures to publish the state write one line a minute.
    CRefusalLog m_trayPublishLines;

    CPVMemoryExHandler m_memoryHandler;

private:
    // Logs the link's new state and drives the three state events of the tray monitor by it.
    void MirrorStateOnTrayEvents(ServerConnectionState state);
    // Publishes the board's states and queues a check of the requests when one was set.
    void OnTrayEventChanged(const TrayChannel::States& states, int event, bool set);
    // Applies a request of the tray monitor; false when it is refused.
    TrayChannel::Answer TakeTrayRequest(const TrayChannel::Request& request);
    void QueueTrayCheck();
    bool StartApcThread();
    void StopApcThread();
};
