// The keep-alive ping, its bookkeeping, and the notification refresh.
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
