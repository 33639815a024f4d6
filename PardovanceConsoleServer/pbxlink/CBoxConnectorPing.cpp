// The keep-alive ping, its bookkeeping, the probe that keeps the proof of the PBX's reports fresh,
// and the notification refresh.
#include "CBoxConnector.h"

#include "Logger.h"

void CBoxConnector::SetPingSent()
{
    PV_TRACE("CBoxConnector::SetPingSent");
    // A keep-alive leaves the log alone; a missed answer is an error line all the same.
    Logger::QuietScope quiet;
    CSingleLock lock(&m_mtxPing, true);
    m_dwPingSendTime = m_timings.Now();
    PV_LOG << "Sending PING to PBX, unconfirmed count is: " << m_iUnconfirmedPingCount
           << ",  before increasing.)";
    ++m_iUnconfirmedPingCount;
    if (m_iUnconfirmedPingCount == 2)
        PV_LOG_ERR << "PING to PBX failed, not closing yet, unconfirmed count is: "
                   << m_iUnconfirmedPingCount;
    else if (m_iUnconfirmedPingCount > 2)
        PV_LOG_ERR << "PING to PBX failed, unconfirmed count is: " << m_iUnconfirmedPingCount;
}

int64_t CBoxConnector::GetPingSendTime()
{
    CSingleLock lock(&m_mtxPing, true);
    return m_dwPingSendTime;
}

void CBoxConnector::ResetPingSent()
{
    CSingleLock lock(&m_mtxPing, true);
    m_dwPingSendTime = -1;
    m_iUnconfirmedPingCount = 0;
}

int CBoxConnector::GetUnconfirmedPingCount()
{
    PV_TRACE("CBoxConnector::GetUnconfirmedPingCount");
    CSingleLock lock(&m_mtxPing, true);
    if (m_iUnconfirmedPingCount > 0)
        PV_LOG << "m_iUnconfirmedPingCount: " << m_iUnconfirmedPingCount;
    return m_iUnconfirmedPingCount;
}

bool CBoxConnector::IsBoxStillThere()
{
    CSingleLock lock(&m_mtxPing, true);
    if (WaitForSingleObject(m_evPingReplyReceived, 0) == WAIT_OBJECT_0)
    {
        ResetPingSent();
        return true;
    }
    if (m_dwPingSendTime == -1)
        return true;
    DWORD elapsed = m_timings.Now() - static_cast<DWORD>(m_dwPingSendTime);
    return elapsed < m_timings.dwPingReplyLimitMs;
}

void CBoxConnector::OnPingTimer()
{
    m_pingTimer = 0;
    if (!IsServed())
        return;
    m_pingTimer = m_pLoop.load()->AddTimer(CNetEventLoop::NowMs() + m_timings.dwPingPeriodMs,
                                           [this] { OnPingTimer(); });
    SetPingSent();
    SendKeepAlive();
    ArmPingCheck();
}

void CBoxConnector::OnRefreshTimer()
{
    m_refreshTimer = 0;
    if (!IsServed())
        return;
    m_refreshTimer = m_pLoop.load()->AddTimer(
        CNetEventLoop::NowMs() + m_timings.dwNotificationRefreshPeriodMs, [this] { OnRefreshTimer(); });
    SendNotificationRefreshCommand();
}

// ---- The probe ----------------------------------------------------------------------------------
//
// A return of the link within the same-call bound keeps its calls only when it is proven short,
// and only the PBX's answers prove when it last reported everything (GetLastHeardMs). While no call
// is up nothing is at stake; while one is, the proof is renewed whenever it is a probe interval
// old and the link is otherwise quiet, so that a drop finds a proof at most that old plus one
// answer's way. The probe goes only when no request waits or awaits its answer: a console's
// command queued meanwhile waits for the probe's one answer at most.

void CBoxConnector::NoteAnswered()
{
    // Every report the PBX wrote before the request reached it came before this answer; the
    // request was sent earlier still. Before every unit's statuses are in (or while a reload asks
    // for them again) the link follows nothing, and nothing is proven.
    if (!m_bAllStatusesInitialised || m_requestSentMs < 0)
        return;
    m_lastHeardMs = m_requestSentMs;
    ArmProbeTimer();
}

void CBoxConnector::ArmProbeTimer()
{
    CNetEventLoop* pLoop = m_pLoop.load();
    if (!IsServed() || !pLoop || !pLoop->IsLoopThread())
        return;
    CancelTimer(m_probeTimer);
    m_probeTimer = pLoop->AddTimer(CNetEventLoop::NowMs() + m_timings.dwProofProbeMs, [this] { OnProbeTimer(); });
}

bool CBoxConnector::IsProbeDue()
{
    if (!m_bAllStatusesInitialised || m_bWaitingForReply || m_messageQueue.IsMessageAvailable() ||
        !m_services.pSiteState || !m_services.pSiteState->HasCallUp())
        return false;
    const std::optional<int64_t> heard = GetLastHeardMs();
    return !heard || m_timings.SteadyMs() - *heard >= static_cast<int64_t>(m_timings.dwProofProbeMs);
}

void CBoxConnector::OnProbeTimer()
{
    m_probeTimer = 0;
    if (!IsServed())
        return;
    // While no call is up the timer is not set again, so an idle link does not wake the loop; the
    // next report that brings a call up sets it (ReceiveStep), as does the next answer.
    if (!m_bAllStatusesInitialised || !m_services.pSiteState || !m_services.pSiteState->HasCallUp())
        return;
    ArmProbeTimer();
    if (IsProbeDue())
        SendProbe();
}
