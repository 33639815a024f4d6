#include "AtomicFile.h"
#include "TestRoot.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str()))
    {
        while (struct dirent* entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

TEST(AtomicFile, ReplacesTheFileWithTheModeAndLeavesNothingBeside)
{
    TestRoot root;
    std::string folder = root / "files";
    mkdir(folder.c_str(), 0755);
    std::string path = folder + "/settings.xml";
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(path, "first", 0640, error)) << error;
    ASSERT_TRUE(WriteFileAtomically(path, "second", 0640, error)) << error;
    EXPECT_EQ(TestRoot::ReadFile(path), "second");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(Names(folder), std::vector<std::string>{"settings.xml"});
}

TEST(AtomicFile, AFailedReplacementKeepsTheOldFileAndRemovesItsTemporaryFile)
{
    TestRoot root;
    std::string folder = root / "files";
    mkdir(folder.c_str(), 0755);
    // The target is a folder that is not empty, so the final rename fails after everything was
    // written.
    std::string path = folder + "/settings.xml";
    mkdir(path.c_str(), 0755);
    TestRoot::WriteFile(path + "/inside", "x");
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(path, "content", 0640, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Names(folder), std::vector<std::string>{"settings.xml"});
    EXPECT_EQ(TestRoot::ReadFile(path + "/inside"), "x");
}

TEST(AtomicFile, LeftoversOfKilledWritersAreRemovedButNotAFileBeingWritten)
{
    TestRoot root;
    std::string folder = root / "files";
    mkdir(folder.c_str(), 0755);
    std::string path = folder + "/ACServerConfig.xml";
    TestRoot::WriteFile(path, "<ACSConfig/>");
    TestRoot::WriteFile(path + ".Ab12Cd", "half");           // a killed writer's
    TestRoot::WriteFile(path + ".zz99zz", "half");           // another one
    TestRoot::WriteFile(path + ".bak", "kept");              // not a temporary name
    TestRoot::WriteFile(folder + "/Other.xml.Ab12Cd", "kept"); // another file's
    // A writer that still runs holds the lock on its temporary file.
    std::string live = path + ".Live01";
    int fd = open(live.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);

    EXPECT_EQ(RemoveLeftoverTemporaryFiles(path), 2);
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"ACServerConfig.xml", "ACServerConfig.xml.Live01",
                                                       "ACServerConfig.xml.bak", "Other.xml.Ab12Cd"}));
    close(fd);
    EXPECT_EQ(RemoveLeftoverTemporaryFiles(path), 1) << "once its writer is gone it is a leftover";
    EXPECT_EQ(TestRoot::ReadFile(path), "<ACSConfig/>");
}

// A file set to a mode must be a plain file of this account's under that name alone: a link, or a
// second name of another file (a hard link planted in a folder others can write), keeps its mode.
TEST(AtomicFile, TheModeIsSetOnlyOnAPlainFileOfItsOwnWithOneName)
{
    TestRoot root;
    const std::string folder = root / "shared";
    mkdir(folder.c_str(), 0777);
    const std::string own = folder + "/own.sqlite";
    TestRoot::WriteFile(own, "x");
    chmod(own.c_str(), 0600);
    EXPECT_TRUE(SetModeOfOwnFile(own, 0660));
    struct stat st;
    ASSERT_EQ(stat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);

    const std::string victim = root / "private";
    TestRoot::WriteFile(victim, "secret");
    chmod(victim.c_str(), 0600);
    const std::string hard = folder + "/hard.sqlite";
    const std::string soft = folder + "/soft.sqlite";
    ASSERT_EQ(link(victim.c_str(), hard.c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), soft.c_str()), 0);
    EXPECT_FALSE(SetModeOfOwnFile(hard, 0660));
    EXPECT_FALSE(SetModeOfOwnFile(soft, 0660));
    ASSERT_EQ(stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}
