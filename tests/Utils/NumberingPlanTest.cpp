/*
 * Checks the id predicates of the numbering plan against two independent sources: a table of ids
 * picked at the edges of the ranges, and a second classification worked out from decimal digits
 * and compared over a long run of ids. Both go through Kinds, which joins one letter for each
 * accepting predicate, so a single string comparison shows an unwanted overlap as well as a miss.
 * Further tests hold the combined predicates to the union of the single ones and pin how line
 * indexes map to line numbers.
 */
#include "NumberingPlan.h"

#include <climits>
#include <gtest/gtest.h>
#include <string>

namespace
{
// Which predicates accept an id, as letters: L low-range local extension, H high-range local
// extension, R remote extension, G ring group, M general mailbox, U hunt group, P park slot,
// A analog line, V VoIP line, I PRI channel.
std::string Kinds(int id)
{
    // The order of the letters is part of the result: KindsFromDigits must append in the same
    // order, as the strings are compared whole.
    std::string kinds;
    if (IsLocalExtensionLowRange(id))
        kinds += 'L';
    if (IsLocalExtensionHighRange(id))
        kinds += 'H';
    if (IsValidRemoteExtension(id))
        kinds += 'R';
    if (IsValidRingGroup(id))
        kinds += 'G';
    if (IsValidGeneralMailbox(id))
        kinds += 'M';
    if (IsValidHuntGroup(id))
        kinds += 'U';
    if (IsValidParkSlot(id))
        kinds += 'P';
    if (IsValidAnalogLine(id))
        kinds += 'A';
    if (IsValidVoIPLine(id))
        kinds += 'V';
    if (IsValidPRILine(id))
        kinds += 'I';
    return kinds;
}

// The same classification derived from the digit structure of the ids rather than from ranges.
std::string KindsFromDigits(int id)
{
    std::string kinds;
    if (id >= 10000 && id <= 99999)
    {
        // 11128 splits into kind 1, block 1, number 128 and becomes H; 14001 into 1, 4, 1 and
        // becomes L.
        int kind = id / 10000, block = id / 1000 % 10, number = id % 1000;
        if (kind == 1 && block >= 1 && block <= 4 && number >= 1 && number <= 8)
            kinds += 'L';
        if (kind == 1 && block >= 1 && block <= 4 && number >= 9 && number <= 128)
            kinds += 'H';
        if (kind == 2 && block >= 1 && block <= 4 && number >= 1 && number <= 64)
            kinds += 'R';
        // Ring groups have no block digit, so all four lower digits count: 31000 leaves 1000 and
        // is refused, though its number is 0.
        if (kind == 3 && id % 10000 <= 9)
            kinds += 'G';
        if (kind == 4 && block >= 1 && block <= 4 && number <= 9)
            kinds += 'M';
    }
    if (id == 9 || (id >= 81 && id <= 88))
        kinds += 'U';
    if (id >= 500 && id <= 509)
        kinds += 'P';
    // Not an else branch: 81 to 88 are hunt groups and VoIP lines at once, giving "UV".
    if (id >= 10 && id <= 99 && id % 10 >= 1 && id % 10 <= 8)
    {
        if (id / 10 <= 4)
            kinds += 'A';
        else if (id / 10 <= 8)
            kinds += 'V';
    }
    // 932 splits into 9 and 32 and passes; 1233 leaves 33 and does not.
    if (id >= 900 && id <= 1299 && id / 100 >= 9 && id / 100 <= 12 && id % 100 >= 1 && id % 100 <= 32)
        kinds += 'I';
    return kinds;
}
} // namespace

TEST(NumberingPlan, Boundaries)
{
    const struct
    {
        int id;
        const char* kinds;
    } cases[] = {
        {11001, "L"}, {11008, "L"}, {11009, "H"},  {11128, "H"},  {14001, "L"}, {14128, "H"}, {11000, ""},
        {11129, ""},  {15001, ""},  {10001, ""},   {21001, "R"},  {21064, "R"}, {21065, ""},  {24064, "R"},
        {24065, ""},  {25001, ""},  {21000, ""},   {30000, "G"},  {30009, "G"}, {30010, ""},  {29999, ""},
        {41000, "M"}, {41009, "M"}, {41010, ""},   {40999, ""},   {44009, "M"}, {45000, ""},  {9, "U"},
        {81, "UV"},   {88, "UV"},   {80, ""},      {89, ""},      {10, ""},     {500, "P"},   {509, "P"},
        {510, ""},    {499, ""},    {11, "A"},     {18, "A"},     {19, ""},     {41, "A"},    {48, "A"},
        {49, ""},     {50, ""},     {51, "V"},     {78, "V"},     {901, "I"},   {932, "I"},   {1001, "I"},
        {1232, "I"},  {900, ""},    {933, ""},     {1000, ""},    {1233, ""},   {1301, ""},   {0, ""},
        {-1, ""},     {-11001, ""}, {INT_MIN, ""}, {INT_MAX, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Kinds(c.id), c.kinds) << "id " << c.id;
}

TEST(NumberingPlan, EveryIdAgreesWithTheDigitStructure)
{
    // ASSERT stops at the first mismatch; one shifted range would otherwise report thousands of
    // ids.
    for (int id = -100; id <= 100000; ++id)
        ASSERT_EQ(Kinds(id), KindsFromDigits(id)) << "id " << id;
}

TEST(NumberingPlan, CombinedPredicates)
{
    for (int id = -10; id <= 50000; ++id)
    {
        // The comparison is with the numbers 1 and 0, so another nonzero result would fail.
        ASSERT_EQ(IsValidLocalExtension(id),
                  (IsLocalExtensionLowRange(id) || IsLocalExtensionHighRange(id)) ? 1 : 0);
        ASSERT_EQ(IsValidExtension(id), IsValidLocalExtension(id) == 1 || IsValidRemoteExtension(id));
        ASSERT_EQ(IsValidLine(id),
                  (IsValidAnalogLine(id) || IsValidVoIPLine(id) || IsValidPRILine(id)) ? 1 : 0);
    }
    EXPECT_TRUE(ReturnTrue());
}

TEST(NumberingPlan, LineIndexToLineNumber)
{
    // The mapping is no single run: index 8 gives 18, 9 jumps to 51, 33 to 901, and 67 returns to
    // 21. Indexes 0 and 265 give 0.
    const std::pair<int, int> cases[] = {{1, 11},   {8, 18},    {9, 51},  {32, 74}, {33, 901},
                                         {65, 933}, {66, 1032}, {67, 21}, {0, 0},   {265, 0}};
    for (const auto& [index, line] : cases)
        EXPECT_EQ(LineIndexToLineNumber(index), line) << index;
}
