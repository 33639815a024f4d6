/*
 * Drives the connector's relationship table through its methods and through status packets, and
 * checks the rows, the calls recorded by the services and the statuses of the call relations kept
 * there. When a call is established or goes to voicemail, the rows that compete with it are
 * removed and the consoles are told of them in a single call. The fixture's helpers turn rows and
 * statuses into short strings, so order is compared too.
 */
#include "ConnectorTestSupport.h"
#include "StatusVocabularies.h"

#include <gtest/gtest.h>
#include <sstream>

namespace
{
RelationshipStatusStruct Rel(int to, int from)
{
    return RelationshipStatusStruct{to, from, 0};
}

class RelationshipHandlersTest : public ::testing::Test
{
protected:
    std::string Table()
    {
        std::ostringstream text;
        for (const auto& r : m_connector.GetRelationships())
            text << "{" << r.ToID << "," << r.FromID << "}";
        return text.str();
    }
    void SetRelations(const std::list<CCallInfo>& calls) { m_services.SetRelations(calls); }
    // One digit per relation in list order, without separators; this stays readable as long as
    // statuses are below 10.
    std::string RelationStatuses()
    {
        std::string text;
        for (const auto& c : m_services.Relations())
            text += std::to_string(c.m_status);
        return text;
    }
    static CCallInfo Call(int c1, int c2, int initiator, int status)
    {
        CCallInfo call;
        call.m_caller1 = c1;
        call.m_caller2 = c2;
        call.m_initiator = initiator;
        call.m_status = status;
        return call;
    }

    CRecordingBoxLinkServices m_services;
    CTestConnector m_connector{m_services};
};

// The table goes to the site state whole, in table order; the site state publishes it.
TEST_F(RelationshipHandlersTest, TheTableIsHandedToTheSiteState)
{
    m_connector.OnRelationshipStatus({Rel(11, 11001), Rel(11002, 12), Rel(30000, 11)});
    // An empty table is published as well, not skipped.
    m_connector.OnRelationshipStatus({});
    EXPECT_EQ(m_services.Calls(),
              (std::vector<std::string>{"PublishRelationships({11,11001}{11002,12}{30000,11})",
                                        "PublishRelationships()"}));
}

TEST_F(RelationshipHandlersTest, EstablishedCallTellsTheOtherRungConsoles)
{
    for (int ext : {11001, 11002, 11003})
        m_connector.AddRelationship(Rel(ext, 11));
    SetRelations({Call(11001, 11, 11, RelationshipRinging), Call(11002, 11, 11, RelationshipRinging),
                  Call(11003, 11, 11, RelationshipRinging)});

    m_connector.RemoveOtherCallerToExtRelationships(11002, 11, 0);
    EXPECT_EQ(Table(), "{11002,11}");
    EXPECT_EQ(m_services.Calls(), (std::vector<std::string>{"PublishCallsRemoved(11001,11;11003,11)"}));
    EXPECT_EQ(RelationStatuses(), "010");
}

TEST_F(RelationshipHandlersTest, LineCallToVoicemailIgnoresTheOtherCalls)
{
    m_connector.AddRelationship(Rel(11001, 11));
    // Stored the other way round, with the line on the to side. It is removed all the same and
    // reported as 11002,11 with the line second, although the relations set below have no entry
    // for it.
    m_connector.AddRelationship(Rel(11, 11002));
    m_connector.AddRelationship(Rel(11003, 11));
    SetRelations({Call(11001, 11, 11, RelationshipRinging), Call(11003, 11, 11, RelationshipVoiceMail)});

    m_connector.RemoveOtherCOToExtVMRelationships(11003, 11, 0);
    EXPECT_EQ(Table(), "{11003,11}");
    EXPECT_EQ(m_services.Calls(), (std::vector<std::string>{"PublishCallsRemoved(11001,11;11002,11)"}));
    // The digits follow the order given to SetRelations: 7 for the ringing call that was dropped,
    // 6 for the voicemail call.
    EXPECT_EQ(RelationStatuses(), "76");
}

TEST_F(RelationshipHandlersTest, ExtensionCallToVoicemailIgnoresTheActiveCalls)
{
    m_connector.AddRelationship(Rel(11002, 11001));
    m_connector.AddRelationship(Rel(11005, 11001));
    SetRelations(
        {Call(11001, 11002, 11001, RelationshipConnected), Call(11001, 11005, 11001, RelationshipVoiceMail)});

    m_connector.RemoveOtherActiveExtToExtVMRelationships(11005, 11001, 0);
    EXPECT_EQ(Table(), "{11005,11001}");
    EXPECT_EQ(m_services.Calls(), (std::vector<std::string>{"PublishCallsRemoved(11002,11001)"}));
    EXPECT_EQ(RelationStatuses(), "76");
}

TEST_F(RelationshipHandlersTest, StatusPacketsKeepTheTable)
{
    const int line11 = Entity(2, 1, 1);
    const int ext11001 = Entity(4, 1, 1);
    const int ext11002 = Entity(4, 1, 2);
    const int ringGroup = Entity(10, 1, 0);

    // The line rings a ring group and both of its members.
    m_connector.Event(
        StatusEvent({{line11, ringGroup, 4, true}, {ext11001, line11, 5}, {ext11002, line11, 5}}));
    // A row is the other party followed by the reporting one: the line's entry gives {30000,11},
    // the entry of 11001 gives {11,11001}.
    EXPECT_EQ(Table(), "{30000,11}{11,11001}{11,11002}");

    // 11002 answers: the ring group and 11001 are no longer tied to the line.
    m_services.ClearCalls();
    m_connector.Event(StatusEvent({{line11, ext11002, 7, true}, {ext11002, line11, 7}, {ext11001, 0, 0}}));
    // The line and 11002 each name the other, yet the pair is held once, in the direction of the
    // line's entry.
    EXPECT_EQ(Table(), "{11002,11}");
    EXPECT_TRUE(m_services.HasCall("PublishCallsRemoved(30000,11)")) << "the ring group's relation";
    EXPECT_TRUE(m_services.HasCall("PublishRelationships({11002,11})"));

    // The line is put on hold at 11002: the hold keeps it tied to 11002 while 11002 itself is idle.
    m_services.SetHeldAgainst(11, {11002});
    m_connector.Event(StatusEvent({{line11, 0, 6, true}, {ext11002, 0, 0}}));
    EXPECT_EQ(Table(), "{11002,11}");
    m_connector.Event(StatusEvent({{ext11002, 0, 0}}));
    EXPECT_EQ(Table(), "{11002,11}");

    // Hung up: nothing is left.
    m_services.SetHeldAgainst(11, {});
    m_connector.Event(StatusEvent({{line11, 0, 0}}));
    EXPECT_EQ(Table(), "");
}
} // namespace
