// Cross-thread message strings and their registry.
#include "MessageString.h"

#include <gtest/gtest.h>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// Counts destructions, to show that DeleteAll frees each string exactly once.
int g_destroyed = 0;
class CountedString : public CMessageString
{
public:
    using CMessageString::CMessageString;
    ~CountedString() override { ++g_destroyed; }
};
} // namespace

TEST(CMessageString, RegistersAndUnregisters)
{
    size_t before = CMessageStringManager::Count();
    auto* text = new CMessageString(CString("4711"));
    EXPECT_TRUE(CMessageStringManager::IsValid(text));
    EXPECT_EQ(CMessageStringManager::Count(), before + 1);
    EXPECT_EQ(CMessageStringManager::Add(text), static_cast<int>(before)); // second registration: one entry
    EXPECT_EQ(CMessageStringManager::Count(), before + 1);
    delete text;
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
    out = "unchanged";
    // The pointer is no longer registered (it was consumed): nothing is touched.
    EXPECT_FALSE(CMessageStringManager::Take(text, out));
    EXPECT_EQ(out, "unchanged");
    int notAString = 0;
    EXPECT_FALSE(CMessageStringManager::Take(&notAString, out));
}

TEST(CMessageString, DeleteAllFreesEachStringOnce)
{
    CMessageStringManager::DeleteAll();
    g_destroyed = 0;
    for (int i = 0; i < 5; ++i)
        new CountedString(CString("never handled"));
    auto* consumed = new CountedString(CString("handled"));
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
        senders.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i)
            {
                auto* text = new CMessageString(CString(std::to_string(i)));
                std::lock_guard<std::mutex> lock(queueLock);
                posted.push_back(text);
            }
        });
    int taken = 0;
    std::thread receiver([&] {
        while (taken < kThreads * kPerThread)
        {
            CMessageString* next = nullptr;
            {
                std::lock_guard<std::mutex> lock(queueLock);
                if (!posted.empty())
                {
                    next = posted.front();
                    posted.pop_front();
                }
            }
            CString out;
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
