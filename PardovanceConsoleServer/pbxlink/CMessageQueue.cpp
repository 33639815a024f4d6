#include "CMessageQueue.h"

#include <string>

CMessageQueue::EAdded CMessageQueue::AddMessage(CPVMessageRequest request)
{
    CSingleLock lock(&m_mutex, true);
    const uint64_t nSource = request.m_nSource;
    const bool bLink = nSource == LINK_SOURCE;
    auto it = m_sources.find(nSource);
    const size_t nWaiting = it == m_sources.end() ? 0 : it->second.size();
    if (bLink ? nWaiting >= m_limits.nLink : nWaiting >= m_limits.nPerConsole)
        return OverShare;
    if (!bLink && m_nConsoleCount >= m_limits.nConsoles)
        return OverTotal;
    if (it == m_sources.end())
    {
        it = m_sources.emplace(nSource, std::deque<CPVMessageRequest>()).first;
        m_turns.push_back(nSource);
    }
    it->second.push_back(std::move(request));
    ++(bLink ? m_nLinkCount : m_nConsoleCount);
    return Added;
}

CPVMessageRequest CMessageQueue::GetNextMessage()
{
    CPVMessageRequest request;
    {
        CSingleLock lock(&m_mutex, true);
        if (!m_turns.empty())
        {
            const uint64_t nSource = m_turns.front();
            m_turns.pop_front();
            auto it = m_sources.find(nSource);
            request = std::move(it->second.front());
            it->second.pop_front();
            --(nSource == LINK_SOURCE ? m_nLinkCount : m_nConsoleCount);
            // A source with more waiting takes its next turn after every other source's.
            if (it->second.empty())
                m_sources.erase(it);
            else
                m_turns.push_back(nSource);
        }
    }
    return request;
}

bool CMessageQueue::IsMessageAvailable()
{
    CSingleLock lock(&m_mutex, true);
    return !m_turns.empty();
}

void CMessageQueue::EmptyQueue()
{
    CSingleLock lock(&m_mutex, true);
    m_sources.clear();
    m_turns.clear();
    m_nConsoleCount = 0;
    m_nLinkCount = 0;
}

size_t CMessageQueue::GetCount()
{
    CSingleLock lock(&m_mutex, true);
    return m_nConsoleCount + m_nLinkCount;
}

size_t CMessageQueue::GetCount(uint64_t nSource)
{
    CSingleLock lock(&m_mutex, true);
    auto it = m_sources.find(nSource);
    return it == m_sources.end() ? 0 : it->second.size();
}

void CMessageQueue::SetLimits(const SLimits& limits)
{
    CSingleLock lock(&m_mutex, true);
    m_limits = limits;
    m_refusals.SetPeriod(limits.nRefusalLogIntervalMs);
}

CMessageQueue::SLimits CMessageQueue::GetLimits()
{
    CSingleLock lock(&m_mutex, true);
    return m_limits;
}

bool CMessageQueue::NoteRefusal(uint64_t nSource, int64_t nNowMs, uint64_t& nLeftOut)
{
    return m_refusals.Admit(std::to_string(nSource), nNowMs, nLeftOut);
}
