// An application object under a temporary runtime root, with its PBX connection work recorded
// instead of queued and a console server that records what it is asked.
#pragma once

#include "ServerServiceApp.h"
#include "TestRoot.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
    void AsyncInitializeServer(bool announce) override { m_log->Add(announce ? "init(1)" : "init(0)"); }
    void AsyncUninitializeServer() override { m_log->Add("uninit"); }
    // The connection sequence: its link state and the clock of its pace.
    CLinkConnection& Connection() { return m_connection; }
    void SetConsoleServer(std::unique_ptr<IConsoleServer> server)
    {
        CSingleLock lock(&m_serverLock, true);
        m_pServer = std::move(server);
    }

private:
    std::shared_ptr<CallLog> m_log;
};
