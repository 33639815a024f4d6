/*
 * Exercises events that are shared by name through a file, from several objects, threads and
 * forked processes. The fixture supplies a temporary root and a folder path below it, and tests
 * open one name more than once to show that state and reset mode belong to the file and not to a
 * single object. Child processes end with _exit and report through their exit status, because a
 * failed expectation in a child would not reach the parent. The last test puts a watch on two
 * events and counts the calls it makes.
 */
#include "NamedEvent.h"
#include "NamedEventWatch.h"
#include "TestRoot.h"

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
class NamedEventTest : public ::testing::Test
{
protected:
    TestRoot root;
    std::string dir = root / "run/halvendrix";

    // Runs the body in a child process and returns its exit status (-1 when it did not exit).
    template <class Body> int InChild(Body body)
    {
        // The child leaves through _exit, so it neither returns into the test framework nor runs
        // the fixture's destructor. Only the low eight bits of the body's value reach the parent,
        // so a body should return a small non-negative number.
        pid_t pid = fork();
        if (pid == 0)
            _exit(body());
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};
} // namespace

TEST(NamedEventNames, FileNamesAreSafeAndDistinct)
{
    struct Case
    {
        const char* name;
        const char* file;
    } cases[] = {
        {"Global\\1299A8ED-82CC-478d-984B-BAD0133241F2_SERVER_CONNECTED",
         "1299A8ED-82CC-478d-984B-BAD0133241F2_SERVER_CONNECTED.event"},
        {"Local\\plain.name", "plain.name.event"},
        {"a/b", "a%2Fb.event"},
        {"../up", "%2E.%2Fup.event"},
        {"x y%", "x%20y%25.event"},
        {"Global\\Global\\x", "Global%5Cx.event"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CNamedEvent::FileNameForName(c.name), c.file) << c.name;
    // Replacing the slash by an underscore would give both names one file and so join two
    // unrelated events.
    EXPECT_NE(CNamedEvent::FileNameForName("a/b"), CNamedEvent::FileNameForName("a_b"));
}

TEST_F(NamedEventTest, CreatorDecidesResetModeAndInitialState)
{
    CNamedEvent created(true, true, "Global\\mode", dir);
    ASSERT_TRUE(created.IsValid());
    EXPECT_FALSE(created.AlreadyExisted());
    EXPECT_EQ(created.GetPath(), dir + "/mode.event");

    // Asks for the opposite of both flags, so the values seen below can only come from what the
    // creator stored.
    CNamedEvent opened(false, false, "Global\\mode", dir);
    ASSERT_TRUE(opened.IsValid());
    EXPECT_TRUE(opened.AlreadyExisted());
    EXPECT_TRUE(opened.IsManualReset()) << "the creator's reset mode holds";
    EXPECT_TRUE(opened.IsSet()) << "the opener's initial state has no effect";

    EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0) << "manual reset stays set";
    created.ResetEvent();
    EXPECT_FALSE(opened.IsSet());
    EXPECT_EQ(WaitForSingleObject(opened, 20), WAIT_TIMEOUT);
}

TEST_F(NamedEventTest, AutoResetReleasesExactlyOneWaiter)
{
    CNamedEvent setter(false, false, "auto", dir);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back(
            [&]
            {
                CNamedEvent own(false, false, "auto", dir);
                if (own.Wait(400) == WAIT_OBJECT_0)
                    ++released;
            });
    // The set may come before any waiter has opened the event. It stays pending until one of them
    // takes it, and the other two run into their 400 ms limit.
    setter.SetEvent();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(released.load(), 1);
    EXPECT_FALSE(setter.IsSet()) << "the released waiter reset it";
}

TEST_F(NamedEventTest, WaitInAnotherProcessWakesOnSet)
{
    CNamedEvent event(false, true, "wake", dir);
    pid_t pid = fork();
    if (pid == 0)
    {
        CNamedEvent own(false, true, "wake", dir);
        // The limit turns a lost wake-up into exit status 1 instead of a parent that waits for its
        // child without end.
        _exit(own.Wait(20000) == WAIT_OBJECT_0 ? 0 : 1);
    }
    // The child may wait before or after the set: either way it must return at once.
    event.SetEvent();
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(NamedEventTest, KilledWaiterAndAProcessHoldingTheFileLeaveTheEventUsable)
{
    CNamedEvent event(false, false, "robust", dir);
    pid_t waiter = fork();
    if (waiter == 0)
    {
        CNamedEvent own(false, false, "robust", dir);
        own.Wait(INFINITE);
        _exit(0);
    }
    // Another process takes every lock the event's file offers and stops there, for good.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    if (holder == 0)
    {
        close(ready[0]);
        int fd = open(event.GetPath().c_str(), O_RDWR);
        struct flock whole{};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        // On a local Linux file system flock and fcntl locks do not see each other, so the holder
        // takes both kinds. F_SETLK fails at once instead of waiting.
        bool held = fd >= 0 && flock(fd, LOCK_EX) == 0 && fcntl(fd, F_SETLK, &whole) == 0;
        char report = held ? '1' : '0';
        if (write(ready[1], &report, 1) != 1)
            _exit(1);
        for (;;)
            pause();
    }
    close(ready[1]);
    char report = 0;
    // Blocks until the holder has reported, so its locks are in place before the event is used.
    // The parent has closed its own write end, so a holder that dies early gives end of file here
    // and not a hang.
    ASSERT_EQ(read(ready[0], &report, 1), 1);
    close(ready[0]);
    EXPECT_EQ(report, '1');
    int status = 0;
    // SIGKILL leaves the waiter no chance to tidy up after itself, and waitpid makes sure it is
    // gone before the event is used again.
    kill(waiter, SIGKILL);
    waitpid(waiter, &status, 0);

    std::atomic<bool> done{false};
    // The operations run on their own thread, so one that blocks shows up as a missed 10000 ms
    // limit in the wait below.
    std::thread user(
        [&]
        {
            CNamedEvent opened(false, false, "robust", dir);
            EXPECT_TRUE(opened.AlreadyExisted());
            event.SetEvent();
            EXPECT_EQ(opened.Wait(1000), WAIT_OBJECT_0);
            event.SetEvent();
            event.ResetEvent();
            EXPECT_FALSE(opened.IsSet());
            EXPECT_EQ(event.Wait(10), WAIT_TIMEOUT);
            done = true;
        });
    bool finished = WaitFor([&] { return done.load(); }, 10000);
    // The verdict is already in finished. Killing the holder drops its locks, so a thread stuck on
    // them can go on and the join can return.
    kill(holder, SIGKILL);
    waitpid(holder, &status, 0);
    user.join();
    EXPECT_TRUE(finished) << "an operation waited for the process that holds the file or the killed waiter";
}

TEST_F(NamedEventTest, ConcurrentCreatorsInitialiseOnce)
{
    constexpr int kProcesses = 8;
    std::vector<pid_t> pids;
    for (int i = 0; i < kProcesses; ++i)
    {
        pid_t pid = fork();
        if (pid == 0)
        {
            CNamedEvent own(false, true, "race", dir);
            if (!own.IsValid())
                _exit(2);
            // A re-initialisation by a late creator would lose this set.
            own.SetEvent();
            // Status 1 marks the creator, 0 an opener and 2 an invalid event. The parent rules out
            // 2 first, so the sum of the statuses is the number of creators.
            _exit(own.AlreadyExisted() ? 0 : 1);
        }
        pids.push_back(pid);
    }
    int creators = 0;
    for (pid_t pid : pids)
    {
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 2);
        creators += WEXITSTATUS(status);
    }
    EXPECT_EQ(creators, 1);
    CNamedEvent check(false, true, "race", dir);
    EXPECT_TRUE(check.IsSet());
}

TEST_F(NamedEventTest, FileIsGroupSharedNotWorldReadable)
{
    // With the mask cleared, the mode read back is the one the event asks for, not one narrowed by
    // the environment. The mask belongs to the whole process, so it is restored before an
    // assertion can leave the test.
    mode_t old = umask(0);
    CNamedEvent event(false, true, "mode", dir);
    umask(old);
    ASSERT_TRUE(event.IsValid());
    struct stat st;
    ASSERT_EQ(stat(event.GetPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
}

TEST_F(NamedEventTest, UnusableFilesAreRefusedOrRepaired)
{
    // A symbolic link planted under the event's name is not followed.
    std::string target = root / "target";
    TestRoot::WriteFile(target, "keep");
    ASSERT_EQ(symlink(target.c_str(), (dir + "/planted.event").c_str()), 0);
    CNamedEvent planted(false, true, "planted", dir);
    EXPECT_FALSE(planted.IsValid());
    EXPECT_FALSE(planted.SetEvent());
    EXPECT_EQ(planted.Wait(0), WAIT_FAILED);
    // The unchanged text shows that nothing was written through the link.
    EXPECT_EQ(TestRoot::ReadFile(target), "keep");

    // A file that is not an event (left over, truncated) is made a fresh one.
    TestRoot::WriteFile(dir + "/garbage.event", "not an event");
    CNamedEvent repaired(false, true, "garbage", dir);
    ASSERT_TRUE(repaired.IsValid());
    EXPECT_FALSE(repaired.AlreadyExisted());
    EXPECT_TRUE(repaired.SetEvent());
    EXPECT_TRUE(repaired.IsSet());

    // No folder to put it in.
    TestRoot::WriteFile(root / "afile", "");
    // A regular file stands where the folder should be, so no event file can be made under it.
    CNamedEvent nowhere(false, true, "x", root / "afile");
    EXPECT_FALSE(nowhere.IsValid());
    EXPECT_NE(nowhere.GetError(), 0);
}

TEST_F(NamedEventTest, TimedWaitTimesOutAndLockWaits)
{
    CNamedEvent event(false, false, "timed", dir);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(event.Wait(50), WAIT_TIMEOUT);
    // The bound lies 5 ms below the requested wait to allow for rounding. There is no upper bound,
    // since a busy machine may wake the thread late.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
    CSingleLock lock(&event);
    EXPECT_FALSE(lock.Lock(0));
    event.SetEvent();
    EXPECT_TRUE(lock.Lock(0));
}

TEST_F(NamedEventTest, AWatchRunsItsCallOnceForEverySetFromAnotherProcess)
{
    CNamedEvent request(false, true, "Global\\watch-request", dir);
    CNamedEvent question(false, true, "Global\\watch-question", dir);
    question.SetEvent(); // set before the watch starts: counts once
    std::atomic<int> calls{0};
    CNamedEventWatch watch({&request, &question}, [&] { ++calls; });
    ASSERT_TRUE(watch.Start());
    if (CNamedEvent::CanWaitForSeveral())
    {
        EXPECT_EQ(watch.ThreadCount(), 1u) << "one thread sleeps on both events";
    }
    ASSERT_TRUE(WaitFor([&] { return calls == 1; }));
    // Both events are manual-reset and stay set until they are reset, so every round has to begin
    // with both cleared.
    question.ResetEvent();
    // Either event wakes the watch, whichever was set last.
    const char* names[] = {"Global\\watch-request", "Global\\watch-question", "Global\\watch-request"};
    for (int i = 1; i <= 3; ++i)
    {
        EXPECT_EQ(InChild(
                      [&]
                      {
                          CNamedEvent other(false, true, names[i - 1], dir);
                          return other.SetEvent() ? 0 : 1;
                      }),
                  0);
        // The set made before the start has already counted as one call, so the three rounds
        // expect 2, 3 and 4.
        ASSERT_TRUE(WaitFor([&] { return calls == 1 + i; })) << calls;
        // what the watcher's owner does once it has served the request
        request.ResetEvent();
        question.ResetEvent();
    }
    EXPECT_EQ(calls, 4);
    watch.Stop();
    request.SetEvent();
    question.SetEvent();
    EXPECT_EQ(calls, 4) << "nothing runs after Stop";
}
