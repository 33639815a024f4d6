// Message targets and thread queues: posting and sending across threads, targets and threads that
// go away, quitting, and the wake hook for other event loops.
#include "MessageRouting.h"

#include <atomic>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace
{
constexpr UINT WM_TEST = WM_APP + 1;

// Without a handler the result is twice wParam, so a sender can tell that its own message was
// processed: 21 gives 42. The fields have no lock; the tests read them after the send has returned
// or on the thread that pumps.
class CRecorder : public CMessageTarget
{
public:
    std::function<LRESULT(UINT, WPARAM, LPARAM)> m_handler;
    std::vector<WPARAM> m_seen;
    DWORD m_thread = 0;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Both fields are written before the handler runs, because a handler may delete this
        // target; nothing here touches the object afterwards.
        m_seen.push_back(wParam);
        m_thread = GetCurrentThreadId();
        return m_handler ? m_handler(message, wParam, lParam) : static_cast<LRESULT>(wParam) * 2;
    }
};

// A thread that owns a target and runs its messages until WM_QUIT.
class COwnerThread
{
public:
    COwnerThread()
    {
        // The constructor blocks on the future until the new thread has stored its id and created
        // its target, so m_hWnd and m_nThreadId are ready to use once it returns.
        std::promise<HWND> ready;
        auto handle = ready.get_future();
        m_thread = std::thread(
            [this, &ready]
            {
                m_nThreadId = GetCurrentThreadId();
                HWND hWnd = m_target.CreateTarget();
                ready.set_value(hWnd);
                MSG msg;
                // GetMessage returns 0 on WM_QUIT, which ends the loop, and the target is then
                // destroyed on the thread that created it.
                while (GetMessage(&msg, nullptr, 0, 0))
                    DispatchMessage(&msg);
                m_target.DestroyTarget();
            });
        m_hWnd = handle.get();
    }
    ~COwnerThread() { Stop(); }
    void Stop()
    {
        if (m_thread.joinable())
        {
            // The quit message goes to the thread, not to the target, since it is the thread's
            // loop that has to end. The joinable check makes a repeated call, such as the
            // destructor's after an explicit Stop, do nothing.
            PostThreadMessage(m_nThreadId, WM_QUIT, 0, 0);
            m_thread.join();
        }
    }

    CRecorder m_target;
    HWND m_hWnd = nullptr;
    DWORD m_nThreadId = 0;
    std::thread m_thread;
};
} // namespace

TEST(MessageRouting, PostedMessagesRunOnTheOwnerThreadInOrder)
{
    CRecorder target;
    HWND hWnd = target.CreateTarget();
    EXPECT_TRUE(IsWindow(hWnd));
    EXPECT_EQ(GetWindowThreadId(hWnd), GetCurrentThreadId());
    std::thread poster(
        [&]
        {
            for (WPARAM i = 1; i <= 3; ++i)
                EXPECT_TRUE(PostMessage(hWnd, WM_TEST, i, 0));
        });
    // Joining first means all three messages are queued before the owner takes one, so the
    // GetMessage calls below have no need to wait.
    poster.join();
    MSG msg;
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
        EXPECT_EQ(msg.message, WM_TEST);
        DispatchMessage(&msg);
    }
    EXPECT_EQ(target.m_seen, (std::vector<WPARAM>{1, 2, 3}));
    EXPECT_EQ(target.m_thread, GetCurrentThreadId());
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST(MessageRouting, SendWaitsForTheOwnerAndRunsDirectlyOnIt)
{
    COwnerThread owner;
    EXPECT_EQ(SendMessage(owner.m_hWnd, WM_TEST, 21, 0), 42);
    EXPECT_EQ(owner.m_target.m_thread, owner.m_nThreadId);

    CRecorder local;
    HWND hLocal = local.CreateTarget();
    // No loop runs on this thread, so the send has to call WindowProc directly; queueing the
    // message and waiting for it would never end.
    EXPECT_EQ(SendMessage(hLocal, WM_TEST, 5, 0), 10);
    EXPECT_EQ(local.m_thread, GetCurrentThreadId());
}

TEST(MessageRouting, TwoThreadsSendingToEachOtherDoNotBlock)
{
    CRecorder mine;
    HWND hMine = mine.CreateTarget();
    mine.m_handler = [](UINT, WPARAM, LPARAM) -> LRESULT { return 20; };
    COwnerThread other;
    other.m_target.m_handler = [&](UINT, WPARAM wParam, LPARAM) -> LRESULT
    {
        if (wParam == 0)
            return 0;
        return 10 + SendMessage(hMine, WM_TEST, 0, 0);
    };
    // This thread waits in SendMessage while the other's handler sends back to hMine, so the wait
    // itself must serve incoming sends. The inner send yields 20, and the handler adds 10 to make
    // 30.
    EXPECT_EQ(SendMessage(other.m_hWnd, WM_TEST, 1, 0), 30);
}

TEST(MessageRouting, DestroyedTargetsAndEndedThreadsRefuseMessages)
{
    auto* target = new CRecorder();
    HWND hWnd = target->CreateTarget();
    EXPECT_TRUE(PostMessage(hWnd, WM_TEST, 1, 0));
    delete target;
    EXPECT_FALSE(IsWindow(hWnd));
    EXPECT_FALSE(PostMessage(hWnd, WM_TEST, 2, 0));
    EXPECT_EQ(SendMessage(hWnd, WM_TEST, 3, 0), 0);
    EXPECT_EQ(PumpMessages(0), 0) << "the queued message was dropped";

    HWND hGone = nullptr;
    DWORD gone = 0;
    // This target is on the heap so that it outlives its thread, which ends without calling
    // DestroyTarget; the handle must be refused although the object still exists.
    CRecorder* leftBehind = new CRecorder();
    std::thread(
        [&]
        {
            hGone = leftBehind->CreateTarget();
            gone = GetCurrentThreadId();
        })
        .join();
    EXPECT_FALSE(PostMessage(hGone, WM_TEST, 1, 0));
    EXPECT_EQ(SendMessage(hGone, WM_TEST, 1, 0), 0) << "a send to an ended thread returns";
    EXPECT_FALSE(PostThreadMessage(gone, WM_TEST, 0, 0));
    delete leftBehind;
}

TEST(MessageRouting, ATargetMayDestroyItselfWhileRunning)
{
    auto* target = new CRecorder();
    HWND hWnd = target->CreateTarget();
    target->m_handler = [target](UINT, WPARAM, LPARAM) -> LRESULT
    {
        delete target;
        return 1;
    };
    PostMessage(hWnd, WM_TEST, 1, 0);
    PostMessage(hWnd, WM_TEST, 2, 0);
    // The count is 1 because the first message deletes the target, and the second, already queued,
    // is dropped instead of reaching freed memory.
    EXPECT_EQ(PumpMessages(0), 1) << "the second message went with its target";
}

TEST(MessageRouting, QuitComesAfterThePostedMessages)
{
    CRecorder target;
    HWND hWnd = target.CreateTarget();
    PostMessage(hWnd, WM_TEST, 1, 0);
    PostQuitMessage(7);
    MSG msg;
    ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.wParam, 1u);
    // GetMessage returns false for the quit message but still fills msg, where wParam carries the
    // exit code 7.
    EXPECT_FALSE(GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 7u);
}

TEST(MessageRouting, PumpRunsWhatIsWaitingAndWakesOtherLoops)
{
    CRecorder target;
    HWND hWnd = target.CreateTarget();
    // A handler that posts to itself runs once per pump, not for ever.
    target.m_handler = [&](UINT, WPARAM wParam, LPARAM) -> LRESULT
    {
        PostMessage(hWnd, WM_TEST, wParam + 1, 0);
        return 0;
    };
    // Atomic because the post that triggers the hook comes from another thread. The count is
    // checked before any pumping, so the handler's own posts cannot add to it.
    std::atomic<int> wakes{0};
    SetMessageWakeHook([&] { ++wakes; });
    std::thread([&] { PostMessage(hWnd, WM_TEST, 1, 0); }).join();
    EXPECT_EQ(wakes.load(), 1);
    EXPECT_EQ(PumpMessages(0), 1);
    // The first pump runs 1 and queues 2; this one runs 2 and queues 3, which waits for a later
    // pump.
    EXPECT_EQ(PumpMessages(0), 1);
    EXPECT_EQ(target.m_seen, (std::vector<WPARAM>{1, 2}));
    // The hook refers to the local counter, so it must be removed before the test returns.
    SetMessageWakeHook(nullptr);
    target.m_handler = nullptr;
    // With the handler gone, message 3 runs without posting a successor, which leaves the queue
    // empty and lets the wait below run out.
    EXPECT_EQ(PumpMessages(0), 1);
    EXPECT_FALSE(WaitMessage(20));
}
