// A user's pace and log lines hold across its logins, against the real Communications Manager and
// the PBX simulator: an operator who logs in, sends a burst and closes, again and again, gets no
// more commands to the PBX than one long login would, and logging in and out as fast as one can
// writes a few lines, not pages.
#include "E2ESupport.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>

using namespace ConsoleProtocol;

namespace
{
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class PaceE2ETest : public ::testing::Test
{
protected:
    CSiteUnderTest site;
};
} // namespace

// Logins themselves are not held back here: only the user's command pace (20 a second, 50 at
// once) stands between a re-logging operator and the PBX.
TEST_F(PaceE2ETest, ARelogginOperatorIsHeldToOneUsersBurstAndPace)
{
    site.environment["HALVENDRIX_CONSOLE_LIMITS"] = "loginUserBurst=1000,loginUserIntervalMs=1";
    ASSERT_TRUE(site.Start()) << site.Log();
    const CSiteUser& user = SiteUser("202");
    const std::string command = "AT|!C=11002,H\r";
    SCommandHangup hangup;
    hangup.extension = 11002;
    constexpr int kLogins = 20;
    constexpr int kBurst = 50;
    const Clock::time_point start = Clock::now();
    for (int login = 0; login < kLogins; ++login)
    {
        std::unique_ptr<CScriptedConsole> console = site.Connect();
        ASSERT_TRUE(console);
        ASSERT_EQ(console->Login(user.extension.c_str(), user.password.c_str()), ServerProvisioningData);
        for (int i = 0; i < kBurst; ++i)
            ASSERT_TRUE(console->SendRecord(hangup));
        // Its commands have all been read once the answer to a later request came.
        const size_t mark = console->Count();
        ASSERT_TRUE(console->SendRecord(SConnectedUsersListRequest()));
        ASSERT_TRUE(console->WaitForMessage(ConnectedUsersListResponse, 10000, nullptr, mark));
    }
    // What was queued reaches the PBX; nothing more comes after it.
    int reached = 0;
    PollUntil(
        [&]
        {
            const int now = site.sim.CountReceived(command);
            const bool bSteady = now == reached;
            reached = now;
            return bSteady && now > 0;
        },
        10000, 200);
    const double seconds = SecondsSince(start);
    const int allowed = kBurst + static_cast<int>(20 * seconds) + 1;
    printf("%d logins of one user sending %d commands each in %.2f s: %d reached the PBX (one login's burst and "
           "pace allow %d)\n",
           kLogins, kBurst, seconds, reached, allowed);
    EXPECT_GE(reached, kBurst) << "the first burst goes through";
    EXPECT_LE(reached, allowed) << "every login draws on the same pace";
    EXPECT_LT(reached, kLogins * kBurst);
    EXPECT_LE(site.CountInLog("User 202 sends commands faster than"), 2) << "and on the same lines of the log";
}

// One user logs in and out as fast as it can: its logins beyond a few are refused at once with the
// time to wait, and the log grows by a few hundred bytes a second at most after the first lines.
TEST_F(PaceE2ETest, LoginChurnWritesAFewLinesNotPages)
{
    ASSERT_TRUE(site.Start()) << site.Log();
    const CSiteUser& user = SiteUser("203");
    auto churn = [&](int nLogins, int& nAccepted, int& nRefused)
    {
        for (int i = 0; i < nLogins; ++i)
        {
            std::unique_ptr<CScriptedConsole> console = site.Connect();
            ASSERT_TRUE(console);
            const long lLast = console->Login(user.extension.c_str(), user.password.c_str());
            if (lLast == ServerProvisioningData)
                ++nAccepted;
            else if (lLast == JoinDeniedTimedDisconnectInProgress)
                ++nRefused;
            else
                ADD_FAILURE() << "login " << i << " ended with " << lLast;
        }
    };
    int nAccepted = 0;
    int nRefused = 0;
    // The first lines: the user's burst of logins and the first refusal's line.
    ASSERT_TRUE(site.LogFlushed());
    const size_t start0 = site.AllLogs().size();
    churn(8, nAccepted, nRefused);
    ASSERT_TRUE(site.LogFlushed());
    const size_t before = site.AllLogs().size();
    // A login writes who, from where and its result; leaving, that the user is gone.
    const std::string first = site.AllLogs().substr(start0, before - start0);
    const auto lines = std::count(first.begin(), first.end(), '\n');
    EXPECT_LE(lines, 6 * nAccepted + 2) << first;
    EXPECT_EQ(site.CountInAllLogs("Login of user 203 from 127.0.0.1"), nAccepted);
    const Clock::time_point start = Clock::now();
    int nAcceptedLater = 0;
    int nRefusedLater = 0;
    churn(300, nAcceptedLater, nRefusedLater);
    ASSERT_TRUE(site.LogFlushed());
    const double seconds = SecondsSince(start);
    const size_t grown = site.AllLogs().size() - before;
    printf("login churn: %d accepted and %d refused first; then %d accepted and %d refused in %.2f s, "
           "%zu bytes of log (%.0f a second)\n",
           nAccepted, nRefused, nAcceptedLater, nRefusedLater, seconds, grown, grown / seconds);
    EXPECT_EQ(nAccepted, 5) << "a burst of logins";
    EXPECT_GT(nRefusedLater, 250) << "then one every few seconds";
    // The flush's own broadcast line is in it; a login that got through writes a few lines.
    EXPECT_LE(grown, 400 + 300 * static_cast<size_t>(seconds + 1))
        << "a few hundred bytes a second; the lines were:\n"
        << site.AllLogs().substr(before, 4000);
}
