// A return of the PBX link through the connection, the link and the site state together, against
// the PBX simulator: when the return is proven short the calls go on as they were; otherwise every
// call is a new one, with no caller name rather than a wrong one.
#include "ConnectionTestSupport.h"
#include "AdmittedSide.h"

#include <atomic>
#include <memory>
#include <gtest/gtest.h>
#include <optional>

namespace
{
// The connection with the link's and the site state's clock in the test's hands: the gap of a
// return is what the test sets the clock to, whatever the machine's pace.
class ConnectionReturnTest : public ConnectionTest
{
protected:
    ConnectionReturnTest()
    {
        CBoxLinkTimings timings = QuietLinkTimings();
        timings.dwProofProbeMs = 20;
        // The clock outlives this fixture: the link's thread may read it while the base class
        // ends the connection.
        timings.steadyMsClock = [clock = m_clock] { return clock->load(); };
        connection->SetBoxLinkTimings(timings);
        siteState.SetMillisecondClock([clock = m_clock] { return clock->load(); });
        sim.SetCallerIdFormat(SIM_CID_MDMF); // the caller's number and name
    }
    std::optional<int64_t> LastHeard()
    {
        CBoxConnector* link = connection->GetLink().Current();
        return link ? link->GetLastHeardMs() : std::nullopt;
    }
    // The call on line 11, answered by 11001, shows with that caller name.
    bool ShowsCall(const std::string& name)
    {
        return WaitFor(
            [&]
            {
                std::optional<SiteChange::CallSide> side = AdmittedSide(siteState, 11001, 11);
                return side && side->name == name && siteState.GetLineStatus(11) == LineConnected;
            });
    }
    // Olga's call on line 11, answered by 11001 and shown with her name: its call id, none when
    // it does not show.
    std::optional<CString> AnsweredOlga()
    {
        if (!Connect() || !sim.IncomingCall(11, "201", "6135558011", "Olga Stale") || !sim.Answer(11001) ||
            !ShowsCall("Olga Stale"))
            return std::nullopt;
        return AdmittedSide(siteState, 11001, 11)->callId;
    }
    // The PBX answers a probe at the clock's ms: every report so far is proven then.
    bool ProbeAnsweredAt(int64_t ms)
    {
        clockMs = ms;
        return WaitFor([&] { return LastHeard() == ms; });
    }
    // Dropped by the PBX; true once the link is back with the statuses of the return.
    bool DroppedAndBack()
    {
        const int before = sim.ConnectionCount();
        sim.DropConnections();
        return WaitFor([&] { return sim.ConnectionCount() > before && StateIs(STATE_CONNECTED, 0); }) &&
               WaitFor([&] { return AdmittedSide(siteState, 11001, 11).has_value(); });
    }

    std::shared_ptr<std::atomic<int64_t>> m_clock = std::make_shared<std::atomic<int64_t>>(1000 * 1000);
    std::atomic<int64_t>& clockMs = *m_clock;
};
} // namespace

// The tester's case: the PBX's reports lag nine seconds, the call on the line ends and another is
// answered by the same extension, and the link drops with the reports held back. The link had
// heard nothing of that: the last answer it had was to a request sent before the lag, seconds
// before the drop, so the return is long and the call shows as a new one without a name. (An
// orderly close counted as hearing the PBX took the return for a gap of milliseconds and showed
// the new caller under the old caller's name, timed from the old call's start.)
TEST_F(ConnectionReturnTest, ReportsHeldBackAndLostWithTheLinkMakeTheCallANewOneWithoutAName)
{
    const std::optional<CString> olga = AnsweredOlga();
    ASSERT_TRUE(olga);
    ASSERT_TRUE(ProbeAnsweredAt(1001 * 1000));

    sim.SetReplyDelayMs(9000);
    clockMs = 1002 * 1000;
    ASSERT_TRUE(sim.Hangup(11));
    ASSERT_TRUE(sim.IncomingCall(11, "201", "6135558012", "Nora Fresh"));
    clockMs = 1004500;
    ASSERT_TRUE(sim.Answer(11001));
    clockMs = 1006500;
    sim.SetReplyDelayMs(0);
    ASSERT_TRUE(DroppedAndBack()) << TestLogText();

    const std::optional<SiteChange::CallSide> side = AdmittedSide(siteState, 11001, 11);
    ASSERT_TRUE(side);
    EXPECT_EQ(side->name, "") << "the caller of the new call is not named by another call's name";
    EXPECT_NE(side->callId, *olga);
    EXPECT_EQ(side->duration, 0) << "timed from the return, not from the first call's start";
}

// A drop just after the PBX answered a probe is a short return: the call goes on with its name,
// identity and start.
TEST_F(ConnectionReturnTest, ADropJustAfterAnAnsweredProbeKeepsTheCall)
{
    const std::optional<CString> olga = AnsweredOlga();
    ASSERT_TRUE(olga);
    ASSERT_TRUE(ProbeAnsweredAt(1005 * 1000));
    clockMs = 1005300;
    ASSERT_TRUE(DroppedAndBack()) << TestLogText();

    const std::optional<SiteChange::CallSide> side = AdmittedSide(siteState, 11001, 11);
    ASSERT_TRUE(side);
    EXPECT_EQ(side->name, "Olga Stale");
    EXPECT_EQ(side->callId, *olga);
    EXPECT_EQ(side->duration, 5) << "timed from the answer before the return";
}

// A restart of the PBX, however quick the simulator could make it, keeps the PBX unreachable for a
// boot time no PBX undercuts: the return is never short, and a call answered on the same line
// by the same extension meanwhile is a new one without the old caller's name. Real time here: the
// boot is what makes the gap.
TEST_F(ConnectionTest, ARestartOfThePbxIsNeverAShortReturn)
{
    CBoxLinkTimings timings = QuietLinkTimings();
    timings.dwProofProbeMs = 20;
    connection->SetBoxLinkTimings(timings);
    connection->SetReconnectSpacing({50, 300, 0});
    sim.SetBootMs(0); // as quick as the simulator lets a PBX be
    sim.SetCallerIdFormat(SIM_CID_MDMF);
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(sim.IncomingCall(11, "201", "6135558021", "Paula Prior"));
    ASSERT_TRUE(sim.Answer(11001));
    ASSERT_TRUE(WaitFor(
        [&]
        {
            std::optional<SiteChange::CallSide> side = AdmittedSide(siteState, 11001, 11);
            return side && side->name == "Paula Prior" && siteState.GetLineStatus(11) == LineConnected;
        }));
    const CString paula = AdmittedSide(siteState, 11001, 11)->callId;
    // Proven just now: the probe keeps it fresh while the call is up.
    ASSERT_TRUE(WaitFor([&] { return sim.CountReceived("AT|I3\r") > 2; }));

    const int before = sim.ConnectionCount();
    sim.Restart();
    ASSERT_TRUE(sim.IncomingCall(11, "201", "6135558022", "Rob Restart"));
    ASSERT_TRUE(sim.Answer(11001));
    EXPECT_TRUE(sim.IsBooting());
    ASSERT_TRUE(WaitFor([&] { return sim.ConnectionCount() > before && StateIs(STATE_CONNECTED, 0); }))
        << TestLogText();
    ASSERT_TRUE(WaitFor([&] { return AdmittedSide(siteState, 11001, 11).has_value(); }));
    const std::optional<SiteChange::CallSide> side = AdmittedSide(siteState, 11001, 11);
    ASSERT_TRUE(side);
    EXPECT_EQ(side->name, "");
    EXPECT_NE(side->callId, paula);
    EXPECT_NE(TestLogText().find("every call shows as a new one"), std::string::npos);
}
