// Routing of replies, events and AC events to their handlers.
#include "PbxLinkTestSupport.h"

#include <gtest/gtest.h>

namespace
{
const std::string kBanner =
    "\r\nSilverquent Pardovance Copyright 2011, V7.20f05ab-C(1234) - SIMULATOR\r\n\r\nOK";
const std::string kResourceList =
    "EXT:0\r\nLINE:0\r\nRINGGROUPS:0\r\nREMOTE EXT:0\r\nHUNT GROUPS:0\r\nGENERAL MB:0\r\n\r\nOK";
} // namespace

TEST(ReplyCollection, AReplySplitOverThreeFramesIsHandledOnceWhenComplete)
{
    ConnectorFixture f;
    f.Reply(kBanner.substr(0, 10));
    f.Reply(kBanner.substr(10, 30));
    EXPECT_FALSE(f.EventSet(EV_FIRMWARE_VERSION_RECEIVED));
    f.Reply(kBanner.substr(40));
    EXPECT_TRUE(f.EventSet(EV_FIRMWARE_VERSION_RECEIVED));
}

TEST(ReplyCollection, CompleteRepliesEmptyTheBuffer)
{
    // Each of these is complete by itself, so the resource list after it starts a reply of its own
    // (a reply is routed to the resource-list handler only when it begins with "EXT:").
    for (const std::string& first :
         {std::string("\r\nERROR"), std::string("\r\nOK"), std::string("\r\n\r\nOK"),
          std::string("\r\nStatus = 1\r\n\r\nOK"), std::string("garbage\r\nERROR")})
    {
        ConnectorFixture f;
        f.Reply(first);
        f.Reply(kResourceList);
        EXPECT_TRUE(f.EventSet(EV_PBX_CONFIG_RECEIVED)) << first;
        EXPECT_TRUE(LinkCalls(f.recorder).empty()) << first;
    }
}

TEST(ReplyCollection, AnIncompleteReplyCollectsTheFollowingFrames)
{
    ConnectorFixture f;
    f.Reply("EXT:0\r\nLINE:0");
    EXPECT_FALSE(f.EventSet(EV_PBX_CONFIG_RECEIVED));
    f.Reply("\r\nRINGGROUPS:0\r\nREMOTE EXT:0\r\nHUNT GROUPS:0\r\nGENERAL MB:0");
    f.Reply("\r\n\r\nOK");
    EXPECT_TRUE(f.EventSet(EV_PBX_CONFIG_RECEIVED));
}

TEST(ReplyCollection, AReplyThatNeverCompletesIsDroppedAtItsCap)
{
    // Without a bound, a box that never ends its reply would swallow every later reply.
    ConnectorFixture f;
    const std::string filler(65535, 'x');
    for (size_t sent = 0; sent <= CBoxConnector::MAX_REPLY_BUFFER; sent += filler.size())
        f.Reply(filler);
    f.Reply(kResourceList);
    EXPECT_TRUE(f.EventSet(EV_PBX_CONFIG_RECEIVED));
}

TEST(EventRouting, EachEventReachesItsHandler)
{
    struct Case
    {
        std::string event;
        std::vector<std::string> calls; // the calls the event leads to, in order
    };
    const Case cases[] = {
        {StatusPacket({{Entity(4, 1, 1), 0}}), {"SetExtensionStatus(0,0,2)", "PublishExtensionStatus()"}},
        {"STATUS" + StatusPacket({{Entity(4, 1, 1), 0}}).substr(7), {}}, // no "="
        {"status=010001000140000000000000", {}},                         // case-sensitive
        // Caller-ID events that store nothing still end with the broadcast.
        {"LINE=11 MESG=04", {"PublishCallerIds()"}},
        {"LINE=12 no number", {"PublishCallerIds()"}},
        {"CID(1) Box = 2 Line = 3 CONFIG CHANGE", {"PublishCallerIds()"}},
        {"HOLDSTATUS=1:**", {"PublishParkSlots()", "PublishHoldQueues()"}},
        {"PBX CONFIG CHANGE NOW", {"ConfigurationChanged()"}},
        {"HELLO", {}},
        {"", {}},
    };
    for (const Case& c : cases)
    {
        ConnectorFixture f;
        f.Event(c.event);
        EXPECT_EQ(LinkCalls(f.recorder), c.calls) << c.event;
    }
}

TEST(EventRouting, CommandIdsAndUnknownIdsFromTheBoxAreIgnored)
{
    for (int id : {1, 4, 0, 6, 9, 255})
    {
        ConnectorFixture f;
        f.Feed(Frame(id, "PBX CONFIG CHANGE"));
        f.Feed(Frame(id, "\r\nOK"));
        EXPECT_TRUE(f.recorder.Calls().empty()) << id;
        EXPECT_EQ(f.connector.GetQueuedMessageCount(), 0u) << id;
    }
}

TEST(ACEvents, ConnectedQueuesTheRedirectWithTheServicePort)
{
    ConnectorFixture f;
    f.recorder.SetServerPortValue(6062);
    f.Feed(Frame(5, "CONNECTED"));
    CPVMessageRequest request = f.connector.MessageQueue().GetNextMessage();
    EXPECT_EQ(request.m_messageId, 4);
    EXPECT_EQ(request.m_messageData.str(), "AC|REDIRECT 6062");
    EXPECT_EQ(request.m_messageLength, 16);
    EXPECT_FALSE(f.EventSet(EV_AC_REPLY_RECEIVED));

    // "CONNECTED" wins over "OK" in the same event.
    f.Feed(Frame(5, "CONNECTED OK"));
    EXPECT_EQ(f.connector.MessageQueue().GetNextMessage().m_messageData.str(), "AC|REDIRECT 6062");
    EXPECT_FALSE(f.EventSet(EV_AC_REPLY_RECEIVED));

    // An unreadable configuration sends the port -1.
    f.recorder.SetServerPortFails(true);
    f.Feed(Frame(5, "CONNECTED"));
    EXPECT_EQ(f.connector.MessageQueue().GetNextMessage().m_messageData.str(), "AC|REDIRECT -1");
}

TEST(ACEvents, OkAcceptsAndBusyWaits)
{
    ConnectorFixture f;
    f.Feed(Frame(5, "BUSY"));
    EXPECT_FALSE(f.EventSet(EV_AC_REPLY_RECEIVED));
    f.Feed(Frame(5, "WHATEVER"));
    EXPECT_FALSE(f.EventSet(EV_AC_REPLY_RECEIVED));
    f.Feed(Frame(5, "OK"));
    EXPECT_TRUE(f.EventSet(EV_AC_REPLY_RECEIVED));
    EXPECT_TRUE(f.recorder.Calls().empty());
}

TEST(ReplyCollection, AReplyCutAtAnyByteIsHandledOnceAfterItsLastPiece)
{
    ConnectorFixture f;
    for (size_t cut = 1; cut < kBanner.size(); ++cut)
    {
        f.recorder.GetConnectionEvent(EV_FIRMWARE_VERSION_RECEIVED)->ResetEvent();
        f.recorder.GetConnectionEvent(EV_PBX_CONFIG_RECEIVED)->ResetEvent();
        f.Reply(kBanner.substr(0, cut));
        ASSERT_FALSE(f.EventSet(EV_FIRMWARE_VERSION_RECEIVED)) << cut;
        f.Reply(kBanner.substr(cut));
        ASSERT_TRUE(f.EventSet(EV_FIRMWARE_VERSION_RECEIVED)) << cut;
        // The buffer was emptied: the next reply stands alone.
        f.Reply(kResourceList);
        ASSERT_TRUE(f.EventSet(EV_PBX_CONFIG_RECEIVED)) << cut;
    }
}
