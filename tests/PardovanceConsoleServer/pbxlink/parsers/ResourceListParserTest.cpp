/*
 * Builds resource-list replies from parts and checks what CResourceListParser::Parse makes of
 * them. The tests take a Lists, whose defaults form a well-formed reply, change the parts they are
 * about, and join them with Text(). Describe then flattens the parsed entries into one string, so
 * kind, order and fields are compared together. Two outcomes are kept apart: a wrong count or a
 * refused entry shortens only its own list and Parse still returns true, while a reply whose
 * overall shape does not match returns false and leaves no entries.
 */
#include "ResourceListParser.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// One reply in parts, each vector holding the entries of one section without line ends, so a test
// can replace one section and leave the other five valid.
struct Lists
{
    std::vector<std::string> lexts{"11001:201:Reception:Analog:0A01", "11002:202:Sales:Sip:8B02"};
    std::vector<std::string> lines{"11:Trunk 1", "901:PRI 1"};
    std::vector<std::string> rgs{"30000:300:All"};
    std::vector<std::string> rexts{"21001:401:Home"};
    std::vector<std::string> hgs{"81:Support"};
    std::vector<std::string> gvms{"41000:500:Main"};
    // Declared counts; -1 means the real number of entries.
    int lextCount = -1, lineCount = -1, rgCount = -1, rextCount = -1, hgCount = -1, gvmCount = -1;
    std::string before;
    std::string after;

    std::string Text() const
    {
        std::string text = before;
        auto section = [&](const char* head, const std::vector<std::string>& entries, int count, bool first)
        {
            if (!first)
                text += "\r\n";
            // A negative count gives way to the vector's size. Setting one makes the header
            // disagree with its entries: lextCount = 3 over two entries writes "EXT:3".
            text += head + std::to_string(count < 0 ? static_cast<int>(entries.size()) : count);
            for (const auto& entry : entries)
                text += "\r\n" + entry;
        };
        section("EXT:", lexts, lextCount, true);
        section("LINE:", lines, lineCount, false);
        section("RINGGROUPS:", rgs, rgCount, false);
        section("REMOTE EXT:", rexts, rextCount, false);
        section("HUNT GROUPS:", hgs, hgCount, false);
        section("GENERAL MB:", gvms, gvmCount, false);
        return text + "\r\n\r\nOK" + after;
    }
};

// The type is printed as its number, so renumbering the resource types changes the expected
// strings. The last two fields of an extension entry, such as "Analog:0A01", do not show up here.
std::string Describe(const std::vector<ResourceEntry>& resources)
{
    std::ostringstream text;
    for (const auto& r : resources)
        text << r.type << ":" << r.url << "/" << r.displayName << "/" << r.name << "|";
    return text.str();
}

// The order is the parser's, not the reply's: lines come second in the text but last here. Entries
// with only a number and a label repeat the number as display name, so "81:Support" reads
// "4:81/81/Support".
const char kGolden[] =
    "0:11001/201/Reception|0:11002/202/Sales|1:21001/401/Home|4:81/81/Support|3:30000/300/All|"
    "5:41000/500/Main|2:11/11/Trunk 1|6:901/901/PRI 1|";

TEST(ResourceListParserTest, ARealReplyFillsEveryKind)
{
    std::vector<ResourceEntry> resources;
    ASSERT_TRUE(CResourceListParser::Parse(CString(Lists().Text()), resources));
    EXPECT_EQ(Describe(resources), kGolden);
}

TEST(ResourceListParserTest, TextAroundTheListAndLineEndsInsideItAreAccepted)
{
    // "." has to match line ends for this to hold.
    Lists lists;
    lists.before = "\r\nAT|T\r\n";
    lists.after = "\r\n\r\nmore\r\n";
    std::vector<ResourceEntry> resources;
    ASSERT_TRUE(CResourceListParser::Parse(CString(lists.Text()), resources));
    EXPECT_EQ(Describe(resources), kGolden);
}

TEST(ResourceListParserTest, EntryFormsOfEveryKind)
{
    Lists lists;
    lists.lexts = {"11001:201::Analog:0A01", "14128:99999:Long label with blanks.,;-!:Sip:0ZZZ",
                   "12005:300:X:Sip:8000"};
    // The number decides between the two line kinds, whatever the label says: 18, 51 and 88 give
    // type 2, while 91, 1032 and 1201 give type 6.
    lists.lines = {"18:A", "51:VoIP 1", "88:VoIP", "91:Label", "1032:PRI", "1201:x"};
    lists.rgs = {"30009:309:Last"};
    lists.rexts = {"24064:464:"};
    lists.hgs = {"9:Nine", "88:Eight"};
    lists.gvms = {"44009:509:MB"};
    std::vector<ResourceEntry> resources;
    ASSERT_TRUE(CResourceListParser::Parse(CString(lists.Text()), resources));
    EXPECT_EQ(
        Describe(resources),
        "0:11001/201/|0:14128/99999/Long label with blanks.,;-!|0:12005/300/X|1:24064/464/|4:9/9/Nine|"
        "4:88/88/Eight|3:30009/309/Last|5:44009/509/MB|2:18/18/A|2:51/51/VoIP 1|2:88/88/VoIP|6:91/91/Label|"
        "6:1032/1032/PRI|6:1201/1201/x|");
}

TEST(ResourceListParserTest, ACountThatDiffersEmptiesOnlyItsList)
{
    Lists lists;
    lists.hgs = {};
    lists.hgCount = 0; // no entries: one empty piece, so 0 does not match
    lists.lextCount = 3;
    std::vector<ResourceEntry> resources;
    ASSERT_TRUE(CResourceListParser::Parse(CString(lists.Text()), resources));
    EXPECT_EQ(Describe(resources), "1:21001/401/Home|3:30000/300/All|5:41000/500/Main|2:11/11/Trunk 1|"
                                   "6:901/901/PRI 1|");
}

TEST(ResourceListParserTest, ABadEntryEndsItsListAndKeepsTheEntriesBefore)
{
    Lists lists;
    // "Pots" fits the shape of the reply but is refused as an entry, so 11002 is dropped and the
    // well-formed 11003 after it is lost too. The declared counts are right here, which leaves the
    // entry as the only cause.
    lists.lexts = {"11001:201:Reception:Analog:0A01", "11002:202:Sales:Pots:0A02", "11003:203:Back:Sip:0A03"};
    lists.lines = {"11:Trunk 1", "19:Bad", "12:Trunk 2"};
    lists.rexts = {"21001:401:Home", "25001:402:Beyond"};
    // The first entry is the bad one, so this list comes out empty.
    lists.gvms = {"45000:500:Main"};
    std::vector<ResourceEntry> resources;
    ASSERT_TRUE(CResourceListParser::Parse(CString(lists.Text()), resources));
    EXPECT_EQ(Describe(resources), "0:11001/201/Reception|1:21001/401/Home|4:81/81/Support|3:30000/300/All|"
                                   "2:11/11/Trunk 1|");
}

TEST(ResourceListParserTest, RepliesThatDoNotMatchGiveNothing)
{
    // Each element starts as a valid reply and is broken in one place, so a rejection can only
    // come from that place.
    std::vector<Lists> bad(6);
    bad[0].hgs = std::vector<std::string>(10, "81:Support");  // ten hunt groups: one count digit only
    bad[1].lines = std::vector<std::string>(100, "11:Trunk"); // line count above 99
    bad[2].lexts = {"11001:201:Reception:Analog:0a01"};       // lower-case code
    bad[3].rgs = {"40000:300:All"};                           // ring group id must start with 3
    bad[4].lexts = {"11001:2:Reception:Analog:0A01"};         // dial number too short
    bad[5].hgs = {"81:Sup:port"};                             // ":" in a label
    std::vector<std::string> texts;
    for (const auto& lists : bad)
        texts.push_back(lists.Text());
    const std::string good = Lists().Text();
    texts.push_back(good.substr(0, good.size() - 2)); // no "OK"
    texts.push_back("EXT;" + good.substr(4));         // no "EXT:"
    texts.push_back("EXT:0\r\nLINE:0");
    texts.push_back("");
    for (const auto& text : texts)
    {
        // Starts with one entry in the vector, to prove that a failed Parse clears what the caller
        // passed in.
        std::vector<ResourceEntry> resources{ResourceEntry{}};
        EXPECT_FALSE(CResourceListParser::Parse(CString(text), resources)) << text;
        EXPECT_TRUE(resources.empty());
    }
}

TEST(ResourceListParserTest, AFullSiteIsReadWhole)
{
    Lists lists;
    lists.lexts.clear();
    lists.rexts.clear();
    lists.lines.clear();
    for (int box = 1; box <= 4; ++box)
    {
        for (int i = 1; i <= 128; ++i)
            lists.lexts.push_back(std::to_string((10 + box) * 1000 + i) + ":" +
                                  std::to_string(box * 1000 + i) + ":Extension " + std::to_string(i) +
                                  ":Sip:8" + std::to_string(100 + i % 100));
        for (int i = 1; i <= 64; ++i)
            lists.rexts.push_back(std::to_string((20 + box) * 1000 + i) + ":" +
                                  std::to_string(5000 + box * 100 + i) + ":Remote");
        for (int j = 1; j <= 8; ++j)
            lists.lines.push_back(std::to_string(box * 10 + j) + ":Analog");
    }
    for (int j = 1; j <= 32; ++j)
        lists.lines.push_back(std::to_string(900 + j) + ":PRI");
    // Four boxes with 8 lines and 32 PRI channels already make 64, so this only pins the number
    // that the sum below relies on.
    lists.lines.resize(64);
    std::vector<ResourceEntry> resources;
    ASSERT_TRUE(CResourceListParser::Parse(CString(lists.Text()), resources));
    EXPECT_EQ(resources.size(), 512u + 256u + 1 + 1 + 1 + 64);
}
} // namespace
