#include "Sync.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

TEST(Sync, AutoResetEventReleasesOneWaiter)
{
    CEvent event(false, false);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    event.SetEvent();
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
        queue = CApcQueue::Current();
        ready.SetEvent();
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
