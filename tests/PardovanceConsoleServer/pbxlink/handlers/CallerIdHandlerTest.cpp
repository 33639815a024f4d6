/*
 * Feeds caller-ID event texts to the connector and compares the complete list of recorded service
 * calls. A recognised event first stores the number under its line and then publishes; an unusable
 * one skips the store but publishes all the same.
 */
#include "ConnectorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
TEST(CallerIdHandlerTest, StoresTheCallerIdAndBroadcasts)
{
    CRecordingBoxLinkServices services;
    CTestConnector connector(services);
    // SDMF: 04, length 0F, date 01231200, number 5551234.
    connector.Event("LINE=11\r\nMESG=040F30313233313230303535353132333444");
    connector.Event("LINE=12\r\nOUTGOING=5551234\r\n");
    connector.Event("CID(0) Box = 2 Line = 3 Name = \"OUTGOING\" Number = \"5550000\"\r");
    EXPECT_EQ(services.Calls(), (std::vector<std::string>{
                                    "SetCallInfo(11,5551234,<inbound>)",
                                    "PublishCallerIds()",
                                    "SetCallInfo(12,5551234,<outbound>)",
                                    "PublishCallerIds()",
                                    "SetCallInfo(23,5550000,<outbound>)",
                                    "PublishCallerIds()",
                                }));
    EXPECT_TRUE(services.CallerIds().at(11).m_bIncoming);
}

TEST(CallerIdHandlerTest, AnEventThatStoresNothingStillBroadcasts)
{
    CRecordingBoxLinkServices services;
    CTestConnector connector(services);
    // Unlike the stored CID event above, this one has index 1 and a name other than OUTGOING.
    connector.Event("CID(1) Box = 2 Line = 3 Name = \"X\" Number = \"1\"\r");
    connector.Event("LINE=12 no outgoing");
    connector.Event("CIDGARBAGE");
    EXPECT_EQ(services.Calls(),
              (std::vector<std::string>{"PublishCallerIds()", "PublishCallerIds()", "PublishCallerIds()"}));
}
} // namespace
