// An administrator who flaps the PBX link through the tray monitor's socket, against the real
// Communications Manager and the PBX simulator: connections and disconnections asked for one after
// the other, each on a connection of its own, as fast as the tray's budget lets them in. However many
// come, the link is remade at most once in the reconnect spacing, the consoles hear of each change
// once, and the log grows by one setup's lines, not by a setup a request.
//
// The figures (remakes, log bytes, messages to the consoles) go to the output.
#include "E2ESupport.h"

#include "TrayChannel.h"
#include "TrayEvents.h"

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>

using namespace ConsoleProtocol;

namespace
{
using Clock = std::chrono::steady_clock;

// A connection (or a disconnection) asked for as the tray monitor asks for it: the request events
// are used opposite to their names, the other one cleared first. True when the service took it;
// one refused for its pace sets retrySeconds.
bool AskAsTheTray(const CTrayRequestClient& tray, bool connect, std::string& why, int& retrySeconds)
{
    using TrayChannel::Op;
    if (connect)
        return tray.Send({{Op::Reset, TRAY_SERVER_CONNECT_REQUEST}, {Op::Set, TRAY_SERVER_DISCONNECT_REQUEST}}, why,
                         &retrySeconds);
    return tray.Send({{Op::Reset, TRAY_SERVER_DISCONNECT_REQUEST}, {Op::Set, TRAY_SERVER_CONNECT_REQUEST}}, why,
                     &retrySeconds);
}

size_t CountOf(const std::vector<std::unique_ptr<CScriptedConsole>>& consoles, long id)
{
    size_t n = 0;
    for (const auto& console : consoles)
        n += console->Count(id);
    return n;
}

size_t CountAll(const std::vector<std::unique_ptr<CScriptedConsole>>& consoles)
{
    size_t n = 0;
    for (const auto& console : consoles)
        n += console->Count();
    return n;
}
} // namespace

TEST(LinkFlapE2ETest, AFlappingAdministratorRemakesTheLinkAtMostOnceInTheSpacing)
{
    CSiteUnderTest site;
    // A spacing far longer than the test: of the flap's connections only the first may remake the
    // link, whatever the speed of the machine.
    site.environment["HALVENDRIX_PBX_RETRY_MS"] = "600000,600000";
    ASSERT_TRUE(site.Start()) << site.Log();
    std::vector<std::unique_ptr<CScriptedConsole>> consoles;
    for (const char* extension : {"201", "202"})
    {
        consoles.push_back(site.LogIn(extension));
        ASSERT_TRUE(consoles.back());
    }
    ASSERT_TRUE(site.LogFlushed());
    const int nLinksBefore = site.sim.ConnectionCount();
    const size_t nLogBefore = site.AllLogs().size();
    const size_t nMessagesBefore = CountAll(consoles);
    const size_t nDisconnectedBefore = CountOf(consoles, ServerDisconnectedFromPBX);
    const size_t nLoadsBefore = CountOf(consoles, InitialLoadFinished);

    // Disconnection first: the link is up. The request channel's budget per account holds the
    // requests back as it holds any tray's: a connection over it is closed unanswered.
    CTrayRequestClient tray(site.root / "run/halvendrix", 10000);
    constexpr int kRequests = 100;
    int nTaken = 0;
    int nRefused = 0;
    int nHeldBack = 0;
    std::vector<bool> answers;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kRequests; ++i)
    {
        std::string why;
        int retrySeconds = 0;
        const bool taken = AskAsTheTray(tray, i % 2 == 1, why, retrySeconds);
        answers.push_back(taken);
        if (taken)
            ++nTaken;
        else if (why.find("refused") != std::string::npos)
        {
            ++nRefused;
            // Only connections are refused, for the spacing: the tray is told when to ask again.
            EXPECT_EQ(i % 2, 1) << "request " << i << ": " << why;
            EXPECT_GT(retrySeconds, 0) << "request " << i << ": " << why;
            EXPECT_LE(retrySeconds, 600) << "request " << i << ": " << why;
        }
        else if (why.find("did not answer") != std::string::npos || why.find("was not sent") != std::string::npos)
            ++nHeldBack; // the request channel's own pace closed the connection unread
        else
            ADD_FAILURE() << "request " << i << ": " << why;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    // The link settles: no change under way, and the simulator's count of links stays put.
    int nLinks = -1;
    ASSERT_TRUE(PollUntil(
        [&]
        {
            const int now = site.sim.ConnectionCount();
            const bool steady = now == nLinks && (site.IsConnectedToPbx() || site.IsSettledDisconnected());
            nLinks = now;
            return steady;
        },
        60000, 500))
        << site.Log();
    // What was logged has reached the files once they stay the same over more than a batch (the
    // link may be down: no PBX event's line can mark the end).
    size_t nLogSize = 0;
    int nSame = 0;
    ASSERT_TRUE(PollUntil(
        [&]
        {
            const size_t now = site.AllLogs().size();
            nSame = now == nLogSize ? nSame + 1 : 0;
            nLogSize = now;
            return nSame >= 3;
        },
        30000, 500));
    const int nRemakes = site.sim.ConnectionCount() - nLinksBefore;
    const size_t nLogBytes = site.AllLogs().size() - nLogBefore;
    const size_t nMessages = CountAll(consoles) - nMessagesBefore;
    const size_t nDisconnected = CountOf(consoles, ServerDisconnectedFromPBX) - nDisconnectedBefore;
    const size_t nLoads = CountOf(consoles, InitialLoadFinished) - nLoadsBefore;
    printf("%d tray requests (disconnect, connect, ...) in %.2f s: %d taken, %d refused, %d held back by the "
           "request channel; %d remakes of the PBX "
           "link; %zu bytes of log (%.0f a second); %zu messages to %zu consoles (%zu disconnection notices, %zu "
           "reloads)\n",
           kRequests, seconds, nTaken, nRefused, nHeldBack, nRemakes, nLogBytes, nLogBytes / seconds, nMessages,
           consoles.size(), nDisconnected, nLoads);

    // A person's disconnection and connection go through.
    ASSERT_GE(answers.size(), 2u);
    EXPECT_TRUE(answers[0]) << "the first disconnection";
    EXPECT_TRUE(answers[1]) << "the first connection";
    EXPECT_GT(nRefused, 0) << "connections within the spacing are refused";
    EXPECT_LE(nRemakes, 1) << "one remake in the spacing";
    EXPECT_LE(nDisconnected, 2 * consoles.size()) << "each console hears of a change once";
    EXPECT_LE(nLoads, consoles.size());
    // Two teardowns and a setup (about 12 KB), and a line a minute for each cause of a refusal; a
    // setup a request wrote over 13 KB.
    EXPECT_LE(nLogBytes, 32u * 1024) << site.AllLogs().substr(nLogBefore, 8000);

    // An administrator's console that asks for a connection within the spacing is told that it was
    // refused for its pace, and when to ask again.
    SServerConnect connect;
    connect.pbxAddress = "127.0.0.1";
    connect.pbxPort = site.sim.Port();
    const size_t mark = consoles[0]->Count();
    ASSERT_TRUE(consoles[0]->SendRecord(connect));
    SServerConnectFailed failed;
    ASSERT_TRUE(consoles[0]->WaitForRecord(failed, 10000, {}, mark)) << site.Log();
    EXPECT_GT(failed.retryAfterSeconds.value_or(0), 0);
    EXPECT_LE(failed.retryAfterSeconds, 600);
    EXPECT_TRUE(site.daemon->Running());
}
