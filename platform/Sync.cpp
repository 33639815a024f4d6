#include "Sync.h"

#include <algorithm>
#include <chrono>
#include <thread>

// How a wait works: the waiting thread registers its own waiter with every event it waits on (and
// with its APC queue when the wait is alertable), looks at their states, and sleeps on its own
// condition until one of them wakes it. Setting an event or queuing a call wakes only the threads
// registered with it, so an event set on one thread never wakes the waiters of other events.
struct CSyncWaiter
{
    std::mutex mutex;
    std::condition_variable condition;
    bool woken = false;

    void Wake()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            woken = true;
        }
        condition.notify_one();
    }
};

namespace
{
CSyncWaiter& ThisThreadWaiter()
{
    thread_local CSyncWaiter waiter;
    return waiter;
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
    // The waiters are woken under the event's lock: a waiter leaves the list under the same lock
    // before its wait returns, so none is woken after it is gone.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bSet = true;
    for (CSyncWaiter* waiter : m_waiters)
        waiter->Wake();
    return true;
}

bool CEvent::ResetEvent()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bSet = false;
    return true;
}

bool CEvent::PulseEvent()
{
    // The event is set, its waiters are woken and given a moment to take it, and it is reset.
    SetEvent();
    std::this_thread::yield();
    ResetEvent();
    return true;
}

bool CEvent::IsSet() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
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
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bClosed)
        return false;
    m_calls.push_back(std::move(call));
    if (m_pWaiter)
        m_pWaiter->Wake();
    return true;
}

void CApcQueue::Close()
{
    std::deque<Apc> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bClosed = true;
        dropped.swap(m_calls);
    }
}

bool CApcQueue::IsClosed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bClosed;
}

size_t CApcQueue::Pending() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls.size();
}

bool CApcQueue::RunPending()
{
    bool ran = false;
    for (;;)
    {
        Apc call;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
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

// The steps of a wait, with access to the objects' locks and waiter lists.
struct CSyncWaits
{
    static void Register(CEvent* event, CSyncWaiter* waiter)
    {
        std::lock_guard<std::mutex> lock(event->m_mutex);
        event->m_waiters.push_back(waiter);
    }
    static void Unregister(CEvent* event, CSyncWaiter* waiter)
    {
        std::lock_guard<std::mutex> lock(event->m_mutex);
        auto it = std::find(event->m_waiters.begin(), event->m_waiters.end(), waiter);
        if (it != event->m_waiters.end())
            event->m_waiters.erase(it);
    }
    static void SetApcWaiter(CApcQueue* queue, CSyncWaiter* waiter)
    {
        std::lock_guard<std::mutex> lock(queue->m_mutex);
        queue->m_pWaiter = waiter;
    }
    static void RunPendingCalls(CApcQueue* queue) { queue->RunPending(); }
    static bool HasPendingCalls(CApcQueue* queue)
    {
        std::lock_guard<std::mutex> lock(queue->m_mutex);
        return !queue->m_calls.empty();
    }
    // Takes the first set event (resetting an auto-reset one); WAIT_FAILED when none is set.
    static DWORD TakeAny(DWORD count, CEvent* const* events)
    {
        for (DWORD i = 0; i < count; ++i)
        {
            std::lock_guard<std::mutex> lock(events[i]->m_mutex);
            if (events[i]->m_bSet)
            {
                if (!events[i]->m_bManualReset)
                    events[i]->m_bSet = false;
                return WAIT_OBJECT_0 + i;
            }
        }
        return WAIT_FAILED;
    }
    // Takes all events at once or none: their locks are held together, in address order.
    static DWORD TakeAll(DWORD count, CEvent* const* events)
    {
        std::vector<CEvent*> distinct(events, events + count);
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        std::vector<std::unique_lock<std::mutex>> locks;
        for (CEvent* event : distinct)
            locks.emplace_back(event->m_mutex);
        for (CEvent* event : distinct)
            if (!event->m_bSet)
                return WAIT_FAILED;
        for (CEvent* event : distinct)
            if (!event->m_bManualReset)
                event->m_bSet = false;
        return WAIT_OBJECT_0;
    }
};

DWORD WaitForMultipleObjectsEx(DWORD count, CEvent* const* events, bool waitAll, DWORD timeout, bool alertable)
{
    if (count > 0 && !events)
        return WAIT_FAILED;
    for (DWORD i = 0; i < count; ++i)
        if (!events[i])
            return WAIT_FAILED;

    std::shared_ptr<CApcQueue> apc = alertable ? CApcQueue::Current() : nullptr;
    if (timeout == 0)
    {
        // A look without waiting: nothing to register for and no sleep (a timed sleep that has
        // already expired still costs a system call, and callers poll with 0 on hot paths).
        DWORD result = WAIT_FAILED;
        if (apc && CSyncWaits::HasPendingCalls(apc.get()))
            result = WAIT_IO_COMPLETION;
        else if (count > 0)
            result = waitAll ? CSyncWaits::TakeAll(count, events) : CSyncWaits::TakeAny(count, events);
        if (result == WAIT_IO_COMPLETION)
            CSyncWaits::RunPendingCalls(apc.get());
        return result == WAIT_FAILED ? WAIT_TIMEOUT : result;
    }
    CSyncWaiter& self = ThisThreadWaiter();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);

    for (DWORD i = 0; i < count; ++i)
        CSyncWaits::Register(events[i], &self);
    if (apc)
        CSyncWaits::SetApcWaiter(apc.get(), &self);
    auto leave = [&]
    {
        for (DWORD i = 0; i < count; ++i)
            CSyncWaits::Unregister(events[i], &self);
        if (apc)
            CSyncWaits::SetApcWaiter(apc.get(), nullptr);
    };
    // What is ready now; WAIT_FAILED when nothing is.
    auto ready = [&]() -> DWORD
    {
        if (apc && CSyncWaits::HasPendingCalls(apc.get()))
            return WAIT_IO_COMPLETION;
        if (count == 0)
            return WAIT_FAILED;
        return waitAll ? CSyncWaits::TakeAll(count, events) : CSyncWaits::TakeAny(count, events);
    };

    DWORD result;
    for (;;)
    {
        {
            // Cleared before the look, so a wake-up that comes after it is never missed.
            std::lock_guard<std::mutex> lock(self.mutex);
            self.woken = false;
        }
        result = ready();
        if (result != WAIT_FAILED)
            break;
        std::unique_lock<std::mutex> lock(self.mutex);
        if (timeout == INFINITE)
            self.condition.wait(lock, [&] { return self.woken; });
        else if (!self.condition.wait_until(lock, deadline, [&] { return self.woken; }))
        {
            lock.unlock();
            result = ready();
            if (result == WAIT_FAILED)
                result = WAIT_TIMEOUT;
            break;
        }
    }
    leave();
    if (result == WAIT_IO_COMPLETION)
        CSyncWaits::RunPendingCalls(apc.get());
    return result;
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
