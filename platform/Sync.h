// Synchronisation objects with the behaviour the code base relies on: critical sections and
// unnamed mutexes (both recursive), manual- and auto-reset events, a scope lock, waits on one or
// several events, and per-thread queues of asynchronous procedure calls (APCs) that run while
// their thread is in an alertable wait.
#pragma once

#include "WinTypes.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CSyncObject
{
public:
    virtual ~CSyncObject() = default;
    // True when the object was acquired within the time-out (milliseconds, INFINITE waits forever).
    virtual bool Lock(DWORD timeout = INFINITE) = 0;
    virtual bool Unlock() = 0;
};

class CCriticalSection : public CSyncObject
{
public:
    bool Lock(DWORD timeout = INFINITE) override;
    bool Unlock() override;

private:
    std::recursive_timed_mutex m_mutex;
};

// An unnamed mutex: recursive, owned by the locking thread.
class CMutex : public CSyncObject
{
public:
    bool Lock(DWORD timeout = INFINITE) override;
    bool Unlock() override;

private:
    std::recursive_timed_mutex m_mutex;
};

// A thread that waits in the wait functions below; each event and APC queue it waits on holds a
// pointer to it for the time of the wait and wakes only it (no condition shared by all events).
struct CSyncWaiter;

// A manual-reset event stays set until ResetEvent; an auto-reset event releases one waiter and
// resets itself.
class CEvent : public CSyncObject
{
public:
    explicit CEvent(bool initiallySet = false, bool manualReset = false);
    ~CEvent() override;
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    bool SetEvent();
    bool ResetEvent();
    // Sets the event, releases the waiters it can and resets it.
    bool PulseEvent();
    bool IsSet() const;

    // Waits for the event.
    bool Lock(DWORD timeout = INFINITE) override;
    bool Unlock() override { return true; }

private:
    friend struct CSyncWaits;
    mutable std::mutex m_mutex;
    bool m_bSet;
    bool m_bManualReset;
    std::vector<CSyncWaiter*> m_waiters; // the threads waiting on this event now
};

class CSingleLock
{
public:
    explicit CSingleLock(CSyncObject* object, bool initialLock = false);
    ~CSingleLock();
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;

    bool Lock(DWORD timeout = INFINITE);
    bool Unlock();
    bool IsLocked() const { return m_bLocked; }

private:
    CSyncObject* m_pObject;
    bool m_bLocked = false;
};

// Waits until one (or, with waitAll, every) event is set. Returns WAIT_OBJECT_0 + index,
// WAIT_TIMEOUT, WAIT_FAILED for bad arguments, or WAIT_IO_COMPLETION when the wait was alertable
// and APCs queued to the calling thread ran.
DWORD WaitForMultipleObjectsEx(DWORD count, CEvent* const* events, bool waitAll, DWORD timeout, bool alertable);
DWORD WaitForMultipleObjects(DWORD count, CEvent* const* events, bool waitAll, DWORD timeout);
DWORD WaitForSingleObjectEx(CEvent& event, DWORD timeout, bool alertable);
DWORD WaitForSingleObject(CEvent& event, DWORD timeout);
// Sleeps; an alertable sleep returns WAIT_IO_COMPLETION early once queued APCs have run, else 0.
DWORD SleepEx(DWORD timeout, bool alertable);

// The queue of APCs of one thread. Every thread has one; other threads keep a shared pointer to
// it to queue calls. After the thread ends (Close), queuing fails.
class CApcQueue
{
public:
    using Apc = std::function<void()>;

    // The calling thread's queue, created on first use.
    static std::shared_ptr<CApcQueue> Current();

    // Queues a call to run on the owning thread during its next alertable wait; false once closed.
    bool Queue(Apc call);
    // Refuses further calls and drops the pending ones (the owning thread ends).
    void Close();
    bool IsClosed() const;
    size_t Pending() const;

private:
    friend struct CSyncWaits;
    // Runs the pending calls; true when at least one ran. Called by the owning thread only.
    bool RunPending();

    mutable std::mutex m_mutex;
    std::deque<Apc> m_calls;
    bool m_bClosed = false;
    CSyncWaiter* m_pWaiter = nullptr; // the owning thread while it waits alertably
};

// Queues a call to a thread's queue; false when the queue is null or closed.
bool QueueUserAPC(CApcQueue::Apc call, const std::shared_ptr<CApcQueue>& queue);
