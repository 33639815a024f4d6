#include "CRelationsListAccess.h"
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
    void SetRelations(const std::list<CCallInfo>& calls)
    {
        m_services.LockRelationsList();
        m_services.SetRelationsList(calls);
        m_services.UnlockRelationsList();
    }
    std::string RelationStatuses()
    {
        std::list<CCallInfo> calls;
        m_services.LockRelationsList();
        m_services.GetRelationsList(calls);
        m_services.UnlockRelationsList();
        std::string text;
        for (const auto& c : calls)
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

TEST_F(RelationshipHandlersTest, PublicationRules)
{
    // Line 11 inbound, line 12 outbound.
    m_services.SetLineStatus(0, 0, LineConnected, true);
    m_services.SetLineStatus(0, 1, LineConnected, false);
    m_services.SetPublishedExtensionStatus(11003, ExtensionConnected);
    m_services.SetPublishedExtensionStatus(11004, ExtensionConnected);
    m_services.ClearCalls();

    m_connector.OnRelationshipStatus({
        Rel(11, 11001),    // A: line to extension
        Rel(11002, 12),    // B: extension to line
        Rel(11003, 11004), // C: both extensions connected: no triple
        Rel(11005, 11001), // C: neither connected: two triples
        Rel(12, 11),       // D: two lines
        Rel(30000, 11),    // ring group: nothing
        Rel(11001, 501),   // park slot: nothing
    });
    EXPECT_EQ(m_services.Calls(),
              (std::vector<std::string>{
                  "AddRelationToList(11001,11,2,11001)",
                  "AddRelationToList(11002,12,3,12)",
                  "AddRelationToList(11003,11004,1,11004)",
                  "AddRelationToList(11005,11001,1,11001)",
                  "AddRelationToList(12,11,2,11)",
                  "SendRelationshipStatus(11001,11,2;11002,12,3;11001,11005,1;11005,11001,1;11,12,2)",
                  "EmptyRelationsList()",
                  "CleanUpRelationships()",
              }));
}

TEST_F(RelationshipHandlersTest, AnEmptySnapshotStillCleansUp)
{
    m_connector.OnRelationshipStatus({});
    EXPECT_EQ(m_services.Calls(),
              (std::vector<std::string>{"EmptyRelationsList()", "CleanUpRelationships()"}));
}

TEST_F(RelationshipHandlersTest, EstablishedCallTellsTheOtherRungConsoles)
{
    for (int ext : {11001, 11002, 11003})
        m_connector.AddRelationship(Rel(ext, 11));
    m_services.SetUserForURL(11001, 101);
    m_services.SetUserForURL(11003, 103);
    SetRelations({Call(11001, 11, 11, RelationshipRinging), Call(11002, 11, 11, RelationshipRinging),
                  Call(11003, 11, 11, RelationshipRinging)});

    m_connector.RemoveOtherCallerToExtRelationships(11002, 11, 0);
    EXPECT_EQ(Table(), "{11002,11}");
    EXPECT_EQ(m_services.Calls(),
              (std::vector<std::string>{"SendRemoveMyCall(101,11)", "SendRemoveMyCall(103,11)"}));
    EXPECT_EQ(RelationStatuses(), "010");
}

TEST_F(RelationshipHandlersTest, LineCallToVoicemailIgnoresTheOtherCalls)
{
    m_connector.AddRelationship(Rel(11001, 11));
    m_connector.AddRelationship(Rel(11, 11002));
    m_connector.AddRelationship(Rel(11003, 11));
    m_services.SetUserForURL(11001, 101);
    m_services.SetUserForURL(11002, 102);
    SetRelations({Call(11001, 11, 11, RelationshipRinging), Call(11003, 11, 11, RelationshipVoiceMail)});

    m_connector.RemoveOtherCOToExtVMRelationships(11003, 11, 0);
    EXPECT_EQ(Table(), "{11003,11}");
    EXPECT_EQ(m_services.Calls(),
              (std::vector<std::string>{"SendRemoveMyCall(101,11)", "SendRemoveMyCall(102,11)"}));
    EXPECT_EQ(RelationStatuses(), "76");
}

TEST_F(RelationshipHandlersTest, ExtensionCallToVoicemailIgnoresTheActiveCalls)
{
    m_connector.AddRelationship(Rel(11002, 11001));
    m_connector.AddRelationship(Rel(11005, 11001));
    m_services.SetUserForURL(11002, 102);
    SetRelations(
        {Call(11001, 11002, 11001, RelationshipConnected), Call(11001, 11005, 11001, RelationshipVoiceMail)});

    m_connector.RemoveOtherActiveExtToExtVMRelationships(11005, 11001, 0);
    EXPECT_EQ(Table(), "{11005,11001}");
    EXPECT_EQ(m_services.Calls(), (std::vector<std::string>{"SendRemoveMyCall(102,11001)"}));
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
    EXPECT_EQ(Table(), "{30000,11}{11,11001}{11,11002}");

    // 11002 answers: the ring group and 11001 are no longer tied to the line.
    m_services.SetUserForURL(11001, 101);
    m_services.ClearCalls();
    m_connector.Event(StatusEvent({{line11, ext11002, 7, true}, {ext11002, line11, 7}, {ext11001, 0, 0}}));
    EXPECT_EQ(Table(), "{11002,11}");
    EXPECT_TRUE(m_services.HasCall("SendRemoveMyCall(-1,11)")) << "the ring group's relation";
    EXPECT_TRUE(m_services.HasCall("AddRelationToList(11002,11,2,11)"));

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
