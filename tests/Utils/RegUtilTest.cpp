/*
 * Checks how a registry path written as one string is split and looked up. The first two tests
 * take the steps separately: finding the root name and the text after it, then dividing that text
 * into key and value name. The last two go through getRegValue, which takes the whole path and
 * returns the value's text, or an empty string when nothing can be read. They differ in who fills
 * the store: CRegistryStore calls in one, the make-root script in the other.
 */
#include "RegUtil.h"
#include "RuntimeRoot.h"
#include "TestRoot.h"

#include <cstdlib>
#include <gtest/gtest.h>

TEST(RegUtil, RootNamesAreFoundAnywhereInTableOrder)
{
    struct Case
    {
        std::string path;
        HKEY root;
        std::string rest;
    } cases[] = {
        {"HKEY_CLASSES_ROOT\\a\\b", HKEY_CLASSES_ROOT, "a\\b"},
        {"HKEY_CURRENT_CONFIG\\a", HKEY_CURRENT_CONFIG, "a"},
        {"HKEY_CURRENT_USER\\a", HKEY_CURRENT_USER, "a"},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\x", HKEY_LOCAL_MACHINE, "SOFTWARE\\x"},
        {"HKEY_PERFORMANCE_DATA\\a", HKEY_PERFORMANCE_DATA, "a"},
        {"HKEY_PERFORMANCE_NLSTEXT\\a", HKEY_PERFORMANCE_NLSTEXT, "a"},
        {"HKEY_PERFORMANCE_TEXT\\a", HKEY_PERFORMANCE_TEXT, "a"},
        {"HKEY_USERS\\a", HKEY_USERS, "a"},
        // Not only at the start, and the earlier table entry wins over the earlier position.
        {"x\\HKEY_USERS\\a", HKEY_USERS, "a"},
        {"HKEY_LOCAL_MACHINE\\k\\HKEY_CURRENT_USER\\v", HKEY_CURRENT_USER, "v"},
        {"HKEY_LOCAL_MACHINE\\", HKEY_LOCAL_MACHINE, ""},
    };
    for (const Case& c : cases)
    {
        // Fresh outputs for each case, so a result left by the case before cannot satisfy the
        // checks.
        HKEY root = nullptr;
        std::string rest;
        ASSERT_TRUE(RegUtil::getRegKeyRoot(c.path, root, rest)) << c.path;
        EXPECT_EQ(root, c.root) << c.path;
        EXPECT_EQ(rest, c.rest) << c.path;
    }
    HKEY root = nullptr;
    std::string rest;
    // A root name counts only in upper case and with a backslash after it; "HKEY_LOCAL_MACHINE"
    // alone fails, while the same name with a trailing backslash succeeds with an empty rest.
    for (const char* path : {"", "HKEY_LOCAL_MACHINE", "hkey_local_machine\\a", "SOFTWARE\\x"})
        EXPECT_FALSE(RegUtil::getRegKeyRoot(path, root, rest)) << path;
}

TEST(RegUtil, KeyPathAndValueName)
{
    // The last non-empty part is the value name and the parts before it, joined by single
    // backslashes, are the key. Leading, doubled and trailing backslashes vanish, so a lone "Name"
    // has an empty key, and text of backslashes alone has no name and fails.
    struct Case
    {
        std::string rest;
        bool ok;
        std::string key, value;
    } cases[] = {
        {"SOFTWARE\\Brelvane\\InstallDirectory", true, "SOFTWARE\\Brelvane", "InstallDirectory"},
        {"\\\\SOFTWARE\\\\Brelvane\\\\Name\\", true, "SOFTWARE\\Brelvane", "Name"},
        {"Name", true, "", "Name"},
        {"", false, "", ""},
        {"\\\\", false, "", ""},
    };
    for (const Case& c : cases)
    {
        // The filler text shows that success overwrites both outputs, even with an empty key.
        // After a failure their content is left open.
        std::string key = "unchanged", value = "unchanged";
        EXPECT_EQ(RegUtil::getRegKeyNameValue(c.rest, key, value), c.ok) << c.rest;
        if (c.ok)
        {
            EXPECT_EQ(key, c.key) << c.rest;
            EXPECT_EQ(value, c.value) << c.rest;
        }
    }
}

TEST(RegUtil, ReadsValuesOfTheStore)
{
    TestRoot root;
    CRegistryStore::WriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", "Name", "value");
    CRegistryStore::WriteString(HKEY_LOCAL_MACHINE, "", "AtRoot", "root value");
    CRegistryStore::WriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", "Fits", std::string(255, 'a'));
    // One character past the longest text that can be read: 255 come back whole, 256 give an empty
    // string, not a shortened one.
    CRegistryStore::WriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", "TooLong", std::string(256, 'a'));
    // Stored low byte first this is 0x41, 0x42, 0, 0, hence "AB".
    CRegistryStore::WriteDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", "Number", 0x00004241);
    CRegistryStore::WriteString(HKEY_CURRENT_USER, "SOFTWARE\\Test", "Name", "user value");

    // Key and value names match in any case, unlike root names. An empty result does not tell a
    // missing value from an overlong one or a path without a root.
    struct Case
    {
        std::string path, value;
    } cases[] = {
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Name", "value"},
        {"HKEY_LOCAL_MACHINE\\software\\test\\NAME", "value"},
        {"HKEY_CURRENT_USER\\SOFTWARE\\Test\\Name", "user value"},
        {"HKEY_LOCAL_MACHINE\\AtRoot", "root value"},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Fits", std::string(255, 'a')},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\TooLong", ""},
        // The value type is not tested: the bytes of a dword read as text up to the first NUL.
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Number", "AB"},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Missing", ""},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Missing\\Name", ""},
        {"HKEY_USERS\\SOFTWARE\\Test\\Name", ""},
        {"SOFTWARE\\Test\\Name", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RegUtil::getRegValue(c.path), c.value) << c.path;
}

TEST(RegUtil, ReadsWhatMakeRootWrites)
{
    TestRoot root;
    std::string command =
        "'" + TestRoot::SourceDir() + "/scripts/make-root' '" + root.Path() + "' >/dev/null";
    // The reads below depend on what the script wrote, so a failed run ends the test here.
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string product = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brelvane\\Halvendrix Console 7.31\\";
    EXPECT_EQ(RegUtil::getRegValue(product + "Halvendrix Console\\InstallDirectory"),
              RuntimeRoot::ConsoleDir());
    EXPECT_EQ(RegUtil::getRegValue(product + "Halvendrix Console Communication Manager\\InstallDirectory"),
              RuntimeRoot::CommunicationManagerDir());
}
