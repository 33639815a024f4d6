// A thread that runs queued calls (APCs): it waits alertably until it is stopped, so every call
// queued to it runs on it, one at a time, in the order queued.
//
//     CApcThread worker(0xA00000);   // 10 MiB stack
//     worker.Start();
//     worker.Queue([] { ... });       // runs on the worker
//     worker.Stop();                  // joins it; later calls are refused
#pragma once

#include "Sync.h"

#include <pthread.h>

class CApcThread
{
public:
    // stackSize 0 takes the system's default.
    explicit CApcThread(size_t stackSize = 0);
    ~CApcThread();
    CApcThread(const CApcThread&) = delete;
    CApcThread& operator=(const CApcThread&) = delete;

    // False when the thread could not be created (or runs already).
    bool Start();
    // Queues a call; false when the thread does not run.
    bool Queue(CApcQueue::Apc call);
    // The thread's queue (null before Start), for QueueUserAPC.
    std::shared_ptr<CApcQueue> GetQueue() const;
    // Ends the thread after the call it is running and waits for it; calls still queued are
    // dropped. Must not be called from the thread itself.
    void Stop();
    bool IsRunning() const;
    // The kernel id of the thread (0 before Start).
    DWORD GetThreadId() const;

private:
    static void* Main(void* self);

    size_t m_nStackSize;
    pthread_t m_thread{};
    bool m_bStarted = false;
    CEvent m_stop{false, true};
    CEvent m_ready{false, true};
    mutable std::mutex m_mutex;
    std::shared_ptr<CApcQueue> m_pQueue;
    DWORD m_dwThreadId = 0;
};
