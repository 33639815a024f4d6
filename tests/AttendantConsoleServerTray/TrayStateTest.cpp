// The monitor's start and end, and the state poll: service state and link events to icon and
// tooltip, the poll's pace, the menu texts and the connection requests.
#include "Logger.h"
#include "ServerInstanceMutex.h"
#include "TrayResource.h"
#include "TrayTestSupport.h"
#include "WinError.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace
{
using Log = std::vector<std::string>;

// Joins gtest's test base with TrayFixture, so a test has its own root, fakes and clock.
// TrayFixture also works on its own, and tests that need an untouched monitor for each table row
// make one inside their loop.
class TrayStateTest : public ::testing::Test, public TrayFixture
{
protected:
    // Writes all three link events on each call, set or reset, so nothing from an earlier table
    // row survives. They change on the service's side, and the monitor learns of them at its next
    // poll.
    void SetLink(bool connected, bool transition, bool proxy)
    {
        connected ? Service(TRAY_SERVER_CONNECTED).SetEvent() : Service(TRAY_SERVER_CONNECTED).ResetEvent();
        transition ? Service(TRAY_SERVER_IN_TRANSITION).SetEvent()
                   : Service(TRAY_SERVER_IN_TRANSITION).ResetEvent();
        proxy ? Service(TRAY_SERVER_ACTING_AS_PROXY).SetEvent()
              : Service(TRAY_SERVER_ACTING_AS_PROXY).ResetEvent();
    }
};

// The trailing space belongs to the prefix. A service state without a text therefore gives
// "Manager , connected", with a space before the comma.
const std::string kTip = "Halvendrix Console Communications Manager ";
} // namespace

// Transition wins over proxy, and proxy counts only on a connected link. Connected with transition
// reads as connecting, transition alone as disconnecting. Row {4, true, true, true} therefore ends
// as "running, connecting" with the changing icon, not as "acting as proxy".
TEST_F(TrayStateTest, ServiceStateAndLinkEventsChooseIconAndTooltip)
{
    m_service->m_nState = SERVICE_STATE_RUNNING;
    ASSERT_TRUE(Start());
    struct Case
    {
        int service;
        bool connected, transition, proxy;
        std::string tip;
        int icon;
    } cases[] = {
        {4, false, false, false, "running, disconnected", IDI_LINK_DOWN},
        {4, true, false, false, "running, connected", IDI_LINK_UP},
        {4, true, false, true, "running, acting as proxy", IDI_LINK_UP},
        {4, true, true, false, "running, connecting", IDI_LINK_CHANGING},
        {4, true, true, true, "running, connecting", IDI_LINK_CHANGING},
        {4, false, true, false, "running, disconnecting", IDI_LINK_CHANGING},
        {4, false, false, true, "running, disconnected", IDI_LINK_DOWN},
        {2, true, true, false, "starting, connecting", IDI_LINK_CHANGING},
        {3, false, true, false, "stopping, disconnecting", IDI_LINK_CHANGING},
        // Stopped: the link events are not read at all.
        {1, true, false, false, "stopped", IDI_SERVICE_STOPPED},
        {1, false, true, true, "stopped", IDI_SERVICE_STOPPED},
        // A service that cannot be asked has no text; the link still decides.
        {-1, true, false, false, ", connected", IDI_LINK_UP},
        {-1, false, false, false, ", disconnected", IDI_LINK_DOWN},
    };
    // The rows share one monitor, so a row also checks that nothing of the previous row's icon or
    // text sticks after the poll.
    for (const Case& c : cases)
    {
        m_service->m_nState = c.service;
        SetLink(c.connected, c.transition, c.proxy);
        Poll();
        EXPECT_EQ(App().GetToolTip().str(), kTip + c.tip)
            << c.service << c.connected << c.transition << c.proxy;
        EXPECT_EQ(App().GetIconRes(), c.icon) << c.tip;
    }
}

// On an installed machine without a service manager the monitor starts and stops nothing, and says
// so once when it starts.
TEST_F(TrayStateTest, WithoutAServiceManagerTheMonitorSaysSoOnce)
{
    m_service->m_why = "No service manager (systemd) runs on this computer";
    ASSERT_TRUE(Start());
    Poll();
    const std::vector<std::string> log = TakeWindowLog();
    // The poll after the start meets the same condition, so a count of 1 shows that the message is
    // not repeated.
    EXPECT_EQ(std::count(log.begin(), log.end(), "failure No service manager (systemd) runs on this computer"), 1)
        << ::testing::PrintToString(log);
}

TEST_F(TrayStateTest, PollRunsAtOnceThenEveryHalfSecondAcrossTheTickWrap)
{
    // This is 512 ms before the 32-bit tick wraps. Start polls at this tick, so the next turn is
    // due at 0xFFFFFFF4, still 12 ms before the wrap, and the one after it falls beyond.
    m_clock->m_dwTick = 0xFFFFFE00;
    m_service->m_nState = SERVICE_STATE_RUNNING;
    ASSERT_TRUE(Start());
    int afterStart = m_service->m_nQueries; // the initial state and the first poll
    EXPECT_EQ(afterStart, 2);
    EXPECT_EQ(App().GetMillisecondsToNextUpdate(), 500u);

    // A row moves the tick, then gives the queries expected and the milliseconds left. Across the
    // wrap the time passed is 0x000000F4 - 0xFFFFFFF4 = 256 in unsigned 32-bit arithmetic, which
    // leaves 500 - 256 = 244. Comparing the two ticks by size would go wrong here.
    struct Step
    {
        DWORD advance;
        int queries;
        DWORD nextIn;
    } steps[] = {
        {300, 0, 200},                              // 0xFFFFFF2C
        {199, 0, 1},                                // 0xFFFFFFF3: 499 ms after the first poll
        {1, 1, 500},                                // 0xFFFFFFF4: 500 ms
        {256, 0, 244},                              // wrapped to 0x000000F4
        {243, 0, 1},   {1, 1, 500}, {5000, 1, 500}, // a late timer polls once, not for every missed turn
    };
    for (const Step& s : steps)
    {
        // The tick is moved by hand and by uneven amounts, because calls that come too early must
        // be shown to ask the service nothing.
        m_clock->m_dwTick += s.advance;
        int before = m_service->m_nQueries;
        App().UpdateServerState();
        EXPECT_EQ(m_service->m_nQueries - before, s.queries) << std::hex << m_clock->m_dwTick;
        EXPECT_EQ(App().GetMillisecondsToNextUpdate(), s.nextIn) << std::hex << m_clock->m_dwTick;
    }
}

TEST_F(TrayStateTest, IconAndTooltipReachTheWindowOnlyWhenTheyChange)
{
    m_service->m_nState = SERVICE_STATE_STOPPED;
    ASSERT_TRUE(Start());
    // Taking the log empties it, so each comparison covers only what came since the last one. The
    // window is created with icon 5, the one of a connected link, and is then given 133 for the
    // stopped service.
    EXPECT_EQ(TakeWindowLog(),
              (Log{"create 5", "add", "default 40002", "icon 133", "tip " + kTip + "stopped"}));

    Poll();
    Poll();
    EXPECT_EQ(TakeWindowLog(), Log{});

    m_service->m_nState = SERVICE_STATE_RUNNING;
    Poll();
    EXPECT_EQ(TakeWindowLog(), (Log{"icon 131", "tip " + kTip + "running, disconnected"}));

    // A change of text alone, the icon staying.
    Service(TRAY_SERVER_CONNECTED).SetEvent();
    Poll();
    Service(TRAY_SERVER_ACTING_AS_PROXY).SetEvent();
    Poll();
    EXPECT_EQ(TakeWindowLog(), (Log{"icon 5", "tip " + kTip + "running, connected",
                                    "tip " + kTip + "running, acting as proxy"}));
}

TEST_F(TrayStateTest, AQuietMinuteOfPollsLeavesTheLogStill)
{
    m_service->m_nState = SERVICE_STATE_RUNNING;
    Service(TRAY_SERVER_CONNECTED).SetEvent();
    ASSERT_TRUE(Start());
    // One more poll before measuring, so that whatever the monitor writes on first seeing this
    // state is already behind it.
    Poll();
    // The log of this test's root (the logger keeps the file of the first test's root otherwise).
    Logger::Instance().SetFileRules(nullptr);
    PV_LOG << "the quiet stretch starts";
    Logger::Instance().Flush();
    const std::string log = Logger::Instance().CurrentPath();
    ASSERT_FALSE(log.empty());
    // The flush above puts the marker line on disk first. This size is both the baseline for
    // growth and the offset where the later searches begin.
    const auto before = std::filesystem::file_size(log);
    // A minute of the twice-a-second poll with nothing changing (on the test's clock).
    for (int i = 0; i < 120; ++i)
        Poll();
    // Proves that the polls really asked the service. A log that stayed still because no poll was
    // due would show nothing.
    EXPECT_GE(m_service->m_nQueries, 120);
    Logger::Instance().Flush();
    // Leaves room for a stray line but not for one per poll: even 3 bytes a poll would come to 360
    // over 120 polls.
    EXPECT_LT(std::filesystem::file_size(log) - before, 256u) << TestRoot::ReadFile(log).substr(before);
    // A change is written.
    m_service->m_nState = SERVICE_STATE_STOPPED;
    Poll();
    Logger::Instance().Flush();
    // The search starts at the old size, so a stopped state logged before the quiet stretch cannot
    // satisfy it.
    EXPECT_NE(TestRoot::ReadFile(log).find("iServerState: 1", before), std::string::npos);
}

TEST_F(TrayStateTest, MenuTextsFollowTheServiceAndTheLinkAfresh)
{
    // Only the events are made here. InitInstance and the poll never run, so the texts cannot come
    // from a polled state.
    App().CreateTrayEvents();
    struct Case
    {
        // A stopped service has no link text even while the connected event is set. A service that
        // cannot be asked (-1) has no service text, yet the link text is still worked out from the
        // events.
        int service;
        bool connected, transition;
        std::string serviceText, linkText;
    } cases[] = {
        {1, true, false, "Start the service", ""},
        {2, false, false, "Service starting...", "Connect to the phone system"},
        {3, false, true, "Service stopping...", "Disconnecting from PBX"},
        {4, true, false, "Stop the service", "Disconnect from the phone system"},
        {4, true, true, "Stop the service", "Connecting to PBX"},
        {4, false, true, "Stop the service", "Disconnecting from PBX"},
        {-1, false, false, "", "Connect to the phone system"},
    };
    for (const Case& c : cases)
    {
        m_service->m_nState = c.service;
        c.connected ? Service(TRAY_SERVER_CONNECTED).SetEvent() : Service(TRAY_SERVER_CONNECTED).ResetEvent();
        c.transition ? Service(TRAY_SERVER_IN_TRANSITION).SetEvent()
                     : Service(TRAY_SERVER_IN_TRANSITION).ResetEvent();
        int before = m_service->m_nQueries;
        EXPECT_EQ(App().GetServiceActionMenuText().str(), c.serviceText) << c.service;
        EXPECT_EQ(App().GetConnectivityActionMenuText().str(), c.linkText)
            << c.service << c.connected << c.transition;
        EXPECT_EQ(m_service->m_nQueries - before, 2) << "each text asks the service again";
    }
}

TEST_F(TrayStateTest, ConnectionRequestsUseTheEventsOppositeToTheirNames)
{
    App().CreateTrayEvents();
    const auto requests = {TRAY_SERVER_DISCONNECT_REQUEST, TRAY_SERVER_CONNECT_REQUEST};
    // The opposite request is left pending on purpose: the call must clear it as well as set its
    // own, or the service would find both.
    Service(TRAY_SERVER_CONNECT_REQUEST).SetEvent();
    App().ChangeConnectionState(true);
    // The digits follow the order of the list above, disconnect request first. Nothing waits
    // before this check, so the service must have taken the request by the time
    // ChangeConnectionState returns.
    EXPECT_EQ(EventStates(requests), "10") << "a connection is asked for with ..._DISCONNECT_REQUEST";

    App().ChangeConnectionState(false);
    EXPECT_EQ(EventStates(requests), "01") << "a disconnection with ..._CONNECT_REQUEST";
}

TEST_F(TrayStateTest, StartCreatesEventsResetsRestartEventsAndKeepsTheServicesState)
{
    // The service runs and has set its events before the monitor starts.
    for (ETrayEvent e : {TRAY_SERVER_CONNECTED, TRAY_AUTO_RESTART, TRAY_REQUEST_ACTIVITY_STATE,
                         TRAY_ACTIVITY_STATE_DETERMINED, TRAY_ACTIVITY_PRESENT, TRAY_GRACIOUS_EXIT})
        Service(e).SetEvent();
    m_service->m_nState = SERVICE_STATE_RUNNING;
    ASSERT_TRUE(Start());
    // Only the first and last stay set: the link state and the graceful exit are the service's to
    // report. The four events of the restart dialogue are cleared, so a leftover from an earlier
    // monitor cannot be taken for an answer to this one.
    EXPECT_EQ(EventStates({TRAY_SERVER_CONNECTED, TRAY_AUTO_RESTART, TRAY_REQUEST_ACTIVITY_STATE,
                           TRAY_ACTIVITY_STATE_DETERMINED, TRAY_ACTIVITY_PRESENT, TRAY_GRACIOUS_EXIT}),
              "100001");
    EXPECT_EQ(App().GetToolTip().str(), kTip + "running, connected");
}

TEST_F(TrayStateTest, ServiceSeenUpAtStartIsAllButStoppedOrStopping)
{
    struct Case
    {
        int state;
        bool startedAtStartUp;
    } cases[] = {{1, false}, {2, true}, {3, false}, {4, true}, {-1, true}};
    for (const Case& c : cases)
    {
        // A fresh fixture for each row, because the flag stays on once a poll has seen the service
        // up.
        TrayFixture fixture;
        fixture.m_service->m_nState = c.state;
        fixture.App().GetInitialServerState();
        EXPECT_EQ(fixture.App().IsServerStartedAtStartUp(), c.startedAtStartUp) << c.state;
    }
    // Seen starting, stopping or running later counts too.
    m_service->m_nState = SERVICE_STATE_STOPPED;
    ASSERT_TRUE(Start());
    EXPECT_FALSE(App().IsServerStartedAtStartUp());
    // The same state 3 that gave false in the table at the initial read gives true when a poll
    // sees it after the start.
    m_service->m_nState = SERVICE_STATE_STOP_PENDING;
    Poll();
    EXPECT_TRUE(App().IsServerStartedAtStartUp());
}

TEST_F(TrayStateTest, SecondInstanceEndsAtOnceWithoutIconOrEvents)
{
    // The test itself plays the first monitor by holding the named mutex. It must live until the
    // end of the test, or the check of the third one would fail.
    CServerInstanceMutex first(kTrayInstanceMutexName);
    ASSERT_EQ(first.m_dwLastError, 0u);
    EXPECT_FALSE(Start());
    EXPECT_EQ(TakeWindowLog(), Log{}) << "no icon window was made";
    EXPECT_EQ(ServiceRequests().GetCounts().nTaken, 0u) << "no request reached the service";
    EXPECT_EQ(m_service->m_nQueries, 0);
    // Ending the refused monitor must leave alone a mutex that it did not create.
    App().ExitInstance();
    CServerInstanceMutex third(kTrayInstanceMutexName);
    EXPECT_EQ(third.m_dwLastError, static_cast<DWORD>(ERROR_ALREADY_EXISTS))
        << "the first instance keeps its mutex";
}

TEST_F(TrayStateTest, RefusedIconEndsWithoutPolling)
{
    m_service->m_nState = SERVICE_STATE_RUNNING;
    EXPECT_FALSE(Start(false));
    // The log stops before any icon or tooltip is set, which in a normal start follows these three
    // entries.
    EXPECT_EQ(TakeWindowLog(), (Log{"create 5", "add", "default 40002"}));
    EXPECT_EQ(m_service->m_nQueries, 1) << "only the initial state";
    App().ExitInstance();
    EXPECT_EQ(TakeWindowLog(), Log{"deleted"}) << "an icon never shown is not removed";
}

TEST_F(TrayStateTest, ExitRemovesTheIconAndReleasesTheInstance)
{
    ASSERT_TRUE(Start());
    // Drops the entries of the start, so that only those of the exit are compared.
    TakeWindowLog();
    App().ExitInstance();
    // The order matters: the icon is taken away while its window still exists.
    EXPECT_EQ(TakeWindowLog(), (Log{"remove", "deleted"}));
    CServerInstanceMutex next(kTrayInstanceMutexName);
    EXPECT_EQ(next.m_dwLastError, 0u) << "a new monitor may start";
}

TEST_F(TrayStateTest, ConfigurationReadDecidesTheDailyRestartTime)
{
    // Only a file that parses and has the ACSConfig root yields a restart time. An empty ACSConfig
    // is enough, since the defaults then apply: restart enabled, at 03:00:00.
    struct Case
    {
        const char* name;
        std::string content; // "" writes no file
        bool restartTime;
    } cases[] = {
        {"missing", "", false},
        {"not XML", "ACSConfig", false},
        {"other root", "<?xml version=\"1.0\"?><Other/>", false},
        {"defaults", "<?xml version=\"1.0\"?><ACSConfig/>", true},
    };
    for (const Case& c : cases)
    {
        TrayFixture fixture;
        std::string path = fixture.m_root / "opt/halvendrix/Communication Manager/ACServerConfig.xml";
        if (!c.content.empty())
            TestRoot::WriteFile(path, c.content);
        fixture.App().ReadServerConfig();
        EXPECT_EQ(fixture.App().GetRestartTime() != 0, c.restartTime) << c.name;
        // The default time is there even when reading failed, so only GetRestartTime being zero
        // tells that no restart is planned.
        EXPECT_EQ(fixture.App().GetConfig().m_szRestartWhen.str(), "03:00:00") << c.name;
        EXPECT_EQ(std::filesystem::exists(path), !c.content.empty())
            << c.name << ": the monitor never writes the file";
    }
}

TEST_F(TrayStateTest, WhatTheServicesAccountWritesInItsStateFileNeverHarmsTheMonitor)
{
    m_service->m_nState = SERVICE_STATE_RUNNING;
    Service(TRAY_SERVER_CONNECTED).SetEvent();
    ASSERT_TRUE(Start());
    EXPECT_EQ(App().GetToolTip().str(), kTip + "running, connected");
    Logger::Instance().SetFileRules(nullptr);
    PV_LOG << "the state file is spoilt from here";
    Logger::Instance().Flush();
    const std::string log = Logger::Instance().CurrentPath();
    const auto before = std::filesystem::file_size(log);
    // The file the monitor reads, spoilt in every way its owner could, one after another, while
    // the monitor polls for a minute.
    const std::string state = m_root / "run/halvendrix/tray-events";
    // Nothing at all, four characters, 32 bytes of value 1, and 65536 characters: too short, wrong
    // and far too long. The loop goes through them 30 times each.
    const std::string spoilt[] = {"", "HVTS", std::string(32, '\x01'), std::string(1 << 16, 'x')};
    for (int i = 0; i < 120; ++i)
    {
        std::filesystem::remove(state);
        TestRoot::WriteFile(state, spoilt[i % 4]);
        Poll();
        // An unreadable file must not pass for a link that is down: the text is "running" alone,
        // not "running, disconnected", and the last good state is not kept either.
        EXPECT_EQ(App().GetToolTip().str(), kTip + "running") << "the link is unknown";
    }
    EXPECT_EQ(App().GetConnectivityActionMenuText().str(), "");
    Logger::Instance().Flush();
    std::string written = TestRoot::ReadFile(log).substr(before);
    size_t lines = 0;
    // Stepping one past each hit keeps the search from finding the same place again.
    for (size_t at = 0; (at = written.find("is not read", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, 1u) << "one line a minute: " << written;

    // The service publishes again: the monitor follows.
    Service(TRAY_SERVER_IN_TRANSITION).SetEvent();
    Poll();
    EXPECT_EQ(App().GetToolTip().str(), kTip + "running, connecting");
}
