// "STATUS=" packets: grammar, entity words, raw states, the status mirror and the fan-outs.
#include "PbxLinkTestSupport.h"

#include "Logger.h"

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>

// Each word is four hex digits, low byte first: 0100 and 0100 are version 1 and count 1, and 0140
// is 0x4001, which is type 4, unit nibble 0 (unit 1) and jack 1. The last word is the raw state 0,
// which maps to on-hook, status 2. The table slots count from 0, hence (0,0).
TEST(StatusPacket, TheDocumentedExampleSetsExtension11001OnHook)
{
    ConnectorFixture f;
    f.Event("STATUS=010001000140000000000000");
    EXPECT_EQ(f.recorder.ExtensionStatusAt(0, 0), ExtensionOnHook);
    EXPECT_EQ(LinkCalls(f.recorder),
              (std::vector<std::string>{"SetExtensionStatus(0,0,2)", "PublishExtensionStatus()"}));
}

TEST(StatusPacket, GrammarCases)
{
    // One entry is four words, 16 digits: the entity first and the raw state last. Raw 7 becomes
    // extension status 7, which the loop below looks for.
    const std::string entry = WordText(Entity(4, 1, 1)) + WordText(0) + WordText(0) + WordText(7);
    struct Case
    {
        std::string event;
        bool applied;
    };
    // A packet needs the exact prefix at the start of the text, version 1 in the low nibble and at
    // least one whole entry. What follows the last whole entry is dropped without spoiling the
    // entries before it.
    const Case cases[] = {
        {"STATUS=" + WordText(1) + WordText(1) + entry, true},
        {"STATUS=" + WordText(1) + WordText(9) + entry, true},       // the count is only logged
        {"STATUS=" + WordText(0x31) + WordText(1) + entry, true},    // version is the low nibble
        {"STATUS=" + WordText(1) + WordText(1) + entry + "A", true}, // 1-3 leftover characters
        {"STATUS=" + WordText(1) + WordText(1) + entry + "ABC", true},
        {"STATUS=" + WordText(1) + WordText(1) + entry + WordText(5), true}, // 1-3 leftover words
        {"STATUS=" + WordText(1) + WordText(1) + entry + WordText(5) + WordText(5) + WordText(5), true},
        {"STATUS=" + WordText(1) + WordText(1) + entry + " trailing text", true},
        {"STATUS=" + WordText(1) + WordText(1) + entry + "\r\nmore\n", true}, // line breaks after it
        {" STATUS=" + WordText(1) + WordText(1) + entry, false},              // nothing before it
        {"status=" + WordText(1) + WordText(1) + entry, false},
        {"STATUS=010001000140", false},                 // a header and one word
        {"STATUS=" + WordText(1) + WordText(1), false}, // fewer than 12 digits
        {"STATUS=" + WordText(1) + WordText(1) + WordText(Entity(4, 1, 1)) + WordText(0) + WordText(0),
         false},
        {"STATUS=" + WordText(2) + WordText(1) + entry, false}, // version 2
        {"STATUS=" + WordText(0) + WordText(1) + entry, false},
        {"STATUS=zz" + WordText(1) + WordText(1) + entry, false}, // must start with hex digits
        {"STATUS=", false},
    };
    for (const Case& c : cases)
    {
        ConnectorFixture f;
        f.Event(c.event);
        EXPECT_EQ(f.recorder.HasCall("SetExtensionStatus(0,0,7)"), c.applied) << c.event;
        // A refused packet must not publish either, so both calls have to agree with the expected
        // outcome.
        EXPECT_EQ(f.recorder.HasCall("PublishExtensionStatus()"), c.applied) << c.event;
    }

    ConnectorFixture lower;
    // Jack 0x7E puts a letter into the digits, so that lower case makes a difference; jack 126
    // lands in slot 125.
    std::string text = "STATUS=" + WordText(1) + WordText(1) + WordText(Entity(4, 1, 0x7E)) + WordText(0) +
                       WordText(0) + WordText(7);
    // Starts at 7, just after "STATUS=", because the prefix itself must stay in upper case.
    for (size_t i = 7; i < text.size(); ++i)
        text[i] = static_cast<char>(text[i] >= 'A' && text[i] <= 'F' ? text[i] - 'A' + 'a' : text[i]);
    lower.Event(text);
    EXPECT_TRUE(lower.recorder.HasCall("SetExtensionStatus(0,125,7)"));
}

// Both arrays are indexed by the raw state. The two mappings differ: raw 8 is 7 for an extension
// but 5 for a line, and raw 17 and 18 are 7 for an extension but 0 for a line. Raw values without
// a meaning, such as 19 or 0x0FFF, give 0.
TEST(StatusPacket, RawStatesMapOntoTheVocabularies)
{
    const int extension[] = {2, 3, 3, 3, 3, 4, 5, 7, 7, 6, 9, 10, 0, 0, 12, 13, 14, 7, 7, 0, 0};
    const int line[] = {2, 3, 3, 1, 4, 4, 9, 7, 5, 8, 10, 11, 0, 0, 12, 13, 14, 0, 0, 0, 0};
    for (int raw = 0; raw <= 20; ++raw)
    {
        EXPECT_EQ(CBoxConnector::StatusToExtensionStatus(static_cast<BoxEntityState>(raw)), extension[raw])
            << raw;
        EXPECT_EQ(CBoxConnector::StatusToLineStatus(static_cast<BoxEntityState>(raw)), line[raw]) << raw;
    }
    EXPECT_EQ(CBoxConnector::StatusToExtensionStatus(0x0FFF), 0);
    EXPECT_EQ(CBoxConnector::StatusToLineStatus(0x0FFF), 0);
}

TEST(StatusPacket, EntityWordsGiveResourceUrls)
{
    struct Case
    {
        unsigned type, unit, jack;
        int url;
    };
    // The numbering depends on the type. Type 2 is unit * 10 + jack, so 4/8 gives 48, and type 3
    // adds 40 to that, giving 88. Type 4 is 10000 + unit * 1000 + jack, so 2/5 would give 12005.
    // Type 12 is 800 + unit * 100 + jack, so 4/32 gives 1232. Types 0 and 13 to 15 give 0. The
    // last case shows that this conversion does not limit unit or jack to the table sizes.
    const Case cases[] = {
        {1, 1, 5, 705},      {2, 1, 1, 11},      {2, 4, 8, 48},     {3, 1, 1, 51},     {3, 4, 8, 88},
        {4, 1, 1, 11001},    {6, 2, 128, 12128}, {5, 1, 1, 21001},  {7, 4, 64, 24064}, {8, 1, 0, 41000},
        {8, 3, 9, 43009},    {9, 1, 1, 501},     {10, 1, 9, 30009}, {11, 1, 3, 253},   {12, 1, 1, 901},
        {12, 4, 32, 1232},   {0, 1, 1, 0},       {13, 1, 1, 0},     {14, 2, 2, 0},     {15, 16, 255, 0},
        {4, 16, 255, 26255},
    };
    for (const Case& c : cases)
    {
        int unit = 0, jack = 0;
        EXPECT_EQ(CBoxConnector::GetNumericURLFromStatusData(
                      static_cast<WORD>(Entity(c.type, c.unit, c.jack)), unit, jack),
                  c.url)
            << c.type << "/" << c.unit << "/" << c.jack;
        // Unit and jack are filled in even when the type has no URL and the result is 0.
        EXPECT_EQ(unit, static_cast<int>(c.unit));
        EXPECT_EQ(jack, static_cast<int>(c.jack));
    }
}

TEST(StatusPacket, EntriesWriteTheRightSlots)
{
    struct Case
    {
        StatusReportEntry entry;
        std::vector<std::string> calls;
    };
    // An entry gives a source, a raw state and an optional flag. For an extension the flag
    // overrides the mapped state, so raw 7 is written as 11. For a line it is only passed on as
    // the last argument, and the mapped state stays.
    const Case cases[] = {
        // Extensions: the flag is do-not-disturb whatever the raw state.
        {{Entity(4, 1, 1), 7}, {"SetExtensionStatus(0,0,7)", "PublishExtensionStatus()"}},
        {{Entity(4, 1, 1), 7, true}, {"SetExtensionStatus(0,0,11)", "PublishExtensionStatus()"}},
        {{Entity(4, 4, 128), 18}, {"SetExtensionStatus(3,127,7)", "PublishExtensionStatus()"}},
        {{Entity(4, 2, 5), 8}, {"SetExtensionStatus(1,4,7)", "PublishExtensionStatus()"}},
        // Lines: the flag is the inbound flag; analog jack j at j-1, VoIP at j+7, PRI at j+31.
        {{Entity(2, 1, 1), 5, true}, {"SetLineStatus(0,0,4,1)", "PublishLineStatus()"}},
        {{Entity(2, 1, 1), 8}, {"SetLineStatus(0,0,5,0)", "PublishLineStatus()"}},
        {{Entity(2, 1, 1), 18}, {"SetLineStatus(0,0,0,0)", "PublishLineStatus()"}},
        {{Entity(2, 3, 8), 14}, {"SetLineStatus(2,7,12,0)", "PublishLineStatus()"}},
        {{Entity(3, 2, 1), 7}, {"SetLineStatus(1,8,7,0)", "PublishLineStatus()"}},
        {{Entity(3, 2, 1), 14}, {}}, // an unregistered VoIP port changes nothing
        {{Entity(12, 4, 32), 7, true}, {"SetLineStatus(3,63,7,1)", "PublishLineStatus()"}},
        {{Entity(12, 1, 1), 14}, {}},
        // Other entity types carry no status.
        {{Entity(5, 1, 1), 7}, {}},
        {{Entity(8, 1, 1), 7}, {}},
        {{Entity(9, 1, 1), 10}, {}},
        {{Entity(10, 1, 1), 5}, {}},
        {{Entity(0, 1, 1), 7}, {}},
        // Units and jacks outside the tables are skipped.
        {{Entity(4, 5, 1), 7}, {}},
        {{Entity(4, 16, 1), 7}, {}},
        {{Entity(4, 1, 0), 7}, {}},
        {{Entity(4, 1, 129), 7}, {}},
        {{Entity(4, 1, 255), 7}, {}},
        {{Entity(2, 1, 0), 7}, {}},
        {{Entity(2, 1, 9), 7}, {}},
        {{Entity(2, 9, 1), 7}, {}},
        {{Entity(3, 1, 9), 7}, {}},
        {{Entity(12, 1, 33), 7}, {}},
        {{Entity(12, 1, 0), 7}, {}},
    };
    for (const Case& c : cases)
    {
        ConnectorFixture f;
        f.Event(StatusPacket({c.entry}));
        // The whole list is compared, so an empty one also demands that nothing was published for
        // a skipped entry.
        EXPECT_EQ(LinkCalls(f.recorder), c.calls)
            << std::hex << c.entry.source << " raw " << std::dec << c.entry.raw;
        EXPECT_EQ(f.recorder.OutOfRangeWrites(), 0);
    }
}

// Publishing is per packet and per kind, not per entry. The three line entries of the first
// packet, analog and VoIP mixed, lead to one line publication and none for extensions.
TEST(StatusPacket, OnePacketFansOutOncePerKind)
{
    ConnectorFixture f;
    f.Event(StatusPacket({{Entity(2, 1, 1), 0}, {Entity(2, 1, 2), 5, true}, {Entity(3, 1, 1), 7}}));
    EXPECT_EQ(f.recorder.CountCalls("PublishLineStatus("), 1);
    EXPECT_EQ(f.recorder.CountCalls("PublishExtensionStatus("), 0);

    ConnectorFixture g;
    // The kinds alternate here, so publishing at each change of kind would show up as extra calls.
    g.Event(StatusPacket(
        {{Entity(4, 1, 1), 0}, {Entity(2, 1, 1), 0}, {Entity(4, 1, 2), 5}, {Entity(2, 1, 2), 0}}));
    EXPECT_EQ(g.recorder.CountCalls("PublishLineStatus("), 1);
    EXPECT_EQ(g.recorder.CountCalls("PublishExtensionStatus("), 1);
    EXPECT_EQ(g.recorder.CountCalls("SetLineStatus("), 2);
    EXPECT_EQ(g.recorder.CountCalls("SetExtensionStatus("), 2);
    // All writes come before the fan-outs.
    std::vector<std::string> calls = LinkCalls(g.recorder);
    // Two extension writes, two line writes and two publications make six. The assertion stops the
    // test before the fixed indexes below could run past the end.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[4], "PublishExtensionStatus()");
    EXPECT_EQ(calls[5], "PublishLineStatus()");
}

TEST(StatusPacket, StatusesInitialisedIsSignalledOnceWhenEveryPresentUnitReported)
{
    ConnectorFixture f;
    f.connector.SetBoxAvailability(1, true);
    f.connector.SetBoxAvailability(2, true);
    // The signal needs both the status and the hold status of each present unit. Setting the hold
    // part by hand leaves only the status packets to decide.
    f.connector.SetBoxHoldStatusInitialised(1);
    f.connector.SetBoxHoldStatusInitialised(2);

    f.Event(StatusPacket({{Entity(4, 1, 1), 0}}));
    EXPECT_FALSE(f.EventSet(EV_STATUSES_INITIALISED));
    // A line entry counts as a report of its unit just as an extension entry does.
    f.Event(StatusPacket({{Entity(2, 2, 1), 0}}));
    EXPECT_TRUE(f.EventSet(EV_STATUSES_INITIALISED));

    // Cleared so that a second signal would be visible; a further packet must not raise it again.
    f.recorder.GetConnectionEvent(EV_STATUSES_INITIALISED)->ResetEvent();
    f.Event(StatusPacket({{Entity(4, 2, 1), 0}}));
    EXPECT_FALSE(f.EventSet(EV_STATUSES_INITIALISED));
}

// With no unit marked present, "every present unit has reported" would hold trivially; that case
// must not count as initialised.
TEST(StatusPacket, NoUnitPresentNeverSignalsStatusesInitialised)
{
    ConnectorFixture f;
    f.Event(StatusPacket({{Entity(4, 1, 1), 0}}));
    EXPECT_FALSE(f.EventSet(EV_STATUSES_INITIALISED));
}

TEST(StatusPacket, AnExtensionOfAUnitAbsentAtConnectionRefreshesTheConfigurationOnce)
{
    ConnectorFixture f;
    f.connector.SetBoxAvailability(1, true);
    f.recorder.SetState(STATE_CONNECTED);
    f.Event(StatusPacket({{Entity(4, 1, 1), 0}}));
    EXPECT_EQ(f.recorder.CountCalls("ConfigurationChanged("), 0);

    // Unit 3 was not marked present, so its first extension entry asks for a refresh and also
    // marks the unit. That mark is what keeps the next packet from asking again.
    f.Event(StatusPacket({{Entity(4, 3, 1), 0}}));
    EXPECT_TRUE(f.recorder.HasCall("ConfigurationChanged()"));
    EXPECT_TRUE(f.connector.WasBoxPresentAtConnectPoint(3));
    f.Event(StatusPacket({{Entity(4, 3, 2), 0}}));
    EXPECT_EQ(f.recorder.CountCalls("ConfigurationChanged("), 1);

    // Lines of an absent unit, or any unit while not connected, do not refresh.
    ConnectorFixture g;
    g.recorder.SetState(STATE_CONNECTED);
    g.Event(StatusPacket({{Entity(2, 2, 1), 0}}));
    // Unit 2 is still absent here, so only the connection state holds back the refresh.
    g.recorder.SetState(STATE_CONNECTING);
    g.Event(StatusPacket({{Entity(4, 2, 1), 0}}));
    EXPECT_EQ(g.recorder.CountCalls("ConfigurationChanged("), 0);
}

// The largest frame holds about 4000 entries. Each entry may scan the whole relationship table;
// those scans must not log each relation they look at, or one packet writes hundreds of megabytes
// of log and keeps the link's loop busy for seconds.
TEST(StatusPacket, ALargestFramePacketLogsInProportionToItsEntries)
{
    ConnectorFixture f;
    std::vector<StatusReportEntry> entries;
    // Out of 65535 bytes, 7 go to "STATUS=" and 8 to the version and count words; at 16 digits an
    // entry, 65520 / 16 = 4095 entries fill the frame exactly.
    const unsigned count = (0xFFFF - 7 - 8) / 16;
    const unsigned established = 700;
    // The index, 0 to 3394, fits in the 12 bits below the type, so no two of these sources are
    // equal.
    for (unsigned i = 0; i < count - established; ++i) // ringing parties: every one a new relationship
        entries.push_back(StatusReportEntry{static_cast<int>((8u << 12) | i), 5, false, Entity(4, 1, 1)});
    // The units and jacks run through 512 extensions, so the last 188 of the 700 entries repeat
    // earlier ones.
    for (unsigned k = 0; k < established; ++k) // established calls: each one scans the table
        entries.push_back(StatusReportEntry{Entity(4, 1 + (k / 128) % 4, 1 + k % 128), 7, false, Entity(2, 1, 1)});
    const std::string event = StatusPacket(entries);
    ASSERT_LE(event.size(), 0xFFFFu);

    Logger& logger = Logger::Instance();
    // A roll-over during the packet would move output to another file and make the size difference
    // meaningless.
    logger.SetRollOverSizeForTesting(UINT64_MAX);
    // Lines still buffered from the setup must reach the file before the first size is taken.
    logger.Flush();
    const std::string path = logger.CurrentPath();
    auto size = [&path] { return std::filesystem::exists(path) ? std::filesystem::file_size(path) : 0; };
    const auto before = size();
    f.Event(event);
    logger.Flush();
    // No file at all when nothing was written.
    const auto written = size() - before;
    // Shows that the table really was large; otherwise the log limit would prove nothing.
    EXPECT_GT(f.recorder.RelationshipCount(), static_cast<size_t>(count - established));
    // The limit is 4096 * 4095, about 16.8 million bytes. Logging each relation in 700 scans of
    // 3395 relations would write some 2.4 million lines and exceed it.
    EXPECT_LT(written, 4096u * count) << written << " bytes of log for one packet";
}
