/*
 * Runs handed-over deletions one at a time, in order, on a single background thread. Reap queues
 * them under m_mutex and starts the thread if needed; Run takes them out, and WaitUntilIdle waits
 * for an empty queue with no deletion running.
 */
#include "ConnectionReaper.h"

#include "Logger.h"

CConnectionReaper& CConnectionReaper::Instance()
{
    static CConnectionReaper reaper;
    return reaper;
}

CConnectionReaper::~CConnectionReaper()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Run empties the queue before it looks at this flag, so deletions already queued still
        // run before the join returns.
        m_bStop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void CConnectionReaper::Reap(std::function<void()> deletion)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bStop)
    {
        // The process is ending: the thread that drops the last reference is about to end too.
        deletion();
        return;
    }
    m_pending.push_back(std::move(deletion));
    if (!m_thread.joinable())
        m_thread = std::thread(&CConnectionReaper::Run, this);
    m_wake.notify_one();
}

void CConnectionReaper::WaitUntilIdle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A running deletion has already left the queue, hence m_bBusy. Calling this from inside a
    // deletion would wait forever.
    m_idle.wait(lock, [this] { return m_pending.empty() && !m_bBusy; });
}

void CConnectionReaper::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;)
    {
        m_wake.wait(lock, [this] { return m_bStop || !m_pending.empty(); });
        while (!m_pending.empty())
        {
            std::function<void()> deletion = std::move(m_pending.front());
            m_pending.pop_front();
            m_bBusy = true;
            // Unlocked so that a deletion may itself call Reap and other threads can queue
            // meanwhile.
            lock.unlock();
            try
            {
                deletion();
            }
            catch (...)
            {
                PV_LOG_ERR << "A connection could not be released";
            }
            lock.lock();
            m_bBusy = false;
        }
        m_idle.notify_all();
        if (m_bStop)
            return;
    }
}
