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

    CSiteUnderTest site;
};
} // namespace

// One console sends Hangup for its own extension as fast as it can, while the PBX takes its time
// with every command. Its commands beyond its share are refused (and logged once, with a count),
// the daemon's memory stays put, and another console's command reaches the PBX in its own turn:
// after at most a few of the flood's, not behind the flood's backlog.
TEST_F(FloodE2ETest, ACommandFloodKeepsItsShareAndAnotherConsolesCommandGoesThrough)
{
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

    EXPECT_TRUE(bReached) << "another console's command reaches the PBX within a second of the flood";
    const std::vector<std::string> commands = site.sim.ReceivedCommands();
    auto at = std::find(commands.begin(), commands.end(), otherCommand);
    const long floodAhead = std::count(commands.begin(), at, floodCommand) - floodBefore;
    EXPECT_NE(at, commands.end());
    EXPECT_LT(floodAhead, 16) << "the other console's command waits for a turn, not for the flood's backlog";
    const int floodReceived = site.sim.CountReceived(floodCommand);
    printf("command flood: %.1f MB sent (%lld commands), %d reached the PBX; another console's command "
           "%s %.1f ms with %ld of the flood's ahead of it; daemon memory %ld KiB before, "
           "%ld KiB during (growth %ld KiB); %d refusal lines logged\n",
           static_cast<double>(flood.Sent()) / 1e6,
           flood.Sent() / static_cast<long long>(Repeated(hangup, 1).size()), floodReceived,
           bReached ? "reached the PBX after" : "had not reached the PBX after", delayMs, floodAhead,
           rssBeforeKiB, rssDuringKiB, rssDuringKiB - rssBeforeKiB, site.CountInLog("commands waiting for the PBX"));
#ifndef HALVENDRIX_SANITIZED
    EXPECT_LT(rssDuringKiB - rssBeforeKiB, 32 * 1024) << "the flood does not pile up in memory";
#endif
    EXPECT_TRUE(PollUntil([&] { return site.CountInLog("commands waiting for the PBX") > 0; }, 10000))
        << "the flood's commands beyond its share are refused, with a line in the log";
    EXPECT_LE(site.CountInLog("commands waiting for the PBX"), 2) << "the refusals are one line a minute";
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
