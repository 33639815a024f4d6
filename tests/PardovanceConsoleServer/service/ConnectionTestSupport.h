// The PBX connection in the test process, connecting to the PBX simulator on loopback: its
// configuration names the simulator, its work runs on a thread of the test, its console server
// records every notice it is asked to send, and the PBX link writes into the site state and
// reports to the connection, as in the daemon.
#pragma once

#include "ApcThread.h"
#include "CPbxSimulator.h"
#include "LinkConnection.h"
#include "Logger.h"
#include "SiteState.h"
#include "TestRoot.h"
#include "WaitableTimer.h"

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

// The console server as the connection sequence sees it: every notice becomes one line. The final
// teardown ends it: it is then gone, as the service's is.
class NoticeRecordingConsoles : public IConsoleConnectionNotices, public ILinkConsoles
{
public:
    explicit NoticeRecordingConsoles(std::shared_ptr<NoticeLog> log) : m_log(std::move(log)) {}
    bool WithNotices(const std::function<void(IConsoleConnectionNotices&)>& call) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (!m_bPresent)
            return false;
        call(*this);
        return true;
    }
    void EndConsoleServer() override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (m_bPresent)
            m_log->Add("shuttingDown(0)");
        m_bPresent = false;
    }
    bool IsPresent()
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        return m_bPresent;
    }

    void PostSendServerConnectionEvent(ServerConnectionEventCode code) override
    {
        m_log->Add("connectionEvent(" + std::to_string(code) + ")");
    }
    void PostHandleServerDisconnectSuceeded() override
    {
        m_log->Add("disconnectSucceeded");
        MarkConnectedPremature();
    }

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
    void PostNotifyAllConnectedUsersOfConnectionLoss() override
    {
        m_log->Add("connectionLost");
        MarkConnectedPremature();
    }
    void PostNotifyAllConnectedUsersOfIncorrectFwVersion() override { m_log->Add("incorrectFirmware"); }
    void MarkAllConnectedUsersAsPremature() override
    {
        m_log->Add("allPremature");
        MarkConnectedPremature();
    }

    std::vector<long> premature;
    // The consoles logged in: as the server's, each waits for its loads again once marked.
    std::vector<long> connected;

private:
    void MarkConnectedPremature()
    {
        for (long user : connected)
            if (std::find(premature.begin(), premature.end(), user) == premature.end())
                premature.push_back(user);
    }

    std::shared_ptr<NoticeLog> m_log;
    std::recursive_mutex m_lock;
    bool m_bPresent = true;
};

class SimulatorConfiguration : public ILinkConfiguration
{
public:
    CString GetHostIP() override { return "127.0.0.1"; }
    int GetPort() override { return port.load(); }
    int GetServerPort() override { return 6062; }

    std::atomic<int> port{0};
};

// The APC thread of the test: the connection work runs on it in the order queued.
class TestWorkQueue : public ILinkWorkQueue
{
public:
    bool Start() { return m_thread.Start(); }
    void Stop()
    {
        m_timer.Cancel();
        m_thread.Stop();
    }
    bool QueueLinkWork(const char*, CApcQueue::Apc call) override
    {
        return QueueOnApcThread(std::move(call));
    }
    bool QueueLinkWorkAfter(DWORD delayMs, CApcQueue::Apc call) override
    {
        {
            std::lock_guard<std::mutex> lock(m_delaysLock);
            m_delays.push_back(delayMs);
        }
        return m_thread.IsRunning() && m_timer.Set(delayMs, 0, std::move(call), m_thread.GetQueue());
    }
    // The delays of the timed calls asked for so far, in order.
    std::vector<DWORD> Delays()
    {
        std::lock_guard<std::mutex> lock(m_delaysLock);
        return m_delays;
    }
    void CancelLinkWorkAfter() override { m_timer.Cancel(); }
    bool QueueOnApcThread(CApcQueue::Apc call) { return m_thread.Queue(std::move(call)); }
    // Runs on the thread after everything queued so far.
    bool Drain(int timeoutMs = 10000)
    {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> future = done->get_future();
        if (!QueueOnApcThread([done] { done->set_value(); }))
            return false;
        return future.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
    }

private:
    CApcThread m_thread;
    CWaitableTimer m_timer{false};
    std::mutex m_delaysLock;
    std::vector<DWORD> m_delays;
};

// The states the link's observer is told of, in order.
class StateLog
{
public:
    void Add(ServerConnectionState state)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_states.push_back(state);
    }
    std::vector<ServerConnectionState> States()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_states;
    }
    // The last state told, STATE_UNKNOWN before any.
    ServerConnectionState Last()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_states.empty() ? STATE_UNKNOWN : m_states.back();
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_states.clear();
    }

private:
    std::mutex m_lock;
    std::vector<ServerConnectionState> m_states;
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

// The connection sequence with the doubles above, its state observed, and the simulator it
// connects to.
class ConnectionTest : public ::testing::Test
{
protected:
    ConnectionTest()
    {
        std::string error;
        EXPECT_TRUE(sim.Start(error)) << error;
        configuration->port = sim.Port();
        EXPECT_TRUE(work.Start());
        // Retries follow each other quickly; once the announced reconnection ended, the next
        // attempt is far off unless a test shortens it. Every link that came up counts as proven
        // unless a test sets a proven time.
        connection = std::make_unique<CLinkConnection>(*configuration, &siteState, work, *consoles,
                                                       CReconnectSpacing{10, 20000, 0});
        connection->SetBoxLinkTimings(QuietLinkTimings());
        connection->GetLinkState().SetObserver([this](ServerConnectionState state) { observed.Add(state); });
        connection->GetLinkState().SetState(STATE_DISCONNECTED);
    }
    ~ConnectionTest() override
    {
        connection->UnInitializeServer(true, false);
        work.Stop();
        connection->GetLinkState().SetObserver(nullptr);
        connection.reset();
        sim.Stop();
    }

    bool StateIs(ServerConnectionState state, int timeoutMs = 10000)
    {
        return WaitFor([&] { return connection->GetServerState() == state; }, timeoutMs);
    }
    bool Noticed(const std::string& line, int timeoutMs = 10000)
    {
        return WaitFor([&] { return notices->Has(line); }, timeoutMs);
    }
    bool Connect()
    {
        connection->AsyncInitializeServer(false);
        return StateIs(STATE_CONNECTED) && DrainApcQueue();
    }
    bool DrainApcQueue() { return work.Drain(); }
    // A console's connection request naming the PBX at `port` on loopback; taken, it sets that port
    // in the configuration, as the console server does.
    IServerControl::ERequestAnswer ConsoleConnects(int port, int64_t* pWaitMs = nullptr)
    {
        int64_t waitMs = 0;
        const IServerControl::ERequestAnswer answer =
            connection->Connect(CPbxAddress("127.0.0.1", port), [this, port] { configuration->port = port; }, waitMs);
        if (pWaitMs)
            *pWaitMs = waitMs;
        return answer;
    }
    bool HasBoxConnector() { return connection->GetLink().Current() != nullptr; }
    // The tray monitor's request for a disconnection, as the service takes and checks it.
    void DisconnectAsTheTrayAsks()
    {
        ASSERT_EQ(connection->AskForChange(CLinkConnection::EChange::Disconnect, "the tray monitor"),
                  IServerControl::ERequestAnswer::Taken);
        connection->DisconnectAsTheTrayAsks();
    }

    TestRoot root;
    CPbxSimulator sim;
    std::shared_ptr<SimulatorConfiguration> configuration = std::make_shared<SimulatorConfiguration>();
    std::shared_ptr<NoticeLog> notices = std::make_shared<NoticeLog>();
    std::shared_ptr<NoticeRecordingConsoles> consoles = std::make_shared<NoticeRecordingConsoles>(notices);
    CSiteState siteState;
    TestWorkQueue work;
    StateLog observed;
    std::unique_ptr<CLinkConnection> connection;
};
