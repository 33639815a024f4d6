// The outgoing requests to the PBX, under one lock. Any thread adds; the loop that serves the link takes.
//
// Requests are kept per source: the link's own (source 0: pings, the notification refresh, the
// requests of the connection sequence) and each console's. The sources take turns, one request
// each, so one console's backlog never stands before another console's next command; within a
// source the order is first in, first out. Each console may have a bounded number of requests
// waiting, and all consoles together a bounded total: a request past either bound is refused.
#pragma once

#include "CPVMessageRequest.h"
#include "RefusalLog.h"
#include "Sync.h"

#include <cstdint>
#include <deque>
#include <map>

class CMessageQueue
{
public:
    // The source of the link's own requests.
    static constexpr uint64_t LINK_SOURCE = 0;

    struct SLimits
    {
        size_t nPerConsole = 32;   // requests of one console waiting at once
        size_t nConsoles = 1024;   // requests of all consoles waiting at once
        size_t nLink = 4096;       // the link's own requests waiting at once
        // A source's refused requests are logged at most once in this time, with a count.
        int64_t nRefusalLogIntervalMs = 60000;
    };

    enum EAdded
    {
        Added,
        OverShare, // the source has its share waiting
        OverTotal, // all consoles together have the total waiting
    };

    CMessageQueue() = default;
    explicit CMessageQueue(const SLimits& limits) : m_limits(limits)
    {
        m_refusals.SetPeriod(limits.nRefusalLogIntervalMs);
    }

    // Appends a copy at the back of its source's requests (request.m_nSource), unless a bound is
    // reached.
    EAdded AddMessage(CPVMessageRequest request);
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

    // Counts a refused request of the source at the time (milliseconds). True when a line is due
    // for it; nLeftOut then receives the refusals of the source left out since its last line.
    bool NoteRefusal(uint64_t nSource, int64_t nNowMs, uint64_t& nLeftOut);

private:
    CMutex m_mutex;
    SLimits m_limits;
    std::map<uint64_t, std::deque<CPVMessageRequest>> m_sources; // only sources with requests
    std::deque<uint64_t> m_turns;                                // each source in m_sources once
    size_t m_nConsoleCount = 0;
    size_t m_nLinkCount = 0;

    // The sources whose refusals are remembered, at most: past it, those without a line in the
    // last interval go.
    static constexpr size_t MAX_REFUSING_SOURCES = 4096;
    CRefusalLog m_refusals{{}, SLimits().nRefusalLogIntervalMs, MAX_REFUSING_SOURCES};
};
