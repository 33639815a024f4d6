// The list of own calls: rows from CallInfoSystem, "Initiated" rows, status and park texts, the
// removal rules and hold-queue sweeps, durations, call links between parties, and the call log
// written when a row goes.
#include "ConsoleTestSupport.h"
#include "ConsoleVocabulary.h"
#include "UserDataAccessManager.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <functional>
#include <optional>
#include <tuple>
#include <vector>

using namespace ConsoleProtocol;

namespace
{
class MyCalls : public ConsoleFixture
{
protected:
    void SetUp() override
    {
        LogIn("201");
        LoadSite();
        ClearSent();
    }
    // CallInfoSystem for the own extension 11001.
    void CallInfo(int status, int connectedTo, int type, int duration = 0, const char* name = "",
                  const char* number = "", int callee = 11001, std::optional<CString> callId = std::nullopt)
    {
        m_model->OnMessage(MessageOf(SCallInfoSystem{.status = status,
                                                    .party = callee,
                                                    .otherParty = connectedTo,
                                                    .callType = type,
                                                    .duration = duration,
                                                    .callerName = name,
                                                    .callerNumber = number,
                                                    .partyAgain = 11001,
                                                    .callId = std::move(callId)}));
    }
    // One side of a call between two parties, neither the own extension, as the Communications
    // Manager reports it.
    void IntercomSide(int status, int party, int other, const char* id)
    {
        m_model->OnMessage(MessageOf(SCallInfoSystem{.status = status,
                                                    .party = party,
                                                    .otherParty = other,
                                                    .callType = CallTypeIntercom,
                                                    .partyAgain = party,
                                                    .callId = CString(id)}));
    }
    void Park(int party, int slot) { m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = party, .slot = slot})); }
    void Queues(const char* text) { m_model->OnMessage(MessageOf(SHoldQueueStatusInfo{.queues = text})); }
    void Statuses(std::vector<SExtensionStatusChanged::Entry> entries)
    {
        m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = std::move(entries)}));
    }
    std::vector<CallLogEntry> Logged()
    {
        CallLogFilter filter;
        filter.from = boost::posix_time::ptime(boost::gregorian::date(2000, 1, 1));
        filter.to = boost::posix_time::ptime(boost::gregorian::date(2100, 1, 1));
        return UserData()->getFilteredCallLogEntries(filter);
    }
    // The entry written last (the highest row id); the entries are not empty.
    static const CallLogEntry& Newest(const std::vector<CallLogEntry>& entries)
    {
        return *std::max_element(entries.begin(), entries.end(), [](const CallLogEntry& a, const CallLogEntry& b)
                                 { return a.getRowId() < b.getRowId(); });
    }
    static int64_t Seconds(const CallLogEntry& entry) { return (entry.getDuration() - entry.getWhen()).total_seconds(); }
    CString Cell(int party, int column)
    {
        int row = CallsRowOf(*m_model, party);
        return row < 0 ? CString("<no row>") : CallsCell(*m_model, row, column);
    }
    int Rows() { return m_model->GetMyCalls().GetMyCallsList().GetItemCount(); }
    // The Communications Manager restarts and finds the party in its slot again: the operator's
    // parked call comes back.
    void ExpectParkedCallBackAfterARestart(int party, int slot)
    {
        m_now += 10;
        m_model->OnMessage(Msg(ServerDisconnectedFromPBX));
        ASSERT_EQ(Rows(), 0);
        LoadSite();
        m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = party, .slot = slot, .waited = 12}));
        EXPECT_EQ(Cell(party, 4), CString(("Parked at " + std::to_string(slot)).c_str())) << "the parked call did not come back";
    }
    // Since when the party's call counts time (its row's duration base), null when not.
    const CMyCallsRows::CallSince* CallTimeOf(int party)
    {
        const CMyCallsRows& rows = m_model->GetMyCalls().GetMyCallsList();
        return rows.GetCallTime(rows.FindItemByData(party));
    }
};
} // namespace

TEST_F(MyCalls, AnInboundCallBecomesARowWithCallerIdAndPopUp)
{
    CallInfo(RelationshipRinging, 11, CallTypeInbound, 0, "ACME Corp", "6135551234");
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Cell(11, 0), "Inbound");
    EXPECT_EQ(Cell(11, 1), "ACME Corp");
    EXPECT_EQ(Cell(11, 2), "(613) 555-1234");
    EXPECT_EQ(Cell(11, 3), "00:00");
    EXPECT_EQ(Cell(11, 4), "Ringing");
    ASSERT_EQ(m_view.m_popups.size(), 1u);
    EXPECT_EQ(m_view.m_popups[0].first, "ACME Corp");
    EXPECT_EQ(m_model->GetSiteModel().GetLineMapData(11).m_bInbound, 1);
    EXPECT_EQ(m_model->GetMyCalls().GetMyCallsList().GetSelectedRow(), 0);

    // The same party again updates its row.
    CallInfo(RelationshipConnected, 11, CallTypeInbound, 12);
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(Cell(11, 4), "Connected");
    EXPECT_TRUE(CallTimeOf(11));
}

TEST_F(MyCalls, AnIntercomCallShowsTheOtherExtension)
{
    CallInfo(RelationshipConnected, 11002, CallTypeIntercom);
    EXPECT_EQ(Cell(11002, 0), "Intercom");
    EXPECT_EQ(Cell(11002, 1), "Sales");
    EXPECT_EQ(Cell(11002, 2), "202");
    EXPECT_EQ(Cell(11002, 4), "Connected");
    // Both parties are linked.
    int partner = 0;
    EXPECT_TRUE(m_model->GetSiteModel().GetCallTimeRecordsParty(11002, partner));
    EXPECT_EQ(partner, 11001);
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionMap().at(11002).m_connectedTo, 11001);
}

TEST_F(MyCalls, DurationsCountFromTheReportedTimeAndHoldCountsFromZero)
{
    CallInfo(RelationshipConnected, 11, CallTypeInbound, 3700);
    Tick(TIMER_CALL_DURATIONS);
    EXPECT_EQ(Cell(11, 3), "1:01:40");
    m_now += 5;
    Tick(TIMER_CALL_DURATIONS);
    EXPECT_EQ(Cell(11, 3), "1:01:45");

    CallInfo(RelationshipHolding, 11, CallTypeInbound, 3705);
    Tick(TIMER_CALL_DURATIONS);
    EXPECT_EQ(Cell(11, 3), "00:00");
    m_now += 7;
    Tick(TIMER_CALL_DURATIONS);
    EXPECT_EQ(Cell(11, 3), "00:07");
    // Taken back: the whole call time again.
    CallInfo(RelationshipConnected, 11, CallTypeInbound, 3712);
    Tick(TIMER_CALL_DURATIONS);
    EXPECT_EQ(Cell(11, 3), "1:01:52");

    // Already held when first seen: the hold counts from the reported duration.
    CallInfo(RelationshipHolding, 12, CallTypeInbound, 30);
    Tick(TIMER_CALL_DURATIONS);
    EXPECT_EQ(Cell(12, 3), "00:30");
    EXPECT_EQ(m_model->GetMyCalls().GetCallTexts().GetDurationForMyCall(99), "00:00");
}

// A call queued for the operator, then rung through, answered, held and taken back: each state
// shows its own clock at once, not one tick later. The queue counts its wait; the ringing row's
// clock runs from the ringing; the answer counts from the answer as the Communications Manager
// tells it (a queued call is not answered yet), not from the queueing; a hold counts the hold; a
// call taken back from hold never shows "Connected" with the time of its hold. The call log keeps
// the whole call from when it came.
TEST_F(MyCalls, ADurationFollowsItsCallsStateAtOnce)
{
    auto report = [this](int status, int duration)
    { CallInfo(status, 11, CallTypeInbound, duration, "Di Fox", "5550011", 11001, CString("c11")); };
    report(RelationshipHolding, 0);
    Queues("11001;11Q");
    EXPECT_EQ(Cell(11, 4), "Queued");
    EXPECT_EQ(Cell(11, 3), "00:00");
    m_now += 122;
    Tick(TIMER_CALL_DURATIONS);
    EXPECT_EQ(Cell(11, 3), "02:02") << "queued";
    Queues("11001;");
    report(RelationshipRinging, 0);
    EXPECT_EQ(Cell(11, 4), "Ringing");
    EXPECT_EQ(Cell(11, 3), "00:00") << "rung through";
    m_now += 7;
    Tick(TIMER_CALL_DURATIONS);
    EXPECT_EQ(Cell(11, 3), "00:07") << "a ringing row's clock runs";
    report(RelationshipConnected, 0);
    EXPECT_EQ(Cell(11, 3), "00:00") << "answered";
    m_now += 3;
    Tick(TIMER_CALL_DURATIONS);
    EXPECT_EQ(Cell(11, 3), "00:03");

    Queues("11001;11H");
    report(RelationshipHolding, 3);
    EXPECT_EQ(Cell(11, 4), "Holding");
    EXPECT_EQ(Cell(11, 3), "00:00") << "held";
    m_now += 4;
    Tick(TIMER_CALL_DURATIONS);
    ASSERT_EQ(Cell(11, 3), "00:04");
    report(RelationshipConnected, 7);
    EXPECT_EQ(Cell(11, 3), "00:07") << "taken back";
    Queues("11001;");
    EXPECT_EQ(Cell(11, 3), "00:07");

    m_now += 2;
    m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = 11}));
    const std::vector<CallLogEntry> calls = Logged();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(Seconds(calls[0]), 138) << "logged from the queue on";
}

// 205 holds the operator, and a line then queues for her: the operator waits at 205 in her call
// with 205 all the while, and the held row counts from the hold, when the line's call is first
// reported and when every call is reported again after a short return alike.
TEST_F(MyCalls, AHoldCountsOnWhileALineQueuesForTheHeldOperator)
{
    auto intercom = [this](int status, int duration)
    { CallInfo(status, 11005, CallTypeIntercom, duration, "", "", 11001, CString("c-1")); };
    auto queued = [this](int duration)
    {
        m_model->OnMessage(MessageOf(SCallInfoSystem{.status = RelationshipHolding, .party = 11001, .otherParty = 901,
                                                    .callType = CallTypeInbound, .duration = duration,
                                                    .partyAgain = 11001, .callId = CString("c-2")}));
    };
    intercom(RelationshipConnected, 0);
    m_now += 2;
    Queues("11005;11001H");
    intercom(RelationshipHolding, 2);
    ASSERT_EQ(Cell(11005, 4), "Holding");
    m_now += 3;
    Queues("11001;901Q*11005;11001H");
    queued(0);
    ASSERT_EQ(Cell(901, 4), "Queued");
    m_now += 2;
    Tick(TIMER_CALL_DURATIONS);
    EXPECT_EQ(Cell(11005, 3), "00:05") << "the queued line started the hold anew";
    // A short return: every call is reported again.
    intercom(RelationshipHolding, 7);
    queued(2);
    m_now += 1;
    Tick(TIMER_CALL_DURATIONS);
    EXPECT_EQ(Cell(11005, 3), "00:06") << "the queued line started the hold anew";
}

// A call rung through to the operator after another console answered it (handed on) counts from
// its first answer, as the Communications Manager tells it when she answers. Its ring here runs
// from when it began here: the console heard of the call at its first answer.
TEST_F(MyCalls, AHandedOnCallCountsFromItsFirstAnswer)
{
    m_model->OnMessage(MessageOf(SCallInfoSystem{.status = RelationshipConnected,
                                                .party = 12,
                                                .otherParty = 11002,
                                                .callType = CallTypeInbound,
                                                .duration = 0,
                                                .partyAgain = 12,
                                                .callId = CString("c12")}));
    m_now += 40;
    CallInfo(RelationshipRinging, 12, CallTypeInbound, 40, "Al Bee", "5550012", 11001, CString("c12"));
    m_now += 5;
    Tick(TIMER_CALL_DURATIONS);
    EXPECT_EQ(Cell(12, 3), "00:05") << "rung for five seconds";
    CallInfo(RelationshipConnected, 12, CallTypeInbound, 45, "Al Bee", "5550012", 11001, CString("c12"));
    m_now += 1;
    Tick(TIMER_CALL_DURATIONS);
    EXPECT_EQ(Cell(12, 3), "00:46");
}

// One call, one time: a held call's row and its line's tooltip show the same hold, and after a
// return of the PBX link both follow what the Communications Manager says of the call. After a
// short drop it is the same call (its identity and age go on): the hold goes on from before.
// After a long return it is a new call, as old as the Communications Manager says: row and
// tooltip count from then.
TEST_F(MyCalls, AHeldCallsRowAndTooltipFollowTheCallAcrossAReturnOfTheLink)
{
    for (const bool shortDrop : {true, false})
    {
        SCOPED_TRACE(shortDrop ? "a short drop" : "a long return");
        auto report = [this](int status, int duration, const char* id)
        { CallInfo(status, 11, CallTypeInbound, duration, "Di Fox", "5550011", 11001, CString(id)); };
        auto held = [this]
        {
            m_model->OnMessage(MessageOf(SHoldQueueStatusInfo{.queues = "11001;11H"}));
            m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 11, .status = LineHolding, .inbound = 1}));
        };
        auto tooltip = [this]
        {
            int row = -1;
            m_model->GetSiteModel().FindLineIndexFor(11, row);
            const std::string text = m_model->GetSiteModel().ShowLineToolTips(row).str();
            return text.substr(text.rfind('\n') + 1); // its status line
        };
        report(RelationshipConnected, 0, "c11");
        m_now += 10;
        held();
        report(RelationshipHolding, 10, "c11");
        m_now += 5;
        Tick(TIMER_CALL_DURATIONS);
        ASSERT_EQ(Cell(11, 3), "00:05");
        ASSERT_EQ(tooltip(), "Status: On Hold (00:05)");

        m_model->OnMessage(Msg(ServerDisconnectedFromPBX));
        if (!shortDrop)
            m_now += 40;
        LoadSite();
        held();
        if (shortDrop)
            report(RelationshipHolding, 15, "c11");
        else
            report(RelationshipHolding, 0, "c11-again");
        m_now += 3;
        Tick(TIMER_CALL_DURATIONS);
        const char* shown = shortDrop ? "00:08" : "00:03";
        EXPECT_EQ(Cell(11, 4), "Holding");
        EXPECT_EQ(Cell(11, 3), shown);
        EXPECT_EQ(tooltip(), std::string("Status: On Hold (") + shown + ")");

        m_model->OnMessage(MessageOf(SHoldQueueStatusInfo{.queues = "11001;"}));
        m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = 11}));
        m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 11, .status = LineOnHook, .inbound = 1}));
        m_now += 60;
    }
}

// After a short drop of the link the Communications Manager reports each call again with the same
// identity: its row, cut from view with the link, comes back with its clock going on from before,
// not from the return. A ring runs from when it began to ring here, a call from its answer (not
// from the ring before it), and a hold from when it began, whichever of the two holds the other.
TEST_F(MyCalls, AnOwnCallsClockGoesOnAcrossAShortDrop)
{
    struct Case
    {
        const char* name;
        int party;
        std::function<void()> before; // the call's reports before the drop, 10 s before it
        std::function<void()> after;  // its reports after the drop
        const char* state;
    };
    auto info = [this](int status, int party, int duration, const char* id)
    {
        CallInfo(status, party, party < 1000 ? CallTypeInbound : CallTypeIntercom, duration, "", "", 11001,
                 CString(id));
    };
    auto queues = [this](const char* text, const char* held)
    { m_model->OnMessage(MessageOf(SHoldQueueStatusInfo{.queues = text, .held = CString(held)})); };
    // The call with 11002 answered, then held 20 s later in the hold queue of the given order
    // (the holder first).
    auto held = [&](const char* name, std::string order)
    {
        return Case{name, 11002,
                    [&, order]
                    {
                        info(RelationshipConnected, 11002, 0, "i2");
                        m_now += 20;
                        Tick(TIMER_CALL_DURATIONS);
                        queues((order + "H").c_str(), (order + ":0").c_str());
                        info(RelationshipHolding, 11002, 20, "i2");
                    },
                    [&, order]
                    {
                        queues((order + "H").c_str(), (order + ":10").c_str());
                        info(RelationshipHolding, 11002, 30, "i2");
                    },
                    "Holding"};
    };
    const std::vector<Case> cases{
        {"a line's call ringing", 11, [&] { info(RelationshipRinging, 11, 0, "c11"); },
         [&] { info(RelationshipRinging, 11, 10, "c11"); }, "Ringing"},
        {"a call from another extension ringing", 11002, [&] { info(RelationshipRinging, 11002, 0, "i2"); },
         [&] { info(RelationshipRinging, 11002, 10, "i2"); }, "Ringing"},
        {"answered after it rang", 11002,
         [&]
         {
             info(RelationshipRinging, 11002, 0, "i2");
             m_now += 20;
             Tick(TIMER_CALL_DURATIONS);
             info(RelationshipConnected, 11002, 0, "i2");
         },
         [&] { info(RelationshipConnected, 11002, 10, "i2"); }, "Connected"},
        held("held by the operator", "11001;11002"),
        held("held by the other extension", "11002;11001"),
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.before();
        Tick(TIMER_CALL_DURATIONS);
        m_now += 10;
        Tick(TIMER_CALL_DURATIONS);
        ASSERT_EQ(Cell(c.party, 3), "00:10");
        m_model->OnMessage(Msg(ServerDisconnectedFromPBX));
        ASSERT_EQ(Rows(), 0);
        LoadSite();
        c.after();
        EXPECT_EQ(Cell(c.party, 4), c.state);
        EXPECT_EQ(Cell(c.party, 3), "00:10");
        m_now += 3;
        Tick(TIMER_CALL_DURATIONS);
        EXPECT_EQ(Cell(c.party, 3), "00:13");

        queues("11001;", "11001;");
        queues("11002;", "11002;");
        m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = c.party}));
        ASSERT_EQ(Rows(), 0);
        m_now += 60;
    }
}

TEST_F(MyCalls, AParkedCallGoesOnCountingAndTakenBackKeepsItsTime)
{
    CallInfo(RelationshipConnected, 51, CallTypeInbound, 20);
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 51, .slot = 502}));
    m_now += 10;
    CallInfo(RelationshipParked, 51, CallTypeInbound, 30);
    Tick(TIMER_CALL_DURATIONS);
    EXPECT_EQ(Cell(51, 4), "Parked at 502");
    EXPECT_EQ(Cell(51, 3), "00:30");
    // The prune leaves a parked call its time.
    m_now += 15;
    Tick(TIMER_CALL_TIME_PRUNE);
    Tick(TIMER_CALL_DURATIONS);
    EXPECT_EQ(Cell(51, 3), "00:45");
    // Taken back out of the park: the same call time runs on.
    CallInfo(RelationshipConnected, 51, CallTypeInbound, 45);
    m_now += 5;
    Tick(TIMER_CALL_DURATIONS);
    EXPECT_EQ(Cell(51, 4), "Connected");
    EXPECT_EQ(Cell(51, 3), "00:50");

    // A call first seen parked (another operator parked it) counts from its reported duration.
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 52, .slot = 503}));
    CallInfo(RelationshipParked, 52, CallTypeInbound, 90);
    Tick(TIMER_CALL_DURATIONS);
    EXPECT_EQ(Cell(52, 3), "01:30");
}

// A parked call waits from when the Communications Manager found it in its slot, however late this
// console learns of it (a console signing in is told the parked calls of before); a report
// without that time, or with a time from the future, starts it now. The same party reported in its
// slot again keeps its time within a second or so of the one reported, and takes the reported one
// beyond that: the Communications Manager decides.
TEST_F(MyCalls, AParkedCallWaitsFromWhenItsSlotWasFoundHoldingIt)
{
    auto waitedIn = [this](int slot)
    {
        const auto parked = m_model->GetMyCalls().GetParkedCalls();
        auto it = parked.find(slot);
        return it == parked.end() ? int64_t{-1} : m_now - static_cast<int64_t>(it->second.tParked);
    };
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 12, .slot = 501, .waited = 180}));
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 51, .slot = 502}));
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 11003, .slot = 503, .waited = -5}));
    EXPECT_EQ(waitedIn(501), 180);
    EXPECT_EQ(waitedIn(502), 0);
    EXPECT_EQ(waitedIn(503), 0);
    m_now += 20;
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 12, .slot = 501, .waited = 199}));
    EXPECT_EQ(waitedIn(501), 200);
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 12, .slot = 501, .waited = 150}));
    EXPECT_EQ(waitedIn(501), 150);
}

TEST_F(MyCalls, RemoveMyCallKeepsHeldAndParkedRowsAndWritesTheCallLog)
{
    CallInfo(RelationshipConnected, 11, CallTypeInbound, 0, "ACME Corp", "5551234");
    CallInfo(RelationshipHolding, 12, CallTypeInbound, 0, "Held", "5559999");
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 51, .slot = 502}));
    CallInfo(RelationshipParked, 51, CallTypeInbound);
    EXPECT_EQ(Cell(51, 4), "Parked at 502");
    // Later Parked reports keep the slot text.
    CallInfo(RelationshipParked, 51, CallTypeInbound);
    EXPECT_EQ(Cell(51, 4), "Parked at 502");

    m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = 12}));
    EXPECT_EQ(CallsRowOf(*m_model, 12), 1);
    m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = 51}));
    EXPECT_GE(CallsRowOf(*m_model, 51), 0);
    m_now += 65;
    m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = 11}));
    EXPECT_LT(CallsRowOf(*m_model, 11), 0);

    std::shared_ptr<UserDataAccessManager> database = UserData();
    ASSERT_NE(database, nullptr);
    CallLogFilter filter;
    filter.from = boost::posix_time::ptime(boost::gregorian::date(2000, 1, 1));
    filter.to = boost::posix_time::ptime(boost::gregorian::date(2100, 1, 1));
    std::vector<CallLogEntry> calls = database->getFilteredCallLogEntries(filter);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].getType(), CallLogTypeInbound);
    EXPECT_EQ(calls[0].getStatus(), CallLogStatusConnected);
    EXPECT_EQ(calls[0].getName(), "ACME Corp");
    EXPECT_EQ(calls[0].getNumber(), "555-1234");
    EXPECT_EQ((calls[0].getDuration() - calls[0].getWhen()).total_seconds(), 65);
}

TEST_F(MyCalls, AMissedInboundCallIsLoggedAsMissed)
{
    CallInfo(RelationshipRinging, 11, CallTypeInbound, 0, "Caller", "5551111");
    m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = 11}));
    CallLogFilter filter;
    filter.from = boost::posix_time::ptime(boost::gregorian::date(2000, 1, 1));
    filter.to = boost::posix_time::ptime(boost::gregorian::date(2100, 1, 1));
    std::vector<CallLogEntry> calls = UserData()->getFilteredCallLogEntries(filter);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].getStatus(), CallLogStatusMissed);
}

// A call that waited in the own hold queue and was never answered is logged as such, whichever of
// its report (held) and the queue's (queued) came first; one the queue names held was answered.
TEST_F(MyCalls, AQueuedCallNeverAnsweredIsNotLoggedConnected)
{
    struct Case
    {
        const char* what;
        bool queueFirst;
        const char* queue;
        bool ringsAfter;
        int status;
    };
    const Case cases[] = {
        {"queued, then gone", false, "11001;11Q*", false, CallLogStatusQueued},
        {"queued, rung through, then gone", false, "11001;11Q*", true, CallLogStatusMissed},
        {"the queue told first, rung through, then gone", true, "11001;11Q*", true, CallLogStatusMissed},
        {"held by the extension, rung elsewhere, then gone", false, "11001;11H*", true, CallLogStatusConnected},
    };
    int logged = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto queues = [this](const char* text)
        { m_model->OnMessage(MessageOf(SHoldQueueStatusInfo{.queues = text})); };
        if (c.queueFirst)
            queues(c.queue);
        CallInfo(RelationshipHolding, 11, CallTypeInbound, 0, "Di Fox", "5550011");
        if (!c.queueFirst)
            queues(c.queue);
        if (c.ringsAfter)
        {
            CallInfo(RelationshipRinging, 11, CallTypeInbound, 0, "Di Fox", "5550011");
            queues("11001;");
            ASSERT_EQ(Cell(11, 4), "Ringing");
        }
        m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = 11}));
        queues("11001;");
        ASSERT_LT(CallsRowOf(*m_model, 11), 0);
        const std::vector<CallLogEntry> calls = Logged();
        ASSERT_EQ(calls.size(), static_cast<size_t>(++logged));
        EXPECT_EQ(Newest(calls).getStatus(), c.status) << "the newest entry is this case's";
    }
}

// A call answered, held and hung up on hold is logged as answered: every entry reads one of the
// statuses the Call Logs window filters by, never "Holding".
TEST_F(MyCalls, ACallHungUpOnHoldIsLoggedAsAnswered)
{
    CallInfo(RelationshipRinging, 11, CallTypeInbound, 0, "Di Fox", "5550011", 11001, CString("c-11"));
    CallInfo(RelationshipConnected, 11, CallTypeInbound, 0, "Di Fox", "5550011", 11001, CString("c-11"));
    m_now += 20;
    CallInfo(RelationshipHolding, 11, CallTypeInbound, 0, "Di Fox", "5550011", 11001, CString("c-11"));
    Queues("11001;11H*");
    ASSERT_EQ(Cell(11, 4), "Holding");
    m_now += 15;
    m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = 11}));
    Queues("11001;");
    ASSERT_LT(CallsRowOf(*m_model, 11), 0);
    const std::vector<CallLogEntry> calls = Logged();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].getStatus(), CallLogStatusConnected);
    EXPECT_EQ(Seconds(calls[0]), 35);
}

// A line's call put through to a mailbox leaves Current Calls at once and is logged once, as sent
// to voicemail, whether the Communications Manager reports the call in the mailbox or ends it
// after the line's status; a later report of it there adds no row. A call that ends while its line
// is anywhere else keeps its own status, and a call between extensions in a mailbox stays.
TEST_F(MyCalls, ALinesCallPutThroughToAMailboxLeavesAtOnceLoggedAsVoicemail)
{
    auto lineStatus = [this](int line, int status)
    { m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = line, .status = status, .inbound = 1})); };
    enum EWay
    {
        kReportedInTheMailbox, // the call's side in VoiceMail
        kEndedInTheMailbox,    // the line's VoiceMail status, then the call's end
        kEndedElsewhere,       // the call's end while the line talks on
    };
    struct Case
    {
        const char* what;
        int line;
        int before; // the call's status before it went
        EWay way;
        int status; // its call-log entry's
    };
    const Case cases[] = {
        {"answered, reported in the mailbox", 11, RelationshipConnected, kReportedInTheMailbox, CallLogStatusVoicemail},
        {"answered, ended as the line reached the mailbox", 12, RelationshipConnected, kEndedInTheMailbox, CallLogStatusVoicemail},
        {"ringing, redirected to the mailbox", 51, RelationshipRinging, kEndedInTheMailbox, CallLogStatusVoicemail},
        {"answered, ended while the line talks on", 901, RelationshipConnected, kEndedElsewhere, CallLogStatusConnected},
    };
    int logged = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        lineStatus(c.line, c.before == RelationshipRinging ? LineRinging : LineConnected);
        CallInfo(c.before, c.line, CallTypeInbound, 0, "Val Voice", "6135558303");
        ASSERT_GE(CallsRowOf(*m_model, c.line), 0);
        if (c.way == kReportedInTheMailbox)
            CallInfo(RelationshipVoiceMail, c.line, CallTypeInbound, 0, "Val Voice", "6135558303");
        else
        {
            if (c.way == kEndedInTheMailbox)
                lineStatus(c.line, LineVoiceMail);
            m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = c.line}));
        }
        EXPECT_LT(CallsRowOf(*m_model, c.line), 0);
        // Reported there again (a transient report, a return of the link): still no row.
        if (c.way != kEndedElsewhere)
        {
            CallInfo(RelationshipVoiceMail, c.line, CallTypeInbound, 0, "Val Voice", "6135558303");
            EXPECT_LT(CallsRowOf(*m_model, c.line), 0);
        }
        const std::vector<CallLogEntry> calls = Logged();
        ASSERT_EQ(calls.size(), static_cast<size_t>(++logged));
        EXPECT_EQ(Newest(calls).getStatus(), c.status);
        lineStatus(c.line, LineOnHook);
    }

    CallInfo(RelationshipConnected, 11002, CallTypeIntercom);
    CallInfo(RelationshipVoiceMail, 11002, CallTypeIntercom);
    EXPECT_EQ(Cell(11002, 4), "VoiceMail") << "an intercom call in a mailbox stays its caller's";
}

// A console that signs in while its extension holds a call shows the hold from when it began, as
// the Communications Manager tells it, not from its sign-in nor the call's age.
TEST_F(MyCalls, AHeldCallFirstSeenHeldCountsItsHoldFromTheCommunicationsManager)
{
    CallInfo(RelationshipHolding, 11, CallTypeInbound, 90, "Di Fox", "5550011");
    m_model->OnMessage(MessageOf(SHoldQueueStatusInfo{.queues = "11001;11H", .held = CString("11001;11:25")}));
    EXPECT_EQ(Cell(11, 4), "Holding");
    EXPECT_EQ(Cell(11, 3), "00:25");
    m_now += 5;
    Tick(TIMER_CALL_DURATIONS);
    EXPECT_EQ(Cell(11, 3), "00:30");

    // The queue's report may come before the call's (after a return of the link).
    m_model->OnMessage(MessageOf(SHoldQueueStatusInfo{.queues = "11001;11H,12H", .held = CString("11001;11:35,12:12")}));
    CallInfo(RelationshipHolding, 12, CallTypeInbound, 70, "Bo Ek", "5550012");
    Tick(TIMER_CALL_DURATIONS);
    EXPECT_EQ(Cell(12, 3), "00:12");
}

// A call queued for the operator when the Communications Manager went, and answered before it
// was back: the one started anew reports the call talking and only the queues that hold someone,
// never that the operator's queue emptied. The call reads connected, whatever queue is reported
// next, not queued from the queue of before.
TEST_F(MyCalls, AQueueOfACommunicationsManagerThatWentIsForgotten)
{
    CallInfo(RelationshipHolding, 12, CallTypeInbound, 0, "", "", 11001, CString("c12"));
    Queues("11001;12Q");
    ASSERT_EQ(Cell(12, 4), "Queued");

    m_model->OnMessage(MessageOf(SServerShuttingDown{.automaticRestart = 1}));
    ASSERT_EQ(Rows(), 0);
    LoadSite();
    CallInfo(RelationshipConnected, 12, CallTypeInbound, 0, "", "", 11001, CString("d12"));
    EXPECT_EQ(Cell(12, 4), "Connected");
    Queues("11002;11H");
    EXPECT_EQ(Cell(12, 4), "Connected") << "another extension's queue reported";
}

TEST_F(MyCalls, QueuedTextAndHoldQueueSweepsDeleteOneRowPerRun)
{
    CallInfo(RelationshipHolding, 11, CallTypeInbound);
    CallInfo(RelationshipHolding, 12, CallTypeInbound);
    // The own queue holds 11 as queued and 12 held.
    m_model->OnMessage(MessageOf(SHoldQueueStatusInfo{.queues = "11001;11Q,12H*"}));
    EXPECT_EQ(Cell(11, 4), "Queued");
    EXPECT_EQ(Cell(12, 4), "Holding");
    CallInfo(RelationshipHolding, 11, CallTypeInbound);
    EXPECT_EQ(Cell(11, 4), "Queued");

    // Both leave the own queue: each sweep removes one held row.
    CallInfo(RelationshipHolding, 13, CallTypeInbound);
    m_model->OnMessage(MessageOf(SHoldQueueStatusInfo{.queues = "11001;11Q*"}));
    EXPECT_LT(CallsRowOf(*m_model, 12), 0);
    EXPECT_GE(CallsRowOf(*m_model, 13), 0);
    Tick(TIMER_PARSE_CALLS_ON_HOLD);
    EXPECT_LT(CallsRowOf(*m_model, 13), 0);
    EXPECT_GE(CallsRowOf(*m_model, 11), 0);
}

// A line queued for the operator is reported held a moment before the queue report that names it
// queued. A sweep of the held rows between the two judges the row by no queue report of its own:
// the row stays, reads queued once its queue report comes, and writes no entry before it ends.
TEST_F(MyCalls, ALineReportedHeldIsNotSweptBeforeItsQueueReport)
{
    struct Case
    {
        const char* what;
        std::function<void()> before;
        int party;
        const char* callId;
        const char* queue;
        size_t logged;
    };
    const Case cases[] = {
        {"queued behind another line",
         [&]
         {
             CallInfo(RelationshipHolding, 901, CallTypeInbound, 0, "", "", 11001, CString("a901"));
             Queues("11001;901Q");
         },
         11, "b11", "11001;901Q,11Q", 0},
        {"queued again just after its caller hung up while queued",
         [&]
         {
             CallInfo(RelationshipHolding, 51, CallTypeInbound, 0, "Ed Kim", "5550004", 11001, CString("a51"));
             Queues("11001;51Q");
             m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = 51}));
             Queues("11001;");
         },
         51, "b51", "11001;51Q", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const size_t loggedFirst = Logged().size();
        c.before();
        const size_t loggedBefore = Logged().size();
        ASSERT_EQ(loggedBefore, loggedFirst + c.logged);
        CallInfo(RelationshipHolding, c.party, CallTypeInbound, 0, "Gus Orr", "O", 11001, CString(c.callId));
        Tick(TIMER_PARSE_CALLS_ON_HOLD);
        ASSERT_GE(CallsRowOf(*m_model, c.party), 0) << "swept before its queue report";
        Queues(c.queue);
        EXPECT_EQ(Cell(c.party, 4), "Queued");
        Tick(TIMER_PARSE_CALLS_ON_HOLD);
        EXPECT_GE(CallsRowOf(*m_model, c.party), 0);
        EXPECT_EQ(Logged().size(), loggedBefore) << "no entry before the call ends";
    }
}

// The queue the console knew before the link went still names 11 queued when the call comes back
// held (it was answered and held while nothing was heard): the next queue report names it held.
TEST_F(MyCalls, ACallReadQueuedThatTheQueueNamesHeldReadsHolding)
{
    CallInfo(RelationshipHolding, 11, CallTypeInbound);
    m_model->OnMessage(MessageOf(SHoldQueueStatusInfo{.queues = "11001;11Q*"}));
    ASSERT_EQ(Cell(11, 4), "Queued");
    CallInfo(RelationshipHolding, 11, CallTypeInbound);
    EXPECT_EQ(Cell(11, 4), "Queued") << "the old queue still says queued";
    m_model->OnMessage(MessageOf(SHoldQueueStatusInfo{.queues = "11001;11H*"}));
    EXPECT_EQ(Cell(11, 4), "Holding");
}

// 202 holds the operator's extension and parks it while a line waits in the operator's own queue:
// the hold queue that no longer names the operator at 202 comes before the call's parked report.
// The operator's call with 202 goes on (it waits in the orbit for 202): its row stays, and no entry
// of it is written until it ends. The hold of a call that left the extension is swept all the same.
TEST_F(MyCalls, AnExtensionParkedByTheOneThatHeldItKeepsItsCallWithIt)
{
    CallInfo(RelationshipConnected, 11002, CallTypeIntercom, 0, "", "", 11001, CString("c1"));
    Queues("11002;11001H");
    CallInfo(RelationshipHolding, 11002, CallTypeIntercom, 0, "", "", 11001, CString("c1"));
    Queues("11001;11Q*11002;11001H");
    CallInfo(RelationshipHolding, 11, CallTypeInbound, 0, "Di Fox", "5550021", 11001, CString("c2"));
    ASSERT_EQ(Cell(11, 4), "Queued");
    m_now += 5;
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 11001, .slot = 500}));
    Queues("11001;11Q*11002;");
    EXPECT_GE(CallsRowOf(*m_model, 11002), 0) << "the call with 202 goes on";
    EXPECT_TRUE(Logged().empty());
    CallInfo(RelationshipParked, 11002, CallTypeIntercom, 0, "", "", 11001, CString("c1"));
    EXPECT_EQ(Cell(11002, 4), "Parked");

    // Taken from the orbit by 203: the call with 202 is over, and logged once.
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = -1, .slot = 500}));
    m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = 11002}));
    EXPECT_LT(CallsRowOf(*m_model, 11002), 0);
    ASSERT_EQ(Logged().size(), 1u);
    EXPECT_EQ(Logged()[0].getName(), "Sales");
}

// 202 parks the operator's extension, then takes a call from 204, which parks 202 in turn. 203
// takes the operator from its slot: the call with 202 is over though 202 waits in an orbit (for its
// call with 204, not for the operator's), so its row goes and writes its entry, and the row with 203
// goes on in that same entry: one call, one entry.
TEST_F(MyCalls, TheOperatorTakenFromTheOrbitEndsItsRowOfAParkerParkedInTurn)
{
    CallInfo(RelationshipConnected, 11002, CallTypeIntercom, 0, "", "", 11001, CString("c1"));
    Park(11001, 500);
    CallInfo(RelationshipParked, 11002, CallTypeIntercom, 0, "", "", 11001, CString("c1"));
    Statuses({{11001, ExtensionParked}, {11002, ExtensionOnHook}});
    IntercomSide(RelationshipConnected, 11002, 11004, "c2");
    IntercomSide(RelationshipConnected, 11004, 11002, "c2");
    Park(11002, 501);
    IntercomSide(RelationshipParked, 11002, 11004, "c2");
    IntercomSide(RelationshipParked, 11004, 11002, "c2");
    Statuses({{11002, ExtensionParked}, {11004, ExtensionOnHook}});
    ASSERT_EQ(Cell(11002, 4), "Parked");
    EXPECT_TRUE(Logged().empty());

    m_now += 5;
    m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = 11002}));
    Statuses({{11001, ExtensionConnected}, {11003, ExtensionConnected}});
    IntercomSide(RelationshipConnected, 11003, 11001, "c1");
    CallInfo(RelationshipConnected, 11003, CallTypeIntercom, 0, "", "", 11001, CString("c1"));
    Park(-1, 500);
    EXPECT_LT(CallsRowOf(*m_model, 11002), 0) << "the row of the call with 202 stayed";
    EXPECT_GE(CallsRowOf(*m_model, 11003), 0);
    ASSERT_EQ(Logged().size(), 1u);
    EXPECT_EQ(Logged()[0].getName(), "Sales");

    m_now += 7;
    m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = 11003}));
    const std::vector<CallLogEntry> calls = Logged();
    ASSERT_EQ(calls.size(), 1u) << "the call taken from the orbit wrote a second entry";
    EXPECT_EQ(Seconds(calls[0]), 12);
}

// 204 holds the operator's extension and hangs up: the Communications Manager tells that the call
// ended and the hold queue lets the operator go, in either order. The row goes with the later of
// the two, not with the sweep of held rows a period after, and its entry ends at the hang-up. A
// hold the queue still shows after the call was told ended keeps its row.
TEST_F(MyCalls, ARowHeldByTheOtherExtensionGoesWhenItsCallEnds)
{
    auto ended = [this] { m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = 11004})); };
    const struct
    {
        const char* name;
        bool queueFirst;
        bool stillHeld;
    } cases[] = {
        {"ended, then the queue", false, false},
        {"the queue, then ended", true, false},
        {"ended, the queue still holds it", false, true},
    };
    size_t logged = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CString id = CString("c-") + c.name;
        CallInfo(RelationshipConnected, 11004, CallTypeIntercom, 0, "", "", 11001, id);
        Queues("11004;11001H");
        CallInfo(RelationshipHolding, 11004, CallTypeIntercom, 0, "", "", 11001, id);
        ASSERT_EQ(Cell(11004, 4), "Holding");
        m_now += 4;
        if (c.queueFirst)
        {
            Queues("11004;");
            EXPECT_GE(CallsRowOf(*m_model, 11004), 0) << "204 may take the call back";
            ended();
        }
        else
        {
            ended();
            EXPECT_GE(CallsRowOf(*m_model, 11004), 0) << "held until the queue lets it go";
            Queues(c.stillHeld ? "11004;11001H" : "11004;");
        }
        if (c.stillHeld)
        {
            EXPECT_GE(CallsRowOf(*m_model, 11004), 0);
            EXPECT_EQ(Logged().size(), logged);
            // The sweep of held rows ends it once the queue lets it go.
            m_now += 3;
            Queues("11004;");
            Tick(TIMER_PARSE_CALLS_ON_HOLD);
            EXPECT_LT(CallsRowOf(*m_model, 11004), 0);
            ++logged;
            m_now += 60;
            continue;
        }
        EXPECT_LT(CallsRowOf(*m_model, 11004), 0);
        const std::vector<CallLogEntry> entries = Logged();
        ASSERT_EQ(entries.size(), ++logged);
        EXPECT_EQ(Seconds(Newest(entries)), 4);
        EXPECT_EQ(Newest(entries).getName(), "Warehouse");
        m_now += 60;
    }
}

// 202 parks the operator's extension, then takes a call from 203, which parks 202 in a slot of its
// own and takes it back. The operator still waits in the orbit for 202: 202 leaving its slot for
// the call with 203 leaves the operator's call with it as it is (no row ended, no entry written),
// while a party the operator parked ends its row when another takes it from the slot.
TEST_F(MyCalls, TheOperatorsParkerLeavingAnOrbitOfItsOwnKeepsTheParkedCall)
{
    CallInfo(RelationshipConnected, 11002, CallTypeIntercom, 0, "", "", 11001, CString("c1"));
    Park(11001, 500);
    CallInfo(RelationshipParked, 11002, CallTypeIntercom, 0, "", "", 11001, CString("c1"));
    ASSERT_EQ(Cell(11002, 4), "Parked");
    IntercomSide(RelationshipRinging, 11002, 11003, "c2");
    IntercomSide(RelationshipConnected, 11002, 11003, "c2");
    Park(11002, 501);
    IntercomSide(RelationshipParked, 11003, 11002, "c2");
    IntercomSide(RelationshipConnected, 11002, 11003, "c2");
    Park(-1, 501);
    EXPECT_EQ(Cell(11002, 4), "Parked") << "the operator still waits for 202";
    EXPECT_TRUE(Logged().empty());

    // 204 parked by the operator, taken from its slot by 205: that call is over.
    CallInfo(RelationshipConnected, 11004, CallTypeIntercom, 0, "", "", 11001, CString("c3"));
    Park(11004, 502);
    CallInfo(RelationshipParked, 11004, CallTypeIntercom, 0, "", "", 11001, CString("c3"));
    ASSERT_EQ(Cell(11004, 4), "Parked at 502");
    IntercomSide(RelationshipConnected, 11004, 11005, "c4");
    Park(-1, 502);
    EXPECT_LT(CallsRowOf(*m_model, 11004), 0);
    EXPECT_GE(CallsRowOf(*m_model, 11002), 0);
}

// The other side of it: the operator holds 202 while a line waits in 202's queue, and parks it.
// The operator's own queue that no longer names 202 comes before the call's parked report: the
// call with 202 goes on in the orbit, its row stays, and no entry of it is written until it ends.
TEST_F(MyCalls, ACallTheOperatorHeldAndParkedKeepsItsRow)
{
    CallInfo(RelationshipConnected, 11002, CallTypeIntercom, 0, "", "", 11001, CString("c1"));
    Queues("11001;11002H");
    CallInfo(RelationshipHolding, 11002, CallTypeIntercom, 0, "", "", 11001, CString("c1"));
    Queues("11001;11002H*11002;11Q");
    m_model->OnMessage(MessageOf(SCallInfoSystem{.status = RelationshipHolding,
                                                .party = 11002,
                                                .otherParty = 11,
                                                .callType = CallTypeInbound,
                                                .callerName = "Di Fox",
                                                .callerNumber = "5550021",
                                                .partyAgain = 11002,
                                                .callId = CString("c2")}));
    ASSERT_EQ(Cell(11002, 4), "Holding");
    m_now += 5;
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 11002, .slot = 500}));
    Queues("11001;*11002;11Q");
    EXPECT_GE(CallsRowOf(*m_model, 11002), 0) << "the call with 202 goes on in the orbit";
    EXPECT_TRUE(Logged().empty());
    CallInfo(RelationshipParked, 11002, CallTypeIntercom, 0, "", "", 11001, CString("c1"));
    EXPECT_EQ(Cell(11002, 4), "Parked at 500");

    // A held call that leaves the queue for no orbit is over all the same.
    CallInfo(RelationshipConnected, 11003, CallTypeIntercom, 0, "", "", 11001, CString("c3"));
    Queues("11001;11003H*11002;11Q");
    CallInfo(RelationshipHolding, 11003, CallTypeIntercom, 0, "", "", 11001, CString("c3"));
    ASSERT_EQ(Cell(11003, 4), "Holding");
    Queues("11001;*11002;11Q");
    EXPECT_LT(CallsRowOf(*m_model, 11003), 0);
}

TEST_F(MyCalls, InitiatedRowsFollowTheDialledNumber)
{
    m_model->GetMyCalls().SetNumberBeingDialled("5550123");
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11001, ExtensionDialPickupRing}}}));
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Cell(5550123, 0), "Outbound");
    EXPECT_EQ(Cell(5550123, 2), "555-0123");
    EXPECT_EQ(Cell(5550123, 4), "Initiated");
    EXPECT_EQ(m_model->GetMyCalls().GetLastDialledNumber(), "5550123");
    // Any other status of the own extension removes it while it is still "Initiated".
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11001, ExtensionOffHook}}}));
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(m_model->GetMyCalls().GetLastDialledNumber(), "");

    m_model->GetMyCalls().SetNumberBeingDialled("11003");
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11001, ExtensionDialPickupRing}}}));
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Cell(11003, 0), "Intercom");
    EXPECT_EQ(Cell(11003, 1), "Support");
    EXPECT_EQ(Cell(11003, 2), "203");
}

TEST_F(MyCalls, CallTimeRecordsArePrunedWhenTheirRowEnds)
{
    CallInfo(RelationshipConnected, 11, CallTypeInbound);
    EXPECT_TRUE(CallTimeOf(11));
    m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = 11}));
    Tick(TIMER_CALL_TIME_PRUNE);
    EXPECT_FALSE(CallTimeOf(11));
}

TEST_F(MyCalls, ARingingCallerExtensionMarksTheCalleesOwnRecord)
{
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11001, ExtensionRinging}}}));
    CallInfo(RelationshipRinging, 11002, CallTypeIntercom);
    // The call flag goes to the called extension's own record and rows, not to the caller's.
    EXPECT_TRUE(m_model->GetSiteModel().GetExtensionMap().at(11001).m_bCallFlag);
    int row = -1;
    ASSERT_TRUE(m_model->GetSiteModel().FindExtIndexFor(0, 11002, row));
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionData(0, row).m_url, 11002);
    ASSERT_TRUE(m_model->GetSiteModel().FindExtIndexFor(0, 11001, row));
    EXPECT_TRUE(m_model->GetSiteModel().GetExtensionData(0, row).m_bCallFlag);
}

TEST_F(MyCalls, CallLinksAmongParties)
{
    // Linking a party with itself does nothing.
    m_model->GetMyCalls().GetSiteModel().UpdateCallTimeRecords(true, 11002, 11002);
    EXPECT_TRUE(m_model->GetSiteModel().GetCallTimeRecords().empty());

    // A-B then B-C: A keeps B, B keeps A, C gets C->B.
    m_model->GetMyCalls().GetSiteModel().UpdateCallTimeRecords(true, 11002, 11003);
    m_model->GetMyCalls().GetSiteModel().UpdateCallTimeRecords(true, 11003, 11004);
    int partner = 0;
    ASSERT_TRUE(m_model->GetSiteModel().GetCallTimeRecordsParty(11002, partner));
    EXPECT_EQ(partner, 11003);
    ASSERT_TRUE(m_model->GetSiteModel().GetCallTimeRecordsParty(11003, partner));
    EXPECT_EQ(partner, 11002);
    ASSERT_TRUE(m_model->GetSiteModel().GetCallTimeRecordsParty(11004, partner));
    EXPECT_EQ(partner, 11003);

    // Removing A with its reverse record removes both and clears both parties' connected-to.
    m_model->GetMyCalls().GetSiteModel().UpdateCallTimeRecords(false, 11002, -1);
    EXPECT_FALSE(m_model->GetSiteModel().GetCallTimeRecordsParty(11002, partner));
    EXPECT_FALSE(m_model->GetSiteModel().GetCallTimeRecordsParty(11003, partner));
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionMap().at(11002).m_connectedTo, -1);
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionMap().at(11003).m_connectedTo, -1);
}

// A call sent to a mailbox is no call between its two parties: the extension that sent it there is
// linked to the next call it takes, and its tile names that call, not the one in the mailbox.
TEST_F(MyCalls, ACallSentToAMailboxLinksItsPartiesToNoOne)
{
    CallInfo(RelationshipConnected, 11002, CallTypeIntercom);
    CallInfo(RelationshipConnected, 11001, CallTypeIntercom, 0, "", "", 11002);
    int partner = 0;
    ASSERT_TRUE(m_model->GetSiteModel().GetCallTimeRecordsParty(11001, partner));
    ASSERT_EQ(partner, 11002);
    // 201 sends 202 to the mailbox and at once takes line 12, which waited for it (201 is never on
    // hook in between).
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11002, ExtensionVoiceMail}}}));
    CallInfo(RelationshipVoiceMail, 11002, CallTypeIntercom);
    CallInfo(RelationshipVoiceMail, 11001, CallTypeIntercom, 0, "", "", 11002);
    EXPECT_FALSE(m_model->GetSiteModel().GetCallTimeRecordsParty(11001, partner) && partner == 11002);
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11001, ExtensionConnected}}}));
    CallInfo(RelationshipConnected, 12, CallTypeInbound);
    CallInfo(RelationshipConnected, 11001, CallTypeInbound, 0, "", "", 12);
    ASSERT_TRUE(m_model->GetSiteModel().GetCallTimeRecordsParty(11001, partner));
    EXPECT_EQ(partner, 12);
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionMap().at(11001).m_connectedTo, 12);
    EXPECT_NE(m_model->GetSiteModel().ExtensionToolTipOf(11001).Find("Line"), -1)
        << m_model->GetSiteModel().ExtensionToolTipOf(11001);
}

// 204 calls 201 and sends her to the mailbox, then takes a call of its own from 205, who parks
// 204 and takes it back: 201's call goes on in the mailbox all the while; her row neither reads
// parked nor ends with 204's stay in the orbit, and her call log gets the call once it ends. The
// operator's own call parked still reads parked at its slot.
TEST_F(MyCalls, AnOwnCallInAMailboxIsNotItsFormerPartnersNextCall)
{
    CallInfo(RelationshipConnected, 11004, CallTypeIntercom, 0, "", "", 11001, CString("c-1"));
    IntercomSide(RelationshipConnected, 11004, 11001, "c-1");
    m_model->OnMessage(MessageOf(
        SExtensionStatusChanged{.entries = {{11001, ExtensionVoiceMail}, {11004, ExtensionOnHook}}}));
    CallInfo(RelationshipVoiceMail, 11004, CallTypeIntercom, 0, "", "", 11001, CString("c-1"));
    ASSERT_EQ(Cell(11004, 4), "VoiceMail");
    m_now += 2;
    IntercomSide(RelationshipConnected, 11005, 11004, "c-2");
    IntercomSide(RelationshipConnected, 11004, 11005, "c-2");
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 11004, .slot = 500}));
    m_model->OnMessage(MessageOf(
        SExtensionStatusChanged{.entries = {{11004, ExtensionParked}, {11005, ExtensionOnHook}}}));
    IntercomSide(RelationshipParked, 11004, 11005, "c-2");
    EXPECT_EQ(Cell(11004, 4), "VoiceMail");
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.slot = 500}));
    IntercomSide(RelationshipConnected, 11004, 11005, "c-2");
    EXPECT_EQ(Cell(11004, 4), "VoiceMail");
    EXPECT_TRUE(Logged().empty());
    m_now += 3;
    m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = 11004}));
    EXPECT_EQ(Rows(), 0);
    const std::vector<CallLogEntry> logged = Logged();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(Seconds(logged[0]), 5);

    CallInfo(RelationshipParked, 12, CallTypeInbound, 0, "", "", 11001, CString("c-3"));
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 12, .slot = 503}));
    EXPECT_EQ(Cell(12, 4), "Parked at 503");
}

// The tiles of other extensions, fed the reports every console gets about them.
class MyCallsTiles : public MyCalls
{
protected:
    void Call(int status, int party, int otherParty, int duration = 0)
    {
        m_model->OnMessage(MessageOf(SCallInfoSystem{.status = status,
                                                    .party = party,
                                                    .otherParty = otherParty,
                                                    .callType = CallTypeInbound,
                                                    .duration = duration,
                                                    .partyAgain = party}));
    }
    void Both(int status, int extension, int line, int duration = 0)
    {
        Call(status, extension, line, duration);
        Call(status, line, extension, duration);
    }
    void Line(int number, int status)
    {
        m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = number, .status = status, .inbound = 1}));
    }
    void Extension(int url, int status)
    {
        m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{url, status}}}));
    }
    void ExpectNames(int extension, int expected)
    {
        int partner = 0;
        EXPECT_TRUE(m_model->GetSiteModel().GetCallTimeRecordsParty(extension, partner) && partner == expected)
            << extension << " is linked to " << partner << ", not " << expected;
        EXPECT_EQ(m_model->GetSiteModel().GetExtensionMap().at(extension).m_connectedTo, expected);
    }
    std::string Tip(int extension) { return m_model->GetSiteModel().ExtensionToolTipOf(extension).GetString(); }
};

// The PBX rings an extension for one call at a time; the next call waits queued for it and rings
// it once the one before has left, whose own reports may come only after. The extension's tile
// names the call that rings it now, with the clock of that ring: neither the call that rang it
// before, sent to a mailbox (a) or answered by another member of a ring group (b), nor its time.
TEST_F(MyCallsTiles, AnExtensionRungByTheNextCallAtOnceShowsThatCallsRing)
{
    // (a) Line 901 rings 202 and line 12 waits queued for it; 202 sends 901 to the mailbox and 12
    // rings it at once, reported before 901 leaves.
    Extension(11002, ExtensionRinging);
    Line(901, LineRinging);
    Both(RelationshipRinging, 11002, 901);
    Line(12, LineHolding);
    Both(RelationshipHolding, 11002, 12);
    m_now += 5;
    ASSERT_NE(Tip(11002).find("Ringing (00:05)"), std::string::npos) << Tip(11002);
    Both(RelationshipRinging, 11002, 12);
    Line(12, LineRinging);
    Line(901, LineVoiceMail);
    ExpectNames(11002, 12);
    EXPECT_EQ(Tip(11002).find("(00:0"), std::string::npos) << "rings from now: " << Tip(11002);
    m_now += 2;
    EXPECT_NE(Tip(11002).find("Ringing (00:02)"), std::string::npos) << Tip(11002);

    // (b) Line 11 rings 203 and 204 (a ring group) and line 51 waits queued for 204; 203 answers
    // 11 and 51 rings 204 at once, reported before line 11's answer.
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11003, ExtensionRinging}, {11004, ExtensionRinging}}}));
    Line(11, LineRinging);
    Both(RelationshipRinging, 11003, 11);
    Both(RelationshipRinging, 11004, 11);
    Line(51, LineHolding);
    Both(RelationshipHolding, 11004, 51);
    m_now += 4;
    Extension(11003, ExtensionConnected);
    Both(RelationshipConnected, 11003, 11);
    Both(RelationshipRinging, 11004, 51);
    Line(11, LineConnected);
    Line(51, LineRinging);
    ExpectNames(11003, 11);
    ExpectNames(11004, 51);
    EXPECT_EQ(Tip(11004).find("(00:0"), std::string::npos) << "rings from now: " << Tip(11004);
}

// 202 parks its line and the line queued for it rings it; 204 takes the parked line from the
// orbit, and the Communications Manager reports 202's pair with it ringing (202 rings): 202's tile
// keeps the call that rings it, 204's names the line it took.
TEST_F(MyCallsTiles, AParkersTileKeepsItsNextRingWhenAnotherTakesItsCallFromTheOrbit)
{
    Extension(11002, ExtensionConnected);
    Line(11, LineConnected);
    Both(RelationshipConnected, 11002, 11);
    Line(901, LineHolding);
    Both(RelationshipHolding, 11002, 901);
    Both(RelationshipParked, 11002, 11);
    Extension(11002, ExtensionRinging);
    Both(RelationshipRinging, 11002, 901);
    Line(11, LineParked);
    Line(901, LineRinging);
    ExpectNames(11002, 901);
    m_now += 3;
    Extension(11004, ExtensionConnected);
    Both(RelationshipRinging, 11002, 11, 1);
    Line(11, LineConnected);
    Both(RelationshipConnected, 11004, 11, 1);
    ExpectNames(11002, 901);
    ExpectNames(11004, 11);
}

// A console that signs in while a call rings its extension (or rings the extension it calls) is
// told how long the call has rung: its row, and the tile of the extension rung, count the ring
// from then, as every console that saw the ring begin does, not from the sign-in.
TEST_F(MyCallsTiles, ACallRingingBeforeItsRowCameRingsOnFromItsRing)
{
    struct Case
    {
        const char* what;
        int other;
        int type;
        int ownStatus;
        int otherStatus; // an extension's status, or a line's
        int rang;        // seconds, as the Communications Manager tells them
        int rungTile;    // the extension rung, whose tile shows the ring
        const char* shown;
        const char* later; // two seconds on
        bool otherSideFirst = false; // the pair's side of the other party comes first
    } cases[] = {
        {"an intercom call ringing here", 11004, CallTypeIntercom, ExtensionRinging, ExtensionOffHook, 3, 11001,
         "00:03", "00:05"},
        {"an intercom call this extension makes", 11003, CallTypeIntercom, ExtensionOffHook, ExtensionRinging, 4, 11003,
         "00:04", "00:06"},
        {"a line ringing here", 11, CallTypeInbound, ExtensionRinging, LineRinging, 6, 11001, "00:06", "00:08"},
        {"a call that rings from now", 11004, CallTypeIntercom, ExtensionRinging, ExtensionOffHook, 0, 11001, "00:00",
         "00:02"},
        // The Communications Manager sends the calling party's side first: an extension rung by
        // another hears of the call from the caller's side before its own.
        {"an intercom call ringing here, the caller's side first", 11004, CallTypeIntercom, ExtensionRinging,
         ExtensionOffHook, 3, 11001, "00:03", "00:05", true},
        {"a line ringing here, the line's side first", 11, CallTypeInbound, ExtensionRinging, LineRinging, 6, 11001,
         "00:06", "00:08", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const bool line = c.other < 1000;
        Extension(11001, c.ownStatus);
        if (line)
            Line(c.other, c.otherStatus);
        else
            Extension(c.other, c.otherStatus);
        const SCallInfoSystem own{.status = RelationshipRinging,
                                  .party = 11001,
                                  .otherParty = c.other,
                                  .callType = c.type,
                                  .duration = c.rang,
                                  .partyAgain = 11001,
                                  .callId = CString(c.what)};
        const SCallInfoSystem other{.status = RelationshipRinging,
                                    .party = c.other,
                                    .otherParty = 11001,
                                    .callType = c.type,
                                    .duration = c.rang,
                                    .partyAgain = c.other,
                                    .callId = CString(c.what)};
        m_model->OnMessage(MessageOf(c.otherSideFirst ? other : own));
        m_model->OnMessage(MessageOf(c.otherSideFirst ? own : other));
        ASSERT_EQ(Cell(c.other, 4), "Ringing");
        EXPECT_EQ(Cell(c.other, 3), c.shown) << "the row";
        const std::string tileClock = c.rang ? std::string("Ringing (") + c.shown + ")" : std::string("Ringing");
        EXPECT_NE(Tip(c.rungTile).find(tileClock), std::string::npos) << Tip(c.rungTile);
        m_now += 2;
        Tick(TIMER_CALL_DURATIONS);
        EXPECT_EQ(Cell(c.other, 3), c.later) << "the row, two seconds on";
        EXPECT_NE(Tip(c.rungTile).find(std::string("Ringing (") + c.later + ")"), std::string::npos) << Tip(c.rungTile);

        m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = c.other}));
        Extension(11001, ExtensionOnHook);
        if (line)
            Line(c.other, LineOnHook);
        else
            Extension(c.other, ExtensionOnHook);
        ASSERT_EQ(Rows(), 0);
    }
}

TEST_F(MyCalls, AfterATransferTheTwoRemainingPartiesAreLinked)
{
    // 11002 and 11003 both talked to the operator, who is off hook now (no call).
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{
        .entries = {{11002, ExtensionConnected}, {11003, ExtensionConnected}, {11001, ExtensionOffHook}}}));
    m_model->GetMyCalls().GetSiteModel().UpdateCallTimeRecords(true, 11002, 11001);
    m_model->GetMyCalls().GetSiteModel().UpdateCallTimeRecords(true, 11003, 11001);
    m_model->GetMyCalls().GetSiteModel().ParseLinkCallRecords();
    int partner = 0;
    ASSERT_TRUE(m_model->GetSiteModel().GetCallTimeRecordsParty(11002, partner));
    EXPECT_EQ(partner, 11003);
    ASSERT_TRUE(m_model->GetSiteModel().GetCallTimeRecordsParty(11003, partner));
    EXPECT_EQ(partner, 11002);
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionMap().at(11002).m_connectedTo, 11003);
}

TEST_F(MyCalls, APartyWhosePartnerHungUpIsLinkedToThePartyStillNamingIt)
{
    // 11002 was linked with 11003; 11004 is in a call with 11002. When 11003 hangs up, 11002's call
    // is the one with 11004, timed from then.
    CSiteModel& site = m_model->GetMyCalls().GetSiteModel();
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{
        .entries = {{11002, ExtensionConnected}, {11003, ExtensionConnected}, {11004, ExtensionConnected}}}));
    site.UpdateCallTimeRecords(true, 11003, 11002);
    site.UpdateCallTimeRecords(true, 11002, 11004);
    site.UpdateCallTimeRecords(false, 11003, 0);
    m_now += 40;
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11003, ExtensionOnHook}}}));

    const auto& records = m_model->GetSiteModel().GetCallTimeRecords();
    ASSERT_TRUE(records.count(11002));
    EXPECT_EQ(records.at(11002).partner, 11004);
    EXPECT_EQ(records.at(11002).start, m_now);
    EXPECT_EQ(records.at(11004).start, m_now);
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionMap().at(11002).m_connectedTo, 11004);
}

TEST_F(MyCalls, ACallWithALineTheConsoleDoesNotFollowKeepsItsTime)
{
    // 11002 talks on PRI channel 1118, which was not active when the site loaded: the console has
    // no row or status for it. Other parties' calls ending must not restart the call's time.
    CSiteModel& site = m_model->GetMyCalls().GetSiteModel();
    m_model->OnMessage(MessageOf(
        SExtensionStatusChanged{.entries = {{11002, ExtensionConnected}, {11003, ExtensionConnected}}}));
    const int64_t started = m_now;
    site.UpdateCallTimeRecords(true, 11002, 1118);
    site.UpdateCallTimeRecords(true, 11003, 11004);
    m_now += 95;
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11003, ExtensionOnHook}}}));
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11004, ExtensionOnHook}}}));

    const auto& records = m_model->GetSiteModel().GetCallTimeRecords();
    ASSERT_TRUE(records.count(11002));
    EXPECT_EQ(records.at(11002).partner, 1118);
    EXPECT_EQ(records.at(11002).start, started);
    ASSERT_TRUE(records.count(1118));
    EXPECT_EQ(records.at(1118).start, started);
}

TEST_F(MyCalls, CallerNumbersShowDialNumbersOfResources)
{
    CallInfo(RelationshipConnected, 11, CallTypeInbound, 0, "x", "30000");
    EXPECT_EQ(Cell(11, 2), "401");
    // Carriage returns in caller names become blanks.
    m_model->OnMessage(
        MessageOf(SCallerId{.name = "Line\rOne", .number = "5551234", .lineNumber = 11, .incoming = 1}));
    EXPECT_EQ(Cell(11, 1), "Line One");
    EXPECT_EQ(Cell(11, 2), "555-1234");
}

// A caller id with another number than the own call's is another caller: the row never keeps the
// previous caller's name. The same number, however written, keeps it.
TEST_F(MyCalls, ACallerIdWithAnotherNumberNeverKeepsThePreviousName)
{
    struct Case
    {
        const char* what;
        const char* name;
        const char* number;
        const char* shownName;
    } cases[] = {
        {"another number, no name", "", "6135550000", ""},
        {"another number, the link's text for no name", "<inbound>", "6135550000", ""},
        {"the same number written otherwise, no name", "", "6135557777", "Wanda Wu"},
        {"the same number with the country code, no name", "", "16135557777", "Wanda Wu"},
        {"a name only", "Walter Wu", "", "Walter Wu"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CallInfo(RelationshipRinging, 11, CallTypeInbound, 0, "Wanda Wu", "613-555-7777");
        m_model->OnMessage(MessageOf(SCallerId{.name = "Wanda Wu", .number = "613-555-7777", .lineNumber = 11, .incoming = 1}));
        ASSERT_EQ(Cell(11, 1), "Wanda Wu");
        m_model->OnMessage(MessageOf(SCallerId{.name = c.name, .number = c.number, .lineNumber = 11, .incoming = 1}));
        EXPECT_EQ(Cell(11, 1), c.shownName);
        // The own call's next report (its number as the site knows it) changes nothing of that.
        CallInfo(RelationshipConnected, 11, CallTypeInbound, 0, "", *c.number ? c.number : "613-555-7777");
        EXPECT_EQ(Cell(11, 1), c.shownName);
        m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = 11}));
        m_model->GetSiteModel().RemoveCallerId(11);
        ASSERT_EQ(Rows(), 0);
    }
}

// A call first reported as already running (the Communications Manager came back, or the call came
// to the operator from elsewhere) counts from when it started, in its row and in its entry alike.
TEST_F(MyCalls, ACallFirstReportedRunningIsLoggedFromItsStart)
{
    CallInfo(RelationshipConnected, 11, CallTypeInbound, 109, "", "", 11001, CString("c11"));
    Tick(TIMER_CALL_DURATIONS);
    EXPECT_EQ(Cell(11, 3), "01:49");
    m_now += 5;
    m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = 11}));
    const std::vector<CallLogEntry> calls = Logged();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(Seconds(calls[0]), 114);
}

// The same call id across the loss of the link is one call: its row takes the caller the
// Communications Manager names again and counts from the first start, and it keeps one entry; a new
// id on the same line is another call with an entry of its own.
TEST_F(MyCalls, TheCallIdSaysWhichCallARowIsAfterTheLinksReturn)
{
    CallInfo(RelationshipConnected, 11, CallTypeInbound, 0, "Anna Lindqvist", "6135551234", 11001, CString("c11"));
    CallInfo(RelationshipConnected, 12, CallTypeInbound, 0, "Bo Ek", "6135559876", 11001, CString("c12"));
    m_now += 40;
    m_model->OnMessage(Msg(ServerDisconnectedFromPBX));
    ASSERT_EQ(Rows(), 0);
    m_now += 20;
    LoadSite();
    CallInfo(RelationshipConnected, 11, CallTypeInbound, 60, "Anna Lindqvist", "6135551234", 11001, CString("c11"));
    CallInfo(RelationshipConnected, 12, CallTypeInbound, 0, "", "", 11001, CString("c99"));
    EXPECT_EQ(Cell(11, 1), "Anna Lindqvist");
    EXPECT_EQ(Cell(12, 1), "Unknown caller");
    Tick(TIMER_CALL_DURATIONS);
    EXPECT_EQ(Cell(11, 3), "01:00");
    EXPECT_EQ(Cell(12, 3), "00:00");
    m_now += 10;
    m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = 11}));
    m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = 12}));

    const std::vector<CallLogEntry> calls = Logged();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].getName(), "Anna Lindqvist");
    EXPECT_EQ(Seconds(calls[0]), 70) << "one entry from the first start";
    EXPECT_EQ(calls[1].getName(), "Bo Ek");
    EXPECT_EQ(Seconds(calls[1]), 40) << "as it was cut";
    EXPECT_EQ(calls[2].getName(), "Unknown caller");
    EXPECT_EQ(Seconds(calls[2]), 10);

    // A row told another id for its party carries another call from then on.
    CallInfo(RelationshipHolding, 13, CallTypeInbound, 0, "", "", 11001, CString("c13"));
    m_now += 5;
    CallInfo(RelationshipRinging, 13, CallTypeInbound, 0, "", "", 11001, CString("c14"));
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Cell(13, 4), "Ringing");
    EXPECT_EQ(Logged().size(), 4u) << "the held call ended";
}

// The calls come back from a short return in their places: the Communications Manager reports them
// again in an order of its own, and a call that came meanwhile comes after them, so that the row an
// operator was about to click is the call it was. Each row goes on in its call's one entry.
TEST_F(MyCalls, CallsKeepTheirPlacesAcrossAShortReturn)
{
    struct Call
    {
        int line;
        const char* name;
        const char* number;
        const char* id;
    };
    const std::vector<Call> before = {{11, "Hank", "6135550011", "c-hank"},
                                      {12, "Gail", "6135550012", "c-gail"},
                                      {901, "Quin", "6135550901", "c-quin"}};
    for (const Call& call : before)
        CallInfo(RelationshipConnected, call.line, CallTypeInbound, 0, call.name, call.number, 11001, CString(call.id));
    auto order = [this]
    {
        std::vector<int> parties;
        const CMyCallsRows& rows = m_model->GetMyCalls().GetMyCallsList();
        for (int row = 0; row < rows.GetItemCount(); ++row)
            parties.push_back(rows.GetItemData(row));
        return parties;
    };
    ASSERT_EQ(order(), (std::vector<int>{11, 12, 901}));
    m_now += 30;
    for (const bool newCallFirst : {false, true})
    {
        SCOPED_TRACE(newCallFirst ? "a new call reported first" : "the calls alone");
        m_model->OnMessage(Msg(ServerDisconnectedFromPBX));
        ASSERT_EQ(Rows(), 0);
        LoadSite();
        if (newCallFirst)
            CallInfo(RelationshipRinging, 51, CallTypeInbound, 0, "Zed", "6135550051", 11001, CString("c-zed"));
        for (const int at : {1, 0, 2}) // Gail, Hank, Quin
            CallInfo(RelationshipConnected, before[at].line, CallTypeInbound, 30, before[at].name, before[at].number,
                     11001, CString(before[at].id));
        EXPECT_EQ(order(), newCallFirst ? (std::vector<int>{11, 12, 901, 51}) : (std::vector<int>{11, 12, 901}));
        for (const Call& call : before)
            EXPECT_EQ(Cell(call.line, 1), call.name);
    }
    m_now += 10;
    for (const int party : {11, 12, 901, 51})
        m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = party}));
    const std::vector<CallLogEntry> calls = Logged();
    EXPECT_EQ(calls.size(), 4u) << "one entry per call";
    for (const CallLogEntry& entry : calls)
        if (entry.getName() != "Zed")
        {
            EXPECT_EQ(Seconds(entry), 40) << entry.getName();
        }
}

// A call shown as a new one after a long return of the link (no caller, its own id) that the
// Communications Manager later finds to be the call it cut (the PBX named the same caller again)
// goes on as that call: its name, its time from its answer as the Communications Manager tells it,
// and the one entry written at the cut, from when it came.
TEST_F(MyCalls, ARowFoundToBeTheCutCallGoesOnInItsEntry)
{
    CallInfo(RelationshipRinging, 12, CallTypeInbound, 0, "Bo Ek", "6135559876", 11001, CString("c12"));
    m_now += 10;
    CallInfo(RelationshipConnected, 12, CallTypeInbound, 0, "Bo Ek", "6135559876", 11001, CString("c12"));
    m_now += 40;
    m_model->OnMessage(Msg(ServerDisconnectedFromPBX));
    m_now += 20;
    LoadSite();
    CallInfo(RelationshipConnected, 12, CallTypeInbound, 0, "", "", 11001, CString("c99"));
    ASSERT_EQ(Cell(12, 1), "Unknown caller");
    m_now += 5;
    CallInfo(RelationshipConnected, 12, CallTypeInbound, 65, "Bo Ek", "6135559876", 11001, CString("c12"));
    ASSERT_EQ(Rows(), 1);
    Tick(TIMER_CALL_DURATIONS);
    EXPECT_EQ(Cell(12, 3), "01:05");
    m_now += 10;
    m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = 12}));
    const std::vector<CallLogEntry> calls = Logged();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].getName(), "Bo Ek");
    EXPECT_EQ(Seconds(calls[0]), 85);
}

// A call the operator parked comes back to the operator's current calls when a restarted
// Communications Manager, which does not know who parked it, reports its slot holding it: without
// its caller's name, timed from when the slot was found holding it, with an entry of its own. A
// later report of the call moves the row.
TEST_F(MyCalls, AParkedCallComesBackToItsParkerAfterARestartOfTheCommunicationsManager)
{
    CallInfo(RelationshipConnected, 12, CallTypeInbound, 0, "Bo Ek", "6135559876");
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 12, .slot = 500}));
    CallInfo(RelationshipParked, 12, CallTypeInbound);
    ASSERT_EQ(Cell(12, 4), "Parked at 500");
    CallInfo(RelationshipHolding, 11, CallTypeInbound, 0, "Anna Lindqvist", "6135551234");
    m_now += 30;
    m_model->OnMessage(Msg(ServerDisconnectedFromPBX));
    ASSERT_EQ(Rows(), 0);

    m_now += 30;
    LoadSite();
    CallInfo(RelationshipHolding, 11, CallTypeInbound);
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 12, .slot = 500, .waited = 63}));
    ASSERT_GE(CallsRowOf(*m_model, 12), 0) << "the parked call did not come back";
    EXPECT_EQ(Cell(12, 0), "Inbound");
    EXPECT_EQ(Cell(12, 1), "Unknown caller");
    EXPECT_EQ(Cell(12, 2), "");
    EXPECT_EQ(Cell(12, 4), "Parked at 500");
    Tick(TIMER_CALL_DURATIONS);
    EXPECT_EQ(Cell(12, 3), "01:03");
    // The same report again changes nothing.
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 12, .slot = 500, .waited = 64}));
    EXPECT_EQ(Rows(), 2);

    // The operator takes it back: the row follows the call's report.
    CallInfo(RelationshipConnected, 12, CallTypeInbound, 63);
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = -1, .slot = 500}));
    EXPECT_EQ(Cell(12, 4), "Connected");
    m_now += 7;
    m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = 12}));
    std::vector<CallLogEntry> calls = Logged();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].getName(), "Bo Ek");
    EXPECT_EQ(Seconds(calls[0]), 30) << "as it was cut";
    EXPECT_EQ(calls[2].getName(), "Unknown caller");
    EXPECT_EQ(calls[2].getStatus(), CallLogStatusConnected);
    EXPECT_EQ(Seconds(calls[2]), 70);
}

// 203 parked 202, then the operator parked 203, and the console signs in: the reports name both
// parked calls of 203, the operator's first. 203 waits in its orbit for the operator's call, not for
// the one it parked before (its other party waits in an orbit too): the row reads parked at 203's
// slot, and after a restart of the Communications Manager the slot gives the row back.
TEST_F(MyCalls, AParkedPartyThatHadParkedAnotherKeepsItsSlotInTheRow)
{
    m_model->OnMessage(MessageOf(
        SExtensionStatusChanged{.entries = {{11003, ExtensionParked}, {11002, ExtensionParked}}}));
    IntercomSide(RelationshipParked, 11003, 11001, "c-4");
    CallInfo(RelationshipParked, 11003, CallTypeIntercom, 0, "", "", 11001, CString("c-4"));
    IntercomSide(RelationshipParked, 11003, 11002, "c-3");
    IntercomSide(RelationshipParked, 11002, 11003, "c-3");
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 11002, .slot = 500}));
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 11003, .slot = 501}));
    EXPECT_EQ(Cell(11003, 4), "Parked at 501");

    ExpectParkedCallBackAfterARestart(11003, 501);
}

// The operator parked 203 in 501 and was then parked in turn by 202; meanwhile a caller on line 12
// queues for 203. 203 waits in its slot for the operator's call: a line waiting in 203's queue is
// no call 203 takes part in, and the row keeps its slot, through the next park report and after a
// restart of the Communications Manager (which names no parker) alike.
TEST_F(MyCalls, AParkedCallKeepsItsSlotWhileALineQueuesForItsPartyAndTheOperatorIsParked)
{
    Statuses({{11003, ExtensionParked}, {11001, ExtensionOnHook}});
    CallInfo(RelationshipParked, 11003, CallTypeIntercom, 0, "", "", 11001, CString("c-1"));
    IntercomSide(RelationshipParked, 11003, 11001, "c-1");
    Park(11003, 501);
    ASSERT_EQ(Cell(11003, 4), "Parked at 501");

    Statuses({{11001, ExtensionParked}});
    IntercomSide(RelationshipParked, 11001, 11002, "c-2");
    IntercomSide(RelationshipParked, 11002, 11001, "c-2");
    Park(11001, 503);
    m_model->OnMessage(MessageOf(SCallInfoSystem{.status = RelationshipHolding, .party = 11003, .otherParty = 12,
                                                .callType = CallTypeInbound, .partyAgain = 11003,
                                                .callId = CString("c-3")}));
    m_model->OnMessage(MessageOf(SCallInfoSystem{.status = RelationshipHolding, .party = 12, .otherParty = 11003,
                                                .callType = CallTypeInbound, .partyAgain = 12,
                                                .callId = CString("c-3")}));
    Queues("11001;*11003;12Q");
    Park(11003, 501);
    EXPECT_EQ(Cell(11003, 4), "Parked at 501") << "the queued line took the operator's parked call away";

    ExpectParkedCallBackAfterARestart(11003, 501);
}

// 202 parked the operator in 500, then 204 parked 202 in 502, and the reports come again after a
// long return (or to a console that signs in then): the operator's parked call with 202 first, then
// 204's with 202. The operator waits in the orbit for that call, 202 waits in 502 for 204's: the row
// reads parked, not parked at 502, which is no call of the operator's. A console that knew 202's
// call with 204 before the return knows it at once; one that did not, at the next park report.
TEST_F(MyCalls, TheOperatorParkedByAPartyParkedInTurnDoesNotTakeThatPartysSlot)
{
    auto orbits = [this]
    {
        m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 11001, .slot = 500}));
        m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 11002, .slot = 502}));
    };
    for (const bool knewBefore : {false, true})
    {
        SCOPED_TRACE(knewBefore ? "the console knew both calls before the return" : "a console new to both calls");
        m_now += 10;
        m_model->OnMessage(Msg(ServerDisconnectedFromPBX));
        LoadSite();
        if (knewBefore)
        {
            m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11001, ExtensionParked}}}));
            IntercomSide(RelationshipParked, 11002, 11001, "c-1");
            CallInfo(RelationshipParked, 11002, CallTypeIntercom, 0, "", "", 11001, CString("c-1"));
            m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 11001, .slot = 500}));
            IntercomSide(RelationshipParked, 11004, 11002, "c-2");
            IntercomSide(RelationshipParked, 11002, 11004, "c-2");
            m_model->OnMessage(MessageOf(
                SExtensionStatusChanged{.entries = {{11002, ExtensionParked}, {11004, ExtensionOnHook}}}));
            orbits();
            EXPECT_EQ(Cell(11002, 4), "Parked");

            m_now += 10;
            m_model->OnMessage(Msg(ServerDisconnectedFromPBX));
            LoadSite();
        }
        m_model->OnMessage(MessageOf(SExtensionStatusChanged{
            .entries = {{11001, ExtensionParked}, {11002, ExtensionParked}, {11004, ExtensionConnected}}}));
        orbits();
        IntercomSide(RelationshipParked, 11002, 11001, "c-3");
        CallInfo(RelationshipParked, 11002, CallTypeIntercom, 0, "", "", 11001, CString("c-3"));
        if (knewBefore)
        {
            EXPECT_EQ(Cell(11002, 4), "Parked") << "the new row took the slot of 202's other call";
        }
        IntercomSide(RelationshipParked, 11004, 11002, "c-4");
        IntercomSide(RelationshipParked, 11002, 11004, "c-4");
        orbits();
        EXPECT_EQ(Cell(11002, 4), "Parked") << "the row took the slot of 202's own parked call";

        // The operator hangs up in the orbit: the call ends, 202 still waits in 502 for 204's.
        m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = 11002}));
        m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11001, ExtensionOnHook}}}));
        m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = -1, .slot = 500}));
        m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 11002, .slot = 502}));
        EXPECT_EQ(Rows(), 0) << "the ended call stays: " << Cell(11002, 4).GetString();
    }
}

// A parked intercom call taken back after such a restart names the other extension as any intercom
// row does: its name and dial number are the site's, not a caller id the cut took away, and so is
// the entry it writes.
TEST_F(MyCalls, AParkedIntercomCallTakenBackAfterARestartNamesTheOtherExtension)
{
    CallInfo(RelationshipConnected, 11003, CallTypeIntercom);
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 11003, .slot = 500}));
    CallInfo(RelationshipParked, 11003, CallTypeIntercom);
    ASSERT_EQ(Cell(11003, 4), "Parked at 500");
    m_now += 30;
    m_model->OnMessage(Msg(ServerDisconnectedFromPBX));
    ASSERT_EQ(Rows(), 0);

    m_now += 30;
    LoadSite();
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 11003, .slot = 500, .waited = 5}));
    ASSERT_GE(CallsRowOf(*m_model, 11003), 0) << "the parked call did not come back";
    EXPECT_EQ(Cell(11003, 0), "Intercom");
    EXPECT_EQ(Cell(11003, 1), "Support");
    EXPECT_EQ(Cell(11003, 2), "203");
    EXPECT_EQ(Cell(11003, 4), "Parked at 500");
    // Its first report after the return, with an identity of its own.
    CallInfo(RelationshipParked, 11003, CallTypeIntercom, 5, "", "", 11001, CString("c6"));
    EXPECT_EQ(Cell(11003, 1), "Support");

    m_now += 10;
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = -1, .slot = 500}));
    ASSERT_LT(CallsRowOf(*m_model, 11003), 0);
    const std::vector<CallLogEntry> calls = Logged();
    ASSERT_EQ(calls.size(), 2u);
    for (const CallLogEntry& entry : calls)
    {
        EXPECT_EQ(entry.getName(), "Support");
        EXPECT_EQ(entry.getNumber(), "203");
    }
    EXPECT_EQ(Seconds(calls[1]), 15) << "from when the slot was found holding it";
}

// Two lines the operator parked are taken back in their slots after a long return (no report names
// their calls since), and leave them: 203 takes line 51 from the orbit, reported in the call it has
// had since the return, and hands it back to ring here, where it ends; line 12's caller hangs up in
// the orbit, and no report names a call. Line 51's row taken back and its call ringing here are one
// call with one entry, from its start, logged as parked here, not missed; line 12's row keeps its
// own entry beside the one cut at the return, never the cut call's (the party's call of before the
// return is not known to be it).
TEST_F(MyCalls, ALineTakenBackInItsSlotGoesOnInItsEntryWhenItComesBackFromTheOrbit)
{
    auto system = [this](int status, int extension, int line, const char* callId)
    {
        for (const auto& [party, other] : {std::pair{extension, line}, std::pair{line, extension}})
            m_model->OnMessage(MessageOf(SCallInfoSystem{.status = status,
                                                        .party = party,
                                                        .otherParty = other,
                                                        .callType = CallTypeInbound,
                                                        .partyAgain = party,
                                                        .callId = CString(callId)}));
    };
    for (const auto& [line, slot, callId] : {std::tuple{51, 500, "c51"}, std::tuple{12, 501, "c12"}})
    {
        system(RelationshipConnected, 11001, line, callId);
        m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = line, .slot = slot}));
        system(RelationshipParked, 11001, line, callId);
    }
    ASSERT_EQ(Cell(12, 4), "Parked at 501");
    m_now += 10;
    m_model->OnMessage(Msg(ServerDisconnectedFromPBX));
    m_now += 2;
    LoadSite();
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 51, .slot = 500, .waited = 12}));
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 12, .slot = 501, .waited = 12}));
    ASSERT_EQ(Cell(51, 4), "Parked at 500");
    ASSERT_EQ(Cell(12, 4), "Parked at 501");
    m_now += 3;
    system(RelationshipConnected, 11003, 51, "c77");
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = -1, .slot = 500}));
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 12, .status = LineOnHook}));
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = -1, .slot = 501}));
    ASSERT_EQ(Rows(), 0);
    m_now += 4;
    CallInfo(RelationshipRinging, 51, CallTypeInbound, 0, "", "", 11001, CString("c77"));
    ASSERT_EQ(Cell(51, 4), "Ringing");
    m_now += 2;
    m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = 51}));

    std::vector<int64_t> seconds;
    for (const CallLogEntry& entry : Logged())
    {
        seconds.push_back(Seconds(entry));
        if (seconds.back() == 21)
        {
            EXPECT_EQ(entry.getStatus(), CallLogStatusQueued) << "logged as waiting in the orbit here, not missed";
        }
    }
    std::sort(seconds.begin(), seconds.end());
    EXPECT_EQ(seconds, (std::vector<int64_t>{10, 10, 15, 21}))
        << "the two cut at the return, line 12's row taken back, line 51's row taken back and rung here";
}

// 205 parks the operator's call with it in 500, calls 204, and 204 parks 205 in 501. The call of
// the operator and 205 then ends while 205 still waits in 501 for its call with 204: its row goes
// with it. A party the operator parked, waiting in its orbit for that call, keeps its row.
TEST_F(MyCalls, ARowEndsWhenItsPartyWaitsInAnOrbitForAnotherCall)
{
    for (int status : {RelationshipConnected, RelationshipParked})
    {
        IntercomSide(status, 11005, 11001, "c-1");
        IntercomSide(status, 11001, 11005, "c-1");
    }
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 11001, .slot = 500}));
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11001, ExtensionParked}, {11005, ExtensionOnHook}}}));
    for (int status : {RelationshipConnected, RelationshipParked})
    {
        IntercomSide(status, 11005, 11004, "c-2");
        IntercomSide(status, 11004, 11005, "c-2");
    }
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 11005, .slot = 501}));
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11004, ExtensionOnHook}, {11005, ExtensionParked}}}));
    ASSERT_EQ(Rows(), 1);
    m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = 11005}));
    EXPECT_EQ(Rows(), 0) << "the row of the ended call stayed";

    // The operator parks 202: its row stays through the removal while 202 waits in the orbit.
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11001, ExtensionConnected}}}));
    IntercomSide(RelationshipConnected, 11001, 11002, "c-3");
    IntercomSide(RelationshipParked, 11001, 11002, "c-3");
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 11002, .slot = 502}));
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11002, ExtensionParked}, {11001, ExtensionOnHook}}}));
    m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = 11002}));
    EXPECT_EQ(Cell(11002, 4), "Parked at 502");
}

// 203 parked 202 in 500, then 204 parked 203 in 501: both parties of the call of 203 and 202 read
// parked, and the reports of the two parked calls come (after a sign-in or a return of the link) in
// any order, each from either side first. 202 is parked by 203 and 203 by 204; no report names
// 202 as 203's parker, not even for a moment. Where 202's wait tells it was parked well before
// 203, both parkers are known once both calls are reported; where the waits are alike, 203's is.
struct TwoParkedReports
{
    bool parkerCallFirst; // the call of 204 and 203 is reported before that of 203 and 202
    bool swapSides;       // each call's second side comes first
    int waitedParked;     // seconds 202 has waited in 500 (203 has waited 10 in 501)
};

void PrintTo(const TwoParkedReports& param, std::ostream* out)
{
    *out << (param.parkerCallFirst ? "204-203 first" : "203-202 first") << (param.swapSides ? ", sides swapped" : "")
         << ", 202 waited " << param.waitedParked << " s";
}

class MyCallsTwoParked : public MyCalls, public ::testing::WithParamInterface<TwoParkedReports>
{
};

TEST_P(MyCallsTwoParked, TheParkerOfEachParkedCallIsTheOtherOfTheSlotsParty)
{
    const TwoParkedReports param = GetParam();
    const CSiteModel& site = m_model->GetSiteModel();
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 11002, .slot = 500, .waited = param.waitedParked}));
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 11003, .slot = 501, .waited = 10}));
    m_model->OnMessage(MessageOf(
        SExtensionStatusChanged{.entries = {{11002, ExtensionParked}, {11003, ExtensionParked}, {11004, ExtensionOnHook}}}));
    auto side = [this](int party, int other, const char* id)
    {
        m_model->OnMessage(MessageOf(SCallInfoSystem{.status = RelationshipParked,
                                                    .party = party,
                                                    .otherParty = other,
                                                    .callType = CallTypeIntercom,
                                                    .partyAgain = party,
                                                    .callId = CString(id)}));
    };
    auto call = [&](int first, int second, const char* id)
    {
        if (param.swapSides)
            std::swap(first, second);
        for (auto [party, other] : {std::pair{first, second}, std::pair{second, first}})
        {
            side(party, other, id);
            EXPECT_NE(site.GetParker(11003), 11002) << "after the side of " << party << " with " << other;
            EXPECT_NE(site.GetParker(11002), 11004);
            EXPECT_EQ(site.GetParker(11004), 0);
        }
    };
    if (param.parkerCallFirst)
    {
        call(11003, 11004, "c-2");
        call(11003, 11002, "c-1");
    }
    else
    {
        call(11003, 11002, "c-1");
        call(11003, 11004, "c-2");
    }
    EXPECT_EQ(site.GetParker(11003), 11004);
    if (param.waitedParked > 10 + CSiteModel::kParkWaitSlackSeconds)
    {
        EXPECT_EQ(site.GetParker(11002), 11003);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryOrder, MyCallsTwoParked,
                         ::testing::Values(TwoParkedReports{true, false, 30}, TwoParkedReports{true, true, 30},
                                           TwoParkedReports{false, false, 30}, TwoParkedReports{false, true, 30},
                                           TwoParkedReports{true, false, 10}, TwoParkedReports{false, true, 10}));

// A call the operator places from the address book shows the entry's name; one placed or handed on
// through a hunt group shows the number dialled without the group's access code (81 at this site),
// in Current Calls and on the line alike, and the outside leg of a call handed on counts from when
// it was called, not from the call's start.
TEST_F(MyCalls, ACallPlacedOutShowsWhomItCallsTheNumberDialledAndItsOwnTime)
{
    CSiteModel& site = m_model->GetSiteModel();
    auto lineTip = [&](int line)
    {
        int row = -1;
        site.FindLineIndexFor(line, row);
        return std::string(site.ShowLineToolTips(row).str());
    };
    m_model->GetMyCalls().DialNumber(true, "6135550123", "816135550123", "Quin Quill");
    m_model->OnMessage(MessageOf(SCallerId{.name = "<outbound>", .number = "816135550123", .lineNumber = 12}));
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 12, .status = LineConnected}));
    CallInfo(RelationshipConnected, 12, CallTypeOutbound, 0, "<outbound>", "816135550123");
    EXPECT_EQ(Cell(12, 1), "Quin Quill");
    EXPECT_EQ(Cell(12, 2), "(613) 555-0123");
    EXPECT_EQ(lineTip(12).rfind("Caller: Quin Quill - (613) 555-0123\n", 0), 0u) << lineTip(12);
    m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = 12}));
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 12, .status = LineOnHook}));
    m_model->GetSiteModel().RemoveCallerId(12);

    // A caller on line 11 talks with the operator for 43 seconds; she hands the call on to an
    // outside number through the hunt group, which the PBX calls on line 12.
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 11, .status = LineConnected, .inbound = 1}));
    CallInfo(RelationshipConnected, 11, CallTypeInbound, 0, "Alice", "6135551234");
    m_now += 43;
    m_model->OnMessage(MessageOf(SCallerId{.name = "<outbound>", .number = "815559876", .lineNumber = 12}));
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 12, .status = LineConnected}));
    m_model->OnMessage(MessageOf(SCallInfoSystem{.status = RelationshipConnected,
                                                .party = 11,
                                                .otherParty = 12,
                                                .callType = CallTypeInbound,
                                                .duration = 43,
                                                .partyAgain = 11}));
    m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = 11}));
    m_now += 1;
    const std::string leg = lineTip(12);
    EXPECT_EQ(leg.rfind("Caller: 555-9876\n", 0), 0u) << leg;
    EXPECT_NE(leg.find("Status: Connected (00:01)"), std::string::npos) << leg;
}
