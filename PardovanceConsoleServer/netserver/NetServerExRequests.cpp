// CNetServerEx: the request dispatcher for everything a console sends besides its login - call
// commands, the chat relay, presence, park and conference queries, the connected users, the timed
// disconnect warning, the PBX reset and the cancelling of the automatic reconnection - and who may
// send what.
//
// Replies to the requesting console go out at once on its connection; what goes to other consoles
// is queued on the registry's thread and reaches them after the request has returned.
#include "NetServerEx.h"

#include "AuthConfiguration.h"
#include "ConsoleProtocol.h"
#include "Logger.h"
#include "NetServerSocket.h"
#include "NetUserManager.h"
#include "NumberingPlan.h"
#include "ServerServiceApp.h"

#include <algorithm>
#include <cstdlib>

using namespace ConsoleProtocol;

namespace
{
// The most bytes of chat text relayed to the consoles.
constexpr int kMaxRelayedChatText = 64 * 1024;

template <class Record> CNetMessage Build(const Record& record)
{
    CNetMessage message(Record::kId);
    Write(message, record);
    return message;
}

// A number of the numbering plan that a call command may name as a party.
bool IsPlanParty(int32_t id)
{
    return IsValidExtension(id) || IsValidLine(id) || IsValidRingGroup(id) || IsValidGeneralMailbox(id) ||
           IsValidHuntGroup(id) || IsValidParkSlot(id);
}

bool RefuseCommand(long lUserId, int code, const char* what, int32_t value)
{
    PV_LOG_ERR << "Command " << code << " of user " << lUserId << " refused: " << what << " " << value
               << " is not a number of the numbering plan";
    return false;
}
} // namespace

bool CNetServerEx::IsAdministratorSession(CNetServerSocket& connection)
{
    if (!connection.IsLoggedIn())
        return false;
    CNetUserManager* pUsers = CNetUserManager::Instance();
    CString strDialNumber;
    if (!pUsers || !pUsers->GetDialNumberForID(connection.GetOwnUserID(), strDialNumber))
        return false;
    // The built-in login was accepted from a loopback address only; its name is its dial number.
    return IsAdminUser(strDialNumber) || IsBuiltInAdminUserName(strDialNumber);
}

void CNetServerEx::OnConsoleRequest(CNetServerSocket& connection, CNetMessage& message)
{
    PV_TRACE("CNetServerEx::OnConsoleRequest");
    const long lId = message.GetId();
    const long lUserId = connection.GetOwnUserID();

    if (IsAdministrationRequest(static_cast<int>(lId)) && !IsAdministratorSession(connection))
    {
        PV_LOG_ERR << "User " << lUserId << " has no administrator rights: " << GetMessageIDName(lId)
                   << " is refused";
        if (lId == ServerOptionsRequest)
            connection.SendRecord(SServerOptionsLocked());
        else if (lId == ServerOptionsToSave)
            connection.SendRecord(SServerOptionsSaveFailed());
        return;
    }

    switch (lId)
    {
    case Command:
        OnCommand(connection, message);
        return;
    case PrivateMessage:
        OnPrivateMessage(connection, message);
        return;
    case TypingNotification:
    case EndOfTypingNotification:
        OnTyping(connection, message);
        return;
    case WaitingForParkNotification:
    {
        SWaitingForParkNotification request;
        Read(message, request);
        if (CNetUserManager* pUsers = CNetUserManager::Instance())
            pUsers->SetWaitingForParkNotification(static_cast<int>(lUserId), request.flag);
        return;
    }
    case ConferencedCallsInfo:
        OnConferencedCallsInfo(connection, message);
        return;
    case YouGotParkedNotification:
        OnYouGotParkedNotification(connection, message);
        return;
    case ServerOptionsRequest:
        OnServerOptionsRequest(connection);
        return;
    case ServerOptionsToSave:
        OnServerOptionsToSave(connection, message);
        return;
    case ServerOptionsSaveCancelled:
        OnServerOptionsSaveCancelled(connection);
        return;
    case ServerConnect:
        OnServerConnect(message);
        return;
    case ServerDisconnect:
        OnServerDisconnect(connection);
        return;
    case ConnectedUsersListRequest:
        OnConnectedUsersListRequest(connection);
        return;
    case DisconnectWarning:
        OnDisconnectWarning(connection, message);
        return;
    case DisconnectWarningAborted:
        OnDisconnectWarningAborted(connection);
        return;
    case ResetPBX:
        if (CServerServiceApp* pApp = CServerServiceApp::GetApp())
            pApp->CallResetBox();
        return;
    case CancelAutoReconnectToPBX:
        if (CServerServiceApp* pApp = CServerServiceApp::GetApp())
            pApp->SetCancelAutoReconnect(true);
        return;
    case SoftwareUpdateNeededResponse:
        OnSoftwareUpdateNeededResponse(connection, message);
        return;
    case FileTransferPacketResponse:
        OnFileTransferPacketResponse(connection, message);
        return;
    case AbortTransfer:
        OnAbortTransfer(connection);
        return;
    case OnlineStatusNotification:
        OnOnlineStatusNotification(connection, message);
        return;
    case OnlineStatusRequest:
        OnOnlineStatusRequest(connection, message);
        return;
    default:
        // Every other id is ignored after the entry line.
        return;
    }
}

// ---- Call commands ----------------------------------------------------------------------------------

void CNetServerEx::OnCommand(CNetServerSocket& connection, CNetMessage& message)
{
    PV_TRACE("CNetServerEx::OnCommand");
    const long lUserId = connection.GetOwnUserID();
    int code = 0;
    message.GetAt(0, code);
    if (code < CommandDial || code > CommandForward)
    {
        PV_LOG << "Command " << code << " of user " << lUserId << " is no command: ignored";
        return;
    }
    CServerServiceApp* pApp = CServerServiceApp::GetApp();
    if (!pApp)
    {
        PV_LOG_ERR << "Command " << code << " of user " << lUserId << ": no service to send it";
        return;
    }
    // Numbers are checked against the numbering plan, texts by the service (digits, * and #).
    switch (code)
    {
    case CommandDial:
    {
        SCommandDial command;
        Read(message, command);
        if (!IsPlanParty(command.extension))
            RefuseCommand(lUserId, code, "extension", command.extension);
        else
            pApp->CallSendDialCommand(command.extension, command.number, command.external);
        return;
    }
    case CommandFlash:
    {
        SCommandFlash command;
        Read(message, command);
        if (!IsPlanParty(command.extension))
            RefuseCommand(lUserId, code, "extension", command.extension);
        else if (command.digit < 0 || command.digit > 9)
            RefuseCommand(lUserId, code, "digit", command.digit);
        else
            pApp->CallSendFlashCommand(command.extension, command.digit);
        return;
    }
    case CommandHangup:
    case CommandPark:
    {
        SCommandHangup command;
        Read(message, command);
        if (!IsPlanParty(command.extension))
            RefuseCommand(lUserId, code, "extension", command.extension);
        else if (code == CommandHangup)
            pApp->CallSendHangupCommand(command.extension);
        else
            pApp->CallSendParkCommand(command.extension);
        return;
    }
    case CommandBlindTransfer:
    case CommandRedirect:
    {
        SCommandBlindTransfer command;
        Read(message, command);
        if (!IsPlanParty(command.extension))
            RefuseCommand(lUserId, code, "extension", command.extension);
        else if (code == CommandBlindTransfer)
            pApp->CallSendBlindTransferCommand(command.extension, command.target);
        else
            pApp->CallSendRedirectCommand(command.extension, command.target);
        return;
    }
    default: // Pickup, Unpark, TransferParked, Forward: two numbers
    {
        SCommandPickup command;
        Read(message, command);
        const bool bSlot = code == CommandUnpark || code == CommandTransferParked;
        if (!IsPlanParty(command.first))
            RefuseCommand(lUserId, code, "extension", command.first);
        else if (bSlot ? !IsValidParkSlot(command.second) : !IsPlanParty(command.second))
            RefuseCommand(lUserId, code, bSlot ? "park slot" : "party", command.second);
        else if (code == CommandPickup)
            pApp->CallSendPickupCommand(command.first, command.second);
        else if (code == CommandUnpark)
            pApp->CallSendUnparkCommand(command.first, command.second);
        else if (code == CommandTransferParked)
            pApp->CallSendTransferParkedCommand(command.first, command.second);
        else
            pApp->CallSendForwardCommand(command.first, command.second);
        return;
    }
    }
}

// ---- Chat and presence ------------------------------------------------------------------------------

void CNetServerEx::OnPrivateMessage(CNetServerSocket& connection, CNetMessage& message)
{
    PV_TRACE("CNetServerEx::OnPrivateMessage");
    CNetUserManager* pUsers = CNetUserManager::Instance();
    if (!pUsers)
        return;
    const long lUserId = connection.GetOwnUserID();
    CString strNickname;
    pUsers->GetDialNumberForID(lUserId, strNickname);
    SPrivateMessage chat;
    Read(message, chat);
    PV_LOG_DETAIL << "lUserId: " << lUserId << ", strNickname: " << strNickname << ", nFrom: " << chat.sender
           << ", nTo: " << chat.receiver << ", length: " << chat.text.GetLength();
    // A message goes out under the sender's own user only.
    const long lOwnUrl = GetOwnURL(lUserId);
    if (lOwnUrl == 0 || chat.sender != lOwnUrl)
    {
        PV_LOG_ERR << "Private message of user " << lUserId << " names sender " << chat.sender
                   << ", not the user's own " << lOwnUrl << ": dropped";
        return;
    }
    // At most kMaxRelayedChatText bytes of text are relayed: a longer text is cut at a character
    // boundary and the message made again.
    CNetMessage shortened;
    CNetMessage* relayed = &message;
    if (chat.text.GetLength() > kMaxRelayedChatText)
    {
        const std::string full = chat.text.str();
        size_t cut = kMaxRelayedChatText;
        while (cut > 0 && (static_cast<unsigned char>(full[cut]) & 0xC0) == 0x80)
            --cut;
        PV_LOG_ERR << "Private message of user " << lUserId << " holds " << full.size() << " bytes: cut to " << cut;
        chat.text = CString(full.substr(0, cut));
        shortened = Build(chat);
        relayed = &shortened;
    }
    auto relay = [&](int32_t url)
    {
        int lTarget = pUsers->GetUserIdFromURL(url);
        if (lTarget == -1)
            return;
        PV_LOG_DETAIL << "Private Message (length: " << chat.text.GetLength() << ") from user " << chat.sender
               << " to user " << chat.receiver << " - sending to user " << url << " (" << lTarget << ")";
        pUsers->PostSendMessageToUser(lTarget, *relayed);
    };
    relay(chat.receiver);
    relay(chat.sender);
}

void CNetServerEx::OnTyping(CNetServerSocket& connection, CNetMessage& message)
{
    PV_TRACE("CNetServerEx::OnTyping");
    CNetUserManager* pUsers = CNetUserManager::Instance();
    if (!pUsers)
        return;
    const long lUserId = connection.GetOwnUserID();
    CString strNickname;
    pUsers->GetDialNumberForID(lUserId, strNickname);
    PV_LOG_DETAIL << "m_userID: " << lUserId << ", strNickname: " << strNickname;
    STypingNotification typing;
    Read(message, typing);
    const long lOwnUrl = GetOwnURL(lUserId);
    if (lOwnUrl == 0 || typing.sender != lOwnUrl)
    {
        PV_LOG_ERR << "Typing notice of user " << lUserId << " names sender " << typing.sender
                   << ", not the user's own " << lOwnUrl << ": dropped";
        return;
    }
    int lTarget = pUsers->GetUserIdFromURL(typing.receiver);
    if (lTarget != -1)
        pUsers->PostSendMessageToUser(lTarget, message);
}

void CNetServerEx::OnOnlineStatusNotification(CNetServerSocket& connection, CNetMessage& message)
{
    PV_TRACE("CNetServerEx::OnOnlineStatusNotification");
    CNetUserManager* pUsers = CNetUserManager::Instance();
    if (!pUsers)
        return;
    SOnlineStatusNotification notice;
    Read(message, notice);
    const int url = std::atoi(notice.url.GetString());
    if (!IsValidExtension(url))
        return;
    const long lUserId = connection.GetOwnUserID();
    const long lOwnUrl = GetOwnURL(lUserId);
    if (lOwnUrl == 0 || url != lOwnUrl)
    {
        PV_LOG_ERR << "Presence of user " << lUserId << " names " << notice.url << ", not the user's own "
                   << lOwnUrl << ": dropped";
        return;
    }
    CString strKey;
    strKey.Format("%d", url);
    pUsers->ChangeOnlineStatus(strKey, notice.online != 0);
    SOnlineStatus status;
    status.url = strKey;
    status.online = notice.online;
    status.userType = 0;
    status.loggedIn = pUsers->GetUserIdFromURL(url) != -1 ? 1 : 0;
    CNetMessage reply = Build(status);
    pUsers->PostSendMessageToAllUsers(reply);
}

void CNetServerEx::OnOnlineStatusRequest(CNetServerSocket& connection, CNetMessage& message)
{
    PV_TRACE("CNetServerEx::OnOnlineStatusRequest");
    CNetUserManager* pUsers = CNetUserManager::Instance();
    if (!pUsers)
        return;
    SOnlineStatusRequest request;
    Read(message, request);
    if (!IsValidExtension(request.url))
        return;
    PV_LOG_DETAIL << "extension: " << request.dialNumber;
    // The answer goes back to the console that asked.
    for (const auto& [key, bOnline] : pUsers->GetOnlineIndicationMap())
    {
        PV_LOG_DETAIL << "it->first: " << key << "it->second: " << bOnline;
        SOnlineStatus status;
        status.url = key;
        status.online = bOnline ? 1 : 0;
        status.userType = 0;
        status.loggedIn = pUsers->GetUserIdFromURL(std::atoi(key.GetString())) != -1 ? 1 : 0;
        connection.SendRecord(status);
    }
}

// ---- Park and conference ------------------------------------------------------------------------------

void CNetServerEx::OnYouGotParkedNotification(CNetServerSocket& connection, CNetMessage& message)
{
    PV_TRACE("CNetServerEx::OnYouGotParkedNotification");
    CNetUserManager* pUsers = CNetUserManager::Instance();
    if (!pUsers)
        return;
    SYouGotParkedNotificationRequest request;
    Read(message, request);
    PV_LOG << "nParkedExt: " << request.parkedExtension << ", callStatus: " << request.callStatus
           << ", connectedTo: " << request.connectedTo << ", connType: " << request.connectionType
           << ", duration: " << request.duration;
    SYouGotParkedNotification notice;
    notice.callStatus = request.callStatus;
    notice.connectedTo = request.connectedTo;
    notice.connectionType = request.connectionType;
    notice.duration = request.duration;
    long lTarget = connection.GetUserID(request.parkedExtension);
    if (lTarget == -1)
        return;
    CNetMessage relay = Build(notice);
    pUsers->PostSendMessageToUser(lTarget, relay);
}

void CNetServerEx::OnConferencedCallsInfo(CNetServerSocket& connection, CNetMessage& message)
{
    PV_TRACE("CNetServerEx::OnConferencedCallsInfo");
    CNetUserManager* pUsers = CNetUserManager::Instance();
    if (!pUsers)
        return;
    SConferencedCallsInfo request;
    Read(message, request);
    if (!IsValidExtension(request.extension))
        return;
    std::vector<int> parties = pUsers->FindConferencedCalls(request.extension);
    SConferencedCallsInfoResponse response;
    if (parties.size() == 2)
    {
        response.first = parties[0];
        response.second = parties[1];
    }
    // The answer goes back to the console that asked.
    connection.SendRecord(response);
}

void CNetServerEx::OnConnectedUsersListRequest(CNetServerSocket& connection)
{
    CNetUserManager* pUsers = CNetUserManager::Instance();
    if (!pUsers)
        return;
    SConnectedUsersListResponse lists;
    lists.tspUsers = pUsers->GetConnectedTSPUsersList();
    lists.laUsers = pUsers->GetConnectedLAUsersList();
    lists.regularUsers = pUsers->GetConnectedRegularUsersList();
    connection.SendRecord(lists);
}

// ---- The disconnect warning ------------------------------------------------------------------------

void CNetServerEx::OnDisconnectWarning(CNetServerSocket& connection, CNetMessage& message)
{
    PV_TRACE("CNetServerEx::OnDisconnectWarning");
    const long lUserId = connection.GetOwnUserID();
    SDisconnectWarning warning;
    Read(message, warning);
    SetDisconnectWarningInProgress(true);
    SetDisconnectWarningTimeout(warning.timeoutSeconds);

    // Nobody may keep the logins closed for good: the warning expires after its time-out.
    uint64_t generation = 0;
    {
        CSingleLock lock(&m_warningOwnerLock, true);
        m_lWarningOwner = lUserId;
        generation = ++m_nWarningGeneration;
    }
    const int64_t nSeconds = std::clamp<int64_t>(warning.timeoutSeconds, 0, 24 * 3600);
    const DWORD dwDueMs = static_cast<DWORD>(nSeconds * 1000 + GetExSettings().nWarningGraceMs);
    PostWork(
        [this, generation, dwDueMs]
        {
            // Set on the worker thread, so that its expiry runs there.
            m_warningTimer.Set(dwDueMs, 0, [this, generation] { ExpireDisconnectWarning(generation); });
        });

    SDisconnectWarningRelay relay;
    relay.timeoutSeconds = warning.timeoutSeconds;
    CNetMessage relayed = Build(relay);
    if (CNetUserManager* pUsers = CNetUserManager::Instance())
        pUsers->PostSendMessageToAllUsersExceptFor(lUserId, relayed);
}

void CNetServerEx::OnDisconnectWarningAborted(CNetServerSocket& connection)
{
    PV_TRACE("CNetServerEx::OnDisconnectWarningAborted");
    EndDisconnectWarning();
    CNetMessage relayed(SDisconnectWarningAbortedRelay::kId);
    if (CNetUserManager* pUsers = CNetUserManager::Instance())
        pUsers->PostSendMessageToAllUsersExceptFor(connection.GetOwnUserID(), relayed);
}
