// The own calls with each party's call told (PartyCallStatus): whether a row stays, the slot and
// clock of a parked row and whom a handed-on call is with read the records, whatever order the
// other reports came in.
#include "ConsoleTestSupport.h"
#include "ConsoleVocabulary.h"
#include "UserDataAccessManager.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <functional>
#include <optional>
#include <ostream>
#include <vector>

using namespace ConsoleProtocol;

namespace
{
// One party's record as the Communications Manager sends it.
SPartyCallStatus::Entry Told(int party, int role, int other, const char* callId, int seconds = 0, int slot = 0)
{
    return SPartyCallStatus::Entry{party, role, other, role == PartyCallNone ? CString() : CString(callId), slot,
                                   seconds};
}

class MyCallsTold : public ConsoleFixture
{
protected:
    void SetUp() override
    {
        LogIn("201");
        LoadSite();
        ClearSent();
    }

public:
    // CallInfoSystem for the own extension 11001.
    void CallInfo(int status, int connectedTo, int type, int duration, const char* callId)
    {
        m_model->OnMessage(MessageOf(SCallInfoSystem{.status = status,
                                                    .party = 11001,
                                                    .otherParty = connectedTo,
                                                    .callType = type,
                                                    .duration = duration,
                                                    .partyAgain = 11001,
                                                    .callId = CString(callId)}));
    }
    // The operator answers the party's call and holds it.
    void AnswerAndHold(int party, int type, const char* callId)
    {
        CallInfo(RelationshipConnected, party, type, 0, callId);
        CallInfo(RelationshipHolding, party, type, 0, callId);
    }
    void Park(int party, int slot, std::optional<int> waited = std::nullopt)
    {
        m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = party, .slot = slot, .waited = waited}));
    }
    void Removed(int party) { m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = party})); }
    // A hold-queue report; held: since when each party is held, as a newer Communications Manager tells it.
    void Queues(const char* queues, const char* held = nullptr)
    {
        m_model->OnMessage(MessageOf(SHoldQueueStatusInfo{
            .queues = CString(queues), .held = held ? std::optional<CString>(CString(held)) : std::nullopt}));
    }
    void Tell(std::vector<SPartyCallStatus::Entry> entries)
    {
        m_model->OnMessage(MessageOf(SPartyCallStatus{.entries = std::move(entries)}));
    }
    CString Cell(int party, int column)
    {
        const int row = CallsRowOf(*m_model, party);
        return row < 0 ? CString("<no row>") : CallsCell(*m_model, row, column);
    }
    // The periodic sweep of held rows.
    void SweepHeldRows() { Tick(TIMER_PARSE_CALLS_ON_HOLD); }
    int Rows() { return m_model->GetMyCalls().GetMyCallsList().GetItemCount(); }
    std::vector<CallLogEntry> Logged()
    {
        CallLogFilter filter;
        filter.from = boost::posix_time::ptime(boost::gregorian::date(2000, 1, 1));
        filter.to = boost::posix_time::ptime(boost::gregorian::date(2100, 1, 1));
        return UserData()->getFilteredCallLogEntries(filter);
    }
};

// A case of the table: the reports and records, then five seconds on, what the party's row shows
// (its status and duration) and how many rows there are.
struct ToldRowCase
{
    const char* name;
    std::function<void(MyCallsTold&)> feed;
    int party;
    const char* status;
    const char* duration;
    int rows;
};

void PrintTo(const ToldRowCase& told, std::ostream* out)
{
    *out << told.name;
}

class ToldRows : public MyCallsTold, public ::testing::WithParamInterface<ToldRowCase>
{
};

std::vector<ToldRowCase> ToldRowCases()
{
    return {
        // No park report names the slot: the record does, and the row counts the wait in the orbit,
        // not the call's 2:10.
        {"ParkedByTheOperator",
         [](MyCallsTold& t)
         {
             t.CallInfo(RelationshipConnected, 51, CallTypeInbound, 100, "c1");
             t.CallInfo(RelationshipParked, 51, CallTypeInbound, 130, "c1");
             t.Tell({Told(51, PartyCallParkedBy, 11001, "c1", 30, 502)});
         },
         51, "Parked at 502", "00:35", 1},
        // 202 parked the operator, then 204 parked 202 in 502 in a call no report named: the row of
        // the operator's call with 202 shows no slot of 202's, and the operator's wait in its orbit.
        {"ThePartyParkedInAnotherCall",
         [](MyCallsTold& t)
         {
             t.CallInfo(RelationshipConnected, 11002, CallTypeIntercom, 0, "c1");
             t.Park(11002, 502);
             t.CallInfo(RelationshipParked, 11002, CallTypeIntercom, 40, "c1");
             t.Tell({Told(11001, PartyCallParkedBy, 11002, "c1", 20, 500),
                     Told(11002, PartyCallParkedBy, 11004, "c2", 3, 502)});
         },
         11002, "Parked", "00:25", 1},
        // The operator parks 202, then takes a call from 205, which parks the operator and is parked
        // in turn by 204 in a call no report named. The removals end the row of 205, told in another
        // call than the row's though it still waits in an orbit, and leave the row of 202, which
        // waits in its orbit for the operator's call.
        {"RemovalsOfPartiesParkedInTheirOwnAndInAnotherCall",
         [](MyCallsTold& t)
         {
             t.CallInfo(RelationshipConnected, 11002, CallTypeIntercom, 0, "c3");
             t.CallInfo(RelationshipParked, 11002, CallTypeIntercom, 0, "c3");
             t.Park(11002, 502);
             t.CallInfo(RelationshipConnected, 11005, CallTypeIntercom, 0, "c1");
             t.CallInfo(RelationshipParked, 11005, CallTypeIntercom, 0, "c1");
             t.Park(11005, 501);
             t.Tell({Told(11002, PartyCallParkedBy, 11001, "c3", 0, 502),
                     Told(11001, PartyCallParkedBy, 11005, "c1", 0, 500),
                     Told(11005, PartyCallParkedBy, 11004, "c2", 0, 501)});
             t.Removed(11005);
             t.Removed(11002);
         },
         11002, "Parked at 502", "00:05", 1},
        // The Communications Manager loses track of who parked the line and tells it under a new
        // identity: no other call, and the row keeps the slot.
        {"ParkedByNoOneKnownUnderANewIdentity",
         [](MyCallsTold& t)
         {
             t.CallInfo(RelationshipConnected, 11, CallTypeInbound, 0, "c7");
             t.CallInfo(RelationshipParked, 11, CallTypeInbound, 0, "c7");
             t.Tell({Told(11, PartyCallParkedBy, 11001, "c7", 0, 500)});
             t.Tell({Told(11, PartyCallParkedBy, 0, "c8", 0, 500)});
         },
         11, "Parked at 500", "00:05", 1},
        // 202 hands the operator's call on to 203, and no report says so: the records alone move
        // the row to 203, in the same call.
        {"ACallHandedOn",
         [](MyCallsTold& t)
         {
             t.CallInfo(RelationshipConnected, 11002, CallTypeIntercom, 0, "c6");
             t.Tell({Told(11001, PartyCallTalking, 11002, "c6"), Told(11002, PartyCallTalking, 11001, "c6")});
             t.Tell({Told(11001, PartyCallTalking, 11003, "c6", 30), Told(11003, PartyCallTalking, 11001, "c6", 30),
                     Told(11002, PartyCallNone, 0, "")});
         },
         11003, "Connected", "00:35", 1},
        // 205 holds the operator and takes line 12 from an orbit; the operator hangs up, and line
        // 901, queued for the operator, rings it at once. The reports still name the held call,
        // ringing: the records tell it over, and its row goes.
        {"ACallToldOverThoughReportedRinging",
         [](MyCallsTold& t)
         {
             t.CallInfo(RelationshipConnected, 11005, CallTypeIntercom, 0, "c3");
             t.CallInfo(RelationshipHolding, 11005, CallTypeIntercom, 0, "c3");
             t.Tell({Told(11001, PartyCallHeldBy, 11005, "c3"), Told(11005, PartyCallHolding, 11001, "c3"),
                     Told(901, PartyCallQueuedAt, 11001, "c4")});
             t.Tell({Told(11005, PartyCallTalking, 12, "c2"), Told(12, PartyCallTalking, 11005, "c2")});
             t.CallInfo(RelationshipRinging, 11005, CallTypeIntercom, 2, "c3");
             t.CallInfo(RelationshipRinging, 901, CallTypeInbound, 0, "c4");
             t.Tell({Told(11001, PartyCallRinging, 901, "c4"), Told(901, PartyCallRinging, 11001, "c4")});
         },
         11005, "<no row>", "<no row>", 1},
        // Line 12 rings the operator in a call no record told yet, and the records the console is
        // sent as it signs in are older: the line rings 202 in the call before. The row stays.
        {"ACallNotYetToldIsNotOver",
         [](MyCallsTold& t)
         {
             t.CallInfo(RelationshipRinging, 12, CallTypeInbound, 0, "c2");
             t.Tell({Told(12, PartyCallRinging, 11002, "c1"), Told(11002, PartyCallRinging, 12, "c1")});
         },
         12, "Ringing", "00:05", 1},
        // The operator, holding 204 with line 51 queued, passes line 12 on to 202: the line is
        // reported held by the operator for the moment of the transfer, and the call's end with the
        // operator comes before the records. No queue report ever names the line: the records tell
        // it rings 202 in its call, the operator holding 204 in another, and its row goes.
        {"ACallPassedOnFromTheHold",
         [](MyCallsTold& t)
         {
             t.Queues("11001;11004H,51Q");
             t.CallInfo(RelationshipConnected, 12, CallTypeInbound, 0, "c1");
             t.Tell({Told(11001, PartyCallTalking, 12, "c1"), Told(12, PartyCallTalking, 11001, "c1"),
                     Told(11004, PartyCallHeldBy, 11001, "c3"), Told(51, PartyCallQueuedAt, 11001, "c2")});
             t.CallInfo(RelationshipHolding, 12, CallTypeInbound, 1, "c1");
             t.Removed(12);
             t.Tell({Told(12, PartyCallRinging, 11002, "c1"), Told(11001, PartyCallHolding, 11004, "c3"),
                     Told(11002, PartyCallRinging, 12, "c1")});
         },
         12, "<no row>", "<no row>", 0},
        // The same hold while the queue report still names it, its report lagging behind the
        // records: the records tell the line rings 202, and its row goes.
        {"AHeldRowEndsThoughTheQueuesStillShowIt",
         [](MyCallsTold& t)
         {
             t.AnswerAndHold(12, CallTypeInbound, "c1");
             t.Queues("11001;12H");
             t.Tell({Told(12, PartyCallRinging, 11002, "c1"), Told(11001, PartyCallTalking, 11002, "c4"),
                     Told(11002, PartyCallTalking, 11001, "c4")});
         },
         12, "<no row>", "<no row>", 0},
        // The operator holds lines 11 and 12; one change of the records tells 11 hung up and 12
        // handed on to 202 in another call, while the queue report still shows both held: both rows go.
        {"TwoHeldRowsEndInOneChange",
         [](MyCallsTold& t)
         {
             t.AnswerAndHold(11, CallTypeInbound, "c1");
             t.AnswerAndHold(12, CallTypeInbound, "c2");
             t.Queues("11001;11H,12H");
             t.Tell({Told(11, PartyCallHeldBy, 11001, "c1"), Told(12, PartyCallHeldBy, 11001, "c2"),
                     Told(11001, PartyCallHolding, 11, "c1")});
             t.Tell({Told(11, PartyCallNone, 0, ""), Told(12, PartyCallTalking, 11002, "c5"),
                     Told(11002, PartyCallTalking, 12, "c5"), Told(11001, PartyCallNone, 0, "")});
         },
         11, "<no row>", "<no row>", 0},
        // The records are older than the held call (the console signed in meanwhile) and never
        // name it; its end is reported, and the records do not hold the line with the operator: the
        // row goes at once, without waiting for the queues.
        {"AHeldRowNoRecordNamedEndsWithItsCall",
         [](MyCallsTold& t)
         {
             t.AnswerAndHold(12, CallTypeInbound, "c1");
             t.Tell({Told(11002, PartyCallTalking, 11003, "c9"), Told(11003, PartyCallTalking, 11002, "c9")});
             t.Removed(12);
         },
         12, "<no row>", "<no row>", 0},
        // 205 holds the operator and consults 204: the operator's record still holds it with 205,
        // and its row stays held, counting from the hold as the record tells it.
        {"HeldWhileTheHolderTalksWithAThird",
         [](MyCallsTold& t)
         {
             t.AnswerAndHold(11005, CallTypeIntercom, "c3");
             t.Tell({Told(11001, PartyCallHeldBy, 11005, "c3", 20), Told(11005, PartyCallHolding, 11001, "c3", 20)});
             t.Tell({Told(11005, PartyCallTalking, 11004, "c4"), Told(11004, PartyCallTalking, 11005, "c4")});
         },
         11005, "Holding", "00:25", 1},
        // Line 51 is reported held before any queue report names it; its record tells it waits in
        // the operator's queue, never answered: the row reads queued.
        {"AHeldRowToldQueued",
         [](MyCallsTold& t)
         {
             t.CallInfo(RelationshipHolding, 51, CallTypeInbound, 0, "c2");
             t.Tell({Told(51, PartyCallQueuedAt, 11001, "c2", 7)});
         },
         51, "Queued", "00:12", 1},
        // The queued line is answered and held; the queue report that comes then still names it
        // queued (it lags behind the records): the row reads held, timed by the record.
        {"AQueuedRowAnsweredAndHeld",
         [](MyCallsTold& t)
         {
             t.Queues("11001;51Q");
             t.CallInfo(RelationshipHolding, 51, CallTypeInbound, 0, "c2");
             t.Tell({Told(51, PartyCallQueuedAt, 11001, "c2", 30)});
             t.CallInfo(RelationshipConnected, 51, CallTypeInbound, 0, "c2");
             t.Tell({Told(51, PartyCallTalking, 11001, "c2"), Told(11001, PartyCallTalking, 51, "c2")});
             t.CallInfo(RelationshipHolding, 51, CallTypeInbound, 0, "c2");
             t.Queues("11001;51Q", "11001;51:90");
             t.Tell({Told(51, PartyCallHeldBy, 11001, "c2", 2), Told(11001, PartyCallHolding, 51, "c2", 2)});
         },
         51, "Holding", "00:07", 1},
        // The queued line leaves the queue to ring the operator, told held by it for that moment:
        // never answered, its row stays queued until the ring is reported.
        {"AQueuedLineToldHeldOnItsWayToRing",
         [](MyCallsTold& t)
         {
             t.CallInfo(RelationshipHolding, 51, CallTypeInbound, 0, "c2");
             t.Tell({Told(51, PartyCallQueuedAt, 11001, "c2", 7)});
             t.Tell({Told(51, PartyCallHeldBy, 11001, "c2")});
         },
         51, "Queued", "00:05", 1},
        // 204 holds the operator and parks it in 500, line 11 queued for the operator meanwhile: the
        // slot's report comes first, and the records told with the hold queues that follow name
        // neither the hold nor the park (the operator held by no one known). The row waits for the
        // reports of the park.
        {"TheHolderParksTheOperator",
         [](MyCallsTold& t)
         {
             t.AnswerAndHold(11004, CallTypeIntercom, "c1");
             t.Tell({Told(11001, PartyCallHeldBy, 11004, "c1"), Told(11004, PartyCallHolding, 11001, "c1")});
             t.Park(11001, 500);
             t.Queues("11001;11Q*11004;");
             t.Tell({Told(11001, PartyCallHeldBy, 0, ""), Told(11004, PartyCallNone, 0, "")});
         },
         11004, "Holding", "00:05", 1},
        // The operator holds 202 and is parked in 501 by 203 in another call; every call ends, told
        // before the slot's report: the held row ends once the slot lets the operator go.
        {"AHeldCallEndedWhileTheOperatorWaitedInAnOrbit",
         [](MyCallsTold& t)
         {
             t.AnswerAndHold(11002, CallTypeIntercom, "c1");
             t.Tell({Told(11002, PartyCallHeldBy, 11001, "c1"), Told(11001, PartyCallHolding, 11002, "c1")});
             t.Park(11001, 501);
             t.Tell({Told(11001, PartyCallParkedBy, 11003, "c2", 0, 501)});
             t.Removed(11002);
             t.Tell({Told(11001, PartyCallNone, 0, ""), Told(11002, PartyCallNone, 0, "")});
             t.Park(-1, 501);
         },
         11002, "<no row>", "<no row>", 0},
        // 203 parks the operator, which holds line 51; the line hangs up: the held row goes, though
        // the operator still waits in 203's orbit.
        {"AHeldCallEndedWhileTheOperatorWaitsParkedByAnother",
         [](MyCallsTold& t)
         {
             t.AnswerAndHold(51, CallTypeInbound, "c1");
             t.Tell({Told(51, PartyCallHeldBy, 11001, "c1"), Told(11001, PartyCallHolding, 51, "c1")});
             t.Park(11001, 501);
             t.Tell({Told(11001, PartyCallParkedBy, 11003, "c2", 0, 501)});
             t.Removed(51);
             t.Tell({Told(51, PartyCallNone, 0, "")});
         },
         51, "<no row>", "<no row>", 0},
        // The held line's call ends before the first records come (the console is signing in
        // again), and they never name it: the next queue report, which no longer shows the hold,
        // ends the row.
        {"AHeldCallEndedBeforeTheRecords",
         [](MyCallsTold& t)
         {
             t.AnswerAndHold(51, CallTypeInbound, "c2");
             t.Removed(51);
             t.Tell({Told(12, PartyCallHeldBy, 11004, "c7"), Told(11004, PartyCallHolding, 12, "c7")});
             t.Queues("11004;12H");
         },
         51, "<no row>", "<no row>", 0},
        // A held row no record named is swept as the queues tell it: they no longer show the hold.
        {"AHeldCallNoRecordNamedSweptByTheQueues",
         [](MyCallsTold& t)
         {
             t.AnswerAndHold(51, CallTypeInbound, "c2");
             t.Tell({Told(12, PartyCallHeldBy, 11004, "c7"), Told(11004, PartyCallHolding, 12, "c7")});
             t.Queues("11004;12H");
             t.SweepHeldRows();
         },
         51, "<no row>", "<no row>", 0},
        // The records the console is sent as it signs in are older than the hold and tell the line
        // in the call before: the held call is not over.
        {"AHeldCallNotYetToldIsNotOver",
         [](MyCallsTold& t)
         {
             t.AnswerAndHold(12, CallTypeInbound, "c2");
             t.Tell({Told(12, PartyCallTalking, 11002, "c1"), Told(11002, PartyCallTalking, 12, "c1")});
         },
         12, "Holding", "00:05", 1},
        // A held row counts from the hold as its record tells it, not as a queue report that came
        // after it says.
        {"AHeldRowTimedByItsRecord",
         [](MyCallsTold& t)
         {
             t.AnswerAndHold(12, CallTypeInbound, "c1");
             t.Tell({Told(12, PartyCallHeldBy, 11001, "c1", 40), Told(11001, PartyCallHolding, 12, "c1", 40)});
             t.Queues("11001;12H", "11001;12:100");
         },
         12, "Holding", "00:45", 1},
    };
}
} // namespace

TEST_P(ToldRows, TheRowReadsTheRecords)
{
    GetParam().feed(*this);
    m_now += 5;
    Tick(TIMER_CALL_DURATIONS);
    EXPECT_EQ(Cell(GetParam().party, 4), GetParam().status);
    EXPECT_EQ(Cell(GetParam().party, 3), GetParam().duration);
    EXPECT_EQ(Rows(), GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(Records, ToldRows, ::testing::ValuesIn(ToldRowCases()),
                         [](const ::testing::TestParamInfo<ToldRowCase>& info) { return info.param.name; });

// The call handed on is one call in the log, named for the party it ended with.
TEST_F(MyCallsTold, AHandedOnCallIsOneEntryNamedForItsLastParty)
{
    CallInfo(RelationshipConnected, 11002, CallTypeIntercom, 0, "c6");
    Tell({Told(11001, PartyCallTalking, 11002, "c6"), Told(11002, PartyCallTalking, 11001, "c6")});
    m_now += 4;
    Tell({Told(11001, PartyCallTalking, 11003, "c6"), Told(11003, PartyCallTalking, 11001, "c6"),
          Told(11002, PartyCallNone, 0, "")});
    m_now += 6;
    Removed(11003);
    const std::vector<CallLogEntry> calls = Logged();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].getName(), "Support");
    EXPECT_EQ((calls[0].getDuration() - calls[0].getWhen()).total_seconds(), 10);
}
