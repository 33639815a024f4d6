// One logged-in console that floods the real Communications Manager, with the PBX simulator and
// other consoles on loopback: a flood of call commands stays within a bounded share of the queue to
// the PBX (memory stays bounded, and another console's command goes to the PBX in its turn), and a
// flood of ConnectedUsersListRequest leaves the other consoles' PBX events on time.
//
// The figures each test saw (memory, the other console's delays) go to its output.
#include "E2ESupport.h"

#include "ProcessFigures.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>

using namespace ConsoleProtocol;

namespace
{
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The record as a console writes it, nMessages times over.
template <class Record> std::string Repeated(const Record& record, size_t nMessages)
{
    CNetMessage message(Record::kId);
    Write(message, record);
    CNetMessageBytes bytes = EncodeNetMessage(message);
    const std::string one = std::string(bytes->begin(), bytes->end()) + "\x07\x07\x07";
    std::string block;
    for (size_t i = 0; i < nMessages; ++i)
        block += one;
    return block;
}

// A console that sends the same bytes again and again, as fast as the server reads them, until the
// flood is stopped.
class CFlood
{
public:
    CFlood(CScriptedConsole& console, std::string bytes) : m_bytes(std::move(bytes))
    {
        m_thread = std::thread(
            [this, &console]
            {
                while (!m_bStop.load() && console.SendRaw(m_bytes))
                    m_nSent += static_cast<long long>(m_bytes.size());
            });
    }
    ~CFlood() { Stop(); }
    void Stop()
    {
        m_bStop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    long long Sent() const { return m_nSent.load(); }
    // Waits until nBytes more than now have been sent; false when the flood did not get that far.
    bool SendsMore(long long nBytes) const
    {
        const long long target = Sent() + nBytes;
        return PollUntil([&] { return Sent() >= target; }, 30000);
    }

private:
    std::string m_bytes;
    std::atomic<bool> m_bStop{false};
    std::atomic<long long> m_nSent{0};
    std::thread m_thread;
};

// How much a flood sends: under a sanitizer the daemon is many times slower, and its memory is
// not measured.
#ifdef HALVENDRIX_SANITIZED
constexpr long long kFloodScale = 1;
#else
constexpr long long kFloodScale = 4;
#endif

class FloodE2ETest : public ::testing::Test
{
protected:
    pid_t DaemonPid() { return site.daemon ? site.daemon->Pid() : -1; }

    // Starts the site with nFlooders users of its own besides the site's (5001, 5002, ...), logs
    // the user 201 in as the ordinary console, then one console for each of those users, which
    // keep no messages.
    void StartWithFlooders(int nFlooders)
    {
        auto user = [](int i) { return std::to_string(5000 + i); };
        for (int i = 1; i <= nFlooders; ++i)
            site.extraUsers.push_back({user(i), "pw-" + user(i), false, 0});
        site.WriteConfiguration();
        ASSERT_TRUE(site.Start());
        ordinary = site.LogIn("201");
        ASSERT_TRUE(ordinary);
        for (int i = 1; i <= nFlooders; ++i)
        {
            flooders.push_back(std::make_unique<CScriptedConsole>());
            ASSERT_TRUE(flooders.back()->Connect("127.0.0.1", site.serverPort));
            ASSERT_EQ(flooders.back()->Login(user(i).c_str(), ("pw-" + user(i)).c_str()), ServerProvisioningData);
            flooders.back()->SetKeepMessages(false);
        }
    }

    CSiteUnderTest site;
    std::unique_ptr<CScriptedConsole> ordinary;
    std::vector<std::unique_ptr<CScriptedConsole>> flooders;
};
} // namespace

// One console sends Hangup for its own extension as fast as it can, while the PBX takes its time
// with every command. Its commands beyond its pace or share are refused (and logged once, with a count),
// the daemon's memory stays put, and another console's command reaches the PBX in its own turn:
// after at most a few of the flood's, not behind the flood's backlog. The flooder is not
// disconnected here, so that the flood lasts as long as the test needs.
TEST_F(FloodE2ETest, ACommandFloodKeepsItsShareAndAnotherConsolesCommandGoesThrough)
{
    site.environment["HALVENDRIX_CONSOLE_LIMITS"] = "floodRefusals=0";
    ASSERT_TRUE(site.Start());
    site.sim.SetReplyDelayMs(5);
    auto flooder = site.LogIn("202");
    auto other = site.LogIn("201");
    ASSERT_TRUE(flooder && other);
    flooder->SetKeepMessages(false);
    const long rssBeforeKiB = ProcStatusNumber(DaemonPid(), "VmRSS");

    SCommandHangup hangup;
    hangup.extension = 11002;
    const std::string floodCommand = "AT|!C=11002,H\r";
    const std::string otherCommand = "AT|!C=11001,F\r";
    CFlood flood(*flooder, Repeated(hangup, 1024));
    ASSERT_TRUE(flood.SendsMore(kFloodScale << 20));

    SCommandFlash flash;
    flash.extension = 11001;
    flash.digit = 0;
    const Clock::time_point sentAt = Clock::now();
    const int floodBefore = site.sim.CountReceived(floodCommand);
    ASSERT_TRUE(other->SendRecord(flash));
    const bool bReached = PollUntil([&] { return site.sim.CountReceived(otherCommand) == 1; }, 1000, 1);
    const double delayMs = MsSince(sentAt);
    // The flood goes on for a while longer; the daemon's memory is taken while it does.
    ASSERT_TRUE(flood.SendsMore(kFloodScale * (4 << 20)));
    const long rssDuringKiB = ProcStatusNumber(DaemonPid(), "VmRSS");
    flood.Stop();
    // The flooder stops and asks for the connected users: what it had sent waits in its socket,
    // which holds little, so it is answered soon.
    flooder->SetKeepMessages(true);
    const size_t mark = flooder->Count();
    const Clock::time_point stoppedAt = Clock::now();
    ASSERT_TRUE(flooder->SendRecord(SConnectedUsersListRequest()));
    EXPECT_TRUE(flooder->WaitForMessage(ConnectedUsersListResponse, 30000, nullptr, mark))
        << "a flooder that stopped is served again";
    const double stoppedMs = MsSince(stoppedAt);

    EXPECT_TRUE(bReached) << "another console's command reaches the PBX within a second of the flood";
    const std::vector<std::string> commands = site.sim.ReceivedCommands();
    auto at = std::find(commands.begin(), commands.end(), otherCommand);
    const long floodAhead = std::count(commands.begin(), at, floodCommand) - floodBefore;
    EXPECT_NE(at, commands.end());
    EXPECT_LT(floodAhead, 16) << "the other console's command waits for a turn, not for the flood's backlog";
    const int floodReceived = site.sim.CountReceived(floodCommand);
    printf("command flood: %.1f MB sent (%lld commands), %d reached the PBX; another console's command "
           "%s %.1f ms with %ld of the flood's ahead of it; daemon memory %ld KiB before, "
           "%ld KiB during (growth %ld KiB); %d refusal lines logged; the flooder's request after the flood "
           "answered in %.1f ms\n",
           static_cast<double>(flood.Sent()) / 1e6,
           flood.Sent() / static_cast<long long>(Repeated(hangup, 1).size()), floodReceived,
           bReached ? "reached the PBX after" : "had not reached the PBX after", delayMs, floodAhead,
           rssBeforeKiB, rssDuringKiB, rssDuringKiB - rssBeforeKiB,
           site.CountInLog("commands waiting for the PBX") + site.CountInLog("sends commands faster than"),
           stoppedMs);
#ifndef HALVENDRIX_SANITIZED
    EXPECT_LT(rssDuringKiB - rssBeforeKiB, 32 * 1024) << "the flood does not pile up in memory";
#endif
    // Refused over its pace or over its share of the queue, whichever it reaches first.
    auto refusalLines = [&]
    { return site.CountInLog("commands waiting for the PBX") + site.CountInLog("sends commands faster than"); };
    EXPECT_TRUE(PollUntil([&] { return refusalLines() > 0; }, 10000))
        << "the flood's commands beyond its pace or share are refused, with a line in the log";
    EXPECT_LE(refusalLines(), 2) << "the refusals are one line a minute";
    EXPECT_TRUE(other->IsConnected());
}

// One console floods ConnectedUsersListRequest; meanwhile PBX events reach the other consoles as
// they do without the flood, and the flooding console is answered too.
TEST_F(FloodE2ETest, ARequestFloodLeavesTheOtherConsolesEventsOnTime)
{
    ASSERT_TRUE(site.Start());
    // Counted by the flooding console's reader thread: it outlives that console.
    std::atomic<long> answers{0};
    auto flooder = site.LogIn("202");
    std::vector<std::unique_ptr<CScriptedConsole>> others;
    for (const char* extension : {"201", "203", "204"})
    {
        others.push_back(site.LogIn(extension));
        ASSERT_TRUE(others.back());
    }
    ASSERT_TRUE(flooder);
    flooder->SetKeepMessages(false);
    flooder->SetObserver(
        [&](const CNetMessage& message, Clock::time_point)
        {
            if (message.GetId() == ConnectedUsersListResponse)
                ++answers;
        });

    // The time from a status change on the PBX to its event at the last of the other consoles;
    // a negative time when an event did not arrive within the (generous) wait.
    // Before each event, beforeEvent has its say (during the flood: the flood is still being
    // answered).
    bool bOn = false;
    auto eventDelaysMs = [&](int nEvents, const std::function<bool()>& beforeEvent)
    {
        std::vector<double> delays;
        for (int i = 0; i < nEvents; ++i)
        {
            EXPECT_TRUE(beforeEvent());
            bOn = !bOn;
            std::vector<size_t> marks;
            for (auto& console : others)
                marks.push_back(console->Count());
            const Clock::time_point start = Clock::now();
            std::string error;
            EXPECT_TRUE(site.sim.Run([&](CSimPbx& pbx, std::vector<std::string>& events, std::string& e)
                                     { return pbx.SetDnd(11005, bOn, events, e); },
                                     error))
                << error;
            double delay = 0;
            for (size_t c = 0; c < others.size(); ++c)
            {
                SExtensionStatusChanged changed;
                if (!others[c]->WaitForRecord<SExtensionStatusChanged>(
                        changed, 3000,
                        [](const SExtensionStatusChanged& r)
                        {
                            return std::any_of(r.entries.begin(), r.entries.end(),
                                               [](const auto& entry) { return entry.url == 11005; });
                        },
                        marks[c]))
                {
                    delay = -1;
                    break;
                }
                delay = MsSince(start);
            }
            delays.push_back(delay);
        }
        return delays;
    };
    auto worst = [](const std::vector<double>& delays)
    {
        double max = 0;
        for (double d : delays)
            max = d < 0 ? 1e9 : std::max(max, d);
        return max;
    };
    auto median = [](std::vector<double> delays)
    {
        std::sort(delays.begin(), delays.end());
        return delays.empty() ? 0.0 : delays[delays.size() / 2];
    };

    const std::vector<double> quiet = eventDelaysMs(10, [] { return true; });
    CFlood flood(*flooder, Repeated(SConnectedUsersListRequest(), 4096));
    ASSERT_TRUE(flood.SendsMore(kFloodScale << 18));
    const long long sentBefore = flood.Sent();
    // Each event goes out while the flood is being answered: the flooding console is served too.
    const std::vector<double> flooded = eventDelaysMs(
        10,
        [&]
        {
            const long target = answers.load() + 200;
            return PollUntil([&] { return answers.load() >= target; }, 10000, 1);
        });
    const long long sentDuring = flood.Sent() - sentBefore;
    flood.Stop();

    printf("request flood: %.1f MB of ConnectedUsersListRequest sent while measuring (%ld answered in all); "
           "event to the other consoles: median %.1f ms, worst %.1f ms without the flood; median %.1f ms, "
           "worst %.1f ms during it\n",
           static_cast<double>(sentDuring) / 1e6, answers.load(), median(quiet), worst(quiet), median(flooded),
           worst(flooded));
    EXPECT_LT(worst(quiet), 3000);
    EXPECT_LT(worst(flooded), 1000) << "one console's flood holds the others' events back for milliseconds";
    for (auto& console : others)
        EXPECT_TRUE(console->IsConnected());
}

// Forty consoles flood call commands at once, far more than their pace and than the PBX takes,
// while an ordinary console works: every command of the ordinary console reaches the PBX (a burst at
// once and then one after the other) although the queue to the PBX is full, the floods are refused
// over their pace or share with a counted line, and a flooder whose flood has ended is served again.
TEST_F(FloodE2ETest, FortyFloodersAndAnOrdinaryConsoleLosesNoCommand)
{
    constexpr int kFlooders = 40;
    ASSERT_NO_FATAL_FAILURE(StartWithFlooders(kFlooders));
    // The PBX takes a command every 2 ms: fewer than the floods bring within their pace.
    site.sim.SetReplyDelayMs(2);

    // Each flooder sends a flood at once: many times its burst, its share and the PBX's pace. The
    // floods wait in the flooders' sockets while the daemon reads them a slice a turn.
    SCommandHangup hangup;
    hangup.extension = 11002;
    const std::string flood = Repeated(hangup, kFloodScale * 250);
    for (auto& flooder : flooders)
        ASSERT_TRUE(flooder->SendRaw(flood));

    // A burst of the ordinary console's commands, then more of them one after the other.
    SCommandFlash flash;
    flash.extension = 11001;
    flash.digit = 0;
    const std::string ordinaryCommand = "AT|!C=11001,F\r";
    constexpr int kBurst = 20;
    constexpr int kOneByOne = 10;
    Clock::time_point start = Clock::now();
    for (int i = 0; i < kBurst; ++i)
        ASSERT_TRUE(ordinary->SendRecord(flash));
    EXPECT_TRUE(PollUntil([&] { return site.sim.CountReceived(ordinaryCommand) >= kBurst; }, 20000, 1))
        << site.sim.CountReceived(ordinaryCommand) << " of the burst reached the PBX";
    const double burstMs = MsSince(start);
    const int floodReachedMeanwhile = site.sim.CountReceived("AT|!C=11002,H\r");
    double slowestMs = 0;
    for (int i = 1; i <= kOneByOne; ++i)
    {
        start = Clock::now();
        ASSERT_TRUE(ordinary->SendRecord(flash));
        EXPECT_TRUE(PollUntil([&] { return site.sim.CountReceived(ordinaryCommand) >= kBurst + i; }, 10000, 1))
            << "command " << i << " one after the other";
        slowestMs = std::max(slowestMs, MsSince(start));
    }
    EXPECT_EQ(site.sim.CountReceived(ordinaryCommand), kBurst + kOneByOne) << "none lost, none twice";

    // A flooder asks for the connected users behind its flood: it is answered once the daemon has
    // read (and refused) what it sent before.
    flooders[0]->SetKeepMessages(true);
    const size_t mark = flooders[0]->Count();
    start = Clock::now();
    ASSERT_TRUE(flooders[0]->SendRecord(SConnectedUsersListRequest()));
    EXPECT_TRUE(flooders[0]->WaitForMessage(ConnectedUsersListResponse, 30000, nullptr, mark))
        << "a flooder whose flood has ended is served again";
    const double stoppedMs = MsSince(start);

    printf("%d command floods of %zu commands each: %d of them reached the PBX while the ordinary console's "
           "burst of %d reached it in %.1f ms; its commands one by one in at most %.1f ms; a flooder's "
           "request behind its flood was answered after %.1f ms; %d pace lines, %d share lines logged\n",
           kFlooders, flood.size() / Repeated(hangup, 1).size(), floodReachedMeanwhile, kBurst, burstMs,
           slowestMs, stoppedMs, site.CountInLog("sends commands faster than"),
           site.CountInLog("commands waiting for the PBX"));
    // The lines reach the file with the logger's next batch.
    EXPECT_TRUE(PollUntil(
        [&]
        {
            return site.CountInLog("sends commands faster than") + site.CountInLog("commands waiting for the PBX") >=
                   kFlooders;
        },
        10000, 20))
        << "each flood is refused over its pace or its share, with a line";
    EXPECT_TRUE(ordinary->IsConnected());
    for (auto& flooder : flooders)
        EXPECT_TRUE(flooder->IsConnected());
}

// The site's consoles but two flood hang-ups and go on sending after their refusals, while an
// ordinary console sends its commands one after the other: none of the ordinary console's commands
// is lost, and every flooder that persists is disconnected with one line.
TEST_F(FloodE2ETest, SixtyOneFloodersThatPersistAreDisconnectedAndAnOrdinaryConsoleLosesNothing)
{
    constexpr int kFlooders = 61;
    ASSERT_NO_FATAL_FAILURE(StartWithFlooders(kFlooders));
    SCommandHangup hangup;
    hangup.extension = 11002;
    const std::string block = Repeated(hangup, 256);
    std::vector<std::unique_ptr<CFlood>> floods;
    for (auto& flooder : flooders)
        floods.push_back(std::make_unique<CFlood>(*flooder, block));

    SCommandFlash flash;
    flash.extension = 11001;
    flash.digit = 0;
    const std::string ordinaryCommand = "AT|!C=11001,F\r";
    constexpr int kCommands = 30;
    int nReached = 0;
    for (int i = 1; i <= kCommands; ++i)
    {
        ASSERT_TRUE(ordinary->SendRecord(flash));
        if (PollUntil([&] { return site.sim.CountReceived(ordinaryCommand) >= i; }, 10000, 1))
            ++nReached;
    }
    auto gone = [&]
    { return static_cast<int>(std::count_if(flooders.begin(), flooders.end(), [](auto& f) { return !f->IsConnected(); })); };
#ifdef HALVENDRIX_SANITIZED
    // Here not every flooder goes on sending far over its pace (below): the first to go is waited
    // for, not all of them, which never comes.
    PollUntil([&] { return gone() >= 1; }, 30000);
#else
    const bool bAllGone = PollUntil([&] { return gone() == kFlooders; }, 30000);
#endif
    floods.clear();
    const std::string line = "went on sending commands far over its pace";
    PollUntil([&] { return site.CountInLog(line) >= gone(); }, 10000);
    printf("%d persistent flooders: %d disconnected with %d lines; the ordinary console's %d commands: %d reached "
           "the PBX; %d of the floods' commands reached it\n",
           kFlooders,
           gone(), site.CountInLog(line), kCommands, site.sim.CountReceived(ordinaryCommand),
           site.sim.CountReceived("AT|!C=11002,H\r"));
    EXPECT_EQ(nReached, kCommands);
    EXPECT_EQ(site.sim.CountReceived(ordinaryCommand), kCommands) << "none lost, none twice";
#ifdef HALVENDRIX_SANITIZED
    // The daemon reads its consoles in turn many times slower here: a flooder whose unread refusals
    // fill its queue is no longer read, and so never goes on sending far over its pace. Those that
    // do are disconnected, each with its line.
    const int nGone = gone();
    EXPECT_GE(nGone, 1) << "flooders that persist are disconnected";
    EXPECT_EQ(site.CountInLog(line), nGone) << "with one line each";
#else
    EXPECT_TRUE(bAllGone) << "every flooder that persists is disconnected";
    EXPECT_EQ(site.CountInLog(line), kFlooders) << "with one line each";
#endif
    EXPECT_TRUE(ordinary->IsConnected());
}
