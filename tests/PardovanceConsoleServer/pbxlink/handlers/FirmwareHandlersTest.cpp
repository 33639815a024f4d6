/*
 * Feeds replies and events into the connector's handlers and checks what they leave behind: the
 * firmware and protocol versions, the queued commands, the connection events and the table of
 * boxes. The state carries over from one text to the next, so an outstanding ping changes how a
 * banner is read, and the protocol version picks the command that enables events. Connection
 * events are also set on refusals and redirects, so a set event means that an answer came, not
 * that it was favourable.
 */
#include "ConnectorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
const char kBanner720[] =
    "\r\nSilverquent Pardovance Copyright 2011, V7.20f05ab-C(1234) - SIMULATOR\r\n\r\nOK";
const char kBanner640[] =
    "\r\nSilverquent Pardovance Copyright 2009, V6.40f12ab-C(1234) - SIMULATOR\r\n\r\nOK";
const char kBanner805[] =
    "\r\nSilverquent Pardovance Copyright 2014, V8.05f01ab-C(1234) - SIMULATOR\r\n\r\nOK";

class FirmwareHandlersTest : public ::testing::Test
{
protected:
    bool EventSet(EConnectionEvent which) { return m_services.GetConnectionEvent(which)->IsSet(); }

    // Must stay ahead of m_connector, whose initialiser uses it.
    CRecordingBoxLinkServices m_services;
    CTestConnector m_connector{m_services};
};

TEST_F(FirmwareHandlersTest, SupportedBannerIsAccepted)
{
    for (const char* banner : {kBanner720, kBanner805})
    {
        // A fresh connector for each banner keeps the first acceptance from standing in for the
        // second.
        CRecordingBoxLinkServices services;
        CTestConnector connector(services);
        connector.Reply(banner);
        EXPECT_TRUE(connector.IsFwVersionCorrect()) << banner;
        EXPECT_FALSE(connector.IsConnected()) << "the link is not open";
        EXPECT_TRUE(services.GetConnectionEvent(EV_FIRMWARE_VERSION_RECEIVED)->IsSet());
        EXPECT_EQ(services.CountCalls("FirmwareRefused("), 0);
    }
}

TEST_F(FirmwareHandlersTest, OldBannerIsReportedRefused)
{
    m_connector.Reply(kBanner640);
    EXPECT_FALSE(m_connector.IsFwVersionCorrect());
    // "V6.40f12ab" is read as major 6, minor 40 and the number after the f, 12; the letters behind
    // it are not part of the version.
    EXPECT_EQ(m_connector.GetFirmwareVersion(), (FirmwareVersion{6, 40, 12}));
    EXPECT_EQ(m_services.Calls(), (std::vector<std::string>{"FirmwareRefused(6.40.12)"}));
    // The event is set for a refused version too, so code waiting on it must check
    // IsFwVersionCorrect() afterwards.
    EXPECT_TRUE(EventSet(EV_FIRMWARE_VERSION_RECEIVED));

    // A later supported banner (no ping outstanding) is tested again.
    m_connector.Reply(kBanner720);
    EXPECT_TRUE(m_connector.IsFwVersionCorrect());
}

TEST_F(FirmwareHandlersTest, BannerWhilePingOutstandingOnlyConfirmsThePing)
{
    m_connector.SetPingSent();
    // The banner is one that would be refused, so reading it as a firmware banner would show up as
    // a FirmwareRefused call and a version of 6.40.12.
    m_connector.Reply(kBanner640);
    EXPECT_EQ(m_connector.GetFirmwareVersion(), (FirmwareVersion{0, 0, 0}));
    EXPECT_FALSE(EventSet(EV_FIRMWARE_VERSION_RECEIVED));
    EXPECT_TRUE(m_services.Calls().empty());
    EXPECT_TRUE(m_connector.IsBoxStillThere());
    EXPECT_EQ(m_connector.GetPingSendTime(), -1) << "the confirmation reset the ping";
}

TEST_F(FirmwareHandlersTest, ProtocolVersionChoosesTheEnableEventsCommand)
{
    m_connector.Reply("Version - 3\r\n\r\nOK");
    EXPECT_EQ(m_connector.GetACProtocolVersion(), 3);
    m_connector.SendEnableEventsCommand();
    // Protocol 3 selects !tx29; the old protocol, -10, selects !tx27 in the next test.
    EXPECT_EQ(m_connector.NextRequest().m_messageData.str(), "AT|!tx29\r");

    // "Version - " not at the start: unchanged.
    m_connector.Reply("\r\nVersion - 5\r\n\r\nOK");
    EXPECT_EQ(m_connector.GetACProtocolVersion(), 3);
    m_connector.Reply("Version - 12\r\n\r\nOK");
    // A two-digit version is not taken over: the value becomes -1, and the 3 held until now is
    // lost.
    EXPECT_EQ(m_connector.GetACProtocolVersion(), -1);
}

// No "Version - " reply is fed here. The 4.10 banner alone sets the protocol to -10, and the
// firmware is still refused.
TEST_F(FirmwareHandlersTest, OldFirmwareWithoutVersionReplyUsesTheOldProtocol)
{
    m_connector.Reply("\r\nSilverquent Pardovance Copyright 2008, V4.10f29ab-C(1234) - OLD\r\n\r\nOK");
    EXPECT_EQ(m_connector.GetACProtocolVersion(), -10);
    EXPECT_FALSE(m_connector.IsFwVersionCorrect());
    m_connector.SendEnableEventsCommand();
    EXPECT_EQ(m_connector.NextRequest().m_messageData.str(), "AT|!tx27\r");
}

// The queue hands the requests out in the order they were added, so the protocol query goes ahead
// of the banner query.
TEST_F(FirmwareHandlersTest, RetrieveFirmwareVersionAsksVersionFirst)
{
    m_connector.RetrieveFirmwareVersion();
    EXPECT_EQ(m_connector.NextRequest().m_messageData.str(), "AT|V?\r");
    EXPECT_EQ(m_connector.NextRequest().m_messageData.str(), "AT|I3\r");
}

TEST_F(FirmwareHandlersTest, ACChannelEvents)
{
    // The port in the redirect request comes from the services, so it is set before the event
    // arrives.
    m_services.SetServerPortValue(6062);
    m_connector.ProcessPVACEvent("CONNECTED OK");
    CPVMessageRequest redirect = m_connector.NextRequest();
    EXPECT_EQ(redirect.m_messageId, 4);
    EXPECT_EQ(redirect.m_messageData.str(), "AC|REDIRECT 6062");
    EXPECT_FALSE(EventSet(EV_AC_REPLY_RECEIVED)) << "CONNECTED wins over OK";

    // Set by hand so that the test can tell an answer that clears the flag, OK, from one that
    // leaves it alone, BUSY.
    m_connector.SetWaitingForReply(true);
    m_connector.ProcessPVACEvent("BUSY");
    EXPECT_TRUE(m_connector.WaitingForReply());
    EXPECT_FALSE(EventSet(EV_AC_REPLY_RECEIVED));

    m_connector.ProcessPVACEvent("OK");
    EXPECT_FALSE(m_connector.WaitingForReply());
    EXPECT_TRUE(EventSet(EV_AC_REPLY_RECEIVED));

    m_connector.ProcessPVACEvent("HELLO");
    // The redirect request was already taken out above, so a count of 0 means that the unknown
    // text queued nothing.
    EXPECT_EQ(m_connector.GetQueuedMessageCount(), 0u);
    EXPECT_TRUE(m_services.Calls().empty());
}

TEST_F(FirmwareHandlersTest, RedirectIsReportedWithItsAddress)
{
    m_connector.ProcessPVACEvent("REDIRECT 192.0.2.7 6062");
    EXPECT_EQ(m_services.Calls(), (std::vector<std::string>{"Redirected(192.0.2.7,6062)"}));
    EXPECT_TRUE(EventSet(EV_AC_REPLY_RECEIVED));

    // Without address and port the attempt still ends; the values are empty and 0.
    m_services.ClearCalls();
    m_connector.ProcessPVACEvent("REDIRECT");
    EXPECT_EQ(m_services.Calls(), (std::vector<std::string>{"Redirected(,0)"}));
}

TEST_F(FirmwareHandlersTest, EnumerationFillsTheBoxTables)
{
    // The fields stand for boxes 1 to 4 in order, and 1 means present: 1|0|1|0 marks boxes 1 and
    // 3.
    m_connector.Reply("\r\nFound Network=1|0|1|0\r\n\r\nOK");
    EXPECT_TRUE(m_connector.WasBoxPresentAtConnectPoint(1));
    EXPECT_FALSE(m_connector.WasBoxPresentAtConnectPoint(2));
    EXPECT_TRUE(m_connector.WasBoxPresentAtConnectPoint(3));
    EXPECT_FALSE(m_connector.WasBoxPresentAtConnectPoint(4));

    // A malformed enumeration leaves every unit absent.
    m_connector.Reply("\r\nFound Network=1|1\r\n\r\nOK");
    // Boxes 1 and 3 were present a moment ago, so this also shows that a malformed list clears
    // earlier entries instead of keeping them.
    for (int box = 1; box <= 4; ++box)
        EXPECT_FALSE(m_connector.WasBoxPresentAtConnectPoint(box)) << box;
}

TEST_F(FirmwareHandlersTest, AllInitialisedOnlyWhenEveryPresentBoxReportedBoth)
{
    CBoxConnector& tables = m_connector;
    EXPECT_FALSE(tables.CheckIfAllBoxStatusesAreInitialized()) << "no box present";

    tables.SetBoxAvailability(1, true);
    tables.SetBoxAvailability(2, true);
    tables.SetBoxStatusInitialised(1);
    tables.SetBoxHoldStatusInitialised(1);
    EXPECT_TRUE(tables.IsBoxStatusInitialised(1));
    // Box 1 has reported both parts, but box 2 is present and has reported nothing. Boxes 3 and 4
    // are absent and do not hold up the result.
    EXPECT_FALSE(tables.CheckIfAllBoxStatusesAreInitialized());

    tables.SetBoxStatusInitialised(2);
    EXPECT_FALSE(tables.CheckIfAllBoxStatusesAreInitialized()) << "box 2 still lacks its hold status";
    tables.SetBoxHoldStatusInitialised(2);
    EXPECT_TRUE(tables.CheckIfAllBoxStatusesAreInitialized());
    // The successful check also leaves this flag set in the connector; the reset below clears it
    // again.
    EXPECT_TRUE(m_connector.AllStatusesInitialised());

    // A refresh forgets what was reported, not which boxes are there.
    tables.ResetConfigurationAcquiredVariables();
    EXPECT_FALSE(m_connector.AllStatusesInitialised());
    EXPECT_TRUE(tables.WasBoxPresentAtConnectPoint(2));
    EXPECT_FALSE(tables.IsBoxStatusInitialised(1));
}

TEST_F(FirmwareHandlersTest, BoxNumbersOutsideOneToFourAreIgnored)
{
    CBoxConnector& tables = m_connector;
    // Covers both edges of the valid range, 0 and 5, and values well outside it. Setters must drop
    // such numbers and getters must answer false.
    for (int box : {-1, 0, 5, 16, 255})
    {
        tables.SetBoxAvailability(box, true);
        tables.SetBoxStatusInitialised(box);
        tables.SetBoxHoldStatusInitialised(box);
        EXPECT_FALSE(tables.WasBoxPresentAtConnectPoint(box));
        EXPECT_FALSE(tables.IsBoxStatusInitialised(box));
    }
    // No valid box was marked present on the way, so the overall check stays false.
    EXPECT_FALSE(tables.CheckIfAllBoxStatusesAreInitialized());
}

// The line breaks around the text do not hide the event, and it leads to exactly one request and
// no other service call.
TEST_F(FirmwareHandlersTest, ConfigChangeEventAsksForARefresh)
{
    m_connector.Event("\r\nCONFIG CHANGE\r\n");
    EXPECT_EQ(m_services.Calls(), (std::vector<std::string>{"ConfigurationChanged()"}));
}
} // namespace
