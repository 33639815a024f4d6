// The console on a busy site: a change touches only the rows it changes, a caller id sent again
// changes nothing, the look-ups by id, and the timers that run only while they have work.
#include "ConsoleTestSupport.h"
#include "ConsoleVocabulary.h"
#include "RowChangeRecorder.h"
#include "RowIndex.h"

#include <set>

using namespace ConsoleProtocol;

namespace
{
// Which rows of each list were reported changed (inserts and removals count as changes of all).
using CRowRecorder = CRowChangeRecorder;

class BusySite : public ConsoleFixture
{
protected:
    void SetUp() override
    {
        LogIn("201");
        LoadSite();
        ClearSent();
        for (int tab = 0; tab < EXTENSION_TAB_COUNT; ++tab)
            m_model->GetSiteModel().SetExtensionListObserver(tab, &m_extensions[tab]);
        m_model->GetSiteModel().SetLinesListObserver(&m_lines);
        m_model->GetMyCalls().GetMyCallsList().SetObserver(&m_calls);
    }
    void TearDown() override
    {
        for (int tab = 0; tab < EXTENSION_TAB_COUNT; ++tab)
            m_model->GetSiteModel().SetExtensionListObserver(tab, nullptr);
        m_model->GetSiteModel().SetLinesListObserver(nullptr);
        m_model->GetMyCalls().GetMyCallsList().SetObserver(nullptr);
    }
    void ClearRecords()
    {
        for (CRowRecorder& recorder : m_extensions)
            recorder.Clear();
        m_lines.Clear();
        m_calls.Clear();
    }
    // Every row change of every list, as "list:row".
    std::multiset<std::string> Changes() const
    {
        std::multiset<std::string> changes;
        for (int tab = 0; tab < EXTENSION_TAB_COUNT; ++tab)
            for (int row : m_extensions[tab].m_changed)
                changes.insert("ext" + std::to_string(tab) + ":" + std::to_string(row));
        for (int row : m_lines.m_changed)
            changes.insert("lines:" + std::to_string(row));
        for (int row : m_calls.m_changed)
            changes.insert("calls:" + std::to_string(row));
        return changes;
    }
    int Structural() const
    {
        int n = m_lines.m_nStructural + m_calls.m_nStructural;
        for (const CRowRecorder& recorder : m_extensions)
            n += recorder.m_nStructural;
        return n;
    }
    std::string ExtRow(int tab, int url)
    {
        int row = -1;
        m_model->GetSiteModel().FindExtIndexFor(tab, url, row);
        return "ext" + std::to_string(tab) + ":" + std::to_string(row);
    }
    std::string LineRow(int line)
    {
        int row = -1;
        m_model->GetSiteModel().FindLineIndexFor(line, row);
        return "lines:" + std::to_string(row);
    }

    CRowRecorder m_extensions[EXTENSION_TAB_COUNT];
    CRowRecorder m_lines;
    CRowRecorder m_calls;
};
} // namespace

TEST_F(BusySite, AnUnchangedCallerIdChangesNoRow)
{
    // Line 11 has a row and an own call; line 13 has neither.
    m_model->OnMessage(
        MessageOf(SCallerId{.name = "ACME Corp", .number = "6135551234", .lineNumber = 11, .incoming = 1}));
    m_model->OnMessage(MessageOf(SCallInfoSystem{.status = RelationshipConnected,
                                                .party = 11001,
                                                .otherParty = 11,
                                                .callType = CallTypeInbound,
                                                .duration = 3,
                                                .callerName = "ACME Corp",
                                                .callerNumber = "6135551234",
                                                .partyAgain = 11001}));
    m_model->OnMessage(
        MessageOf(SCallerId{.name = "Hidden", .number = "777", .lineNumber = 13, .incoming = 1}));
    ASSERT_EQ(CallsCell(*m_model, 0, CMyCallsRows::ColumnNumber), "(613) 555-1234");
    ClearRecords();

    // The Communications Manager sends every active line's caller id again with each new one.
    for (int again = 0; again < 3; ++again)
    {
        m_model->OnMessage(MessageOf(
            SCallerId{.name = "ACME Corp", .number = "6135551234", .lineNumber = 11, .incoming = 1}));
        m_model->OnMessage(
            MessageOf(SCallerId{.name = "Hidden", .number = "777", .lineNumber = 13, .incoming = 1}));
    }
    EXPECT_TRUE(Changes().empty());
    EXPECT_EQ(Structural(), 0);
    EXPECT_EQ(m_model->GetSiteModel().GetCallerIdMap().at(11).name, "ACME Corp");

    // A changed caller id changes the line's row and the own call, once each.
    m_model->OnMessage(
        MessageOf(SCallerId{.name = "ACME Corp", .number = "6135559999", .lineNumber = 11, .incoming = 1}));
    EXPECT_EQ(Changes(), (std::multiset<std::string>{LineRow(11), "calls:0"}));
    EXPECT_EQ(CallsCell(*m_model, 0, CMyCallsRows::ColumnNumber), "(613) 555-9999");
    EXPECT_EQ(m_model->GetMyCalls().GetMyCallsList().GetCallerId(0),
              (CMyCallsRows::CallerId{"ACME Corp", "6135559999"}));
    EXPECT_EQ(m_model->GetSiteModel().GetLineMapData(11).m_callerNumber, "6135559999");

    // An own call whose caller id differs from the line's takes it again with the next re-send.
    m_model->GetMyCalls().GetMyCallsList().SetCallerId(0, {"Someone else", "6135559999"});
    ClearRecords();
    m_model->OnMessage(
        MessageOf(SCallerId{.name = "ACME Corp", .number = "6135559999", .lineNumber = 11, .incoming = 1}));
    EXPECT_EQ(CallsCell(*m_model, 0, CMyCallsRows::ColumnName), "ACME Corp");
    EXPECT_EQ(Changes(), (std::multiset<std::string>{"calls:0"}));
}

TEST_F(BusySite, AStatusChangeTouchesOnlyItsOwnRowsAndARepeatNone)
{
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11003, ExtensionRinging}}}));
    std::multiset<std::string> changes = Changes();
    std::set<std::string> rows(changes.begin(), changes.end());
    EXPECT_EQ(rows, (std::set<std::string>{ExtRow(0, 11003), ExtRow(1, 11003)}));
    EXPECT_EQ(Structural(), 0);

    ClearRecords();
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11003, ExtensionRinging}}}));
    EXPECT_TRUE(Changes().empty());

    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 12, .status = LineConnected}));
    changes = Changes();
    rows = std::set<std::string>(changes.begin(), changes.end());
    EXPECT_EQ(rows, (std::set<std::string>{LineRow(12)}));
    ClearRecords();
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 12, .status = LineConnected}));
    EXPECT_TRUE(Changes().empty());
}

TEST_F(BusySite, ThePeriodicTimersRunOnlyWhileTheyHaveWork)
{
    const UINT ownCallTimers[] = {TIMER_CALL_DURATIONS, TIMER_PARSE_CALLS_ON_HOLD, TIMER_CALL_TIME_PRUNE};
    for (UINT id : ownCallTimers)
        EXPECT_FALSE(m_view.IsTimerRunning(id)) << id;

    // The blinking runs while a party rings or is held.
    EXPECT_FALSE(m_view.IsTimerRunning(TIMER_BLINK));
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11003, ExtensionRinging}}}));
    EXPECT_EQ(m_view.TimerPeriod(TIMER_BLINK), m_timings.blinkMs);
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 12, .status = LineHolding, .inbound = 1}));
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11003, ExtensionConnected}}}));
    Tick(TIMER_BLINK);
    EXPECT_TRUE(m_view.IsTimerRunning(TIMER_BLINK));
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 12, .status = LineOnHook}));
    EXPECT_FALSE(m_view.IsTimerRunning(TIMER_BLINK));

    m_model->OnMessage(MessageOf(SCallInfoSystem{.status = RelationshipConnected,
                                                .party = 11001,
                                                .otherParty = 11002,
                                                .callType = CallTypeIntercom,
                                                .partyAgain = 11001}));
    EXPECT_EQ(m_view.TimerPeriod(TIMER_CALL_DURATIONS), m_timings.callDurationsMs);
    EXPECT_EQ(m_view.TimerPeriod(TIMER_PARSE_CALLS_ON_HOLD), m_timings.parseCallsOnHoldMs);
    EXPECT_EQ(m_view.TimerPeriod(TIMER_CALL_TIME_PRUNE), m_timings.callTimePruneMs);
    // A running timer is not started again (which would move its ticks).
    size_t starts = m_view.m_timerStarts.size();
    m_model->OnMessage(MessageOf(SCallInfoSystem{.status = RelationshipConnected,
                                                .party = 11001,
                                                .otherParty = 11002,
                                                .callType = CallTypeIntercom,
                                                .duration = 5,
                                                .partyAgain = 11001}));
    Tick(TIMER_CALL_DURATIONS);
    EXPECT_EQ(m_view.m_timerStarts.size(), starts);

    m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = 11002}));
    EXPECT_FALSE(m_view.IsTimerRunning(TIMER_CALL_DURATIONS));
    EXPECT_FALSE(m_view.IsTimerRunning(TIMER_PARSE_CALLS_ON_HOLD));
    // The call's time record goes with the next prune, and the prune timer with it.
    Tick(TIMER_CALL_TIME_PRUNE);
    EXPECT_FALSE(m_model->GetMyCalls().HasCallTimes());
    EXPECT_FALSE(m_view.IsTimerRunning(TIMER_CALL_TIME_PRUNE));

    // Stopped timers stay stopped; SetTimers starts only those with work.
    m_model->KillTimers();
    m_model->SetTimers();
    for (UINT id : ownCallTimers)
        EXPECT_FALSE(m_view.IsTimerRunning(id)) << id;
}

TEST_F(BusySite, ThePopUpCleanUpRunsOnlyWhileAPopUpExists)
{
    EXPECT_FALSE(m_view.IsTimerRunning(TIMER_POPUP_CLEANUP));
    m_model->OnMessage(
        MessageOf(SCallerId{.name = "ACME Corp", .number = "5551234", .lineNumber = 11, .incoming = 1}));
    m_model->OnMessage(MessageOf(SHoldQueueStatusInfo{.queues = "11001;11H*"}));
    ASSERT_EQ(m_view.m_popups.size(), 1u);
    EXPECT_EQ(m_view.TimerPeriod(TIMER_POPUP_CLEANUP), m_timings.popupCleanupMs);

    Tick(TIMER_POPUP_CLEANUP); // still showing
    EXPECT_TRUE(m_view.IsTimerRunning(TIMER_POPUP_CLEANUP));
    m_view.m_bPopupHidden = true;
    Tick(TIMER_POPUP_CLEANUP);
    EXPECT_EQ(m_view.m_nPopupCleanUps, 2);
    EXPECT_FALSE(m_view.HasTaskbarPopup());
    EXPECT_FALSE(m_view.IsTimerRunning(TIMER_POPUP_CLEANUP));

    // A pop-up deleted by the call model takes its clean-up with it; one that outlives the
    // stopped timers gets it back with them.
    m_view.m_bPopupHidden = false;
    m_model->ShowTaskbarPopup("Sales", "202");
    EXPECT_TRUE(m_view.IsTimerRunning(TIMER_POPUP_CLEANUP));
    m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = 11002}));
    EXPECT_FALSE(m_view.IsTimerRunning(TIMER_POPUP_CLEANUP));
    m_model->ShowTaskbarPopup("Sales", "202");
    m_model->KillTimers();
    EXPECT_FALSE(m_view.IsTimerRunning(TIMER_POPUP_CLEANUP));
    m_model->SetTimers();
    EXPECT_TRUE(m_view.IsTimerRunning(TIMER_POPUP_CLEANUP));
}

TEST(RowIndex, FindsRowsAndIdsBothWays)
{
    CRowIndex index;
    index.Set(11002, 0);
    index.Set(11001, 1);
    int row = -1;
    int id = -1;
    EXPECT_TRUE(index.FindRow(11001, row));
    EXPECT_EQ(row, 1);
    EXPECT_TRUE(index.FindId(0, id));
    EXPECT_EQ(id, 11002);
    EXPECT_FALSE(index.FindId(2, id));
    EXPECT_EQ(id, 0);
    EXPECT_FALSE(index.FindId(-1, id));
    EXPECT_FALSE(index.FindRow(11003, row));
    EXPECT_EQ(row, -1);

    // Two ids on one row: the lower one is the row's, as an ascending walk finds it.
    index.Set(11000, 1);
    EXPECT_TRUE(index.FindId(1, id));
    EXPECT_EQ(id, 11000);
    // An id that moves leaves its old row to the id still on it.
    index.Set(11000, 5);
    EXPECT_TRUE(index.FindId(1, id));
    EXPECT_EQ(id, 11001);
    EXPECT_TRUE(index.FindId(5, id));
    EXPECT_EQ(id, 11000);
    index.Set(11002, 3);
    EXPECT_FALSE(index.FindId(0, id));

    index.Clear();
    EXPECT_FALSE(index.FindRow(11001, row));
    EXPECT_FALSE(index.FindId(1, id));
}
