#include "ConnectorTestSupport.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
class HoldStatusHandlerTest : public ::testing::Test
{
protected:
    CRecordingBoxLinkServices m_services;
    CTestConnector m_connector{m_services};
};

TEST_F(HoldStatusHandlerTest, ParkSlotsAreStoredAndSent)
{
    m_connector.Event("HOLDSTATUS=1:501=E*502=11*503=79**");
    EXPECT_EQ(m_services.Calls(),
              (std::vector<std::string>{"SetParkQueueSlotValue(501,-1)", "SetParkQueueSlotValue(502,11)",
                                        "OnParkQueueStatus()", "OnHoldQueueStatus()"}));
    EXPECT_EQ(m_services.ParkSlots(), (std::map<int, int>{{501, -1}, {502, 11}}));
}

TEST_F(HoldStatusHandlerTest, HeldPartiesBecomeHoldQueueAndRelationships)
{
    m_connector.Event("HOLDSTATUS=1:5=21-q,11002-H,99**");
    EXPECT_EQ(m_services.Calls(), (std::vector<std::string>{
                                      "ClearExtensionHoldQueue(11005)",
                                      "SetExtensionHoldQueue(11005,21Q,11002H)",
                                      "OnExtensionStatus()",
                                      "OnLineStatus()",
                                      "AddRelationToList(11005,21,3,21)",
                                      "AddRelationToList(11005,11002,1,11002)",
                                      "SendRelationshipStatus(11005,21,3;11002,11005,1;11005,11002,1)",
                                      "EmptyRelationsList()",
                                      "CleanUpRelationships()",
                                      "OnParkQueueStatus()",
                                      "OnHoldQueueStatus()",
                                  }));
    EXPECT_EQ(m_connector.GetRelationshipSize(), 2);
}

// The relationships go to the consoles once per report, after all its entries: a long report (a
// frame holds thousands of entries) must not republish the growing table after each one.
TEST_F(HoldStatusHandlerTest, ALongReportPublishesTheRelationshipsOnce)
{
    std::string report = "HOLDSTATUS=1:";
    int entries = 0;
    for (int i = 0; i < 1000; ++i, ++entries)
        report += std::to_string(1 + i % 128) + "=" +
                  std::to_string((11 + (i / 128) % 4) * 1000 + 1 + (i / 512) % 128) + "*";
    report += "*";
    m_connector.Event(report);
    EXPECT_EQ(m_services.CountCalls("SendRelationshipStatus("), 1);
    EXPECT_EQ(m_services.CountCalls("OnExtensionStatus("), 1);
    EXPECT_EQ(m_services.CountCalls("AddRelationToList("), m_connector.GetRelationshipSize());
    EXPECT_EQ(m_services.CountCalls("ClearExtensionHoldQueue("), entries);
    EXPECT_EQ(m_services.CountCalls("OnHoldQueueStatus("), 1);
}

TEST_F(HoldStatusHandlerTest, AnEmptyHoldQueueSendsNoRelationships)
{
    m_connector.Event("HOLDSTATUS=2:5=E**");
    EXPECT_EQ(m_services.Calls(), (std::vector<std::string>{"ClearExtensionHoldQueue(12005)",
                                                            "OnParkQueueStatus()", "OnHoldQueueStatus()"}));
}

TEST_F(HoldStatusHandlerTest, BadlyFormedReportsChangeNothing)
{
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
    m_connector.Event(StatusEvent({{Entity(4, 1, 1), 0, 0}, {Entity(4, 2, 1), 0, 0}}));
    m_connector.Event("HOLDSTATUS=1:**");
    EXPECT_FALSE(initialised->IsSet()) << "box 2 has not reported its hold status";
    m_connector.Event("HOLDSTATUS=2:501=E**");
    EXPECT_TRUE(initialised->IsSet());
    EXPECT_TRUE(m_connector.AllStatusesInitialised());
}
} // namespace
