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
    }
    // The announced reconnection ends; the service goes on trying and the consoles, told nothing
    // of it, stay in their reconnecting state for the whole outage.
    ASSERT_TRUE(PollUntil([&] { return site.CountInLog("Reconnecting to the PBX ended: the attempt count") >= 1; },
                          15000, 50))
        << site.Log();
    EXPECT_TRUE(site.IsSettledDisconnected());
    ASSERT_TRUE(PollUntil([&] { return MillisecondsSince(down) >= 10000; }, 15000, 50));
    for (size_t i = 0; i < 2; ++i)
    {
        CScriptedConsole& console = i == 0 ? *first : *second;
        EXPECT_EQ(console.Count(AutoReconnectSucceeded), 0u) << "no console was told that reconnecting ended";
        SServerConnectionEvent ended;
        EXPECT_FALSE(console.WaitForRecord<SServerConnectionEvent>(
            ended, 0, [](const SServerConnectionEvent& e) { return e.code != 1; }, marks[i]))
            << "every connection event said that reconnecting goes on";
        marks[i] = console.Count();
    }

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
        // Five failed attempts told the consoles; the end of the announced reconnection and the
        // quiet attempts after it told them nothing.
        std::vector<long> ids = console.MessageIds();
        size_t failures = 0;
        for (size_t at = beforeLoss[i]; at < ids.size(); ++at)
            if (ids[at] == ServerConnectFailed)
                ++failures;
        EXPECT_EQ(failures, 5u);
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

TEST_F(PbxOutageTest, AStreamOutOfStepRemakesTheLinkWithinSeconds)
{
    // Before, a stray byte made the link wait for a frame length that never came, and only the
    // unanswered pings (35 s and more) ended it.
    struct Case
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a stray byte that is no frame id", std::string("\x41", 1)},
        {"a stray byte that looks like a frame id", std::string("\x03", 1)},
        {"half a frame", std::string("\x03\xC8\x00", 3) + "STATUS=0001"},
    };
    ASSERT_TRUE(site.Start()) << site.Log();
    std::unique_ptr<CScriptedConsole> console = site.LogIn("201");
    ASSERT_TRUE(console);
    for (const Case& c : cases)
    {
        ASSERT_TRUE(site.WaitForConnectedToPbx(10000)) << c.what << site.Log();
        const int connections = site.sim.ConnectionCount();
        const size_t mark = console->Count();
        Clock::time_point sent = Clock::now();
        site.sim.SendRaw(c.bytes);
        ASSERT_TRUE(PollUntil([&] { return site.sim.ConnectionCount() > connections; }, 20000, 10))
            << c.what << site.Log();
        long long remadeMs = MillisecondsSince(sent);
        ASSERT_TRUE(site.WaitForConnectedToPbx(10000)) << c.what << site.Log();
        std::printf("%s: link remade %lld ms after it, linked again %lld ms after it\n", c.what, remadeMs,
                    MillisecondsSince(sent));
        EXPECT_LT(remadeMs, 10000) << c.what;
        EXPECT_TRUE(console->WaitForMessage(InitialLoadFinished, 10000, nullptr, mark))
            << c.what << ": the console gets the site again";
    }
    EXPECT_TRUE(PollUntil([&] { return site.CountInLog("The stream from the PBX is out of step") == 3; }, 10000))
        << site.Log();
}
