/*
 * Keeps one pthread waiting alertably on m_stop, so that queued calls run inside that wait. Start
 * returns only after Main has published its queue and thread id and set m_ready. Stop sets m_stop
 * and joins. m_mutex guards the state shared between callers and the thread.
 */
#include "ApcThread.h"

CApcThread::CApcThread(size_t stackSize) : m_nStackSize(stackSize) {}

CApcThread::~CApcThread()
{
    Stop();
}

bool CApcThread::Start()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_bStarted)
        return false;
    // Clears what an earlier run left set; a set m_stop would end the new thread at once.
    m_stop.ResetEvent();
    m_ready.ResetEvent();
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (m_nStackSize > 0)
        pthread_attr_setstacksize(&attr, m_nStackSize);
    int rc = pthread_create(&m_thread, &attr, &CApcThread::Main, this);
    pthread_attr_destroy(&attr);
    if (rc != 0)
        return false;
    m_bStarted = true;
    // Main takes the same mutex before it sets m_ready, so waiting with the lock held would
    // deadlock.
    lock.unlock();
    // The queue exists once the thread runs, so a call queued right after Start is not lost.
    WaitForSingleObject(m_ready, INFINITE);
    return true;
}

void* CApcThread::Main(void* self)
{
    CApcThread* thread = static_cast<CApcThread*>(self);
    {
        std::lock_guard<std::mutex> lock(thread->m_mutex);
        thread->m_pQueue = CApcQueue::Current();
        thread->m_dwThreadId = GetCurrentThreadId();
    }
    thread->m_ready.SetEvent();
    // The wait also returns after running queued calls, hence the loop.
    while (WaitForSingleObjectEx(thread->m_stop, INFINITE, true) != WAIT_OBJECT_0)
    {
    }
    CApcQueue::Current()->Close();
    return nullptr;
}

bool CApcThread::Queue(CApcQueue::Apc call)
{
    return QueueUserAPC(std::move(call), GetQueue());
}

std::shared_ptr<CApcQueue> CApcThread::GetQueue() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pQueue;
}

void CApcThread::Stop()
{
    pthread_t thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_bStarted)
            return;
        // Cleared under the lock, so a second Stop returns instead of joining twice.
        m_bStarted = false;
        thread = m_thread;
    }
    m_stop.SetEvent();
    pthread_join(thread, nullptr);
}

bool CApcThread::IsRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bStarted;
}

DWORD CApcThread::GetThreadId() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dwThreadId;
}
