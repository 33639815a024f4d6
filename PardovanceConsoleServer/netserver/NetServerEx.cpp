// CNetServerEx: construction, the queued work of the worker thread, and what a departing console
// leaves behind.
#include "NetServerEx.h"

#include "ConsoleProtocol.h"
#include "Logger.h"
#include "NetServerSocket.h"
#include "NetUserManager.h"
#include "ServerServiceApp.h"

using namespace ConsoleProtocol;

CNetServerEx::CNetServerEx() = default;

CNetServerEx::CNetServerEx(const std::vector<CUserPermission>& permissions) : CNetServer(permissions) {}

CNetServerEx::~CNetServerEx()
{
    PV_TRACE("CNetServerEx::~CNetServerEx");
    // Nothing may run on this object while its members go: the worker thread, the connections'
    // threads and the listening thread end here.
    Stop();
    m_warningTimer.Cancel();
    m_connectWaitTimer.Cancel();
}

void CNetServerEx::SetExSettings(const CNetServerExSettings& settings)
{
    CSingleLock lock(&m_exSettingsLock, true);
    m_exSettings = settings;
}

CNetServerExSettings CNetServerEx::GetExSettings()
{
    CSingleLock lock(&m_exSettingsLock, true);
    return m_exSettings;
}

long CNetServerEx::GetOwnURL(long lUserId)
{
    CNetUserManager* pUsers = CNetUserManager::Instance();
    long lUrl = 0;
    if (pUsers)
        pUsers->GetURLForID(lUserId, lUrl);
    return lUrl;
}

// ---- Queued work --------------------------------------------------------------------------------

void CNetServerEx::PostOnParkQueueStatus()
{
    PV_TRACE("CNetServerEx::PostOnParkQueueStatus");
    PostWork(
        [this]
        {
            PV_TRACE("CNetServerEx::OnParkQueueStatusAPC");
            OnParkQueueStatus();
        });
}

void CNetServerEx::PostOnHoldQueueStatus()
{
    PV_TRACE("CNetServerEx::PostOnHoldQueueStatus");
    PostWork(
        [this]
        {
            PV_TRACE("CNetServerEx::OnHoldQueueStatusAPC");
            OnHoldQueueStatus();
        });
}

void CNetServerEx::PostUpdateRelationsForClients(const CCallInfo& info)
{
    PV_TRACE("CNetServerEx::PostUpdateRelationsForClients");
    PostWork(
        [this, info]
        {
            PV_TRACE("CNetServerEx::UpdateRelationsForClientsAPC");
            UpdateRelationsForClients(info);
        });
}

void CNetServerEx::PostNotifyUserWhenConnected(long lUserId)
{
    PV_TRACE("CNetServerEx::PostNotifyUserWhenConnected");
    PostWork([this, lUserId] { OnNotifyUserWhenConnected(lUserId); });
}

// Runs on the worker thread.
void CNetServerEx::OnNotifyUserWhenConnected(long lUserId)
{
    PV_TRACE("CNetServerEx::OnNotifyUserWhenConnected");
    CServerServiceApp* pApp = CServerServiceApp::GetApp();
    CNetUserManager* pUsers = CNetUserManager::Instance();
    if (!pApp || !pUsers)
        return;
    switch (pApp->GetServerState())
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
            m_connectWaitTimer.Set(GetExSettings().nConnectWaitPollMs, 0,
                                   [this] { RecheckUsersWaitingForConnection(); });
        }
        break;
    default:
        // The user stays premature: the next successful connection serves it.
        break;
    }
}

// Runs on the worker thread (the timer's completion).
void CNetServerEx::RecheckUsersWaitingForConnection()
{
    m_bConnectWaitArmed = false;
    std::set<long> waiting;
    waiting.swap(m_usersWaitingForConnection);
    for (long lUserId : waiting)
        OnNotifyUserWhenConnected(lUserId);
}

void CNetServerEx::PostUserRemovedNotification(long lUserId)
{
    PV_TRACE("CNetServerEx::PostUserRemovedNotification");
    CNetServer::PostUserRemovedNotification(lUserId);
    PostWork([this, lUserId] { OnConsoleLeft(lUserId); });
}

// Runs on the worker thread once the user has left the registry.
void CNetServerEx::OnConsoleLeft(long lUserId)
{
    PV_TRACE("CNetServerEx::OnConsoleLeft");
    bool bWarningOwner = false;
    {
        CSingleLock lock(&m_warningOwnerLock, true);
        bWarningOwner = m_lWarningOwner == lUserId && lUserId != -1;
    }
    if (bWarningOwner && IsADisconnectWarningInProgress())
    {
        PV_LOG << "User " << lUserId << " announced the disconnect warning and has left: the warning ends";
        EndDisconnectWarning();
        CNetMessage aborted(SDisconnectWarningAbortedRelay::kId);
        SendMessageToAllUsers(aborted);
    }

    long lUrl = 0;
    {
        CSingleLock lock(&m_sessionLock, true);
        auto it = m_sessionUrls.find(lUserId);
        if (it != m_sessionUrls.end())
        {
            lUrl = it->second;
            m_sessionUrls.erase(it);
        }
    }
    CNetUserManager* pUsers = CNetUserManager::Instance();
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

void CNetServerEx::EndDisconnectWarning()
{
    SetDisconnectWarningInProgress(false);
    SetDisconnectWarningTimeout(-1);
    CSingleLock lock(&m_warningOwnerLock, true);
    m_lWarningOwner = -1;
    ++m_nWarningGeneration;
}

// Runs on the worker thread when the warning's time (and the grace after it) has passed.
void CNetServerEx::ExpireDisconnectWarning(uint64_t generation)
{
    PV_TRACE("CNetServerEx::ExpireDisconnectWarning");
    long lOwner = -1;
    {
        CSingleLock lock(&m_warningOwnerLock, true);
        if (generation != m_nWarningGeneration)
            return; // ended or announced again meanwhile
        lOwner = m_lWarningOwner;
    }
    if (!IsADisconnectWarningInProgress())
        return;
    PV_LOG_ERR << "The disconnect warning of user " << lOwner
               << " was not ended within its time-out: logins are taken again";
    EndDisconnectWarning();
    CNetMessage aborted(SDisconnectWarningAbortedRelay::kId);
    SendMessageToAllUsers(aborted);
}
