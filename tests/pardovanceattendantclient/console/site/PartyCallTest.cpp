// The call each party is in as the Communications Manager tells it (PartyCallStatus): the tiles'
// and lines' tooltips, their clocks, Current Calls' clocks and Park Orbits' wait read it, whatever
// the other messages said or left out.
#include "ConsoleTestSupport.h"

#include "Logger.h"
#include "NumberingPlan.h"
#include "TestRoot.h"

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

using namespace ConsoleProtocol;

namespace
{
// A party's side of a call as a Communications Manager reports it (the call's seconds).
CQWDMessage Side(int status, int party, int other, int duration, int callType = CallTypeIntercom)
{
    return MessageOf(SCallInfoSystem{.status = status,
                                     .party = party,
                                     .otherParty = other,
                                     .callType = callType,
                                     .duration = duration,
                                     .partyAgain = party,
                                     .callId = CString("call-1")});
}

CQWDMessage Parked(int party, int slot, int waited)
{
    return MessageOf(SParkQueueStatusInfo{.party = party, .slot = slot, .waited = waited});
}

CQWDMessage HoldQueues(const char* queues, const char* held)
{
    return MessageOf(SHoldQueueStatusInfo{.queues = queues, .held = CString(held)});
}

// One party's record as the Communications Manager sends it.
SPartyCallStatus::Entry Told(int party, int role, int other = 0, int seconds = 0, int slot = 0,
                             const char* callId = "call-1")
{
    return SPartyCallStatus::Entry{party, role, other, role == PartyCallNone ? CString() : CString(callId), slot,
                                   seconds};
}

// What the log file holds past where it stood when the reader was made.
class LogReader
{
public:
    LogReader() : m_offset(Size()) {}
    bool Contains(const std::string& text) const
    {
        static int marker = 0;
        const std::string line = "party call test marker " + std::to_string(++marker);
        PV_LOG << line;
        std::string all;
        WaitFor(
            [&]
            {
                Logger::Instance().Flush();
                all = TestRoot::ReadFile(Logger::Instance().CurrentPath());
                return all.find(line) != std::string::npos;
            });
        return m_offset < all.size() && all.find(text, m_offset) != std::string::npos;
    }

private:
    static size_t Size()
    {
        // The file of this test's root (the logger keeps the file of the first test's root otherwise).
        Logger::Instance().SetFileRules(nullptr);
        Logger::Instance().Flush();
        std::error_code ec;
        const auto size = std::filesystem::file_size(Logger::Instance().CurrentPath(), ec);
        return ec ? 0 : static_cast<size_t>(size);
    }
    size_t m_offset;
};

class PartyCalls : public ConsoleFixture
{
protected:
    void SetUp() override
    {
        LogIn("201");
        LoadSite();
        Site().SetCurrentView(0);
    }

public:
    CSiteModel& Site() { return m_model->GetSiteModel(); }
    void Ext(int url, int status) { m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{url, status}}})); }
    void Line(int line, int status)
    {
        m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = line, .status = status, .inbound = 1}));
    }
    void Caller(int line, const char* name, const char* number)
    {
        m_model->OnMessage(MessageOf(SCallerId{.name = name, .number = number, .lineNumber = line, .incoming = 1}));
    }
    void Report(int status, int party, int other, int callType, const char* callId)
    {
        m_model->OnMessage(CallSideOf(status, party, other, callType, callId));
    }
    void Tell(std::vector<SPartyCallStatus::Entry> entries)
    {
        m_model->OnMessage(MessageOf(SPartyCallStatus{.entries = std::move(entries)}));
    }
    CString Tile(int url)
    {
        int row = -1;
        Site().FindExtIndexFor(0, url, row);
        return Site().InfoTipExt(row);
    }
    CString LineTip(int line)
    {
        int row = -1;
        Site().FindLineIndexFor(line, row);
        return Site().ShowLineToolTips(row);
    }
};

// A case of the table: the statuses (of an extension or a line) and records told, with a caller
// on line 11 or 12 where one is named; then five seconds on, what a party's tooltip reads.
struct ToldCase
{
    const char* name;
    std::vector<std::pair<int, int>> statuses;
    std::vector<SPartyCallStatus::Entry> records;
    int party; // an extension's tile, or a line
    const char* expected;
    // The same call as a Communications Manager that tells no records reports it, where the console
    // infers the same tooltip from that (empty: it cannot, e.g. the clock of a call in a mailbox, or
    // of a call on a line this console saw taken only now).
    std::vector<CQWDMessage> reports = {};
};

void PrintTo(const ToldCase& told, std::ostream* out)
{
    *out << told.name;
}

class ToldCalls : public PartyCalls, public ::testing::WithParamInterface<ToldCase>
{
};

std::vector<ToldCase> ToldCases()
{
    const std::vector<std::pair<int, int>> onALine = {{11, LineConnected}, {11003, ExtensionConnected}};
    const std::vector<SPartyCallStatus::Entry> talkingOnALine = {Told(11003, PartyCallTalking, 11, 60),
                                                                 Told(11, PartyCallTalking, 11003, 60)};
    return {
        {"TalkingExtensions",
         {{11002, ExtensionConnected}, {11003, ExtensionConnected}},
         {Told(11002, PartyCallTalking, 11003, 10), Told(11003, PartyCallTalking, 11002, 10)},
         11002,
         "Connected to: Support - 203\nStatus: Connected (00:15)",
         {Side(RelationshipConnected, 11002, 11003, 10), Side(RelationshipConnected, 11003, 11002, 10)}},
        {"ExtensionOnALine", onALine, talkingOnALine, 11003,
         "Connected to: ACME Corp 555-1234\nLine used: Line 1 - 5550100\nStatus: Connected (01:05)"},
        {"LineTalkingToAnExtension", onALine, talkingOnALine, 11,
         "Caller: ACME Corp - 555-1234\nConnected to: Support - 203\nStatus: Connected (01:05)"},
        // An extension whose own status tells nothing of its call shows its partner's.
        {"ExtensionNotActiveTalkingToAnother",
         {{11002, ExtensionOffHook}, {11003, ExtensionConnected}},
         {Told(11002, PartyCallTalking, 11003, 10), Told(11003, PartyCallTalking, 11002, 10)},
         11002,
         "Connected to: Support - 203\nStatus: Connected (00:15)"},
        {"ExtensionNotActiveOnALine", {{11, LineConnected}, {11003, ExtensionOffHook}}, talkingOnALine, 11003,
         "Connected to: ACME Corp 555-1234\nLine used: Line 1 - 5550100\nStatus: Connected (01:05)"},
        // A line talking with another line names that line by its number and name; one that knows
        // no caller of its own names the other's caller.
        {"LineTalkingToALine",
         {{11, LineConnected}, {12, LineConnected}},
         {Told(11, PartyCallTalking, 12, 10), Told(12, PartyCallTalking, 11, 10)},
         12,
         "Caller: Bob - 555-0000\nConnected to: 11 - 5550100\nStatus: Connected (00:15)"},
        {"LineWithoutACallerTalkingToALine",
         {{11, LineConnected}, {51, LineConnected}},
         {Told(11, PartyCallTalking, 51, 10), Told(51, PartyCallTalking, 11, 10)},
         51,
         "Caller: ACME Corp - 555-1234\nConnected to: 11 - 5550100\nStatus: Connected (00:15)"},
        {"ParkedExtension", {{11003, ExtensionParked}}, {Told(11003, PartyCallParkedBy, 11004, 60, 501)}, 11003,
         "Parked by: Warehouse - 204\nStatus: Parked at orbit 501 (01:05)",
         {Side(RelationshipParked, 11003, 11004, 60), Parked(11003, 501, 60)}},
        {"ParkedExtensionWhoseParkerIsNotKnown", {{11003, ExtensionParked}},
         {Told(11003, PartyCallParkedBy, 0, 0, 501)}, 11003,
         "Connected to: Unknown caller\nStatus: Parked at orbit 501 (00:05)", {Parked(11003, 501, 0)}},
        {"HeldExtension", {{11002, ExtensionHolding}}, {Told(11002, PartyCallHeldBy, 11004, 15)}, 11002,
         "Held by: Warehouse - 204\nStatus: On Hold (00:20)", {HoldQueues("11004;11002H", "11004;11002:15")}},
        {"ExtensionThatHoldsACall",
         {{11002, ExtensionHolding}, {11004, ExtensionOffHook}},
         {Told(11002, PartyCallHeldBy, 11004, 15), Told(11004, PartyCallHolding, 11002, 15)},
         11004,
         "Connected to: Sales - 202\nStatus: On Hold (00:20)",
         {HoldQueues("11004;11002H", "11004;11002:15")}},
        {"LineInAMailbox", {{12, LineVoiceMail}}, {Told(12, PartyCallInMailbox, 11002, 0)}, 12,
         "Caller: Bob - 555-0000\nIn the mailbox of: Sales - 202\nStatus: Connected to Voice Mail (00:05)"},
        {"HeldLine", {{12, LineHolding}}, {Told(12, PartyCallHeldBy, 11002, 3)}, 12,
         "Caller: Bob - 555-0000\nHeld by: Sales - 202\nStatus: On Hold (00:08)",
         {HoldQueues("11002;12H", "11002;12:3")}},
        {"QueuedLine", {{12, LineHolding}}, {Told(12, PartyCallQueuedAt, 11002, 0)}, 12,
         "Caller: Bob - 555-0000\nStatus: On Hold (00:05)", {HoldQueues("11002;12Q", "11002;12:0")}},
        {"ParkedLine", {{12, LineParked}}, {Told(12, PartyCallParkedBy, 11001, 40, 500)}, 12,
         "Caller: Bob - 555-0000\nParked by: Reception - 201\nStatus: Parked at orbit 500 (00:45)",
         {Side(RelationshipParked, 12, 11001, 40, CallTypeInbound), Parked(12, 500, 40)}},
    };
}

class InferredCalls : public ToldCalls
{
};

// The cases whose reports tell the call.
std::vector<ToldCase> InferredCases()
{
    std::vector<ToldCase> cases = ToldCases();
    std::erase_if(cases, [](const ToldCase& told) { return told.reports.empty(); });
    return cases;
}
} // namespace

// No call report, hold queue, park report or call link says any of it: the records alone do.
TEST_P(ToldCalls, TheTooltipReadsTheRecord)
{
    Caller(11, "ACME Corp", "5551234");
    Caller(12, "Bob", "5550000");
    for (auto [party, status] : GetParam().statuses)
        IsValidLine(party) ? Line(party, status) : Ext(party, status);
    Tell(GetParam().records);
    m_now += 5;
    const int party = GetParam().party;
    // A tooltip is read at every hover: it asks nothing the directory reports as an error.
    LogReader log;
    EXPECT_EQ(IsValidLine(party) ? LineTip(party) : Tile(party), GetParam().expected);
    EXPECT_FALSE(log.Contains("unexpected resource type"));
}

// A Communications Manager that tells no records: the console infers the same tooltip from the
// statuses, the call and park reports and the hold queues.
TEST_P(InferredCalls, WithoutRecordsTheTooltipReadsTheSame)
{
    Caller(11, "ACME Corp", "5551234");
    Caller(12, "Bob", "5550000");
    for (auto [party, status] : GetParam().statuses)
        IsValidLine(party) ? Line(party, status) : Ext(party, status);
    for (const CQWDMessage& report : GetParam().reports)
        m_model->OnMessage(report);
    m_now += 5;
    ASSERT_FALSE(Site().RecordsTold());
    const int party = GetParam().party;
    EXPECT_EQ(IsValidLine(party) ? LineTip(party) : Tile(party), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Roles, ToldCalls, ::testing::ValuesIn(ToldCases()),
                         [](const ::testing::TestParamInfo<ToldCase>& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Roles, InferredCalls, ::testing::ValuesIn(InferredCases()),
                         [](const ::testing::TestParamInfo<ToldCase>& info) { return info.param.name; });

// A transfer changes whom a party talks with and nothing of its status: the record alone says so.
// A party the record says left its call shows no call, though its status still carries one.
TEST_F(PartyCalls, ARecordThatChangesPartnerOrEndsTheCallChangesTheTooltip)
{
    Caller(11, "ACME Corp", "5551234");
    Line(11, LineConnected);
    Ext(11002, ExtensionConnected);
    Ext(11003, ExtensionConnected);
    Tell({Told(11002, PartyCallTalking, 11, 30, 0, "a"), Told(11, PartyCallTalking, 11002, 30, 0, "a")});
    EXPECT_EQ(Tile(11002), "Connected to: ACME Corp 555-1234\nLine used: Line 1 - 5550100\nStatus: Connected (00:30)");

    Tell({Told(11002, PartyCallTalking, 11003, 0, 0, "b"), Told(11003, PartyCallTalking, 11002, 0, 0, "b")});
    m_now += 7;
    EXPECT_EQ(Tile(11002), "Connected to: Support - 203\nStatus: Connected (00:07)");
    EXPECT_EQ(Tile(11003), "Connected to: Sales - 202\nStatus: Connected (00:07)");

    Tell({Told(11003, PartyCallNone)});
    EXPECT_EQ(Tile(11003), "(203) Support");
    EXPECT_EQ(Site().PartyCallOf(11003), nullptr);
    EXPECT_NE(Site().PartyCallOf(11002), nullptr);
}

// What the console inferred before the first records were told goes with them: no call link,
// parker or mailbox of then answers for a party the records do not name.
TEST_F(PartyCalls, TheFirstRecordsToldDropWhatWasInferred)
{
    Ext(11002, ExtensionConnected);
    Ext(11003, ExtensionConnected);
    Line(12, LineVoiceMail);
    m_model->OnMessage(Side(RelationshipConnected, 11002, 11003, 10));
    m_model->OnMessage(Side(RelationshipVoiceMail, 12, 11004, 0, CallTypeInbound));
    ASSERT_EQ(Site().CallPartnerOf(11002), 11003);
    ASSERT_EQ(Site().GetMailboxOf(12), 11004);

    Tell({Told(11003, PartyCallTalking, 11004, 0)});
    EXPECT_TRUE(Site().GetCallTimeRecords().empty());
    EXPECT_EQ(Site().CallPartnerOf(11002), 0);
    EXPECT_EQ(Site().CallPartnerOf(11003), 11004);
    EXPECT_EQ(Site().GetMailboxOf(12), 0);
}

// Once calls are told, the call reports link no one and name no parker: a tile tells the record's
// call or none, whatever the reports of the calls said.
TEST_F(PartyCalls, OnceCallsAreToldTheCallReportsDecideNoTile)
{
    Tell({});
    Ext(11002, ExtensionConnected);
    Ext(11003, ExtensionParked);
    Ext(11004, ExtensionOnHook);
    for (auto [status, party, other] : {std::tuple{RelationshipConnected, 11002, 11001},
                                        std::tuple{RelationshipConnected, 11001, 11002},
                                        std::tuple{RelationshipParked, 11003, 11004},
                                        std::tuple{RelationshipParked, 11004, 11003}})
        Report(status, party, other, CallTypeIntercom, "c-1");
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 11003, .slot = 501}));
    EXPECT_EQ(Tile(11002), "(202) Sales");
    EXPECT_EQ(Tile(11003), "(203) Support");
    EXPECT_EQ(Site().CallPartnerOf(11002), 0);
    EXPECT_EQ(Site().GetParker(11003), 0);
}

// A record of a party the site does not know, or with a role not known, is left out with a log
// line; the good records of the same message are taken.
TEST_F(PartyCalls, ABadRecordIsLeftOutWithALogLine)
{
    const LogReader log;
    Ext(11002, ExtensionConnected);
    Ext(11003, ExtensionConnected);
    Tell({Told(11009, PartyCallTalking, 11002, 4), Told(11003, 42, 11002, 4), Told(11002, PartyCallTalking, 11003, 4)});
    EXPECT_EQ(Site().PartyCallOf(11009), nullptr);
    EXPECT_EQ(Site().PartyCallOf(11003), nullptr);
    EXPECT_EQ(Tile(11003), "(203) Support");
    EXPECT_EQ(Tile(11002), "Connected to: Support - 203\nStatus: Connected (00:04)");
    EXPECT_TRUE(log.Contains("PartyCallStatus names 1 parties the site does not know"));
    EXPECT_TRUE(log.Contains("PartyCallStatus gives 1 records a role not known"));
}

// Current Calls counts the operator's call from the record, as every other console does; the
// report of the call said nothing of how old it was.
TEST_F(PartyCalls, CurrentCallsCountsTheOperatorsCallFromTheRecord)
{
    Caller(11, "ACME Corp", "5551234");
    Line(11, LineConnected);
    Ext(11001, ExtensionConnected);
    Report(RelationshipConnected, 11001, 11, CallTypeInbound, "c-9");
    Tell({Told(11001, PartyCallTalking, 11, 90, 0, "c-9"), Told(11, PartyCallTalking, 11001, 90, 0, "c-9")});
    m_now += 5;
    m_model->GetMyCalls().RefreshCallDurations();
    const int row = CallsRowOf(*m_model, 11);
    ASSERT_GE(row, 0);
    EXPECT_EQ(CallsCell(*m_model, row, CMyCallsRows::ColumnDuration), "01:35");
    EXPECT_EQ(Tile(11001), "Connected to: ACME Corp 555-1234\nLine used: Line 1 - 5550100\nStatus: Connected (01:35)");

    // Put on hold: the row counts the hold as its record tells it.
    Report(RelationshipHolding, 11001, 11, CallTypeInbound, "c-9");
    Tell({Told(11, PartyCallHeldBy, 11001, 2, 0, "c-9"), Told(11001, PartyCallNone)});
    m_now += 1;
    m_model->GetMyCalls().RefreshCallDurations();
    EXPECT_EQ(CallsCell(*m_model, row, CMyCallsRows::ColumnDuration), "00:03");
}

// Park Orbits counts a parked call's wait from the record, not from when the park report came.
TEST_F(PartyCalls, ParkOrbitsCountsTheWaitFromTheRecord)
{
    Line(12, LineParked);
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 12, .slot = 500}));
    Tell({Told(12, PartyCallParkedBy, 11002, 125, 500)});
    const std::map<int, ParkedCallInfo> parked = m_model->GetMyCalls().GetParkedCalls();
    ASSERT_EQ(parked.count(500), 1u);
    EXPECT_EQ(parked.at(500).nParty, 12);
    EXPECT_EQ(parked.at(500).tParked, m_now - 125);
}

// The records are this link's: the site cleared (the link gone), nothing told is left, and the
// console reads the call links again until the next link tells calls.
TEST_F(PartyCalls, TheRecordsGoWithTheLink)
{
    Ext(11002, ExtensionConnected);
    Tell({Told(11002, PartyCallTalking, 11003, 4)});
    ASSERT_TRUE(Site().RecordsTold());
    Site().Clear();
    EXPECT_FALSE(Site().RecordsTold());
    EXPECT_EQ(Site().PartyCallOf(11002), nullptr);
}
