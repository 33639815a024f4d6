/*
 * Fires timers from one background thread that sleeps until the earliest due time in a map ordered
 * by it. Set and Cancel change that map under the service's lock, and Set wakes the thread so that
 * it looks at the first entry again. When a timer is due, the thread sets its event, queues its
 * completion call if it has one, and enters a periodic timer again. The map holds plain pointers,
 * so a timer takes itself out in its destructor.
 */
#include "WaitableTimer.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

// Runs the timers: a thread that sleeps until the earliest due time. Timers are fired under the
// service's lock, so a timer that is being cancelled or destroyed never fires afterwards.
class CTimerService
{
public:
    static CTimerService& Instance()
    {
        // Never freed: a timer destroyed during exit still finds it. The guard stops the thread.
        static CTimerService* service = new CTimerService();
        static struct Guard
        {
            ~Guard() { service->Stop(); }
        } guard;
        return *service;
    }

    bool Start(CWaitableTimer* timer, DWORD dueMs, DWORD periodMs, CApcQueue::Apc completion,
               std::shared_ptr<CApcQueue> queue)
    {
        if (!completion)
            queue.reset();
        std::lock_guard<std::mutex> lock(m_mutex);
        // Takes out the entry of an earlier Set, so a timer has at most one entry and its old due
        // time can't fire.
        Unlink(timer);
        timer->ResetEvent();
        timer->m_due = std::chrono::steady_clock::now() + std::chrono::milliseconds(dueMs);
        timer->m_period = std::chrono::milliseconds(periodMs);
        timer->m_completion = std::move(completion);
        timer->m_pQueue = std::move(queue);
        // After Stop the timer is left reset and inactive, and no thread is started that nobody
        // would join.
        if (m_bStopped)
            return false;
        timer->m_bActive = true;
        m_timers.emplace(timer->m_due, timer);
        if (!m_thread.joinable())
            m_thread = std::thread(&CTimerService::Run, this);
        m_wake.notify_all();
        return true;
    }

    void Remove(CWaitableTimer* timer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Unlink(timer);
    }

    bool IsActive(const CWaitableTimer* timer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return timer->m_bActive;
    }

private:
    void Unlink(CWaitableTimer* timer)
    {
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
            if (it->second == timer)
            {
                m_timers.erase(it);
                break;
            }
        timer->m_bActive = false;
    }

    void Run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_bStopped)
        {
            if (m_timers.empty())
            {
                m_wake.wait(lock);
                continue;
            }
            auto first = m_timers.begin();
            // A copy: while this thread waits, another one may cancel the timer and free its entry.
            const std::chrono::steady_clock::time_point due = first->first;
            if (std::chrono::steady_clock::now() < due)
            {
                // Going round the loop after the sleep covers an earlier timer, a cancellation and
                // a spurious wake-up alike.
                m_wake.wait_until(lock, due);
                continue;
            }
            CWaitableTimer* timer = first->second;
            m_timers.erase(first);
            timer->m_bActive = false;
            timer->SetEvent();
            // The call is copied into the queue, since a periodic timer needs it again.
            if (timer->m_completion && timer->m_pQueue)
                QueueUserAPC(timer->m_completion, timer->m_pQueue);
            if (timer->m_period.count() > 0)
            {
                // Counted from the due time, not from now, so lateness doesn't add up: due at 1000
                // ms with a period of 100, the next is 1100 even if this runs at 1004.
                timer->m_due += timer->m_period;
                // A period missed entirely (a suspended machine) fires once, not once per period.
                auto now = std::chrono::steady_clock::now();
                // With a period of 100 ms, a next due time of 1100 and now at 1350, it becomes
                // 1450.
                if (timer->m_due < now)
                    timer->m_due = now + timer->m_period;
                timer->m_bActive = true;
                m_timers.emplace(timer->m_due, timer);
            }
        }
    }

    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bStopped = true;
            for (auto& entry : m_timers)
                entry.second->m_bActive = false;
            m_timers.clear();
        }
        m_wake.notify_all();
        // Joined without the lock, which Run needs to see m_bStopped and return.
        if (m_thread.joinable())
            m_thread.join();
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::multimap<std::chrono::steady_clock::time_point, CWaitableTimer*> m_timers;
    std::thread m_thread;
    bool m_bStopped = false;
};

CWaitableTimer::CWaitableTimer(bool manualReset) : CEvent(false, manualReset)
{
    // The service's guard is complete before this constructor is, so a static timer is destroyed
    // before the guard stops the thread.
    CTimerService::Instance();
}

CWaitableTimer::~CWaitableTimer()
{
    // Comes before the CEvent base is destroyed and waits for the service's lock, so an expiry in
    // progress ends first.
    CTimerService::Instance().Remove(this);
}

bool CWaitableTimer::Set(DWORD dueMs, DWORD periodMs, CApcQueue::Apc completion)
{
    std::shared_ptr<CApcQueue> queue = completion ? CApcQueue::Current() : nullptr;
    return CTimerService::Instance().Start(this, dueMs, periodMs, std::move(completion), std::move(queue));
}

bool CWaitableTimer::Set(DWORD dueMs, DWORD periodMs, CApcQueue::Apc completion, std::shared_ptr<CApcQueue> queue)
{
    return CTimerService::Instance().Start(this, dueMs, periodMs, std::move(completion), std::move(queue));
}

bool CWaitableTimer::Cancel()
{
    CTimerService::Instance().Remove(this);
    return true;
}

bool CWaitableTimer::IsActive() const
{
    return CTimerService::Instance().IsActive(this);
}
