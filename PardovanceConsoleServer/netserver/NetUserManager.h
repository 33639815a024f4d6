// CNetUserManager: the Communications Manager's one registry of console connections. The mirror of
// the PBX that consoles are shown is the site state's (CSiteState), not the registry's.
//
// Users. Each accepted connection gets a record with a user id (from 1, growing, never reused), its
// kind (not logged in until a login succeeds), the login facts (dial number and ResourceURL), and
// whether it still waits for the PBX's initial loads (premature). Callers name users by id only.
//
// Sending. A message goes to one user, to every user, or to every user but some, either at once on
// the caller's thread or posted to the event loop that serves the connections (the Post
// operations, which keep their own copy of the message). A connection that has not logged in receives only the
// login-phase messages through the registry. A message for many users is encoded once and every
// connection writes or queues the same bytes; no lock is held while a connection takes them, and
// a console whose queue overflows is dropped by its connection without delaying the others. A
// message to many writes one line to the log (with how many consoles it reached); only a console
// that failed adds one of its own.
//
// The turn's broadcast. On the server's loop thread, the messages for every user that one turn of
// the loop sends (the change sets of a PBX chunk) are gathered into one buffer, and at the end of
// the turn each console takes that buffer once: one queue entry, one lock and one write for the
// turn, not one per message. The buffer is handed out earlier whenever order asks for it: before
// anything else is sent to any console on the loop thread, when the consoles it goes to change,
// and when it has grown to what a connection gathers in a turn. A message that another thread
// sends while a turn's broadcast waits goes to the loop and follows it. Each connection counts
// the shared buffer against its own bound; the last one to have written it frees it.
//
// The online indications the consoles set share the registry lock.
#pragma once

#include "CString.h"
#include "NetMessage.h"
#include "NetUser.h"
#include "RefCounted.h"
#include "Sync.h"

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CNetServerSocket;

class CNetEventLoop;
class CNetServer;
class CResourceRegistry;

class CNetUserManager
{
public:
    CNetUserManager();
    // Lets the sends posted so far run, closes every connection and destroys the registry.
    ~CNetUserManager();
    CNetUserManager(const CNetUserManager&) = delete;
    CNetUserManager& operator=(const CNetUserManager&) = delete;

    // The server that removed users and failed sends are reported to (null: nobody). A server
    // sets itself when it starts; SetServer(nullptr, server) forgets it only if it is that one.
    void SetServer(CNetServer* pServer, CNetServer* pOnlyIf = nullptr);
    // The loop the Post operations run on (null: they run at once on the caller's thread). A server
    // sets its own; SetLoop(nullptr, loop) forgets it only if it is that one.
    void SetLoop(CNetEventLoop* pLoop, CNetEventLoop* pOnlyIf = nullptr);

    // ---- Users ------------------------------------------------------------------------------
    // Registers a connection; the registry takes over one reference. Returns the new user id.
    long AddUser(CNetServerSocket* pConnection);
    // Closes the user's connection without notice, releases it and forgets the user; the server
    // is told (PostUserRemovedNotification). False when no such user.
    bool RemoveUser(long lUserId);
    // The same for every user, without notifications.
    void RemoveAllUsers();
    // A copy of the last record with the id; a default record (id 0) when none.
    CNetUser GetUserFromId(long lUserId);
    int GetUsersCount();
    // The users that have not logged in, with the address each connected from, oldest first.
    std::vector<std::pair<long, std::string>> GetUsersNotLoggedIn();
    // The logged-in users but the one with the id and those with the dial number.
    int CountLoggedInUsersOtherThan(const std::string& strDialNumber, long lUserId);
    std::vector<long> GetUserIds();
    void SetUserType(EUserType eType, long lUserId);
    // UnknownUser for an id that is not registered.
    EUserType GetUserType(long lUserId);
    // The user's connection with a reference for the caller; empty when none.
    CRefPtr<CNetServerSocket> GetConnection(long lUserId);

    // ---- Login facts ------------------------------------------------------------------------
    void AddLoginInfo(long lUserId, const std::string& strDialNumber, long lUrl);
    // Forgets the login (dial number, URL) and the online indication of that URL.
    void RemoveLoginInfo(long lUserId);
    // The first user with the URL, -1 when none.
    int GetUserIdFromURL(int url);
    // The last user with exactly that dial number, -1 when none.
    long GetUserIdFromDialNumber(const std::string& strDialNumber);
    int CountUsersWithDialNumber(const CString& strDialNumber);
    // Every user with exactly that dial number, the later registered first.
    std::vector<long> GetUserIdsWithDialNumber(const std::string& strDialNumber);
    bool GetURLForID(long lUserId, long& lUrl);
    bool GetDialNumberForID(long lUserId, CString& strDialNumber);
    // Every user's URL again from its dial number (after the PBX resource list was loaded).
    void CorrectURLS(const CResourceRegistry& resources);

    // ---- Premature users (by id) ------------------------------------------------------------
    void MarkAllConnectedUsersAsPremature();
    void AddPrematureUser(long lUserId);
    void UnmarkPrematureUser(long lUserId);
    // The ids of the users marked premature, in list order.
    std::vector<long> GetPrematureUsers();
    bool IsPrematureUser(long lUserId);

    // ---- User lists for the options pages ---------------------------------------------------
    // The URLs of the logged-in users joined by "|" (the built-in administrator login by its name).
    CString GetConnectedRegularUsersList();
    CString GetConnectedTSPUsersList() { return CString(); }
    CString GetConnectedLAUsersList() { return CString(); }
    // The ConnectedUsersListResponse of the users as they are, encoded once for every change of
    // the users and shared by every console that asks meanwhile.
    CNetMessageBytes GetConnectedUsersListAnswer();

    // ---- Sending ----------------------------------------------------------------------------
    // 0 when the id is not registered or the user has no connection (it is then removed); 1
    // otherwise, whatever the connection does with the message.
    int SendMessage(long lUserId, CNetMessage& message);
    // Every user in list order; the ids whose send failed are appended to failed and removed.
    bool SendMessageToAllUsers(CNetMessage& message, std::list<long>& failed);
    bool SendMessageToAllUsersExceptFor(const std::vector<long>& excluded, CNetMessage& message,
                                        std::list<long>& failed);
    // The messages, in their order, to every user. Off the loop thread each console takes them in
    // one piece (or a few, each at most what a connection gathers in a turn); on it they join the
    // turn's broadcast. Each message writes its own line.
    bool SendMessagesToAllUsers(const std::vector<CNetMessage*>& messages, std::list<long>& failed);
    // Posted to the loop; failures reach only the log.
    void PostSendMessageToUser(long lUserId, CNetMessage& message);
    void PostSendMessageToAllUsers(CNetMessage& message);
    void PostSendMessageToAllUsersExceptFor(long lExcludedId, CNetMessage& message);
    // Hands what this turn broadcast so far to its consoles (loop thread; nothing when none waits).
    // At the end of the turn (bTurnEnds) each console writes it at once.
    void FlushTurnBroadcast(bool bTurnEnds = false);
    // A turn's broadcast waits to be handed out (any thread).
    bool HasTurnBroadcast() const { return m_bTurnBroadcast.load(std::memory_order_acquire); }

    // ---- Online indications -----------------------------------------------------------------
    // Only URLs of local extensions are kept. True when the map changed (the URL's presence was
    // another or none).
    bool ChangeOnlineStatus(const CString& strUrl, bool bOnline);
    std::map<CString, bool> GetOnlineIndicationMap();

private:
    CNetServer* GetServer() const { return m_pServer.load(); }
    std::atomic<CNetServer*> m_pServer{nullptr};
    std::atomic<CNetEventLoop*> m_pLoop{nullptr};

    // Called with the registry lock held.
    CNetUser* FindUserInternal(long lUserId);
    CNetUser GetUserFromIdInternal(long lUserId);
    // Takes the record out (with its reference); the caller closes and releases outside the lock.
    CNetServerSocket* RemoveUserInternal(long lUserId);
    static void CloseRemoved(CNetServerSocket* pConnection);
    bool SendToMany(const std::vector<long>* pExcluded, const std::vector<CNetMessage*>& messages,
                    std::list<long>& failed);
    void Post(long lTarget, CNetMessage& message, int nKind);
    // Adds the bytes of a message for every user to the turn's broadcast; false when the message
    // is to be sent on its own (not on the loop thread, too large, or a user without connection).
    bool JoinTurnBroadcast(long lId, const CNetMessageBytes& bytes);
    void ReportFailures(const std::list<long>& failed);

    CMutex m_lock; // the registry lock
    std::list<CNetUser> m_users;
    long m_lLastId = 0;
    // Counts the changes of m_users (a user added or removed, its type or login facts changed),
    // under the registry lock: what is made from the users is kept while it stays.
    uint64_t m_nUsersVersion = 0;
    struct CUsersAnswer
    {
        uint64_t nVersion = 0;
        CNetMessageBytes bytes;
    };
    CUsersAnswer m_connectedUsersAnswer; // under the registry lock

    // The online indications, under the registry lock.
    std::map<CString, bool> m_onlineMap;

    // The turn's broadcast (loop thread only, but for the flag).
    struct CTurnBroadcast
    {
        std::shared_ptr<std::vector<BYTE>> bytes;
        std::vector<CRefPtr<CNetServerSocket>> targets;
        uint64_t nTurn = 0;       // the loop's turn that began it
        uint64_t nUsersVersion = 0; // m_nUsersVersion when it began
        bool bLoginPhase = false;   // whether it began with a login-phase message
        std::vector<long> ids; // of its messages, in order
        std::vector<bool> details; // for each, whether its line is detail (Logger::DetailScope)
    };
    CTurnBroadcast m_turn;
    std::vector<CNetServerSocket*> m_turnTargets; // the consoles of the message being added
    std::atomic<bool> m_bTurnBroadcast{false};
};
