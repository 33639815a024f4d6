// Typed hand-backs queued onto the owner's thread: order and thread, the owner going away, the limit.
#include "CallQueue.h"
#include "MessageRouting.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace
{
// Runs the calling thread's messages until the condition holds (or a generous bound passes).
template <class Condition> bool PumpUntil(Condition condition)
{
    for (int i = 0; i < 2000 && !condition(); ++i)
        PumpMessages(5);
    return condition();
}
} // namespace

TEST(CallQueue, CallsFromAnotherThreadRunOnTheOwnerThreadInOrder)
{
    auto queue = CCallQueue::Create();
    const DWORD owner = GetCurrentThreadId();
    std::vector<int> seen;
    std::vector<DWORD> threads;
    std::thread sender(
        [&]
        {
            for (int i = 0; i < 50; ++i)
                EXPECT_TRUE(queue->Post(
                    [&, i]
                    {
                        seen.push_back(i);
                        threads.push_back(GetCurrentThreadId());
                    }));
        });
    sender.join();
    EXPECT_TRUE(seen.empty()) << "nothing runs before the owner pumps";
    ASSERT_TRUE(PumpUntil([&] { return seen.size() == 50; }));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(seen[i], i);
    for (DWORD thread : threads)
        EXPECT_EQ(thread, owner);
}

TEST(CallQueue, ClosingDropsWaitingCallsAndRefusesLaterOnes)
{
    auto queue = CCallQueue::Create();
    int ran = 0;
    ASSERT_TRUE(queue->Post([&] { ++ran; }));
    // A sender keeps the queue after its owner has gone.
    std::shared_ptr<CCallQueue> sender = queue;
    queue->Close();
    queue.reset();
    EXPECT_FALSE(sender->Post([&] { ++ran; }));
    PumpMessages(20);
    EXPECT_EQ(ran, 0);

    // A call may close the queue (its owner goes away): the calls after it do not run.
    auto second = CCallQueue::Create();
    std::weak_ptr<CCallQueue> watch = second;
    ASSERT_TRUE(second->Post(
        [&]
        {
            second->Close();
            second.reset();
        }));
    ASSERT_TRUE(second->Post([&] { ++ran; }));
    EXPECT_TRUE(PumpUntil([&] { return watch.expired(); }));
    EXPECT_EQ(ran, 0);
}

TEST(CallQueue, AFloodingSenderIsRefusedBeyondTheLimitUntilTheCallsHaveRun)
{
    auto queue = CCallQueue::Create(4);
    int ran = 0;
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(queue->Post([&] { ++ran; }));
    EXPECT_FALSE(queue->Post([&] { ++ran; }));
    EXPECT_EQ(queue->Waiting(), 4u);
    ASSERT_TRUE(PumpUntil([&] { return ran == 4; }));
    EXPECT_TRUE(queue->Post([&] { ++ran; }));
    EXPECT_TRUE(PumpUntil([&] { return ran == 5; }));
}
