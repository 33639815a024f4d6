// The Communications Manager's application object: the process's life from construction to
// ExitInstance, the two run modes (service mode under systemd, or a hidden application in the
// foreground), installing and removing the service, the service's main loop RunService and how it
// is stopped, the APC thread that runs all PBX connection work, the server state with the named
// events that the tray monitor reads, and the memory-depletion handler.
//
// Exactly one object runs the program; its constructor makes it the application pointer
// (CServerServiceApp::GetApp) through which the service callbacks, the thread procedures and the
// other subsystems reach it. Tests create their own objects one after another.
#pragma once

#include "CString.h"
#include "IBoxLinkNetServer.h"
#include "MemoryExHandler.h"
#include "NamedEvent.h"
#include "ServerConnectionState.h"
#include "ServiceParts.h"
#include "ServiceStatus.h"
#include "Sync.h"
#include "TrayEvents.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CServerInstanceMutex;
class CStopSignalWatcher;

class CServerServiceApp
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
    bool IsUpdateAvailable(CString& path);
    static void GetHostIPs(std::vector<CString>& addresses);

    // Server state and tray events.
    ServerConnectionState GetServerState();
    void SetServerState(ServerConnectionState state);
    static CString GetServerStateString(ServerConnectionState state);
    void CreateTrayEvents();
    void DeleteTrayEvents();
    void CheckForSysTrayRequests();
    bool IsThereAnyPBXActivity();
    // The tray event, null before CreateTrayEvents and after DeleteTrayEvents.
    CNamedEvent* GetTrayEvent(ETrayEvent event);

    // PBX connection work, queued on the APC thread.
    virtual void AsyncInitializeServer(bool announce);
    virtual void AsyncUninitializeServer();
    static void InitializeServerAPC(uintptr_t announce);
    static void UnInitializeServerAPC(uintptr_t final);
    virtual bool InitializeServer();
    virtual void UnInitializeServer(bool final, bool systemShutdown);
    // Queues a call on the APC thread; false when there is no APC thread or it has ended.
    bool QueueOnApcThread(CApcQueue::Apc call);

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

    // The time the APC thread waits between two looks at the tray's requests (milliseconds);
    // queued calls and the stop run at once whatever it is.
    void SetTrayPollInterval(DWORD milliseconds) { m_dwTrayPollMs = milliseconds; }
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
    std::atomic<DWORD> m_dwTrayPollMs{50};

    // The console connection server, guarded by the server lock.
    std::unique_ptr<IConsoleServer> m_pServer;
    CMutex m_serverLock;

    // PBX connection work.
    CMutex m_connectionLock;

    // Server state and tray events.
    ServerConnectionState m_serverState = STATE_UNKNOWN;
    CMutex m_stateLock;
    std::unique_ptr<CNamedEvent> m_pTrayEvents[TRAY_EVENT_COUNT];

    CPVMemoryExHandler m_memoryHandler;

private:
    bool StartApcThread();
    void StopApcThread();
};
