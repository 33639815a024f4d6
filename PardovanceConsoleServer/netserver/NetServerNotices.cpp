// CNetServer: the notices to the consoles posted to the loop, and the shared state that goes with
// them.
#include "NetServer.h"

#include "ConsoleProtocol.h"
#include "Logger.h"
#include "NetUserManager.h"
#include "ILinkStatus.h"

// Carries notices to the consoles as work on the server's loop, and keeps the shared values that
// go with them. Each notice method wraps its messages in a function that Post gives to the loop;
// if the loop has ended, the work is dropped and only a log line tells of it. Several notices
// finish by marking the connected users as premature. The options, admin and disconnect warning
// values each sit behind a lock taken per call, so two successive reads are not one consistent
// picture. The version methods compare a console's version text with the server's own numbers.
void CNetServer::Post(std::function<void()> work, bool bErrorLines)
{
    if (m_loop.Post(std::move(work)))
        return;
    // The flag chooses only the log level. Post returns nothing, so the caller does not learn of
    // the failure.
    if (bErrorLines)
        PV_LOG_ERR << "Posting work to the server's loop failed: the loop has ended";
    else
        PV_LOG << "Posting work to the server's loop failed: the loop has ended";
}

void CNetServer::PostNotifyAllConnectedUsersOfConnectionLoss()
{
    PV_TRACE("CNetServer::PostNotifyAllConnectedUsersOfConnectionLoss");
    // The work holds a bare pointer to the server, here and in the other notices, so the server
    // must outlive whatever the loop still has queued.
    Post(
        [this]
        {
            PV_TRACE("CNetServer::NotifyAllConnectedUsersOfConnectionLoss");
            ConsoleProtocol::SServerConnectionLost lost;
            // Read when the work runs, not when it is posted: a reason that changes in between is
            // told in its newer form.
            lost.closingReason = GetLastDisconnectReason();
            CNetMessage lostMessage(lost.kId);
            ConsoleProtocol::Write(lostMessage, lost);
            SendMessageToAllUsers(lostMessage);
            CNetMessage disconnected(ServerDisconnectedFromPBX);
            SendMessageToAllUsers(disconnected);
            // Comes last, so both messages go out before the standing of the users changes.
            MarkAllConnectedUsersAsPremature();
        },
        false);
}

void CNetServer::PostNotifyAllConnectedUsersOfIncorrectFwVersion()
{
    PV_TRACE("CNetServer::PostNotifyAllConnectedUsersOfIncorrectFwVersion");
    FirmwareVersion version;
    // Read before posting and captured by value, so the notice names the version the link reported
    // at this moment. Without a link the version keeps its default.
    if (ILinkStatus* pLink = m_parts.pLinkStatus)
        version = pLink->GetFirmwareVersion();
    Post(
        [this, version]
        {
            PV_TRACE("CNetServer::NotifyAllConnectedUsersOfIncorrectFwVersion");
            // Only the holder of the server options is told. ReleaseOptionsLock sets the admin id
            // to -1, so without a holder there is nobody to address. The marking below happens
            // either way.
            if (GetServerOptionsInUse())
            {
                ConsoleProtocol::SIncorrectFWVersion notice;
                notice.major = version.major;
                notice.minor = version.minor;
                notice.build = version.build;
                CNetMessage message(notice.kId);
                ConsoleProtocol::Write(message, notice);
                SendMessageToUser(message, GetIdOfAdminUser());
            }
            MarkAllConnectedUsersAsPremature();
        },
        false);
}

void CNetServer::PostConfigurationChangeWarningNotification()
{
    PV_TRACE("CNetServer::PostConfigurationChangeWarningNotification");
    Post(
        [this]
        {
            CNetMessage message(ConfigurationChangeWarning);
            SendMessageToAllUsers(message);
        },
        true);
}

// Tells only that the configuration changed; the message has an id and no content.
void CNetServer::PostConfigurationChangedNotification()
{
    PV_TRACE("CNetServer::PostConfigurationChangedNotification");
    Post(
        [this]
        {
            CNetMessage message(ConfigurationChanged);
            SendMessageToAllUsers(message);
        },
        true);
}

void CNetServer::PostSendNewConfigurationToAllUsers()
{
    PV_TRACE("CNetServer::PostSendNewConfigurationToAllUsers");
    Post(
        [this]
        {
            CNetUserManager* pUsers = GetUsers();
            if (!pUsers)
                return;
            // The ids are taken when the work runs, so a console that joined after the posting is
            // served too.
            for (long lUserId : pUsers->GetUserIds())
                SendNewConfigToUser(lUserId);
        },
        false);
}

// Called once a disconnection is on its way. It reaches every console, so the one that asked gets
// its answer here as well.
void CNetServer::PostHandleServerDisconnectSuceeded()
{
    PV_TRACE("CNetServer::PostHandleServerDisconnectSuceeded");
    Post(
        [this]
        {
            CNetMessage message(ServerDisconnectSucceeded);
            SendMessageToAllUsers(message);
            MarkAllConnectedUsersAsPremature();
        },
        false);
}

void CNetServer::PostSendServerConnectionEvent(ServerConnectionEventCode code)
{
    PV_TRACE("CNetServer::PostSendServerConnectionEvent");
    Post(
        [this, code]
        {
            ConsoleProtocol::SServerConnectionEvent event;
            event.code = code;
            CNetMessage message(event.kId);
            ConsoleProtocol::Write(message, event);
            SendMessageToAllUsers(message);
        },
        false);
}

void CNetServer::PostOnUserConnectionLost(long lUserId)
{
    PV_TRACE("CNetServer::PostOnUserConnectionLost");
    Post(
        [this, lUserId]
        {
            PV_TRACE("CNetServer::OnUserConnectionLost");
            // The user leaves the manager before OnDisconnect runs, so what follows no longer
            // finds it there. OnDisconnect is called even without a manager.
            if (CNetUserManager* pUsers = GetUsers())
                pUsers->RemoveUser(lUserId);
            OnDisconnect(lUserId, 2);
        },
        false);
}

// ---- Shared state -----------------------------------------------------------------------------------

void CNetServer::SetServerOptionsInUse(bool bInUse)
{
    // Guards this flag alone. Taking or releasing the options as a whole, with flag, id and name,
    // happens under m_optionsTakeLock, which is always taken first; the reverse order could
    // deadlock.
    CSingleLock lock(&m_optionsLock, true);
    m_bServerOptionsInUse = bInUse;
}

bool CNetServer::GetServerOptionsInUse()
{
    CSingleLock lock(&m_optionsLock, true);
    return m_bServerOptionsInUse;
}

// An id of -1 means that nobody holds the options.
void CNetServer::SetIdOfAdminUser(long lUserId)
{
    CSingleLock lock(&m_adminLock, true);
    m_lIdOfAdminUser = lUserId;
}

long CNetServer::GetIdOfAdminUser()
{
    CSingleLock lock(&m_adminLock, true);
    return m_lIdOfAdminUser;
}

void CNetServer::SetNameOfAdminUser(const CString& strName)
{
    CSingleLock lock(&m_adminLock, true);
    m_strNameOfAdminUser = strName;
}

CString CNetServer::GetNameOfAdminUser()
{
    CSingleLock lock(&m_adminLock, true);
    // The copy for the caller is made before the lock is released, so a name set meanwhile cannot
    // disturb it.
    return m_strNameOfAdminUser;
}

void CNetServer::SetDisconnectWarningInProgress(bool bInProgress)
{
    CSingleLock lock(&m_warningLock, true);
    m_bDisconnectWarningInProgress = bInProgress;
}

bool CNetServer::IsADisconnectWarningInProgress()
{
    CSingleLock lock(&m_warningLock, true);
    return m_bDisconnectWarningInProgress;
}

// Stores the value only and starts no timer; AdmitAfterUpdate puts it into the denial sent to a
// console that joins during the warning.
void CNetServer::SetDisconnectWarningTimeout(int nSeconds)
{
    CSingleLock lock(&m_warningLock, true);
    m_nDisconnectWarningTimeout = nSeconds;
}

int CNetServer::GetDisconnectWarningTimeout()
{
    CSingleLock lock(&m_warningLock, true);
    return m_nDisconnectWarningTimeout;
}

BoxConnectionClosingReason CNetServer::GetLastDisconnectReason()
{
    // Without a link status the answer is the same as for a link that was never made.
    return m_parts.pLinkStatus ? m_parts.pLinkStatus->GetClosingReason() : CR_NOT_CONNECTED;
}

bool CNetServer::SupportingACCVersion(const CString& strVersion)
{
    PV_TRACE("CNetServer::SupportingACCVersion");
    CSingleLock lock(&m_versionLock, true);
    int nVersion = 0;
    int nRevision = 0;
    int nBuild = 0;
    CPVSoftwareSupportConfig::ParseVersionText(strVersion, nVersion, nRevision, nBuild);
    // Every login attempt asks: a step of the login, for the detailed level.
    PV_LOG_DETAIL << "nVersion: " << nVersion << ", nRevision: " << nRevision << ", nBuild: " << nBuild
           << ", m_nMajorVersion: " << MAJOR_VERSION << ", m_nMinorVersion: " << MINOR_VERSION
           << ", m_nBuildVersion: " << BUILD_VERSION;
    // The server's own version is accepted without asking the support configuration; only other
    // versions depend on its entries.
    if (nVersion == MAJOR_VERSION && nRevision == MINOR_VERSION && nBuild == BUILD_VERSION)
        return true;
    return m_swConfig.SupportsACCVersion(nVersion, nRevision, nBuild);
}

// True only when all three numbers match. Unlike SupportingACCVersion it does not consult
// m_swConfig, and so takes no lock.
bool CNetServer::IsServerVersion(const CString& strVersion)
{
    int nVersion = 0;
    int nRevision = 0;
    int nBuild = 0;
    CPVSoftwareSupportConfig::ParseVersionText(strVersion, nVersion, nRevision, nBuild);
    return nVersion == MAJOR_VERSION && nRevision == MINOR_VERSION && nBuild == BUILD_VERSION;
}

CString CNetServer::GetUpdateVersion()
{
    CString strVersion;
    // The numbers are written without padding, for example "5.2.10".
    strVersion.Format("%d.%d.%d", MAJOR_VERSION, MINOR_VERSION, BUILD_VERSION);
    return strVersion;
}

void CNetServer::SendNewConfigToUser(long lUserId)
{
    PV_TRACE("CNetServer::SendNewConfigToUser");
    SendInfoToPrematureConnection(lUserId);
}
