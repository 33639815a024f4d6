// A pace per source: a token bucket for each. A source may act a burst of times at once and then
// keeps to the rate; an action over the pace is refused, not delayed. The time is given by the
// caller (milliseconds of one steady clock), so the pace follows whatever clock its owner runs on.
// CCommandPace paces each console's commands to the PBX (so many a second); the logins of a user
// or an address are paced the same way with one every so many milliseconds (SetInterval); the
// tray's requests to the service are paced per account; each user's chat texts are paced in texts
// and in bytes (an action per byte, a text's bytes taken at once).
//
// The table of buckets is bounded: a bucket that has filled up again is the same as none, and such
// buckets go when the table reaches its bound, so forgetting a source never gives it more than it
// would have had anyway. A source held back (Hold: its bucket emptied until a time to come) is
// never forgotten before that time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

template <class Key> class CPaceTable
{
public:
    CPaceTable() = default;
    CPaceTable(unsigned nPerSecond, unsigned nBurst) { SetRate(nPerSecond, nBurst); }

    // Actions a second, and actions at once after a quiet spell. A rate of 0 turns pacing off.
    void SetRate(unsigned nPerSecond, unsigned nBurst)
    {
        // In thousandths of an action, refilled nPerSecond a millisecond.
        Set(1000, nPerSecond, nBurst);
    }
    // One action every nIntervalMs, and nBurst at once after a quiet spell (0 ms: not paced).
    void SetInterval(unsigned nIntervalMs, unsigned nBurst)
    {
        // In milliseconds of the interval, refilled one a millisecond.
        Set(nIntervalMs, nIntervalMs == 0 ? 0 : 1, nBurst);
    }

    // Whether the source has nActions left at the time; when it has, they are spent (all or none:
    // a source paced in bytes spends a message's bytes at once; more than a burst never passes).
    bool Take(const Key& source, int64_t nNowMs, unsigned nActions = 1)
    {
        if (m_nRefillPerMs == 0)
            return true;
        const int64_t nCost = m_nCost * nActions;
        auto it = m_buckets.find(source);
        if (it == m_buckets.end())
        {
            it = Insert(source, nNowMs);
            if (it == m_buckets.end())
                return true; // as many sources as the table holds are all busy: this one is not held to it
        }
        SBucket& bucket = it->second;
        bucket.nUnits = Refilled(bucket, nNowMs);
        bucket.nAtMs = std::max(bucket.nAtMs, nNowMs);
        if (bucket.nUnits < nCost)
            return false;
        bucket.nUnits -= nCost;
        return true;
    }
    // Whether the source has more than half its burst left at the time: it acted little lately.
    bool HasMostOfItsBurst(const Key& source, int64_t nNowMs) const
    {
        if (m_nRefillPerMs == 0)
            return true;
        auto it = m_buckets.find(source);
        return it == m_buckets.end() || 2 * Refilled(it->second, nNowMs) > m_nBurstUnits;
    }
    // Whether the source has nActions left at the time, without spending them.
    bool HasRoom(const Key& source, int64_t nNowMs, unsigned nActions = 1) const
    {
        if (m_nRefillPerMs == 0)
            return true;
        const int64_t nCost = m_nCost * nActions;
        auto it = m_buckets.find(source);
        return it == m_buckets.end() ? nCost <= m_nBurstUnits : Refilled(it->second, nNowMs) >= nCost;
    }
    // How long until the source has an action left (0: it has one now).
    int64_t WaitMs(const Key& source, int64_t nNowMs) const
    {
        if (m_nRefillPerMs == 0)
            return 0;
        auto it = m_buckets.find(source);
        if (it == m_buckets.end())
            return 0;
        const SBucket& bucket = it->second;
        const int64_t nUnits = Refilled(bucket, nNowMs);
        if (nUnits >= m_nCost)
            return 0;
        // A bucket held until a time to come fills only from then.
        const int64_t nFrom = std::max<int64_t>(0, bucket.nAtMs - nNowMs);
        return nFrom + (m_nCost - nUnits + m_nRefillPerMs - 1) / m_nRefillPerMs;
    }
    // Empties the source's bucket until nUntilMs: it has nothing before then and refills only from
    // then on (the penalty of a source that abused its pace).
    void Hold(const Key& source, int64_t nNowMs, int64_t nUntilMs)
    {
        if (m_nRefillPerMs == 0)
            return;
        auto it = m_buckets.find(source);
        if (it == m_buckets.end())
        {
            it = Insert(source, nNowMs);
            if (it == m_buckets.end())
                return;
        }
        it->second.nUnits = 0;
        it->second.nAtMs = std::max(nNowMs, nUntilMs);
    }

    // Sources whose buckets are remembered.
    size_t GetSourceCount() const { return m_buckets.size(); }
    static constexpr size_t MAX_SOURCES = 4096;

private:
    struct SBucket
    {
        int64_t nUnits = 0; // what is left, in units of m_nCost per action
        int64_t nAtMs = 0;  // when nUnits was last brought up to date (or the end of a hold)
    };

    void Set(int64_t nCost, int64_t nRefillPerMs, unsigned nBurst)
    {
        m_nCost = std::max<int64_t>(1, nCost);
        m_nRefillPerMs = nRefillPerMs;
        m_nBurstUnits = static_cast<int64_t>(std::max(1u, nBurst)) * m_nCost;
        m_buckets.clear();
    }
    int64_t Refilled(const SBucket& bucket, int64_t nNowMs) const
    {
        // A clock that went back (or a hold not over yet) adds nothing; one far ahead fills the
        // bucket.
        const int64_t nElapsedMs = std::clamp<int64_t>(nNowMs - bucket.nAtMs, 0, m_nBurstUnits);
        return std::min(m_nBurstUnits, bucket.nUnits + nElapsedMs * m_nRefillPerMs);
    }
    typename std::unordered_map<Key, SBucket>::iterator Insert(const Key& source, int64_t nNowMs)
    {
        if (m_buckets.size() >= MAX_SOURCES)
            Prune(nNowMs);
        if (m_buckets.size() >= MAX_SOURCES)
            return m_buckets.end();
        return m_buckets.emplace(source, SBucket{m_nBurstUnits, nNowMs}).first;
    }
    void Prune(int64_t nNowMs)
    {
        std::erase_if(m_buckets, [&](const auto& entry)
                      { return entry.second.nAtMs <= nNowMs && Refilled(entry.second, nNowMs) >= m_nBurstUnits; });
    }

    int64_t m_nCost = 1000;
    int64_t m_nRefillPerMs = 0;
    int64_t m_nBurstUnits = 1000;
    std::unordered_map<Key, SBucket> m_buckets;
};
