// The PBX going away and coming back while the consoles are logged in, and a Communications
// Manager started before the PBX listens: the link is never given up, the attempts are spaced,
// and the consoles hear of the loss and of the recovery and get the site again.
#include "E2ESupport.h"

#include <chrono>
#include <cstdio>

using namespace ConsoleProtocol;

namespace
{
using Clock = std::chrono::steady_clock;

long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class PbxOutageTest : public ::testing::Test
{
protected:
    // Short spacing: 200 ms doubling to 1 s, so the announced reconnection ends after about 3.4 s
    // and the quiet attempts follow every second.
    PbxOutageTest() { site.environment["HALVENDRIX_PBX_RETRY_MS"] = "200,1000"; }
    CSiteUnderTest site;
};
} // namespace

TEST_F(PbxOutageTest, APbxDownForTenSecondsIsReconnectedAndTheConsolesSeeTheLossAndTheRecovery)
{
    ASSERT_TRUE(site.Start()) << site.Log();
    std::unique_ptr<CScriptedConsole> first = site.LogIn("201");
    std::unique_ptr<CScriptedConsole> second = site.LogIn("202");
    ASSERT_TRUE(first && second);
    std::vector<size_t> marks{first->Count(), second->Count()};
    const std::vector<size_t> beforeLoss = marks;

    // The PBX restarts: its link drops and it refuses connections for ten seconds.
    site.sim.SetRefuseConnections(true);
    site.sim.DropConnections();
    Clock::time_point down = Clock::now();
    for (size_t i = 0; i < 2; ++i)
    {
        CScriptedConsole& console = i == 0 ? *first : *second;
        SServerConnectionEvent reconnecting;
        ASSERT_TRUE(console.WaitForRecord(reconnecting, 5000, {}, marks[i])) << site.Log();
        EXPECT_EQ(reconnecting.code, 1);
        EXPECT_TRUE(console.WaitForMessage(ServerConnectionLost, 5000, nullptr, marks[i]));
        // The announced reconnection ends with its notice; the service goes on trying.
        SAutoReconnectSucceeded ended;
        ASSERT_TRUE(console.WaitForRecord(ended, 10000, {}, marks[i])) << site.Log();
        EXPECT_EQ(ended.reconnected, 0);
        ASSERT_TRUE(ended.closingReason.has_value());
        marks[i] = console.Count();
    }
    EXPECT_TRUE(site.IsSettledDisconnected());
    ASSERT_TRUE(PollUntil([&] { return MillisecondsSince(down) >= 10000; }, 15000, 50));

    site.sim.SetRefuseConnections(false);
    Clock::time_point back = Clock::now();
    ASSERT_TRUE(site.WaitForConnectedToPbx(10000)) << site.Log();
    long long reconnectMs = MillisecondsSince(back);
    std::printf("PBX back after %lld ms down: linked again %lld ms later\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(back - down).count()),
                reconnectMs);
    RecordProperty("reconnect_ms", static_cast<int>(reconnectMs));
    // Quiet attempts come every second: the link is back within one spacing and the sequence.
    EXPECT_LT(reconnectMs, 5000);

    for (size_t i = 0; i < 2; ++i)
    {
        CScriptedConsole& console = i == 0 ? *first : *second;
        SAutoReconnectSucceeded recovered;
        ASSERT_TRUE(console.WaitForRecord<SAutoReconnectSucceeded>(
            recovered, 10000, [](const SAutoReconnectSucceeded& r) { return r.reconnected == 1; }, marks[i]))
            << site.Log();
        EXPECT_TRUE(console.WaitForMessage(ServerConnectSucceeded, 10000, nullptr, marks[i]));
        EXPECT_TRUE(console.WaitForMessage(InitialLoadFinished, 10000, nullptr, marks[i]))
            << "the consoles get the site again";
        // Five failed attempts and the end of the announced reconnection told the consoles; the
        // quiet attempts after it told them nothing.
        std::vector<long> ids = console.MessageIds();
        size_t failures = 0;
        for (size_t at = beforeLoss[i]; at < ids.size(); ++at)
            if (ids[at] == ServerConnectFailed)
                ++failures;
        EXPECT_EQ(failures, 6u);
    }
    EXPECT_GE(site.CountInLog("PBX CONNECTION FAILURE Cannot open PV box connection"), 7)
        << "the attempts went on after the announced reconnection ended";
}

TEST_F(PbxOutageTest, ADaemonStartedBeforeThePbxListensConnectsOnceItDoes)
{
    site.sim.SetRefuseConnections(true);
    ASSERT_TRUE(site.Launch());
    ASSERT_TRUE(PollUntil(
        [&] { return site.CountInLog("PBX CONNECTION FAILURE Cannot open PV box connection") >= 2; }, 10000))
        << site.Log();
    // A console logs in while there is no PBX: it is admitted and waits for the site.
    std::unique_ptr<CScriptedConsole> console = site.Connect();
    ASSERT_TRUE(console);
    ASSERT_EQ(console->Login("202", SiteUser("202").password.c_str()), ServerProvisioningData);
    EXPECT_EQ(console->Count(InitialLoadFinished), 0u);

    site.sim.SetRefuseConnections(false);
    Clock::time_point listening = Clock::now();
    ASSERT_TRUE(site.WaitForConnectedToPbx(10000)) << site.Log();
    std::printf("the PBX listened: linked %lld ms later\n", MillisecondsSince(listening));
    EXPECT_EQ(site.sim.ConnectionCount(), 1);
    EXPECT_TRUE(console->WaitForMessage(InitialLoadFinished, 10000)) << "the waiting console gets its loads";
    SAutoReconnectSucceeded recovered;
    EXPECT_TRUE(console->WaitForRecord(recovered, 5000));
    EXPECT_EQ(recovered.reconnected, 1);
}
