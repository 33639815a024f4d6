/*
 * Decides under one mutex whether a request is taken, joins what is going on or is refused. A
 * taken change sets its flag in m_bUnderWay, and only Done clears it, so the owner must report
 * each taken change or later requests keep finding it under way. The spacing runs from the moment
 * a connection is taken, not from the end of its work.
 */
#include "LinkChangePace.h"

#include <algorithm>
#include <chrono>

CLinkChangePace::CLinkChangePace(Clock clock) : m_clock(std::move(clock))
{
}

int64_t CLinkChangePace::Now()
{
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

CLinkChangePace::Answer CLinkChangePace::AskToConnect(bool bLinkMade, int64_t nSpacingMs, int64_t& nWaitMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    nWaitMs = 0;
    const bool bDisconnecting = m_bUnderWay[static_cast<int>(EChange::Disconnect)];
    const bool bConnecting = m_bUnderWay[static_cast<int>(EChange::Connect)];
    // While a disconnection is under way a made link does not count, as it is about to go; the
    // request is then paced as a new connection.
    if (bConnecting || (bLinkMade && !bDisconnecting))
        return Answer::Joined;
    return TakeConnectOutsideSpacing(nSpacingMs, nWaitMs);
}

CLinkChangePace::Answer CLinkChangePace::AskToConnectElsewhere(int64_t nSpacingMs, int64_t& nWaitMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    nWaitMs = 0;
    if (m_bUnderWay[static_cast<int>(EChange::Connect)])
    {
        // The connection under way may outlast the spacing (its waits for the PBX are longer).
        nWaitMs = std::max<int64_t>(1000, nSpacingMs - std::max<int64_t>(0, Now() - m_nLastConnectMs));
        return Answer::Refused;
    }
    return TakeConnectOutsideSpacing(nSpacingMs, nWaitMs);
}

CLinkChangePace::Answer CLinkChangePace::TakeConnectOutsideSpacing(int64_t nSpacingMs, int64_t& nWaitMs)
{
    const int64_t nNowMs = Now();
    // The flag is needed because a last time of 0 does not mean that a connection was taken. With
    // a spacing of 5000 and 1200 ms gone, the wait is 3800.
    if (m_bConnectTaken && nNowMs - m_nLastConnectMs < nSpacingMs)
    {
        // A clock that went back counts as no time at all.
        nWaitMs = nSpacingMs - std::max<int64_t>(0, nNowMs - m_nLastConnectMs);
        return Answer::Refused;
    }
    // Keeps the earlier time so that Done can restore it. One step back is enough, since no second
    // connection is taken while one is under way.
    m_bConnectTakenBefore = m_bConnectTaken;
    m_nConnectBeforeMs = m_nLastConnectMs;
    m_bConnectTaken = true;
    m_nLastConnectMs = nNowMs;
    m_bUnderWay[static_cast<int>(EChange::Connect)] = true;
    return Answer::Taken;
}

CLinkChangePace::Answer CLinkChangePace::AskToDisconnect(bool bSomethingToEnd)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    bool& bDisconnecting = m_bUnderWay[static_cast<int>(EChange::Disconnect)];
    // A connection taken but not yet finished counts as something to end, even when the owner sees
    // no link yet.
    if (bDisconnecting || (!bSomethingToEnd && !m_bUnderWay[static_cast<int>(EChange::Connect)]))
        return Answer::Joined;
    bDisconnecting = true;
    return Answer::Taken;
}

void CLinkChangePace::Done(EChange change, bool bRan)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    bool& bUnderWay = m_bUnderWay[static_cast<int>(change)];
    // Ignoring a change that is not under way keeps a repeated call from restoring the earlier
    // time again.
    if (!bUnderWay)
        return;
    bUnderWay = false;
    // Only connections have a spacing to give back; a dropped disconnection just clears its flag.
    if (change == EChange::Connect && !bRan)
    {
        m_bConnectTaken = m_bConnectTakenBefore;
        m_nLastConnectMs = m_nConnectBeforeMs;
    }
}
