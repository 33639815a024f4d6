// Start at log-on: the XDG autostart entry, for the user or machine-wide, written and removed.
#include "AutoStart.h"
#include "RuntimeRoot.h"
#include "TestRoot.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace
{
bool Exists(const std::string& path)
{
    return std::filesystem::exists(path);
}

std::string UserEntry()
{
    return AutoStart::UserFolder() + "/halvendrix-console.desktop";
}

std::string MachineEntry()
{
    return AutoStart::MachineFolder() + "/halvendrix-console.desktop";
}
} // namespace

TEST(AutoStart, FoldersFollowTheUsersConfigurationAndTheRoot)
{
    TestRoot root;
    EXPECT_EQ(AutoStart::UserFolder(), root / "home/.config/autostart");
    EXPECT_EQ(AutoStart::MachineFolder(), root / "etc/xdg/autostart");
}

TEST(AutoStart, TheEntryStartsTheProgramByItsQuotedPath)
{
    std::string text;
    ASSERT_TRUE(AutoStart::EntryText("/opt/halvendrix/Console/HalvendrixConsole", text));
    EXPECT_EQ(text, "[Desktop Entry]\n"
                    "Type=Application\n"
                    "Name=Halvendrix Console\n"
                    "Comment=The operator console of the Halvendrix Console Communications Manager\n"
                    "Exec=\"/opt/halvendrix/Console/HalvendrixConsole\"\n"
                    "Terminal=false\n"
                    "X-GNOME-Autostart-enabled=true\n");
    // Characters the Exec key gives a meaning are escaped, so the path stays one word.
    const struct
    {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/opt/my programs/Console", "Exec=\"/opt/my programs/Console\"\n"},
        {"/opt/a\"b$c`d/x", "Exec=\"/opt/a\\\\\"b\\\\$c\\\\`d/x\"\n"},
        {"/opt/back\\slash", "Exec=\"/opt/back\\\\\\\\slash\"\n"},
        {"/opt/100%/x", "Exec=\"/opt/100%%/x\"\n"},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(AutoStart::EntryText(c.path, text)) << c.path;
        EXPECT_NE(text.find(c.exec), std::string::npos) << text;
    }
    // No entry for a path that is not absolute or would break the entry's lines.
    EXPECT_FALSE(AutoStart::EntryText("", text));
    EXPECT_FALSE(AutoStart::EntryText("HalvendrixConsole", text));
    EXPECT_FALSE(AutoStart::EntryText("/opt/x\nExec=/bin/evil", text));
}

TEST(AutoStart, ForTheUserAloneOnAndOff)
{
    TestRoot root;
    std::string error;
    EXPECT_FALSE(AutoStart::IsEnabled());
    ASSERT_TRUE(AutoStart::Enable("/opt/halvendrix/Console/HalvendrixConsole", false, error)) << error;
    EXPECT_TRUE(Exists(UserEntry()));
    EXPECT_FALSE(Exists(MachineEntry()));
    EXPECT_TRUE(AutoStart::IsEnabled());
    EXPECT_NE(TestRoot::ReadFile(UserEntry()).find("Exec=\"/opt/halvendrix/Console/HalvendrixConsole\""),
              std::string::npos);
    ASSERT_TRUE(AutoStart::Disable(true, error)) << error;
    EXPECT_FALSE(Exists(UserEntry()));
    EXPECT_FALSE(AutoStart::IsEnabled());
    // Switching off what is off changes nothing.
    EXPECT_TRUE(AutoStart::Disable(true, error)) << error;
}

TEST(AutoStart, MachineWideReplacesTheUsersEntryAndIsRemovedAgain)
{
    TestRoot root;
    std::string error;
    ASSERT_TRUE(AutoStart::Enable("/opt/c/HalvendrixConsole", false, error)) << error;
    ASSERT_TRUE(AutoStart::MayWriteMachineWide());
    ASSERT_TRUE(AutoStart::Enable("/opt/c/HalvendrixConsole", true, error)) << error;
    EXPECT_TRUE(Exists(MachineEntry()));
    EXPECT_FALSE(Exists(UserEntry()));
    EXPECT_TRUE(AutoStart::IsEnabled());
    ASSERT_TRUE(AutoStart::Disable(true, error)) << error;
    EXPECT_FALSE(Exists(MachineEntry()));
    EXPECT_FALSE(Exists(UserEntry()));
    EXPECT_FALSE(AutoStart::IsEnabled());
}

TEST(AutoStart, AMachineWideEntryThisUserMayNotRemoveIsHiddenForHim)
{
    TestRoot root;
    std::string error;
    // An administrator's console made the machine-wide entry.
    ASSERT_TRUE(AutoStart::Enable("/opt/c/HalvendrixConsole", true, error)) << error;
    // A user who may not write there switches it off for himself: a hiding user entry.
    ASSERT_TRUE(AutoStart::Disable(false, error)) << error;
    EXPECT_TRUE(Exists(MachineEntry()));
    EXPECT_NE(TestRoot::ReadFile(UserEntry()).find("Hidden=true\n"), std::string::npos);
    EXPECT_FALSE(AutoStart::IsEnabled());
    // Switching on for the user alone replaces the hiding entry.
    ASSERT_TRUE(AutoStart::Enable("/opt/c/HalvendrixConsole", false, error)) << error;
    EXPECT_TRUE(AutoStart::IsEnabled());
    EXPECT_EQ(TestRoot::ReadFile(UserEntry()).find("Hidden"), std::string::npos);
}

TEST(AutoStart, AFailureIsReportedAndChangesNothing)
{
    TestRoot root;
    std::string error;
    EXPECT_FALSE(AutoStart::Enable("", false, error));
    EXPECT_NE(error.find("not known"), std::string::npos);
    EXPECT_FALSE(AutoStart::IsEnabled());

    // The user's autostart folder cannot be made: a file stands where it belongs.
    TestRoot::WriteFile(root / "home/.config/autostart", "not a folder");
    error.clear();
    EXPECT_FALSE(AutoStart::Enable("/opt/c/HalvendrixConsole", false, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(AutoStart::IsEnabled());
}
