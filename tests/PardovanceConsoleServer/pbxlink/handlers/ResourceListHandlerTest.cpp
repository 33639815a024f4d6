/*
 * Feeds resource-list replies to a connector and checks what the registry then holds and whether
 * the received event is set. A good reply replaces the earlier content. The two replies with a
 * wrong count end differently: one leaves the registry empty and the event unset, the other loses
 * its extensions and still counts as received.
 */
#include "ConnectorTestSupport.h"
#include "ResourceRegistry.h"

#include <gtest/gtest.h>

namespace
{
// A section is a heading with its row count, then that many rows, so a row added here needs its
// count changed too.
const char kList[] =
    "EXT:2\r\n11001:201:Reception:Analog:0A01\r\n11002:202:Sales:Sip:8B02\r\nLINE:2\r\n11:Trunk "
    "1\r\n901:PRI 1\r\nRINGGROUPS:1\r\n30000:300:All\r\nREMOTE EXT:1\r\n21001:401:Home\r\nHUNT "
    "GROUPS:1\r\n81:Support\r\nGENERAL MB:1\r\n41000:500:Main\r\n\r\nOK";

TEST(ResourceListHandlerTest, AReplyReplacesTheRegistry)
{
    CRecordingBoxLinkServices services;
    CTestConnector connector(services);
    CResourceRegistry* registry = &services.Resources();
    registry->addResource(ResourceEntry("Old", "11099", "299", RT_LEXT));

    connector.Reply(kList);
    EXPECT_EQ(services.Calls(), (std::vector<std::string>{"ResetAllStatusArrays()"}));
    EXPECT_TRUE(services.GetConnectionEvent(EV_PBX_CONFIG_RECEIVED)->IsSet());
    auto lexts = registry->getLEXTs();
    // Two, not three: 11099 from before the reply is gone.
    ASSERT_EQ(lexts.size(), 2u);
    EXPECT_EQ(lexts.at("11002").name.str(), "Sales");
    EXPECT_EQ(registry->getLines().size(), 2u);
    EXPECT_EQ(registry->getLines().at("901").type, RT_PRI_LINE);
    // The display name is the group's id, not its name Support.
    EXPECT_EQ(registry->getHGs().at("81").displayName.str(), "81");
    EXPECT_EQ(registry->getRGs().size(), 1u);
    EXPECT_EQ(registry->getREXTs().size(), 1u);
    EXPECT_EQ(registry->getGVMs().size(), 1u);
    int url = 0;
    // 202 is the second field in the row of 11002.
    EXPECT_TRUE(registry->getURLForDialNumber("202", url));
    EXPECT_EQ(url, 11002);
}

TEST(ResourceListHandlerTest, AReplyThatDoesNotMatchLeavesTheRegistryEmpty)
{
    CRecordingBoxLinkServices services;
    CTestConnector connector(services);
    connector.Reply(kList);
    std::string bad = kList;
    bad.replace(bad.find("HUNT GROUPS:1"), 13, "HUNT GROUPS:10");
    CEvent* received = services.GetConnectionEvent(EV_PBX_CONFIG_RECEIVED);
    // The first reply has set the event; without the reset the next check could not tell the
    // replies apart.
    received->ResetEvent();
    connector.Reply(bad);
    EXPECT_FALSE(received->IsSet());
    CResourceRegistry* registry = &services.Resources();
    EXPECT_TRUE(registry->getLEXTs().empty());
    EXPECT_TRUE(registry->getLines().empty());
}

TEST(ResourceListHandlerTest, ARefusedListStillCountsAsReceived)
{
    CRecordingBoxLinkServices services;
    CTestConnector connector(services);
    std::string text = kList;
    text.replace(text.find("EXT:2"), 5, "EXT:3");
    connector.Reply(text);
    EXPECT_TRUE(services.GetConnectionEvent(EV_PBX_CONFIG_RECEIVED)->IsSet());
    EXPECT_TRUE(services.Resources().getLEXTs().empty());
    // Sections after the refused one are still read.
    EXPECT_EQ(services.Resources().getREXTs().size(), 1u);
}
} // namespace
