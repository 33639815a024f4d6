// The user side of the registry: users, login facts, premature marks, user lists and sending.
#include "NetUserManager.h"

#include "AuthConfiguration.h"
#include "ConsoleProtocol.h"
#include "Logger.h"
#include "NetServer.h"
#include "NetServerSocket.h"
#include "NumberingPlan.h"
#include "QWDMessageIDs.h"
#include "ResourceRegistry.h"

#include <algorithm>
#include <atomic>

namespace
{
// Post takes the kind as a plain int and handles PostToAllExcept in its default branch, so a kind
// added here goes to all but the target until it has a case of its own.
enum EPostKind
{
    PostToUser,
    PostToAll,
    PostToAllExcept,
};

// Names a message in the detailed log when its id lies in 0 to 100, both ends included; for other
// ids it writes nothing.
void LogSending(const char* prefix, long lId)
{
    if (lId >= 0 && lId <= 100)
        PV_LOG_DETAIL << prefix << GetMessageIDName(lId);
}
} // namespace

// Without pOnlyIf the pointer is replaced outright. With it the exchange is atomic and happens
// only while pOnlyIf is still the registered server, so SetServer(nullptr, pOld) leaves a newer
// server in place.
void CNetUserManager::SetServer(CNetServer* pServer, CNetServer* pOnlyIf)
{
    if (!pOnlyIf)
        m_pServer = pServer;
    else
        m_pServer.compare_exchange_strong(pOnlyIf, pServer);
}

// Follows the same rule as SetServer: with pOnlyIf given, a loop that has meanwhile been replaced
// cannot clear its successor.
void CNetUserManager::SetLoop(CNetEventLoop* pLoop, CNetEventLoop* pOnlyIf)
{
    if (!pOnlyIf)
        m_pLoop = pLoop;
    else
        m_pLoop.compare_exchange_strong(pOnlyIf, pLoop);
}

CNetUserManager::CNetUserManager()
{
    PV_TRACE("CNetUserManager::CNetUserManager");
}

// On the loop thread the wait for posted sends is left out, because the thread would be waiting
// for itself.
CNetUserManager::~CNetUserManager()
{
    PV_TRACE("CNetUserManager::~CNetUserManager");
    // The sends posted so far name this registry: they run before it goes.
    if (CNetEventLoop* pLoop = m_pLoop.load(); pLoop && !pLoop->IsLoopThread())
        pLoop->RunAndWait([] {});
    // Gives back the references the registry still holds. No removal notifications are posted on
    // this path.
    RemoveAllUsers();
}

// ---- Users --------------------------------------------------------------------------------------

long CNetUserManager::AddUser(CNetServerSocket* pConnection)
{
    PV_TRACE("CNetUserManager::AddUser");
    // The counter and the list change under one lock, so connections added at the same time get
    // different ids and stand in the list in id order.
    CSingleLock lock(&m_lock, true);
    CNetUser user;
    user.m_lId = ++m_lLastId;
    // No reference is added here, yet CloseRemoved releases one: the caller hands over a reference
    // it holds.
    user.m_pConnection = pConnection;
    m_users.push_back(user);
    // A new version makes the kept user list answer stale and stops the turn's broadcast from
    // taking its targets for granted. Whatever changes the users, their type or their login facts
    // has to raise it.
    ++m_nUsersVersion;
    return user.m_lId;
}

// The caller holds m_lock and keeps it for as long as it uses the pointer, which refers to the
// record in the list itself. Null means no such user.
CNetUser* CNetUserManager::FindUserInternal(long lUserId)
{
    // The last record with the id, searched from the end.
    for (auto it = m_users.rbegin(); it != m_users.rend(); ++it)
        if (it->m_lId == lUserId)
            return &*it;
    return nullptr;
}

// The caller holds m_lock. An unknown id yields a default record, whose m_lId of 0 is what callers
// test for.
CNetUser CNetUserManager::GetUserFromIdInternal(long lUserId)
{
    CNetUser* pUser = FindUserInternal(lUserId);
    return pUser ? *pUser : CNetUser();
}

CNetUser CNetUserManager::GetUserFromId(long lUserId)
{
    CSingleLock lock(&m_lock, true);
    return GetUserFromIdInternal(lUserId);
}

// The caller holds m_lock. The registry's reference passes to the caller, who gives the pointer to
// CloseRemoved after freeing the lock. Null comes back both for an unknown id and for a record
// without a connection, so it does not tell the two apart.
CNetServerSocket* CNetUserManager::RemoveUserInternal(long lUserId)
{
    CNetUser user = GetUserFromIdInternal(lUserId);
    if (user.m_lId < 1)
        return nullptr;
    // The match is on id and connection together, as CNetUser's operator== compares them.
    auto it = std::find(m_users.begin(), m_users.end(), user);
    if (it == m_users.end())
        return nullptr;
    m_users.erase(it);
    ++m_nUsersVersion;
    return user.m_pConnection;
}

// Called after m_lock is freed, so that closing a connection never runs inside the registry's
// lock. Null is accepted and does nothing.
void CNetUserManager::CloseRemoved(CNetServerSocket* pConnection)
{
    if (!pConnection)
        return;
    pConnection->CloseConnection(false);
    // Comes last, since this may be the final reference and the connection must not be touched
    // afterwards.
    pConnection->Release();
}

bool CNetUserManager::RemoveUser(long lUserId)
{
    PV_TRACE("CNetUserManager::RemoveUser");
    CNetServerSocket* pConnection = nullptr;
    {
        CSingleLock lock(&m_lock, true);
        // Looked up separately because a null from RemoveUserInternal could also mean a user
        // without a connection, and that user still has to be reported as removed.
        CNetUser user = GetUserFromIdInternal(lUserId);
        if (user.m_lId < 1)
            return false;
        pConnection = RemoveUserInternal(lUserId);
    }
    CloseRemoved(pConnection);
    // Posted once the record is gone: OnConsoleLeft searches the registry for another session with
    // the same URL and would otherwise find the departing user itself.
    if (CNetServer* pServer = GetServer())
        pServer->PostUserRemovedNotification(lUserId);
    return true;
}

void CNetUserManager::RemoveAllUsers()
{
    PV_TRACE("CNetUserManager::RemoveAllUsers");
    std::list<CNetUser> users;
    {
        CSingleLock lock(&m_lock, true);
        // The list is emptied in one step under the lock, and the connections are then closed from
        // the local copy without it.
        users.swap(m_users);
        ++m_nUsersVersion;
    }
    for (CNetUser& user : users)
        CloseRemoved(user.m_pConnection);
}

int CNetUserManager::GetUsersCount()
{
    CSingleLock lock(&m_lock, true);
    return static_cast<int>(m_users.size());
}

// Pairs each id with the peer's address. Users without a connection have no address to give and
// are left out.
std::vector<std::pair<long, std::string>> CNetUserManager::GetUsersNotLoggedIn()
{
    CSingleLock lock(&m_lock, true);
    std::vector<std::pair<long, std::string>> users;
    for (const CNetUser& user : m_users)
        if (user.m_eUserType == UnknownUser && user.m_pConnection)
            users.emplace_back(user.m_lId, user.m_pConnection->GetPeerAddress());
    return users;
}

// Both the id and the dial number must differ. With ids 5 and 7 logged in as 200 and id 8 as 300,
// asking for 200 and id 5 gives 1: id 7 is skipped for its number and only id 8 counts.
int CNetUserManager::CountLoggedInUsersOtherThan(const std::string& strDialNumber, long lUserId)
{
    CSingleLock lock(&m_lock, true);
    int nCount = 0;
    for (const CNetUser& user : m_users)
        if (user.m_eUserType == RegularUser && user.m_lId != lUserId && user.m_strDialNumber != strDialNumber)
            ++nCount;
    return nCount;
}

// The ids are a snapshot: a user may be gone by the time the caller uses its id, so later calls
// must cope with an unknown one.
std::vector<long> CNetUserManager::GetUserIds()
{
    CSingleLock lock(&m_lock, true);
    std::vector<long> ids;
    for (const CNetUser& user : m_users)
        ids.push_back(user.m_lId);
    return ids;
}

void CNetUserManager::SetUserType(EUserType eType, long lUserId)
{
    CSingleLock lock(&m_lock, true);
    // Raised even when no record matches; that costs one needless rebuild of the list answer and
    // nothing more.
    ++m_nUsersVersion;
    for (CNetUser& user : m_users)
        if (user.m_lId == lUserId)
            user.m_eUserType = eType;
}

// An unknown id reads the same as a connection that has not logged in.
EUserType CNetUserManager::GetUserType(long lUserId)
{
    CSingleLock lock(&m_lock, true);
    CNetUser* pUser = FindUserInternal(lUserId);
    return pUser ? pUser->m_eUserType : UnknownUser;
}

CRefPtr<CNetServerSocket> CNetUserManager::GetConnection(long lUserId)
{
    CSingleLock lock(&m_lock, true);
    CNetUser* pUser = FindUserInternal(lUserId);
    // The counted pointer is made under the lock, so a removal right afterwards cannot release the
    // connection beneath the caller. It is empty for an unknown id.
    return CRefPtr<CNetServerSocket>::Share(pUser ? pUser->m_pConnection : nullptr);
}

// ---- Login facts --------------------------------------------------------------------------------

void CNetUserManager::AddLoginInfo(long lUserId, const std::string& strDialNumber, long lUrl)
{
    PV_TRACE("CNetUserManager::AddLoginInfo");
    PV_LOG << "adding id  " << lUserId << " dialNo " << strDialNumber << " url " << lUrl;
    CSingleLock lock(&m_lock, true);
    // The user's type is not touched here. SetUserType changes it separately, and until then
    // broadcasts still treat the connection as not logged in.
    ++m_nUsersVersion;
    for (CNetUser& user : m_users)
        if (user.m_lId == lUserId)
        {
            user.m_lURL = lUrl;
            user.m_strDialNumber = strDialNumber;
            PV_LOG << "done";
        }
}

void CNetUserManager::RemoveLoginInfo(long lUserId)
{
    PV_TRACE("CNetUserManager::RemoveLoginInfo");
    PV_LOG << "removing login info for id" << lUserId;
    CSingleLock lock(&m_lock, true);
    ++m_nUsersVersion;
    for (CNetUser& user : m_users)
        if (user.m_lId == lUserId)
        {
            // The online map is keyed by the URL's text, so the entry is set offline before m_lURL
            // is cleared. ChangeOnlineStatus takes m_lock again while it is held here, which
            // requires a lock that one thread can take twice.
            CString strUrl;
            strUrl.Format("%ld", user.m_lURL);
            ChangeOnlineStatus(strUrl, false);
            user.m_lURL = 0;
            user.m_strDialNumber.clear();
            PV_LOG << "done";
        }
}

// Returns the earliest connection with the URL, or -1. A url of 0 matches users who have not
// logged in, so callers rule it out first, as OnConsoleLeft does.
int CNetUserManager::GetUserIdFromURL(int url)
{
    CSingleLock lock(&m_lock, true);
    for (const CNetUser& user : m_users)
        if (user.m_lURL == url)
            return static_cast<int>(user.m_lId);
    return -1;
}

// The search runs on to the end, so of several sessions with one number the latest connection
// wins, unlike GetUserIdFromURL. An empty text matches users who have not logged in.
long CNetUserManager::GetUserIdFromDialNumber(const std::string& strDialNumber)
{
    CSingleLock lock(&m_lock, true);
    long lFound = -1;
    for (const CNetUser& user : m_users)
        if (user.m_strDialNumber == strDialNumber)
            lFound = user.m_lId;
    return lFound;
}

int CNetUserManager::CountUsersWithDialNumber(const CString& strDialNumber)
{
    CSingleLock lock(&m_lock, true);
    int nCount = 0;
    for (const CNetUser& user : m_users)
        if (user.m_strDialNumber == strDialNumber.str())
            ++nCount;
    return nCount;
}

// Walks the list backwards, so the latest connection comes first in the result.
std::vector<long> CNetUserManager::GetUserIdsWithDialNumber(const std::string& strDialNumber)
{
    CSingleLock lock(&m_lock, true);
    std::vector<long> ids;
    for (auto it = m_users.rbegin(); it != m_users.rend(); ++it)
        if (it->m_strDialNumber == strDialNumber)
            ids.push_back(it->m_lId);
    return ids;
}

// False covers both an unknown id and a user without a URL; lUrl is 0 in either case.
bool CNetUserManager::GetURLForID(long lUserId, long& lUrl)
{
    CSingleLock lock(&m_lock, true);
    lUrl = 0;
    for (const CNetUser& user : m_users)
        if (user.m_lId == lUserId)
        {
            lUrl = user.m_lURL;
            break;
        }
    return lUrl != 0;
}

// False means an unknown id or a user who has not logged in, and the text is then empty.
bool CNetUserManager::GetDialNumberForID(long lUserId, CString& strDialNumber)
{
    CSingleLock lock(&m_lock, true);
    strDialNumber.Empty();
    for (const CNetUser& user : m_users)
        if (user.m_lId == lUserId)
        {
            strDialNumber = user.m_strDialNumber;
            break;
        }
    return !strDialNumber.IsEmpty();
}

// Derives the URLs anew from the dial numbers users logged in with. A number the registry cannot
// resolve keeps the URL it had.
void CNetUserManager::CorrectURLS(const CResourceRegistry& resources)
{
    PV_TRACE("CNetUserManager::CorrectURLS");
    CSingleLock lock(&m_lock, true);
    ++m_nUsersVersion;
    for (CNetUser& user : m_users)
    {
        if (user.m_strDialNumber.empty())
            continue;
        int url = 0;
        if (resources.getURLForDialNumber(CString(user.m_strDialNumber), url))
            user.m_lURL = url;
    }
}

// ---- Premature users ----------------------------------------------------------------------------

void CNetUserManager::MarkAllConnectedUsersAsPremature()
{
    PV_TRACE("CNetUserManager::MarkAllConnectedUsersAsPremature");
    CSingleLock lock(&m_lock, true);
    // Only consoles: a connection that has not logged in has no loads to wait for, and gets them
    // with its login.
    for (CNetUser& user : m_users)
        if (user.m_eUserType != UnknownUser)
            user.m_bPrematureConnected = true;
}

// Sets the mark whatever the user's type; GetPrematureUsers filters by login when the marks are
// read. The version stays as it is, because the marks appear in no user list and do not decide who
// gets a broadcast.
void CNetUserManager::AddPrematureUser(long lUserId)
{
    CSingleLock lock(&m_lock, true);
    for (CNetUser& user : m_users)
        if (user.m_lId == lUserId)
            user.m_bPrematureConnected = true;
}

void CNetUserManager::UnmarkPrematureUser(long lUserId)
{
    CSingleLock lock(&m_lock, true);
    for (CNetUser& user : m_users)
        if (user.m_lId == lUserId)
            user.m_bPrematureConnected = false;
}

std::vector<long> CNetUserManager::GetPrematureUsers()
{
    CSingleLock lock(&m_lock, true);
    // A console logged out meanwhile (another login of its extension) waits for nothing.
    std::vector<long> ids;
    for (const CNetUser& user : m_users)
        if (user.m_bPrematureConnected && user.m_eUserType != UnknownUser)
            ids.push_back(user.m_lId);
    return ids;
}

// Reads the bare mark without the login check of GetPrematureUsers, so a user who has logged out
// can still answer true here.
bool CNetUserManager::IsPrematureUser(long lUserId)
{
    CSingleLock lock(&m_lock, true);
    CNetUser* pUser = FindUserInternal(lUserId);
    return pUser && pUser->m_bPrematureConnected;
}

// ---- User lists ---------------------------------------------------------------------------------

CString CNetUserManager::GetConnectedRegularUsersList()
{
    PV_TRACE("CNetUserManager::GetConnectedRegularUsersList");
    // The records are copied so that the text is put together without holding the lock.
    std::vector<CNetUser> users;
    {
        CSingleLock lock(&m_lock, true);
        for (const CNetUser& user : m_users)
            if (user.m_eUserType == RegularUser)
                users.push_back(user);
    }
    CString strList;
    for (const CNetUser& user : users)
    {
        if (!strList.IsEmpty())
            strList += "|";
        // A built-in administrator is listed by name, the others by URL. Users with URLs 200 and
        // 301 followed by such an administrator give "200|301|" and then the name.
        if (!user.m_strDialNumber.empty() && IsBuiltInAdminUserName(CString(user.m_strDialNumber)))
            strList += CString(user.m_strDialNumber);
        else
            strList.AppendFormat("%ld", user.m_lURL);
    }
    return strList;
}

CNetMessageBytes CNetUserManager::GetConnectedUsersListAnswer()
{
    uint64_t nVersion = 0;
    {
        CSingleLock lock(&m_lock, true);
        // Read before the lists are gathered. If it is 7 here and a login raises it to 8 during
        // the build, the answer is stored under 7 and the next request rebuilds. Read afterwards,
        // an older list could pass as current.
        nVersion = m_nUsersVersion;
        if (m_connectedUsersAnswer.bytes && m_connectedUsersAnswer.nVersion == nVersion)
            return m_connectedUsersAnswer.bytes;
    }
    // Built without the lock, which each list method takes for itself. Two threads may build at
    // once; both answers are valid and the later store stays.
    ConsoleProtocol::SConnectedUsersListResponse lists;
    lists.tspUsers = GetConnectedTSPUsersList();
    lists.laUsers = GetConnectedLAUsersList();
    lists.regularUsers = GetConnectedRegularUsersList();
    CNetMessage message(lists.kId);
    ConsoleProtocol::Write(message, lists);
    CNetMessageBytes bytes = EncodeNetMessage(message);
    CSingleLock lock(&m_lock, true);
    // Kept for the version it was made at: a change meanwhile makes the next request build anew.
    m_connectedUsersAnswer = {nVersion, bytes};
    return bytes;
}

// ---- Sending ------------------------------------------------------------------------------------

int CNetUserManager::SendMessage(long lUserId, CNetMessage& message)
{
    // Returns 0 when the user is unknown or had to be removed, which makes Post report a
    // disconnect. It returns 1 when the message was handed over or withheld before login; 1 is no
    // proof of delivery.
    PV_TRACE("CNetUserManager::SendMessage");
    long lId = message.GetId();
    // One console's messages are logged at the detailed level only: a console may ask for them.
    LogSending("Sending ", lId);
    PV_LOG_DETAIL << "lUserId: " << lUserId;
    CRefPtr<CNetServerSocket> connection;
    CNetServerSocket* pRemoved = nullptr;
    {
        CSingleLock lock(&m_lock, true);
        CNetUser* pUser = FindUserInternal(lUserId);
        if (!pUser)
            return 0;
        // A connection that has not logged in gets only the login-phase messages.
        if (pUser->m_eUserType == UnknownUser && !ConsoleProtocol::IsLoginPhaseMessage(static_cast<int>(lId)))
            return 1;
        // A record without a connection can never be served, so it is taken out here and its
        // removal announced once the lock is free.
        if (pUser->m_pConnection)
            connection = CRefPtr<CNetServerSocket>::Share(pUser->m_pConnection);
        else
            pRemoved = RemoveUserInternal(lUserId);
    }
    if (!connection)
    {
        CloseRemoved(pRemoved);
        if (CNetServer* pServer = GetServer())
            pServer->PostUserRemovedNotification(lUserId);
        return 0;
    }
    // Sent without the lock; the counted pointer keeps the connection alive if the user is removed
    // meanwhile.
    connection->SendMessage(message);
    return 1;
}

// Encodes first, picks the targets under the lock and sends after freeing it. A null pExcluded
// means everyone. The failed list receives users found without a connection; a SendBytes that
// fails only lowers the count in the log.
bool CNetUserManager::SendToMany(const std::vector<long>* pExcluded, const std::vector<CNetMessage*>& messages,
                                 std::list<long>& failed)
{
    // The messages in pieces of one login phase each, at most a turn's gathering long (a larger
    // message is a piece of its own); on the loop thread they join the turn's broadcast until one
    // cannot, and the rest follow it.
    struct CPiece
    {
        CNetMessageBytes bytes;
        // In the order of the bytes. The last id accompanies the piece to SendBytes, and each id
        // gets its own log line.
        std::vector<long> ids;
        // One value for the whole piece, because it decides whether connections that have not
        // logged in receive it.
        bool bLoginPhase = false;
        std::shared_ptr<std::vector<BYTE>> joined; // the bytes once a second message joins
    };
    std::vector<CPiece> pieces;
    const size_t nLimit = CNetServerSocket::GatherLimit();
    for (CNetMessage* pMessage : messages)
    {
        const long lId = pMessage->GetId();
        CNetMessageBytes bytes;
        try
        {
            // Encoded once; the same bytes then serve every target.
            bytes = EncodeNetMessage(*pMessage);
        }
        catch (const std::exception& e)
        {
            PV_LOG_ERR << "The message " << GetMessageIDName(lId) << " cannot be encoded: " << e.what();
            // The pieces gathered so far are dropped too, while messages that already joined the
            // turn's broadcast still go out.
            return false;
        }
        // Once a piece exists, later messages are no longer offered to the turn. Suppose B is too
        // large and becomes a piece, C joins the turn, and D is too large as well: D would flush C
        // ahead of B, which is sent only at the end of this method.
        if (!pExcluded && pieces.empty() && JoinTurnBroadcast(lId, bytes))
            continue;
        const bool bLoginPhase = ConsoleProtocol::IsLoginPhaseMessage(static_cast<int>(lId));
        CPiece* pLast = pieces.empty() ? nullptr : &pieces.back();
        // With a limit of 1000, a piece of 700 takes a message of 250 and stands at 950; the next
        // one of 100 would make 1050 and starts a new piece.
        if (pLast && pLast->bLoginPhase == bLoginPhase && pLast->bytes->size() + bytes->size() <= nLimit)
        {
            // The encoded bytes are not altered: the first join copies them into a buffer of the
            // piece's own, and later joins append to that buffer.
            if (!pLast->joined)
                pLast->joined = std::make_shared<std::vector<BYTE>>(*pLast->bytes);
            pLast->joined->insert(pLast->joined->end(), bytes->begin(), bytes->end());
            pLast->bytes = pLast->joined;
            pLast->ids.push_back(lId);
        }
        else
            pieces.push_back(CPiece{std::move(bytes), {lId}, bLoginPhase, nullptr});
    }
    // Everything has joined the turn's broadcast, and FlushTurnBroadcast will send it.
    if (pieces.empty())
        return true;

    struct CTarget
    {
        CRefPtr<CNetServerSocket> connection;
        bool bLoggedIn;
    };
    // Decides whether a user who has neither logged in nor has a connection counts as failed: with
    // no login-phase piece, nothing was meant for that user.
    const bool bAnyLoginPhase =
        std::any_of(pieces.begin(), pieces.end(), [](const CPiece& piece) { return piece.bLoginPhase; });
    std::vector<CTarget> targets;
    std::vector<long> failedHere;
    std::vector<CNetServerSocket*> removed;
    size_t nLoggedIn = 0;
    {
        CSingleLock lock(&m_lock, true);
        targets.reserve(m_users.size());
        for (const CNetUser& user : m_users)
        {
            if (pExcluded && std::find(pExcluded->begin(), pExcluded->end(), user.m_lId) != pExcluded->end())
                continue;
            const bool bLoggedIn = user.m_eUserType != UnknownUser;
            if (user.m_pConnection)
            {
                targets.push_back(CTarget{CRefPtr<CNetServerSocket>::Share(user.m_pConnection), bLoggedIn});
                nLoggedIn += bLoggedIn ? 1 : 0;
            }
            else if (bLoggedIn || bAnyLoginPhase)
            {
                PV_LOG << "user.m_lId: " << user.m_lId << " - SentMessage - false";
                failedHere.push_back(user.m_lId);
            }
        }
        // Removed after the walk, since erasing a record inside it would invalidate the iterator.
        // removed[i] belongs to failedHere[i], which the notification loop below relies on.
        for (long lFailed : failedHere)
            removed.push_back(RemoveUserInternal(lFailed));
    }
    // No lock while the connections take the bytes; a connection that fails logs its own line.
    // A connection that has not logged in gets only the login-phase messages.
    for (const CPiece& piece : pieces)
    {
        size_t nReached = 0;
        for (CTarget& target : targets)
            if ((target.bLoggedIn || piece.bLoginPhase) && target.connection->SendBytes(piece.bytes, piece.ids.back()))
                ++nReached;
        // With five connections, three of them logged in, and one logged-in user without a
        // connection, a login-phase piece counts 5 + 1 = 6 targets and another piece 3 + 1 = 4.
        const size_t nTargets = (piece.bLoginPhase ? targets.size() : nLoggedIn) + failedHere.size();
        for (long lId : piece.ids)
            PV_LOG << "Sent " << GetMessageIDName(lId) << " to " << nReached << " of " << nTargets << " consoles";
    }
    for (size_t i = 0; i < removed.size(); ++i)
    {
        CloseRemoved(removed[i]);
        if (CNetServer* pServer = GetServer())
            pServer->PostUserRemovedNotification(failedHere[i]);
    }
    // Appended, so ids already in the caller's list are kept.
    failed.insert(failed.end(), failedHere.begin(), failedHere.end());
    return failedHere.empty();
}

// True means the message waits for the end of the turn; false leaves the sending to the caller.
// Off the loop thread it returns before touching m_turn, which is why the appends at the end can
// do without the lock.
bool CNetUserManager::JoinTurnBroadcast(long lId, const CNetMessageBytes& bytes)
{
    CNetServer* pServer = GetServer();
    CNetEventLoop* pLoop = pServer ? pServer->GetEventLoop() : nullptr;
    if (!pLoop || !pLoop->IsLoopThread())
        return false;
    // A broadcast of an earlier turn whose end did not come (the server stopped listening in it)
    // goes first.
    if (HasTurnBroadcast() && m_turn.nTurn != pLoop->Turn())
        FlushTurnBroadcast();
    const size_t nLimit = CNetServerSocket::GatherLimit();
    if (!bytes || bytes->size() > nLimit)
    {
        // What waits is sent first, so the caller's own send of this message does not overtake it.
        FlushTurnBroadcast();
        return false;
    }
    const bool bLoginPhase = ConsoleProtocol::IsLoginPhaseMessage(static_cast<int>(lId));
    bool bJoined = false;
    {
        CSingleLock lock(&m_lock, true);
        // The users have not changed since the turn's broadcast began with a message of the same
        // phase: its consoles are this message's too, without a walk of the users.
        if (HasTurnBroadcast() && m_turn.nUsersVersion == m_nUsersVersion && m_turn.bLoginPhase == bLoginPhase &&
            m_turn.bytes->size() + bytes->size() <= nLimit)
        {
            m_turn.bytes->insert(m_turn.bytes->end(), bytes->begin(), bytes->end());
            m_turn.ids.push_back(lId);
            // Remembered for each message because its log line is written at the flush, when the
            // scope it was sent in may have ended.
            m_turn.details.push_back(Logger::InDetailScope());
            return true;
        }
        m_turnTargets.clear();
        bool bAllConnected = true;
        // Chooses the same consoles as SendToMany would. The plain pointers are used only while
        // the lock keeps the users in place.
        for (const CNetUser& user : m_users)
        {
            if (user.m_eUserType == UnknownUser && !bLoginPhase)
                continue;
            if (!user.m_pConnection)
            {
                bAllConnected = false; // sent on its own, which removes the user
                break;
            }
            m_turnTargets.push_back(user.m_pConnection);
        }
        if (bAllConnected && HasTurnBroadcast())
        {
            // A changed version or another phase need not mean other consoles. When every
            // connection is logged in, a login-phase message has the same targets as an ordinary
            // one and may join if there is room.
            bool bSameTargets = m_turnTargets.size() == m_turn.targets.size() &&
                                m_turn.bytes->size() + bytes->size() <= nLimit;
            for (size_t i = 0; bSameTargets && i < m_turnTargets.size(); ++i)
                bSameTargets = m_turnTargets[i] == m_turn.targets[i].get();
            bJoined = bSameTargets;
        }
        // CallAtTurnEnd is asked last, only when a broadcast is about to begin. If it refuses,
        // nothing would flush the broadcast, so the message goes out on its own.
        if (bAllConnected && !HasTurnBroadcast() && pServer->CallAtTurnEnd())
        {
            m_turn.targets.reserve(m_turnTargets.size());
            for (CNetServerSocket* pConnection : m_turnTargets)
                m_turn.targets.push_back(CRefPtr<CNetServerSocket>::Share(pConnection));
            // A new buffer for each broadcast, since the previous one was handed to the
            // connections at its flush.
            m_turn.bytes = std::make_shared<std::vector<BYTE>>();
            // Room for about four messages of this size, but not beyond the limit: with a limit of
            // 1000, a message of 100 reserves 400 and one of 300 reserves 1000.
            m_turn.bytes->reserve(std::min(nLimit, 4 * bytes->size()));
            m_turn.nTurn = pLoop->Turn();
            m_turn.nUsersVersion = m_nUsersVersion;
            m_turn.bLoginPhase = bLoginPhase;
            // Set after the other fields are filled, so the flag does not announce a half-built
            // broadcast.
            m_bTurnBroadcast.store(true, std::memory_order_release);
            bJoined = true;
        }
        if (!bAllConnected)
            m_turnTargets.clear();
    }
    if (!bJoined)
    {
        // Another set of consoles, or no room left: what waits goes first, and the message begins
        // the next broadcast (or goes on its own).
        if (!HasTurnBroadcast())
            return false;
        FlushTurnBroadcast();
        // Does not recurse further: with nothing waiting, the second call either begins a
        // broadcast with this message or returns false.
        return JoinTurnBroadcast(lId, bytes);
    }
    m_turn.bytes->insert(m_turn.bytes->end(), bytes->begin(), bytes->end());
    m_turn.ids.push_back(lId);
    m_turn.details.push_back(Logger::InDetailScope());
    return true;
}

// Sends to the consoles chosen when the broadcast began. Its counted pointers keep connections
// usable whose users have been removed since, and a failed SendBytes shows only in the logged
// count.
void CNetUserManager::FlushTurnBroadcast(bool bTurnEnds)
{
    if (!HasTurnBroadcast())
        return;
    // Moved out and reset before anything is sent, so a broadcast begun while SendBytes runs
    // starts afresh instead of adding to the one being sent.
    CTurnBroadcast turn = std::move(m_turn);
    m_turn = CTurnBroadcast();
    m_bTurnBroadcast.store(false, std::memory_order_release);
    const CNetMessageBytes bytes = std::move(turn.bytes);
    size_t nReached = 0;
    for (CRefPtr<CNetServerSocket>& target : turn.targets)
        if (target->SendBytes(bytes, turn.ids.back(), bTurnEnds))
            ++nReached;
    // A line for each message, as when it is sent on its own; a run of messages of one kind shares
    // its text.
    std::string text;
    for (size_t i = 0; i < turn.ids.size(); ++i)
    {
        if (i == 0 || turn.ids[i] != turn.ids[i - 1])
            text = std::string("Sent ") + GetMessageIDName(turn.ids[i]).str() + " to " + std::to_string(nReached) +
                   " of " + std::to_string(turn.targets.size()) + " consoles";
        // Puts back the log detail state the message was sent under, for this one line.
        Logger::DetailScope detail(turn.details[i]);
        PV_LOG << text;
    }
}

bool CNetUserManager::SendMessageToAllUsers(CNetMessage& message, std::list<long>& failed)
{
    PV_TRACE("CNetUserManager::SendMessageToAllUsers");
    return SendToMany(nullptr, {&message}, failed);
}

bool CNetUserManager::SendMessageToAllUsersExceptFor(const std::vector<long>& excluded, CNetMessage& message,
                                                     std::list<long>& failed)
{
    PV_TRACE("CNetUserManager::SendMessageToAllUsersExceptFor");
    return SendToMany(&excluded, {&message}, failed);
}

bool CNetUserManager::SendMessagesToAllUsers(const std::vector<CNetMessage*>& messages, std::list<long>& failed)
{
    PV_TRACE("CNetUserManager::SendMessagesToAllUsers");
    return SendToMany(nullptr, messages, failed);
}

// Runs after the sends, with m_lock free, and passes OnDisconnect the same second argument as Post
// does for a single user.
void CNetUserManager::ReportFailures(const std::list<long>& failed)
{
    CNetServer* pServer = GetServer();
    for (long lFailed : failed)
        if (pServer)
            pServer->OnDisconnect(lFailed, 2);
}

void CNetUserManager::Post(long lTarget, CNetMessage& message, int nKind)
{
    // The caller's message may be gone when the send runs, so the queued work shares a copy of its
    // own.
    auto pCopy = std::make_shared<CNetMessage>(message);
    // Captures this registry by pointer; the destructor's wait on the loop is what keeps it valid
    // for sends already queued.
    auto send = [this, pCopy, lTarget, nKind]
    {
        switch (nKind)
        {
        case PostToUser:
            if (lTarget != -1)
            {
                PV_TRACE("CNetUserManager::SendMessageToUserAPC");
                CNetMessage copy(*pCopy);
                if (SendMessage(lTarget, copy) == 0)
                    if (CNetServer* pServer = GetServer())
                        pServer->OnDisconnect(lTarget, 2);
            }
            break;
        case PostToAll:
        {
            PV_TRACE("CNetUserManager::SendMessageToAllUsersAPC");
            std::list<long> failed;
            SendMessageToAllUsers(*pCopy, failed);
            ReportFailures(failed);
            break;
        }
        default:
        {
            PV_TRACE("CNetUserManager::SendMessageToAllUsersExceptForAPC");
            std::list<long> failed;
            SendMessageToAllUsersExceptFor({lTarget}, *pCopy, failed);
            ReportFailures(failed);
            break;
        }
        }
    };
    // Without a loop the send runs at once on the caller's thread. A loop that refuses the post
    // leaves the message unsent, with only the log line to show for it.
    CNetEventLoop* pLoop = m_pLoop.load();
    if (!pLoop)
        send();
    else if (!pLoop->Post(std::move(send)))
        PV_LOG_ERR << "Posting a send to the loop failed: the loop has ended";
}

void CNetUserManager::PostSendMessageToUser(long lUserId, CNetMessage& message)
{
    PV_TRACE("CNetUserManager::PostSendMessageToUser");
    Post(lUserId, message, PostToUser);
}

void CNetUserManager::PostSendMessageToAllUsers(CNetMessage& message)
{
    PV_TRACE("CNetUserManager::PostSendMessageToAllUsers");
    // The target of -1 is a filler that this kind does not read.
    Post(-1, message, PostToAll);
}

void CNetUserManager::PostSendMessageToAllUsersExceptFor(long lExcludedId, CNetMessage& message)
{
    PV_TRACE("CNetUserManager::PostSendMessageToAllUsersExceptFor");
    Post(lExcludedId, message, PostToAllExcept);
}

// ---- Online indications ---------------------------------------------------------------------------

bool CNetUserManager::ChangeOnlineStatus(const CString& strUrl, bool bOnline)
{
    // The text is read as a number, and anything that is not a valid local extension never enters
    // the map.
    if (!IsValidLocalExtension(std::atoi(strUrl.GetString())))
        return false;
    CSingleLock lock(&m_lock, true);
    // The result tells whether the map changed. For an extension not seen before, true returns
    // true; a second true returns false; false then returns true and is stored. A first entry
    // counts as a change even when it is offline.
    const auto [it, bAdded] = m_onlineMap.try_emplace(strUrl, bOnline);
    if (bAdded || it->second == bOnline)
        return bAdded;
    it->second = bOnline;
    return true;
}

std::map<CString, bool> CNetUserManager::GetOnlineIndicationMap()
{
    CSingleLock lock(&m_lock, true);
    // Returned as a copy made under the lock, so the caller can walk it while statuses go on
    // changing.
    return m_onlineMap;
}
