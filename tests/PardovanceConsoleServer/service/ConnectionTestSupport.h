// An application object in the test process that connects to the PBX simulator on loopback: its
// configuration names the simulator, its console server records every notice it is asked to send,
// and the PBX link writes into a recording status mirror.
#pragma once

#include "CPbxSimulator.h"
#include "CRecordingBoxLinkServices.h"
#include "Logger.h"
#include "ServerServiceApp.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class NoticeLog
{
public:
    void Add(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lines.push_back(line);
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_lines;
    }
    int Count(const std::string& prefix)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return static_cast<int>(std::count_if(m_lines.begin(), m_lines.end(),
                                              [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
    bool Has(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end();
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lines.clear();
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// The console server as the connection sequence sees it: every notice becomes one line.
class NoticeRecordingServer : public IConsoleServer
{
public:
    NoticeRecordingServer(std::shared_ptr<NoticeLog> log, std::shared_ptr<CRecordingBoxLinkServices> link)
        : m_log(std::move(log)), m_link(std::move(link))
    {
    }
    bool StartListening(int) override { return true; }
    void PostSendServerConnectionEvent(ServerConnectionEventCode code) override
    {
        m_log->Add("connectionEvent(" + std::to_string(code) + ")");
    }
    void PostHandleServerDisconnectSuceeded() override { m_log->Add("disconnectSucceeded"); }
    void SendServerShuttingDown(bool planned) override
    {
        m_log->Add(planned ? "shuttingDown(1)" : "shuttingDown(0)");
    }
    bool IsThereAnActiveStatus() override { return false; }

    void SendServerConnectFailed(BoxConnectionClosingReason reason, bool reload, const CString& proxyAddress,
                                 int proxyPort) override
    {
        m_log->Add("connectFailed(" + std::to_string(reason) + "," + (reload ? "1" : "0") + "," +
                   proxyAddress.str() + "," + std::to_string(proxyPort) + ")");
    }
    void SendServerConnectSucceeded(ServerConnectionState state) override
    {
        m_log->Add("connectSucceeded(" + std::to_string(state) + ")");
    }
    void SendServerDisconnectedFromPBX() override { m_log->Add("disconnectedFromPBX"); }
    void PostCancelAutoReconnectResponse() override { m_log->Add("cancelResponse"); }
    void PostAutoReconnectSucceeded(bool succeeded, BoxConnectionClosingReason reason) override
    {
        m_log->Add(succeeded ? std::string("autoReconnectSucceeded(1)")
                             : "autoReconnectSucceeded(0," + std::to_string(reason) + ")");
    }
    void PostConfigurationChangeWarningNotification() override { m_log->Add("configurationChangeWarning"); }
    void PostConfigurationChangedNotification() override { m_log->Add("configurationChanged"); }
    void PostSendNewConfigurationToAllUsers() override { m_log->Add("newConfiguration"); }
    void CorrectURLS() override { m_log->Add("correctURLs"); }
    std::vector<long> GetPrematureUsers() override { return premature; }
    void SendInfoToPrematureConnection(long user) override
    {
        m_log->Add("initialLoads(" + std::to_string(user) + ")");
    }
    void ClearPrematureFlag(long user) override
    {
        m_log->Add("notPremature(" + std::to_string(user) + ")");
        premature.erase(std::remove(premature.begin(), premature.end(), user), premature.end());
    }
    IBoxLinkNetServer* GetBoxLinkNetServer() override { return m_link.get(); }

    std::vector<long> premature;

private:
    std::shared_ptr<NoticeLog> m_log;
    std::shared_ptr<CRecordingBoxLinkServices> m_link;
};

class SimulatorConfiguration : public IServerConfigurationAccess
{
public:
    void InitInstance() override {}
    bool PopulateFromFile(const CString&, CString&) override { return true; }
    void SetServerIPs(const std::vector<CString>&) override {}
    bool SaveToFile(const CString&, CString&) override { return true; }
    CString GetHostIP() override { return "127.0.0.1"; }
    int GetPort() override { return port.load(); }
    int GetServerPort() override { return 6062; }

    std::atomic<int> port{0};
};

class ConnectionTestApp : public CServerServiceApp
{
public:
    using CServerServiceApp::CServerServiceApp;
    void SetConsoleServer(std::unique_ptr<IConsoleServer> server)
    {
        CSingleLock lock(&m_serverLock, true);
        m_pServer = std::move(server);
    }
    bool HasBoxConnector() { return GetLink().Current() != nullptr; }
    // Runs on the APC thread after everything queued so far.
    bool DrainApcQueue(int timeoutMs = 10000)
    {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> future = done->get_future();
        if (!QueueOnApcThread([done] { done->set_value(); }))
            return false;
        return future.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
    }
};

inline CBoxLinkTimings QuietLinkTimings()
{
    CBoxLinkTimings timings;
    timings.dwPingPeriodMs = 600000;
    timings.dwNotificationRefreshPeriodMs = 600000;
    timings.dwConnectTimeoutMs = 2000;
    return timings;
}

inline std::string TestLogText()
{
    Logger::Instance().Flush();
    return TestRoot::ReadFile(Logger::Instance().CurrentPath());
}

// The connection sequence's commands, as the simulator receives them, for a server port.
inline std::vector<std::string> ConnectionSequence(int serverPort, const std::string& enableEvents)
{
    return {"AC|REDIRECT " + std::to_string(serverPort),
            "AT|!TN\r",
            "AT|!tx0\r",
            "AT|V?\r",
            "AT|I3\r",
            "AT|T\r",
            enableEvents};
}

// An application object started in a temporary root, its console server recording notices, and
// the simulator it connects to.
class ConnectionTest : public ::testing::Test
{
protected:
    ConnectionTest()
    {
        unsetenv("NOTIFY_SOCKET");
        std::string error;
        EXPECT_TRUE(sim.Start(error)) << error;
        configuration->port = sim.Port();
        CServerServiceParts parts;
        parts.configuration = configuration;
        app = std::make_unique<ConnectionTestApp>(parts);
        app->SetBoxLinkTimings(QuietLinkTimings());
        // Retries follow each other quickly; once the announced reconnection ended, the next
        // attempt is far off unless a test shortens it.
        app->SetReconnectSpacing({10, 20000});
        app->SetCommandLine(0, nullptr);
        EXPECT_TRUE(app->InitInstance());
        auto server = std::make_unique<NoticeRecordingServer>(notices, link);
        consoleServer = server.get();
        app->SetConsoleServer(std::move(server));
    }
    ~ConnectionTest() override
    {
        app->ExitInstance();
        app.reset();
        sim.Stop();
    }

    bool StateIs(ServerConnectionState state, int timeoutMs = 10000)
    {
        return WaitFor([&] { return app->GetServerState() == state; }, timeoutMs);
    }
    bool Noticed(const std::string& line, int timeoutMs = 10000)
    {
        return WaitFor([&] { return notices->Has(line); }, timeoutMs);
    }
    bool Connect()
    {
        app->AsyncInitializeServer(false);
        return StateIs(STATE_CONNECTED) && app->DrainApcQueue();
    }
    char TrayEvent(ETrayEvent event) { return app->GetTrayEvent(event)->IsSet() ? '1' : '0'; }

    TestRoot root;
    CPbxSimulator sim;
    std::shared_ptr<SimulatorConfiguration> configuration = std::make_shared<SimulatorConfiguration>();
    std::shared_ptr<NoticeLog> notices = std::make_shared<NoticeLog>();
    std::shared_ptr<CRecordingBoxLinkServices> link = std::make_shared<CRecordingBoxLinkServices>();
    std::unique_ptr<ConnectionTestApp> app;
    NoticeRecordingServer* consoleServer = nullptr;
};
