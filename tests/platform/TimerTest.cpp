#include "ApcThread.h"
#include "TestRoot.h"
#include "WaitableTimer.h"

#include <atomic>
#include <gtest/gtest.h>
#include <vector>

TEST(WaitableTimer, OneShotManualResetStaysSet)
{
    CWaitableTimer timer;
    EXPECT_EQ(WaitForSingleObject(timer, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(timer.Set(20));
    EXPECT_TRUE(timer.IsActive());
    EXPECT_EQ(WaitForSingleObject(timer, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(timer, 0), WAIT_OBJECT_0);
    EXPECT_FALSE(timer.IsActive());
    // Setting it again resets it until the new due time.
    timer.Set(10000);
    EXPECT_EQ(WaitForSingleObject(timer, 0), WAIT_TIMEOUT);
    timer.Set(5); // restarting replaces the earlier due time
    EXPECT_EQ(WaitForSingleObject(timer, 10000), WAIT_OBJECT_0);
}

TEST(WaitableTimer, PeriodicAutoResetWakesOneWaitPerExpiryUntilCancelled)
{
    CWaitableTimer timer(false);
    timer.Set(5, 5);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(WaitForSingleObject(timer, 10000), WAIT_OBJECT_0) << i;
    EXPECT_TRUE(timer.IsActive());
    timer.Cancel();
    EXPECT_FALSE(timer.IsActive());
    timer.ResetEvent();
    EXPECT_EQ(WaitForSingleObject(timer, 60), WAIT_TIMEOUT);
}

TEST(WaitableTimer, WaitsTogetherWithEvents)
{
    CEvent stop(false, true);
    CWaitableTimer timer;
    CEvent* events[] = {&stop, &timer};
    timer.Set(10);
    EXPECT_EQ(WaitForMultipleObjects(2, events, false, 10000), WAIT_OBJECT_0 + 1);
    timer.Set(10000);
    stop.SetEvent();
    EXPECT_EQ(WaitForMultipleObjects(2, events, false, 10000), WAIT_OBJECT_0);
}

TEST(WaitableTimer, CompletionRunsOnTheSettingThreadDuringAlertableWaits)
{
    CWaitableTimer timer;
    DWORD ranOn = 0;
    timer.Set(10, 0, [&] { ranOn = GetCurrentThreadId(); });
    EXPECT_EQ(SleepEx(10000, true), WAIT_IO_COMPLETION);
    EXPECT_EQ(ranOn, GetCurrentThreadId());
}

// A timer destroyed while the timer service delivers its expiries (due at once, then every
// millisecond): the service must drop it and never touch its freed object again. That fault is a
// use after free, which only AddressSanitizer reports (scripts/test --asan runs this test); every
// build checks that the service still delivers to the timers that come after.
TEST(WaitableTimer, DestroyedWhileFiringIsNeverTouchedAgain)
{
    for (int i = 0; i < 200; ++i)
    {
        auto timer = std::make_unique<CWaitableTimer>(false);
        timer->Set(0, 1);
        if (i % 2)
        {
            EXPECT_EQ(WaitForSingleObject(*timer, 1000), WAIT_OBJECT_0) << i;
        }
        timer.reset();
    }
    CWaitableTimer after(false);
    after.Set(1);
    EXPECT_EQ(WaitForSingleObject(after, 10000), WAIT_OBJECT_0);
}

TEST(ApcThread, RunsQueuedCallsInOrderOnItsOwnThread)
{
    CApcThread thread(0xA00000);
    ASSERT_TRUE(thread.Start());
    EXPECT_FALSE(thread.Start());
    std::vector<int> order;
    std::atomic<DWORD> ranOn{0};
    size_t stackSize = 0;
    CEvent done(false, true);
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(thread.Queue([&, i] { order.push_back(i); }));
    ASSERT_TRUE(thread.Queue(
        [&]
        {
            ranOn = GetCurrentThreadId();
            pthread_attr_t attr;
            pthread_getattr_np(pthread_self(), &attr);
            pthread_attr_getstacksize(&attr, &stackSize);
            pthread_attr_destroy(&attr);
            done.SetEvent();
        }));
    ASSERT_EQ(WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(ranOn.load(), thread.GetThreadId());
    EXPECT_NE(ranOn.load(), GetCurrentThreadId());
    EXPECT_GE(stackSize, 0xA00000u);
    std::vector<int> expected;
    for (int i = 0; i < 50; ++i)
        expected.push_back(i);
    EXPECT_EQ(order, expected);

    thread.Stop();
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.Queue([] {}));
    EXPECT_FALSE(QueueUserAPC([] {}, thread.GetQueue()));
}

TEST(ApcThread, TimerCompletionsReachTheThreadThatSetTheTimer)
{
    CApcThread thread;
    ASSERT_TRUE(thread.Start());
    CWaitableTimer timer;
    std::atomic<int> ticks{0};
    std::atomic<DWORD> ranOn{0};
    thread.Queue(
        [&]
        {
            timer.Set(1, 1,
                      [&]
                      {
                          ranOn = GetCurrentThreadId();
                          ++ticks;
                      });
        });
    EXPECT_TRUE(WaitFor([&] { return ticks >= 3; }));
    timer.Cancel();
    thread.Stop();
    EXPECT_EQ(ranOn.load(), thread.GetThreadId());
}

TEST(WaitableTimer, ATimerDestroyedWhileTheServiceWaitsForItLeavesTheServiceSound)
{
    // The service waits for the earliest timer; that timer goes away and another one follows.
    for (int i = 0; i < 20; ++i)
    {
        {
            CWaitableTimer early;
            early.Set(500);
        }
        CWaitableTimer next;
        next.Set(1);
        EXPECT_EQ(WaitForSingleObject(next, 10000), WAIT_OBJECT_0) << i;
    }
}
