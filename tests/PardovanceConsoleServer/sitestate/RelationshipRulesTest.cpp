#include "RelationshipRules.h"
#include "StatusVocabularies.h"

#include <gtest/gtest.h>
#include <sstream>

namespace
{
RelationshipStatusStruct Rel(int to, int from, int initiator = 0)
{
    RelationshipStatusStruct rel;
    rel.ToID = to;
    rel.FromID = from;
    rel.initiator = initiator;
    return rel;
}

std::string Describe(const CRelationshipRules::Table& table)
{
    std::ostringstream text;
    for (const auto& r : CRelationshipRules::GetRelationships(table))
        text << "{" << r.ToID << "," << r.FromID << "}";
    return text.str();
}

using Removed = CRelationshipRules::RemovedRelation;

TEST(RelationshipRulesTest, ARelationshipAndItsReverseAreStoredOnce)
{
    CRelationshipRules::Table table;
    CRelationshipRules::AddRelationship(table, Rel(21, 12001));
    CRelationshipRules::AddRelationship(table, Rel(12001, 21));
    CRelationshipRules::AddRelationship(table, Rel(21, 12001));
    CRelationshipRules::AddRelationship(table, Rel(11001, 11));
    EXPECT_EQ(Describe(table), "{21,12001}{11001,11}");
    EXPECT_EQ(table.size(), 2u);
    EXPECT_TRUE(CRelationshipRules::RelationshipDuplicatesFound(table, 21, 12001));
    EXPECT_TRUE(CRelationshipRules::RelationshipDuplicatesFound(table, 12001, 21));
    EXPECT_FALSE(CRelationshipRules::RelationshipDuplicatesFound(table, 21, 12002));

    // Another initiator updates the stored one; snapshots always carry 0.
    CRelationshipRules::AddRelationship(table, Rel(12001, 21, 21));
    EXPECT_EQ(table.size(), 2u);
    for (const auto& r : CRelationshipRules::GetRelationships(table))
        EXPECT_EQ(r.initiator, 0);
}

TEST(RelationshipRulesTest, ReportedRelationsAreTakenOutToBeAddedAgain)
{
    CRelationshipRules::Table table;
    CRelationshipRules::AddRelationship(table, Rel(11001, 11));
    CRelationshipRules::AddRelationship(table, Rel(11002, 11));
    CRelationshipRules::AddRelationship(table, Rel(11002, 12003));
    // Entry 1 matches {11001,11} reversed; entry 2 matches nothing; each entry removes at most one.
    CRelationshipRules::UpdateRelationshipsOnStatusData(table, {Rel(11, 11001, 11), Rel(30000, 11)}, nullptr);
    EXPECT_EQ(Describe(table), "{11002,11}{11002,12003}");
}

TEST(RelationshipRulesTest, APartyWithoutPartnerEndsItsRelations)
{
    CRelationshipRules::Table table;
    CRelationshipRules::AddRelationship(table, Rel(11001, 11)); // a call
    CRelationshipRules::AddRelationship(table, Rel(11002, 21)); // 21 held against 11002
    CRelationshipRules::AddRelationship(table, Rel(11003, 11002));
    CRelationshipRules::AddRelationship(table, Rel(11004, 12));

    auto heldAgainst = [](int held, int extension) { return held == 21 && extension == 11002; };
    // 11001 hung up: its call with 11 ends. 11002 is idle: its intercom call ends, the party held
    // against it stays.
    CRelationshipRules::UpdateRelationshipsOnStatusData(table, {Rel(0, 11001), Rel(0, 11002)}, heldAgainst);
    EXPECT_EQ(Describe(table), "{11002,21}{11004,12}");

    // The holder and the held party report together, the held party now parked: the hold
    // relation ends with the holder's report.
    {
        CRelationshipRules::Table parked{Rel(11002, 21)};
        CRelationshipRules::UpdateRelationshipsOnStatusData(parked, {Rel(500, 21), Rel(0, 11002)},
                                                            heldAgainst);
        EXPECT_EQ(Describe(parked), "");
    }

    // The held party itself reports no partner: its hold relation goes too (the status packet adds
    // it again while the party is holding).
    CRelationshipRules::UpdateRelationshipsOnStatusData(table, {Rel(0, 21)}, heldAgainst);
    EXPECT_EQ(Describe(table), "{11004,12}");
}

TEST(RelationshipRulesTest, EstablishedCallRemovesTheCallersOtherRelations)
{
    CRelationshipRules::Table table;
    CRelationshipRules::AddRelationship(table, Rel(11001, 11));
    CRelationshipRules::AddRelationship(table, Rel(11002, 11));
    CRelationshipRules::AddRelationship(table, Rel(11003, 11));
    CRelationshipRules::AddRelationship(table, Rel(11004, 12));
    // Caller 11 answered at 11002: the adjacent entries for 11001 and 11003 both go.
    auto removed = CRelationshipRules::RemoveOtherCallerRelations(table, 11002, 11);
    EXPECT_EQ(Describe(table), "{11002,11}{11004,12}");
    EXPECT_EQ(removed, (std::vector<Removed>{{11001, 11}, {11003, 11}}));
}

TEST(RelationshipRulesTest, LineToVoicemailRemovesBothDirections)
{
    CRelationshipRules::Table table;
    CRelationshipRules::AddRelationship(table, Rel(11001, 11));
    CRelationshipRules::AddRelationship(table, Rel(11, 11002)); // stored the other way round
    CRelationshipRules::AddRelationship(table, Rel(11003, 11));
    CRelationshipRules::AddRelationship(table, Rel(11003, 12));
    auto removed = CRelationshipRules::RemoveOtherRelationsBothWays(table, 11003, 11);
    EXPECT_EQ(Describe(table), "{11003,11}{11003,12}");
    EXPECT_EQ(removed, (std::vector<Removed>{{11001, 11}, {11002, 11}}));
}

TEST(RelationshipRulesTest, ListedRelationsGoInEitherDirection)
{
    CRelationshipRules::Table table;
    CRelationshipRules::AddRelationship(table, Rel(11002, 11001));
    CRelationshipRules::AddRelationship(table, Rel(11001, 11003));
    CRelationshipRules::AddRelationship(table, Rel(11004, 11001));
    auto removed = CRelationshipRules::RemoveListedRelations(table, {Rel(11002, 11001), Rel(11003, 11001)});
    EXPECT_EQ(Describe(table), "{11004,11001}");
    EXPECT_EQ(removed, (std::vector<Removed>{{11002, 11001}, {11003, 11001}}));
}

CCallInfo Call(int c1, int c2, int initiator, int status)
{
    CCallInfo call;
    call.m_caller1 = c1;
    call.m_caller2 = c2;
    call.m_initiator = initiator;
    call.m_status = status;
    return call;
}

std::string Statuses(const std::list<CCallInfo>& calls)
{
    std::ostringstream text;
    for (const auto& c : calls)
        text << c.m_status;
    return text.str();
}

TEST(RelationshipRulesTest, MarksOtherCallsOfTheInitiator)
{
    std::list<CCallInfo> calls{
        Call(11, 11001, 11, RelationshipRinging),    // 11 initiated, other party: marked
        Call(11, 11002, 11, RelationshipRinging),    // the answered call: kept
        Call(11003, 11, 11, RelationshipRinging),    // reverse, 11 initiated: marked
        Call(11, 11004, 11004, RelationshipRinging), // 11 did not initiate: kept
        Call(12, 11005, 12, RelationshipRinging),    // another caller: kept
    };
    CRelationshipRules::MarkOtherCallsOfInitiator(calls, 11002, 11, RelationshipUnknown);
    EXPECT_EQ(Statuses(calls), "01011");
    CRelationshipRules::MarkOtherCallsOfInitiator(calls, 11002, 12, RelationshipIgnoreVM);
    EXPECT_EQ(Statuses(calls), "01017");
}

// Two parked calls whose parties are both in orbits: one extension parked the other and was then
// parked in turn for a call of its own. A party that leaves the orbit, tied to another that
// reports it back, ends the parked call it waited for only: the one whose other party (its parker)
// is in no orbit.
TEST(RelationshipRulesTest, AnExtensionLeavingTheOrbitEndsOnlyTheParkedCallItWaitedFor)
{
    struct Case
    {
        const char* what;
        std::list<CCallInfo> calls;
        std::vector<std::pair<int, int>> ties; // each pair reports the other as its partner
        const char* ended;
    } cases[] = {
        {"201 parked 204 and was parked by 205, which takes it back",
         {Call(11001, 11004, 11001, RelationshipParked), Call(11005, 11001, 11005, RelationshipParked)},
         {{11001, 11005}},
         ""},
        {"201 parked 204 and was parked by 205; 206 takes 201 from the orbit",
         {Call(11001, 11004, 11001, RelationshipParked), Call(11005, 11001, 11005, RelationshipParked)},
         {{11001, 11006}},
         "11005-11001;"},
        {"204 parked 201 and was parked by 206; 207 takes 201 from the orbit",
         {Call(11004, 11001, 11004, RelationshipParked), Call(11006, 11004, 11006, RelationshipParked)},
         {{11001, 11007}},
         "11004-11001;"},
        {"204 parked 201 and was parked by 206, which takes it back",
         {Call(11004, 11001, 11004, RelationshipParked), Call(11006, 11004, 11006, RelationshipParked)},
         {{11004, 11006}},
         ""},
    };
    auto waitsInOrbit = [](int32_t party) { return party == 11001 || party == 11004; };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<RelationshipStatusStruct> entries;
        for (const auto& [a, b] : c.ties)
        {
            entries.push_back(Rel(b, a));
            entries.push_back(Rel(a, b));
        }
        std::string ended;
        for (const auto& [a, b] : CRelationshipRules::CallsBothPartiesLeft(c.calls, entries, waitsInOrbit))
            ended += std::to_string(a) + "-" + std::to_string(b) + ";";
        EXPECT_EQ(ended, c.ended);
    }
}

TEST(RelationshipRulesTest, ActiveExtensionCallsToVoicemailAreIgnored)
{
    std::list<CCallInfo> calls{
        Call(11001, 11002, 11001, RelationshipConnected), // marked and collected
        Call(11001, 11003, 11001, RelationshipRinging),   // not active: kept
        Call(11004, 11001, 11001, RelationshipVoiceMail), // reverse: marked and collected
        Call(11001, 11005, 11001, RelationshipConnected), // the voicemail partner: kept
    };
    auto collected = CRelationshipRules::MarkActiveExtToExtVMCalls(calls, 11005, 11001);
    EXPECT_EQ(Statuses(calls), "7173");
    ASSERT_EQ(collected.size(), 2u);
    EXPECT_EQ(collected[0].ToID, 11002);
    EXPECT_EQ(collected[0].FromID, 11001);
    EXPECT_EQ(collected[1].ToID, 11001);
    EXPECT_EQ(collected[1].FromID, 11004);
}
} // namespace

namespace
{
// A publication of the table: each row that ties a line or an extension to one makes a call and
// its RelationshipStatus triples; a connected extension gets no triple. A line in a general
// mailbox makes a triple only, the mailbox first, whichever way the row ties them. A call is
// started by the row's first party, but for an inbound line's: the line's caller starts it.
TEST(RelationshipRulesTest, PublicationRules)
{
    auto rel = [](int to, int from) { return RelationshipStatusStruct{to, from, 0}; };
    // Line 11 inbound, line 12 outbound; 11003 and 11004 connected.
    auto lineCallType = [](int line) {
        return line == 11 ? CallTypeInbound : line == 12 ? CallTypeOutbound : CallTypeNone;
    };
    auto isConnected = [](int extension) { return extension == 11003 || extension == 11004; };
    const CRelationshipRules::Publication publication = CRelationshipRules::Publish(
        {
            rel(11, 11001),    // line to extension: the inbound line starts the call
            rel(12, 11004),    // the same with an outbound line: the extension starts it
            rel(11002, 12),    // extension to line
            rel(11003, 11004), // both extensions connected: no triple
            rel(11005, 11001), // neither connected: two triples
            rel(12, 11),       // two lines
            rel(30000, 11),    // ring group: nothing
            rel(11001, 501),   // park slot: nothing
            rel(41000, 11),    // line in a general mailbox: a triple, no call
            rel(12, 41001),    // the same, the other way round
            rel(41000, 11001), // extension in a general mailbox: nothing
        },
        lineCallType, isConnected);
    std::string calls;
    for (const auto& call : publication.calls)
        calls += "(" + std::to_string(call.party1) + "," + std::to_string(call.party2) + "," +
                 std::to_string(call.callType) + "," + std::to_string(call.initiator) + ")";
    EXPECT_EQ(calls,
              "(11001,11,2,11)(11004,12,3,11004)(11002,12,3,12)(11003,11004,1,11004)(11005,11001,1,11001)(12,11,2,11)");
    std::string triples;
    for (const auto& t : publication.triples)
        triples += std::to_string(t.party1) + "," + std::to_string(t.party2) + "," +
                   std::to_string(t.callType) + ";";
    EXPECT_EQ(triples, "11001,11,2;11002,12,3;11001,11005,1;11005,11001,1;11,12,2;41000,11,2;41001,12,3;");
}
} // namespace
