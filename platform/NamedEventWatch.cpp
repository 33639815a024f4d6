/*
 * Turns SetEvent calls on several named events into calls of m_onSet, made on background threads.
 * Start chooses one shared thread or one per valid event; each runs Watch, which reads the
 * generations, reports new ones and sleeps until a number moves. Stop raises m_bStop, then
 * interrupts the sleeps and joins.
 */
#include "NamedEventWatch.h"

#include <system_error>

CNamedEventWatch::CNamedEventWatch(std::vector<CNamedEvent*> events, std::function<void()> onSet)
    : m_events(std::move(events)), m_onSet(std::move(onSet))
{
}

CNamedEventWatch::~CNamedEventWatch()
{
    Stop();
}

bool CNamedEventWatch::Start()
{
    if (!m_threads.empty())
        return false;
    m_bStop.store(false);
    std::vector<CNamedEvent*> valid;
    for (CNamedEvent* event : m_events)
        if (event && event->IsValid())
            valid.push_back(event);
    try
    {
        if (valid.size() > 1 && valid.size() <= CNamedEvent::kMaxWaitForSeveral && CNamedEvent::CanWaitForSeveral())
            m_threads.emplace_back([this, valid] { Watch(valid); });
        else
            for (CNamedEvent* event : valid)
                m_threads.emplace_back([this, event] { Watch({event}); });
    }
    catch (const std::system_error&)
    {
        // Joins the threads that did start; destroying a joinable std::thread would end the
        // process.
        Stop();
        return false;
    }
    return true;
}

void CNamedEventWatch::Stop()
{
    // Set before the interrupts: a thread that reads its number after an Interrupt sees the flag,
    // and one that read it earlier finds the number changed and wakes. m_onSet must not call Stop,
    // as a thread cannot join itself.
    m_bStop.store(true);
    for (CNamedEvent* event : m_events)
        if (event && event->IsValid())
            event->Interrupt();
    for (std::thread& thread : m_threads)
        thread.join();
    m_threads.clear();
}

void CNamedEventWatch::Watch(std::vector<CNamedEvent*> events)
{
    const size_t count = events.size();
    const std::vector<const CNamedEvent*> watched(events.begin(), events.end());
    std::vector<bool> notified(count, false);
    std::vector<uint32_t> notifiedGeneration(count, 0);
    std::vector<uint32_t> generations(count, 0);
    for (;;)
    {
        for (size_t i = 0; i < count; ++i)
        {
            bool set = false;
            if (!events[i]->ReadGeneration(generations[i], set) || m_bStop.load())
                return;
            // An event set at generation 5 calls once; a wake-up for another event finds 5 again
            // and skips it, and 6 calls anew.
            if (set && (!notified[i] || generations[i] != notifiedGeneration[i]))
            {
                notified[i] = true;
                notifiedGeneration[i] = generations[i];
                m_onSet();
            }
        }
        if (count == 1)
            events[0]->WaitForGenerationChange(generations[0]);
        else if (!CNamedEvent::WaitForAnyGenerationChange(watched, generations))
            return; // cannot happen once Start chose this form; ending beats spinning
    }
}
