#include "SwitchStatus.h"
#include "NumberingPlan.h"

#include <array>
#include <utility>
#include <vector>
#include <gtest/gtest.h>

namespace
{
TEST(LineNumberTest, IndexOfEveryKindOfLine)
{
    struct Case
    {
        int line;
        int index;
    } cases[] = {{11, 1},
                 {18, 8},
                 {21, 67},
                 {48, 206},
                 {51, 9},
                 {58, 16},
                 {88, 214},
                 {901, 33},
                 {932, 64},
                 {1001, 99},
                 {1232, 262},
                 // Not lines: no position, even where the number looks like one.
                 {19, 0},
                 {0, 0},
                 {-11, 0},
                 {10, 0},
                 {50, 0},
                 {59, 0},
                 {900, 0},
                 {933, 0},
                 {1000, 0},
                 {1233, 0},
                 {500, 0},
                 {11001, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(LineNumberToIndex(c.line), c.index) << c.line;
}

TEST(LineNumberTest, EveryLineHasItsOwnSlotInTheTable)
{
    std::array<int, CSwitchStatus::kLineEntries> owner{};
    for (int n = -10; n < 1300; ++n)
    {
        const int index = LineNumberToIndex(n);
        int box = 0;
        int jack = 0;
        const bool isLine = LineNumberToBoxAndJack(n, box, jack);
        ASSERT_EQ(isLine, IsValidLine(n) != 0) << n;
        if (!isLine)
        {
            EXPECT_EQ(index, 0) << n;
            EXPECT_EQ(box, -1);
            EXPECT_EQ(jack, -1);
            continue;
        }
        ASSERT_GE(index, 1) << n;
        ASSERT_LE(index, CSwitchStatus::kLineEntries) << n;
        EXPECT_EQ(owner[index - 1], 0) << n << " shares a slot with " << owner[index - 1];
        owner[index - 1] = n;
        // Both conversions agree on the slot.
        EXPECT_EQ((box - 1) * 66 + jack, index) << n;
        EXPECT_GE(box, 1);
        EXPECT_LE(box, 4);
    }
}

TEST(LineNumberTest, BoxAndJack)
{
    int box = 0;
    int jack = 0;
    EXPECT_TRUE(LineNumberToBoxAndJack(58, box, jack));
    EXPECT_EQ(box, 1);
    EXPECT_EQ(jack, 16);
    EXPECT_TRUE(LineNumberToBoxAndJack(901, box, jack));
    EXPECT_EQ(box, 1);
    EXPECT_EQ(jack, 33);
    EXPECT_TRUE(LineNumberToBoxAndJack(43, box, jack));
    EXPECT_EQ(box, 4);
    EXPECT_EQ(jack, 3);
    EXPECT_FALSE(LineNumberToBoxAndJack(19, box, jack));
    EXPECT_EQ(box, -1);
    EXPECT_EQ(jack, -1);
    EXPECT_FALSE(LineNumberToBoxAndJack(500, box, jack));
}

TEST(LineNumberTest, LooksLikeLineNumber)
{
    for (int n : {10, 18, 50, 88, 900, 932, 1000, 1232})
        EXPECT_TRUE(LooksLikeLineNumber(n)) << n;
    for (int n : {9, 19, 89, 899, 933, 999, 1033, 1233, -10})
        EXPECT_FALSE(LooksLikeLineNumber(n)) << n;
}

class SwitchStatusTest : public ::testing::Test
{
protected:
    SwitchStatusTest()
    {
        for (int box = 0; box < 4; ++box)
            for (int i = 0; i < 128; ++i)
            {
                auto& entry = m_extensions[box * 128 + i];
                entry.m_nURL = static_cast<int16_t>((11 + box) * 1000 + i + 1);
                entry.m_status = 2;
            }
        for (int i = 0; i < CSwitchStatus::kLineEntries; ++i)
        {
            m_lines[i].m_nPosition = static_cast<int16_t>(i);
            m_lines[i].m_status = 13;
        }
    }

    std::array<ExtensionStatusEntry, CSwitchStatus::kExtensionEntries> m_extensions{};
    std::array<LineStatusEntry, CSwitchStatus::kLineEntries> m_lines{};
};

TEST_F(SwitchStatusTest, ReportsEachChangeOnce)
{
    CSwitchStatus snapshot;
    EXPECT_FALSE(snapshot.m_bInitialDataLoaded);
    ASSERT_TRUE(snapshot.LoadInitialData(m_extensions));
    EXPECT_TRUE(snapshot.m_bInitialDataLoaded);
    EXPECT_EQ(snapshot.m_previousStatus.size(), 512u);
    EXPECT_EQ(snapshot.m_previousStatus.at(14128), 2);

    snapshot.m_currentStatus = snapshot.m_previousStatus;
    snapshot.CalculateStatusChange();
    EXPECT_TRUE(snapshot.m_changedStatus.empty()) << "a fresh snapshot has no change";

    snapshot.m_currentStatus[11003] = 4;
    snapshot.CalculateStatusChange();
    EXPECT_EQ(snapshot.m_changedStatus, (StatusMap{{11003, 4}}));
    EXPECT_EQ(snapshot.m_previousStatus.at(11003), 4);
    snapshot.CalculateStatusChange();
    EXPECT_TRUE(snapshot.m_changedStatus.empty()) << "reported once";

    // A key that has no current value is never reported; a key the snapshot never loaded neither.
    snapshot.m_currentStatus.erase(11005);
    snapshot.m_currentStatus[99] = 7;
    snapshot.CalculateStatusChange();
    EXPECT_TRUE(snapshot.m_changedStatus.empty());
}

TEST_F(SwitchStatusTest, LinesAreKeyedByPosition)
{
    CSwitchStatus snapshot;
    ASSERT_TRUE(snapshot.LoadInitialData(m_lines));
    EXPECT_EQ(snapshot.m_previousStatus.size(), 264u);
    snapshot.m_currentStatus = snapshot.m_previousStatus;
    snapshot.m_currentStatus[LineNumberToIndex(901) - 1] = 4;
    snapshot.CalculateStatusChange();
    EXPECT_EQ(snapshot.m_changedStatus, (StatusMap{{32, 4}}));
}

TEST_F(SwitchStatusTest, TakingCurrentStatusesInAnyOrderComparesAlike)
{
    // The tables come in key order, but any order (and a key given twice, the later one winning)
    // must give what assigning each key does; the differences are then reported in key order.
    const std::vector<std::pair<int32_t, int32_t>> orders[] = {
        {{11001, 4}, {11002, 2}, {11003, 5}, {11050, 9}, {12001, 3}},
        {{12001, 3}, {11050, 9}, {11003, 5}, {11002, 2}, {11001, 4}},
        {{11003, 7}, {11001, 4}, {12001, 3}, {11002, 2}, {11050, 9}, {11003, 5}},
        {{5, 1}, {11001, 4}, {11002, 2}, {11003, 5}, {11050, 9}, {12001, 3}, {99999, 1}},
    };
    for (const auto& order : orders)
    {
        CSwitchStatus snapshot;
        ASSERT_TRUE(snapshot.LoadInitialData(m_extensions));
        snapshot.m_currentStatus = {{11001, 2}, {11060, 8}};
        StatusMap expected = snapshot.m_currentStatus;
        auto hint = snapshot.m_currentStatus.begin();
        for (const auto& [key, status] : order)
        {
            snapshot.SetCurrent(key, status, hint);
            expected[key] = status;
        }
        ASSERT_EQ(snapshot.m_currentStatus, expected);
        snapshot.CalculateStatusChange();
        // 5 and 99999 were never loaded; 11002 did not change; 11060 changed to 8 before.
        EXPECT_EQ(snapshot.m_changedStatus,
                  (StatusMap{{11001, 4}, {11003, 5}, {11050, 9}, {11060, 8}, {12001, 3}}));
        snapshot.CalculateStatusChange();
        EXPECT_TRUE(snapshot.m_changedStatus.empty());
    }
}

TEST_F(SwitchStatusTest, NotedChangesReportWhatTheFullComparisonReports)
{
    // Two snapshots take the same rounds of statuses, one by SetCurrent and the full comparison,
    // the other by NoteCurrent and the noted comparison: each round reports the same changes and
    // leaves the same maps. The rounds change a status, change it back before a comparison, give
    // a key twice, give a key never loaded, repeat a status, and add a key by other means.
    struct SRound
    {
        std::vector<std::pair<int32_t, int32_t>> statuses;
        std::vector<int32_t> addedKeys; // added to the current statuses with 0, as a read adds them
    };
    const SRound rounds[] = {
        {{{11003, 4}}, {}},
        {{{11003, 4}}, {}},
        {{{11003, 2}, {11003, 5}, {14128, 9}}, {}},
        {{{11010, 4}, {11010, 2}}, {}},
        {{{99, 7}, {12001, 3}}, {}},
        {{}, {11020, 11021}},
        {{{11020, 6}}, {55}},
        {{{12001, 3}, {11003, 5}}, {}},
    };
    CSwitchStatus full;
    CSwitchStatus noted;
    ASSERT_TRUE(full.LoadInitialData(m_extensions));
    ASSERT_TRUE(noted.LoadInitialData(m_extensions));
    // 11020 and 11021 have no current status yet (their entries went unknown before the walk).
    for (CSwitchStatus* snapshot : {&full, &noted})
    {
        auto hint = snapshot->m_currentStatus.begin();
        for (const ExtensionStatusEntry& entry : m_extensions)
            if (entry.m_nURL != 11020 && entry.m_nURL != 11021)
                snapshot->SetCurrent(entry.m_nURL, entry.m_status, hint);
        snapshot->CalculateStatusChange();
    }
    for (size_t r = 0; r < std::size(rounds); ++r)
    {
        for (const auto& [key, status] : rounds[r].statuses)
        {
            auto at = full.m_currentStatus.begin();
            full.SetCurrent(key, status, at);
            noted.NoteCurrent(key, status);
        }
        for (int32_t key : rounds[r].addedKeys)
        {
            full.m_currentStatus.try_emplace(key, 0);
            if (noted.m_currentStatus.try_emplace(key, 0).second)
                noted.NoteNewKey(key);
        }
        full.CalculateStatusChange();
        noted.CalculateNotedStatusChange();
        EXPECT_EQ(noted.m_changedStatus, full.m_changedStatus) << "round " << r;
        EXPECT_EQ(noted.m_previousStatus, full.m_previousStatus) << "round " << r;
        EXPECT_EQ(noted.m_currentStatus, full.m_currentStatus) << "round " << r;
    }
    EXPECT_EQ(noted.m_previousStatus.at(11020), 6);
    EXPECT_EQ(noted.m_previousStatus.at(11021), 0) << "a key added by a read is reported as the full walk reports it";
}

} // namespace
