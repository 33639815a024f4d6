// Deletes the objects whose last reference was dropped by one of their own threads: such an object
// cannot join that thread from inside it, so the reaper's thread deletes it (its destructor joins
// the threads, which have ended or are ending). The reaper's thread starts on first use and is
// joined when the process ends; WaitUntilIdle lets an owner wait until everything handed over so
// far has been deleted.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class CConnectionReaper
{
public:
    static CConnectionReaper& Instance();

    // Runs the deletion on the reaper's thread.
    void Reap(std::function<void()> deletion);
    // Returns once every deletion handed over before the call has run.
    void WaitUntilIdle();

    ~CConnectionReaper();

private:
    CConnectionReaper() = default;
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_pending;
    bool m_bBusy = false;
    bool m_bStop = false;
    std::thread m_thread;
};
