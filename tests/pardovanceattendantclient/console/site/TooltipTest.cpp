// The tooltip texts of extension and line rows.
#include "ConsoleTestSupport.h"

#include <algorithm>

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
        EXPECT_EQ(site.ShowLineToolTips(LineRow(12)), "Parked by: Status: Parked at orbit 500");
        // The link goes and comes back; the reports come again, the other way round.
        m_model->OnMessage(Msg(ServerDisconnectedFromPBX));
        LoadSite();
        m_model->GetSiteModel().SetCurrentView(0);
        std::reverse(reports.begin(), reports.end());
    }
}

// A held line counts its hold on every console: held by another console's operator or by this
// one, from when this console first saw it held, and on through later reports of the queues.
TEST_F(Tooltips, AHeldLineCountsItsHoldOnEveryConsole)
{
    m_model->OnMessage(MessageOf(SHoldQueueStatusInfo{.queues = "11002;11H"}));
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 11, .status = LineHolding, .inbound = 1}));
    m_now += 20;
    EXPECT_EQ(m_model->GetSiteModel().ShowLineToolTips(LineRow(11)), "Caller: \nConnected to: \nStatus: On Hold (00:20)");

    // The operator holds a call of line 12 too.
    m_model->OnMessage(MessageOf(SCallInfoSystem{.status = RelationshipHolding,
                                                .party = 11001,
                                                .otherParty = 12,
                                                .callType = CallTypeInbound,
                                                .partyAgain = 11001}));
    m_model->OnMessage(MessageOf(SHoldQueueStatusInfo{.queues = "11001;12H*11002;11H"}));
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 12, .status = LineHolding, .inbound = 1}));
    m_now += 8;
    EXPECT_EQ(m_model->GetSiteModel().ShowLineToolTips(LineRow(11)), "Caller: \nConnected to: \nStatus: On Hold (00:28)");
    EXPECT_EQ(m_model->GetSiteModel().ShowLineToolTips(LineRow(12)), "Caller: \nConnected to: \nStatus: On Hold (00:08)");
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
    EXPECT_EQ(m_model->GetSiteModel().ShowLineToolTips(LineRow(11)), "Caller: \nConnected to: \nStatus: On Hold (00:45)");

    m_now += 60;
    queues("11002;11H", "11002;11:3");
    EXPECT_EQ(m_model->GetSiteModel().ShowLineToolTips(LineRow(11)), "Caller: \nConnected to: \nStatus: On Hold (00:03)");
    // Pieces that say nothing are passed over; the party's time stays as it was.
    queues("11002;11H", "11002;11:x*11002;11:-4*junk*99999;11:7");
    EXPECT_EQ(m_model->GetSiteModel().ShowLineToolTips(LineRow(11)), "Caller: \nConnected to: \nStatus: On Hold (00:03)");
}
