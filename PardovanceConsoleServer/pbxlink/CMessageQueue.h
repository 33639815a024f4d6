// The outgoing requests to the PBX, under one lock. Any thread adds; the loop that serves the link takes.
//
// Requests are kept per source: the link's own (source 0: pings, the notification refresh, the
// requests of the connection sequence) and each console's. The sources take turns, one request
// each, so one console's backlog never stands before another console's next command; within a
// source the order is first in, first out. A source that sends little (a request or two waiting
// and more than half its burst left, and the link itself) takes its turn ahead of the others: a
// console that sends now and then waits for the request being served, not for a round of every
// flooding console, even while the floods are still within their bursts. Each console may have a bounded number of requests
// waiting, and all consoles together a bounded total: a request past either bound is refused.
// A console's requests are also paced (CCommandPace): a rate with a burst, far above what an
// operator and the console's own automatic commands need; a request over the pace is refused.
//
// The total is kept by the consoles over their share first: when it is reached, a console that has
// fewer waiting than an even share of the total (the total over the consoles with requests waiting)
// still gets its request in, and the newest request of the console with the most waiting makes
// room for it. So a console within its pace is never refused because others flood.
#pragma once

#include "CPVMessageRequest.h"
#include "PaceTable.h"
#include "RefusalLog.h"
#include "Sync.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>

// The pace of each console's (each user's) commands to the PBX.
using CCommandPace = CPaceTable<uint64_t>;

class CMessageQueue
{
public:
    // The source of the link's own requests.
    static constexpr uint64_t LINK_SOURCE = 0;

    struct SLimits
    {
        size_t nPerConsole = 64;   // requests of one console waiting at once (a whole burst)
        size_t nConsoles = 1024;   // requests of all consoles waiting at once
        size_t nLink = 4096;       // the link's own requests waiting at once
        // A source's refused requests are logged at most once in this time, with a count.
        int64_t nRefusalLogIntervalMs = 60000;
        // The pace of one console's requests: so many a second, and so many at once after a
        // quiet spell (0 a second: not paced). The link's own requests are not paced.
        unsigned nPacePerSecond = 20;
        unsigned nPaceBurst = 50;
    };

    enum EAdded
    {
        Added,
        OverShare, // the source has its share waiting
        OverTotal, // all consoles together have the total waiting, and the source its share of it
        OverPace,  // the source sends faster than its pace
    };

    // Milliseconds of a steady clock.
    using Clock = std::function<int64_t()>;

    CMessageQueue() { m_pace.SetRate(m_limits.nPacePerSecond, m_limits.nPaceBurst); }
    explicit CMessageQueue(const SLimits& limits) : m_limits(limits)
    {
        m_refusals.SetPeriod(limits.nRefusalLogIntervalMs);
        m_pace.SetRate(limits.nPacePerSecond, limits.nPaceBurst);
    }

    // Appends a copy at the back of its source's requests (request.m_nSource), unless a bound or
    // the source's pace is reached. When a console over its share made room for it, pEvicted (when
    // given) receives that console's request, which is no longer queued.
    EAdded AddMessage(CPVMessageRequest request, std::optional<CPVMessageRequest>* pEvicted = nullptr);
    // Removes and returns the next request, the sources taking turns; a default request when the
    // queue is empty.
    CPVMessageRequest GetNextMessage();
    bool IsMessageAvailable();
    void EmptyQueue();
    size_t GetCount();
    // Requests of one source waiting.
    size_t GetCount(uint64_t nSource);
    void SetLimits(const SLimits& limits);
    SLimits GetLimits();
    // The clock of the pace; the loop's clock when none is set.
    void SetClock(Clock clock);

    // Whether a console's request would be refused over its pace now, without queueing anything:
    // a console far over its pace is refused before its request is even built.
    bool IsOverPace(uint64_t nSource);
    // Forgets the requests of the source that still wait (a console disconnected for abusing
    // its pace); how many were forgotten.
    size_t DropSource(uint64_t nSource);

    // Counts a refused request of the source at the time (milliseconds). True when a line is due
    // for it; nLeftOut then receives the refusals of the source left out since its last line.
    bool NoteRefusal(uint64_t nSource, int64_t nNowMs, uint64_t& nLeftOut);

private:
    // The total is reached: a request of the source (nWaiting waiting) gets in when it is within an
    // even share and the console with the most waiting gives way (its newest request to pEvicted).
    bool MakeRoomFor(uint64_t nSource, size_t nWaiting, std::optional<CPVMessageRequest>* pEvicted);
    int64_t Now() const;

    CMutex m_mutex;
    SLimits m_limits;
    std::map<uint64_t, std::deque<CPVMessageRequest>> m_sources; // only sources with requests
    std::deque<uint64_t> m_turns;                                // each source in m_sources once
    size_t m_nConsoleCount = 0;
    size_t m_nLinkCount = 0;
    CCommandPace m_pace;
    Clock m_clock;

    // A source with at most so many waiting (and most of its burst left) sends little.
    static constexpr size_t kFewWaiting = 2;
    // The sources whose refusals are remembered, at most: past it, those without a line in the
    // last interval go.
    static constexpr size_t MAX_REFUSING_SOURCES = 4096;
    CRefusalLog m_refusals{{}, SLimits().nRefusalLogIntervalMs, MAX_REFUSING_SOURCES};
};
