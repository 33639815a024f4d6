// Watches named events that another process sets and runs a call for every SetEvent, so that a
// process can react to them without looking at them periodically. One thread sleeps on the
// events' wake-up words (futexes) together and wakes only when one of them is set; on a kernel
// that cannot sleep on several words at once each event gets a thread of its own. The call runs
// on a watching thread and should only hand the work on (queue it).
//
//     CNamedEventWatch watch({&connectRequest, &disconnectRequest}, [&] { QueueCheck(); });
//     watch.Start();
//     ...
//     watch.Stop();   // before the events are destroyed
//
// An event that is already set when the watch starts counts as set once. The call may run again
// for a SetEvent on an event that is still set, so whatever it leads to must look at the states.
#pragma once

#include "NamedEvent.h"

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

class CNamedEventWatch
{
public:
    CNamedEventWatch(std::vector<CNamedEvent*> events, std::function<void()> onSet);
    ~CNamedEventWatch();
    CNamedEventWatch(const CNamedEventWatch&) = delete;
    CNamedEventWatch& operator=(const CNamedEventWatch&) = delete;

    // Starts the watching thread (or one thread per valid event where the kernel needs that);
    // false when a thread could not be started (the others are stopped again).
    bool Start();
    // Ends the threads and waits for them.
    void Stop();
    // The number of threads the watch runs while started.
    size_t ThreadCount() const { return m_threads.size(); }

private:
    // Watches the events in one thread; the per-event form is Watch({event}) on a kernel
    // without the several-word sleep.
    void Watch(std::vector<CNamedEvent*> events);

    std::vector<CNamedEvent*> m_events;
    std::function<void()> m_onSet;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_bStop{false};
};
