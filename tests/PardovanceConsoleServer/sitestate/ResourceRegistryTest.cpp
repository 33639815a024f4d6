/*
 * Checks a resource registry on its own and then as part of the site state. Entries go in through
 * addResource, are sorted by type into one map per kind keyed by the url text, and come back out
 * through the getters, the find methods or the dial-number lookup. The last test swaps whole
 * resource lists in a CSiteState from one thread while others read, and relies on the two lists
 * being distinguishable.
 */
#include "ResourceRegistry.h"
#include "SiteState.h"
#include "TestRoot.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
// GoogleTest builds this fixture anew for each test, so every case starts with a registry that
// holds nothing from another.
class Registry : public ::testing::Test
{
protected:
    CResourceRegistry rm;
    TestRoot root;
};
} // namespace

TEST_F(Registry, DialNumbersResolveToUrlsInKindOrder)
{
    // The arguments are name, url, dial number and type; 201 is given to two kinds on purpose, so
    // the lookup has to choose.
    rm.addResource(ResourceEntry("Reception", "11001", "201", RT_LEXT));
    rm.addResource(ResourceEntry("Group", "30000", "201", RT_RG));
    rm.addResource(ResourceEntry("Home", "21001", "401", RT_REXT));
    rm.addResource(ResourceEntry("Box", "41000", "600", RT_GVM));
    rm.addResource(ResourceEntry("Hunt", "81", "81", RT_HG));
    rm.addResource(ResourceEntry("Trunk", "11", "11", RT_LINE));

    int url = -5;
    EXPECT_TRUE(rm.getURLForDialNumber("201", url));
    EXPECT_EQ(url, 11001); // the local extension wins over the ring group
    EXPECT_TRUE(rm.getURLForDialNumber("401", url));
    EXPECT_EQ(url, 21001);
    EXPECT_TRUE(rm.getURLForDialNumber("600", url));
    EXPECT_EQ(url, 41000);
    // Set back because the lookup of 600 left 41000 here; the check at the end then shows that
    // failed lookups do not write to it.
    url = -5;
    EXPECT_FALSE(rm.getURLForDialNumber("81", url)); // hunt groups and lines are never searched
    EXPECT_FALSE(rm.getURLForDialNumber("11", url));
    // 2010 merely begins with 201, so a prefix match would wrongly succeed.
    EXPECT_FALSE(rm.getURLForDialNumber("2010", url));
    EXPECT_EQ(url, -5);
}

TEST_F(Registry, FindKeepsTheLastMatchInUrlOrderAndLeavesTheOutEntryOtherwise)
{
    // Added in descending url order: the last one inserted is A, the last one by url is B, so the
    // result tells the two orders apart.
    rm.addResource(ResourceEntry("B", "11002", "201", RT_LEXT));
    rm.addResource(ResourceEntry("A", "11001", "201", RT_LEXT));
    ResourceEntry entry("untouched", "0", "0", RT_HG);
    EXPECT_TRUE(rm.findLextFromDisplayName("201", entry));
    EXPECT_EQ(entry.url.str(), "11002");
    EXPECT_EQ(entry.name.str(), "B");

    ResourceEntry other("untouched", "0", "0", RT_HG);
    EXPECT_FALSE(rm.findRGFromDisplayName("201", other));
    EXPECT_FALSE(rm.findLextFromDisplayName("0201", other)); // exact text only
    EXPECT_EQ(other.name.str(), "untouched");
}

TEST_F(Registry, TypesAndOrdering)
{
    rm.addResource(ResourceEntry("PRI", "901", "901", RT_PRI_LINE));
    rm.addResource(ResourceEntry("Trunk", "11", "11", RT_LINE));
    // Types 7 and -1 belong to no kind: the entries are dropped, and neither the two lines counted
    // below nor the other maps show them.
    rm.addResource(ResourceEntry("Bad", "7", "7", 7));
    rm.addResource(ResourceEntry("Bad", "8", "8", -1));
    auto lines = rm.getLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines.begin()->first.str(), "11"); // "11" before "901" as text
    EXPECT_EQ(lines.rbegin()->second.type, RT_PRI_LINE);
    EXPECT_TRUE(rm.getLEXTs().empty() && rm.getREXTs().empty() && rm.getHGs().empty() &&
                rm.getRGs().empty() && rm.getGVMs().empty());

    rm.addResource(ResourceEntry("Old", "11001", "201", RT_LEXT));
    // The same url again replaces the stored entry, name and dial number alike, so three additions
    // leave two extensions.
    rm.addResource(ResourceEntry("New", "11001", "299", RT_LEXT));
    rm.addResource(ResourceEntry("Z", "1001", "1", RT_LEXT));
    auto lexts = rm.getLEXTs();
    ASSERT_EQ(lexts.size(), 2u);
    EXPECT_EQ(lexts.begin()->first.str(), "1001"); // "1001" before "11001"
    EXPECT_EQ(lexts["11001"].name.str(), "New");
    EXPECT_EQ(lexts["11001"].displayName.str(), "299");
}

TEST_F(Registry, AfterResetTheRegistryIsEmpty)
{
    rm.addResource(ResourceEntry("Reception", "11001", "201", RT_LEXT));
    rm.resetContent();
    EXPECT_TRUE(rm.getLEXTs().empty());
    int url = 0;
    EXPECT_FALSE(rm.getURLForDialNumber("201", url));
}

// The link replaces the site state's registry while console threads read it: each reader sees
// one whole resource list, never one half rebuilt.
TEST(SiteStateResources, ReadersAndAReplacementRunSideBySide)
{
    TestRoot root;
    CSiteState site;
    // Both lists carry dial numbers 201 to 250 but differ in name and url (x with 11001 to 11050,
    // y with 12001 to 12050), so a mixture would show.
    std::vector<ResourceEntry> lists[2];
    for (int i = 1; i <= 50; ++i)
    {
        lists[0].emplace_back("x", CString(std::to_string(11000 + i)), CString(std::to_string(200 + i)),
                              RT_LEXT);
        lists[1].emplace_back("y", CString(std::to_string(12000 + i)), CString(std::to_string(200 + i)),
                              RT_LEXT);
    }
    // Filled before any thread starts, otherwise a reader could find an empty registry and fail
    // the count of 50.
    site.SetResources(lists[1]);
    std::atomic<bool> stop{false};
    std::thread writer(
        [&]
        {
            for (int round = 0; round < 300; ++round)
                site.SetResources(lists[round % 2]);
            stop = true;
        });
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back(
            [&]
            {
                while (!stop)
                {
                    // One copy serves all checks of this pass; asking the site again between them
                    // could straddle a replacement and compare two different lists.
                    const CResourceRegistry copy = site.Resources();
                    EXPECT_EQ(copy.getLEXTs().size(), 50u);
                    const std::string first = copy.getLEXTs().begin()->second.name.str();
                    for (const auto& [url, entry] : copy.getLEXTs())
                        EXPECT_EQ(entry.name.str(), first);
                    int url = 0;
                    EXPECT_TRUE(site.GetURLForDialNumber("225", url));
                    // 225 is the 25th entry of either list. Both urls are right, since a
                    // replacement may fall between the copy and this call.
                    EXPECT_TRUE(url == 11025 || url == 12025) << url;
                    ResourceEntry entry;
                    EXPECT_TRUE(site.FindLocalExtension("225", entry));
                }
            });
    writer.join();
    for (auto& t : readers)
        t.join();
    // The last round is 299, which is odd, so lists[1] is the one that stays.
    EXPECT_EQ(site.Resources().getLEXTs().begin()->first.str(), "12001");
}
