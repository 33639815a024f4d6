// The pace of each console's commands to the PBX: a token bucket per source. A source may send a
// burst at once and then keeps to the rate; a command over the pace is refused, not delayed. The
// time is given by the caller (milliseconds of one steady clock), so the pace follows whatever
// clock the queue runs on.
//
// The table of buckets is bounded: a bucket that has filled up again is the same as none, and such
// buckets go when the table reaches its bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

class CCommandPace
{
public:
    CCommandPace() = default;
    CCommandPace(unsigned nPerSecond, unsigned nBurst) { SetRate(nPerSecond, nBurst); }

    // Commands a second, and commands at once after a quiet spell. A rate of 0 turns pacing off.
    void SetRate(unsigned nPerSecond, unsigned nBurst);

    // Whether the source has a command left at the time; when it has, it is spent.
    bool Take(uint64_t nSource, int64_t nNowMs);
    // Whether the source has a command left at the time, without spending it.
    bool HasRoom(uint64_t nSource, int64_t nNowMs);

    // Sources whose buckets are remembered.
    size_t GetSourceCount() const { return m_buckets.size(); }
    static constexpr size_t MAX_SOURCES = 4096;

private:
    struct SBucket
    {
        int64_t nMilli = 0; // thousandths of a command
        int64_t nAtMs = 0;  // when nMilli was last brought up to date
    };

    int64_t Refilled(const SBucket& bucket, int64_t nNowMs) const;
    void Prune(int64_t nNowMs);

    int64_t m_nPerSecond = 0;
    int64_t m_nBurstMilli = 0;
    std::unordered_map<uint64_t, SBucket> m_buckets;
};
