// The automatic restart: the daily restart's times and its states, and the start after a crash,
// all on a fake clock.
#include "TrayTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The texts the fake service records for its calls; tests compare whole call lists, so order and
// number are checked as well.
const std::string kStart = "start HalvendrixConsoleCommunicationManager";
const std::string kStop = "stop HalvendrixConsoleCommunicationManager";

// Drives the monitor by polls on a fake clock and plays the service's part itself. StartAt sets
// the scene, RunFor alternates polls and answers, and m_questions keeps the time of each question
// answered.
class TrayRestartTest : public ::testing::Test, public TrayFixture
{
protected:
    // Starts the monitor at the local time given, with these settings and a running service
    // that stops and starts as it is told.
    void StartAt(time_t now, const CRestartSettings& settings = {})
    {
        // The settings and clock must be in place before Start(), and the service must already be
        // running so that the monitor has seen it up.
        WriteConfig(m_root, settings);
        m_clock->m_now = now;
        m_service->m_nState = SERVICE_STATE_RUNNING;
        m_service->m_onStop = [this]
        {
            // The pending state is reported first and m_nState after it, so the monitor meets the
            // same intermediate step as with a real service.
            m_service->m_upcoming = {SERVICE_STATE_STOP_PENDING};
            m_service->m_nState = SERVICE_STATE_STOPPED;
        };
        m_service->m_onStart = [this]
        {
            m_service->m_upcoming = {SERVICE_STATE_START_PENDING};
            m_service->m_nState = SERVICE_STATE_RUNNING;
        };
        ASSERT_TRUE(Start());
    }

    // The service's side of the activity question, as its own poll answers it.
    void AnswerQuestion()
    {
        // Returns without a trace when answering is off, so m_questions lists answered questions,
        // not those merely asked.
        if (!m_bAnswering || !Service(TRAY_REQUEST_ACTIVITY_STATE).IsSet())
            return;
        Service(TRAY_REQUEST_ACTIVITY_STATE).ResetEvent();
        // The result is written before the event that announces it; in the other order a reader
        // could take a stale result.
        m_bCallsInProgress ? Service(TRAY_ACTIVITY_PRESENT).SetEvent()
                           : Service(TRAY_ACTIVITY_PRESENT).ResetEvent();
        Service(TRAY_ACTIVITY_STATE_DETERMINED).SetEvent();
        m_questions.push_back(LocalTimeText(m_clock->m_now));
    }

    // Polls every half second for that long, the service answering between polls.
    void RunFor(int seconds)
    {
        // Two polls make one second. The answer follows the poll that asked, so the monitor acts
        // on it half a second later: asked at 03:00:00, it stops the service at 03:00:00.5.
        for (int i = 0; i < seconds * 2; ++i)
        {
            Poll();
            AnswerQuestion();
        }
    }

    bool m_bAnswering = true;
    bool m_bCallsInProgress = false;
    std::vector<std::string> m_questions;
};
} // namespace

TEST_F(TrayRestartTest, RestartTimeIsTheNextTimeOfDayNotYetPast)
{
    // The exact restart time still counts as today, one second later means tomorrow. Hours out of
    // range wrap: -30 hours is 18:00 on the clock, and from 01:00 the next 18:00 is the same
    // day's. A fourth field is ignored.
    struct Case
    {
        std::string when;
        time_t now;
        time_t expected;
    } cases[] = {
        {"03:00:00", LocalTime(2026, 6, 10, 3, 0, 0), LocalTime(2026, 6, 10, 3, 0, 0)},
        {"03:00:00", LocalTime(2026, 6, 10, 3, 0, 1), LocalTime(2026, 6, 11, 3, 0, 0)},
        {"03:00:00", LocalTime(2026, 6, 10, 2, 0, 0), LocalTime(2026, 6, 10, 3, 0, 0)},
        {"23:30:15", LocalTime(2026, 12, 31, 23, 40, 0), LocalTime(2027, 1, 1, 23, 30, 15)},
        {"04:05:06", LocalTime(2026, 6, 10, 12, 0, 0), LocalTime(2026, 6, 11, 4, 5, 6)},
        {"03:00", LocalTime(2026, 6, 10, 1, 0, 0), LocalTime(2026, 6, 10, 3, 0, 0)},
        {"3:0:0:0", LocalTime(2026, 6, 10, 4, 0, 0), LocalTime(2026, 6, 11, 3, 0, 0)},
        {"", LocalTime(2026, 6, 10, 1, 0, 0), LocalTime(2026, 6, 10, 3, 0, 0)},
        {"::", LocalTime(2026, 6, 10, 1, 0, 0), LocalTime(2026, 6, 11, 0, 0, 0)},
        {"-30:00:00", LocalTime(2026, 6, 10, 1, 0, 0), LocalTime(2026, 6, 10, 18, 0, 0)},
    };
    for (const Case& c : cases)
    {
        // Each row gets its own fixture, since the settings are read from a file under that
        // fixture's root.
        TrayFixture fixture;
        CRestartSettings settings;
        settings.when = c.when;
        WriteConfig(fixture.m_root, settings);
        fixture.m_clock->m_now = c.now;
        fixture.App().ReadServerConfig();
        // Comparing texts instead of time_t values makes a failure readable.
        EXPECT_EQ(LocalTimeText(fixture.App().GetRestartTime()), LocalTimeText(c.expected))
            << "\"" << c.when << "\" at " << LocalTimeText(c.now);
        EXPECT_EQ(fixture.App().GetRetryCount(), 0);
    }
}

TEST_F(TrayRestartTest, RestartTimeKeepsItsClockTimeAcrossDaylightSavingChanges)
{
    // Set before the table is built, because LocalTime converts by the zone in force. The rule is
    // UTC+1 with summer time from the last Sunday of March to the last Sunday of October.
    SetTimeZone("CET-1CEST,M3.5.0,M10.5.0/3");
    struct Case
    {
        time_t now;
        std::string expected;
    } cases[] = {
        // The night the clocks go forward, and the night they go back.
        {LocalTime(2026, 3, 28, 12, 0, 0), "2026-03-29 03:00:00 CEST"},
        {LocalTime(2026, 10, 24, 12, 0, 0), "2026-10-25 03:00:00 CET"},
        {LocalTime(2026, 3, 29, 4, 0, 0), "2026-03-30 03:00:00 CEST"},
    };
    // From noon to 03:00 is 15 hours by the clock, but 14 elapse in the March night and 16 in the
    // October night. Adding fixed seconds to midnight would miss the expected hour.
    for (const Case& c : cases)
    {
        m_clock->m_now = c.now;
        App().SetRestartTime();
        EXPECT_EQ(LocalTimeText(App().GetRestartTime()), c.expected) << LocalTimeText(c.now);
    }
}

TEST_F(TrayRestartTest, RetryIntervalComesFromTheFrequencyText)
{
    // Three fields are hours, minutes and seconds: "0:5:30" is 5 * 60 + 30 = 330. Texts with fewer
    // fields fall back to 120, so "00:10" is neither ten minutes nor ten seconds.
    struct Case
    {
        std::string frequency;
        time_t seconds;
    } cases[] = {{"00:02:00", 120}, {"0:5:30", 330}, {"01:00:00", 3600},
                 {"5", 120},        {"00:10", 120},  {"", 120}};
    for (const Case& c : cases)
    {
        TrayFixture fixture;
        CRestartSettings settings;
        settings.retryFrequency = c.frequency;
        WriteConfig(fixture.m_root, settings);
        fixture.App().ReadServerConfig();
        // The retry time is counted from the current clock, which does not move here, so the
        // difference is the interval itself.
        fixture.App().SetNextRetryTime();
        EXPECT_EQ(fixture.App().GetNextRetryTime() - fixture.m_clock->m_now, c.seconds) << c.frequency;
    }
}

TEST_F(TrayRestartTest, QuietServiceIsStoppedAndStartedAgainOnceADay)
{
    StartAt(LocalTime(2026, 6, 10, 2, 59, 58));
    // The clock reaches 02:59:59, one second short of the restart time.
    RunFor(1);
    EXPECT_EQ(App().GetRestartState(), Checking);
    EXPECT_TRUE(m_questions.empty());

    RunFor(2); // 03:00:00: asked, answered "no calls", stopped with the restart flag
    ASSERT_EQ(m_questions, std::vector<std::string>{"2026-06-10 03:00:00 UTC"});
    // An assertion, not an expectation, because front() on an empty list is undefined.
    ASSERT_FALSE(m_service->m_calls.empty());
    EXPECT_EQ(m_service->m_calls.front(), kStop);
    EXPECT_EQ(EventStates({TRAY_AUTO_RESTART}), "1") << "the service tells its consoles of the restart";

    RunFor(1); // stop pending, stopped, started, start pending, running
    EXPECT_EQ(m_service->m_calls, (std::vector<std::string>{kStop, kStart}));
    // The finished state is held while the restart time is still current; going straight back to
    // Checking could start a second restart for the same time.
    EXPECT_EQ(App().GetRestartState(), RestartDone);

    RunFor(5); // the restart time's window is over
    EXPECT_EQ(App().GetRestartState(), Checking);
    EXPECT_EQ(LocalTimeText(App().GetRestartTime()), "2026-06-11 03:00:00 UTC");
    // No question or answer may be left behind, or the next day's check would begin with an old
    // result.
    EXPECT_EQ(
        EventStates({TRAY_REQUEST_ACTIVITY_STATE, TRAY_ACTIVITY_STATE_DETERMINED, TRAY_ACTIVITY_PRESENT}),
        "000");
    EXPECT_EQ(m_service->m_calls.size(), 2u) << "one restart, and the crash rule stays quiet";
}

TEST_F(TrayRestartTest, CallsInProgressAreAskedAboutAgainUntilTheRetriesAreUsedUp)
{
    CRestartSettings settings;
    // Two retries after the first question make three questions, two minutes apart with the
    // default interval.
    settings.retryCount = 2;
    StartAt(LocalTime(2026, 6, 10, 2, 59, 59), settings);
    m_bCallsInProgress = true;
    RunFor(6 * 60);
    EXPECT_EQ(m_questions, (std::vector<std::string>{"2026-06-10 03:00:00 UTC", "2026-06-10 03:02:00 UTC",
                                                     "2026-06-10 03:04:00 UTC"}));
    EXPECT_TRUE(m_service->m_calls.empty()) << "never stopped";
    EXPECT_EQ(App().GetRestartState(), Checking);
    EXPECT_EQ(LocalTimeText(App().GetRestartTime()), "2026-06-11 03:00:00 UTC");
    // The count starts again at zero, so the next day has its full number of retries.
    EXPECT_EQ(App().GetRetryCount(), 0);
}

TEST_F(TrayRestartTest, RestartHappensAtTheFirstAnswerOfNoCalls)
{
    StartAt(LocalTime(2026, 6, 10, 2, 59, 59));
    m_bCallsInProgress = true;
    // The 121 seconds end on the poll at 03:02:00, which is answered with "calls" before the flag
    // changes. The quiet answer therefore comes at 03:04:00.
    RunFor(121); // asked at 03:00 and at 03:02
    m_bCallsInProgress = false;
    RunFor(125);
    EXPECT_EQ(m_questions, (std::vector<std::string>{"2026-06-10 03:00:00 UTC", "2026-06-10 03:02:00 UTC",
                                                     "2026-06-10 03:04:00 UTC"}));
    EXPECT_EQ(m_service->m_calls, (std::vector<std::string>{kStop, kStart}));
    EXPECT_EQ(App().GetRestartState(), Checking);
}

TEST_F(TrayRestartTest, NoRetriesGivesUpAtTheFirstAnswerOfCalls)
{
    CRestartSettings settings;
    // Zero retries still allows the first question; only repeating it is ruled out.
    settings.retryCount = 0;
    StartAt(LocalTime(2026, 6, 10, 2, 59, 59), settings);
    m_bCallsInProgress = true;
    RunFor(3);
    EXPECT_EQ(m_questions.size(), 1u);
    EXPECT_EQ(App().GetRestartState(), Checking);
    // Giving up moves the restart to the next day instead of leaving it due.
    EXPECT_EQ(LocalTimeText(App().GetRestartTime()), "2026-06-11 03:00:00 UTC");
}

TEST_F(TrayRestartTest, IgnoringActivityStopsWithoutAskingAndLeavesAStoppedServiceAlone)
{
    CRestartSettings settings;
    // With activity ignored, the stop follows at the restart time without the question and its
    // half-second wait.
    settings.ignoreActivity = 1;
    StartAt(LocalTime(2026, 6, 10, 2, 59, 59), settings);
    RunFor(4);
    EXPECT_TRUE(m_questions.empty());
    EXPECT_EQ(m_service->m_calls, (std::vector<std::string>{kStop, kStart}));

    // The next day the service is stopped (in order) at the restart time: nothing is started.
    Service(TRAY_GRACIOUS_EXIT).SetEvent();
    // The exit event set above marks this stop as orderly, which keeps the crash rule from
    // starting the service and confusing the result.
    m_service->m_nState = SERVICE_STATE_STOPPED;
    m_service->m_calls.clear();
    m_clock->m_now = LocalTime(2026, 6, 11, 2, 59, 59);
    RunFor(2);
    // The cycle is completed without any call, as there is nothing to stop, and it then moves on
    // to the next day as usual.
    EXPECT_EQ(App().GetRestartState(), RestartDone);
    RunFor(6);
    EXPECT_EQ(App().GetRestartState(), Checking);
    EXPECT_TRUE(m_service->m_calls.empty());
    EXPECT_EQ(LocalTimeText(App().GetRestartTime()), "2026-06-12 03:00:00 UTC");
}

TEST_F(TrayRestartTest, DisabledOrUnconfiguredDailyRestartDoesNothing)
{
    CRestartSettings settings;
    settings.enabled = 0;
    StartAt(LocalTime(2026, 6, 10, 2, 59, 59), settings);
    // Ten seconds from 02:59:59 cover the restart time and what follows it.
    RunFor(10);
    EXPECT_TRUE(m_questions.empty());
    EXPECT_TRUE(m_service->m_calls.empty());

    TrayFixture unconfigured; // no configuration file: no restart time
    unconfigured.m_clock->m_now = LocalTime(2026, 6, 10, 2, 59, 59);
    unconfigured.m_service->m_nState = SERVICE_STATE_RUNNING;
    ASSERT_TRUE(unconfigured.Start());
    // Zero stands for no restart time, and it must not be taken for a time long past that is due
    // now.
    EXPECT_EQ(unconfigured.App().GetRestartTime(), 0);
    // Forty polls are twenty seconds, enough to pass 03:00:00. This fixture has no RunFor, so it
    // is polled directly.
    for (int i = 0; i < 40; ++i)
        unconfigured.Poll();
    EXPECT_FALSE(unconfigured.Service(TRAY_REQUEST_ACTIVITY_STATE).IsSet());
    EXPECT_TRUE(unconfigured.m_service->m_calls.empty());
}

TEST_F(TrayRestartTest, RestartTimeThatPassedUnnoticedMovesToTheNextDay)
{
    StartAt(LocalTime(2026, 6, 10, 2, 59, 59));
    // The machine slept from before the restart time until after its window.
    m_clock->m_now = LocalTime(2026, 6, 10, 3, 0, 7);
    // The first poll after the jump is already too late for today, so nothing is asked and the
    // time moves on by a day.
    RunFor(1);
    EXPECT_TRUE(m_questions.empty());
    EXPECT_EQ(App().GetRestartState(), Checking);
    EXPECT_EQ(LocalTimeText(App().GetRestartTime()), "2026-06-11 03:00:00 UTC");

    m_clock->m_now = LocalTime(2026, 6, 11, 2, 59, 59);
    RunFor(3);
    EXPECT_EQ(m_questions, std::vector<std::string>{"2026-06-11 03:00:00 UTC"})
        << "the next day's restart runs";
}

TEST_F(TrayRestartTest, RetryTimeThatPassedUnnoticedIsTakenLate)
{
    CRestartSettings settings;
    // One retry is needed for the waiting state; with none the cycle would end at the first
    // answer.
    settings.retryCount = 1;
    StartAt(LocalTime(2026, 6, 10, 2, 59, 59), settings);
    m_bCallsInProgress = true;
    RunFor(2);
    ASSERT_EQ(App().GetRestartState(), WaitingforNextRetry);
    // The retry was due at 03:02:00. Unlike a missed daily time, an overdue retry is not put off
    // to the next day but asked at the first poll.
    m_clock->m_now = LocalTime(2026, 6, 10, 3, 10, 0);
    m_bCallsInProgress = false;
    RunFor(2);
    EXPECT_EQ(m_questions, (std::vector<std::string>{"2026-06-10 03:00:00 UTC", "2026-06-10 03:10:00 UTC"}));
    EXPECT_EQ(m_service->m_calls.front(), kStop);
}

TEST_F(TrayRestartTest, UnansweredQuestionEndsAfterAMinute)
{
    // A running service that does not answer is taken as busy: the retry asks again.
    StartAt(LocalTime(2026, 6, 10, 2, 59, 59));
    m_bAnswering = false;
    // Asked at 03:00:00, the question is 29 seconds old here and still open.
    RunFor(30);
    EXPECT_EQ(App().GetRestartState(), WaitingForActivityResponse);
    // The clock is now at 03:01:01, just past the minute allowed.
    RunFor(32);
    EXPECT_EQ(App().GetRestartState(), WaitingforNextRetry);
    EXPECT_FALSE(Service(TRAY_REQUEST_ACTIVITY_STATE).IsSet()) << "the question is taken back";
    EXPECT_TRUE(m_service->m_calls.empty());
    // Answering resumes only after the question was withdrawn, so the entry below must come from
    // the new question, asked at 03:01:00 plus 120 seconds.
    m_bAnswering = true;
    RunFor(125);
    EXPECT_EQ(m_questions, std::vector<std::string>{"2026-06-10 03:03:00 UTC"})
        << "two minutes after giving up";
    EXPECT_EQ(m_service->m_calls.front(), kStop);
}

TEST_F(TrayRestartTest, ServiceThatCrashedBeforeAnsweringIsLeftToTheCrashRule)
{
    StartAt(LocalTime(2026, 6, 10, 2, 59, 59));
    m_bAnswering = false;
    RunFor(2);
    ASSERT_EQ(App().GetRestartState(), WaitingForActivityResponse);
    // The service dies: no orderly exit, no process. While the question is open nothing starts it.
    m_service->m_nState = SERVICE_STATE_STOPPED;
    // Up to 03:00:31, half way through the minute, the stopped service is left alone.
    RunFor(30);
    EXPECT_TRUE(m_service->m_calls.empty());
    RunFor(31);
    // With the service down there is nobody to ask again, so the cycle ends in Checking instead of
    // waiting for a retry, and the crash rule is free to act.
    EXPECT_EQ(App().GetRestartState(), Checking);
    EXPECT_EQ(m_service->m_calls, std::vector<std::string>{kStart});
}

TEST_F(TrayRestartTest, AnswerLeftFromAnEarlierQuestionIsNotTaken)
{
    StartAt(LocalTime(2026, 6, 10, 2, 59, 59));
    m_bAnswering = false;
    // A late answer of "calls" from some earlier question is still there.
    Service(TRAY_ACTIVITY_PRESENT).SetEvent();
    // Both events are needed for the old answer to look complete; taken as genuine, it would lead
    // to WaitingforNextRetry.
    Service(TRAY_ACTIVITY_STATE_DETERMINED).SetEvent();
    RunFor(2);
    EXPECT_EQ(App().GetRestartState(), WaitingForActivityResponse) << "waits for the answer to its question";
    m_bAnswering = true;
    // Two polls: the service answers after the first and the second acts on it.
    RunFor(1);
    EXPECT_EQ(m_service->m_calls.front(), kStop);
}

TEST_F(TrayRestartTest, OldInstanceStillRunningAfterTheStopIsNotTakenForTheNewOne)
{
    StartAt(LocalTime(2026, 6, 10, 2, 59, 59));
    // A service control that reports the old process as running for a while after the stop.
    m_service->m_onStop = [this]
    {
        // The value 4 is the running state, reported several times before the stopped state shows.
        m_service->m_upcoming = {4, 4, 4, 4};
        m_service->m_nState = SERVICE_STATE_STOPPED;
    };
    RunFor(2); // stopped at 03:00:00.5; the old process is still reported at 03:00:01
    ASSERT_EQ(m_service->m_calls, std::vector<std::string>{kStop});
    EXPECT_EQ(App().GetRestartState(), Restarting);
    Poll(); // still reported running: not taken for the new instance
    EXPECT_EQ(App().GetRestartState(), Restarting);
    EXPECT_EQ(m_service->m_calls, std::vector<std::string>{kStop});
    Poll(); // gone: started
    EXPECT_EQ(m_service->m_calls, (std::vector<std::string>{kStop, kStart}));
    Poll(); // the new instance runs
    EXPECT_EQ(App().GetRestartState(), RestartDone);
}

TEST_F(TrayRestartTest, ServiceThatNeverStopsEndsTheRestartAfterTheLimit)
{
    StartAt(LocalTime(2026, 6, 10, 2, 59, 59));
    // The stop is accepted and recorded, but nothing changes the state, so the service stays up.
    m_service->m_onStop = nullptr; // keeps running
    RunFor(2);
    ASSERT_EQ(App().GetRestartState(), Restarting);
    // The clock stands at 03:04:59 after this, still inside the five minutes allowed since the
    // stop.
    RunFor(298);
    EXPECT_EQ(App().GetRestartState(), Restarting);
    RunFor(2);
    EXPECT_EQ(App().GetRestartState(), Checking);
    // A flag left set would make a later ordinary stop look like a restart to the consoles.
    EXPECT_EQ(EventStates({TRAY_AUTO_RESTART}), "0") << "no restart is announced later by mistake";
    EXPECT_EQ(LocalTimeText(App().GetRestartTime()), "2026-06-11 03:00:00 UTC");
}

TEST_F(TrayRestartTest, FailedStopForTheRestartEndsTheCycle)
{
    StartAt(LocalTime(2026, 6, 10, 2, 59, 59));
    // The stop call itself fails, so there is nothing to wait for and the five-minute limit does
    // not come into play.
    m_service->m_bStopWorks = false;
    RunFor(2);
    EXPECT_EQ(App().GetRestartState(), RestartDone);
    // The flag is taken back, since no restart follows.
    EXPECT_EQ(EventStates({TRAY_AUTO_RESTART}), "0");
    RunFor(6);
    EXPECT_EQ(App().GetRestartState(), Checking);
}

TEST_F(TrayRestartTest, CrashRuleStartsOnlyAServiceThatCrashed)
{
    // Each row after the first changes one condition of the crash, and each change alone is enough
    // to prevent the start.
    struct Case
    {
        const char* name;
        bool onCrash, seenUp, orderlyExit, processRuns;
        bool started;
    } cases[] = {
        {"crashed", true, true, false, false, true},
        {"stopped in order", true, true, true, false, false},
        {"runs as a hidden application", true, true, false, true, false},
        {"never seen up", true, false, false, false, false},
        {"crash restart off", false, true, false, false, false},
    };
    for (const Case& c : cases)
    {
        TrayFixture fixture;
        CRestartSettings settings;
        settings.onCrash = c.onCrash ? 1 : 0;
        WriteConfig(fixture.m_root, settings);
        // The state at Start() decides whether the monitor has seen the service up; a service that
        // was down from the beginning has not crashed.
        fixture.m_service->m_nState = c.seenUp ? SERVICE_STATE_RUNNING : SERVICE_STATE_STOPPED;
        ASSERT_TRUE(fixture.Start());
        fixture.m_service->m_nState = SERVICE_STATE_STOPPED;
        if (c.orderlyExit)
            fixture.Service(TRAY_GRACIOUS_EXIT).SetEvent();
        // The service's program also runs outside service control, so a stopped service with a
        // live process is not a crash.
        if (c.processRuns)
            fixture.m_processes->m_running.insert("HalvendrixConsoleCommunicationManager.exe");
        fixture.Poll();
        EXPECT_EQ(fixture.m_service->m_calls,
                  c.started ? std::vector<std::string>{kStart} : std::vector<std::string>{})
            << c.name;
    }
}

TEST_F(TrayRestartTest, CrashRuleWaitsWhileTheDailyRestartIsUnderWay)
{
    StartAt(LocalTime(2026, 6, 10, 2, 59, 59));
    m_bAnswering = false;
    RunFor(2);
    ASSERT_EQ(App().GetRestartState(), WaitingForActivityResponse);
    m_service->m_nState = SERVICE_STATE_STOPPED;
    // With no question open, the first poll after a crash would start the service; here ten polls
    // pass without a call.
    RunFor(5);
    EXPECT_TRUE(m_service->m_calls.empty());
}

TEST_F(TrayRestartTest, StartsOfACrashingServiceAreSpacedOutUntilItStaysUp)
{
    StartAt(LocalTime(2026, 6, 10, 12, 0, 0));
    // Without this handler a start is recorded but the state stays stopped, as if the service died
    // at once.
    m_service->m_onStart = nullptr;
    m_service->m_nState = SERVICE_STATE_STOPPED; // and it fails at once after every start
    std::vector<int> startSeconds;
    for (int halfSecond = 1; halfSecond <= 2 * 40; ++halfSecond)
    {
        size_t before = m_service->m_calls.size();
        Poll();
        // A longer call list means this poll made a start; halving the counter gives whole
        // seconds, so the first poll counts as second 0.
        if (m_service->m_calls.size() != before)
            startSeconds.push_back(halfSecond / 2);
    }
    // The gaps double: 2, 4, 8, 16 seconds. A further gap of 32 would fall beyond the 40 seconds
    // run here.
    EXPECT_EQ(startSeconds, (std::vector<int>{0, 2, 6, 14, 30}));

    // It keeps running for a minute: the next crash is answered at once again.
    m_service->m_nState = SERVICE_STATE_RUNNING;
    // One second more than the minute the service must stay up for the spacing to start over.
    RunFor(61);
    m_service->m_calls.clear();
    m_service->m_nState = SERVICE_STATE_STOPPED;
    Poll();
    EXPECT_EQ(m_service->m_calls, std::vector<std::string>{kStart});
}

TEST_F(TrayRestartTest, CrashRuleNeedsTheExitEvent)
{
    StartAt(LocalTime(2026, 6, 10, 12, 0, 0));
    // Events this process may not open read as missing: an orderly stop cannot be told apart.
    App().DeleteTrayEvents();
    m_service->m_nState = SERVICE_STATE_STOPPED;
    RunFor(3);
    EXPECT_TRUE(m_service->m_calls.empty());
}
