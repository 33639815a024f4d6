// The reference counts the server's shared objects carry: taken and dropped from many threads,
// the object ends once, with the last reference; and the counted event resets itself.
#include "RefCounted.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

TEST(RefCountedTest, ReferenceCountsEndTheObjectOnce)
{
    struct CCounted : CRefCounted
    {
        explicit CCounted(std::atomic<int>& deleted) : m_deleted(deleted) {}
        ~CCounted() override { ++m_deleted; }
        std::atomic<int>& m_deleted;
    };
    std::atomic<int> deleted{0};
    auto* counted = new CCounted(deleted);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
    {
        counted->AddRef();
        threads.emplace_back(
            [counted]
            {
                for (int n = 0; n < 1000; ++n)
                {
                    counted->AddRef();
                    counted->Release();
                }
                counted->Release();
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(deleted.load(), 0);
    EXPECT_EQ(counted->Release(), 0);
    EXPECT_EQ(deleted.load(), 1);

    auto* event = new SmartEvent();
    event->AddRef();
    event->SetEvent();
    EXPECT_TRUE(event->Lock(0));
    EXPECT_FALSE(event->Lock(0)) << "auto-reset";
    event->Release();
    event->Release();
}
