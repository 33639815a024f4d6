/*
 * Limits how fast each source may issue commands, with one token bucket per source. Levels are
 * kept in thousandths of a command, so refills need no fractions. HasRoom only asks, while Take
 * spends; both work out the refill from the time the caller passes. A rate of 0 lets everything
 * through.
 */
#include "CommandPace.h"

#include <algorithm>

void CCommandPace::SetRate(unsigned nPerSecond, unsigned nBurst)
{
    m_nPerSecond = nPerSecond;
    m_nBurstMilli = static_cast<int64_t>(std::max(1u, nBurst)) * 1000;
    m_buckets.clear();
}

int64_t CCommandPace::Refilled(const SBucket& bucket, int64_t nNowMs) const
{
    // A clock that went back adds nothing; one far ahead fills the bucket.
    const int64_t nElapsedMs = std::clamp<int64_t>(nNowMs - bucket.nAtMs, 0, m_nBurstMilli);
    // Milliseconds times commands per second gives thousandths: at 2 per second, 250 ms add 500,
    // half a command.
    return std::min(m_nBurstMilli, bucket.nMilli + nElapsedMs * m_nPerSecond);
}

bool CCommandPace::HasRoom(uint64_t nSource, int64_t nNowMs)
{
    if (m_nPerSecond == 0)
        return true;
    auto it = m_buckets.find(nSource);
    return it == m_buckets.end() || Refilled(it->second, nNowMs) >= 1000;
}

bool CCommandPace::Take(uint64_t nSource, int64_t nNowMs)
{
    if (m_nPerSecond == 0)
        return true;
    auto it = m_buckets.find(nSource);
    if (it == m_buckets.end())
    {
        if (m_buckets.size() >= MAX_SOURCES)
            Prune(nNowMs);
        if (m_buckets.size() >= MAX_SOURCES)
            return true; // as many sources as the table holds are all busy: this one is not held to it
        it = m_buckets.emplace(nSource, SBucket{m_nBurstMilli, nNowMs}).first;
    }
    SBucket& bucket = it->second;
    bucket.nMilli = Refilled(bucket, nNowMs);
    // The stored time never moves back, or the same interval would be credited twice.
    bucket.nAtMs = std::max(bucket.nAtMs, nNowMs);
    if (bucket.nMilli < 1000)
        return false;
    bucket.nMilli -= 1000;
    return true;
}

void CCommandPace::Prune(int64_t nNowMs)
{
    for (auto it = m_buckets.begin(); it != m_buckets.end();)
    {
        // A full bucket behaves like a new one, so erasing it forgets nothing.
        if (Refilled(it->second, nNowMs) >= m_nBurstMilli)
            it = m_buckets.erase(it);
        else
            ++it;
    }
}
