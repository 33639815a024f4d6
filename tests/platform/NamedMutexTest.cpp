#include "NamedMutex.h"
#include "NamedEvent.h"
#include "NamedObject.h"
#include "RuntimeRoot.h"
#include "TestRoot.h"
#include "WinError.h"

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
const char* const kName = "Global\\Test_EABE67EA_0B77";

// A child process that takes the mutex, reports through the pipe and waits to be killed.
pid_t StartHolder(const std::string& name)
{
    int report[2];
    if (pipe(report) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0)
    {
        close(report[0]);
        CNamedMutex mutex(name);
        char result = mutex.LastError() == 0 ? '0' : 'x';
        if (write(report[1], &result, 1) != 1)
            _exit(1);
        for (;;)
            pause();
    }
    close(report[1]);
    char result = 0;
    bool ok = read(report[0], &result, 1) == 1 && result == '0';
    close(report[0]);
    return ok ? pid : -1;
}

void Kill(pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}
} // namespace

TEST(NamedObject, FileSafeNames)
{
    struct Case
    {
        std::string name, file;
    } cases[] = {
        {"Global\\PardovanceConsoleServer_EABE67EA_0B77_4c5a_82E3_BD15D757A0AC",
         "PardovanceConsoleServer_EABE67EA_0B77_4c5a_82E3_BD15D757A0AC"},
        {"Global\\81429759-7A9E-462c-82E7-986C2C5FE08F-AC_TRAY_APP_INSTANCE_MUTEX",
         "81429759-7A9E-462c-82E7-986C2C5FE08F-AC_TRAY_APP_INSTANCE_MUTEX"},
        {"Local\\a.b", "a.b"},
        {"../../etc/passwd", "%2E.%2F..%2Fetc%2Fpasswd"},
        {"a/b", "a%2Fb"},
        {"a_2Fb", "a_2Fb"},
        {"x\\y z", "x%5Cy%20z"},
        {"Global\\", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CNamedEvent::FileSafeName(c.name), c.file) << c.name;
    // Locks and events of one name sit side by side in the runtime folder.
    EXPECT_EQ(NamedObject::PathForName("Global\\a/b", ".lock"), RuntimeRoot::RuntimeDir() + "/a%2Fb.lock");
}

TEST(NamedObject, TheTrayFolderIsMadeOrSettledStickyForItsGroup)
{
    TestRoot root;
    const std::string tray = RuntimeRoot::TrayDir();
    auto mode = [&]
    {
        struct stat st;
        return lstat(tray.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? st.st_mode & 07777 : 0;
    };
    // Missing (with the runtime folder), or left open by whoever gave it another mode.
    std::filesystem::remove_all(RuntimeRoot::RuntimeDir());
    EXPECT_TRUE(NamedObject::EnsureTrayDir());
    EXPECT_EQ(mode(), 03770u);
    ASSERT_EQ(chmod(tray.c_str(), 0777), 0);
    EXPECT_TRUE(NamedObject::EnsureTrayDir());
    EXPECT_EQ(mode(), 03770u);
    // Something else under its name is no folder to use.
    std::filesystem::remove_all(tray);
    TestRoot::WriteFile(tray, "");
    EXPECT_FALSE(NamedObject::EnsureTrayDir());
}

TEST(NamedMutex, SecondProcessFindsItHeldUntilTheHolderEnds)
{
    TestRoot root;
    EXPECT_FALSE(CNamedMutex::IsHeldByAnyone(kName));
    pid_t holder = StartHolder(kName);
    ASSERT_GT(holder, 0);
    EXPECT_TRUE(CNamedMutex::IsHeldByAnyone(kName));
    {
        CNamedMutex second(kName);
        EXPECT_EQ(second.LastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        EXPECT_FALSE(second.IsHeld());
    }
    std::string path = NamedObject::PathForName(kName, ".lock");
    EXPECT_EQ(path.rfind(RuntimeRoot::RuntimeDir() + "/", 0), 0u);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);

    // A holder that dies without cleaning up leaves its file, but not its hold.
    Kill(holder);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(CNamedMutex::IsHeldByAnyone(kName));
    CNamedMutex third(kName);
    EXPECT_EQ(third.LastError(), 0u);
    EXPECT_TRUE(third.IsHeld());
    EXPECT_TRUE(CNamedMutex::IsHeldByAnyone(kName));
    third.Release();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(CNamedMutex::IsHeldByAnyone(kName));
}

TEST(NamedMutex, AskingNeverMakesAHolderFail)
{
    TestRoot root;
    std::atomic<bool> stop{false};
    std::thread asker(
        [&]
        {
            while (!stop)
                CNamedMutex::IsHeldByAnyone(kName);
        });
    int failures = 0;
    for (int i = 0; i < 300; ++i)
    {
        CNamedMutex mutex(kName);
        failures += mutex.LastError() == 0 ? 0 : 1;
    }
    stop = true;
    asker.join();
    EXPECT_EQ(failures, 0);
}

TEST(NamedMutex, NeverTwoHoldersAtOnce)
{
    TestRoot root;
    std::string inside = root / "inside";
    const int processes = 4;
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p)
    {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            int held = 0;
            for (int i = 0; i < 2000 && held < 50; ++i)
            {
                CNamedMutex mutex(kName);
                if (!mutex.IsHeld())
                    continue;
                ++held;
                // Only one holder may be inside at a time.
                int fd = open(inside.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
                if (fd < 0)
                    _exit(1);
                close(fd);
                unlink(inside.c_str());
            }
            _exit(held > 0 ? 0 : 2);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children)
    {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

TEST(NamedMutex, EmptyNameIsRefused)
{
    TestRoot root;
    CNamedMutex mutex("Global\\");
    EXPECT_EQ(mutex.LastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(mutex.IsHeld());
}

namespace
{
// A child process of another account (nobody) that opens the file and holds an flock on it.
pid_t HoldAsAnotherAccount(const std::string& path)
{
    int report[2];
    if (pipe(report) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0)
    {
        close(report[0]);
        bool held = setgid(65534) == 0 && setuid(65534) == 0;
        int fd = held ? open(path.c_str(), O_RDONLY) : -1;
        char result = fd >= 0 && flock(fd, LOCK_EX) == 0 ? '1' : '0';
        if (write(report[1], &result, 1) != 1)
            _exit(1);
        for (;;)
            pause();
    }
    close(report[1]);
    char result = 0;
    bool ok = read(report[0], &result, 1) == 1 && result == '1';
    close(report[0]);
    if (!ok && pid > 0)
        Kill(pid);
    return ok ? pid : -1;
}

uid_t OwnerOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}
} // namespace

TEST(NamedMutex, StaleFilesAndFilesOfAnotherAccountNeverStopATakerOfItsOwnFolder)
{
    TestRoot root;
    std::string path = NamedObject::PathForName(kName, ".lock");
    // Left by a process that ended.
    TestRoot::WriteFile(path, "");
    {
        CNamedMutex mutex(kName, "", 0600);
        EXPECT_EQ(mutex.LastError(), 0u);
        EXPECT_TRUE(mutex.IsHeld());
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file is this account's alone";
    }
    if (geteuid() != 0)
        GTEST_SKIP() << "playing another account needs root";
    ASSERT_EQ(chmod(root.Path().c_str(), 0711), 0); // the other account reaches the file

    // Planted by another account, then held by it: replaced by a file of our own.
    TestRoot::WriteFile(path, "");
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    pid_t holder = HoldAsAnotherAccount(path);
    ASSERT_GT(holder, 0);
    {
        CNamedMutex mutex(kName, "", 0600);
        EXPECT_EQ(mutex.LastError(), 0u) << mutex.ErrorText();
        EXPECT_TRUE(mutex.IsHeld());
        EXPECT_EQ(OwnerOf(path), geteuid());
        // While we hold ours, a second taker finds another instance.
        CNamedMutex second(kName, "", 0600);
        EXPECT_EQ(second.LastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    }
    Kill(holder);

    // The same file left behind, not held.
    TestRoot::WriteFile(path, "");
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    CNamedMutex mutex(kName, "", 0600);
    EXPECT_EQ(mutex.LastError(), 0u) << mutex.ErrorText();
    EXPECT_EQ(OwnerOf(path), geteuid());
}

TEST(NamedMutex, AFileItCanNeitherUseNorReplaceIsNamedAndIsNoOtherInstance)
{
    TestRoot root;
    std::string path = NamedObject::PathForName(kName, ".lock");
    std::filesystem::create_directories(path + "/inside");
    CNamedMutex mutex(kName);
    EXPECT_EQ(mutex.LastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(mutex.IsHeld());
    EXPECT_NE(mutex.ErrorText().find(path), std::string::npos) << mutex.ErrorText();
    EXPECT_NE(mutex.ErrorText().find("Is a directory"), std::string::npos) << mutex.ErrorText();
    EXPECT_FALSE(CNamedMutex::IsHeldByAnyone(kName));

    // A link planted under the name is neither followed nor kept.
    std::filesystem::remove_all(path);
    std::string target = root / "target";
    TestRoot::WriteFile(target, "keep");
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    {
        CNamedMutex linked(kName);
        EXPECT_EQ(linked.LastError(), 0u) << linked.ErrorText();
        EXPECT_FALSE(std::filesystem::is_symlink(path));
        EXPECT_EQ(TestRoot::ReadFile(target), "keep");
    }

    // Nor is a second name of a file of this account's (a hard link another account of a shared
    // folder could put there): the file keeps its mode, and the lock is a file of its own.
    ASSERT_EQ(chmod(target.c_str(), 0644), 0);
    ASSERT_EQ(link(target.c_str(), path.c_str()), 0);
    CNamedMutex hardLinked(kName, "", 0600);
    EXPECT_EQ(hardLinked.LastError(), 0u) << hardLinked.ErrorText();
    struct stat targetSt, lockSt;
    ASSERT_EQ(stat(target.c_str(), &targetSt), 0);
    ASSERT_EQ(stat(path.c_str(), &lockSt), 0);
    EXPECT_EQ(targetSt.st_mode & 07777, 0644u);
    EXPECT_NE(targetSt.st_ino, lockSt.st_ino);
    EXPECT_EQ(TestRoot::ReadFile(target), "keep");
}
