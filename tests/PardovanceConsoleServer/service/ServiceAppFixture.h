// An application object under a temporary runtime root, with its PBX link's setups and teardowns
// recorded instead of queued and a console server that records what it is asked.
#pragma once

#include "ServerServiceApp.h"
#include "TestRoot.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Keeps the calls in the order they arrive, under a lock because the service's threads add to it
// too. The objects that record share one log, so a test compares a single sequence across them.
class CallLog
{
public:
    void Add(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_calls.push_back(call);
    }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<std::string> calls;
        // Swapping empties the log in the same locked step, so each Take returns just what came
        // since the one before and a test can check its stages separately.
        calls.swap(m_calls);
        return calls;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_calls;
};

class RecordingConsoleServer : public IConsoleServer
{
public:
    RecordingConsoleServer(std::shared_ptr<CallLog> log, bool active)
        : m_log(std::move(log)), m_bActive(active)
    {
    }
    // Marks the moment the application lets go of the server. The shared pointer keeps the log
    // alive for this last entry.
    ~RecordingConsoleServer() override { m_log->Add("destroyed"); }
    bool StartListening(int port) override
    {
        m_log->Add("listen(" + std::to_string(port) + ")");
        return true;
    }
    void PostSendServerConnectionEvent(ServerConnectionEventCode code) override
    {
        m_log->Add("connectionEvent(" + std::to_string(code) + ")");
    }
    void PostHandleServerDisconnectSuceeded() override { m_log->Add("disconnectSucceeded"); }
    void SendServerShuttingDown(bool planned) override
    {
        m_log->Add(planned ? "shuttingDown(1)" : "shuttingDown(0)");
    }
    bool IsThereAnActiveStatus() override { return m_bActive; }

private:
    std::shared_ptr<CallLog> m_log;
    bool m_bActive;
};

class RecordingApp : public CServerServiceApp
{
public:
    explicit RecordingApp(std::shared_ptr<CallLog> log, CServerServiceParts parts = {})
        : CServerServiceApp(std::move(parts)), m_log(std::move(log))
    {
    }
    // The setups and teardowns are recorded, not run; the rest of the connection's work goes on.
    bool QueueLinkWork(const char* what, CApcQueue::Apc call) override
    {
        // The work is told apart by its exact text. A name that matches none of the three goes to
        // the real queue and runs, so a renamed setup or teardown would no longer be recorded
        // here.
        const std::string work = what;
        if (work == "InitializeServerAPC(1)" || work == "InitializeServerAPC(0)")
            m_log->Add(work == "InitializeServerAPC(1)" ? "init(1)" : "init(0)");
        else if (work == "UnInitializeServerAPC")
            m_log->Add("uninit");
        else
            return CServerServiceApp::QueueLinkWork(what, std::move(call));
        // Reports the work as queued although nothing will run it, so the caller carries on as
        // after a successful start of the setup or teardown.
        return true;
    }
    void SetConsoleServer(std::unique_ptr<IConsoleServer> server)
    {
        CSingleLock lock(&m_serverLock, true);
        m_pServer = std::move(server);
    }

private:
    std::shared_ptr<CallLog> m_log;
};
