// The PBX going away and coming back while the consoles are logged in, and a Communications
// Manager started before the PBX listens: the link is never given up, the attempts are spaced,
// and the consoles hear of the loss and of the recovery and get the site again.
#include "E2ESupport.h"
#include "StatusVocabularies.h"

#include <chrono>
#include <cstdio>
#include <regex>

using namespace ConsoleProtocol;

namespace
{
using Clock = std::chrono::steady_clock;

long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The times of day (in ms) of the log's lines that hold the text, in their order.
std::vector<double> LineTimesMs(const std::string& log, const std::string& text)
{
    static const std::regex time(R"(\] - \d{4}-\w{3}-\d{2} (\d{2}):(\d{2}):(\d{2})(?:\.(\d{6}))? : )");
    std::vector<double> times;
    size_t start = 0;
    for (size_t end = log.find('\n'); end != std::string::npos; start = end + 1, end = log.find('\n', start))
    {
        const std::string line = log.substr(start, end - start);
        std::smatch match;
        if (line.find(text) == std::string::npos || !std::regex_search(line, match, time))
            continue;
        double ms = ((std::stoi(match[1]) * 60 + std::stoi(match[2])) * 60 + std::stoi(match[3])) * 1000.0;
        if (match[4].matched)
            ms += std::stoi(match[4]) / 1000.0;
        times.push_back(ms);
    }
    return times;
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
    // The tray's events follow the link's state as its observer is told, a moment after the change.
    EXPECT_TRUE(PollUntil([&] { return site.IsSettledDisconnected(); }, 5000, 20));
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

// After the announced reconnection ends, the attempts go on at the longest spacing without leaving
// one out: no gap between two attempts is longer than the longest spacing (it was once two of
// them, a PBX back after a reboot waiting up to two minutes).
TEST_F(PbxOutageTest, TheAttemptsAfterTheAnnouncedOnesComeAtTheLongestSpacingWithoutAGap)
{
    const double kLongestMs = 1000; // HALVENDRIX_PBX_RETRY_MS "200,1000"
    const std::string attempt = "PBX CONNECTION FAILURE Cannot open PV box connection";
    site.sim.SetRefuseConnections(true);
    ASSERT_TRUE(site.Launch());
    ASSERT_TRUE(PollUntil([&] { return site.CountInLog("Reconnecting to the PBX ended: the attempt count") >= 1; },
                          20000, 50))
        << site.Log();
    // The attempts before the line that ends the announced reconnection were announced.
    auto announcedIn = [&](const std::string& log)
    { return LineTimesMs(log.substr(0, log.find("Reconnecting to the PBX ended")), attempt).size(); };
    ASSERT_TRUE(PollUntil(
        [&]
        {
            const std::string log = site.Log();
            return LineTimesMs(log, attempt).size() >= announcedIn(log) + 5;
        },
        20000, 50))
        << site.Log();
    const std::string log = site.Log();
    const size_t announced = announcedIn(log);
    const std::vector<double> times = LineTimesMs(log, attempt);
    double longestGap = 0;
    for (size_t i = 1; i < times.size(); ++i)
    {
        const double gap = times[i] - times[i - 1];
        longestGap = std::max(longestGap, gap);
        // An attempt left out doubles a gap; a busy machine delays one by a few hundred ms at most.
        EXPECT_LE(gap, kLongestMs * 1.8) << "attempt " << i << " came late: an attempt was left out";
        if (i >= announced)
        {
            EXPECT_GE(gap, kLongestMs * 0.9) << "attempt " << i << ": the quiet attempts are spaced";
        }
    }
    std::printf("%zu attempts, %zu of them announced; longest gap %.0f ms at a longest spacing of %.0f ms\n",
                times.size(), announced, longestGap, kLongestMs);

    // The PBX is back: the link is made within one spacing.
    site.sim.SetRefuseConnections(false);
    Clock::time_point back = Clock::now();
    ASSERT_TRUE(site.WaitForConnectedToPbx(10000)) << site.Log();
    EXPECT_LT(MillisecondsSince(back), kLongestMs * 2.5);
}

namespace
{
// The gap of the link's first return as the Communications Manager measured it, -1 when it did not.
long long MeasuredGapMs(CSiteUnderTest& site)
{
    static const std::regex gap(R"(The PBX link is back after a gap of (-?\d+) ms)");
    std::smatch match;
    const std::string log = site.Log();
    return std::regex_search(log, match, gap) ? std::stoll(match[1]) : -1;
}

// The connected call of extension 11001 with line 11, as the console was sent it from mark on.
bool WaitForCallOf11001(CScriptedConsole& console, SCallInfoSystem& call, size_t mark, int timeoutMs = 20000)
{
    return console.WaitForRecord<SCallInfoSystem>(
        call, timeoutMs,
        [](const SCallInfoSystem& r)
        { return r.party == 11001 && r.otherParty == 11 && r.status == RelationshipConnected; },
        mark);
}

// Alice calls on line 11 and 201 answers; the console (logged in already) is sent the call.
bool AnsweredNamedCall(CSiteUnderTest& site, CScriptedConsole& console, SCallInfoSystem& call)
{
    const size_t mark = console.Count();
    return site.sim.IncomingCall(11, "201", "5551234", "Alice") &&
           PollUntil([&] { return site.sim.StateOf(11001).raw == SIM_RINGING; }, 10000) && site.sim.Answer(11001) &&
           WaitForCallOf11001(console, call, mark);
}
} // namespace

// The PBX link drops and the Communications Manager makes it again at once: the call the PBX kept
// is the same call. The console that stayed and one that logs in after the return are sent it with
// its caller's name and number, its identity, and its time from when it was answered.
TEST_F(PbxOutageTest, ACallGoesOnWithItsCallerIdentityAndTimeAcrossADropThatIsMadeGoodAtOnce)
{
    // A bound far above the few hundred milliseconds the link takes to come back, however busy the
    // machine.
    site.environment["HALVENDRIX_SAME_CALL_MS"] = "20000";
    ASSERT_TRUE(site.Start()) << site.Log();
    std::unique_ptr<CScriptedConsole> stayed = site.LogIn("202");
    ASSERT_TRUE(stayed);
    SCallInfoSystem before;
    ASSERT_TRUE(AnsweredNamedCall(site, *stayed, before)) << site.Log();
    ASSERT_TRUE(before.callId.has_value());
    EXPECT_FALSE(before.callId->IsEmpty());
    EXPECT_EQ(before.callerName, "Alice");
    // The call lasts a while before the drop, so that its time after the return tells from when it
    // counts.
    Clock::time_point answered = Clock::now();
    ASSERT_TRUE(PollUntil([&] { return MillisecondsSince(answered) >= 2500; }, 10000, 50));

    const size_t mark = stayed->Count();
    const int connections = site.sim.ConnectionCount();
    site.sim.DropConnections();
    ASSERT_TRUE(PollUntil([&] { return site.sim.ConnectionCount() > connections; }, 20000)) << site.Log();
    ASSERT_TRUE(site.WaitForConnectedToPbx(20000)) << site.Log();
    ASSERT_TRUE(stayed->WaitForMessage(InitialLoadFinished, 20000, nullptr, mark)) << site.Log();
    ASSERT_TRUE(PollUntil([&] { return site.CountInLog("each call still tied to the same parties goes on") >= 1; },
                          10000))
        << site.Log();
    std::printf("the link came back after a gap of %lld ms\n", MeasuredGapMs(site));

    // 201 logs in after the return: its call goes to it and to every other console.
    const size_t markLate = stayed->Count();
    std::unique_ptr<CScriptedConsole> late = site.LogIn("201");
    ASSERT_TRUE(late);
    for (CScriptedConsole* console : {stayed.get(), late.get()})
    {
        SCallInfoSystem after;
        ASSERT_TRUE(WaitForCallOf11001(*console, after, console == stayed.get() ? markLate : 0)) << site.Log();
        EXPECT_EQ(after.callerName, "Alice");
        EXPECT_EQ(after.callerNumber, before.callerNumber);
        EXPECT_EQ(after.callId, before.callId);
        EXPECT_GE(after.duration, 2) << "timed from the answer, not from the return";
    }
}

// An outage longer than the bound: the call the PBX still has may be another caller's by now (the
// caller may have hung up and another been answered at the same extension). It shows without a
// caller id, as a call of its own.
TEST_F(PbxOutageTest, AfterAnOutageLongerThanTheBoundTheCallShowsAsANewOneWithoutACaller)
{
    const long long kBoundMs = 300;
    site.environment["HALVENDRIX_SAME_CALL_MS"] = std::to_string(kBoundMs);
    ASSERT_TRUE(site.Start()) << site.Log();
    std::unique_ptr<CScriptedConsole> console = site.LogIn("202");
    ASSERT_TRUE(console);
    SCallInfoSystem before;
    ASSERT_TRUE(AnsweredNamedCall(site, *console, before)) << site.Log();
    ASSERT_TRUE(before.callId.has_value());

    site.sim.SetRefuseConnections(true);
    site.sim.DropConnections();
    Clock::time_point down = Clock::now();
    ASSERT_TRUE(PollUntil([&] { return !site.IsConnectedToPbx(); }, 10000)) << site.Log();
    ASSERT_TRUE(PollUntil([&] { return MillisecondsSince(down) >= 3 * kBoundMs; }, 10000, 20));
    site.sim.SetRefuseConnections(false);
    ASSERT_TRUE(site.WaitForConnectedToPbx(20000)) << site.Log();
    ASSERT_TRUE(PollUntil([&] { return site.CountInLog("every call shows as a new one") >= 1; }, 10000))
        << site.Log();
    // The gap runs from the newest answer of the PBX before the outage; a link the outage cut
    // before any answer proved its reports leaves it unknown, which is no short gap either.
    if (site.CountInLog("when it last heard the PBX is unknown") == 0)
    {
        EXPECT_GT(MeasuredGapMs(site), kBoundMs);
    }

    const size_t mark = console->Count();
    std::unique_ptr<CScriptedConsole> owner = site.LogIn("201");
    ASSERT_TRUE(owner);
    for (CScriptedConsole* c : {console.get(), owner.get()})
    {
        SCallInfoSystem after;
        ASSERT_TRUE(WaitForCallOf11001(*c, after, c == console.get() ? mark : 0)) << site.Log();
        EXPECT_EQ(after.callerName, "");
        EXPECT_EQ(after.callerNumber, "");
        ASSERT_TRUE(after.callId.has_value());
        EXPECT_NE(after.callId, before.callId);
    }
}
