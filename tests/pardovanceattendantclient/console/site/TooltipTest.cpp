// The tooltip texts of extension and line rows.
#include "ConsoleTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace ConsoleProtocol;

namespace
{
class Tooltips : public ConsoleFixture
{
protected:
    void SetUp() override
    {
        LogIn("201");
        LoadSite();
        m_model->GetSiteModel().SetCurrentView(0);
    }
    int Row(int tab, int url)
    {
        int row = -1;
        m_model->GetSiteModel().FindExtIndexFor(tab, url, row);
        return row;
    }
    int LineRow(int line)
    {
        int row = -1;
        m_model->GetSiteModel().FindLineIndexFor(line, row);
        return row;
    }
    // The Communications Manager's report of the party's side of an inbound call with the other
    // (the call's seconds and identity when given).
    void Side(int status, int party, int other, int duration = 0, std::optional<CString> callId = std::nullopt)
    {
        m_model->OnMessage(MessageOf(SCallInfoSystem{.status = status,
                                                    .party = party,
                                                    .otherParty = other,
                                                    .callType = CallTypeInbound,
                                                    .duration = duration,
                                                    .partyAgain = party,
                                                    .callId = std::move(callId)}));
    }
};
} // namespace

TEST_F(Tooltips, IdleExtensionsAndRingGroupsShowNumberAndName)
{
    EXPECT_EQ(m_model->GetSiteModel().InfoTipExt(Row(0, 11002)), "(202) Sales");
    EXPECT_EQ(m_model->GetSiteModel().InfoTipExt(Row(0, 30000)), "(401) All Sales");
    EXPECT_EQ(m_model->GetSiteModel().InfoTipExt(Row(0, 21001)), "(301) Branch");
    // A ringing extension without a linked partner shows the idle text.
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11002, ExtensionRinging}}}));
    EXPECT_EQ(m_model->GetSiteModel().InfoTipExt(Row(0, 11002)), "(202) Sales");
}

TEST_F(Tooltips, AnExtensionTalkingToAnotherNamesItAndCountsOnlyOnceTimeHasPassed)
{
    m_model->OnMessage(MessageOf(
        SExtensionStatusChanged{.entries = {{11002, ExtensionConnected}, {11003, ExtensionConnected}}}));
    m_model->GetMyCalls().GetSiteModel().UpdateCallTimeRecords(true, 11002, 11003);
    EXPECT_EQ(m_model->GetSiteModel().InfoTipExt(Row(0, 11002)),
              "Connected to: Support - 203\nStatus: Connected");
    m_now += 75;
    EXPECT_EQ(m_model->GetSiteModel().InfoTipExt(Row(0, 11002)),
              "Connected to: Support - 203\nStatus: Connected (01:15)");
}

TEST_F(Tooltips, AnExtensionOnALineNamesTheCallerAndTheLine)
{
    m_model->OnMessage(
        MessageOf(SCallerId{.name = "ACME Corp", .number = "5551234", .lineNumber = 11, .incoming = 1}));
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 11, .status = LineConnected, .inbound = 1}));
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11003, ExtensionConnected}}}));
    m_model->GetMyCalls().GetSiteModel().UpdateCallTimeRecords(true, 11003, 11);
    EXPECT_EQ(m_model->GetSiteModel().InfoTipExt(Row(0, 11003)),
              "Connected to: ACME Corp 555-1234\nLine used: Line 1 - 5550100\nStatus: Connected");
}

TEST_F(Tooltips, Lines)
{
    EXPECT_EQ(m_model->GetSiteModel().ShowLineToolTips(LineRow(11)), "Line 1 (5550100) - Available");
    EXPECT_EQ(m_model->GetSiteModel().ShowLineToolTips(LineRow(12)), "Line 2 ( ) - Available");
    EXPECT_EQ(m_model->GetSiteModel().ShowLineToolTips(LineRow(51)), "VoIP 1");

    m_model->OnMessage(
        MessageOf(SCallerId{.name = "Bob", .number = "5550000", .lineNumber = 12, .incoming = 1}));
    m_model->OnMessage(
        MessageOf(SLineStatusChanged{.lineNumber = 12, .status = LinePlayingOGM, .inbound = 1}));
    EXPECT_EQ(m_model->GetSiteModel().ShowLineToolTips(LineRow(12)),
              "Caller: Bob - 555-0000\nStatus: Playing Auto Attendant");

    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 12, .status = LineNotRegistered}));
    EXPECT_EQ(m_model->GetSiteModel().ShowLineToolTips(LineRow(12)), "InboundCall");
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 11, .status = LineNotActive}));
    EXPECT_EQ(m_model->GetSiteModel().ShowLineToolTips(LineRow(11)), "Line 1 (5550100) - Inactive");
    // Off hook and not inbound: a call going out, before its status names a call.
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 901, .status = LineOffHook}));
    EXPECT_EQ(m_model->GetSiteModel().ShowLineToolTips(LineRow(901)), "Outbound Call");
}

// A caller's number reads the same in the own call's row, the line's tooltip and the tooltip of the
// extension on the call, and the same whether the PBX wrote it with dashes or as bare digits.
TEST_F(Tooltips, ACallersNumberReadsTheSameInTheRowAndBothTooltips)
{
    for (const char* number : {"6135550000", "613-555-0000"})
    {
        SCOPED_TRACE(number);
        m_model->OnMessage(
            MessageOf(SCallerId{.name = "Wanda Wu", .number = number, .lineNumber = 11, .incoming = 1}));
        m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 11, .status = LineConnected, .inbound = 1}));
        m_model->OnMessage(MessageOf(SCallInfoSystem{.status = RelationshipConnected,
                                                    .party = 11001,
                                                    .otherParty = 11,
                                                    .callType = CallTypeInbound,
                                                    .callerName = "Wanda Wu",
                                                    .callerNumber = number,
                                                    .partyAgain = 11001}));
        m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11001, ExtensionConnected}}}));
        const int row = CallsRowOf(*m_model, 11);
        ASSERT_GE(row, 0);
        const std::string shown = CallsCell(*m_model, row, 2).str();
        EXPECT_EQ(shown, "(613) 555-0000");
        const std::string lineTip = m_model->GetSiteModel().ShowLineToolTips(LineRow(11)).str();
        EXPECT_NE(lineTip.find("Caller: Wanda Wu - " + shown + "\n"), std::string::npos) << lineTip;
        const std::string tileTip = m_model->GetSiteModel().InfoTipExt(Row(0, 11001)).str();
        EXPECT_NE(tileTip.find("Connected to: Wanda Wu " + shown + "\n"), std::string::npos) << tileTip;
        m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = 11}));
        m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 11, .status = LineOnHook, .inbound = 1}));
        m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11001, ExtensionOnHook}}}));
    }
}

// The Communications Manager reports every call again after a return of its links, in an order of
// its own: each tile then tells the call its extension talks in, as it did before, timed from the
// call's start. A held or parked party is in no call with its holder, and a call that only rings
// gives way to the one the extension talks in.
TEST_F(Tooltips, AfterAReturnEveryTileTellsTheCallItsExtensionTalksIn)
{
    struct Report
    {
        int status;
        int party;
        int other;
        int duration;
    };
    std::vector<Report> reports = {
        {RelationshipParked, 11001, 12, 40},    {RelationshipParked, 12, 11001, 40},
        {RelationshipConnected, 11001, 11003, 75}, {RelationshipConnected, 11003, 11001, 75},
        {RelationshipHolding, 11002, 11, 50},   {RelationshipHolding, 11, 11002, 50},
        {RelationshipRinging, 11004, 51, 5},    {RelationshipRinging, 51, 11004, 5},
        {RelationshipConnected, 11002, 11004, 30}, {RelationshipConnected, 11004, 11002, 30},
    };
    for (const bool reversed : {false, true})
    {
        SCOPED_TRACE(reversed ? "reported the other way round" : "reported in order");
        m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11001, ExtensionConnected},
                                                                        {11002, ExtensionConnected},
                                                                        {11003, ExtensionConnected},
                                                                        {11004, ExtensionConnected}}}));
        m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 11, .status = LineHolding, .inbound = 1}));
        m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 12, .status = LineParked, .inbound = 1}));
        m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 51, .status = LineRinging, .inbound = 1}));
        m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 12, .slot = 500}));
        for (const Report& report : reports)
            m_model->OnMessage(MessageOf(SCallInfoSystem{.status = report.status,
                                                        .party = report.party,
                                                        .otherParty = report.other,
                                                        .callType = CallTypeIntercom,
                                                        .duration = report.duration,
                                                        .partyAgain = report.party}));
        Tick(TIMER_CALL_DURATIONS); // the own call's row shows its time
        CSiteModel& site = m_model->GetSiteModel();
        EXPECT_EQ(site.InfoTipExt(Row(0, 11001)), "Connected to: Support - 203\nStatus: Connected (01:15)");
        EXPECT_EQ(site.InfoTipExt(Row(0, 11003)), "Connected to: Reception - 201\nStatus: Connected (01:15)");
        EXPECT_EQ(site.InfoTipExt(Row(0, 11002)), "Connected to: Warehouse - 204\nStatus: Connected (00:30)");
        EXPECT_EQ(site.InfoTipExt(Row(0, 11004)), "Connected to: Sales - 202\nStatus: Connected (00:30)");
        EXPECT_EQ(site.ShowLineToolTips(LineRow(12)), "Caller: Unknown caller\nParked by: Reception - 201\nStatus: Parked at orbit 500");
        // The link goes and comes back; the reports come again, the other way round.
        m_model->OnMessage(Msg(ServerDisconnectedFromPBX));
        LoadSite();
        m_model->GetSiteModel().SetCurrentView(0);
        std::reverse(reports.begin(), reports.end());
    }
}

// After a return too long to prove a line's call the same, the Communications Manager tells the call
// as a new one (its own identity, counted from the return) until the PBX names the same caller
// again; then it tells the call it had, with its identity and its time from its answer. Every
// console counts the call from that answer then, as the console of the extension on the call does,
// not on from the return; the same call told again counts on as it did.
TEST_F(Tooltips, ACallNamedAgainAfterALongReturnCountsFromItsAnswerOnEveryConsole)
{
    auto sides = [this](const char* id, int duration)
    {
        Side(RelationshipConnected, 11, 11002, duration, CString(id));
        Side(RelationshipConnected, 11002, 11, duration, CString(id));
    };
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 11, .status = LineConnected, .inbound = 1}));
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11002, ExtensionConnected}}}));
    CSiteModel& site = m_model->GetSiteModel();
    // As found at the return: a call of its own, no caller id.
    sides("c-after-return", 0);
    m_now += 19;
    EXPECT_NE(site.InfoTipExt(Row(0, 11002)).Find("Status: Connected (00:19)"), -1) << site.InfoTipExt(Row(0, 11002));
    // The PBX names the caller again: the call answered 53 seconds ago goes on.
    m_model->OnMessage(
        MessageOf(SCallerId{.name = "Bob Ray", .number = "6135550002", .lineNumber = 11, .incoming = 1}));
    sides("c-before-loss", 53);
    EXPECT_NE(site.InfoTipExt(Row(0, 11002)).Find("Status: Connected (00:53)"), -1) << site.InfoTipExt(Row(0, 11002));
    EXPECT_NE(site.ShowLineToolTips(LineRow(11)).Find("(00:53)"), -1) << site.ShowLineToolTips(LineRow(11));
    // Told again as the same call: its clock goes on, whatever seconds come with it.
    m_now += 7;
    sides("c-before-loss", 2);
    EXPECT_NE(site.InfoTipExt(Row(0, 11002)).Find("Status: Connected (01:00)"), -1) << site.InfoTipExt(Row(0, 11002));
    EXPECT_NE(site.ShowLineToolTips(LineRow(11)).Find("(01:00)"), -1) << site.ShowLineToolTips(LineRow(11));
}

// A held line counts its hold on every console: held by another console's operator or by this
// one, from when this console first saw it held, and on through later reports of the queues.
TEST_F(Tooltips, AHeldLineCountsItsHoldOnEveryConsole)
{
    m_model->OnMessage(MessageOf(SHoldQueueStatusInfo{.queues = "11002;11H"}));
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 11, .status = LineHolding, .inbound = 1}));
    m_now += 20;
    EXPECT_EQ(m_model->GetSiteModel().ShowLineToolTips(LineRow(11)), "Caller: Unknown caller\nHeld by: Sales - 202\nStatus: On Hold (00:20)");

    // The operator holds a call of line 12 too.
    m_model->OnMessage(MessageOf(SCallInfoSystem{.status = RelationshipHolding,
                                                .party = 11001,
                                                .otherParty = 12,
                                                .callType = CallTypeInbound,
                                                .partyAgain = 11001}));
    m_model->OnMessage(MessageOf(SHoldQueueStatusInfo{.queues = "11001;12H*11002;11H"}));
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 12, .status = LineHolding, .inbound = 1}));
    m_now += 8;
    EXPECT_EQ(m_model->GetSiteModel().ShowLineToolTips(LineRow(11)), "Caller: Unknown caller\nHeld by: Sales - 202\nStatus: On Hold (00:28)");
    EXPECT_EQ(m_model->GetSiteModel().ShowLineToolTips(LineRow(12)), "Caller: Unknown caller\nHeld by: Reception - 201\nStatus: On Hold (00:08)");
}

// A call taken back from hold and then handed on or sent to a mailbox ends with no report of its
// own to the consoles that are not its party's: the operator's tile tells the call the operator
// answers next, on every console, and the tiles of the extension and the line the call went on
// with tell that call.
// The messages are those the Communications Manager sends when 201 answers Hal on line 11, holds
// him while Quy's call on line 12 queues for 201, takes Hal back and sends him on, and answers Quy.
namespace
{
// A console's fixture that tells the status of lines and both sides of their calls, as every console
// receives them.
class LineCallsFixture : public ConsoleFixture
{
protected:
    void Line(int line, int status)
    {
        m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = line, .status = status, .inbound = 1}));
    }
    // Both sides of a call, as every console receives them.
    void Call(int status, int extension, int line)
    {
        for (auto [party, other] : {std::pair{extension, line}, std::pair{line, extension}})
            m_model->OnMessage(MessageOf(SCallInfoSystem{.status = status,
                                                        .party = party,
                                                        .otherParty = other,
                                                        .callType = CallTypeInbound,
                                                        .partyAgain = party}));
    }
};

class TilesAfterATakeBack : public LineCallsFixture, public ::testing::WithParamInterface<const char*>
{
protected:
    void SetUp() override
    {
        LogIn(GetParam());
        LoadSite();
        m_model->GetSiteModel().SetCurrentView(0);
    }
    // The extension the console is logged in as (dial number 20x is 1100x).
    int OwnExtension() const { return 11000 + std::atoi(GetParam()) - 200; }
    void Ext(int url, int status) { m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{url, status}}})); }
    // The end of a call, which only the console of the party hears of.
    void Removed(int extension, int other)
    {
        if (extension == OwnExtension())
            m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = other}));
    }
    void Queues(const char* text) { m_model->OnMessage(MessageOf(SHoldQueueStatusInfo{.queues = text})); }
    std::string Tile(int extension)
    {
        int row = -1;
        m_model->GetSiteModel().FindExtIndexFor(0, extension, row);
        return m_model->GetSiteModel().InfoTipExt(row).str();
    }
    std::string LineTip(int line)
    {
        int row = -1;
        m_model->GetSiteModel().FindLineIndexFor(line, row);
        return m_model->GetSiteModel().ShowLineToolTips(row).str();
    }
};
} // namespace

TEST_P(TilesAfterATakeBack, TheOperatorsTileTellsTheCallAnsweredNext)
{
    enum { kHandedOn, kSentToMailbox, kNoHold };
    for (int way : {kHandedOn, kSentToMailbox, kNoHold})
    {
        SCOPED_TRACE(way == kHandedOn ? "handed on to 203" : way == kSentToMailbox ? "sent to a mailbox" : "not held");
        m_model->OnMessage(MessageOf(SCallerId{.name = "Hal Desk", .number = "6135558301", .lineNumber = 11, .incoming = 1}));
        m_model->OnMessage(MessageOf(SCallerId{.name = "Quy Desk", .number = "6135558302", .lineNumber = 12, .incoming = 1}));
        // 201 answers Hal; Quy's call queues for 201; Hal is held and taken back.
        Ext(11001, ExtensionRinging);
        Call(RelationshipRinging, 11001, 11);
        Line(11, LineRinging);
        Ext(11001, ExtensionConnected);
        Call(RelationshipConnected, 11001, 11);
        Line(11, LineConnected);
        Line(12, LineHolding);
        Call(RelationshipHolding, 11001, 12);
        if (way != kNoHold)
        {
            Queues("11001;11H,12Q");
            Call(RelationshipHolding, 11001, 11);
            Ext(11001, ExtensionOffHook);
            Line(11, LineHolding);
            Ext(11001, ExtensionConnected);
            Call(RelationshipConnected, 11001, 11);
            Line(11, LineConnected);
        }
        Queues("11001;12Q");
        ASSERT_EQ(Tile(11001).rfind("Connected to: Hal Desk", 0), 0u) << Tile(11001);

        // Hal goes on; Quy rings 201 at once.
        if (way == kSentToMailbox)
        {
            Ext(11001, ExtensionRinging);
            Call(RelationshipVoiceMail, 11001, 11);
            Call(RelationshipRinging, 11001, 12);
            Line(11, LineVoiceMail);
            Line(12, LineRinging);
        }
        else
        {
            Removed(11001, 11);
            Ext(11001, ExtensionRinging);
            Ext(11003, ExtensionRinging);
            Call(RelationshipRinging, 11001, 12);
            Line(11, LineRinging);
            Line(12, LineRinging);
            Call(RelationshipRinging, 11003, 11);
        }
        Queues("11001;");
        // 201 answers Quy.
        Ext(11001, ExtensionConnected);
        Call(RelationshipConnected, 11001, 12);
        Line(12, LineConnected);
        EXPECT_EQ(Tile(11001).rfind("Connected to: Quy Desk", 0), 0u) << Tile(11001);
        EXPECT_NE(Tile(11001).find("Line used: Line 2"), std::string::npos) << Tile(11001);
        if (way != kSentToMailbox)
        {
            // 203 answers Hal, who hangs up later.
            Ext(11003, ExtensionConnected);
            Call(RelationshipConnected, 11003, 11);
            Line(11, LineConnected);
            EXPECT_EQ(Tile(11003).rfind("Connected to: Hal Desk", 0), 0u) << Tile(11003);
            EXPECT_NE(LineTip(11).find("Connected to: Support"), std::string::npos) << LineTip(11);
            EXPECT_NE(LineTip(12).find("Connected to: Reception"), std::string::npos) << LineTip(12);
            EXPECT_EQ(Tile(11001).rfind("Connected to: Quy Desk", 0), 0u) << Tile(11001);
            Removed(11003, 11);
            Line(11, LineOnHook);
            Ext(11003, ExtensionOnHook);
        }
        EXPECT_EQ(Tile(11001).rfind("Connected to: Quy Desk", 0), 0u) << Tile(11001);
        // Everything ends before the next way.
        Removed(11001, 12);
        Removed(11001, 11);
        Line(11, LineOnHook);
        Line(12, LineOnHook);
        Ext(11001, ExtensionOnHook);
        Ext(11003, ExtensionOnHook);
    }
}

INSTANTIATE_TEST_SUITE_P(OnEveryConsole, TilesAfterATakeBack, ::testing::Values("201", "202"));

// A parked line names its caller and who parked it, each where known, and leaves an empty label
// out; a line in a mailbox is connected to no one: it names the mailbox's extension where known.
TEST_F(Tooltips, AParkedLineNamesCallerAndParkerAndAMailboxLineItsMailbox)
{
    CSiteModel& site = m_model->GetSiteModel();
    m_model->OnMessage(MessageOf(SCallerId{.name = "Bob", .number = "5550000", .lineNumber = 12, .incoming = 1}));
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 12, .status = LineParked, .inbound = 1}));
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 12, .slot = 500}));
    EXPECT_EQ(site.ShowLineToolTips(LineRow(12)), "Caller: Bob - 555-0000\nStatus: Parked at orbit 500")
        << "parker not known";
    Side(RelationshipParked, 11002, 12);
    Side(RelationshipParked, 12, 11002);
    m_now += 42;
    EXPECT_EQ(site.ShowLineToolTips(LineRow(12)),
              "Caller: Bob - 555-0000\nParked by: Sales - 202\nStatus: Parked at orbit 500 (00:42)")
        << "counted from the park, as Park Orbits counts it";

    // Taken out of the park and parked again, by someone not known now: the parker of before is gone.
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = -1, .slot = 500}));
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 12, .status = LineConnected, .inbound = 1}));
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 12, .slot = 500}));
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 12, .status = LineParked, .inbound = 1}));
    EXPECT_EQ(site.ShowLineToolTips(LineRow(12)), "Caller: Bob - 555-0000\nStatus: Parked at orbit 500");

    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 11, .status = LineVoiceMail, .inbound = 1}));
    EXPECT_EQ(site.ShowLineToolTips(LineRow(11)), "Caller: Unknown caller\nStatus: Connected to Voice Mail") << "mailbox not known";
    Side(RelationshipVoiceMail, 11002, 11);
    Side(RelationshipVoiceMail, 11, 11002);
    EXPECT_EQ(site.ShowLineToolTips(LineRow(11)),
              "Caller: Unknown caller\nIn the mailbox of: Sales - 202\nStatus: Connected to Voice Mail");
}

// A held line talks with no one: its tooltip names its caller and the extension that holds it, as
// the hold queues report it, and a line only queued at a busy extension is held by no one.
TEST_F(Tooltips, AHeldLineNamesItsCallerAndItsHolder)
{
    CSiteModel& site = m_model->GetSiteModel();
    m_model->OnMessage(MessageOf(SCallerId{.name = "Bob", .number = "5550000", .lineNumber = 12, .incoming = 1}));
    m_model->OnMessage(MessageOf(SCallerId{.name = "Ann", .number = "5550001", .lineNumber = 11, .incoming = 1}));
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 12, .status = LineConnected, .inbound = 1}));
    Side(RelationshipConnected, 11002, 12);
    Side(RelationshipConnected, 12, 11002);
    EXPECT_EQ(site.ShowLineToolTips(LineRow(12)), "Caller: Bob - 555-0000\nConnected to: Sales - 202\nStatus: Connected");

    Side(RelationshipHolding, 11002, 12);
    Side(RelationshipHolding, 12, 11002);
    m_model->OnMessage(MessageOf(SHoldQueueStatusInfo{.queues = "11002;12H,11Q"}));
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 12, .status = LineHolding, .inbound = 1}));
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 11, .status = LineHolding, .inbound = 1}));
    EXPECT_EQ(site.ShowLineToolTips(LineRow(12)), "Caller: Bob - 555-0000\nHeld by: Sales - 202\nStatus: On Hold");
    EXPECT_EQ(site.ShowLineToolTips(LineRow(11)), "Caller: Ann - 555-0001\nStatus: On Hold") << "only queued";
    m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11002, ExtensionOffHook}}}));
    EXPECT_EQ(site.InfoTipExt(Row(0, 11002)), "Connected to: Bob 555-0000\nLine used: Line 2 - \nStatus: On Hold");

    // Taken back, the call names the extension it talks with again.
    m_model->OnMessage(MessageOf(SHoldQueueStatusInfo{.queues = "11002;11Q"}));
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 12, .status = LineConnected, .inbound = 1}));
    Side(RelationshipConnected, 11002, 12);
    Side(RelationshipConnected, 12, 11002);
    EXPECT_EQ(site.ShowLineToolTips(LineRow(12)), "Caller: Bob - 555-0000\nConnected to: Sales - 202\nStatus: Connected");
}

// A line sent to the general mailbox by the extension it talked with names that mailbox, by its
// own name, once the Communications Manager reports the line tied to it; before, and for a mailbox
// not in the site, the line names its mailbox's number or none, never the extension that sent it.
TEST_F(Tooltips, ALineInTheGeneralMailboxNamesThatMailboxNotItsSender)
{
    auto line = [this](int status)
    { m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 12, .status = status, .inbound = 1})); };
    auto tiedTo = [this](int mailbox)
    {
        m_model->OnMessage(MessageOf(SRelationshipStatus{.entries = {{mailbox, 12, CallTypeInbound}}}));
    };
    Feed(MessageOf(SInitialGeneralMailboxLoad{.entries = {{600, "Main Mailbox", "41000"}}}));
    CSiteModel& site = m_model->GetSiteModel();
    struct Case
    {
        const char* name;
        int tiedTo; // the mailbox the report ties the line to (0: no report yet)
        const char* expected;
    };
    const Case cases[] = {
        {"not reported yet", 0, "Caller: Val - 555-0003\nStatus: Connected to Voice Mail"},
        {"a mailbox of the site", 41000, "Caller: Val - 555-0003\nIn the mailbox of: Main Mailbox - 600\nStatus: Connected to Voice Mail"},
        {"a mailbox the site does not list", 41001, "Caller: Val - 555-0003\nIn the mailbox of: 41001\nStatus: Connected to Voice Mail"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_model->OnMessage(MessageOf(SCallerId{.name = "Val", .number = "5550003", .lineNumber = 12, .incoming = 1}));
        line(LineRinging);
        Side(RelationshipConnected, 11002, 12);
        Side(RelationshipConnected, 12, 11002);
        line(LineConnected);
        // 202 sends the line to the mailbox: its call ends with no report of the mailbox.
        line(LineVoiceMail);
        if (c.tiedTo)
            tiedTo(c.tiedTo);
        EXPECT_EQ(site.ShowLineToolTips(LineRow(12)), c.expected);
        line(LineOnHook);
    }
}

// A hold counts from when the Communications Manager says it began, not from when this console
// first saw it: a console that signs in late shows the whole hold, and a party held again after a
// park shows its new hold, though the console saw it held before.
TEST_F(Tooltips, AHoldCountsFromWhenTheCommunicationsManagerSaysItBegan)
{
    auto queues = [this](const char* text, const char* held)
    { m_model->OnMessage(MessageOf(SHoldQueueStatusInfo{.queues = text, .held = CString(held)})); };
    queues("11002;11H", "11002;11:40");
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 11, .status = LineHolding, .inbound = 1}));
    m_now += 5;
    EXPECT_EQ(m_model->GetSiteModel().ShowLineToolTips(LineRow(11)), "Caller: Unknown caller\nHeld by: Sales - 202\nStatus: On Hold (00:45)");

    m_now += 60;
    queues("11002;11H", "11002;11:3");
    EXPECT_EQ(m_model->GetSiteModel().ShowLineToolTips(LineRow(11)), "Caller: Unknown caller\nHeld by: Sales - 202\nStatus: On Hold (00:03)");
    // Pieces that say nothing are passed over; the party's time stays as it was.
    queues("11002;11H", "11002;11:x*11002;11:-4*junk*99999;11:7");
    EXPECT_EQ(m_model->GetSiteModel().ShowLineToolTips(LineRow(11)), "Caller: Unknown caller\nHeld by: Sales - 202\nStatus: On Hold (00:03)");
}

// A line rung through a ring group (202 and 205) that one member turns away rings the other only:
// its tooltip names the member that still rings, with the ring's clock, on every console. The
// messages are those the Communications Manager sends: both members' rings, a call queued for 202
// or none, then 202's turning away, which reports only 202 (ringing for the queued line, or on hook)
// and the relationships left.
namespace
{
class RingGroupLine : public LineCallsFixture, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        LogIn("201");
        auto extensions = DefaultExtensions();
        extensions.back() = {11005, "205", "Accounts", ExtensionOnHook};
        LoadSite(extensions);
        m_model->GetSiteModel().SetCurrentView(0);
    }
    std::string LineTip(int line)
    {
        int row = -1;
        m_model->GetSiteModel().FindLineIndexFor(line, row);
        return m_model->GetSiteModel().ShowLineToolTips(row).str();
    }
};
} // namespace

TEST_P(RingGroupLine, TurnedAwayByOneMemberItNamesTheMemberThatStillRings)
{
    const bool queued = GetParam();
    m_model->OnMessage(MessageOf(
        SExtensionStatusChanged{.entries = {{11002, ExtensionRinging}, {11005, ExtensionRinging}}}));
    Line(901, LineRinging);
    Call(RelationshipRinging, 11002, 901);
    Call(RelationshipRinging, 11005, 901);
    m_model->OnMessage(MessageOf(
        SRelationshipStatus{.entries = {{11002, 901, CallTypeInbound}, {11005, 901, CallTypeInbound}}}));
    m_model->OnMessage(
        MessageOf(SCallerId{.name = "Rae Ring", .number = "6135558321", .lineNumber = 901, .incoming = 1}));
    if (queued)
    {
        Line(11, LineHolding);
        Call(RelationshipHolding, 11002, 11);
        m_model->OnMessage(MessageOf(SRelationshipStatus{
            .entries = {{11002, 901, CallTypeInbound}, {11005, 901, CallTypeInbound}, {11002, 11, CallTypeInbound}}}));
        m_model->OnMessage(MessageOf(SHoldQueueStatusInfo{.queues = "11002;11Q*11004;"}));
        m_model->OnMessage(
            MessageOf(SCallerId{.name = "Sol Queue", .number = "6135558322", .lineNumber = 11, .incoming = 1}));
    }
    m_now += 5;
    // 202 turns the line away.
    if (queued)
    {
        Call(RelationshipRinging, 11002, 11);
        Call(RelationshipRinging, 11002, 11);
        Line(11, LineRinging);
        m_model->OnMessage(MessageOf(
            SRelationshipStatus{.entries = {{11002, 11, CallTypeInbound}, {11005, 901, CallTypeInbound}}}));
        m_model->OnMessage(MessageOf(SHoldQueueStatusInfo{.queues = "11002;*11004;"}));
    }
    else
    {
        m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11002, ExtensionOnHook}}}));
        m_model->OnMessage(MessageOf(SRelationshipStatus{.entries = {{11005, 901, CallTypeInbound}}}));
    }
    m_now += 7;
    EXPECT_EQ(LineTip(901), "Caller: Rae Ring - (613) 555-8321\nConnected to: Accounts - 205\nStatus: Calling (00:12)");
    if (queued)
    {
        EXPECT_NE(LineTip(11).find("Connected to: Sales - 202\n"), std::string::npos) << LineTip(11);
    }
}

INSTANTIATE_TEST_SUITE_P(QueuedLineOrNone, RingGroupLine, ::testing::Bool());

// A parked or held extension is in no call with its parker or holder, yet its tile tells the call
// it waits in: the parker the console heard of or the holder the hold queues report, else no one,
// with its status, orbit and the clock of its park or hold. 204 parks its call with 203 in 501;
// 204 holds its call with 202. The Communications Manager tells a park as the slot's report, the
// call's report (both sides) and the parties' statuses: in that order, yet any order names the
// parker and counts the park from when it began, as Park Orbits does.
TEST_F(Tooltips, AParkedOrHeldExtensionNamesItsParkerOrHolder)
{
    CSiteModel& site = m_model->GetSiteModel();
    auto ext = [this](std::vector<std::pair<int, int>> entries)
    {
        SExtensionStatusChanged changed;
        for (auto [url, status] : entries)
            changed.entries.push_back({url, status});
        m_model->OnMessage(MessageOf(changed));
    };
    auto call = [this](int status, int party, int other, const CString& id)
    {
        for (auto [a, b] : {std::pair{party, other}, std::pair{other, party}})
            m_model->OnMessage(MessageOf(SCallInfoSystem{.status = status,
                                                        .party = a,
                                                        .otherParty = b,
                                                        .callType = CallTypeIntercom,
                                                        .partyAgain = a,
                                                        .callId = id}));
    };
    auto slot = [this](int party) { m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = party, .slot = 501})); };

    // Parked with its parker unknown: the orbit, and no one named.
    ext({{11003, ExtensionParked}});
    slot(11003);
    EXPECT_EQ(site.InfoTipExt(Row(0, 11003)), "Connected to: Unknown caller\nStatus: Parked at orbit 501");
    slot(-1);
    ext({{11003, ExtensionOnHook}});

    // Parked by 204, which goes on hook as it parks: 203's link to it goes, its parker stays.
    enum Step { kSlot, kCall, kStatus };
    const std::vector<std::vector<Step>> orders = {
        {kSlot, kCall, kStatus}, // the Communications Manager's
        {kStatus, kSlot, kCall},
        {kCall, kStatus, kSlot},
        {kStatus, kCall, kSlot},
        {kSlot, kStatus, kCall},
        {kCall, kSlot, kStatus},
    };
    int n = 0;
    for (const std::vector<Step>& order : orders)
    {
        const CString id("c-" + std::to_string(++n));
        SCOPED_TRACE(id.str());
        ext({{11004, ExtensionConnected}, {11003, ExtensionConnected}});
        call(RelationshipConnected, 11004, 11003, id);
        m_now += 30;
        for (Step step : order)
        {
            if (step == kSlot)
            {
                slot(11003);
                m_model->OnMessage(MessageOf(SHoldQueueStatusInfo{.queues = "11004;"}));
            }
            else if (step == kCall)
                call(RelationshipParked, 11003, 11004, id);
            else
                ext({{11004, ExtensionOnHook}, {11003, ExtensionParked}});
        }
        m_now += 65;
        EXPECT_EQ(site.GetParker(11003), 11004);
        EXPECT_EQ(site.InfoTipExt(Row(0, 11003)), "Parked by: Warehouse - 204\nStatus: Parked at orbit 501 (01:05)");
        EXPECT_EQ(site.InfoTipExt(Row(0, 11004)), "(204) Warehouse");
        // Taken from the orbit by 204 and hung up.
        slot(-1);
        ext({{11003, ExtensionOnHook}});
    }

    // Held: by no one the hold queues name, then by 204.
    ext({{11002, ExtensionHolding}});
    EXPECT_EQ(site.InfoTipExt(Row(0, 11002)), "Connected to: Unknown caller\nStatus: On Hold");
    m_model->OnMessage(MessageOf(SHoldQueueStatusInfo{.queues = "11004;11002H"}));
    EXPECT_EQ(site.InfoTipExt(Row(0, 11002)), "Held by: Warehouse - 204\nStatus: On Hold");
    m_now += 20;
    EXPECT_EQ(site.InfoTipExt(Row(0, 11002)), "Held by: Warehouse - 204\nStatus: On Hold (00:20)");

    // The holder, off hook and in no other call, tells the call it holds.
    ext({{11004, ExtensionOffHook}});
    EXPECT_EQ(site.InfoTipExt(Row(0, 11004)), "Connected to: Sales - 202\nStatus: On Hold (00:20)");

    // Taken back and gone on hook: idle again.
    m_model->OnMessage(MessageOf(SHoldQueueStatusInfo{.queues = "11004;"}));
    ext({{11002, ExtensionOnHook}});
    EXPECT_EQ(site.InfoTipExt(Row(0, 11002)), "(202) Sales");
}
