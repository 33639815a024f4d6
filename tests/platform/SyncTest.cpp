/*
 * Checks events, waits, queued calls and locks with real threads, and polls with a zero timeout
 * where a state is to be read without blocking. Tests that need a worker in a known state wait for
 * a manual-reset event that the worker sets first, and then steer it through further events. The
 * waits for these handshakes are limited to 5000 ms on the test's own thread.
 */
#include "Sync.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

TEST(Sync, AutoResetEventReleasesOneWaiter)
{
    CEvent event(false, false);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    event.SetEvent();
    // This successful wait takes the set state with it, which is why the same poll times out right
    // after.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "auto-reset event stays set";
}

TEST(Sync, ManualResetEventStaysSet)
{
    CEvent event(false, true);
    event.SetEvent();
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    event.ResetEvent();
    EXPECT_EQ(WaitForSingleObject(event, 10), WAIT_TIMEOUT);
}

TEST(Sync, WaitForMultipleReportsTheSetEvent)
{
    CEvent a, b(false, true);
    CEvent* both[] = {&a, &b};
    std::thread setter([&] { b.SetEvent(); });
    // Only b is set, so the result is its index 1 added to WAIT_OBJECT_0. It is manual-reset and
    // stays set, so a alone holds up the wait for both below.
    EXPECT_EQ(WaitForMultipleObjects(2, both, false, 5000), WAIT_OBJECT_0 + 1);
    setter.join();
    EXPECT_EQ(WaitForMultipleObjects(2, both, true, 10), WAIT_TIMEOUT);
    a.SetEvent();
    EXPECT_EQ(WaitForMultipleObjects(2, both, true, 10), WAIT_OBJECT_0);
}

TEST(Sync, ApcRunsOnlyDuringAlertableWaitOfItsThread)
{
    std::shared_ptr<CApcQueue> queue;
    CEvent ready(false, true), stop(false, true);
    std::atomic<std::thread::id> ranOn{};
    std::thread worker([&] {
        // Written before ready is set and read by the test only after its wait for ready, so the
        // plain pointer needs no lock.
        queue = CApcQueue::Current();
        ready.SetEvent();
        // A wait that ran a queued call returns WAIT_IO_COMPLETION, so the worker waits again
        // until stop itself ends the loop.
        while (WaitForSingleObjectEx(stop, INFINITE, true) == WAIT_IO_COMPLETION)
        {
        }
        queue->Close();
    });
    ASSERT_EQ(WaitForSingleObject(ready, 5000), WAIT_OBJECT_0);
    CEvent done(false, true);
    EXPECT_TRUE(QueueUserAPC(
        [&] {
            ranOn = std::this_thread::get_id();
            done.SetEvent();
        },
        queue));
    ASSERT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(ranOn.load(), worker.get_id());
    stop.SetEvent();
    worker.join();
    EXPECT_FALSE(QueueUserAPC([] {}, queue)) << "a closed queue refuses calls";
}

TEST(Sync, SingleLockReleasesOnScopeExit)
{
    CMutex mutex;
    {
        CSingleLock lock(&mutex, true);
        EXPECT_TRUE(lock.IsLocked());
    }
    std::thread other([&] {
        CSingleLock lock(&mutex);
        EXPECT_TRUE(lock.Lock(1000));
    });
    other.join();
}

namespace
{
// Voluntary context switches of one thread of this process so far.
long VoluntarySwitches(pid_t tid)
{
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::stol(line.substr(line.find(':') + 1));
    return -1;
}
} // namespace

TEST(Sync, SettingAnEventWakesOnlyItsOwnWaiters)
{
    CEvent mine(false, false), other(false, false), ready(false, true);
    std::atomic<pid_t> tid{0};
    std::thread waiter(
        [&]
        {
            tid = static_cast<pid_t>(syscall(SYS_gettid));
            ready.SetEvent();
            EXPECT_EQ(WaitForSingleObjectEx(mine, INFINITE, true), WAIT_OBJECT_0);
        });
    ASSERT_EQ(WaitForSingleObject(ready, 5000), WAIT_OBJECT_0);
    // The waiter is asleep once its switches stop rising.
    long before = VoluntarySwitches(tid);
    // Twenty equal readings in a row, 5 ms apart, count as asleep. A changed reading starts the
    // count again, so this takes at least 100 ms.
    for (int settled = 0; settled < 20;)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        long now = VoluntarySwitches(tid);
        settled = now == before ? settled + 1 : 0;
        before = now;
    }
    for (int i = 0; i < 500; ++i)
    {
        other.SetEvent();
        ASSERT_EQ(WaitForSingleObject(other, 1000), WAIT_OBJECT_0);
    }
    // Read before mine is set, so the waiter's one proper wake-up is not counted. A wake-up for
    // each set of the other event would add about 500 switches, far above the limit of 10.
    long after = VoluntarySwitches(tid);
    mine.SetEvent();
    waiter.join();
    EXPECT_LT(after - before, 10) << "a waiter woke for events it does not wait on";
}
