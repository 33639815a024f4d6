// The PBX status mirror of the user registry: table addressing, the change calculation between
// loads, caller ids, queues, relations, online indications, and indexes outside the tables.
#include "NetServerTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Drives the PBX status side of the user registry directly, without sockets or a PBX. Each test
// gets a registry of its own, writes statuses by unit and index, then takes the difference from
// the last load through the two change helpers. Two layers matter throughout: setters write
// current values, while the extension and line status getters answer from the last loaded
// snapshot, so a new status shows there only after a helper has run.
class StatusMirrorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ProcessRoot();
        CNetUserManager::InitInstance();
        mirror = CNetUserManager::Instance();
    }
    // Pairs with InitInstance in SetUp, so no status, queue or relation reaches the next test; the
    // mirror pointer must not be used after this.
    void TearDown() override { CNetUserManager::ExitInstance(); }

    // Not a plain getter: taking the changes also moves the snapshot forward, so a second call
    // with no setter between returns an empty map.
    StatusMap ExtensionChanges()
    {
        // The baseline has to exist before changes are asked for. The first call in a test
        // therefore only establishes it and comes back empty.
        mirror->LoadInitialExtensionsDataIfNotLoaded();
        StatusMap changes;
        mirror->GetCurrentExtensionChangesInStatus(changes);
        return changes;
    }
    StatusMap LineChanges()
    {
        mirror->LoadInitialLinesDataIfNotLoaded();
        StatusMap changes;
        mirror->GetCurrentLineChangesInStatus(changes);
        return changes;
    }

    CNetUserManager* mirror = nullptr;
};

CCallInfo Relation(int caller1, int caller2, int status = RelationshipConnected)
{
    CCallInfo info;
    info.m_caller1 = caller1;
    info.m_caller2 = caller2;
    info.m_status = status;
    return info;
}
} // namespace

TEST_F(StatusMirrorTest, ExtensionChangesAreReportedOnceAndUnknownNever)
{
    EXPECT_EQ(mirror->GetExtensionStatus(11001), 0) << "nothing reported yet";
    EXPECT_TRUE(ExtensionChanges().empty()) << "the first load reports no change";

    // An extension number is 11001 + 1000 * unit + index: unit 3, index 127 gives 11001 + 3000 +
    // 127 = 14128, the last one in the table.
    mirror->SetExtensionStatus(0, 0, ExtensionConnected); // 11001
    mirror->SetExtensionStatus(3, 127, ExtensionRinging); // 14128
    mirror->SetExtensionStatus(1, 0, ExtensionOnHook);    // 12001
    EXPECT_EQ(ExtensionChanges(), (StatusMap{{11001, 7}, {12001, 2}, {14128, 4}}));
    EXPECT_EQ(mirror->GetExtensionStatus(14128), ExtensionRinging);
    EXPECT_TRUE(ExtensionChanges().empty()) << "a load without new statuses reports nothing";

    mirror->SetExtensionStatus(0, 0, ExtensionRinging);
    EXPECT_EQ(ExtensionChanges(), (StatusMap{{11001, 4}}));
    mirror->SetExtensionStatus(0, 0, ExtensionUnknown);
    EXPECT_TRUE(ExtensionChanges().empty()) << "a return to Unknown is not reported";
    // The snapshot keeps the last known status, so Unknown neither appears as a change nor
    // overwrites Ringing.
    EXPECT_EQ(mirror->GetExtensionStatus(11001), ExtensionRinging);
}

TEST_F(StatusMirrorTest, LineChangesIncludeTheReturnToUnknown)
{
    EXPECT_EQ(mirror->GetLineStatus(11), -1) << "no line snapshot yet";
    EXPECT_TRUE(LineChanges().empty());
    EXPECT_EQ(mirror->GetLineStatus(11), LineNotActive);
    EXPECT_EQ(mirror->GetLineStatus(19), -1) << "not a line";

    mirror->SetLineStatus(0, 0, LineOnHook, false);    // line 11: slot 0
    mirror->SetLineStatus(1, 8, LineRinging, true);    // VoIP 61: box 2, slot 8 -> 66 + 8
    mirror->SetLineStatus(0, 32, LineConnected, true); // PRI 901: slot 32
    EXPECT_EQ(LineChanges(), (StatusMap{{0, 2}, {32, 7}, {74, 4}}));
    EXPECT_EQ(mirror->GetLineStatus(61), LineRinging);
    EXPECT_EQ(mirror->GetLineStatus(901), LineConnected);
    EXPECT_TRUE(mirror->GetLineStatusInbound(1, 8));

    // Unlike an extension, a line going back to Unknown is a change, reported with value 0.
    mirror->SetLineStatus(0, 0, LineUnknown, false);
    EXPECT_EQ(LineChanges(), (StatusMap{{0, 0}}));
}

TEST_F(StatusMirrorTest, ResetsBringTheTablesBack)
{
    mirror->SetExtensionStatus(0, 5, ExtensionConnected);
    mirror->SetLineStatus(0, 1, LineConnected, true);
    ExtensionChanges();
    LineChanges();
    mirror->AddItemToRelationsList(Relation(11001, 11002));

    mirror->ResetAllStatusArrays();
    std::list<CCallInfo> relations;
    mirror->LockRelationsList();
    mirror->GetRelationsList(relations);
    mirror->UnlockRelationsList();
    EXPECT_TRUE(relations.empty());

    mirror->ResetStatuses();
    // Both getters are back to their answers from before any load: 0 for an extension, -1 for a
    // line.
    EXPECT_EQ(mirror->GetExtensionStatus(11006), 0);
    EXPECT_EQ(mirror->GetLineStatus(12), -1);
    EXPECT_TRUE(ExtensionChanges().empty()) << "after a reset the first load reports nothing";
    EXPECT_TRUE(LineChanges().empty());
    EXPECT_EQ(mirror->GetLineStatus(12), LineNotActive);
    EXPECT_TRUE(mirror->GetLineStatusInbound(0, 1)) << "inbound flags survive the reset";
}

// On-hook and do-not-disturb do not count as active, but forwarded does.
TEST_F(StatusMirrorTest, ActiveStatuses)
{
    mirror->SetExtensionStatus(0, 0, ExtensionOnHook);
    mirror->SetExtensionStatus(2, 9, ExtensionDND);
    EXPECT_FALSE(mirror->IsThereAnActiveStatus());
    mirror->SetExtensionStatus(1, 3, ExtensionForwarded);
    EXPECT_TRUE(mirror->IsThereAnActiveStatus());
}

TEST_F(StatusMirrorTest, IndexesOutsideTheTablesAreIgnored)
{
    // Valid units are 0 to 3 and indexes 0 to 127. The extreme pair would overflow if a table
    // position were computed before the range check.
    for (auto [unit, index] : {std::pair{-1, 0}, {4, 0}, {0, -1}, {0, 128}, {INT32_MIN, INT32_MAX}})
        mirror->SetExtensionStatus(unit, index, ExtensionConnected);
    for (auto [unit, index] : {std::pair{-1, 0}, {4, 0}, {0, -1}, {0, 66}})
    {
        mirror->SetLineStatus(unit, index, LineConnected, true);
        EXPECT_FALSE(mirror->GetLineStatusInbound(unit, index));
    }
    EXPECT_FALSE(mirror->IsThereAnActiveStatus());
    EXPECT_TRUE(ExtensionChanges().empty());
    EXPECT_TRUE(LineChanges().empty());
}

TEST_F(StatusMirrorTest, CallerIdsQueuesAndOnlineIndications)
{
    mirror->SetCallInfo(11, CallerIdInfo(11, "5551234", "Smith"));
    CString name;
    CString number("given");
    mirror->AdjustCallerIdInfo(11, name, number);
    EXPECT_EQ(name, "Smith");
    EXPECT_EQ(number, "given") << "a given number stays";
    mirror->DeleteLineCallInfo(11);
    EXPECT_TRUE(mirror->GetCallInfo().empty());

    mirror->SetExtensionHoldQueue(11001, {{12, true}, {12, false}});
    mirror->SetExtensionHoldQueue(11005, {{12, false}});
    mirror->SetExtensionHoldQueue(11007, {{13, false}});
    EXPECT_EQ(mirror->GetExtensionsThatHaveCallerHeldAgainstThem(12),
              (std::vector<int>{11001, 11001, 11005}));
    mirror->ClearExtensionHoldQueue(11001);
    EXPECT_EQ(mirror->GetExtensionsThatHaveCallerHeldAgainstThem(12), (std::vector<int>{11005}));

    mirror->SetParkQueueSlotValue(501, 11003);
    // A slot set to -1 stays in the list with that value; it is not erased.
    mirror->SetParkQueueSlotValue(500, -1);
    EXPECT_EQ(mirror->GetCurrentParkQueueList(), (std::map<int, int>{{500, -1}, {501, 11003}}));

    mirror->ChangeOnlineStatus("11001", true);
    // 21001 lies outside the extension range and the next value is no number; neither leaves an
    // entry.
    mirror->ChangeOnlineStatus("21001", true);
    mirror->ChangeOnlineStatus("rubbish", true);
    EXPECT_EQ(mirror->GetOnlineIndicationMap(), (std::map<CString, bool>{{"11001", true}}));
}

TEST_F(StatusMirrorTest, Relations)
{
    mirror->AddItemToRelationsList(Relation(11001, 11002, RelationshipRinging));
    // The same two parties in reverse order update the existing entry in place, taking the new
    // order and status, so four additions leave three entries.
    mirror->AddItemToRelationsList(Relation(11002, 11001, RelationshipConnected));
    mirror->AddItemToRelationsList(Relation(30000, 11001));
    mirror->AddItemToRelationsList(Relation(11001, 12));
    std::list<CCallInfo> relations;
    mirror->LockRelationsList();
    mirror->GetRelationsList(relations);
    mirror->UnlockRelationsList();
    ASSERT_EQ(relations.size(), 3u) << "a crossed pair is merged, not appended";
    EXPECT_EQ(relations.front().m_caller1, 11002);
    EXPECT_EQ(relations.front().m_status, RelationshipConnected);

    // The parties are given in the opposite order to the stored entry, which must still match.
    mirror->RemoveRelation(11001, 30000);
    mirror->LockRelationsList();
    // The list still holds the earlier copy; the checks below need this call to replace its
    // contents, not append.
    mirror->GetRelationsList(relations);
    mirror->UnlockRelationsList();
    auto it = std::next(relations.begin());
    EXPECT_EQ(it->m_caller1, 30000);
    EXPECT_EQ(it->m_status, RelationshipUnknown) << "marked, and kept";

    // The other party is found on either side of a relation, in list order, and the entry marked
    // Unknown still counts.
    EXPECT_EQ(mirror->FindConferencedCalls(11001), (std::vector<int>{11002, 30000, 12}));
}
