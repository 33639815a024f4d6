// The call dialogs' checks, without windows: which targets a transfer, voicemail transfer or page
// accepts, how a chosen transfer is carried out, which parties a browse list shows, and parked
// durations.
#include "CallTargetRules.h"
#include "FakeConsoleHost.h"

#include <gtest/gtest.h>

using namespace CallTargetRules;

TEST(CallRules, InternalTransferTargets)
{
    // The tests here share the numbers FillDirectory() sets up, among them extensions from 201,
    // the remote extension 301, ring groups 401 and 402, hunt group 81 and mailbox 501.
    CSiteDirectory directory;
    FillDirectory(directory);
    // Being in the directory is not enough: mailbox 501 and hunt group 81 are refused. Behind a
    // star, 301 and 399 pass, but two digits (41) or four (3011) do not.
    const std::pair<const char*, bool> cases[] = {
        {"201", true},  {"301", true}, {"401", true},  {"*301", true}, {"*399", true},   {"*41", false},
        {"501", false}, {"81", false}, {"999", false}, {"", false},    {"*3011", false},
    };
    for (const auto& [text, accepted] : cases)
        EXPECT_EQ(IsValidInternalTransferTarget(&directory, text), accepted) << text;
}

// The target is the hunt group followed by the number, and neither may be empty. The last refused
// number is all digits but has 31 of them, so there is a limit on length too.
TEST(CallRules, ExternalTransferTargetsAreAHuntGroupAndDigits)
{
    CString target;
    EXPECT_TRUE(MakeExternalTransferTarget("9", "5551234", target));
    EXPECT_EQ(target, "95551234");
    EXPECT_FALSE(MakeExternalTransferTarget("", "5551234", target));
    EXPECT_FALSE(MakeExternalTransferTarget("81", "", target));
    // Nothing but digits, "*" and "#" may reach the PBX command.
    for (const char* bad : {"555,1", "555|AT", "555\r", "12a", "1234567890123456789012345678901"})
        EXPECT_FALSE(MakeExternalTransferTarget("9", bad, target)) << bad;
}

TEST(CallRules, TransferResultsByTheStatusOfTheCallsParty)
{
    // The state is read against the party's own status list, so one number can mean two things: 5
    // is held for an extension but a greeting on a line, and 9 is parked for an extension but held
    // on a line.
    struct Case
    {
        bool blind;
        int party;
        int state;
        ETransferKind kind;
    };
    // 11003 an extension, 12 a line, -1 neither.
    const Case cases[] = {
        {true, 11003, 5, ETransferKind::Held},    // a held extension
        {true, 11003, 9, ETransferKind::Parked},  // a parked extension
        {true, 11003, 10, ETransferKind::Parked}, // hold notify, as the extension table has it
        {true, 11003, 7, ETransferKind::Blind},   // connected
        {true, 12, 9, ETransferKind::Held},       // a held line (its own status list)
        {true, 12, 10, ETransferKind::Parked},    // a parked line
        {true, 12, 5, ETransferKind::Blind},      // a line playing its greeting
        {true, -1, -1, ETransferKind::Blind},     // neither
        {false, 11003, 5, ETransferKind::Screened}, {false, 12, 7, ETransferKind::Screened},
    };
    // With blind false the result is Screened whatever the state: extension 11003 in state 5 would
    // be Held in a blind transfer.
    for (const Case& c : cases)
        EXPECT_EQ(TransferKind(c.blind, c.party, c.state), c.kind) << c.party << " " << c.state;
}

TEST(CallRules, VoicemailTargetsAreExtensionsAndMailboxes)
{
    CSiteDirectory directory;
    FillDirectory(directory);
    for (int accepted : {201, 301, 501})
        EXPECT_TRUE(IsValidVoicemailTarget(&directory, accepted)) << accepted;
    // Zero has to be refused because LeadingNumber() returns it for text that does not begin with
    // a digit.
    for (int refused : {401, 81, 11, 0, 777})
        EXPECT_FALSE(IsValidVoicemailTarget(&directory, refused)) << refused;
    EXPECT_FALSE(IsValidVoicemailTarget(nullptr, 201));
    // Reading stops at the first character that is not a digit, and a value too large for an int
    // is held at INT_MAX instead of wrapping round.
    EXPECT_EQ(LeadingNumber("201abc"), 201);
    EXPECT_EQ(LeadingNumber("x1"), 0);
    EXPECT_EQ(LeadingNumber("99999999999999"), INT_MAX);
}

TEST(CallRules, PageDialStrings)
{
    CSiteDirectory directory;
    FillDirectory(directory);
    // Kind 0 pages a ring group (*85 and its number), 1 an extension (*84 and its number), and 2
    // dials *0 whatever the text. The result is the dial string when accepted, otherwise the
    // message.
    struct Case
    {
        int kind;
        const char* text;
        PageCheck check;
        const char* result;
    };
    const Case cases[] = {
        {0, "401", PageCheck::Accepted, "*85401"},
        {0, "201", PageCheck::Invalid,
         "Extension 201 is not a valid ring group. Please check and try again."},
        {0, "", PageCheck::Empty, "Please fill all data."},
        {1, "202", PageCheck::Accepted, "*84202"},
        {1, "301", PageCheck::Invalid,
         "Extension 301 is not a valid extension for paging. Please check and try again."},
        {1, "402", PageCheck::Invalid,
         "Extension 402 is not a valid extension for paging. Please check and try again."},
        {2, "", PageCheck::Accepted, "*0"},
        {2, "123", PageCheck::Accepted, "*0"},
    };
    for (const Case& c : cases)
    {
        CString dial, message;
        EXPECT_EQ(MakePageDialString(&directory, c.kind, c.text, dial, message), c.check) << c.text;
        EXPECT_EQ(std::string(c.check == PageCheck::Accepted ? dial.GetString() : message.GetString()),
                  c.result);
    }
}

TEST(CallRules, BrowseRowsInKindOrderWithoutUnregisteredExtensions)
{
    CSiteDirectory directory;
    FillDirectory(directory);
    // The flags choose the kinds. Rows come grouped by kind, extensions, then remote extensions,
    // then ring groups, and by number within each.
    auto rows = BuildPartyRows(kPartyLocal | kPartyRemote | kPartyRingGroup, directory);
    std::vector<std::string> numbers;
    for (const auto& row : rows)
        numbers.emplace_back(row.number.GetString());
    EXPECT_EQ(numbers, (std::vector<std::string>{"201", "202", "203", "301", "401", "402"}));
    rows = BuildPartyRows(kPartyHuntGroup | kPartyMailbox, directory);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].number, "81");
    EXPECT_EQ(rows[3].name, "Main Mailbox");
}

TEST(CallRules, ParkedDurations)
{
    // Hours appear only from one hour on: 307 seconds is 05:07, while 3723 is 3600 + 2 * 60 + 3
    // and so 01:02:03. A negative time is shown as zero.
    EXPECT_EQ(FormatParkedDuration(5 * 60 + 7), "05:07");
    EXPECT_EQ(FormatParkedDuration(3723), "01:02:03");
    // A day and more keeps counting hours.
    EXPECT_EQ(FormatParkedDuration(25 * 3600 + 123), "25:02:03");
    EXPECT_EQ(FormatParkedDuration(-4), "00:00");
}
