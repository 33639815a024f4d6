// The hold-queue texts of HoldQueueStatusInfo, as a table, and the questions asked of the map.
#include "HoldQueueParser.h"

#include <gtest/gtest.h>
#include <sstream>

namespace
{
// "ext:party/Q@since,party/H@since;ext:..." for comparing whole maps in one line.
std::string Describe(const HoldQueueMap& map)
{
    std::ostringstream out;
    for (const auto& [ext, entries] : map)
    {
        out << ext << ":";
        for (size_t i = 0; i < entries.size(); ++i)
            out << (i ? "," : "") << entries[i].number << "/" << (entries[i].queued ? "Q" : "H") << "@"
                << entries[i].since;
        out << ";";
    }
    return out.str();
}
} // namespace

TEST(HoldQueueParser, TextsIntoAnEmptyMap)
{
    struct Case
    {
        const char* text;
        const char* expected;
    } cases[] = {
        {"", ""},
        {"11001", ""},                                       // no ";"
        {"11001;11H", "11001:11/H@100;"},                    // a held line
        {"11001;11002Q,21H", "11001:11002/Q@100,21/H@100;"}, // a queued extension and a held line
        {"11001;", "11001:;"},                               // a queue that emptied
        {"11001;11H*12001;", "11001:11/H@100;12001:;"},      // two extensions
        {"11001;11H;12H", ""},                               // two ";" in a piece: ignored whole
        {"11001;11q", "11001:11/H@100;"},                    // lower-case q is not queued
        {"11001;11", "11001:11/H@100;"},                     // mark missing: last char is a digit
        {"11001;11H,,12H,", "11001:11/H@100,12/H@100;"},     // empty members skipped
        {"11001;11H,11H", "11001:11/H@100,11/H@100;"},       // duplicates give two entries
        {"99999;11H", ""},                                   // holder is no extension
        {"21001;901Q", "21001:901/Q@100;"},                  // remote extension, PRI channel
        {"30000;11H", ""},                                   // a ring group holds nothing
        {"11001;30000H,19H,0H,-11H,11H", "11001:11/H@100;"}, // invalid parties skipped
        {"11001;Q,H,;", ""},                                 // second ";" again
        {"11001;Q,H", "11001:;"},                            // members without ids
        {" 11001;11H", "11001:11/H@100;"},                   // leading blank, as atol reads it
        {"11001x;11H", "11001:11/H@100;"},                   // atol stops at the first non-digit
        {"99999999999999999999;11H", ""},                    // out of range
        {"11001;99999999999999999999H", "11001:;"},
        {"*;*11001;11H**", "11001:11/H@100;"}, // empty pieces around a good one
        {";", ""},
        {"11001;11H*11001;12H", "11001:12/H@100;"}, // the last piece for an extension wins
    };
    for (const Case& c : cases)
    {
        HoldQueueMap map;
        ParseHoldQueueStatus(c.text, map, 100);
        EXPECT_EQ(Describe(map), c.expected) << "text: \"" << c.text << "\"";
    }
}

TEST(HoldQueueParser, MergeKeepsFirstSeenEntriesAndOtherExtensions)
{
    HoldQueueMap map;
    ParseHoldQueueStatus("11001;11H,12Q*12001;21H", map, 100);
    // 11 stays against 11001 and keeps its time, now queued as the text says; 12 left; 13 is new;
    // 12001 is not named and keeps its queue.
    ParseHoldQueueStatus("11001;13H,11Q", map, 200);
    EXPECT_EQ(Describe(map), "11001:13/H@200,11/Q@100;12001:21/H@100;");
    // Queued, then held (answered and held while nothing was heard): held, from its first sight.
    ParseHoldQueueStatus("11001;13H,11H", map, 250);
    EXPECT_EQ(Describe(map), "11001:13/H@200,11/H@100;12001:21/H@100;");
    // Unchanged by texts that name nothing valid.
    ParseHoldQueueStatus("", map, 300);
    ParseHoldQueueStatus("garbage", map, 300);
    EXPECT_EQ(Describe(map), "11001:13/H@200,11/H@100;12001:21/H@100;");
    // A party seen under another extension is new there.
    ParseHoldQueueStatus("12001;21H,11H", map, 400);
    EXPECT_EQ(Describe(map), "11001:13/H@200,11/H@100;12001:21/H@100,11/H@400;");
    ParseHoldQueueStatus("11001;", map, 500);
    EXPECT_EQ(Describe(map), "11001:;12001:21/H@100,11/H@400;");
}

TEST(HoldQueueParser, ForExtensionKeepsOneKey)
{
    HoldQueueMap map;
    ParseHoldQueueStatusForExtension("11001;11H*12001;21H*13001;", map, 12001, 100);
    EXPECT_EQ(Describe(map), "12001:21/H@100;");
    ParseHoldQueueStatusForExtension("11001;11H", map, 12001, 200);
    EXPECT_EQ(Describe(map), "12001:21/H@100;");
    ParseHoldQueueStatusForExtension("11001;11H", map, 14001, 200);
    EXPECT_EQ(Describe(map), "");
}

TEST(HoldQueueParser, NewEntries)
{
    HoldQueueMap oldMap, newMap, emptyQueue;
    ParseHoldQueueStatus("11001;11H,12H", oldMap, 100);
    ParseHoldQueueStatus("11001;12H,13Q,11002H", newMap, 200);
    ParseHoldQueueStatus("11001;", emptyQueue, 100);

    auto numbers = [](const std::vector<HoldQueueEntry>& entries)
    {
        std::string out;
        for (const auto& e : entries)
            out += std::to_string(e.number) + (e.queued ? "Q " : "H ");
        return out;
    };
    EXPECT_EQ(numbers(GetNewHoldQueueEntries(oldMap, 11001, newMap)), "13Q 11002H ");
    EXPECT_EQ(numbers(GetNewHoldQueueEntries(HoldQueueMap(), 11001, newMap)), "12H 13Q 11002H ");
    EXPECT_EQ(numbers(GetNewHoldQueueEntries(emptyQueue, 11001, newMap)), "12H 13Q 11002H ");
    EXPECT_EQ(numbers(GetNewHoldQueueEntries(oldMap, 11001, HoldQueueMap())), "");
    EXPECT_EQ(numbers(GetNewHoldQueueEntries(oldMap, 12001, newMap)), "");
    EXPECT_EQ(numbers(GetNewHoldQueueEntries(newMap, 11001, oldMap)), "11H ");
}

TEST(HoldQueueParser, OwnerAndLookups)
{
    HoldQueueMap map;
    ParseHoldQueueStatus("12001;11H,21H*11005;11Q", map, 100);
    int owner = -1;
    EXPECT_TRUE(FindHoldQueueOwner(11, owner, map));
    EXPECT_EQ(owner, 11005); // held against two: the lower URL id
    EXPECT_TRUE(FindHoldQueueOwner(21, owner, map));
    EXPECT_EQ(owner, 12001);
    EXPECT_FALSE(FindHoldQueueOwner(31, owner, map));
    EXPECT_EQ(owner, 0);

    std::vector<HoldQueueEntry> entries(1);
    EXPECT_FALSE(GetHoldQueueEntries(map, 13001, entries));
    EXPECT_EQ(entries.size(), 1u); // left as it was
    EXPECT_TRUE(GetHoldQueueEntries(map, 12001, entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].number, 21);

    HoldQueueEntry found;
    EXPECT_TRUE(FindExistingHoldQueueEntry(11005, 11, found, map));
    EXPECT_TRUE(found.queued);
    EXPECT_EQ(found.since, 100);
    EXPECT_FALSE(FindExistingHoldQueueEntry(11005, 21, found, map));
    EXPECT_FALSE(FindExistingHoldQueueEntry(30000, 11, found, map)); // no extension
    EXPECT_FALSE(FindExistingHoldQueueEntry(11005, 19, found, map)); // no party id
}
