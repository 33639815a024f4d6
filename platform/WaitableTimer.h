// A timer that the wait functions of Sync.h can wait on: it is an event that becomes set when
// the timer is due, once or every period, and it can queue a completion call (APC) to the
// thread that set it, which runs during that thread's alertable waits.
//
//     CWaitableTimer timer;
//     timer.Set(15000);                        // due in 15 s
//     CEvent* events[] = {&stop, &timer};
//     DWORD r = WaitForMultipleObjects(2, events, false, INFINITE);
//
// One process-wide thread runs every timer; it ends when the process ends.
#pragma once

#include "Sync.h"

#include <chrono>

class CWaitableTimer : public CEvent
{
public:
    // A manual-reset timer stays set until it is set again or reset; an auto-reset one releases
    // one waiter per expiry.
    explicit CWaitableTimer(bool manualReset = true);
    ~CWaitableTimer() override;

    // Starts the timer anew: it is reset now and set after dueMs, then every periodMs (0: once).
    // With a completion call, that call is queued to the calling thread at every expiry.
    bool Set(DWORD dueMs, DWORD periodMs = 0, CApcQueue::Apc completion = {});
    // The same, with the completion call queued to the given thread's queue instead.
    bool Set(DWORD dueMs, DWORD periodMs, CApcQueue::Apc completion, std::shared_ptr<CApcQueue> queue);
    // Stops the timer; its state stays as it is.
    bool Cancel();
    bool IsActive() const;

private:
    friend class CTimerService;
    std::chrono::steady_clock::time_point m_due;
    std::chrono::milliseconds m_period{0};
    CApcQueue::Apc m_completion;
    std::shared_ptr<CApcQueue> m_pQueue;
    bool m_bActive = false;
};
