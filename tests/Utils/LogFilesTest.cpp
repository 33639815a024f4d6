// Where a process's log files go: only where its account (and root) may make names. The Logs folder
// of the installation serves an account that owns it (root on an installed machine, the developer
// on a runtime root); any other account logs into its own state folder, which nobody else may
// enter; the Communications Manager into its own folder.
#include "LogFiles.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// A folder another account owns: one given to "nobody" when the tests run as root, else one of
// root's.
std::string OtherAccountsFolder(const TestRoot& root)
{
    if (geteuid() != 0)
        return "/usr";
    const std::string folder = root / "others/Logs";
    fs::create_directories(folder);
    EXPECT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    return folder;
}
} // namespace

TEST(LogFiles, EachAccountLogsWhereOnlyItMakesNames)
{
    TestRoot root;
    const std::string own = root / "home/.local/state/halvendrix/Logs";
    ASSERT_EQ(LogFiles::OwnFolder(), own);
    const std::string logs = root / "opt/halvendrix/Logs";
    const std::string others = OtherAccountsFolder(root);
    struct Case
    {
        const char* what;
        std::string logsFolder;
        const char* stem;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"the account's own Logs folder", logs, "HalvendrixConsole", logs},
        {"a Logs folder still to be made", root / "new/Logs", "HalvendrixConsole", root / "new/Logs"},
        {"another account's Logs folder", others, "HalvendrixConsole", own},
        {"the administrator build beside it", others, "HalvendrixConsoleCommunicationManagerAdmin", own},
        {"the Communications Manager", others, LogFiles::kServiceProgram,
         others + "/" + LogFiles::kServiceLogsFolder},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogFiles::FolderFor(c.logsFolder, c.stem), c.expected) << c.what;
    // The account's own folder was made for it alone.
    struct stat st;
    ASSERT_EQ(lstat(own.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());

    // The folders "Email Application Logs" reads: the account's own first, then the service's and
    // the Logs folder.
    EXPECT_EQ(LogFiles::SearchFolders(logs),
              (std::vector<std::string>{own, logs + "/" + LogFiles::kServiceLogsFolder, logs}));
}

TEST(LogFiles, AnOwnFolderThatIsALinkIsNotUsed)
{
    TestRoot root;
    const std::string elsewhere = root / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(root / "home/.local/state/halvendrix");
    fs::create_directory_symlink(elsewhere, LogFiles::OwnFolder());
    const std::string others = OtherAccountsFolder(root);
    EXPECT_NE(LogFiles::FolderFor(others, "HalvendrixConsole"), LogFiles::OwnFolder());
    EXPECT_FALSE(LogFiles::MakeOwnFolder(LogFiles::OwnFolder()));
    EXPECT_TRUE(fs::is_empty(elsewhere));
    // Nor one the home cannot hold.
    EXPECT_FALSE(LogFiles::MakeOwnFolder(""));
}
