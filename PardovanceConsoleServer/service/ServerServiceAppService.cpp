// The run modes: the service mode reports its states to systemd through the notify protocol, the
// hidden mode runs the same main loop on a thread of its own. Both end on the stop request.
#include "ServerServiceApp.h"

#include "Logger.h"
#include "RuntimeRoot.h"
#include "ServiceControl.h"
#include "SystemdNotify.h"

#include <cstdio>

namespace
{
constexpr DWORD kServiceType = 0x30;
constexpr DWORD kWaitHint = 3000;
constexpr DWORD kShutdownWaitHint = 1250000;

std::string NotifyText(DWORD state)
{
    switch (state)
    {
    case SERVICE_START_PENDING:
        return "STATUS=Starting";
    case SERVICE_RUNNING:
        return "READY=1\nSTATUS=Running";
    case SERVICE_STOP_PENDING:
        return "STOPPING=1\nSTATUS=Stopping";
    case SERVICE_STOPPED:
        return "STATUS=Stopped";
    default:
        return "";
    }
}
} // namespace

void CServerServiceApp::service_main(int argc, const char* const* argv)
{
    PV_TRACE("CServerServiceApp::service_main");
    CServerServiceApp* app = GetApp();
    if (!app)
        return;
    {
        CSingleLock lock(&app->m_statusLock, true);
        app->m_status = SERVICE_STATUS();
        app->m_status.dwServiceType = kServiceType;
        app->m_status.dwCurrentState = SERVICE_STOPPED;
        app->m_status.dwWaitHint = kShutdownWaitHint;
        // The status handle: the notify socket systemd gave the service.
        app->m_bStatusHandle = SystemdNotify::IsAvailable();
    }
    if (app->m_bStatusHandle && app->ReportStatus(SERVICE_START_PENDING))
    {
        app->SaveArguments(argc, argv);
        app->RunService();
    }
    {
        CSingleLock lock(&app->m_statusLock, true);
        app->m_status.dwCurrentState = SERVICE_STOPPED;
    }
    if (app->m_bStatusHandle)
        app->UpdateStatusCheckPoint();
}

void CServerServiceApp::service_ctrl(DWORD controlCode)
{
    PV_TRACE("CServerServiceApp::service_ctrl");
    PV_LOG << "dwCtrlCode: " << controlCode;
    CServerServiceApp* app = GetApp();
    if (!app)
        return;
    switch (controlCode)
    {
    case SERVICE_CONTROL_STOP:
        app->ReportStatus(SERVICE_STOP_PENDING);
        app->m_bSystemShutdown = false;
        app->StopRunning();
        break;
    case SERVICE_CONTROL_SHUTDOWN:
        app->ReportStatus(SERVICE_STOP_PENDING);
        app->m_bSystemShutdown = true;
        app->StopRunning();
        break;
    default:
        break; // no status is reported for other controls
    }
}

void CServerServiceApp::OnStopSignal(int signal)
{
    PV_TRACE("CServerServiceApp::OnStopSignal");
    PV_LOG << "Stop signal " << signal << " received";
    if (m_RunAsService)
        service_ctrl(SERVICE_CONTROL_STOP);
    else
        StopRunning();
}

bool CServerServiceApp::ReportStatus(DWORD currentState)
{
    CSingleLock lock(&m_statusLock, true);
    m_status.dwCurrentState = currentState;
    m_status.dwWaitHint = m_bSystemShutdown ? kShutdownWaitHint : kWaitHint;
    if (!m_RunAsService || !m_bStatusHandle)
        return true;
    return SystemdNotify::Notify(NotifyText(currentState));
}

void CServerServiceApp::UpdateStatusCheckPoint()
{
    CSingleLock checkPoint(&m_checkPointLock, true);
    DWORD state;
    {
        CSingleLock lock(&m_statusLock, true);
        state = m_status.dwCurrentState;
    }
    ReportStatus(state);
}

SERVICE_STATUS CServerServiceApp::GetServiceStatus()
{
    CSingleLock lock(&m_statusLock, true);
    return m_status;
}

DWORD CServerServiceApp::NonServiceThread(CServerServiceApp* app)
{
    PV_TRACE("CServerServiceApp::NonServiceThread");
    PV_LOG << "Starting server";
    app->RunService();
    return 0;
}

void CServerServiceApp::RunService()
{
    PV_TRACE("CServerServiceApp::RunService");
    {
        std::unique_ptr<IConsoleServer> server = m_parts.createConsoleServer(*this);
        CSingleLock lock(&m_serverLock, true);
        m_pServer = std::move(server);
    }

    IServerConfigurationAccess& configuration = *m_parts.configuration;
    int serverPort = configuration.GetServerPort();
    PV_LOG << "PBX address: " << configuration.GetHostIP() << ", PBX port: " << configuration.GetPort()
           << ", server port: " << serverPort;

    bool listening = false;
    WithConsoleServer([&](IConsoleServer& server) { listening = server.StartListening(serverPort); });
    if (!listening)
    {
        // Without its console port the program serves nobody: it ends with a failure, so that its
        // supervisor starts it again later.
        PV_LOG_ERR << "Failed to start listen socket";
        CString text;
        text.Format("cannot listen for consoles on port %d (is another program using it?)", serverPort);
        ReportStopError(text);
        m_nExitCode = 1;
        ReportStatus(SERVICE_STOPPED);
        return;
    }

    m_connection.AsyncInitializeServer(false);

    {
        CSingleLock lock(&m_statusLock, true);
        m_status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
    }
    ReportStatus(SERVICE_RUNNING);
    UpdateStatusCheckPoint();
    // One line for the person who started it: where the consoles reach it, and its PBX.
    std::printf("%s: serving consoles on port %d; PBX %s:%d\n", kServiceName, serverPort,
                configuration.GetHostIP().GetString(), configuration.GetPort());
    std::fflush(stdout);
    // Under the pid-file supervisor the pid file says the same.
    if (m_bPidFileWritten)
        CPidFileServiceControl::MarkOwnPidFileRunning(RuntimeRoot::RuntimeDir(), kServiceName);

    // A successful registration runs the advertisement's event loop here until StopRunning.
    if (m_parts.advertiser->Register(serverPort))
        PV_LOG << "Registered service with Bonjour";
    else
        PV_LOG_ERR << "Failed to register service with Bonjour - error message: "
                   << m_parts.advertiser->GetDetailsMessage();

    // Nothing posts window messages to this thread, so the loop is a plain wait for the stop.
    WaitForSingleObject(m_evStop, INFINITE);

    ReportStatus(SERVICE_STOP_PENDING);
    UpdateStatusCheckPoint();

    m_connection.UnInitializeServer(true, m_bSystemShutdown);

    {
        CSingleLock lock(&m_statusLock, true);
        m_status.dwControlsAccepted = 0;
    }
    ReportStatus(SERVICE_STOPPED);
    UpdateStatusCheckPoint();
}

void CServerServiceApp::StopRunning()
{
    PV_TRACE("CServerServiceApp::StopRunning");
    m_parts.advertiser->Stop();
    m_evStop.SetEvent();
}
