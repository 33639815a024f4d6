// The timings of one PBX connection. The defaults are the product's; tests shorten them.
#pragma once

#include "CMessageQueue.h"
#include "WinTypes.h"

#include <cstdint>
#include <functional>

struct CBoxLinkTimings
{
    DWORD dwPingPeriodMs = 20000;                 // a keep-alive "AT|I3" every period on the link's loop
    DWORD dwPingReplyLimitMs = 15000;             // a ping older than this without answer counts as missed
    DWORD dwNotificationRefreshPeriodMs = 840000; // "AT|!TX?" every 14 minutes
    DWORD dwConnectTimeoutMs = 20000;             // TCP connect to the PBX
    DWORD dwSendTimeoutMs = 20000;                // a write with no progress this long is a failed attempt
    // A frame whose first byte arrived this long ago and that is still not complete means the
    // stream is out of step (a stray or lost byte): the link is made again.
    DWORD dwFrameCompleteLimitMs = 3000;
    // While the PBX has a call up, a proof older than this that the PBX's reports have all arrived
    // is renewed with a probe (see CBoxConnector::GetLastHeardMs): a drop of the link then finds a
    // proof at most this old plus one answer's way, and a short return keeps its calls.
    DWORD dwProofProbeMs = 250;
    // The bounds of the queue of requests to the PBX, and how often a console's refused requests
    // are logged.
    CMessageQueue::SLimits queueLimits;
    // The clock of the consoles' command pace, in milliseconds; the loop's clock when empty.
    CMessageQueue::Clock paceClock;
    // The millisecond tick count (32 bits, wraps); GetTickCount when empty.
    std::function<DWORD()> tickCount;
    // The steady clock in milliseconds by which the link notes when it last heard the PBX (the site
    // state measures the gap of the link's return by the same clock); the loop's clock when empty.
    std::function<int64_t()> steadyMsClock;

    DWORD Now() const { return tickCount ? tickCount() : GetTickCount(); }
    int64_t SteadyMs() const;
};
