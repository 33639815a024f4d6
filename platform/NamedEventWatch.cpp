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
    try
    {
        for (CNamedEvent* event : m_events)
            if (event && event->IsValid())
                m_threads.emplace_back([this, event] { Watch(event); });
    }
    catch (const std::system_error&)
    {
        Stop();
        return false;
    }
    return true;
}

void CNamedEventWatch::Stop()
{
    m_bStop.store(true);
    for (CNamedEvent* event : m_events)
        if (event && event->IsValid())
            event->Interrupt();
    for (std::thread& thread : m_threads)
        thread.join();
    m_threads.clear();
}

void CNamedEventWatch::Watch(CNamedEvent* event)
{
    bool notified = false;
    uint32_t notifiedGeneration = 0;
    for (;;)
    {
        uint32_t generation = 0;
        bool set = false;
        if (!event->ReadGeneration(generation, set) || m_bStop.load())
            return;
        if (set && (!notified || generation != notifiedGeneration))
        {
            notified = true;
            notifiedGeneration = generation;
            m_onSet();
        }
        event->WaitForGenerationChange(generation);
    }
}
