// What connections that go again and again cost the log of the real Communications Manager, with
// the PBX simulator on loopback. Whatever a connection did before it went (a login message, a real
// login, a broadcast under way, nothing until the login time-out) and however it went (a reset, a
// close), each cause writes a line a minute: per address before a login, per user after, the next
// line telling how many were left out.
//
// The log bytes a second of a reset flood go to the output.
#include "E2ESupport.h"

#include "LoopbackSockets.h"
#include "ProcessFigures.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace ConsoleProtocol;

namespace
{
using Clock = std::chrono::steady_clock;

// The logins the fixture's site takes at once: every connection of a row may log in.
const std::string kOpenPace = "loginUserBurst=100000,loginAddressBurst=100000,throttleFailures=100000";

// A login message for a user the site does not have, as a console writes it.
std::string StrangerLogin()
{
    SUserJoin join;
    join.version = "7.31.1";
    join.extension = "8999";
    join.password = "nobody";
    CNetMessage message(join.kId);
    Write(message, join);
    CNetMessageBytes bytes = EncodeNetMessage(message);
    return std::string(bytes->begin(), bytes->end()) + "\x07\x07\x07";
}

// Closes a socket with a reset.
void Reset(int fd)
{
    struct linger reset = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(fd);
}

// The descriptors a process holds.
int OpenDescriptors(pid_t pid)
{
    int count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

class CLogGateSite
{
public:
    explicit CLogGateSite(const std::string& limits)
    {
        site.environment["HALVENDRIX_CONSOLE_LIMITS"] = kOpenPace + (limits.empty() ? "" : "," + limits);
    }
    ~CLogGateSite()
    {
        for (int fd : held)
            close(fd);
    }
    bool Start() { return site.Start(); }
    pid_t DaemonPid() { return site.daemon ? site.daemon->Pid() : -1; }
    std::string LogsFolder()
    {
        return std::filesystem::path(DaemonLogPath(site.root)).parent_path().string();
    }

    // A console of user 202 logs in from the address, takes its loads and resets.
    void LogInAndReset(const std::string& source)
    {
        CScriptedConsole console;
        console.SetSourceAddress(source);
        ASSERT_TRUE(console.Connect("127.0.0.1", site.serverPort));
        ASSERT_EQ(console.Login("202", SiteUser("202").password.c_str()), ServerProvisioningData);
        console.Reset();
    }

    // A PBX event that goes to every console: the do-not-disturb of extension 11006 changes.
    void Broadcast()
    {
        std::string error;
        m_bDnd = !m_bDnd;
        const bool bDnd = m_bDnd;
        EXPECT_TRUE(site.sim.Run([bDnd](CSimPbx& pbx, std::vector<std::string>& events, std::string& e)
                                 { return pbx.SetDnd(11006, bDnd, events, e); },
                                 error))
            << error;
    }

    CSiteUnderTest site;
    // Connections the test keeps open until the end.
    std::vector<int> held;

private:
    bool m_bDnd = false;
};

// One row: how each of the connections lives and goes, and the lines its causes write.
struct SGoing
{
    const char* name;
    // Limits of the run besides the open login pace.
    std::string limits;
    int nConnections;
    // The life of one connection from the address.
    std::function<void(CLogGateSite&, const std::string& source)> go;
    // The lines the row's causes write: each at most twice however many connections go (the
    // first, and one more should the row take over a minute); one of them at least is there.
    std::vector<std::string> lines;
    // The bytes the row may add to the log in all (0: a login's own lines are in it, which its
    // pace bounds).
    long long nMaxLogBytes;
};

std::ostream& operator<<(std::ostream& out, const SGoing& going)
{
    return out << going.name;
}

class LogGateE2ETest : public ::testing::TestWithParam<SGoing>
{
};

std::vector<SGoing> Goings()
{
    return {
        {"ResetAfterALoginMessage",
         "",
         200,
         [](CLogGateSite& gate, const std::string& source)
         {
             int fd = ConnectFrom(source, gate.site.serverPort);
             ASSERT_GE(fd, 0);
             const std::string login = StrangerLogin();
             ASSERT_EQ(send(fd, login.data(), login.size(), MSG_NOSIGNAL),
                       static_cast<ssize_t>(login.size()));
             Reset(fd);
         },
         {"InitialExtensionLoadPrompt", "socket error, "},
         4096},
        {"ResetAfterAdmission",
         "",
         200,
         [](CLogGateSite& gate, const std::string& source) { gate.LogInAndReset(source); },
         {"socket error, ", "Socket error on receive", "is not sent"},
         0},
        {"ResetDuringABroadcast",
         "",
         200,
         [](CLogGateSite& gate, const std::string& source)
         {
             gate.LogInAndReset(source);
             gate.Broadcast();
         },
         {"socket error, ", "Socket error on receive", "is not sent"},
         0},
        {"IdleUntilTheLoginTimeOut",
         "loginTimeoutMs=50",
         200,
         [](CLogGateSite& gate, const std::string& source)
         {
             int fd = ConnectFrom(source, gate.site.serverPort);
             ASSERT_GE(fd, 0);
             gate.held.push_back(fd);
         },
         {"has not logged in in time"},
         4096},
    };
}
} // namespace

TEST_P(LogGateE2ETest, ConnectionsThatGoWriteALinePerCause)
{
    const SGoing& going = GetParam();
    CLogGateSite gate(going.limits);
    ASSERT_TRUE(gate.Start()) << gate.site.Log();
    const std::string logs = gate.LogsFolder();
    ASSERT_TRUE(gate.site.LogFlushed());
    const int nDescriptors = OpenDescriptors(gate.DaemonPid());
    const long long nBytesBefore = FolderBytes(logs);
    const std::string before = gate.site.AllLogs();

    for (int i = 0; i < going.nConnections; ++i)
    {
        going.go(gate, "127.6.0.1");
        if (::testing::Test::HasFatalFailure())
            return;
    }
    // Every connection has ended once the daemon holds no more descriptors than before.
    ASSERT_TRUE(PollUntil([&] { return OpenDescriptors(gate.DaemonPid()) <= nDescriptors; }, 30000))
        << OpenDescriptors(gate.DaemonPid()) << " descriptors, " << nDescriptors << " before";
    ASSERT_TRUE(gate.site.LogFlushed());
    const long long nGrowth = FolderBytes(logs) - nBytesBefore;
    const std::string after = gate.site.AllLogs().substr(before.size());
    printf("%s: %d connections wrote %lld bytes of log\n", going.name, going.nConnections, nGrowth);

    auto count = [&after](const std::string& text)
    {
        int n = 0;
        for (size_t at = after.find(text); at != std::string::npos; at = after.find(text, at + 1))
            ++n;
        return n;
    };
    int nWritten = 0;
    for (const std::string& line : going.lines)
    {
        EXPECT_LE(count(line), 2) << line << "\n" << after;
        nWritten += count(line);
    }
    EXPECT_GE(nWritten, 1) << "the first line of a cause is written\n" << after;
    if (going.nMaxLogBytes > 0)
    {
        EXPECT_LE(nGrowth, going.nMaxLogBytes) << after;
    }
}

INSTANTIATE_TEST_SUITE_P(Goings, LogGateE2ETest, ::testing::ValuesIn(Goings()),
                         [](const ::testing::TestParamInfo<SGoing>& info)
                         { return std::string(info.param.name); });

namespace
{
constexpr int kStrangers = 4;
constexpr int kConnectionsEach = 500;

// Strangers connect from the address as fast as they can, each sending a login message and
// resetting: the connections made.
long ResetFlood(CLogGateSite& gate, const std::string& source)
{
    const std::string login = StrangerLogin();
    std::atomic<long> nConnections{0};
    std::vector<std::thread> strangers;
    for (int t = 0; t < kStrangers; ++t)
        strangers.emplace_back(
            [&]
            {
                for (int i = 0; i < kConnectionsEach; ++i)
                {
                    int fd = ConnectFrom(source, gate.site.serverPort);
                    if (fd < 0)
                        continue;
                    (void)!send(fd, login.data(), login.size(), MSG_NOSIGNAL);
                    Reset(fd);
                    ++nConnections;
                }
            });
    for (std::thread& stranger : strangers)
        stranger.join();
    return nConnections.load();
}
} // namespace

// Strangers connect from one address as fast as they can, send a login message and reset: what
// the log takes does not grow with the number of connections (a few lines in all, each cause once),
// so a flood of any length costs a few hundred bytes a second at most. The rate itself is printed.
TEST(LogGateFloodE2ETest, AResetFloodCostsTheLogAFewLinesHoweverManyConnections)
{
    CLogGateSite gate("");
    ASSERT_TRUE(gate.Start()) << gate.site.Log();
    const std::string logs = gate.LogsFolder();
    ASSERT_TRUE(gate.site.LogFlushed());
    const long long nBytesBefore = FolderBytes(logs);
    const Clock::time_point start = Clock::now();
    const long nConnections = ResetFlood(gate, "127.6.0.2");
    ASSERT_TRUE(gate.site.LogFlushed());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long long nGrowth = FolderBytes(logs) - nBytesBefore;
    printf("reset flood: %ld connections in %.1f s (%.0f a second); log %lld bytes, %.0f bytes a second\n",
           nConnections, seconds, nConnections / seconds, nGrowth, nGrowth / seconds);
    EXPECT_GE(nConnections, kStrangers * kConnectionsEach / 2);
    EXPECT_LT(nGrowth, 4096) << gate.site.AllLogs();
}

// The same flood while the PBX link is not up, in each state it may be in for a long time: being
// made (the PBX does not answer the negotiation), redirected to another manager, and away (the PBX
// refuses the link), the next attempt far off. The flood costs the log what it costs with the link
// up: no state makes a connection write a line of its own. (While the link was redirected, every
// connection wrote "Created and connected the proxy.": a flood filled the log with it.)
TEST(LogGateFloodE2ETest, AResetFloodCostsTheLogTheSameWhateverTheLinksState)
{
    struct LinkCase
    {
        const char* name;
        std::function<void(CPbxSimulator&)> pbx;
        // What shows that the link is in its state.
        std::function<bool(CLogGateSite&)> inState;
    } cases[] = {
        {"being made", [](CPbxSimulator& sim) { sim.SetAcPolicy(EAcPolicy::Silent); },
         [](CLogGateSite& gate) { return gate.site.sim.ConnectionCount() > 0; }},
        {"redirected", [](CPbxSimulator& sim) { sim.SetAcPolicy(EAcPolicy::Redirect, "127.0.0.9", 6100); },
         [](CLogGateSite& gate) { return gate.site.CountInAllLogs("The PBX redirects this manager to") > 0; }},
        {"away", [](CPbxSimulator& sim) { sim.SetRefuseConnections(true); },
         [](CLogGateSite& gate) { return gate.site.CountInAllLogs("Cannot open PV box connection") > 0; }},
    };
    for (const LinkCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CLogGateSite gate("");
        gate.site.environment["HALVENDRIX_PBX_RETRY_MS"] = "600000,600000";
        c.pbx(gate.site.sim);
        ASSERT_TRUE(gate.site.Launch());
        ASSERT_TRUE(PollUntil([&] { return c.inState(gate); }, 20000)) << gate.site.AllLogs();
        const std::string logs = gate.LogsFolder();
        // Nothing of the start is still on its way to the files once a stranger's line is there.
        const std::string marker = "InitialExtensionLoadPrompt";
        auto markerLine = [&](const std::string& source)
        {
            const int nBefore = gate.site.CountInAllLogs(marker);
            const std::string login = StrangerLogin();
            return PollUntil(
                [&]
                {
                    int fd = ConnectFrom(source, gate.site.serverPort);
                    if (fd >= 0)
                    {
                        (void)!send(fd, login.data(), login.size(), MSG_NOSIGNAL);
                        Reset(fd);
                    }
                    return gate.site.CountInAllLogs(marker) > nBefore;
                },
                20000, 200);
        };
        ASSERT_TRUE(markerLine("127.6.0.4")) << gate.site.AllLogs();
        const long long nBytesBefore = FolderBytes(logs);
        const long nConnections = ResetFlood(gate, "127.6.0.5");
        ASSERT_TRUE(markerLine("127.6.0.6")) << gate.site.AllLogs();
        const long long nGrowth = FolderBytes(logs) - nBytesBefore;
        printf("reset flood with the link %s: %ld connections; log %lld bytes\n", c.name, nConnections, nGrowth);
        EXPECT_GE(nConnections, kStrangers * kConnectionsEach / 2);
        EXPECT_LT(nGrowth, 4096) << gate.site.AllLogs();
    }
}

// Once the period of a cause is over, its next line tells how many were left out meanwhile (the
// period shortened for the test).
TEST(LogGateFloodE2ETest, TheNextLineOfACauseCountsThoseLeftOut)
{
    CLogGateSite gate("logLinePeriodMs=500");
    ASSERT_TRUE(gate.Start()) << gate.site.Log();
    const std::string login = StrangerLogin();
    const std::string counted = "InitialExtensionLoadPrompt (";
    int nConnections = 0;
    auto resetOne = [&]
    {
        int fd = ConnectFrom("127.6.0.3", gate.site.serverPort);
        if (fd < 0)
            return;
        (void)!send(fd, login.data(), login.size(), MSG_NOSIGNAL);
        Reset(fd);
        ++nConnections;
    };
    for (int i = 0; i < 50; ++i)
        resetOne();
    // Resets go on until the next line of the cause has come.
    ASSERT_TRUE(PollUntil(
        [&]
        {
            resetOne();
            return gate.site.CountInAllLogs(counted) > 0;
        },
        30000, 50));
    const std::string log = gate.site.AllLogs();
    const size_t at = log.find(counted);
    const long nLeftOut = std::atol(log.c_str() + at + counted.size());
    printf("%d connections; the second line of the cause: %s\n", nConnections,
           log.substr(at, log.find('\n', at) - at).c_str());
    EXPECT_GT(nLeftOut, 0);
    EXPECT_LT(nLeftOut, nConnections);
}
