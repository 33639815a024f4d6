#include "Sync.h"

#include <chrono>
#include <thread>

namespace
{
// One lock and one condition for every event and APC queue of the process. Events are signalled
// rarely compared with the work they guard, and a shared condition lets a thread wait on several
// events and on its APC queue at once.
std::mutex& EventMutex()
{
    static std::mutex m;
    return m;
}
std::condition_variable& EventCondition()
{
    static std::condition_variable cv;
    return cv;
}

template <class M> bool LockTimed(M& mutex, DWORD timeout)
{
    if (timeout == INFINITE)
    {
        mutex.lock();
        return true;
    }
    return mutex.try_lock_for(std::chrono::milliseconds(timeout));
}
} // namespace

bool CCriticalSection::Lock(DWORD timeout)
{
    return LockTimed(m_mutex, timeout);
}

bool CCriticalSection::Unlock()
{
    m_mutex.unlock();
    return true;
}

bool CMutex::Lock(DWORD timeout)
{
    return LockTimed(m_mutex, timeout);
}

bool CMutex::Unlock()
{
    m_mutex.unlock();
    return true;
}

CEvent::CEvent(bool initiallySet, bool manualReset) : m_bSet(initiallySet), m_bManualReset(manualReset) {}

CEvent::~CEvent() = default;

bool CEvent::SetEvent()
{
    {
        std::lock_guard<std::mutex> lock(EventMutex());
        m_bSet = true;
    }
    EventCondition().notify_all();
    return true;
}

bool CEvent::ResetEvent()
{
    std::lock_guard<std::mutex> lock(EventMutex());
    m_bSet = false;
    return true;
}

bool CEvent::PulseEvent()
{
    // Waiters that are blocked right now see the event set before it is reset; with one lock for
    // all events, a waiter only observes the state under that lock, so the pulse is delivered by
    // setting the event and letting the first waiter (auto-reset) or a short window (manual) reset it.
    SetEvent();
    std::this_thread::yield();
    ResetEvent();
    return true;
}

bool CEvent::IsSet() const
{
    std::lock_guard<std::mutex> lock(EventMutex());
    return m_bSet;
}

bool CEvent::Lock(DWORD timeout)
{
    return WaitForSingleObject(*this, timeout) == WAIT_OBJECT_0;
}

CSingleLock::CSingleLock(CSyncObject* object, bool initialLock) : m_pObject(object)
{
    if (initialLock)
        Lock();
}

CSingleLock::~CSingleLock()
{
    Unlock();
}

bool CSingleLock::Lock(DWORD timeout)
{
    if (!m_pObject || m_bLocked)
        return m_bLocked;
    m_bLocked = m_pObject->Lock(timeout);
    return m_bLocked;
}

bool CSingleLock::Unlock()
{
    if (m_pObject && m_bLocked)
    {
        m_pObject->Unlock();
        m_bLocked = false;
    }
    return true;
}

std::shared_ptr<CApcQueue> CApcQueue::Current()
{
    thread_local std::shared_ptr<CApcQueue> queue = std::make_shared<CApcQueue>();
    return queue;
}

bool CApcQueue::Queue(Apc call)
{
    {
        std::lock_guard<std::mutex> lock(EventMutex());
        if (m_bClosed)
            return false;
        m_calls.push_back(std::move(call));
    }
    EventCondition().notify_all();
    return true;
}

void CApcQueue::Close()
{
    std::deque<Apc> dropped;
    {
        std::lock_guard<std::mutex> lock(EventMutex());
        m_bClosed = true;
        dropped.swap(m_calls);
    }
}

bool CApcQueue::IsClosed() const
{
    std::lock_guard<std::mutex> lock(EventMutex());
    return m_bClosed;
}

size_t CApcQueue::Pending() const
{
    std::lock_guard<std::mutex> lock(EventMutex());
    return m_calls.size();
}

bool CApcQueue::RunPending()
{
    bool ran = false;
    for (;;)
    {
        Apc call;
        {
            std::lock_guard<std::mutex> lock(EventMutex());
            if (m_calls.empty())
                return ran;
            call = std::move(m_calls.front());
            m_calls.pop_front();
        }
        call();
        ran = true;
    }
}

bool QueueUserAPC(CApcQueue::Apc call, const std::shared_ptr<CApcQueue>& queue)
{
    return queue && queue->Queue(std::move(call));
}

DWORD WaitForMultipleObjectsEx(DWORD count, CEvent* const* events, bool waitAll, DWORD timeout, bool alertable)
{
    if (count > 0 && !events)
        return WAIT_FAILED;
    for (DWORD i = 0; i < count; ++i)
        if (!events[i])
            return WAIT_FAILED;

    CApcQueue* apc = alertable ? CApcQueue::Current().get() : nullptr;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    std::unique_lock<std::mutex> lock(EventMutex());

    // Takes what is ready under the lock; WAIT_FAILED means nothing is ready yet.
    auto ready = [&]() -> DWORD {
        if (apc && !apc->m_calls.empty())
            return WAIT_IO_COMPLETION;
        if (waitAll && count > 0)
        {
            for (DWORD i = 0; i < count; ++i)
                if (!events[i]->m_bSet)
                    return WAIT_FAILED;
            for (DWORD i = 0; i < count; ++i)
                if (!events[i]->m_bManualReset)
                    events[i]->m_bSet = false;
            return WAIT_OBJECT_0;
        }
        for (DWORD i = 0; i < count; ++i)
            if (events[i]->m_bSet)
            {
                if (!events[i]->m_bManualReset)
                    events[i]->m_bSet = false;
                return WAIT_OBJECT_0 + i;
            }
        return WAIT_FAILED;
    };

    for (;;)
    {
        DWORD result = ready();
        if (result == WAIT_FAILED)
        {
            if (timeout == INFINITE)
            {
                EventCondition().wait(lock);
                continue;
            }
            if (EventCondition().wait_until(lock, deadline) != std::cv_status::timeout)
                continue;
            result = ready();
            if (result == WAIT_FAILED)
                return WAIT_TIMEOUT;
        }
        if (result == WAIT_IO_COMPLETION)
        {
            lock.unlock();
            apc->RunPending();
        }
        return result;
    }
}

DWORD WaitForMultipleObjects(DWORD count, CEvent* const* events, bool waitAll, DWORD timeout)
{
    return WaitForMultipleObjectsEx(count, events, waitAll, timeout, false);
}

DWORD WaitForSingleObjectEx(CEvent& event, DWORD timeout, bool alertable)
{
    CEvent* events[1] = {&event};
    return WaitForMultipleObjectsEx(1, events, false, timeout, alertable);
}

DWORD WaitForSingleObject(CEvent& event, DWORD timeout)
{
    return WaitForSingleObjectEx(event, timeout, false);
}

DWORD SleepEx(DWORD timeout, bool alertable)
{
    DWORD r = WaitForMultipleObjectsEx(0, nullptr, false, timeout, alertable);
    return r == WAIT_IO_COMPLETION ? WAIT_IO_COMPLETION : 0;
}
