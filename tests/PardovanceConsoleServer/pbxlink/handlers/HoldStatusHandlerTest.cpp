/*
 * Feeds hold-status reports and status packets to a connector as text and checks what it asks of
 * the services it was given. Those services record calls as strings in order, so comparing the
 * whole list checks arguments, sequence and the absence of extra calls at once. A report names a
 * box and then its entries, which are park slots or the hold queues of extensions. A box counts as
 * initialised after both its status packet and its hold report have arrived.
 */
#include "ConnectorTestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace
{
class HoldStatusHandlerTest : public ::testing::Test
{
protected:
    // Declared before the connector, which takes a reference to it: members are built in
    // declaration order and destroyed in reverse.
    CRecordingBoxLinkServices m_services;
    CTestConnector m_connector{m_services};
};

TEST_F(HoldStatusHandlerTest, ParkSlotsAreStoredAndSent)
{
    // One star ends an entry and a further star closes the report. E is an empty slot and is
    // stored as -1; 503=79 leads to no stored value, while the entries beside it still count.
    m_connector.Event("HOLDSTATUS=1:501=E*502=11*503=79**");
    EXPECT_EQ(m_services.Calls(),
              (std::vector<std::string>{"SetParkQueueSlotValue(501,-1)", "SetParkQueueSlotValue(502,11)",
                                        "PublishParkSlots()", "PublishHoldQueues()"}));
    EXPECT_EQ(m_services.ParkSlots(), (std::map<int, int>{{501, -1}, {502, 11}}));
}

TEST_F(HoldStatusHandlerTest, HeldPartiesBecomeHoldQueueAndRelationships)
{
    // Entry 5 of box 1 becomes extension 11005. Suffix letters come out upper-cased without their
    // dash, so 21-q is passed on as 21Q, and the 99 is dropped from both queue and relationships.
    m_connector.Event("HOLDSTATUS=1:5=21-q,11002-H,99**");
    EXPECT_EQ(m_services.Calls(), (std::vector<std::string>{
                                      "ClearExtensionHoldQueue(11005)",
                                      "SetExtensionHoldQueue(11005,21Q,11002H)",
                                      "PublishExtensionStatus()",
                                      "PublishLineStatus()",
                                      "PublishRelationships({11005,21}{11005,11002})",
                                      "PublishParkSlots()",
                                      "PublishHoldQueues()",
                                  }));
    EXPECT_EQ(m_services.Relationships(), "{11005,21}{11005,11002}");
}

// The relationships go to the consoles once per report, after all its entries: a long report (a
// frame holds thousands of entries) must not republish the growing table after each one.
TEST_F(HoldStatusHandlerTest, ALongReportPublishesTheRelationshipsOnce)
{
    std::string report = "HOLDSTATUS=1:";
    int entries = 0;
    // Extensions run from 1 to 128 and the party changes with each block of 128: i = 0 gives
    // 1=11001, i = 128 gives 1=12001 and i = 512 gives 1=11002. No extension gets the same party
    // twice.
    for (int i = 0; i < 1000; ++i, ++entries)
        report += std::to_string(1 + i % 128) + "=" +
                  std::to_string((11 + (i / 128) % 4) * 1000 + 1 + (i / 512) % 128) + "*";
    report += "*";
    m_connector.Event(report);
    ASSERT_EQ(m_services.CountCalls("PublishRelationships("), 1);
    const std::vector<std::string> calls = CallsFrom(m_services, "PublishRelationships(");
    // Each pair in the recorded text opens with one brace. The expected number is read from the
    // table, not from the 1000 entries, which include 11001 against itself and 11001 with 11002 in
    // both directions.
    EXPECT_EQ(static_cast<size_t>(std::count(calls[0].begin(), calls[0].end(), '{')),
              m_services.RelationshipCount())
        << "the whole table in one publication";
    EXPECT_EQ(m_services.CountCalls("PublishExtensionStatus("), 1);
    EXPECT_EQ(m_services.CountCalls("ClearExtensionHoldQueue("), entries);
    EXPECT_EQ(m_services.CountCalls("PublishHoldQueues("), 1);
}

TEST_F(HoldStatusHandlerTest, AnEmptyHoldQueueSendsNoRelationships)
{
    m_connector.Event("HOLDSTATUS=2:5=E**");
    EXPECT_EQ(m_services.Calls(), (std::vector<std::string>{"ClearExtensionHoldQueue(12005)",
                                                            "PublishParkSlots()", "PublishHoldQueues()"}));
}

TEST_F(HoldStatusHandlerTest, BadlyFormedReportsChangeNothing)
{
    // SetBoxStatusInitialised has already been called, so what still keeps the box from counting
    // as initialised is the hold report; a rejected one must not fill that gap.
    m_connector.SetBoxAvailability(1, true);
    m_connector.SetBoxStatusInitialised(1);
    for (const char* text : {"HOLDSTATUS=0:5=21**", "HOLDSTATUS=5:501=E**", "HOLDSTATUS=1;501=E**",
                             "HOLDSTATUS=1:501=E*", "HOLDSTATUS=1:501=E**502=E**", "HOLDSTATUS="})
    {
        m_connector.Event(text);
        EXPECT_TRUE(m_services.Calls().empty()) << text;
        EXPECT_FALSE(m_connector.IsBoxStatusInitialised(1)) << text;
    }
}

TEST_F(HoldStatusHandlerTest, LastReportOfAllPresentBoxesSignalsStatusesInitialised)
{
    CEvent* initialised = m_services.GetConnectionEvent(EV_STATUSES_INITIALISED);
    m_connector.Reply("\r\nFound Network=1|1|0|0\r\n\r\nOK");
    m_connector.Event(StatusPacket({{Entity(4, 1, 1), 0}, {Entity(4, 2, 1), 0}}));
    // A report without entries is still valid and completes box 1.
    m_connector.Event("HOLDSTATUS=1:**");
    EXPECT_FALSE(initialised->IsSet()) << "box 2 has not reported its hold status";
    m_connector.Event("HOLDSTATUS=2:501=E**");
    EXPECT_TRUE(initialised->IsSet());
    EXPECT_TRUE(m_connector.AllStatusesInitialised());
}
// The box may tell a park in the status packet before its hold-status report: the slot is filled
// from the packet and sent before the parties' new states, so that the clean-up of the ended call
// finds the parked party parked. A park already known, or a packet without one, sends nothing more.
TEST_F(HoldStatusHandlerTest, AParkToldByTheStatusPacketFirstFillsTheSlotBeforeTheStates)
{
    const int line11 = Entity(2, 1, 1);
    const int ext11002 = Entity(4, 1, 2);
    const int slot500 = Entity(9, 1, 0);
    struct Case
    {
        const char* name;
        const char* reportBefore; // a hold-status report that came first, or none
        std::vector<StatusReportEntry> packet;
        std::vector<std::string> calls; // the recorded calls, without the relations' own
    };
    // State 10 counts as a park if the entry also names a slot; the last case names an extension
    // there and fills nothing.
    const std::vector<Case> cases = {
        {"a line parked, the states first",
         nullptr,
         {{line11, 10, true, slot500}, {ext11002, 0}},
         {"SetParkQueueSlotValue(500,11)", "PublishParkSlotsOf(500)", "PublishExtensionStatus()",
          "PublishLineStatus()"}},
        {"an extension parked, the states first",
         nullptr,
         {{ext11002, 10, false, slot500}},
         {"SetParkQueueSlotValue(500,11002)", "PublishParkSlotsOf(500)", "PublishExtensionStatus()"}},
        {"the slot told first",
         "HOLDSTATUS=1:500=11**",
         {{line11, 10, true, slot500}, {ext11002, 0}},
         {"PublishExtensionStatus()", "PublishLineStatus()"}},
        {"a party held, not parked",
         nullptr,
         {{line11, 6, true}, {ext11002, 2}},
         {"PublishExtensionStatus()", "PublishLineStatus()"}},
        {"a state of 10 towards no slot", nullptr, {{line11, 10, true, ext11002}}, {"PublishLineStatus()"}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // Fresh objects per case, because a slot filled by one case would count as already known
        // in the next.
        CRecordingBoxLinkServices services;
        CTestConnector connector{services};
        if (test.reportBefore)
            connector.Event(test.reportBefore);
        services.ClearCalls();
        connector.Event(StatusPacket(test.packet));
        std::vector<std::string> calls;
        // rfind with position 0 is a starts-with test. Calls that neither set a slot nor publish
        // are left out too.
        for (const std::string& call : services.Calls())
            if (call.rfind("SetParkQueueSlotValue", 0) == 0 ||
                (call.rfind("Publish", 0) == 0 && call.rfind("PublishRelationships", 0) != 0))
                calls.push_back(call);
        EXPECT_EQ(calls, test.calls);
    }
}
} // namespace
