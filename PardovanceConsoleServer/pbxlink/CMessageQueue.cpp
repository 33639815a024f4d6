/*
 * Holds requests per source and decides which are admitted and which goes out next. AddMessage
 * tests a console's request against its pace, its own bound and the total before storing it;
 * GetNextMessage picks a source and takes its oldest request. m_sources, m_turns and the two
 * counts describe the same requests and must change together under m_mutex: a source has a map
 * entry and one place in m_turns exactly while it has requests waiting. Emptying the queue or
 * dropping a source leaves the pace records as they are.
 */
#include "CMessageQueue.h"

#include "NetEventLoop.h"

#include <algorithm>
#include <string>

CMessageQueue::EAdded CMessageQueue::AddMessage(CPVMessageRequest request,
                                               std::optional<CPVMessageRequest>* pEvicted)
{
    CSingleLock lock(&m_mutex, true);
    const uint64_t nSource = request.m_nSource;
    const bool bLink = nSource == LINK_SOURCE;
    auto it = m_sources.find(nSource);
    const size_t nWaiting = it == m_sources.end() ? 0 : it->second.size();
    // The link's requests have their own bound and count, so a full console total cannot keep them
    // out.
    if (bLink)
    {
        if (nWaiting >= m_limits.nLink)
            return OverShare;
    }
    else
    {
        const int64_t nNowMs = Now();
        if (!m_pace.HasRoom(nSource, nNowMs))
            return OverPace;
        if (nWaiting >= m_limits.nPerConsole)
            return OverShare;
        // The iterator found above stays valid here: MakeRoomFor takes one request from another
        // source that has at least two, so no map entry is erased.
        if (m_nConsoleCount >= m_limits.nConsoles && !MakeRoomFor(nSource, nWaiting, pEvicted))
            return OverTotal;
        // Charged only once every bound has passed, so a request refused for its share or the
        // total uses up none of the console's pace.
        m_pace.Take(nSource, nNowMs);
    }
    if (it == m_sources.end())
    {
        it = m_sources.emplace(nSource, std::deque<CPVMessageRequest>()).first;
        m_turns.push_back(nSource);
    }
    it->second.push_back(std::move(request));
    ++(bLink ? m_nLinkCount : m_nConsoleCount);
    return Added;
}

int64_t CMessageQueue::Now() const
{
    // Called with m_mutex held, because SetClock may replace m_clock.
    return m_clock ? m_clock() : CNetEventLoop::NowMs();
}

bool CMessageQueue::IsOverPace(uint64_t nSource)
{
    CSingleLock lock(&m_mutex, true);
    // Only a forecast: the lock is released on return, so AddMessage tests the pace again.
    return nSource != LINK_SOURCE && !m_pace.HasRoom(nSource, Now());
}

size_t CMessageQueue::DropSource(uint64_t nSource)
{
    CSingleLock lock(&m_mutex, true);
    auto it = m_sources.find(nSource);
    if (it == m_sources.end() || nSource == LINK_SOURCE)
        return 0;
    const size_t nDropped = it->second.size();
    m_nConsoleCount -= nDropped;
    m_sources.erase(it);
    // The turn must go with the map entry, or GetNextMessage would look up a source that no longer
    // exists.
    std::erase(m_turns, nSource);
    return nDropped;
}

bool CMessageQueue::MakeRoomFor(uint64_t nSource, size_t nWaiting, std::optional<CPVMessageRequest>* pEvicted)
{
    // An even share of the total among the consoles with requests waiting, this one included.
    size_t nConsoles = m_sources.size() - m_sources.count(LINK_SOURCE);
    // A console with nothing waiting has no map entry yet. With a total of 1024 and three others
    // waiting it makes four, and the even share is 256.
    if (nWaiting == 0)
        ++nConsoles;
    const size_t nEvenShare = std::max<size_t>(1, m_limits.nConsoles / std::max<size_t>(1, nConsoles));
    if (nWaiting >= nEvenShare)
        return false;
    // The console with the most waiting is over its share: its newest request gives way.
    auto biggest = m_sources.end();
    for (auto it = m_sources.begin(); it != m_sources.end(); ++it)
        if (it->first != LINK_SOURCE && it->first != nSource &&
            (biggest == m_sources.end() || it->second.size() > biggest->second.size()))
            biggest = it;
    // The giver must still hold at least as many as the taker afterwards. With 3 waiting here, a
    // biggest of 4 is left alone, while one of 5 gives way and both end at 4.
    if (biggest == m_sources.end() || biggest->second.size() <= nWaiting + 1)
        return false;
    if (pEvicted)
        *pEvicted = std::move(biggest->second.back());
    biggest->second.pop_back();
    --m_nConsoleCount;
    return true;
}

CPVMessageRequest CMessageQueue::GetNextMessage()
{
    CPVMessageRequest request;
    {
        CSingleLock lock(&m_mutex, true);
        if (!m_turns.empty())
        {
            // The first source in turn that sent little lately, else the first in turn.
            const int64_t nNowMs = Now();
            // With turns 7, 9, where 7 has 40 waiting and 9 has one and most of its burst, 9 is
            // served first and 7 keeps its place at the front.
            auto turn = std::find_if(m_turns.begin(), m_turns.end(),
                                     [&](uint64_t nSource)
                                     {
                                         return nSource == LINK_SOURCE ||
                                                (m_sources.at(nSource).size() <= kFewWaiting &&
                                                 m_pace.HasMostOfItsBurst(nSource, nNowMs));
                                     });
            if (turn == m_turns.end())
                turn = m_turns.begin();
            const uint64_t nSource = *turn;
            m_turns.erase(turn);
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
    // Compared before m_limits is overwritten below. Requests already waiting beyond a lowered
    // bound stay queued; only later additions are measured against it.
    if (limits.nPacePerSecond != m_limits.nPacePerSecond || limits.nPaceBurst != m_limits.nPaceBurst)
        m_pace.SetRate(limits.nPacePerSecond, limits.nPaceBurst);
    m_limits = limits;
    m_refusals.SetPeriod(limits.nRefusalLogIntervalMs);
}

void CMessageQueue::SetClock(Clock clock)
{
    CSingleLock lock(&m_mutex, true);
    m_clock = std::move(clock);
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
