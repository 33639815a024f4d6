// Watches named events that another process sets and runs a call for every SetEvent, so that a
// process can react to them without looking at them periodically. Each event is watched by a
// thread of its own that sleeps on the event's wake-up word (a futex) and wakes only when that
// event is set; the call runs on the watching thread and should only hand the work on (queue it).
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

    // Starts one thread per valid event; false when a thread could not be started (the others
    // are stopped again).
    bool Start();
    // Ends the threads and waits for them.
    void Stop();

private:
    void Watch(CNamedEvent* event);

    std::vector<CNamedEvent*> m_events;
    std::function<void()> m_onSet;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_bStop{false};
};
