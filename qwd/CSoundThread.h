// A sound thread: a thread of its own that waits for thread messages (the wave devices post their
// finished blocks to it) and hands each to OnThreadMessage, until it is ended.
#pragma once

#include "MessageRouting.h"
#include "Sync.h"

#include <atomic>
#include <thread>

class CSoundThread
{
public:
    CSoundThread();
    virtual ~CSoundThread();
    CSoundThread(const CSoundThread&) = delete;
    CSoundThread& operator=(const CSoundThread&) = delete;

    DWORD GetThreadId() const { return m_nThreadId; }
    bool IsOnThread() const;

protected:
    // Starts the thread; returns once it takes messages.
    void StartThread();
    // Ends the thread and waits for it. A derived class calls it in its destructor, before its
    // own members go.
    void EndThread();
    virtual void OnThreadMessage(const MSG& msg) = 0;

private:
    void Run();

    std::thread m_thread;
    std::atomic<DWORD> m_nThreadId{0};
    CEvent m_evReady{false, true};
};
