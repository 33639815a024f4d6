/*
 * Starts real programs through Process and checks what is then reported of them: listed by name,
 * running, ended and reaped. A child starts and ends in its own time, so most steps poll with
 * WaitFor instead of asserting at once. Detached children are collected by ReapSpawned, while an
 * owned child hands its exit status to the caller through TryReap.
 */
#include "Process.h"
#include "TestRoot.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(Process, OwnExecutable)
{
    EXPECT_EQ(Process::ExecutableName(), "platform_process_tests");
    EXPECT_TRUE(std::filesystem::exists(Process::ExecutablePath()));
}

TEST(Process, ListFindsAStartedProgramByNameWithoutRegardToCase)
{
    TestRoot root;
    // A copy of sleep under a name of our own, so that only this test's process carries it.
    std::string program = root / "HalvendrixTestSleeper";
    std::filesystem::copy_file("/bin/sleep", program);
    chmod(program.c_str(), 0755);
    int error = 0;
    // The 30 seconds outlast the checks, yet the sleeper ends by itself if an assertion leaves
    // before the kill.
    pid_t pid = Process::SpawnDetached({program, "30"}, false, &error);
    ASSERT_GT(pid, 0) << error;
    EXPECT_TRUE(WaitFor([&] { return !Process::FindByName("halvendrixtestsleeper").empty(); }));
    auto found = Process::FindByName("HALVENDRIXTESTSLEEPER");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].pid, pid);
    EXPECT_EQ(found[0].path, program);
    EXPECT_TRUE(Process::IsRunning(pid));

    bool listed = false;
    for (const auto& entry : Process::List())
        listed = listed || (entry.pid == getpid() && entry.name == "platform_process_tests");
    EXPECT_TRUE(listed);

    kill(pid, SIGTERM);
    // Ended, and reaped by the next spawn or reap rather than left a zombie.
    EXPECT_TRUE(WaitFor([&] { return !Process::IsRunning(pid); }));
    Process::ReapSpawned();
    EXPECT_TRUE(Process::FindByName("HalvendrixTestSleeper").empty());
    // -1 means the pid is no child any more; 0 would be one still running, and the pid itself a
    // zombie collected only here.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1); // already reaped
}

TEST(Process, SpawnFailures)
{
    int error = 0;
    EXPECT_EQ(Process::SpawnDetached({"/no/such/program"}, false, &error), -1);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(Process::SpawnDetached({}, true, &error), -1);
    EXPECT_EQ(error, EINVAL);
    EXPECT_FALSE(Process::IsRunning(0));
}

TEST(Process, AnOwnedProgramIsReapedWithHowItEnded)
{
    struct Case
    {
        const char* script;
        // A normal end gives the exit code, a signal 128 plus its number: SIGTERM is 15, so the
        // last case expects 143.
        int status;
    } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -TERM $$", 128 + SIGTERM}};
    for (const Case& c : cases)
    {
        pid_t pid = Process::SpawnOwned({"/bin/sh", "-c", c.script}, false);
        ASSERT_GT(pid, 0);
        // No case expects -2, so a TryReap that returns true without setting the status fails the
        // comparison.
        int status = -2;
        EXPECT_TRUE(WaitFor([&] { return Process::TryReap(pid, status); })) << c.script;
        EXPECT_EQ(status, c.status) << c.script;
        EXPECT_EQ(UnreapedChildren(), 0) << c.script;
    }
    pid_t sleeper = Process::SpawnOwned({"/bin/sleep", "30"}, false);
    ASSERT_GT(sleeper, 0);
    int status = -2;
    // The sleeper still runs, so TryReap has to return false instead of waiting for its end.
    EXPECT_FALSE(Process::TryReap(sleeper, status));
    kill(sleeper, SIGKILL);
    EXPECT_TRUE(WaitFor([&] { return Process::TryReap(sleeper, status); }));
}
