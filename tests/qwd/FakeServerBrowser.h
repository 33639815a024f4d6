// A server browser for the search window's tests: it "finds" a fixed list, or hangs until it is
// cancelled (a DNS-SD responder that never answers).
#pragma once

#include "CServerBrowser.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

class CFakeServerBrowser : public CServerBrowser
{
public:
    explicit CFakeServerBrowser(std::vector<CFoundServer> found, bool bHang = false,
                                std::chrono::milliseconds lingerAfterCancel = std::chrono::milliseconds(0))
        : m_found(std::move(found)), m_bHang(bHang), m_linger(lingerAfterCancel)
    {
    }
    ~CFakeServerBrowser() override { ++s_destroyed; }

    void Run() override
    {
        ++m_runs;
        if (m_bHang)
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cancelled.wait(lock, [this] { return m_bCancelled; });
            lock.unlock();
            std::this_thread::sleep_for(m_linger); // a browser that takes a while to stop
        }
        m_bRunEnded = true;
    }
    void Cancel() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bCancelled = true;
        m_cancelled.notify_all();
    }
    std::vector<CFoundServer> GetServices() const override
    {
        // What a browse leaves behind is read only after it has ended.
        EXPECT_TRUE(m_bRunEnded.load());
        return m_found;
    }

    int Runs() const { return m_runs; }
    bool WasCancelled()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bCancelled;
    }
    bool RunEnded() const { return m_bRunEnded; }
    static inline std::atomic<int> s_destroyed{0};

private:
    std::vector<CFoundServer> m_found;
    bool m_bHang;
    std::chrono::milliseconds m_linger;
    std::atomic<int> m_runs{0};
    std::atomic<bool> m_bRunEnded{false};
    std::mutex m_mutex;
    std::condition_variable m_cancelled;
    bool m_bCancelled = false;
};
