// Extension and line records, and the conference state.
#include "ConferenceInfo.h"
#include "ExtensionData.h"
#include "LineData.h"
#include "TablePositions.h"

#include <gtest/gtest.h>

// Checks the extension and line records, the conference state and the position index as plain
// objects, with no site or window around them. The tests share nothing, so they can run in any
// order. Inside a test the order matters: the record tests fill fields, reset and then compare
// what was cleared with what had to stay. The conference and index tests call one object
// repeatedly, so a step often relies on the state or the out parameter left by the step before.
TEST(CExtensionData, ResetCallInfoKeepsIdentityAndState)
{
    CExtensionData ext;
    ext.m_lineInUse = 12;
    ext.m_callType = 3;
    ext.m_connectedTo = 11002;
    ext.m_callerNumber = "5551234";
    ext.m_callerName = "Caller";
    ext.m_status = 4;
    ext.m_online = true;
    ext.m_name = "Reception";
    ext.m_nDialNumber = 201;
    ext.m_bCallFlag = true;
    ext.m_url = 11001;

    // Both copies are taken before the reset, one by constructor and one by assignment, so the
    // loop at the end can show that clearing the source leaves them alone.
    CExtensionData copy(ext);
    CExtensionData assigned;
    assigned = ext;
    ext.ResetCallInfo();

    EXPECT_EQ(ext.m_lineInUse, 0);
    EXPECT_EQ(ext.m_callType, 0);
    EXPECT_EQ(ext.m_connectedTo, 0);
    EXPECT_TRUE(ext.m_callerNumber.IsEmpty());
    EXPECT_TRUE(ext.m_callerName.IsEmpty());
    EXPECT_FALSE(ext.m_bCallFlag);
    EXPECT_EQ(ext.m_status, 4);
    EXPECT_TRUE(ext.m_online);
    EXPECT_EQ(ext.m_name, "Reception");
    EXPECT_EQ(ext.m_nDialNumber, 201);
    EXPECT_EQ(ext.m_url, 11001);

    for (const CExtensionData* c : {&copy, &assigned})
    {
        EXPECT_EQ(c->m_lineInUse, 12);
        EXPECT_EQ(c->m_callType, 3);
        EXPECT_EQ(c->m_connectedTo, 11002);
        EXPECT_EQ(c->m_callerNumber, "5551234");
        EXPECT_EQ(c->m_callerName, "Caller");
        EXPECT_TRUE(c->m_bCallFlag);
        EXPECT_TRUE(c->m_online);
        EXPECT_EQ(c->m_url, 11001);
    }
}

TEST(CExtensionData, DefaultsAreZeroAndEmpty)
{
    CExtensionData ext;
    // One sum covers all six numbers: a single field that starts at anything but 0 fails it,
    // though the message gives the total and not the field.
    EXPECT_EQ(ext.m_lineInUse + ext.m_callType + ext.m_connectedTo + ext.m_status + ext.m_nDialNumber +
                  ext.m_url,
              0);
    EXPECT_FALSE(ext.m_online || ext.m_bCallFlag);
    EXPECT_TRUE(ext.m_name.IsEmpty() && ext.m_callerName.IsEmpty() && ext.m_callerNumber.IsEmpty());
}

TEST(CLineData, ResetCallerInfoClearsCallerAndStatusOnly)
{
    CLineData line;
    // Read before anything is assigned, so these check the values a new record starts with.
    EXPECT_EQ(line.m_connectedTo, 0);
    EXPECT_EQ(line.m_lineType, 0);
    line.m_linePhoneNumber = "5550000";
    line.m_status = 2;
    line.m_bInbound = 1;
    line.m_lineNumber = 21;
    line.m_connectedTo = 11003;
    line.m_lineType = 1;
    line.m_callerNumber = "5551111";
    line.m_callerName = "Someone";
    CLineData copy = line;
    // The line's reset differs from the extension's: it clears the status and keeps m_connectedTo,
    // while ResetCallInfo does the reverse.
    line.ResetCallerInfo();
    EXPECT_EQ(line.m_status, 0);
    EXPECT_TRUE(line.m_callerNumber.IsEmpty());
    EXPECT_TRUE(line.m_callerName.IsEmpty());
    EXPECT_EQ(line.m_linePhoneNumber, "5550000");
    EXPECT_EQ(line.m_bInbound, 1);
    EXPECT_EQ(line.m_lineNumber, 21);
    EXPECT_EQ(line.m_connectedTo, 11003);
    EXPECT_EQ(line.m_lineType, 1);
    EXPECT_EQ(copy.m_callerName, "Someone");
    EXPECT_EQ(copy.m_status, 2);
}

TEST(CLineData, DisplayNumberTable)
{
    // Types 0 and 1 count eight lines to each ten, from 11 and from 51: 28 gives 1 * 8 + 8 = 16.
    // Type 2 counts 32 to each hundred from 901: 1232 gives 3 * 32 + 32 = 128. With another type,
    // such as -1 or 3, the line number comes back unchanged.
    struct Case
    {
        int line, type, expected;
    } cases[] = {
        {11, 0, 1},    {18, 0, 8},    {21, 0, 9},     {28, 0, 16},   {31, 0, 17},
        {41, 0, 25},   {48, 0, 32},   {51, 1, 1},     {58, 1, 8},    {61, 1, 9},
        {88, 1, 32},   {901, 2, 1},   {932, 2, 32},   {1001, 2, 33}, {1032, 2, 64},
        {1101, 2, 65}, {1201, 2, 97}, {1232, 2, 128}, {48, -1, 48},  {901, 3, 901},
    };
    for (const Case& c : cases)
    {
        CLineData line;
        line.m_lineNumber = c.line;
        line.m_lineType = c.type;
        EXPECT_EQ(line.GetDisplayNumber(), c.expected) << "line " << c.line << " type " << c.type;
    }
}

TEST(CConferenceInfo, PairAndPartner)
{
    CConferenceInfo conf;
    // Starts at -1 so that the 0 below proves a failed lookup writes the out parameter too.
    int other = -1;
    EXPECT_FALSE(conf.IsConferenced());
    EXPECT_FALSE(conf.IsConferencedWith(201, other));
    EXPECT_EQ(other, 0);

    conf.SetConferencedExts(201, 202);
    EXPECT_TRUE(conf.IsConferenced());
    EXPECT_TRUE(conf.IsConferencedWith(202, other));
    EXPECT_EQ(other, 201);
    EXPECT_TRUE(conf.IsConferencedWith(201, other));
    EXPECT_EQ(other, 202);
    // The variable still holds 202 from the call before, so a miss has to overwrite it with 0.
    EXPECT_FALSE(conf.IsConferencedWith(203, other));
    EXPECT_EQ(other, 0);

    conf.SetConferencedExts(301, 302); // a new pair replaces the old one
    EXPECT_FALSE(conf.IsConferencedWith(201, other));
    EXPECT_TRUE(conf.IsConferencedWith(302, other));
    EXPECT_EQ(other, 301);
}

TEST(CConferenceInfo, ConfirmationStatesAndReset)
{
    CConferenceInfo conf;
    EXPECT_FALSE(conf.NeedsToBeConfirmed());
    EXPECT_FALSE(conf.IsConferenceConfirmed());
    conf.SetNeedsToBeConfirmed();
    EXPECT_TRUE(conf.NeedsToBeConfirmed());
    EXPECT_FALSE(conf.IsConferenceConfirmed());
    // Confirming also ends the wait for confirmation, so the two states don't hold together.
    conf.SetConferenceConfirmed();
    EXPECT_FALSE(conf.NeedsToBeConfirmed());
    EXPECT_TRUE(conf.IsConferenceConfirmed());
    // Confirmed, but neither a pair nor an initiating extension: not conferenced.
    EXPECT_FALSE(conf.IsConferenced());
    EXPECT_FALSE(conf.IsInitiated());
    EXPECT_EQ(conf.InitiatedWith(), 0);

    // A pair is added to the confirmed state so that Reset has both to clear.
    conf.SetConferencedExts(201, 202);
    conf.Reset();
    int other = -1;
    EXPECT_FALSE(conf.IsConferenced());
    EXPECT_FALSE(conf.IsConferenceConfirmed());
    EXPECT_FALSE(conf.NeedsToBeConfirmed());
    EXPECT_FALSE(conf.IsConferencedWith(201, other));
    EXPECT_FALSE(conf.IsConferencedWith(202, other));

    conf.SetConferencedExts(201, 202);
    conf.SetNeedsToBeConfirmed();
    // After this call neither the pair nor the wait for confirmation, both set just before, is
    // reported any more.
    conf.SetInitiated();
    EXPECT_FALSE(conf.IsConferenced());
    EXPECT_FALSE(conf.NeedsToBeConfirmed());
    // No extension is passed here or to SetInitiated, so the one on hold reads as 0.
    conf.SetExtensionOnHold();
    EXPECT_EQ(conf.GetExtensionOnHold(), 0);
}

// The position index of a table by id: ids of the numbering plan, ids no plan has (negative,
// beyond the plan), the first of two entries with one id, and an index kept past a change.
TEST(CTablePositions, FindsEachIdAsAWalkWould)
{
    struct SEntry
    {
        int id;
        int value;
    };
    // Id 11001 appears twice, with values 1 and 5, and the lookup must give 1. No entry has the
    // value 0, which leaves it free to mean not found.
    std::vector<SEntry> table = {{11001, 1}, {-5, 2},    {11, 3}, {2000000000, 4},
                                 {11001, 5}, {32768, 6}, {0, 7}};
    CTablePositions<SEntry, &SEntry::id> positions;
    const struct
    {
        int id;
        int value; // 0: not found
    } cases[] = {{11001, 1}, {-5, 2},    {11, 3}, {2000000000, 4}, {32768, 6},     {0, 7},
                 {12, 0},    {14128, 0}, {-1, 0}, {32767, 0},      {2000000001, 0}};
    for (const auto& c : cases)
    {
        const SEntry* entry = positions.Find(table, c.id);
        EXPECT_EQ(entry ? entry->value : 0, c.value) << "id " << c.id;
    }

    // An entry whose id changed in place is not found under its old id; a table of another size
    // is indexed again.
    table[2].id = 12;
    EXPECT_EQ(positions.Find(table, 11), nullptr);
    // The size goes from 7 to 8, so the next lookup indexes anew: 11 is now the added entry and 12
    // the renamed one.
    table.push_back({11, 8});
    // Stops the test on a null result, before the next line dereferences it.
    ASSERT_NE(positions.Find(table, 11), nullptr);
    EXPECT_EQ(positions.Find(table, 11)->value, 8);
    EXPECT_EQ(positions.Find(table, 12)->value, 3);
    // Emptied and invalidated: nothing is found.
    table.clear();
    positions.Invalidate();
    EXPECT_EQ(positions.Find(table, 11001), nullptr);
}
