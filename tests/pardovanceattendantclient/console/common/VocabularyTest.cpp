// The pure look-ups of the main window: status predicates and texts, icon groups, converters of
// server values, number and duration formats, line indexes, the call-log bits of the list of own
// calls and the view-preferences text.
#include "ConsoleVocabulary.h"
#include "MyCallsRows.h"
#include "ConsoleModel.h"
#include "ViewPreferences.h"

#include <gtest/gtest.h>

TEST(Vocabulary, StatusesThatCarryACall)
{
    // Runs over the whole enumeration, so a status added later is expected to carry no call until
    // it is listed here on purpose.
    for (int status = 0; status < EXTENSION_STATUS_COUNT; ++status)
    {
        // The set has a gap: 8 carries no call though 7 and 9 do, so a plain range check would
        // fail. 14 is left out as well, although the tooltip test gives it a ringing text.
        bool expected =
            status == 4 || status == 5 || status == 6 || status == 7 || status == 9 || status == 10;
        EXPECT_EQ(ExtensionStatusIncludesCallInfo(status), expected) << status;
    }
    // For lines the set is one unbroken range. It takes in 6, whose tooltip text is "Not Active",
    // so that text does not tell whether a line status carries a call.
    for (int status = 0; status < LINE_STATUS_COUNT; ++status)
        EXPECT_EQ(LineStatusIncludesCallInfo(status), status >= 4 && status <= 11) << status;
}

TEST(Vocabulary, TooltipStatusTexts)
{
    // 99 stands for a value outside the enumeration: it must fall back to the same text as the
    // idle statuses.
    const std::pair<int, const char*> extensions[] = {
        {4, "Ringing"},    {5, "On Hold"},      {6, "Connected to Voice Mail"}, {7, "Connected"},
        {9, "Parked"},     {10, "Hold Notify"}, {14, "Dial PickUp Ring"},       {2, "Not Active"},
        {3, "Not Active"}, {99, "Not Active"}};
    for (const auto& [status, text] : extensions)
        EXPECT_EQ(GetExtensionStatusTextForTooltip(status), text) << status;
    const std::pair<int, const char*> lines[] = {{4, "Calling"},
                                                 {5, "Playing Auto Attendant"},
                                                 {6, "Not Active"},
                                                 {7, "Connected"},
                                                 {8, "Connected to Voice Mail"},
                                                 {9, "On Hold"},
                                                 {10, "Parked"},
                                                 {11, "Hold Notify"},
                                                 {0, "Not Active"}};
    for (const auto& [status, text] : lines)
        EXPECT_EQ(GetLineStatusTextForTooltip(status), text) << status;
}

TEST(Vocabulary, IconGroupOfEachExtensionStatus)
{
    // Indexed by status, and several statuses share a group: 4, 10 and 14 use 10000, 5 and 9 use
    // 40000. If the count grows, the language fills the new elements with 0, so a new status is
    // expected in group 0 until a value is added.
    const int expected[EXTENSION_STATUS_COUNT] = {0,     0,     20000, 30000, 10000, 40000,
                                                  50000, 30000, 30000, 40000, 10000, 60000,
                                                  70000, 70000, 10000, 0,     0};
    for (int status = 0; status < EXTENSION_STATUS_COUNT; ++status)
        EXPECT_EQ(ExtensionStatusGroupBase(status), expected[status]) << status;
}

TEST(Vocabulary, ConvertersKeepTheKnownRange)
{
    struct Case
    {
        // A plain function pointer lets one loop check all the converters, which therefore must
        // keep the int to int signature.
        int (*convert)(int);
        // Both bounds are inclusive. The neutral value lies outside them in each row, so a caller
        // can tell it from a known value.
        int low, high, neutral;
    };
    const Case cases[] = {{ToServerConnectionState, 0, 4, -1},
                          {ToBoxConnectionClosingReason, 1, 14, 0},
                          {ToReconnectionState, 0, 2, -1},
                          {ToServerConnectionEvent, 1, 2, 0},
                          {ToUserType, 0, 2, 3},
                          {ToUpdateRequirement, 1, 2, 0}};
    for (const Case& c : cases)
    {
        for (int v = c.low; v <= c.high; ++v)
            EXPECT_EQ(c.convert(v), v);
        // In most rows the neutral value is itself next to the range: for 1 to 14 with neutral 0,
        // low - 1 gives 0 whether the value was passed through or replaced. The other edge and the
        // two extremes below are what prove the fallback.
        EXPECT_EQ(c.convert(c.low - 1), c.neutral);
        EXPECT_EQ(c.convert(c.high + 1), c.neutral);
        // The extremes also catch a converter that narrows its argument before checking it: the
        // low 16 bits of INT32_MIN are 0, a known value in the rows that start at 0.
        EXPECT_EQ(c.convert(INT32_MIN), c.neutral);
        EXPECT_EQ(c.convert(INT32_MAX), c.neutral);
    }
}

TEST(Vocabulary, ServerStateToPbxLinkFlag)
{
    // Starts false and has to stay so up to state 4, which comes last because it is the one that
    // raises the flag.
    bool unchanged = false;
    EXPECT_TRUE(ServerStateMeansConnected(0, &unchanged));
    EXPECT_FALSE(unchanged);
    EXPECT_TRUE(ServerStateMeansConnected(3, &unchanged));
    // -1 is what ToServerConnectionState returns for a value it does not know, so an unknown state
    // reads as not connected.
    for (int state : {-1, 1, 2})
    {
        EXPECT_FALSE(ServerStateMeansConnected(state, &unchanged)) << state;
        EXPECT_FALSE(unchanged);
    }
    // The result is not checked here: for state 4 the answer is in the flag.
    ServerStateMeansConnected(4, &unchanged);
    EXPECT_TRUE(unchanged);
}

TEST(Vocabulary, CallDurations)
{
    EXPECT_EQ(FormatCallDuration(0), "00:00");
    EXPECT_EQ(FormatCallDuration(5), "00:05");
    EXPECT_EQ(FormatCallDuration(600), "10:00");
    // The last value without an hour part; from 3600 on the hours appear, unpadded. 3700 is 1
    // hour, 1 minute and 40 seconds, hence "1:01:40".
    EXPECT_EQ(FormatCallDuration(3599), "59:59");
    EXPECT_EQ(FormatCallDuration(3700), "1:01:40");
    // A day or more keeps counting hours.
    EXPECT_EQ(FormatCallDuration(90000), "25:00:00");
    // A negative duration is shown as zero, not with a minus sign.
    EXPECT_EQ(FormatCallDuration(-3), "00:00");
}

// One number reads one way whichever caller-id form wrote it: the grouping goes by the digits, not
// by the dashes, blanks or brackets the text came with.
TEST(Vocabulary, CallerNumberGrouping)
{
    // The digit count picks the form: 6 gives 3-3, 7 gives 3-4, 10 gets a bracketed area code, and
    // 11 needs a leading 1 or 011. "0114477" has seven digits and so is grouped as 3-4 in spite of
    // its 011, while "01144776655" gets "(011)". "26135551234" has eleven digits but neither
    // prefix, so it is left alone.
    const std::pair<const char*, const char*> cases[] = {
        {"5551234", "555-1234"},
        {"555-1234", "555-1234"},
        {"555 1234", "555-1234"},
        {"555123", "555-123"},
        {"6135551234", "(613) 555-1234"},
        {"613-555-1234", "(613) 555-1234"},
        {"(613) 555-1234", "(613) 555-1234"},
        {"613.555.1234", "(613) 555-1234"},
        {" 613 555 1234 ", "(613) 555-1234"},
        {"2134567890", "(213) 456-7890"},
        {"16135551234", "1-(613) 555-1234"},
        {"1-613-555-1234", "1-(613) 555-1234"},
        {"1 (613) 555-1234", "1-(613) 555-1234"},
        {"0114477", "011-4477"},
        {"01144776655", "(011) 44776655"},
        {"011-44-77-66-55", "(011) 44776655"},
        // Other lengths, and texts that are not only a number, stay as received.
        {"1-555-1234", "1-555-1234"},
        {"555123456", "555123456"},
        {"26135551234", "26135551234"},
        {"201", "201"},
        {"", ""},
        {"--", "--"},
        {"+15551234", "+15551234"},
        {"+1 613 555 1234", "+1 613 555 1234"},
        {"613-555-1234 x22", "613-555-1234 x22"},
        {"<inbound>", "<inbound>"},
        {"Unavailable", "Unavailable"},
    };
    for (const auto& [number, shown] : cases)
        EXPECT_EQ(FormatCallerNumber(number), shown) << number;
}

// What a caller id says of the caller, as Current Calls, a tile's tooltip and a line's show it.
TEST(Vocabulary, CallerWordsSayWhatIsKnownInPlainWords)
{
    struct Case
    {
        const char* name;
        const char* number;
        const char* shownName;
        const char* shownNumber;
        const char* line; // joined by " - "
    };
    // What the name becomes depends on the number too: " Private name" beside a number gives an
    // empty name, while " Private number" without one is itself shown as the name. A real name
    // after such a phrase wins, even with no blank between them. "(long distance)" stays behind a
    // real name but is dropped when it stands alone. With neither part known the name becomes
    // "Unknown caller", so the line is not empty.
    const Case cases[] = {
        {"Alice", "6135551234", "Alice", "6135551234", "Alice - (613) 555-1234"},
        {"JOHN DOE (long distance)", "555-123-4567", "JOHN DOE (long distance)", "555-123-4567",
         "JOHN DOE (long distance) - (555) 123-4567"},
        // The number alone, without the link's stand-in for the name.
        {"<inbound>", "(613) 555-1701", "", "(613) 555-1701", "(613) 555-1701"},
        {"Unavailable", "613-555-0000", "", "613-555-0000", "(613) 555-0000"},
        {" Private name", "555-1234", "", "555-1234", "555-1234"},
        {" Name unavailable\r", "6135551701", "", "6135551701", "(613) 555-1701"},
        {" (long distance)", "6135551701", "", "6135551701", "(613) 555-1701"},
        // A caller who withheld the number.
        {" Private number", "<inbound>", "Private number", "", "Private number"},
        {" Private number\r Name unavailable\r", "<inbound>", "Private number", "", "Private number"},
        {" Private number Name unavailable", "", "Private number", "", "Private number"},
        {" Private numberJOHN DOE", "<inbound>", "JOHN DOE", "", "JOHN DOE"},
        // Nothing known.
        {"", "", "Unknown caller", "", "Unknown caller"},
        {"<inbound>", "<inbound>", "Unknown caller", "", "Unknown caller"},
        {" Number unavailable", "<inbound>", "Unknown caller", "", "Unknown caller"},
        {" Number unavailable\r Name unavailable\r", "", "Unknown caller", "", "Unknown caller"},
        {"\r", " ", "Unknown caller", "", "Unknown caller"},
        // A call placed by the console: the number dialled.
        {"<outbound>", "5550123", "", "5550123", "555-0123"},
        {"<outbound>", "<outbound>", "Unknown caller", "", "Unknown caller"},
        // A name only.
        {"Support", "", "Support", "", "Support"},
    };
    for (const Case& c : cases)
    {
        // Several rows share a name or a number, so a failure has to print both to point at its
        // row.
        SCOPED_TRACE(std::string("name \"") + c.name + "\", number \"" + c.number + "\"");
        const SCallerWords words = CallerWords(c.name, c.number);
        EXPECT_EQ(words.name, c.shownName);
        EXPECT_EQ(words.number, c.shownNumber);
        // The separator appears when both parts are present: "Support" alone gets no dash.
        EXPECT_EQ(CallerWordsText(words, " - "), c.line);
    }
    EXPECT_EQ(CallerWordsText(CallerWords("Alice", "6135551234"), " "), "Alice (613) 555-1234");
}

TEST(MyCallsRowsBits, TypeStatusAndDurationTexts)
{
    EXPECT_EQ(CMyCallsRows::TypeBitsForText("Inbound"), CallLogTypeInbound);
    EXPECT_EQ(CMyCallsRows::TypeBitsForText("Outbound"), CallLogTypeOutbound);
    EXPECT_EQ(CMyCallsRows::TypeBitsForText("Intercom"), CallLogTypeIntercom);
    // A blank type text counts as an intercom call.
    EXPECT_EQ(CMyCallsRows::TypeBitsForText(" "), CallLogTypeIntercom);

    // The type is looked at before the state: a connected intercom call gets the intercom bit, not
    // the connected one.
    EXPECT_EQ(CMyCallsRows::StatusBitsFor("Intercom", ECallState::Connected), CallLogStatusIntercom);
    // An inbound call that is still ringing counts as missed, since it has not been answered.
    EXPECT_EQ(CMyCallsRows::StatusBitsFor("Inbound", ECallState::Ringing), CallLogStatusMissed);
    EXPECT_EQ(CMyCallsRows::StatusBitsFor("Inbound", ECallState::Connected), CallLogStatusConnected);
    EXPECT_EQ(CMyCallsRows::StatusBitsFor("Outbound", ECallState::Initiated), CallLogStatusInitiated);
    EXPECT_EQ(CMyCallsRows::StatusBitsFor("Inbound", ECallState::Queued), CallLogStatusQueued);
    EXPECT_EQ(CMyCallsRows::StatusBitsFor("Inbound", ECallState::Parked), CallLogStatusOther);

    EXPECT_EQ(CMyCallsRows::DurationTextToSeconds("00:02"), 2);
    // 1 * 3600 + 5 * 60 + 9 = 3909.
    EXPECT_EQ(CMyCallsRows::DurationTextToSeconds("01:05:09"), 3909);
    // Each part needs two digits, so the one-digit hour that FormatCallDuration writes is not read
    // back. 0 is the answer for any text refused here, the same as for a call of no length.
    EXPECT_EQ(CMyCallsRows::DurationTextToSeconds("1:05:09"), 0);
    EXPECT_EQ(CMyCallsRows::DurationTextToSeconds("0:02"), 0);
    EXPECT_EQ(CMyCallsRows::DurationTextToSeconds("00:00:00:01"), 0);
    EXPECT_EQ(CMyCallsRows::DurationTextToSeconds(""), 0);
}

TEST(ViewPreferencesText, ReadWriteAndMerge)
{
    CViewPreferences prefs;
    // One entry for each reading rule: the letter may be lower case, a missing value means shown,
    // and another letter or a surplus field means hidden. Empty entries are skipped, and 99 is not
    // taken up at all.
    prefs.Read(";11001,F;11002,t;11003;11004,X;11005,T,1;99,T;;30000,T;");
    EXPECT_FALSE(prefs.IsViewEnabled(11001));
    EXPECT_TRUE(prefs.IsViewEnabled(11002));
    EXPECT_TRUE(prefs.IsViewEnabled(11003));
    EXPECT_FALSE(prefs.IsViewEnabled(11004));
    EXPECT_FALSE(prefs.IsViewEnabled(11005));
    EXPECT_FALSE(prefs.IsViewEnabled(99));
    EXPECT_TRUE(prefs.IsViewEnabled(30000));
    // Writing normalises the text: "t" and the missing value become T, "X" and "T,1" become F, and
    // 99 is gone.
    EXPECT_EQ(prefs.Write(), ";11001,F;11002,T;11003,T;11004,F;11005,F;30000,T;");

    // Merging keeps the stored choices and shows what appeared since.
    prefs.Read(";11001,F;");
    // 11001 is in the stored text and keeps its F; the other three ids are not, so they start as
    // shown.
    prefs.Merge(";11001,F;", {11001, 11002, 12, 21001});
    EXPECT_FALSE(prefs.IsViewEnabled(11001));
    EXPECT_TRUE(prefs.IsViewEnabled(11002));
    EXPECT_TRUE(prefs.IsViewEnabled(12));
    EXPECT_TRUE(prefs.IsViewEnabled(21001));

    CViewPreferences all;
    // An empty text shows the views by default, yet not for any id whatever: 11129 below stays
    // off.
    all.Read("");
    EXPECT_TRUE(all.IsViewEnabled(11001));
    EXPECT_TRUE(all.IsViewEnabled(14128));
    EXPECT_TRUE(all.IsViewEnabled(24064));
    EXPECT_TRUE(all.IsViewEnabled(1232));
    EXPECT_FALSE(all.IsViewEnabled(11129));
}
