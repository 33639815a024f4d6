// CNetServerEx: the request dispatcher for everything a console sends besides its login - call
// commands, the chat relay, presence, park and conference queries, the connected users, the timed
// disconnect warning, the PBX reset and the cancelling of the automatic reconnection, the server
// options and the installer transfer - and who may send what.
//
// The dispatcher is a table with one row per record of the protocol catalogue that a console
// sends: the record's id (and, for Command, its sub-code), what the request needs before its
// handler runs, and the reply a refused request gets. The checks are made here, once for every
// request, in this order:
//   1. administrator rights for the server administration requests (IsAdministrationRequest);
//   2. the row's needs: an update offered to this connection, the options lock held by this user,
//      the user registry, the service;
//   3. the record is read, once, and a request that names a sender (chat, typing, presence) must
//      name the session's own user.
// Whether the connection has logged in is checked before, by the connection itself: before a
// login only the admission messages, IsServerAlive and the answers to an update offer reach here.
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
#include <optional>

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

// Whether a command's number is one the PBX may be sent; an error line when it is not.
bool CheckPlanNumber(bool bValid, long lUserId, int code, const char* what, int32_t value)
{
    if (!bValid)
        PV_LOG_ERR << "Command " << code << " of user " << lUserId << " refused: " << what << " " << value
                   << " is not a number of the numbering plan";
    return bValid;
}

template <class Record>
bool CheckParty(const CConsoleRequest<Record>& request, const char* what, int32_t value)
{
    return CheckPlanNumber(IsPlanParty(value), request.lUserId, Record::kCode, what, value);
}

// The URL a request names as its sender, for the requests that go out under the session's own
// user; none for every other request.
template <class Record> std::optional<long> ClaimedSender(const Record&)
{
    return std::nullopt;
}
std::optional<long> ClaimedSender(const SPrivateMessage& record)
{
    return record.sender;
}
std::optional<long> ClaimedSender(const STypingNotification& record)
{
    return record.sender;
}
std::optional<long> ClaimedSender(const SEndOfTypingNotification& record)
{
    return record.sender;
}
// A presence for a number that is no extension names nobody: its handler ignores it.
std::optional<long> ClaimedSender(const SOnlineStatusNotification& record)
{
    const int url = std::atoi(record.url.GetString());
    return IsValidExtension(url) ? std::optional<long>(url) : std::nullopt;
}

// What a request needs before its handler runs.
enum ENeeds : unsigned
{
    NeedsNothing = 0,
    NeedsRegistry = 1u << 0,    // the user registry
    NeedsService = 1u << 1,     // the service that carries commands to the PBX
    NeedsUpdateOffer = 1u << 2, // an update offered to this connection in this session
    NeedsOptionsLock = 1u << 3, // the server options held by this user
};
} // namespace

struct CConsoleRequestTable
{
    using Runner = void (*)(CNetServerEx&, CNetServerSocket&, CNetMessage&, CNetUserManager*,
                            CServerServiceApp*);

    struct SRow
    {
        long lId;
        int32_t nCode;      // Command: the sub-code; 0 for every other request
        unsigned nNeeds;    // ENeeds
        long lRefusalReply; // the id of the empty reply a refused request gets; -1 for none
        Runner pfnRun;
    };

    // Reads the record and hands it to its handler once the sender is the session's own.
    template <class Record>
    static void Run(CNetServerEx& server, CNetServerSocket& connection, CNetMessage& message,
                    CNetUserManager* pUsers, CServerServiceApp* pApp)
    {
        CConsoleRequest<Record> request{connection, message, connection.GetOwnUserID(),
                                        pUsers,     pApp,    Record()};
        Read(message, request.record);
        if (std::optional<long> sender = ClaimedSender(request.record))
        {
            const long lOwnUrl = server.GetOwnURL(request.lUserId);
            if (lOwnUrl == 0 || *sender != lOwnUrl)
            {
                PV_LOG_ERR << GetMessageIDName(Record::kId) << " of user " << request.lUserId
                           << " names sender " << *sender << ", not the user's own " << lOwnUrl
                           << ": dropped";
                return;
            }
        }
        server.OnRequest(request);
    }

    template <class Record> static constexpr SRow Row(unsigned nNeeds = NeedsNothing, long lRefusalReply = -1)
    {
        int32_t nCode = 0;
        if constexpr (requires { Record::kCode; })
            nCode = Record::kCode;
        return {Record::kId, nCode, nNeeds, lRefusalReply, &Run<Record>};
    }

    static const SRow* Find(long lId, int32_t nCode)
    {
        static const SRow kRows[] = {
            // Call commands.
            Row<SCommandDial>(NeedsService),
            Row<SCommandFlash>(NeedsService),
            Row<SCommandHangup>(NeedsService),
            Row<SCommandPickup>(NeedsService),
            Row<SCommandBlindTransfer>(NeedsService),
            Row<SCommandPark>(NeedsService),
            Row<SCommandRedirect>(NeedsService),
            Row<SCommandUnpark>(NeedsService),
            Row<SCommandTransferParked>(NeedsService),
            Row<SCommandForward>(NeedsService),
            // Chat and presence (sent under the session's own user).
            Row<SPrivateMessage>(NeedsRegistry),
            Row<STypingNotification>(NeedsRegistry),
            Row<SEndOfTypingNotification>(NeedsRegistry),
            Row<SOnlineStatusNotification>(NeedsRegistry),
            Row<SOnlineStatusRequest>(NeedsRegistry),
            // Park, conference and the connected users.
            Row<SWaitingForParkNotification>(NeedsRegistry),
            Row<SYouGotParkedNotificationRequest>(NeedsRegistry),
            Row<SConferencedCallsInfo>(NeedsRegistry),
            Row<SConnectedUsersListRequest>(NeedsRegistry),
            // Server administration (administrator sessions only).
            Row<SServerOptionsRequest>(NeedsNothing, ServerOptionsLocked),
            Row<SServerOptionsToSave>(NeedsOptionsLock, ServerOptionsSaveFailed),
            Row<SServerOptionsSaveCancelled>(NeedsOptionsLock),
            Row<SServerConnect>(),
            Row<SServerDisconnect>(),
            Row<SDisconnectWarning>(),
            Row<SDisconnectWarningAborted>(),
            Row<SResetPBX>(NeedsService),
            Row<SCancelAutoReconnectToPBX>(NeedsService),
            // The answers to an update offer.
            Row<SSoftwareUpdateNeededResponse>(NeedsUpdateOffer),
            Row<SFileTransferPacketResponse>(NeedsUpdateOffer),
            Row<SAbortTransferRequest>(NeedsUpdateOffer),
        };
        for (const SRow& row : kRows)
            if (row.lId == lId && row.nCode == nCode)
                return &row;
        return nullptr;
    }
};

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
    const int32_t nCode = lId == Command ? ReadCommandCode(message) : 0;
    const CConsoleRequestTable::SRow* pRow = CConsoleRequestTable::Find(lId, nCode);
    if (!pRow)
    {
        // Every other id is ignored after the entry line.
        if (lId == Command)
            PV_LOG << "Command " << nCode << " of user " << lUserId << " is no command: ignored";
        return;
    }

    const char* pszRefusal = nullptr;
    if (IsAdministrationRequest(static_cast<int>(lId)) && !IsAdministratorSession(connection))
        pszRefusal = "has no administrator rights";
    else if ((pRow->nNeeds & NeedsUpdateOffer) && !connection.GetUpdateOffer().m_bOffered)
        pszRefusal = "was offered no update";
    else if ((pRow->nNeeds & NeedsOptionsLock) && (!GetServerOptionsInUse() || GetIdOfAdminUser() != lUserId))
        pszRefusal = "does not hold the server options";
    if (pszRefusal)
    {
        PV_LOG_ERR << "User " << lUserId << " " << pszRefusal << ": " << GetMessageIDName(lId)
                   << " is refused";
        if (pRow->lRefusalReply >= 0)
        {
            CNetMessage reply(pRow->lRefusalReply);
            connection.SendMessage(reply);
        }
        return;
    }

    CNetUserManager* pUsers = CNetUserManager::Instance();
    CServerServiceApp* pApp = CServerServiceApp::GetApp();
    if (((pRow->nNeeds & NeedsRegistry) && !pUsers) || ((pRow->nNeeds & NeedsService) && !pApp))
    {
        PV_LOG_ERR << GetMessageIDName(lId) << " of user " << lUserId << ": no "
                   << (pUsers ? "service" : "user registry") << " to carry it out";
        return;
    }
    pRow->pfnRun(*this, connection, message, pUsers, pApp);
}

// ---- Call commands ----------------------------------------------------------------------------------
// Numbers are checked against the numbering plan here, texts by the service (digits, * and #).

void CNetServerEx::OnRequest(CConsoleRequest<SCommandDial>& request)
{
    const SCommandDial& command = request.record;
    if (CheckParty(request, "extension", command.extension))
        request.pApp->CallSendDialCommand(command.extension, command.number, command.external);
}

void CNetServerEx::OnRequest(CConsoleRequest<SCommandFlash>& request)
{
    const SCommandFlash& command = request.record;
    if (CheckParty(request, "extension", command.extension) &&
        CheckPlanNumber(command.digit >= 0 && command.digit <= 9, request.lUserId, command.kCode, "digit",
                        command.digit))
        request.pApp->CallSendFlashCommand(command.extension, command.digit);
}

void CNetServerEx::OnRequest(CConsoleRequest<SCommandHangup>& request)
{
    if (CheckParty(request, "extension", request.record.extension))
        request.pApp->CallSendHangupCommand(request.record.extension);
}

void CNetServerEx::OnRequest(CConsoleRequest<SCommandPark>& request)
{
    if (CheckParty(request, "extension", request.record.extension))
        request.pApp->CallSendParkCommand(request.record.extension);
}

void CNetServerEx::OnRequest(CConsoleRequest<SCommandBlindTransfer>& request)
{
    if (CheckParty(request, "extension", request.record.extension))
        request.pApp->CallSendBlindTransferCommand(request.record.extension, request.record.target);
}

void CNetServerEx::OnRequest(CConsoleRequest<SCommandRedirect>& request)
{
    if (CheckParty(request, "extension", request.record.extension))
        request.pApp->CallSendRedirectCommand(request.record.extension, request.record.target);
}

void CNetServerEx::OnRequest(CConsoleRequest<SCommandPickup>& request)
{
    const SCommandPickup& command = request.record;
    if (CheckParty(request, "extension", command.first) && CheckParty(request, "party", command.second))
        request.pApp->CallSendPickupCommand(command.first, command.second);
}

void CNetServerEx::OnRequest(CConsoleRequest<SCommandForward>& request)
{
    const SCommandForward& command = request.record;
    if (CheckParty(request, "extension", command.first) && CheckParty(request, "party", command.second))
        request.pApp->CallSendForwardCommand(command.first, command.second);
}

void CNetServerEx::OnRequest(CConsoleRequest<SCommandUnpark>& request)
{
    const SCommandUnpark& command = request.record;
    if (CheckParty(request, "extension", command.first) &&
        CheckPlanNumber(IsValidParkSlot(command.second), request.lUserId, command.kCode, "park slot",
                        command.second))
        request.pApp->CallSendUnparkCommand(command.first, command.second);
}

void CNetServerEx::OnRequest(CConsoleRequest<SCommandTransferParked>& request)
{
    const SCommandTransferParked& command = request.record;
    if (CheckParty(request, "extension", command.first) &&
        CheckPlanNumber(IsValidParkSlot(command.second), request.lUserId, command.kCode, "park slot",
                        command.second))
        request.pApp->CallSendTransferParkedCommand(command.first, command.second);
}

// ---- Chat and presence ------------------------------------------------------------------------------

void CNetServerEx::OnRequest(CConsoleRequest<SPrivateMessage>& request)
{
    PV_TRACE("CNetServerEx::OnPrivateMessage");
    CNetUserManager* pUsers = request.pUsers;
    const SPrivateMessage& chat = request.record;
    CString strNickname;
    pUsers->GetDialNumberForID(request.lUserId, strNickname);
    PV_LOG_DETAIL << "lUserId: " << request.lUserId << ", strNickname: " << strNickname << ", nFrom: " << chat.sender
                  << ", nTo: " << chat.receiver << ", length: " << chat.text.GetLength();
    // At most kMaxRelayedChatText bytes of text are relayed: a longer text is cut at a character
    // boundary and the message made again.
    CNetMessage shortened;
    CNetMessage* relayed = &request.message;
    if (chat.text.GetLength() > kMaxRelayedChatText)
    {
        const std::string full = chat.text.str();
        size_t cut = kMaxRelayedChatText;
        while (cut > 0 && (static_cast<unsigned char>(full[cut]) & 0xC0) == 0x80)
            --cut;
        PV_LOG_ERR << "Private message of user " << request.lUserId << " holds " << full.size()
                   << " bytes: cut to " << cut;
        SPrivateMessage shorter = chat;
        shorter.text = CString(full.substr(0, cut));
        shortened = Build(shorter);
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

template <class Record> void CNetServerEx::RelayTyping(CConsoleRequest<Record>& request)
{
    PV_TRACE("CNetServerEx::OnTyping");
    CString strNickname;
    request.pUsers->GetDialNumberForID(request.lUserId, strNickname);
    PV_LOG_DETAIL << "m_userID: " << request.lUserId << ", strNickname: " << strNickname;
    int lTarget = request.pUsers->GetUserIdFromURL(request.record.receiver);
    if (lTarget != -1)
        request.pUsers->PostSendMessageToUser(lTarget, request.message);
}

void CNetServerEx::OnRequest(CConsoleRequest<STypingNotification>& request)
{
    RelayTyping(request);
}

void CNetServerEx::OnRequest(CConsoleRequest<SEndOfTypingNotification>& request)
{
    RelayTyping(request);
}

void CNetServerEx::OnRequest(CConsoleRequest<SOnlineStatusNotification>& request)
{
    PV_TRACE("CNetServerEx::OnOnlineStatusNotification");
    const int url = std::atoi(request.record.url.GetString());
    if (!IsValidExtension(url))
        return;
    CString strKey;
    strKey.Format("%d", url);
    request.pUsers->ChangeOnlineStatus(strKey, request.record.online != 0);
    SOnlineStatus status;
    status.url = strKey;
    status.online = request.record.online;
    status.userType = 0;
    status.loggedIn = request.pUsers->GetUserIdFromURL(url) != -1 ? 1 : 0;
    CNetMessage reply = Build(status);
    request.pUsers->PostSendMessageToAllUsers(reply);
}

void CNetServerEx::OnRequest(CConsoleRequest<SOnlineStatusRequest>& request)
{
    PV_TRACE("CNetServerEx::OnOnlineStatusRequest");
    if (!IsValidExtension(request.record.url))
        return;
    PV_LOG_DETAIL << "extension: " << request.record.dialNumber;
    // The answer goes back to the console that asked.
    for (const auto& [key, bOnline] : request.pUsers->GetOnlineIndicationMap())
    {
        PV_LOG_DETAIL << "it->first: " << key << "it->second: " << bOnline;
        SOnlineStatus status;
        status.url = key;
        status.online = bOnline ? 1 : 0;
        status.userType = 0;
        status.loggedIn = request.pUsers->GetUserIdFromURL(std::atoi(key.GetString())) != -1 ? 1 : 0;
        request.connection.SendRecord(status);
    }
}

// ---- Park, conference and the connected users ---------------------------------------------------------

void CNetServerEx::OnRequest(CConsoleRequest<SWaitingForParkNotification>& request)
{
    if (CSiteState* pSiteState = GetSiteState())
        pSiteState->SetWaitingForParkNotification(static_cast<int>(request.lUserId), request.record.flag);
}

void CNetServerEx::OnRequest(CConsoleRequest<SYouGotParkedNotificationRequest>& request)
{
    PV_TRACE("CNetServerEx::OnYouGotParkedNotification");
    const SYouGotParkedNotificationRequest& parked = request.record;
    PV_LOG << "nParkedExt: " << parked.parkedExtension << ", callStatus: " << parked.callStatus
           << ", connectedTo: " << parked.connectedTo << ", connType: " << parked.connectionType
           << ", duration: " << parked.duration;
    SYouGotParkedNotification notice;
    notice.callStatus = parked.callStatus;
    notice.connectedTo = parked.connectedTo;
    notice.connectionType = parked.connectionType;
    notice.duration = parked.duration;
    long lTarget = request.connection.GetUserID(parked.parkedExtension);
    if (lTarget == -1)
        return;
    CNetMessage relay = Build(notice);
    request.pUsers->PostSendMessageToUser(lTarget, relay);
}

void CNetServerEx::OnRequest(CConsoleRequest<SConferencedCallsInfo>& request)
{
    PV_TRACE("CNetServerEx::OnConferencedCallsInfo");
    if (!IsValidExtension(request.record.extension))
        return;
    CSiteState* pSiteState = GetSiteState();
    std::vector<int> parties =
        pSiteState ? pSiteState->FindConferencedCalls(request.record.extension) : std::vector<int>();
    SConferencedCallsInfoResponse response;
    if (parties.size() == 2)
    {
        response.first = parties[0];
        response.second = parties[1];
    }
    // The answer goes back to the console that asked.
    request.connection.SendRecord(response);
}

void CNetServerEx::OnRequest(CConsoleRequest<SConnectedUsersListRequest>& request)
{
    SConnectedUsersListResponse lists;
    lists.tspUsers = request.pUsers->GetConnectedTSPUsersList();
    lists.laUsers = request.pUsers->GetConnectedLAUsersList();
    lists.regularUsers = request.pUsers->GetConnectedRegularUsersList();
    request.connection.SendRecord(lists);
}

// ---- PBX reset, reconnection and the disconnect warning ------------------------------------------------

void CNetServerEx::OnRequest(CConsoleRequest<SResetPBX>& request)
{
    request.pApp->CallResetBox();
}

void CNetServerEx::OnRequest(CConsoleRequest<SCancelAutoReconnectToPBX>& request)
{
    request.pApp->SetCancelAutoReconnect(true);
}

void CNetServerEx::OnRequest(CConsoleRequest<SDisconnectWarning>& request)
{
    PV_TRACE("CNetServerEx::OnDisconnectWarning");
    const int32_t nTimeoutSeconds = request.record.timeoutSeconds;
    SetDisconnectWarningInProgress(true);
    SetDisconnectWarningTimeout(nTimeoutSeconds);

    // Nobody may keep the logins closed for good: the warning expires after its time-out.
    uint64_t generation = 0;
    {
        CSingleLock lock(&m_warningOwnerLock, true);
        m_lWarningOwner = request.lUserId;
        generation = ++m_nWarningGeneration;
    }
    const int64_t nSeconds = std::clamp<int64_t>(nTimeoutSeconds, 0, 24 * 3600);
    const DWORD dwDueMs = static_cast<DWORD>(nSeconds * 1000 + GetExSettings().nWarningGraceMs);
    PostWork(
        [this, generation, dwDueMs]
        {
            // Set on the worker thread, so that its expiry runs there.
            m_warningTimer.Set(dwDueMs, 0, [this, generation] { ExpireDisconnectWarning(generation); });
        });

    SDisconnectWarningRelay relay;
    relay.timeoutSeconds = nTimeoutSeconds;
    CNetMessage relayed = Build(relay);
    if (CNetUserManager* pUsers = CNetUserManager::Instance())
        pUsers->PostSendMessageToAllUsersExceptFor(request.lUserId, relayed);
}

void CNetServerEx::OnRequest(CConsoleRequest<SDisconnectWarningAborted>& request)
{
    PV_TRACE("CNetServerEx::OnDisconnectWarningAborted");
    EndDisconnectWarning();
    CNetMessage relayed(SDisconnectWarningAbortedRelay::kId);
    if (CNetUserManager* pUsers = CNetUserManager::Instance())
        pUsers->PostSendMessageToAllUsersExceptFor(request.lUserId, relayed);
}
