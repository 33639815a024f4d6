// Cross-thread message strings and their registry.
#include "MessageString.h"
#include "MessageRouting.h"
#include "TestRoot.h"

#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// Counts destructions, to show that DeleteAll frees each string exactly once.
int g_destroyed = 0;
// Deletions made through a CMessageString pointer are counted as well, because the base destructor
// is virtual.
class CountedString : public CMessageString
{
public:
    using CMessageString::CMessageString;
    ~CountedString() override { ++g_destroyed; }
};
} // namespace

TEST(CMessageString, RegistersAndUnregisters)
{
    // The registry is shared by the whole process and may hold strings from elsewhere, so the
    // counts are compared with this start value, not with zero.
    size_t before = CMessageStringManager::Count();
    auto* text = new CMessageString(CString("4711"));
    EXPECT_TRUE(CMessageStringManager::IsValid(text));
    EXPECT_EQ(CMessageStringManager::Count(), before + 1);
    // The result is the entry's index: with 3 strings registered before, the new one stands at
    // index 3, and adding it again returns 3.
    EXPECT_EQ(CMessageStringManager::Add(text), static_cast<int>(before)); // second registration: one entry
    EXPECT_EQ(CMessageStringManager::Count(), before + 1);
    delete text;
    // The object is gone and its address serves purely as a key to look up.
    EXPECT_FALSE(CMessageStringManager::IsValid(text));
    EXPECT_EQ(CMessageStringManager::Count(), before);
    EXPECT_FALSE(CMessageStringManager::IsValid(nullptr));
}

TEST(CMessageString, TakeHandsOverOnce)
{
    auto* text = new CMessageString(CString("201"));
    CString out;
    EXPECT_TRUE(CMessageStringManager::Take(text, out));
    EXPECT_EQ(out, "201");
    // A marker value: it shows that a failed Take leaves the output alone.
    out = "unchanged";
    // The pointer is no longer registered (it was consumed): nothing is touched.
    EXPECT_FALSE(CMessageStringManager::Take(text, out));
    EXPECT_EQ(out, "unchanged");
    // Take accepts any address, so one that was never registered must be refused rather than read
    // as a string.
    int notAString = 0;
    EXPECT_FALSE(CMessageStringManager::Take(&notAString, out));
}

TEST(CMessageString, DeleteAllFreesEachStringOnce)
{
    // Empties the registry first, so that the absolute counts below hold.
    CMessageStringManager::DeleteAll();
    g_destroyed = 0;
    // The pointers are dropped on purpose; from here the registry is what can still reach these
    // strings.
    for (int i = 0; i < 5; ++i)
        new CountedString(CString("never handled"));
    auto* consumed = new CountedString(CString("handled"));
    // Deleting unregisters the string, so DeleteAll does not free it again: 1 here plus 5 there
    // makes 6.
    delete consumed;
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(CMessageStringManager::Count(), 5u);
    CMessageStringManager::DeleteAll();
    EXPECT_EQ(g_destroyed, 6);
    EXPECT_EQ(CMessageStringManager::Count(), 0u);
}

TEST(CMessageString, ConcurrentSendersAndReceiver)
{
    // Dialog threads create (register) strings while the main window's thread consumes them.
    CMessageStringManager::DeleteAll();
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    std::mutex queueLock;
    std::deque<CMessageString*> posted; // stands in for the posted window messages
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back(
            [&]
            {
                for (int i = 0; i < kPerThread; ++i)
                {
                    // Created outside queueLock, so registrations from four threads and the
                    // receiver's Take meet in the registry with no help from the test's own lock.
                    auto* text = new CMessageString(CString(std::to_string(i)));
                    std::lock_guard<std::mutex> lock(queueLock);
                    // Posted after construction, so a pointer in the queue is already registered
                    // when the receiver pops it.
                    posted.push_back(text);
                }
            });
    // A plain int is enough: the receiver thread alone changes it, and the test reads it after
    // join.
    int taken = 0;
    std::thread receiver(
        [&]
        {
            while (taken < kThreads * kPerThread)
            {
                CMessageString* next = nullptr;
                {
                    // Held just for the pop. Take runs after the block, so it competes with the
                    // senders' registrations.
                    std::lock_guard<std::mutex> lock(queueLock);
                    if (!posted.empty())
                    {
                        next = posted.front();
                        posted.pop_front();
                    }
                }
                CString out;
                // Counts successful takes alone, so the loop ends once all 4 * 2000 = 8000 strings
                // have been handed over. An empty queue leaves next null and yields.
                if (next && CMessageStringManager::Take(next, out))
                    ++taken;
                else
                    std::this_thread::yield();
            }
        });
    for (auto& s : senders)
        s.join();
    receiver.join();
    EXPECT_EQ(taken, kThreads * kPerThread);
    EXPECT_EQ(CMessageStringManager::Count(), 0u);
}

namespace
{
// The main window's side: takes each string it is posted, by value.
class ReceivingWindow : public CMessageTarget
{
public:
    ReceivingWindow() { CreateTarget(); }
    ~ReceivingWindow() override { DestroyTarget(); }
    // wParam carries the string's address. Take checks it against the registry before use, so a
    // consumed or unknown pointer is counted as ignored, not dereferenced.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        CString text;
        if (CMessageStringManager::Take(reinterpret_cast<void*>(wParam), text))
            m_received.push_back(std::to_string(message) + ":" + text.str() + ":" + std::to_string(lParam));
        else
            ++m_nIgnored;
        return 0;
    }
    std::vector<std::string> m_received;
    int m_nIgnored = 0;
};
} // namespace

TEST(CMessageString, PostedFromADialogThreadToTheMainWindow)
{
    CMessageStringManager::DeleteAll();
    ReceivingWindow window;
    HWND hWnd = window.GetSafeHwnd();
    EXPECT_TRUE(IsOwnProcessWindow(hWnd));
    std::thread dialog(
        [hWnd]
        {
            // The dialog thread lets go of the string after posting; the receiver's Take removes
            // it from the registry.
            auto* target = new CMessageString(CString("5551234"));
            EXPECT_TRUE(PostMessageIfOwnProcess(hWnd, target, WM_APP + 1052, 77));
        });
    dialog.join();
    EXPECT_TRUE(WaitFor(
        [&]
        {
            // The posted message waits in the queue until this thread pumps, so the pumping has to
            // happen inside the wait.
            PumpMessages(0);
            return !window.m_received.empty();
        }));
    ASSERT_EQ(window.m_received.size(), 1u);
    EXPECT_EQ(window.m_received[0], std::to_string(WM_APP + 1052) + ":5551234:77");
    EXPECT_EQ(CMessageStringManager::Count(), 0u);

    // The same pointer posted again (already consumed) is ignored by the receiver.
    auto* once = new CMessageString(CString("x"));
    ASSERT_TRUE(PostMessageIfOwnProcess(hWnd, once, WM_APP + 1050, 0));
    // Posts the bare pointer a second time before anything is pumped, so both messages are queued
    // when the first one consumes the string.
    ASSERT_TRUE(PostMessage(hWnd, WM_APP + 1050, reinterpret_cast<WPARAM>(once), 0));
    PumpMessages(0);
    // One message from the dialog thread plus the first post of once; the repeat goes to
    // m_nIgnored.
    EXPECT_EQ(window.m_received.size(), 2u);
    EXPECT_EQ(window.m_nIgnored, 1);
}

TEST(CMessageString, NotPostedToAForeignOrClosedWindow)
{
    CMessageStringManager::DeleteAll();
    auto* text = new CMessageString(CString("201"));
    HWND foreign = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7fff1234));
    EXPECT_FALSE(IsOwnProcessWindow(foreign));
    EXPECT_FALSE(IsOwnProcessWindow(nullptr));
    // A refused post returns 0 and leaves the string registered, which is why the same text can be
    // tried again below.
    EXPECT_EQ(PostMessageIfOwnProcess(foreign, text, WM_APP + 1051, 0), 0);
    HWND closed;
    {
        ReceivingWindow window;
        // Keeps the handle value past the window's life; the destructor has called DestroyTarget
        // by the end of the block.
        closed = window.GetSafeHwnd();
    }
    EXPECT_EQ(PostMessageIfOwnProcess(closed, text, WM_APP + 1051, 0), 0);
    // Neither refused post left a message in the queue.
    EXPECT_EQ(PumpMessages(0), 0);
    EXPECT_TRUE(CMessageStringManager::IsValid(text)); // still registered, freed at exit
    CMessageStringManager::DeleteAll();
    EXPECT_FALSE(CMessageStringManager::IsValid(text));
}
