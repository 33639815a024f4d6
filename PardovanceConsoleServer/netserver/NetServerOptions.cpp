// CNetServer: the requests that change the Communications Manager itself - the server options
// with their lock, the PBX connect and disconnect requests - and the installer transfer to
// consoles whose version the server does not support.
#include "NetServer.h"

#include <algorithm>

#include "ConsoleProtocol.h"
#include "ConsoleServer.h"
#include "FileTransferManager.h"
#include "Logger.h"
#include "NetServerSocket.h"
#include "NetUserManager.h"
#include "PVConfigException.h"
#include "ServerConfiguration.h"
#include "ServerControl.h"

#include <vector>

using namespace ConsoleProtocol;

namespace
{
// Installer packets sent before the console must confirm the last of them.
constexpr int PACKETS_PER_BURST = 1000;
// Installer bytes a connection may have waiting for the console before the burst pauses.
constexpr size_t INSTALLER_QUEUE_BYTES = 1u << 20;
} // namespace

// ---- Server options ---------------------------------------------------------------------------------

void CNetServer::ReleaseOptionsLock()
{
    CSingleLock lock(&m_optionsTakeLock, true);
    SetServerOptionsInUse(false);
    SetIdOfAdminUser(-1);
    SetNameOfAdminUser(CString());
}

bool CNetServer::MaySaveServerOptions(long lUserId)
{
    CSingleLock lock(&m_optionsTakeLock, true);
    if (GetServerOptionsInUse())
        return GetIdOfAdminUser() == lUserId;
    return lUserId != -1 && m_lIdOfLastOptionsSaver == lUserId;
}

void CNetServer::OnRequest(CConsoleRequest<SServerOptionsRequest>& request)
{
    PV_TRACE("CNetServer::OnServerOptionsRequest");
    CNetServerSocket& connection = request.connection;
    const long lUserId = request.lUserId;
    CNetUserManager* pUsers = GetUsers();
    CString strNickname;
    const bool bHasDialNumber = pUsers && pUsers->GetDialNumberForID(lUserId, strNickname);
    bool bLocked = false;
    {
        CSingleLock lock(&m_optionsTakeLock, true);
        // The lock belongs to a user id; the holder asking again without a dial number keeps it.
        const bool bSameUser = !bHasDialNumber && GetIdOfAdminUser() == lUserId;
        if (bHasDialNumber)
            PV_LOG_DETAIL << "strNickname: " << strNickname;
        else
            PV_LOG_DETAIL << "sameUserAsPrevious: " << bSameUser;
        bLocked = GetServerOptionsInUse() && !bSameUser;
        uint64_t nLeftOut = 0;
        if (bLocked)
        {
            // Refused whether or not its line is written: a refusal left out of the log is a
            // refusal all the same.
            if (connection.AdmitRefusalLine("server options locked", nLeftOut))
                PV_LOG << "The server options are held by user " << GetIdOfAdminUser() << " ("
                       << GetNameOfAdminUser() << "): user " << lUserId << " is told they are locked"
                       << CRefusalLog::LeftOutText(nLeftOut);
        }
        else
        {
            SetServerOptionsInUse(true);
            SetIdOfAdminUser(lUserId);
            SetNameOfAdminUser(strNickname);
            if (m_lIdOfLastOptionsSaver != lUserId)
                m_lIdOfLastOptionsSaver = -1;
        }
    }
    // Replies go out without the lock: a console that does not read holds up only itself.
    if (bLocked)
    {
        connection.SendRecord(SServerOptionsLocked());
        return;
    }

    SServerOptionsReply reply;
    // Every password is an empty text in this form.
    reply.configuration = ConfigurationText();
    reply.serverState = GetLinkState();
    reply.lastClosingReason = GetLastDisconnectReason();
    connection.SendRecord(reply);
}

// Only the holder of the options lock gets here (NetServerRequests.cpp).
void CNetServer::OnRequest(CConsoleRequest<SServerOptionsToSave>& request)
{
    PV_TRACE("CNetServer::OnServerOptionsToSave");
    CNetServerSocket& connection = request.connection;
    CServerConfiguration* pConfiguration = m_parts.pConfiguration;
    try
    {
        if (!pConfiguration)
            throw CPVConfigException("There is no server configuration.");
        // Parsed into a new configuration and written to the file; only then does it become the
        // configuration in use, and the permissions are taken from it.
        pConfiguration->ApplyOptionsText(request.record.configuration, "ACServerConfig.xml");
        LoadPermissions();
        connection.SendRecord(SServerOptionsSaved());
        SServerOptionsChanged changed;
        try
        {
            changed.configuration = pConfiguration->SaveToString();
        }
        catch (const CPVConfigException& e)
        {
            PV_LOG_ERR << "Opening of the configuration file failed with error: " << e.GetMessage();
        }
        CNetMessage notice(changed.kId);
        Write(notice, changed);
        if (CNetUserManager* pUsers = GetUsers())
            pUsers->PostSendMessageToAllUsers(notice);
    }
    catch (const CPVConfigException& e)
    {
        PV_LOG_ERR << "Saving of the configuration file failed with error: " << e.GetMessage();
        connection.SendRecord(SServerOptionsSaveFailed());
    }
    // Others may take the options now; the sheet that saved may still be open (an Apply), and its
    // OK or Cancel is accepted until somebody else takes them.
    ReleaseOptionsLock();
    CSingleLock lock(&m_optionsTakeLock, true);
    m_lIdOfLastOptionsSaver = request.lUserId;
}

void CNetServer::OnRequest(CConsoleRequest<SServerOptionsSaveCancelled>& request)
{
    PV_TRACE("CNetServer::OnServerOptionsSaveCancelled");
    ReleaseOptionsLock();
    {
        CSingleLock lock(&m_optionsTakeLock, true);
        m_lIdOfLastOptionsSaver = -1;
    }
    request.connection.SendRecord(SServerOptionsSaved());
}

// ---- PBX control ------------------------------------------------------------------------------------

void CNetServer::OnRequest(CConsoleRequest<SServerConnect>& request)
{
    PV_TRACE("CNetServer::OnServerConnect");
    const SServerConnect& connect = request.record;
    CNetServerSocket& connection = request.connection;
    const CPbxAddress address(connect.pbxAddress, connect.pbxPort);
    // An address that cannot be valid is refused before anything changes: the link, and the address
    // that its next connection dials, stay as they are.
    const CString fault = address.Fault();
    if (!fault.IsEmpty())
    {
        uint64_t nLeftOut = 0;
        if (connection.AdmitRefusalLine("PBX address not valid", nLeftOut))
            PV_LOG << "The connection to the PBX that user " << request.lUserId << " asks for is refused: " << fault
                   << CRefusalLog::LeftOutText(nLeftOut);
        SServerConnectFailed failed;
        failed.lastClosingReason = CR_INCORRECT_IP_OR_PORT;
        connection.SendRecord(failed);
        return;
    }
    CServerConfiguration* pConfiguration = m_parts.pConfiguration;
    // The address the request names is saved only when the request is carried out: a refused or
    // joined request changes nothing, and the next connection dials the address in place.
    auto apply = [pConfiguration, &connect]
    {
        try
        {
            if (!pConfiguration)
                throw CPVConfigException("There is no server configuration.");
            pConfiguration->SetHostIP(connect.pbxAddress);
            pConfiguration->SetPort(connect.pbxPort);
        }
        catch (const CPVConfigException& e)
        {
            PV_LOG_ERR << "ServerConnect Saving of the configuration file failed with error: " << e.GetMessage();
        }
    };
    IServerControl* pControl = m_parts.pControl;
    if (!pControl)
        apply();
    int64_t nWaitMs = 0;
    const IServerControl::ERequestAnswer answer =
        pControl ? pControl->Connect(address, apply, nWaitMs) : IServerControl::ERequestAnswer::Taken;
    // A request that changes nothing writes no line: an administrator may repeat it at will.
    if (answer == IServerControl::ERequestAnswer::Taken)
    {
        // Every console hears how the connection ended.
        PV_LOG << "strIP: " << connect.pbxAddress << ", iPort: " << connect.pbxPort;
        return;
    }
    if (answer == IServerControl::ERequestAnswer::Joined)
    {
        // The link is made, or being made, with this address: this console hears so at once, as
        // connected, or as connecting until every console hears how the connection ended.
        const ServerConnectionState state = GetLinkState();
        if (state == STATE_CONNECTED)
        {
            SServerConnectSucceeded succeeded;
            succeeded.serverState = state;
            connection.SendRecord(succeeded);
        }
        else
        {
            SServerConnectionEvent event;
            event.code = SERVER_RECONNECTING;
            connection.SendRecord(event);
        }
        return;
    }
    // Asked for too soon after the last one, or while a connection to another address is under
    // way: this console hears at once that no connection is made, and when it may ask again.
    SServerConnectFailed failed;
    failed.lastClosingReason = GetLastDisconnectReason();
    if (nWaitMs > 0)
        failed.retryAfterSeconds = static_cast<int32_t>(std::min<int64_t>((nWaitMs + 999) / 1000, INT32_MAX));
    connection.SendRecord(failed);
}

void CNetServer::OnRequest(CConsoleRequest<SServerDisconnect>& request)
{
    PV_TRACE("CNetServer::OnServerDisconnect");
    IServerControl* pControl = m_parts.pControl;
    const IServerControl::ERequestAnswer answer =
        pControl ? pControl->Disconnect() : IServerControl::ERequestAnswer::Refused;
    // The consoles hear of success only when the disconnection is really on its way.
    if (answer == IServerControl::ERequestAnswer::Refused)
    {
        PV_LOG_ERR << "queueing UnInitializeServerAPC failed: the disconnection that user " << request.lUserId
                   << " asked for is not made";
        return;
    }
    if (answer == IServerControl::ERequestAnswer::Joined)
    {
        // A disconnection under way, or no link to end: the others were told, or have nothing to
        // hear; this console's own wait ends.
        request.connection.SendRecord(SServerDisconnectSucceeded());
        EndDisconnectWarning();
        return;
    }
    // Taken: every console hears that the disconnection is on its way, as when the tray monitor
    // or a cancelled reconnection ends the link.
    PostHandleServerDisconnectSuceeded();
    EndDisconnectWarning();
}

// ---- Installer transfer -----------------------------------------------------------------------------

bool CNetServer::SendInstallerPacket(CNetServerSocket& connection, int nIndex)
{
    CFileTransferManager* pUpdates = m_parts.pUpdates;
    std::vector<char> buffer(CFileTransferManager::PACKET_SIZE);
    int nSize = pUpdates ? pUpdates->GetPacket(nIndex, buffer.data()) : -1;
    if (nSize < 0)
    {
        PV_LOG_ERR << "error getting packet " << nIndex;
        connection.SendRecord(SAbortTransferNotice());
        return false;
    }
    SFileTransferPacket packet;
    packet.index = nIndex;
    packet.byteCount = nSize;
    packet.bytes.bytes.assign(buffer.data(), static_cast<size_t>(nSize));
    connection.SendRecord(packet);
    return !connection.IsStopped();
}

void CNetServer::SendInstallerBurst(CNetServerSocket& connection)
{
    connection.m_nBurstPacketsLeft = PACKETS_PER_BURST;
    ContinueInstallerBurst(connection);
}

// A burst is written as the console takes it: while the connection's queue holds more than a
// little, the rest of the burst waits for it to drain.
void CNetServer::ContinueInstallerBurst(CNetServerSocket& connection)
{
    CFileTransferManager* pUpdates = m_parts.pUpdates;
    const int nPackets = pUpdates ? pUpdates->GetNumberOfPackets() : 0;
    while (connection.m_nBurstPacketsLeft > 0)
    {
        if (connection.IsStopped() || !connection.GetUpdateOffer().m_bOffered)
        {
            connection.m_nBurstPacketsLeft = 0;
            return;
        }
        if (connection.GetQueuedBytes() >= INSTALLER_QUEUE_BYTES)
        {
            connection.WhenQueueBelow(INSTALLER_QUEUE_BYTES / 2,
                                      [this](CNetServerSocket& waiting) { ContinueInstallerBurst(waiting); });
            return;
        }
        --connection.m_nBurstPacketsLeft;
        ++connection.m_nCurrentPacket;
        if (connection.m_nCurrentPacket >= nPackets)
        {
            connection.m_nBurstPacketsLeft = 0;
            connection.SendRecord(SFileTransferFinished());
            return;
        }
        if (!SendInstallerPacket(connection, connection.m_nCurrentPacket))
        {
            connection.m_nBurstPacketsLeft = 0;
            return;
        }
    }
}

// The answers to an update offer reach their handlers only on a connection that was offered the
// update in this session (NetServerRequests.cpp).
void CNetServer::OnRequest(CConsoleRequest<SSoftwareUpdateNeededResponse>& request)
{
    PV_TRACE("CNetServer::OnSoftwareUpdateNeededResponse");
    CNetServerSocket& connection = request.connection;
    if (request.record.accept != 0)
    {
        connection.m_nCurrentPacket = 0;
        if (SendInstallerPacket(connection, 0))
            SendInstallerBurst(connection);
        return;
    }
    if (connection.GetUpdateOffer().m_nUpdateMode == CFileTransferManager::UPDATE_MODE_MANDATORY)
    {
        uint64_t nLeftOut = 0;
        if (connection.AdmitRefusalLine("mandatory update declined", nLeftOut))
            PV_LOG << "User " << connection.GetOwnUserID() << " declined a mandatory update"
                   << CRefusalLog::LeftOutText(nLeftOut);
        return;
    }
    AdmitAfterUpdate(connection, AdmissionUpdateDeclined);
}

void CNetServer::OnRequest(CConsoleRequest<SFileTransferPacketResponse>& request)
{
    PV_TRACE("CNetServer::OnFileTransferPacketResponse");
    CNetServerSocket& connection = request.connection;
    const SFileTransferPacketResponse& response = request.record;
    PV_LOG_DETAIL << "got confirmation for packet " << response.index << ", id " << connection.GetOwnUserID();
    CFileTransferManager* pUpdates = m_parts.pUpdates;
    const int nPackets = pUpdates ? pUpdates->GetNumberOfPackets() : 0;
    if (response.index == connection.m_nCurrentPacket && connection.m_nCurrentPacket < nPackets)
        SendInstallerBurst(connection);
}

void CNetServer::OnRequest(CConsoleRequest<SAbortTransferRequest>& request)
{
    PV_TRACE("CNetServer::OnAbortTransfer");
    CNetServerSocket& connection = request.connection;
    // Whether the update was mandatory is the server's decision, not the console's.
    if (connection.GetUpdateOffer().m_nUpdateMode == CFileTransferManager::UPDATE_MODE_MANDATORY)
    {
        uint64_t nLeftOut = 0;
        if (connection.AdmitRefusalLine("mandatory update aborted", nLeftOut))
            PV_LOG << "User " << connection.GetOwnUserID() << " aborted a mandatory update"
                   << CRefusalLog::LeftOutText(nLeftOut);
        return;
    }
    AdmitAfterUpdate(connection, AdmissionUpdateAborted);
}

void CNetServer::AdmitAfterUpdate(CNetServerSocket& connection, EAdmissionVariant eVariant)
{
    PV_TRACE("CNetServer::AdmitAfterUpdate");
    const CUpdateOffer offer = connection.GetUpdateOffer();
    connection.ClearUpdateOffer();
    const long lUserId = connection.GetOwnUserID();
    if (!offer.m_bCredentialsValid)
    {
        uint64_t nLeftOut = 0;
        if (connection.AdmitRefusalLine("update left without valid credentials", nLeftOut))
            PV_LOG_ERR << "User " << lUserId
                       << " left the update without valid credentials in its join - SendMessage: "
                          "InitialExtensionLoadPrompt"
                       << CRefusalLog::LeftOutText(nLeftOut);
        connection.SendRecord(SInitialExtensionLoadPrompt());
        return;
    }
    if (IsADisconnectWarningInProgress())
    {
        SJoinDeniedTimedDisconnectInProgress denied;
        denied.timeoutSeconds = GetDisconnectWarningTimeout();
        PV_LOG_ERR << "m_pServer->IsADisconnectWarningInProgress() - SendMessage: discWarningInProgress";
        connection.SendRecord(denied);
        return;
    }
    if (RefuseLoginWhenFull(connection, offer.m_strExtension))
        return;
    if (AddUser(offer.m_strExtension, lUserId))
        PV_LOG << "User " << offer.m_strExtension << " connected to server";
    else
        PV_LOG_ERR << "Could not add user " << lUserId << " (" << offer.m_strExtension << ")";
    RunAdmissionSequence(connection, eVariant, offer.m_strExtension);
}
