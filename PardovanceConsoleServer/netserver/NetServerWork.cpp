// CNetServer: the work posted to the loop, and what a departing console leaves behind.
#include "NetServer.h"

#include "ConsoleProtocol.h"
#include "Logger.h"
#include "NetServerSocket.h"
#include "NetUserManager.h"
#include "ILinkStatus.h"

using namespace ConsoleProtocol;

ServerConnectionState CNetServer::GetLinkState()
{
    return m_parts.pLinkStatus ? m_parts.pLinkStatus->GetState() : STATE_UNKNOWN;
}

long CNetServer::GetOwnURL(long lUserId)
{
    CNetUserManager* pUsers = GetUsers();
    long lUrl = 0;
    if (pUsers)
        pUsers->GetURLForID(lUserId, lUrl);
    return lUrl;
}

// ---- Queued work --------------------------------------------------------------------------------

void CNetServer::PostOnParkQueueStatus()
{
    PV_TRACE("CNetServer::PostOnParkQueueStatus");
    PostWork(
        [this]
        {
            PV_TRACE("CNetServer::OnParkQueueStatusAPC");
            OnParkQueueStatus();
        });
}

void CNetServer::PostOnHoldQueueStatus()
{
    PV_TRACE("CNetServer::PostOnHoldQueueStatus");
    PostWork(
        [this]
        {
            PV_TRACE("CNetServer::OnHoldQueueStatusAPC");
            OnHoldQueueStatus();
        });
}

void CNetServer::PostUpdateRelationsForClients(const CCallInfo& info)
{
    PV_TRACE("CNetServer::PostUpdateRelationsForClients");
    PostWork(
        [this, info]
        {
            PV_TRACE("CNetServer::UpdateRelationsForClientsAPC");
            UpdateRelationsForClients(info);
        });
}

void CNetServer::PostNotifyUserWhenConnected(long lUserId)
{
    PV_TRACE("CNetServer::PostNotifyUserWhenConnected");
    PostWork([this, lUserId] { OnNotifyUserWhenConnected(lUserId); });
}

// Runs on the loop.
void CNetServer::OnNotifyUserWhenConnected(long lUserId)
{
    PV_TRACE("CNetServer::OnNotifyUserWhenConnected");
    CNetUserManager* pUsers = GetUsers();
    if (!m_parts.pLinkStatus || !pUsers)
        return;
    switch (m_parts.pLinkStatus->GetState())
    {
    case STATE_CONNECTED:
        // The service may have served the user already when the link came up.
        if (pUsers->IsPrematureUser(lUserId))
        {
            SendInfoToPrematureConnection(lUserId);
            pUsers->UnmarkPrematureUser(lUserId);
        }
        break;
    case STATE_CONNECTING:
        // Looked at again shortly, instead of spinning on the state.
        m_usersWaitingForConnection.insert(lUserId);
        if (!m_bConnectWaitArmed)
        {
            m_bConnectWaitArmed = true;
            m_loop.AddTimer(CNetEventLoop::NowMs() + GetSettings().nConnectWaitPollMs,
                            [this] { RecheckUsersWaitingForConnection(); });
        }
        break;
    default:
        // The user stays premature: the next successful connection serves it.
        break;
    }
}

// Runs on the loop (the timer's call).
void CNetServer::RecheckUsersWaitingForConnection()
{
    m_bConnectWaitArmed = false;
    std::set<long> waiting;
    waiting.swap(m_usersWaitingForConnection);
    for (long lUserId : waiting)
        OnNotifyUserWhenConnected(lUserId);
}

void CNetServer::PostUserRemovedNotification(long lUserId)
{
    PV_TRACE("CNetServer::PostUserRemovedNotification");
    Post(
        [this, lUserId]
        {
            PV_TRACE("CNetServer::UserRemovedNotification");
            if (GetServerOptionsInUse() && lUserId == GetIdOfAdminUser())
                ResetAdministratorState();
            CSingleLock lock(&m_optionsTakeLock, true);
            if (m_lIdOfLastOptionsSaver == lUserId)
                m_lIdOfLastOptionsSaver = -1;
        },
        false);
    PostWork([this, lUserId] { OnConsoleLeft(lUserId); });
}

// Runs on the loop once the user has left the registry.
void CNetServer::OnConsoleLeft(long lUserId)
{
    PV_TRACE("CNetServer::OnConsoleLeft");
    const bool bWarningOwner = m_lWarningOwner == lUserId && lUserId != -1;
    if (bWarningOwner && IsADisconnectWarningInProgress())
    {
        PV_LOG << "User " << lUserId << " announced the disconnect warning and has left: the warning ends";
        EndDisconnectWarning();
        CNetMessage aborted(SDisconnectWarningAbortedRelay::kId);
        SendMessageToAllUsers(aborted);
    }

    long lUrl = 0;
    auto it = m_sessionUrls.find(lUserId);
    if (it != m_sessionUrls.end())
    {
        lUrl = it->second;
        m_sessionUrls.erase(it);
    }
    CNetUserManager* pUsers = GetUsers();
    if (lUrl == 0 || !pUsers)
        return;
    // Another session of the same extension (a newer login) keeps the user present.
    if (pUsers->GetUserIdFromURL(static_cast<int>(lUrl)) != -1)
        return;
    CString strUrl;
    strUrl.Format("%ld", lUrl);
    PV_LOG << "strNickname: " << strUrl << ", onlineStatus: 0, eUserType: " << 0;
    pUsers->ChangeOnlineStatus(strUrl, false);
    SOnlineStatus offline;
    offline.url = strUrl;
    offline.online = 0;
    offline.userType = 0;
    offline.loggedIn = 0;
    CNetMessage message(offline.kId);
    Write(message, offline);
    SendMessageToAllUsers(message);
}

// ---- The disconnect warning ----------------------------------------------------------------------

void CNetServer::EndDisconnectWarning()
{
    SetDisconnectWarningInProgress(false);
    SetDisconnectWarningTimeout(-1);
    m_lWarningOwner = -1;
    ++m_nWarningGeneration;
}

// Runs on the loop when the warning's time (and the grace after it) has passed.
void CNetServer::ExpireDisconnectWarning(uint64_t generation)
{
    PV_TRACE("CNetServer::ExpireDisconnectWarning");
    if (generation != m_nWarningGeneration)
        return; // ended or announced again meanwhile
    const long lOwner = m_lWarningOwner;
    if (!IsADisconnectWarningInProgress())
        return;
    PV_LOG_ERR << "The disconnect warning of user " << lOwner
               << " was not ended within its time-out: logins are taken again";
    EndDisconnectWarning();
    CNetMessage aborted(SDisconnectWarningAbortedRelay::kId);
    SendMessageToAllUsers(aborted);
}
