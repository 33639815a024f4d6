// PBX connection work on the APC thread. This build has no PBX link yet: a connection request is
// queued and answered with a log line, and the teardown at the end of the service tells the
// consoles that the server shuts down and destroys the console connection server. The connection
// sequence, the reconnection and the PBX link's own teardown join here.
#include "ServerServiceApp.h"

#include "Logger.h"

void CServerServiceApp::AsyncInitializeServer(bool announce)
{
    PV_TRACE("CServerServiceApp::AsyncInitializeServer");
    {
        CSingleLock lock(&m_apcQueueLock, true);
        if (!m_pApcQueue)
            return;
    }
    if (!QueueOnApcThread([announce] { InitializeServerAPC(announce ? 1 : 0); }))
        PV_LOG << "queueing InitializeServerAPC failed";
}

void CServerServiceApp::AsyncUninitializeServer()
{
    PV_TRACE("CServerServiceApp::AsyncUninitializeServer");
    {
        CSingleLock lock(&m_apcQueueLock, true);
        if (!m_pApcQueue)
            return;
    }
    if (!QueueOnApcThread([] { UnInitializeServerAPC(0); }))
        PV_LOG << "queueing UnInitializeServerAPC failed";
}

void CServerServiceApp::InitializeServerAPC(uintptr_t announce)
{
    PV_TRACE("CServerServiceApp::InitializeServerAPC");
    CServerServiceApp* app = GetApp();
    if (!app)
        return;
    bool done = app->InitializeServer();
    PV_LOG << "InitializeServer: " << (done ? 1 : 0) << ", announce: " << announce;
}

void CServerServiceApp::UnInitializeServerAPC(uintptr_t final)
{
    PV_TRACE("CServerServiceApp::UnInitializeServerAPC");
    if (CServerServiceApp* app = GetApp())
        app->UnInitializeServer(final == 1, false);
}

bool CServerServiceApp::InitializeServer()
{
    PV_TRACE("CServerServiceApp::InitializeServer");
    CSingleLock connection(&m_connectionLock, true);
    if (!HasConsoleServer())
        return false;
    PV_LOG << "No PBX link in this build: no connection to the PBX is made";
    return false;
}

void CServerServiceApp::UnInitializeServer(bool final, bool systemShutdown)
{
    PV_TRACE("CServerServiceApp::UnInitializeServer");
    CSingleLock connection(&m_connectionLock, true);
    const bool hasConnector = false; // no PBX link in this build
    bool hasServer = HasConsoleServer();
    if ((!final && !hasConnector) || (final && !hasConnector && !hasServer))
        return;
    if (systemShutdown)
        return;

    PV_LOG << "false == shutDownMode";
    SetServerState(STATE_DISCONNECTING);
    SetServerState(STATE_DISCONNECTED);

    if (final)
    {
        bool plannedRestart = false;
        if (CNamedEvent* autoRestart = GetTrayEvent(TRAY_AUTO_RESTART))
        {
            plannedRestart = autoRestart->IsSet();
            if (plannedRestart)
                autoRestart->ResetEvent();
        }
        // The server leaves the guarded pointer first, so no other thread can reach it while it
        // is destroyed (its destructor stops its threads and connections).
        std::unique_ptr<IConsoleServer> server;
        {
            CSingleLock lock(&m_serverLock, true);
            if (m_pServer)
                m_pServer->SendServerShuttingDown(plannedRestart);
            server = std::move(m_pServer);
        }
        server.reset();
        PV_LOG << "Console server stopped";
    }
}
