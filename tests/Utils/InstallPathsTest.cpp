/*
 * Checks how installation folders are looked up from registry values and turned into paths for
 * config files. Each case that reads folders creates its TestRoot first, stores what it needs,
 * mostly through a shared helper, and then queries. Sounds and Logs have no stored value here:
 * their folders are derived from the Console one.
 */
#include "InstallPaths.h"
#include "Registry.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

namespace
{
const std::string kProduct = "Software\\Brelvane\\Halvendrix Console 7.31\\";

// A failed write ends only this helper, since ASSERT_EQ returns from the function it is in; the
// calling test carries on.
void StoreFolder(const std::string& component, const std::string& folder)
{
    ASSERT_EQ(
        CRegistryStore::WriteString(HKEY_LOCAL_MACHINE, kProduct + component, "InstallDirectory", folder),
        ERROR_SUCCESS);
}
} // namespace

TEST(InstallPaths, ProductKeyPath)
{
    EXPECT_EQ(GetProductRegistryKeyPath(), "Software\\Brelvane\\Halvendrix Console 7.31\\");
}

TEST(InstallPaths, EveryKind)
{
    TestRoot root;
    StoreFolder("Halvendrix Console", "/site/opt/halvendrix/Console");
    StoreFolder("Halvendrix Console Communication Manager", "/site/opt/halvendrix/Communication Manager");
    StoreFolder("Derezirad Izurezi LA", "/site/opt/la");
    struct Case
    {
        unsigned kind;
        std::string folder;
    } cases[] = {
        {0, "/site/opt/halvendrix/Communication Manager"},
        {1, "/site/opt/halvendrix/Console"},
        {2, "/site/opt/la"},
        {3, "/site/opt/halvendrix/Sounds"},
        {4, "/site/opt/halvendrix/Logs"},
        {5, "/site/opt/halvendrix/Communication Manager"},
        {7, "/site/opt/halvendrix/Communication Manager"},
        {0xFFFFFFFFu, "/site/opt/halvendrix/Communication Manager"},
    };
    // Kinds 5, 7 and 0xFFFFFFFF must give the same folder as kind 0, not an empty string.
    for (const Case& c : cases)
        EXPECT_EQ(GetInstallationDirectory(c.kind), c.folder) << "kind " << c.kind;
}

TEST(InstallPaths, SoundsAndLogsOnlyReplaceATrailingConsole)
{
    TestRoot root;
    struct Case
    {
        std::string stored, sounds, logs;
    } cases[] = {
        {"/a/Console", "/a/Sounds", "/a/Logs"},
        {"/a/Console/", "/a/Console/", "/a/Console/"},
        {"/a/Console/b", "/a/Console/b", "/a/Console/b"},
        {"/a/MyConsole", "/a/MyConsole", "/a/MyConsole"},
        {"/Console", "/Sounds", "/Logs"},
    };
    // Only a whole last component named Console is swapped: "/a/Console" gives "/a/Sounds", while
    // a trailing slash, a deeper folder or "MyConsole" leaves the stored path as it is.
    for (const Case& c : cases)
    {
        StoreFolder("Halvendrix Console", c.stored);
        EXPECT_EQ(GetInstallationDirectory(InstallDirSounds), c.sounds) << c.stored;
        EXPECT_EQ(GetInstallationDirectory(InstallDirLogs), c.logs) << c.stored;
        EXPECT_EQ(GetInstallationDirectory(InstallDirConsole), c.stored);
    }
}

TEST(InstallPaths, MissingWrongTypeOrTooLongGivesEmpty)
{
    TestRoot root;
    EXPECT_EQ(GetInstallationDirectory(InstallDirConsole), "");
    ASSERT_EQ(CRegistryStore::WriteDword(HKEY_LOCAL_MACHINE, kProduct + "Halvendrix Console",
                                         "InstallDirectory", 7),
              ERROR_SUCCESS);
    EXPECT_EQ(GetInstallationDirectory(InstallDirConsole), "");
    StoreFolder("Halvendrix Console", "/" + std::string(258, 'a')); // 259 bytes and the NUL fit
    EXPECT_EQ(GetInstallationDirectory(InstallDirConsole).GetLength(), 259);
    // One byte more than above: 1 + 259 = 260, and the NUL makes 261, so the result is empty, not
    // a shortened path.
    StoreFolder("Halvendrix Console", "/" + std::string(259, 'a'));
    EXPECT_EQ(GetInstallationDirectory(InstallDirConsole), "");
}

TEST(InstallPaths, ConfigFilePathHasOneSlashBetweenFolderAndName)
{
    TestRoot root;
    // Must run before the folder is stored: without one, the bare name comes back.
    EXPECT_EQ(GetFullPathForConfigFile("ACServerConfig.xml"), "ACServerConfig.xml");
    // The two slashes here and the two on the name below collapse into one.
    StoreFolder("Halvendrix Console Communication Manager", "/site/Communication Manager//");
    EXPECT_EQ(GetFullPathForConfigFile("//ACServerConfig.xml"),
              "/site/Communication Manager/ACServerConfig.xml");
    EXPECT_EQ(GetFullPathForConfigFile("ACSSoftwareSupport.xml"),
              "/site/Communication Manager/ACSSoftwareSupport.xml");
}
