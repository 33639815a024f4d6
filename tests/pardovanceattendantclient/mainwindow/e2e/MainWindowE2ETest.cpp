// End to end: the console main window's logic (with its real link over the transport) logs in to
// the real Communications Manager, which runs against the PBX simulator's small office, and shows
// the site and a call as it changes - rows, statuses, the own call and the call log it leaves.
#include "ClientSettings.h"
#include "ConsoleTestSupport.h"
#include "ConsoleVocabulary.h"
#include "E2ESupport.h"
#include "Logger.h"
#include "MessageRouting.h"
#include "TrayEvents.h"
#include "UserDataAccessManager.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <chrono>

namespace
{
bool PumpUntil(const std::function<bool()>& condition, int timeoutMs = 15000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        PumpMessages(20);
    }
    return true;
}

class MainWindowE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_site.Start()) << m_site.Log();
        m_model = std::make_unique<CConsoleModel>(&m_view);
        m_model->GetMyCalls().SetCallsView(&m_view);
        // Online in the console's presence: available for chat.
        m_model->GetClientSettings().setAvailablaForChat(true);
    }
    void TearDown() override { m_model.reset(); }
    std::shared_ptr<UserDataAccessManager> UserData() { return m_model->GetUserDataStore().Get(); }
    void LogIn(const std::string& extension)
    {
        LoginAnswer answer;
        answer.values.userName = extension;
        answer.values.password = SiteUser(extension).password;
        answer.values.serverIP = "127.0.0.1";
        answer.values.serverPort = m_site.serverPort;
        m_view.m_loginScript.push_back(answer);
        m_model->OnInitDialog();
    }
    int StatusOf(int url)
    {
        if (!m_model->GetSiteModel().GetExtensionMap().count(url))
            return -1;
        return m_model->GetSiteModel().GetExtensionMapData(0, url).m_status;
    }
    // What this process logged (the console's side of the conversation).
    static std::string ConsoleLog()
    {
        Logger::Instance().Flush();
        return TestRoot::ReadFile(Logger::Instance().CurrentPath());
    }
    int CallRow(int party) { return m_model->GetMyCalls().GetMyCallsList().FindItemByData(party); }
    CString CallCell(int party, int column)
    {
        int row = CallRow(party);
        return row < 0 ? CString() : m_model->GetMyCalls().GetMyCallsList().GetItemText(row, column);
    }

    CSiteUnderTest m_site;
    CFakeView m_view;
    std::unique_ptr<CConsoleModel> m_model;
};
} // namespace

TEST_F(MainWindowE2E, LogsInShowsTheSiteAndFollowsACallToTheOperator)
{
    LogIn("202");
    ASSERT_TRUE(PumpUntil([&] { return m_model->IsInitialLoadFinished() && m_model->IsServerConnected(); }))
        << m_site.Log();
    EXPECT_EQ(m_model->GetMyExtension(), 11002);
    EXPECT_EQ(m_model->GetMyDialNumber(), 202);
    EXPECT_FALSE(m_model->IsAdminMode());

    // Six local extensions, the remote extension and two ring groups, in rows of the lists.
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionListOfTab(0).GetItemCount(), 9);
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionListOfTab(1).GetItemCount(), 6);
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionListOfTab(2).GetItemCount(), 1);
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionListOfTab(3).GetItemCount(), 2);
    EXPECT_EQ(m_model->GetSiteModel().GetLinesList().GetItemCount(), 4);
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionMapData(0, 11001).m_name, "Reception");
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionMapData(0, 11005).m_nDialNumber, 205);
    EXPECT_EQ(StatusOf(11002), ExtensionOnHook);
    // The server answered the console's presence request: the own extension is online.
    ASSERT_TRUE(PumpUntil([&] { return m_model->GetSiteModel().GetExtensionMapData(0, 11002).m_online; }))
        << ConsoleLog();
    EXPECT_EQ(m_view.m_title, "Halvendrix Console - 202  (Online)");

    // A call rings the operator's extension on line 11.
    ASSERT_TRUE(m_site.sim.IncomingCall(11, "202", "5551234", "Alice"));
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            return StatusOf(11002) == ExtensionRinging && CallCell(11, 4) == "Ringing" &&
                   m_model->GetMyCalls().GetBlinking().IsInLineRingingQueue(11);
        }))
        << m_site.Log();
    EXPECT_TRUE(m_model->GetMyCalls().GetBlinking().IsInExtensionRingingQueue(11002, true));
    EXPECT_EQ(CallCell(11, 0), "Inbound");
    EXPECT_FALSE(m_view.m_popups.empty());
    // The caller's id follows the ring and fills the row and the line.
    ASSERT_TRUE(PumpUntil([&] { return CallCell(11, 1) == "Alice"; })) << ConsoleLog();
    EXPECT_EQ(CallCell(11, 2), "555-1234");
    EXPECT_EQ(m_model->GetSiteModel().GetLineMapData(11).m_callerName, "Alice");

    // The operator answers: the extension and its call are connected.
    ASSERT_TRUE(m_site.sim.Answer(11002));
    ASSERT_TRUE(
        PumpUntil([&] { return StatusOf(11002) == ExtensionConnected && CallCell(11, 4) == "Connected"; }))
        << m_site.Log();
    EXPECT_FALSE(m_model->GetMyCalls().GetBlinking().IsInExtensionRingingQueue(11002, true));
    // The Communications Manager tells the console whom each party talks with.
    ASSERT_TRUE(PumpUntil([&] { return m_model->GetSiteModel().CallPartnerOf(11002) == 11; })) << ConsoleLog();
    EXPECT_TRUE(m_model->GetSiteModel().RecordsTold());

    // The caller hangs up: the row goes and the call is in the operator's call log.
    ASSERT_TRUE(m_site.sim.Hangup(11002));
    ASSERT_TRUE(PumpUntil([&] { return StatusOf(11002) == ExtensionOnHook && CallRow(11) < 0; }))
        << m_site.Log();
    std::shared_ptr<UserDataAccessManager> callLog = UserData();
    ASSERT_NE(callLog, nullptr);
    CallLogFilter filter;
    filter.from = boost::posix_time::ptime(boost::gregorian::date(2000, 1, 1));
    filter.to = boost::posix_time::ptime(boost::gregorian::date(2100, 1, 1));
    std::vector<CallLogEntry> calls = callLog->getFilteredCallLogEntries(filter);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].getName(), "Alice");
    EXPECT_EQ(calls[0].getType(), CallLogTypeInbound);
    EXPECT_EQ(calls[0].getStatus(), CallLogStatusConnected);

    // Leaving tells the server; the site sees the console go.
    m_model->GetLink().CallOnExit(false, false);
    EXPECT_EQ(m_view.m_nQuits, 1);
}

TEST_F(MainWindowE2E, AStatusChangeOfAnotherExtensionReachesItsRows)
{
    LogIn("201");
    ASSERT_TRUE(PumpUntil([&] { return m_model->IsInitialLoadFinished(); })) << m_site.Log();
    EXPECT_TRUE(PumpUntil([&] { return m_model->IsAdminMode(); }));
    ASSERT_TRUE(m_site.sim.Dial(11003, "204"));
    ASSERT_TRUE(PumpUntil([&] { return StatusOf(11004) == ExtensionRinging; })) << m_site.Log();
    int row = -1;
    ASSERT_TRUE(m_model->GetSiteModel().FindExtIndexFor(1, 11004, row));
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionListOfTab(1).GetImage(row), ICON_GROUP_RINGING + 11004);
    ASSERT_TRUE(m_site.sim.Answer(11004));
    ASSERT_TRUE(PumpUntil([&] { return StatusOf(11004) == ExtensionConnected; })) << m_site.Log();
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionListOfTab(1).GetImage(row), ICON_GROUP_BUSY + 11004);
    ASSERT_TRUE(PumpUntil([&] { return m_model->GetSiteModel().CallPartnerOf(11004) == 11003; }));
    ASSERT_TRUE(m_site.sim.Hangup(11003));
    ASSERT_TRUE(
        PumpUntil([&] { return StatusOf(11004) == ExtensionOnHook && StatusOf(11003) == ExtensionOnHook; }))
        << m_site.Log();
}

TEST_F(MainWindowE2E, APlannedRestartBringsTheConsoleBackWithoutAnyInput)
{
    LogIn("202");
    ASSERT_TRUE(PumpUntil([&] { return m_model->IsInitialLoadFinished() && m_model->IsServerConnected(); }))
        << m_site.Log();

    // The tray monitor's daily restart: it asks for a planned restart, stops the Communications
    // Manager and starts it again.
    SetTrayEventOutside(m_site.root / "run/halvendrix", TRAY_AUTO_RESTART);
    m_site.Stop();
    ASSERT_TRUE(PumpUntil([&] { return m_view.IsTimerRunning(TIMER_RECONNECT); })) << ConsoleLog();
    EXPECT_EQ(m_view.TimerPeriod(TIMER_RECONNECT), 3000u);
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionListOfTab(0).GetItemCount(), 0);
    ASSERT_TRUE(m_site.Start()) << m_site.Log();

    // Only the console's own timers run (this test ticks them as the window's timer would): it
    // signs in again and holds the site, and nobody was asked anything.
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            if (m_view.IsTimerRunning(TIMER_RECONNECT))
                m_model->OnTimer(TIMER_RECONNECT);
            return !m_model->GetLink().IsReconnecting() && m_model->IsInitialLoadFinished() &&
                   m_model->GetSiteModel().GetExtensionListOfTab(0).GetItemCount() == 9;
        },
        30000))
        << ConsoleLog();
    EXPECT_TRUE(m_view.m_boxes.empty()) << m_view.m_boxes[0].text;
    EXPECT_EQ(m_model->GetMyExtension(), 11002);
}

TEST_F(MainWindowE2E, OwnCallsWithoutCallerIdToARingGroupAndDialledOut)
{
    LogIn("201");
    ASSERT_TRUE(PumpUntil([&] { return m_model->IsInitialLoadFinished() && m_model->IsServerConnected(); }))
        << m_site.Log();
    auto cleared = [&]
    {
        m_site.sim.ExecuteCommand("clear");
        return PumpUntil([&] { return m_model->GetMyCalls().GetMyCallsList().GetItemCount() == 0; });
    };

    // A caller without caller id reads in plain words, with no number.
    ASSERT_TRUE(m_site.sim.IncomingCall(12, "201"));
    ASSERT_TRUE(PumpUntil([&] { return CallCell(12, 1) == "Unknown caller"; })) << ConsoleLog();
    EXPECT_EQ(CallCell(12, 0), "Inbound");
    EXPECT_EQ(CallCell(12, 2), "");
    EXPECT_EQ(CallCell(12, 4), "Ringing");
    ASSERT_TRUE(cleared());

    // The operator calls a ring group: each member it rings is a row of the operator's calls.
    m_model->GetMyCalls().DialNumber(false, "300", "300");
    ASSERT_TRUE(PumpUntil([&] { return CallRow(11002) >= 0 && CallRow(11003) >= 0 && CallRow(11004) >= 0; }))
        << m_site.Log();
    EXPECT_EQ(CallCell(11003, 0), "Intercom");
    EXPECT_EQ(CallCell(11003, 1), "Support");
    EXPECT_EQ(CallCell(11003, 2), "203");
    EXPECT_EQ(CallCell(11003, 4), "Ringing");
    ASSERT_TRUE(cleared());

    // A number dialled out (with the hunt group in front): the line's row shows the number alone,
    // not the link's stand-in for the outgoing caller id.
    m_model->GetMyCalls().DialNumber(true, "5551234", "95551234");
    ASSERT_TRUE(PumpUntil([&] { return CallCell(11, 2) == "95551234"; })) << ConsoleLog();
    EXPECT_EQ(CallCell(11, 0), "Outbound");
    EXPECT_EQ(CallCell(11, 1), "");
}

// The operator parks a call and holds another; the Communications Manager restarts, and the new one
// does not know who parked the call. The operator's console takes it back from its slot: parked
// there, without the caller's name, with its own entry in the call log beside the one written when
// the restart cut it from view.
TEST_F(MainWindowE2E, AParkedCallComesBackToItsParkerAfterARestartOfTheCommunicationsManager)
{
    LogIn("202");
    ASSERT_TRUE(PumpUntil([&] { return m_model->IsInitialLoadFinished() && m_model->IsServerConnected(); }))
        << m_site.Log();
    ASSERT_TRUE(m_site.sim.IncomingCall(12, "202", "6135559876", "Bob"));
    ASSERT_TRUE(PumpUntil([&] { return CallCell(12, 4) == "Ringing"; })) << ConsoleLog();
    ASSERT_TRUE(m_site.sim.Answer(11002));
    ASSERT_TRUE(PumpUntil([&] { return CallCell(12, 4) == "Connected"; })) << ConsoleLog();
    ASSERT_TRUE(m_site.sim.Park(11002));
    ASSERT_TRUE(PumpUntil([&] { return CallCell(12, 4) == "Parked at 500"; })) << ConsoleLog();
    ASSERT_TRUE(m_site.sim.IncomingCall(11, "202", "6135551234", "Alice"));
    ASSERT_TRUE(PumpUntil([&] { return CallCell(11, 4) == "Ringing"; })) << ConsoleLog();
    ASSERT_TRUE(m_site.sim.Answer(11002));
    ASSERT_TRUE(m_site.sim.Hold(11002));
    ASSERT_TRUE(PumpUntil([&] { return CallCell(11, 4) == "Holding"; })) << ConsoleLog();

    SetTrayEventOutside(m_site.root / "run/halvendrix", TRAY_AUTO_RESTART);
    m_site.Stop();
    ASSERT_TRUE(PumpUntil([&] { return m_view.IsTimerRunning(TIMER_RECONNECT); })) << ConsoleLog();
    ASSERT_TRUE(m_site.Start()) << m_site.Log();
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            if (m_view.IsTimerRunning(TIMER_RECONNECT))
                m_model->OnTimer(TIMER_RECONNECT);
            return m_model->IsInitialLoadFinished() && CallCell(11, 4) == "Holding" &&
                   CallCell(12, 4) == "Parked at 500";
        },
        30000))
        << "held: " << CallCell(11, 4) << ", parked: " << CallCell(12, 4) << "\n" << ConsoleLog();
    EXPECT_EQ(CallCell(12, 1), "Unknown caller");
    EXPECT_EQ(CallCell(12, 0), "Inbound");

    // The caller hangs up in the slot: the row goes, with an entry of its own.
    ASSERT_TRUE(m_site.sim.Hangup(12));
    ASSERT_TRUE(PumpUntil([&] { return CallRow(12) < 0; })) << ConsoleLog();
    CallLogFilter all;
    all.from = boost::posix_time::ptime(boost::gregorian::date(2000, 1, 1));
    all.to = boost::posix_time::ptime(boost::gregorian::date(2100, 1, 1));
    // The held call goes on: only its entry of the cut is written.
    std::vector<std::string> names;
    for (const CallLogEntry& entry : UserData()->getFilteredCallLogEntries(all))
        names.push_back(entry.getName());
    EXPECT_EQ(names, (std::vector<std::string>{"Bob", "Alice", "Unknown caller"}));
}
