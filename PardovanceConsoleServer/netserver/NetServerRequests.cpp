// CNetServer: the request dispatcher for everything a console sends besides its login - call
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
//      the user registry, the PBX link's commands, the server control;
//   3. the record is read, once: a request that names an extension (presence, conference query)
//      must name one, and a request that names a sender (chat, typing, presence) must name the
//      session's own user;
//   4. a call command's numbers are checked against the numbering plan and its dial or target
//      text made a CDialText, in its handler, before anything is handed to the PBX link.
// Nothing behind the dispatcher checks these again.
// A console may repeat a refused request at will: the line a refusal writes goes through the
// connection's refusal log (RefusalLog.h), one per cause and console a minute with a count of
// those left out.
// Whether the connection has logged in is checked before, by the connection itself: before a
// login only the admission messages, IsServerAlive and the answers to an update offer reach here.
//
// Replies to the requesting console go out at once on its connection; what goes to other consoles
// is queued on the registry's thread and reaches them after the request has returned.
#include "NetServer.h"

#include "AuthConfiguration.h"
#include "ConsoleProtocol.h"
#include "DialText.h"
#include "Logger.h"
#include "NetServerSocket.h"
#include "NetUserManager.h"
#include "NumberingPlan.h"
#include "ICallCommands.h"
#include "ServerControl.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

using namespace ConsoleProtocol;

namespace
{
// The most bytes of chat text relayed to the consoles.
constexpr int kMaxRelayedChatText = 64 * 1024;

// A chat text as it is relayed (and returned to its sender when it is not): at most
// kMaxRelayedChatText bytes, a longer text cut at a character boundary.
CString RelayedChatText(const CString& text)
{
    if (text.GetLength() <= kMaxRelayedChatText)
        return text;
    const std::string full = text.str();
    size_t cut = kMaxRelayedChatText;
    while (cut > 0 && (static_cast<unsigned char>(full[cut]) & 0xC0) == 0x80)
        --cut;
    return CString(full.substr(0, cut));
}

// The cause under which a refusal over the pace of a chat text or notice is logged.
std::string_view RefusalCause(long lId)
{
    if (lId == PrivateMessage)
        return "chat over its pace";
    return lId == OnlineStatusNotification ? "presence over its pace" : "typing over its pace";
}

// A number of the numbering plan that a call command may name as a party.
bool IsPlanParty(int32_t id)
{
    return IsValidExtension(id) || IsValidLine(id) || IsValidRingGroup(id) || IsValidGeneralMailbox(id) ||
           IsValidHuntGroup(id) || IsValidParkSlot(id);
}

// Whether a command's number is one the PBX may be sent; an error line when it is not.
template <class Record>
bool CheckPlanNumber(const CConsoleRequest<Record>& request, bool bValid, const char* what, int32_t value)
{
    uint64_t nLeftOut = 0;
    if (!bValid && request.connection.AdmitRefusalLine("number outside the plan", nLeftOut))
        PV_LOG_ERR << "Command " << Record::kCode << " of user " << request.lUserId << " refused: " << what
                   << " " << value << " is not a number of the numbering plan"
                   << CRefusalLog::LeftOutText(nLeftOut);
    return bValid;
}

template <class Record>
bool CheckParty(const CConsoleRequest<Record>& request, const char* what, int32_t value)
{
    return CheckPlanNumber(request, IsPlanParty(value), what, value);
}

template <class Record> bool CheckParkSlot(const CConsoleRequest<Record>& request, int32_t value)
{
    return CheckPlanNumber(request, IsValidParkSlot(value), "park slot", value);
}

// The command's dial or target text as a text the PBX may be sent; an error line when it is not.
template <class Record>
std::optional<CDialText> CheckDialText(const CConsoleRequest<Record>& request, const char* what,
                                       const CString& text)
{
    std::optional<CDialText> checked = CDialText::From(text);
    uint64_t nLeftOut = 0;
    if (!checked && request.connection.AdmitRefusalLine("invalid dial text", nLeftOut))
        PV_LOG_ERR << "Command " << Record::kCode << " of user " << request.lUserId << " refused: an invalid "
                   << what << " text (" << text.GetLength() << " characters): only digits, * and # up to "
                   << CDialText::MAX_LENGTH << " characters" << CRefusalLog::LeftOutText(nLeftOut);
    return checked;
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
std::optional<long> ClaimedSender(const SOnlineStatusNotification& record)
{
    return std::atoi(record.url.GetString());
}

// Whether the extension a request names is one; a request that names no extension names nobody
// and is ignored. The handlers take the extension as checked.
template <class Record> bool NamesAnExtension(const Record&)
{
    return true;
}
bool NamesAnExtension(const SOnlineStatusNotification& record)
{
    return IsValidExtension(std::atoi(record.url.GetString()));
}
bool NamesAnExtension(const SOnlineStatusRequest& record)
{
    return IsValidExtension(record.url);
}
bool NamesAnExtension(const SConferencedCallsInfo& record)
{
    return IsValidExtension(record.extension);
}

// What a request needs before its handler runs.
enum ENeeds : unsigned
{
    NeedsNothing = 0,
    NeedsRegistry = 1u << 0,    // the user registry
    NeedsCommands = 1u << 1,    // the PBX link that carries commands to the PBX
    NeedsUpdateOffer = 1u << 2, // an update offered to this connection in this session
    NeedsOptionsLock = 1u << 3, // the server options held (or last saved) by this user
    NeedsControl = 1u << 4,     // the server administration of whoever runs the server
};
} // namespace

struct CConsoleRequestTable
{
    using Runner = void (*)(CNetServer&, CNetServerSocket&, CNetMessage&, CNetUserManager*, ICallCommands*);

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
    static void Run(CNetServer& server, CNetServerSocket& connection, CNetMessage& message,
                    CNetUserManager* pUsers, ICallCommands* pCommands)
    {
        const long lUserId = connection.GetOwnUserID();
        // What the request queues for the PBX counts against its user's pace and share of the
        // link's queue, whichever login it comes from.
        const uint64_t nUserKey = connection.GetUserKey();
        const uint64_t nConsole = nUserKey != 0 ? nUserKey : UINT64_MAX;
        CConsoleRequest<Record> request{connection, message, lUserId, pUsers, pCommands, nConsole, Record()};
        Read(message, request.record);
        if (!NamesAnExtension(request.record))
            return;
        if (std::optional<long> sender = ClaimedSender(request.record))
        {
            const long lOwnUrl = server.GetOwnURL(request.lUserId);
            if (lOwnUrl == 0 || *sender != lOwnUrl)
            {
                uint64_t nLeftOut = 0;
                if (connection.AdmitRefusalLine("another sender", nLeftOut))
                    PV_LOG_ERR << GetMessageIDName(Record::kId) << " of user " << request.lUserId
                               << " names sender " << *sender << ", not the user's own " << lOwnUrl
                               << ": dropped" << CRefusalLog::LeftOutText(nLeftOut);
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
            Row<SCommandDial>(NeedsCommands),
            Row<SCommandFlash>(NeedsCommands),
            Row<SCommandHangup>(NeedsCommands),
            Row<SCommandPickup>(NeedsCommands),
            Row<SCommandBlindTransfer>(NeedsCommands),
            Row<SCommandPark>(NeedsCommands),
            Row<SCommandRedirect>(NeedsCommands),
            Row<SCommandUnpark>(NeedsCommands),
            Row<SCommandTransferParked>(NeedsCommands),
            Row<SCommandForward>(NeedsCommands),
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
            Row<SResetPBX>(NeedsCommands),
            Row<SCancelAutoReconnectToPBX>(NeedsControl),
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

bool CNetServer::IsAdministratorSession(CNetServerSocket& connection)
{
    if (!connection.IsLoggedIn())
        return false;
    CNetUserManager* pUsers = GetUsers();
    CString strDialNumber;
    if (!pUsers || !pUsers->GetDialNumberForID(connection.GetOwnUserID(), strDialNumber))
        return false;
    // The built-in login was accepted from a loopback address only; its name is its dial number.
    return m_auth.IsAdminUser(strDialNumber) || IsBuiltInAdminUserName(strDialNumber);
}

void CNetServer::OnConsoleRequest(CNetServerSocket& connection, CNetMessage& message)
{
    PV_TRACE("CNetServer::OnConsoleRequest");
    const long lId = message.GetId();
    const long lUserId = connection.GetOwnUserID();
    const int32_t nCode = lId == Command ? ReadCommandCode(message) : 0;
    const CConsoleRequestTable::SRow* pRow = CConsoleRequestTable::Find(lId, nCode);
    if (!pRow)
    {
        // Every other id is ignored after the entry line.
        uint64_t nLeftOut = 0;
        if (lId == Command && connection.AdmitRefusalLine("no command", nLeftOut))
            PV_LOG << "Command " << nCode << " of user " << lUserId << " is no command: ignored"
                   << CRefusalLog::LeftOutText(nLeftOut);
        return;
    }

    const char* pszRefusal = nullptr;
    if (IsAdministrationRequest(static_cast<int>(lId)) && !IsAdministratorSession(connection))
        pszRefusal = "has no administrator rights";
    else if ((pRow->nNeeds & NeedsUpdateOffer) && !connection.GetUpdateOffer().m_bOffered)
        pszRefusal = "was offered no update";
    else if ((pRow->nNeeds & NeedsOptionsLock) && !MaySaveServerOptions(lUserId))
        pszRefusal = "does not hold the server options";
    if (pszRefusal)
    {
        // One line per reason and request a minute.
        uint64_t nLeftOut = 0;
        if (connection.AdmitRefusalLine(std::string(pszRefusal) + ": " + GetMessageIDName(lId).str(),
                                        nLeftOut))
            PV_LOG_ERR << "User " << lUserId << " " << pszRefusal << ": " << GetMessageIDName(lId)
                       << " is refused" << CRefusalLog::LeftOutText(nLeftOut);
        if (pRow->lRefusalReply >= 0)
        {
            CNetMessage reply(pRow->lRefusalReply);
            connection.SendMessage(reply);
        }
        return;
    }

    CNetUserManager* pUsers = GetUsers();
    ICallCommands* pCommands = m_parts.pCommands;
    const char* pszMissing = nullptr;
    if ((pRow->nNeeds & NeedsRegistry) && !pUsers)
        pszMissing = "user registry";
    else if ((pRow->nNeeds & NeedsCommands) && !pCommands)
        pszMissing = "PBX link";
    else if ((pRow->nNeeds & NeedsControl) && !m_parts.pControl)
        pszMissing = "server control";
    if (pszMissing)
    {
        uint64_t nLeftOut = 0;
        if (connection.AdmitRefusalLine("nothing to carry it out", nLeftOut))
            PV_LOG_ERR << GetMessageIDName(lId) << " of user " << lUserId << ": no " << pszMissing
                       << " to carry it out" << CRefusalLog::LeftOutText(nLeftOut);
        return;
    }
    pRow->pfnRun(*this, connection, message, pUsers, pCommands);
}

// ---- Call commands ----------------------------------------------------------------------------------
// Every number a command names is checked here, once: the numbers against the numbering plan, the
// dial and target texts as CDialText. What lies behind (the PBX link) takes them as
// they are.

void CNetServer::OnRequest(CConsoleRequest<SCommandDial>& request)
{
    const SCommandDial& command = request.record;
    if (!CheckParty(request, "extension", command.extension))
        return;
    if (std::optional<CDialText> number = CheckDialText(request, "number", command.number))
        request.pCommands->Dial(request.nConsole, command.extension, *number, command.external != 0);
}

void CNetServer::OnRequest(CConsoleRequest<SCommandFlash>& request)
{
    const SCommandFlash& command = request.record;
    if (CheckParty(request, "extension", command.extension) &&
        CheckPlanNumber(request, command.digit >= 0 && command.digit <= 9, "digit", command.digit))
        request.pCommands->Flash(request.nConsole, command.extension, command.digit);
}

void CNetServer::OnRequest(CConsoleRequest<SCommandHangup>& request)
{
    if (CheckParty(request, "extension", request.record.extension))
        request.pCommands->Hangup(request.nConsole, request.record.extension);
}

void CNetServer::OnRequest(CConsoleRequest<SCommandPark>& request)
{
    if (CheckParty(request, "extension", request.record.extension))
        request.pCommands->Park(request.nConsole, request.record.extension);
}

void CNetServer::OnRequest(CConsoleRequest<SCommandBlindTransfer>& request)
{
    if (!CheckParty(request, "extension", request.record.extension))
        return;
    if (std::optional<CDialText> target = CheckDialText(request, "target", request.record.target))
        request.pCommands->BlindTransfer(request.nConsole, request.record.extension, *target);
}

void CNetServer::OnRequest(CConsoleRequest<SCommandRedirect>& request)
{
    if (!CheckParty(request, "extension", request.record.extension))
        return;
    if (std::optional<CDialText> target = CheckDialText(request, "target", request.record.target))
        request.pCommands->Redirect(request.nConsole, request.record.extension, *target);
}

void CNetServer::OnRequest(CConsoleRequest<SCommandPickup>& request)
{
    const SCommandPickup& command = request.record;
    if (CheckParty(request, "extension", command.first) && CheckParty(request, "party", command.second))
        request.pCommands->Pickup(request.nConsole, command.first, command.second);
}

void CNetServer::OnRequest(CConsoleRequest<SCommandForward>& request)
{
    const SCommandForward& command = request.record;
    if (CheckParty(request, "extension", command.first) && CheckParty(request, "party", command.second))
        request.pCommands->Forward(request.nConsole, command.first, command.second);
}

void CNetServer::OnRequest(CConsoleRequest<SCommandUnpark>& request)
{
    const SCommandUnpark& command = request.record;
    if (CheckParty(request, "extension", command.first) && CheckParkSlot(request, command.second))
        request.pCommands->Unpark(request.nConsole, command.first, command.second);
}

void CNetServer::OnRequest(CConsoleRequest<SCommandTransferParked>& request)
{
    const SCommandTransferParked& command = request.record;
    if (CheckParty(request, "extension", command.first) && CheckParkSlot(request, command.second))
        request.pCommands->TransferParked(request.nConsole, command.first, command.second);
}

// ---- Chat and presence ------------------------------------------------------------------------------

// Chat is paced per user (CChatPace) and never fills another console's queue: a text or typing
// notice over its user's pace, or for a console whose queue already holds its share for chat, is
// refused to the sender (dropped with a line per cause and user a minute) and never queued. A
// refused text is not echoed, so the sender's window does not show it; the sender is told that it
// was not sent, why, and when it may send again (PrivateMessageNotSent, a few a second at most).
// Presence changes are paced the same way and draw on the same share of each console's queue.

void CNetServer::OnRequest(CConsoleRequest<SPrivateMessage>& request)
{
    PV_TRACE("CNetServer::OnPrivateMessage");
    CNetUserManager* pUsers = request.pUsers;
    const SPrivateMessage& chat = request.record;
    CString strNickname;
    pUsers->GetDialNumberForID(request.lUserId, strNickname);
    PV_LOG_DETAIL << "lUserId: " << request.lUserId << ", strNickname: " << strNickname
                  << ", nFrom: " << chat.sender << ", nTo: " << chat.receiver
                  << ", length: " << chat.text.GetLength();
    // The relay is made from the record: the sender, the addressee and at most
    // kMaxRelayedChatText bytes of text (a longer text is cut at a character boundary). Whatever
    // else the message carried is not passed on.
    SPrivateMessageRelay relay;
    relay.sender = chat.sender;
    relay.receiver = chat.receiver;
    relay.text = RelayedChatText(chat.text);
    if (relay.text.GetLength() < chat.text.GetLength())
    {
        uint64_t nLeftOut = 0;
        if (request.connection.AdmitRefusalLine("chat text cut", nLeftOut))
            PV_LOG_ERR << "Private message of user " << request.lUserId << " holds " << chat.text.GetLength()
                       << " bytes: cut to " << relay.text.GetLength() << CRefusalLog::LeftOutText(nLeftOut);
    }
    auto refused = [&]() -> std::optional<SPrivateMessage> { return chat; };
    const CNetMessageBytes bytes = EncodeNetMessage(BuildMessage(relay));
    if (!bytes)
        return;
    if (!m_chatPace.TakeText(request.connection.GetUserKey(), bytes->size(), CNetEventLoop::NowMs()))
    {
        LogChatRefusal(request.connection, PrivateMessage, RefusalCause(PrivateMessage),
                       ChatPaceText(PrivateMessage));
        TellChatNotSent(request.connection, EChatNotSentReason::OverPace,
                        m_chatPace.TextWaitMs(request.connection.GetUserKey(), CNetEventLoop::NowMs()), refused);
        return;
    }
    auto relayTo = [&](int32_t url)
    {
        const int lTarget = pUsers->GetUserIdFromURL(url);
        if (lTarget == -1)
            return true;
        PV_LOG_DETAIL << "Private Message (length: " << chat.text.GetLength() << ") from user " << chat.sender
                      << " to user " << chat.receiver << " - sending to user " << url << " (" << lTarget
                      << ")";
        return RelayChat(lTarget, bytes, PrivateMessage);
    };
    if (!relayTo(chat.receiver))
    {
        LogChatRefusal(request.connection, PrivateMessage, "chat to a console behind",
                       "the console of " + std::to_string(chat.receiver) + " is behind with what it is sent");
        TellChatNotSent(request.connection, EChatNotSentReason::AddresseeBehind, 0, refused);
        return;
    }
    if (!relayTo(chat.sender))
        LogChatRefusal(request.connection, PrivateMessage, "chat echo to a console behind",
                       "its own console is behind with what it is sent: the echo");
}

bool CNetServer::RelayChat(long lTarget, const CNetMessageBytes& bytes, long lId)
{
    CNetUserManager* pUsers = GetUsers();
    CRefPtr<CNetServerSocket> connection =
        pUsers ? pUsers->GetConnection(lTarget) : CRefPtr<CNetServerSocket>();
    // A user who is not (or no longer) logged in gets nothing, without a word.
    if (!connection || !connection->IsLoggedIn())
        return true;
    return SendWithinChatShare(*connection, bytes, lId);
}

bool CNetServer::SendWithinChatShare(CNetServerSocket& connection, const CNetMessageBytes& bytes, long lId)
{
    // Never what makes a console's queue overflow: a console that reads slowly gets its chat as
    // fast as it takes it, and what is sent meanwhile is refused to its sender.
    if (connection.GetQueuedBytes() + bytes->size() > CNetServerSocket::ChatShareBytes())
        return false;
    connection.SendBytes(bytes, lId);
    return true;
}

CChatPace::ENotice CNetServer::NoticeOf(long lId)
{
    return lId == OnlineStatusNotification ? CChatPace::ENotice::Presence : CChatPace::ENotice::Typing;
}

std::string CNetServer::ChatPaceText(long lId)
{
    const CNetServerSettings settings = GetSettings();
    if (lId == OnlineStatusNotification)
        return "over its presence pace (" + std::to_string(settings.nPresencePerSecond) +
               " changes a second)";
    if (lId != PrivateMessage)
        return "over its typing pace (" + std::to_string(settings.nTypingPerSecond) + " a second)";
    return "over its chat pace (" + std::to_string(settings.nChatTextsPerSecond) + " texts and " +
           std::to_string(settings.nChatBytesPerSecond / 1024) + " KiB a second)";
}

void CNetServer::LogChatRefusal(CNetServerSocket& connection, long lId, std::string_view cause,
                                const std::string& strWhy)
{
    uint64_t nLeftOut = 0;
    if (connection.AdmitRefusalLine(cause, nLeftOut))
        PV_LOG_ERR << GetMessageIDName(lId) << " of user " << connection.GetOwnUserID() << " ("
                   << connection.GetUserKey() << "): " << strWhy << ": refused"
                   << CRefusalLog::LeftOutText(nLeftOut);
}

bool CNetServer::RefuseChatOverPace(CNetServerSocket& connection, long lId, size_t nBytes,
                                    const std::function<std::optional<SPrivateMessage>()>& readText)
{
    const uint64_t nUserKey = connection.GetUserKey();
    const int64_t nNowMs = CNetEventLoop::NowMs();
    const bool bText = lId == PrivateMessage;
    // A text is relayed as it came (without its trailer), with at most kMaxRelayedChatText bytes
    // of text: what it costs is known from its size on the wire.
    const size_t nRelayBytes = std::min<size_t>(nBytes, kMaxRelayedChatText);
    if (bText ? m_chatPace.HasRoomForText(nUserKey, nRelayBytes, nNowMs)
              : m_chatPace.HasRoomForNotice(NoticeOf(lId), nUserKey, nNowMs))
        return false;
    LogChatRefusal(connection, lId, RefusalCause(lId), ChatPaceText(lId));
    if (bText)
        TellChatNotSent(connection, EChatNotSentReason::OverPace, m_chatPace.TextWaitMs(nUserKey, nNowMs), readText);
    return true;
}

void CNetServer::TellChatNotSent(CNetServerSocket& connection, EChatNotSentReason eReason, int64_t nWaitMs,
                                 const std::function<std::optional<SPrivateMessage>()>& readText)
{
    {
        std::lock_guard<std::mutex> lock(m_chatNoticeLock);
        if (!m_chatNotices.Take(connection.GetUserKey(), CNetEventLoop::NowMs()))
            return;
    }
    SPrivateMessageNotSent notice;
    // The text back to its sender, as much of it as would have been relayed (read only for a notice
    // that is sent; one that cannot be read names nobody and returns nothing).
    if (const std::optional<SPrivateMessage> text = readText ? readText() : std::nullopt)
    {
        notice.receiver = text->receiver;
        notice.text = RelayedChatText(text->text);
    }
    notice.reason = static_cast<int32_t>(eReason);
    // At least a second: the console says when to try again, and "now" would only be refused again.
    notice.retryAfterSeconds = static_cast<int32_t>(std::clamp<int64_t>((nWaitMs + 999) / 1000, 1, INT32_MAX));
    const CNetMessageBytes bytes = EncodeNetMessage(BuildMessage(notice));
    // Within the console's share for chat, as the texts it is sent.
    if (bytes)
        SendWithinChatShare(connection, bytes, PrivateMessageNotSent);
}

template <class Record> void CNetServer::RelayTyping(CConsoleRequest<Record>& request)
{
    PV_TRACE("CNetServer::OnTyping");
    CString strNickname;
    request.pUsers->GetDialNumberForID(request.lUserId, strNickname);
    PV_LOG_DETAIL << "m_userID: " << request.lUserId << ", strNickname: " << strNickname;
    if (!m_chatPace.TakeNotice(CChatPace::ENotice::Typing, request.connection.GetUserKey(),
                               CNetEventLoop::NowMs()))
    {
        LogChatRefusal(request.connection, Record::kId, RefusalCause(Record::kId), ChatPaceText(Record::kId));
        return;
    }
    const int lTarget = request.pUsers->GetUserIdFromURL(request.record.receiver);
    if (lTarget == -1)
        return;
    // The notice as the addressee reads it: the two ids, whatever else the message carried.
    STyping<Record::kId, ToConsole> relay;
    relay.sender = request.record.sender;
    relay.receiver = request.record.receiver;
    const CNetMessageBytes bytes = EncodeNetMessage(BuildMessage(relay));
    if (bytes && !RelayChat(lTarget, bytes, Record::kId))
        LogChatRefusal(request.connection, Record::kId, "typing to a console behind",
                       "the console of " + std::to_string(relay.receiver) +
                           " is behind with what it is sent");
}

void CNetServer::OnRequest(CConsoleRequest<STypingNotification>& request)
{
    RelayTyping(request);
}

void CNetServer::OnRequest(CConsoleRequest<SEndOfTypingNotification>& request)
{
    RelayTyping(request);
}

// A presence change over its user's pace is dropped before anybody hears of it (it has no
// refusal reply). One that repeats the presence every console already holds goes back to its
// sender alone, whose console shows its own presence as the server answers it.
void CNetServer::OnRequest(CConsoleRequest<SOnlineStatusNotification>& request)
{
    PV_TRACE("CNetServer::OnOnlineStatusNotification");
    if (!m_chatPace.TakeNotice(CChatPace::ENotice::Presence, request.connection.GetUserKey(),
                               CNetEventLoop::NowMs()))
    {
        LogChatRefusal(request.connection, OnlineStatusNotification, RefusalCause(OnlineStatusNotification),
                       ChatPaceText(OnlineStatusNotification));
        return;
    }
    const int url = std::atoi(request.record.url.GetString());
    CString strKey;
    strKey.Format("%d", url);
    // Only local extensions' presence is kept, as available or not: for any other number, or a
    // value other than 0 and 1 (relayed as it came), every change is news.
    const bool bChanged = request.pUsers->ChangeOnlineStatus(strKey, request.record.online != 0) ||
                          !IsValidLocalExtension(url) ||
                          (request.record.online != 0 && request.record.online != 1);
    SOnlineStatus status;
    status.url = strKey;
    status.online = request.record.online;
    status.userType = 0;
    status.loggedIn = request.pUsers->GetUserIdFromURL(url) != -1 ? 1 : 0;
    const CNetMessageBytes bytes = EncodeNetMessage(BuildMessage(status));
    if (!bytes)
        return;
    if (!bChanged)
    {
        if (!SendWithinChatShare(request.connection, bytes, OnlineStatus))
            CatchUpPresenceWhenDrained(request.connection);
        return;
    }
    const size_t nBehind = BroadcastPresence(bytes);
    uint64_t nLeftOut = 0;
    if (nBehind > 0 && request.connection.AdmitRefusalLine("presence to consoles behind", nLeftOut))
        PV_LOG_ERR << "OnlineStatusNotification of user " << request.connection.GetOwnUserID() << " ("
                   << request.connection.GetUserKey() << "): " << nBehind
                   << " consoles are behind with what they are sent: they get it once they catch up"
                   << CRefusalLog::LeftOutText(nLeftOut);
}

size_t CNetServer::BroadcastPresence(const CNetMessageBytes& bytes)
{
    CNetUserManager* pUsers = GetUsers();
    if (!pUsers)
        return 0;
    // What this turn broadcast before (a console's offline notice among it) goes out first, so
    // that every console sees the presence changes in the order they were made.
    pUsers->FlushTurnBroadcast();
    size_t nReached = 0;
    size_t nBehind = 0;
    for (long lUserId : pUsers->GetUserIds())
    {
        // Every console that has logged in, as any broadcast reaches.
        CRefPtr<CNetServerSocket> connection = pUsers->GetConnection(lUserId);
        if (!connection || pUsers->GetUserType(lUserId) == UnknownUser)
            continue;
        if (SendWithinChatShare(*connection, bytes, OnlineStatus))
            ++nReached;
        else
        {
            ++nBehind;
            CatchUpPresenceWhenDrained(*connection);
        }
    }
    PV_LOG << "Sent OnlineStatus to " << nReached << " of " << nReached + nBehind << " consoles";
    return nBehind;
}

void CNetServer::CatchUpPresenceWhenDrained(CNetServerSocket& connection)
{
    // One wait at a time: the presence sent when it ends is that of the moment, whatever was
    // missed meanwhile.
    if (connection.m_bPresenceMissed)
        return;
    connection.m_bPresenceMissed = true;
    connection.WhenQueueBelow(
        CNetServerSocket::ChatShareBytes() / 2,
        [this](CNetServerSocket& drained) { CatchUpPresence(drained); },
        CNetServerSocket::EQueueWaiter::Presence);
}

void CNetServer::CatchUpPresence(CNetServerSocket& connection)
{
    connection.m_bPresenceMissed = false;
    CNetUserManager* pUsers = GetUsers();
    if (!pUsers || pUsers->GetUserType(connection.GetOwnUserID()) == UnknownUser)
        return;
    // One row per local extension that ever announced its presence: a bounded few kilobytes.
    for (CNetMessage& row : BuildPresenceRows(*pUsers, false))
        connection.SendMessage(row);
}

void CNetServer::OnRequest(CConsoleRequest<SOnlineStatusRequest>& request)
{
    PV_TRACE("CNetServer::OnOnlineStatusRequest");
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

void CNetServer::OnRequest(CConsoleRequest<SWaitingForParkNotification>& request)
{
    if (CSiteState* pSiteState = GetSiteState())
        pSiteState->SetWaitingForParkNotification(static_cast<int>(request.lUserId), request.record.flag);
}

void CNetServer::OnRequest(CConsoleRequest<SYouGotParkedNotificationRequest>& request)
{
    PV_TRACE("CNetServer::OnYouGotParkedNotification");
    const SYouGotParkedNotificationRequest& parked = request.record;
    PV_LOG_DETAIL << "nParkedExt: " << parked.parkedExtension << ", callStatus: " << parked.callStatus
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
    CNetMessage relay = BuildMessage(notice);
    request.pUsers->PostSendMessageToUser(lTarget, relay);
}

void CNetServer::OnRequest(CConsoleRequest<SConferencedCallsInfo>& request)
{
    PV_TRACE("CNetServer::OnConferencedCallsInfo");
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

void CNetServer::OnRequest(CConsoleRequest<SConnectedUsersListRequest>& request)
{
    // The same answer for every console until the users change: a console that asks again and
    // again costs a shared reference, not a walk of the users and an encoding each time.
    request.connection.SendBytes(request.pUsers->GetConnectedUsersListAnswer(), SConnectedUsersListResponse::kId);
}

// ---- PBX reset, reconnection and the disconnect warning ------------------------------------------------

void CNetServer::OnRequest(CConsoleRequest<SResetPBX>& request)
{
    request.pCommands->ResetBox(request.nConsole);
}

void CNetServer::OnRequest(CConsoleRequest<SCancelAutoReconnectToPBX>&)
{
    m_parts.pControl->CancelReconnect();
}

void CNetServer::OnRequest(CConsoleRequest<SDisconnectWarning>& request)
{
    PV_TRACE("CNetServer::OnDisconnectWarning");
    const int32_t nTimeoutSeconds = request.record.timeoutSeconds;
    SetDisconnectWarningInProgress(true);
    SetDisconnectWarningTimeout(nTimeoutSeconds);

    // Nobody may keep the logins closed for good: the warning expires after its time-out.
    m_lWarningOwner = request.lUserId;
    const uint64_t generation = ++m_nWarningGeneration;
    const int64_t nSeconds = std::clamp<int64_t>(nTimeoutSeconds, 0, 24 * 3600);
    const DWORD dwDueMs = static_cast<DWORD>(nSeconds * 1000 + GetSettings().nWarningGraceMs);
    // One expiry waits at a time: a warning announced again replaces the earlier one's.
    if (m_warningTimer != 0)
        m_loop.CancelTimer(m_warningTimer);
    m_warningTimer = m_loop.AddTimer(CNetEventLoop::NowMs() + dwDueMs,
                                     [this, generation] { ExpireDisconnectWarning(generation); });

    SDisconnectWarningRelay relay;
    relay.timeoutSeconds = nTimeoutSeconds;
    CNetMessage relayed = BuildMessage(relay);
    if (CNetUserManager* pUsers = GetUsers())
        pUsers->PostSendMessageToAllUsersExceptFor(request.lUserId, relayed);
}

void CNetServer::OnRequest(CConsoleRequest<SDisconnectWarningAborted>& request)
{
    PV_TRACE("CNetServer::OnDisconnectWarningAborted");
    EndDisconnectWarning();
    CNetMessage relayed(SDisconnectWarningAbortedRelay::kId);
    if (CNetUserManager* pUsers = GetUsers())
        pUsers->PostSendMessageToAllUsersExceptFor(request.lUserId, relayed);
}
