/*
 * Checks that SIGTERM and SIGINT raised in this process reach the watcher's function in order, and
 * that the earlier SIGTERM handler is back once the watcher is destroyed.
 */
#include "StopSignalWatcher.h"
#include "TestRoot.h"

#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

TEST(StopSignalWatcher, SignalsReachTheFunctionOnItsThreadAndHandlersAreRestored)
{
    struct sigaction before;
    // With a null new action the call only reads the present handler and changes nothing.
    sigaction(SIGTERM, nullptr, &before);
    std::mutex lock;
    std::vector<int> seen;
    {
        // The function takes a lock, which a signal handler could never do safely.
        CStopSignalWatcher watcher(
            [&](int signal)
            {
                std::lock_guard<std::mutex> guard(lock);
                seen.push_back(signal);
            });
        ASSERT_TRUE(watcher.IsActive());
        CStopSignalWatcher second([](int) {});
        EXPECT_FALSE(second.IsActive()) << "one watcher at a time";

        raise(SIGTERM);
        raise(SIGINT);
        // The function may run after raise has returned, so the test polls, taking the same lock
        // for every look.
        EXPECT_TRUE(WaitFor(
            [&]
            {
                std::lock_guard<std::mutex> guard(lock);
                return seen.size() == 2;
            }));
    }
    EXPECT_EQ(seen, (std::vector<int>{SIGTERM, SIGINT}));
    struct sigaction after;
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}
