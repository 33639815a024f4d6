// CNetServer: the console-facing server of the Communications Manager, one per process, made by
// the service at start and handed what it works with (CNetServerParts); it looks nothing up.
//  - Connections (NetServer.cpp): it listens on the server port, turns every accepted connection
//    into a CNetServerSocket registered with the user registry (CNetUserManager), records logins (a
//    newer login of an extension logs the earlier sessions of that extension out, and they lose
//    their rights), ends connections and tears everything down at shutdown. It checks console
//    logins against the user permissions (CAuthConfiguration).
//  - Shared state and queued notices (NetServerNotices.cpp): the administrator holding the options,
//    the disconnect warning, the last reason the PBX link closed, the supported console versions,
//    and the notices to the consoles that are posted to its loop (the Post operations).
//  - The request dispatcher (NetServerRequests.cpp, the table CConsoleRequestTable): call commands
//    to the PBX, chat and typing relays, presence, park and conference queries, the connected
//    users, the timed disconnect warning, the PBX reset and the cancelling of the automatic
//    reconnection. Every number a console sends is checked there, once.
//  - Server options, PBX connect and disconnect requests and the installer transfer to
//    out-of-date consoles (NetServerOptions.cpp).
//  - The admission sequence that brings a newly admitted console up to date, and the loads for
//    consoles that joined while the PBX link was not ready (NetServerAdmission.cpp), and the
//    work posted to the loop with what a departing console leaves behind (NetServerWork.cpp).
//  - The fan-out of the PBX state and the relationship rules (NetServerFanOut.cpp,
//    NetServerRelationships.cpp).
//  - What the service tells the consoles (NetServerService.cpp): for the service it is the
//    IConsoleServer.
//
// Every connection is served by the server's one event loop (CNetEventLoop), which also accepts
// new ones and runs the server's queued work and timers; no connection has a thread of its own,
// and the server has no thread besides its loop.
//
// At most 64 consoles are logged in at once; a login beyond that is refused and its connection
// closed. Connections that have not logged in take no console slot: they are bounded on their own,
// per source address and in total, and when a bound is reached the oldest of them is closed to
// make room for the new one. A connection that has not logged in within 5 minutes is closed; 5
// failed logins on one connection close it; and after 10 failed logins from one address, or for one
// user, within 10 minutes, each further login attempt from that address or for that user is answered
// only after a delay (1 s doubling up to 30 s, CLoginThrottle), until 10 minutes pass without a
// failure; a success clears that user's failures at that address. A few attempts of one address and
// user wait their turns at once, a further one is told when to come back (never that its password
// is wrong untried), and an attempt whose console closed gives its turn back.
//
// Who may do what: a connection that has not logged in reaches the dispatcher only with the
// answers to an update offer (the connection filters the rest); server administration needs an
// administrator session (a user with the administrator right, or the built-in administrator login,
// which is accepted from loopback only); chat and presence go out under the session's own user,
// and each user's chat texts, their bytes, its typing notices and its presence changes are paced
// (CChatPace), what goes over them refused to the sender, as is a text for a console whose queue
// would then hold more than its share for chat; a presence change is not sent to such a console
// either, which gets the presence it missed once it has caught up; so one user's chat or presence
// never gets another console disconnected;
// the options lock belongs to a user id and only its holder saves or cancels; a disconnect warning
// that nobody ends expires, and is cleared when its console leaves. Passwords are never sent to a
// console: the options text carries every password as an empty text.
//
// It tells the consoles of the PBX link as the connection decides (IConsoleConnectionNotices) and
// reads the link's state and last closing reason through the link (ILinkStatus). It is handed the
// site state (CSiteState, the mirror of the PBX) and subscribes to its
// change sets, which it fans out to the consoles as their messages, in the order of the set.
#pragma once

#include "AuthConfiguration.h"
#include "BoxConnectionClosingReason.h"
#include "CCallInfo.h"
#include "CString.h"
#include "ChatPace.h"
#include "ConsoleProtocol.h"
#include "ConsoleServer.h"
#include "LoginPace.h"
#include "LoginThrottle.h"
#include "NetEventLoop.h"
#include "NetMessage.h"
#include "NetUser.h"
#include "PVSoftwareSupportConfig.h"
#include "RefusalLog.h"
#include "SiteState.h"
#include "Socket.h"
#include "Sync.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

class CFileTransferManager;
class CNetServerSocket;
class CNetUserManager;
class CServerConfiguration;
class ICallCommands;
class ILinkStatus;
class IServerControl;

// What the console server is handed at start. A part left null is one the server does without: no
// commands means none reach the PBX, no link status means the PBX link counts as not connected
// (STATE_UNKNOWN), no server control means the consoles' connect, disconnect and reconnection
// requests are not carried out, no configuration means no permissions and no options, no installer
// store means no updates.
struct CNetServerParts
{
    // The consoles' commands to the PBX, and what the consoles are shown of the link's state.
    ICallCommands* pCommands = nullptr;
    ILinkStatus* pLinkStatus = nullptr;
    // The PBX connection's administration.
    IServerControl* pControl = nullptr;
    // "ACServerConfig.xml": the user permissions and the server options.
    CServerConfiguration* pConfiguration = nullptr;
    // The console installers offered to out-of-date consoles.
    CFileTransferManager* pUpdates = nullptr;
    // The registry of logged-in consoles. Null: the server makes its own and removes it when it
    // ends.
    CNetUserManager* pUsers = nullptr;
};

// A console's request as its handler receives it: the record read from the message once, the
// message as received (a relay passes it on unchanged), the connection and its user, the user
// registry and the PBX link's commands (never null when the request's row of the table asks for
// them), and the console as the link's queue knows it.
template <class Record> struct CConsoleRequest
{
    CNetServerSocket& connection;
    CNetMessage& message;
    long lUserId;
    CNetUserManager* pUsers;
    ICallCommands* pCommands;
    uint64_t nConsole;
    Record record;
};

// Which way a console came to be admitted.
enum EAdmissionVariant
{
    AdmissionLogin,          // an accepted login (UserJoin, UserReJoin, LAUserJoin, prompt response)
    AdmissionUpdateDeclined, // an optional update declined
    AdmissionUpdateAborted,  // an installer download aborted
};

struct CNetServerSettings
{
    // Consoles logged in at once.
    int nMaxConsoles = 64;
    // Connections that have not logged in (yet), in all and from one address (a host that serves
    // many consoles may log in as many as there are slots at once).
    int nMaxWaitingConnections = 256;
    int nMaxWaitingPerAddress = 64;
    // A connection that has not logged in by then is closed.
    unsigned nLoginTimeoutMs = 5 * 60 * 1000;
    // Failed logins after which a connection is closed.
    int nMaxFailedLogins = 5;
    // Login guessing: the failures from one address or for one user within the window after which
    // its logins are answered late, the first and the longest delay.
    int nThrottleFailures = 10;
    unsigned nThrottleWindowMs = 10 * 60 * 1000;
    unsigned nThrottleFirstDelayMs = 1000;
    unsigned nThrottleMaxDelayMs = 30000;
    // The pace of logins (CLoginPace): per user a few at once, then one every few seconds; per
    // address every console of a site at once, then one a second; and how long the logins of a
    // user disconnected for a flood are held back.
    unsigned nLoginUserBurst = 5;
    unsigned nLoginUserIntervalMs = 3000;
    unsigned nLoginAddressBurst = 80;
    unsigned nLoginAddressIntervalMs = 1000;
    unsigned nFloodPenaltyMs = 60000;
    // While the PBX link is being made, how often a user admitted meanwhile is looked at again
    // (its loads follow as soon as the link is up).
    unsigned nConnectWaitPollMs = 20;
    // A disconnect warning that nobody ends is cleared this long after its announced time-out.
    unsigned nWarningGraceMs = 30000;
    // Chat (CChatPace): each user's texts a second and at once, their bytes a second and at once,
    // and its typing notices a second and at once, far above a person typing and pasting (0 a
    // second: not paced). What a user sends over them is refused to the sender, never queued.
    unsigned nChatTextsPerSecond = CChatPaceSettings().nTextsPerSecond;
    unsigned nChatTextBurst = CChatPaceSettings().nTextBurst;
    unsigned nChatBytesPerSecond = CChatPaceSettings().nBytesPerSecond;
    unsigned nChatByteBurst = CChatPaceSettings().nByteBurst;
    unsigned nTypingPerSecond = CChatPaceSettings().nTypingPerSecond;
    unsigned nTypingBurst = CChatPaceSettings().nTypingBurst;
    // Each user's presence changes a second and at once (0 a second: not paced): what goes over
    // them is dropped before any console hears of it.
    unsigned nPresencePerSecond = CChatPaceSettings().nPresencePerSecond;
    unsigned nPresenceBurst = CChatPaceSettings().nPresenceBurst;
    // The lines a peer can cause again and again (a refused request, a failed or reset connection,
    // a close) are written once per cause in this period, by user once it has logged in and by
    // address before (with the count of those left out in the next one).
    unsigned nLogLinePeriodMs = static_cast<unsigned>(CRefusalLog::kDefaultPeriodMs);
};

class CNetServer : public IConsoleServer, public ISiteStateSubscriber
{
public:
    static constexpr int MAJOR_VERSION = 7;
    static constexpr int MINOR_VERSION = 31;
    static constexpr int BUILD_VERSION = 1;

    // Reads the supported console versions, loads the user permissions of the configuration it is
    // handed, and starts its loop.
    explicit CNetServer(const CNetServerParts& parts = CNetServerParts());
    // The same with the given permissions instead of the configuration's.
    explicit CNetServer(const std::vector<CUserPermission>& permissions,
                        const CNetServerParts& parts = CNetServerParts());
    // Stops the server (Stop): nothing runs on this object while its members go. A class derived
    // from it calls Stop in its own destructor, so that no connection calls into a half-destroyed
    // object.
    ~CNetServer() override;
    CNetServer(const CNetServer&) = delete;
    CNetServer& operator=(const CNetServer&) = delete;

    // The message that carries the record.
    template <class Record> static CNetMessage BuildMessage(const Record& record)
    {
        CNetMessage message(Record::kId);
        ConsoleProtocol::Write(message, record);
        return message;
    }

    const CNetServerParts& GetParts() const { return m_parts; }
    // The registry of logged-in consoles: the one handed, or the server's own. Null only once the
    // server's own has gone, while the server itself goes.
    CNetUserManager* GetUsers() const { return m_pUsers.load(); }
    // The user permissions that console logins are checked against.
    CAuthConfiguration& GetAuthConfiguration() { return m_auth; }
    // Reads the permissions of the configuration again (after options were saved).
    void LoadPermissions();
    // The loop that serves every connection of this server.
    CNetEventLoop* GetEventLoop() override { return &m_loop; }
    // Asks the loop to hand out the registry's turn's broadcast at the end of this turn; false off
    // the loop thread or while the server does not listen.
    bool CallAtTurnEnd();

    void SetSettings(const CNetServerSettings& settings);
    CNetServerSettings GetSettings();
    // Takes the limits of the console connections that the environment sets for this run
    // (HALVENDRIX_CONSOLE_LIMITS), for the program's server.
    void ApplyLimitsFromEnvironment();

    // ---- Listening and accepting --------------------------------------------------------------
    bool IsStarted();
    // Listens on every local IPv4 address at the port (0: a free port, see GetListeningPort).
    bool StartListening(int port) override;
    int GetListeningPort() const { return m_nListeningPort.load(); }
    // A last bound on the connections held (logged in or not); the bounds before login keep
    // below it.
    virtual bool OnIsConnectionAccepted();
    virtual void OnConnect(long lUserId);

    // ---- Sending ------------------------------------------------------------------------------
    bool SendMessageToUser(CNetMessage& message, long lUserId);
    bool SendMessageToAllUsers(CNetMessage& message);

    // ---- Logins and disconnections ------------------------------------------------------------
    // Records a successful login of the connection lUserId with the extension text strName.
    bool AddUser(const CString& strName, long lUserId);
    // With the maximum of consoles logged in (the sessions of the same extension, which the login
    // ends, not counted), refuses the login: logs it, closes the connection and returns true.
    bool RefuseLoginWhenFull(CNetServerSocket& connection, const CString& strName);
    // Login guessing: how long to hold a login attempt from the address that names the user (0:
    // not at all; CLoginThrottle::kQueueFull: as many attempts of the address and user as may wait
    // are held, this one is not tried and comes back after nWaitMs; a held attempt gets a ticket to
    // give back with ReleaseLoginTicket when it was answered or its connection closed, and
    // `abandoned` tells whether its connection has closed when the next attempt of the address
    // and user comes), and what the login attempts came to. ReleaseLoginTicket: false when the
    // turn was given back already, as abandoned; such an attempt is not tried.
    int64_t GetLoginDelay(const std::string& strAddress, const CString& strUser, CLoginThrottle::Ticket& ticket,
                          const CLoginThrottle::Abandoned& abandoned, int64_t& nWaitMs);
    bool ReleaseLoginTicket(CLoginThrottle::Ticket ticket, bool bAnswered);
    // Login attempts held now.
    size_t GetHeldLoginCount() { return m_throttle.GetHeldCount(); }
    // Whether a line about a connection from the address that has not logged in is written now:
    // one per cause and address a minute, however many connections the address makes. nLeftOut:
    // the lines of the cause and address left out since its last one.
    bool AdmitLineBeforeLogin(const std::string& strAddress, std::string_view cause, uint64_t& nLeftOut);
    void OnLoginFailed(const std::string& strAddress, const CString& strUser);
    // The pace of logins: 0 when a login from the address (of the user) is within its pace, else
    // how many milliseconds until the next one is taken. The address's login is taken as soon as
    // it arrives, the user's once its credentials were accepted (so that nobody can spend another
    // user's logins by naming it).
    int64_t TakeLoginFromAddress(const std::string& strAddress);
    int64_t TakeLoginOfUser(const CString& strUser);
    // Whether the user's logins are held back because it was logged out for a flood.
    bool IsLoginHeldForFlood(const CString& strUser);
    // A console that went on sending far over its pace after its refusals: its commands that
    // still wait are dropped, it is disconnected with one line (what: what it sent, "commands" or
    // "chat"), and its user's next logins are held back.
    void DisconnectForFlood(CNetServerSocket& connection, uint64_t nRefused,
                            const char* pszWhat = "commands");
    // A command of a logged-in user refused at once because the user is over its pace (the
    // link counts and logs it); false when within its pace or when there is no link.
    bool RefuseCommandOverPace(uint64_t nUserKey);
    // A chat text, typing notice or presence change (lId; nBytes on the wire, without the
    // trailer) of a logged-in user refused at once, before it is read, because its user is over
    // its pace for it (a line per cause and user a minute); false when within its pace. A refused
    // text is read by readText only for the notice that returns it to its sender.
    bool RefuseChatOverPace(CNetServerSocket& connection, long lId, size_t nBytes,
                            const std::function<std::optional<ConsoleProtocol::SPrivateMessage>()>& readText = {});
    // The key of a user (an extension) for everything that belongs to the user rather than to one
    // login: its pace, its share of the PBX queue and its lines in the log. An extension is its own
    // number; the built-in administrator login, which has no number, has the key 1.
    static uint64_t UserKeyOf(const CString& strDialNumber);
    // Whether a line about a refused or ignored request of the user is written now: one per cause
    // a minute for the user, however many logins it makes (CRefusalLog).
    bool AdmitUserLine(uint64_t nUserKey, std::string_view cause, uint64_t& nLeftOut);
    void OnLoginSucceeded(const std::string& strAddress, const CString& strUser);
    void SetUserType(long lUserId, EUserType eType);
    // Tells the console it is disconnected and removes it.
    bool DisconnectUser(long lUserId);
    // Reports the end of a user's connection (reason 0 to 3).
    void OnDisconnect(long lUserId, int nReason);
    void DisconnectAllUsers();
    // Tells the consoles, removes them, stops the threads and closes the listening socket; waits
    // until every connection of this server has ended.
    void Stop();

    void MarkAllConnectedUsersAsPremature() override;
    std::vector<long> GetPrematureUsers() override;

    // ---- Queued notices (posted to the loop) --------------------------------------------------
    void PostNotifyAllConnectedUsersOfConnectionLoss() override;
    void PostNotifyAllConnectedUsersOfIncorrectFwVersion() override;
    // Releases the options a departed administrator held, tells the other consoles that a departed
    // console's user is offline, and clears the disconnect warning that the departed console
    // announced.
    void PostUserRemovedNotification(long lUserId);
    void PostConfigurationChangeWarningNotification() override;
    void PostConfigurationChangedNotification() override;
    void PostSendNewConfigurationToAllUsers() override;
    void PostHandleServerDisconnectSuceeded() override;
    void PostSendServerConnectionEvent(ServerConnectionEventCode code) override;
    void PostOnUserConnectionLost(long lUserId);
    void PostOnParkQueueStatus();
    void PostOnHoldQueueStatus();
    // A copy of the relation is sent as its CallInfoSystem pair.
    void PostUpdateRelationsForClients(const CCallInfo& info);
    // The loads of a user admitted while the PBX link was being made follow once it is up.
    void PostNotifyUserWhenConnected(long lUserId);
    void OnNotifyUserWhenConnected(long lUserId);

    // ---- What the service tells the consoles (IConsoleServer) ---------------------------------
    void SendServerShuttingDown(bool plannedRestart) override;
    bool IsThereAnActiveStatus() override;
    void SendServerConnectFailed(BoxConnectionClosingReason reason, bool configurationReload,
                                 const CString& proxyAddress, int proxyPort) override;
    void SendServerConnectSucceeded(ServerConnectionState state) override;
    void SendServerDisconnectedFromPBX() override;
    void PostCancelAutoReconnectResponse() override;
    void PostAutoReconnectSucceeded(bool succeeded, BoxConnectionClosingReason reason) override;
    void CorrectURLS() override;
    void ClearPrematureFlag(long userId) override;

    // ---- Shared state -------------------------------------------------------------------------
    void SetServerOptionsInUse(bool bInUse);
    bool GetServerOptionsInUse();
    void SetIdOfAdminUser(long lUserId);
    long GetIdOfAdminUser();
    void SetNameOfAdminUser(const CString& strName);
    CString GetNameOfAdminUser();
    void SetDisconnectWarningInProgress(bool bInProgress);
    bool IsADisconnectWarningInProgress();
    void SetDisconnectWarningTimeout(int nSeconds);
    int GetDisconnectWarningTimeout();
    // The link's last closing reason (CR_NOT_CONNECTED without a link).
    BoxConnectionClosingReason GetLastDisconnectReason();
    // True for the server's own version 7.31.1 and for the versions "ACSSoftwareSupport.xml" lists.
    bool SupportingACCVersion(const CString& strVersion);
    // True for the server's own version 7.31.1 only.
    static bool IsServerVersion(const CString& strVersion);
    // "7.31.1".
    CString GetUpdateVersion();
    void SendNewConfigToUser(long lUserId);

    // ---- The consoles' requests and their admission -------------------------------------------
    // Every request of a logged-in console other than the login messages (virtual: tests of the
    // connections record the requests instead).
    virtual void OnConsoleRequest(CNetServerSocket& connection, CNetMessage& message);
    // Brings a newly admitted console up to date (virtual for the same tests).
    virtual void RunAdmissionSequence(CNetServerSocket& connection, EAdmissionVariant eVariant,
                                      const CString& strExt);
    // Sends a user who logged in before the PBX link was ready its initial loads.
    void SendInfoToPrematureConnection(long lUserId) override;
    // A logged-in user with the administrator right, or the built-in administrator login.
    bool IsAdministratorSession(CNetServerSocket& connection);

    // ---- The site state and its fan-out ------------------------------------------------------
    // The mirror of the PBX shown to the consoles: given once, before the server listens; the
    // server subscribes to its change sets until Stop. Null: the consoles are shown nothing.
    void SetSiteState(CSiteState* pSiteState);
    CSiteState* GetSiteState() const { return m_pSiteState.load(); }
    // The site state, or an empty one (nothing reported) when none was given.
    CSiteState& SiteForReading();
    // A change set, each change to its consoles in the set's order (ISiteStateSubscriber).
    void OnSiteChanges(const SiteChangeSet& changes) override;
    // The site state's current park slots, hold queues and caller ids to every console.
    void OnParkQueueStatus();
    void OnHoldQueueStatus();
    void OnCallerIDEvent();

    // ---- Relationships ------------------------------------------------------------------------
    // Sends the relation to every console as a pair of CallInfoSystem messages, one from each side
    // (the site state's CallSidesOf); nothing for a relation whose status is unknown.
    void UpdateRelationsForClients(const CCallInfo& info);
    // Sends the calls that do not concern the console's own extension to that console alone, so
    // that its tiles of the other extensions name their calls: a console that loads the site (a
    // login, the PBX link's return) knows no call. Called with the status lock held.
    void SendOtherCallsToUserLocked(long lUserId, int ownUrl);

    // The connections of this server count themselves in and out.
    void OnConnectionCreated();
    void OnConnectionDestroyed();

protected:
    // Sends each change to its consoles, in order.
    // Sends the changes to every console, or only to lOnlyUser when it is set (>= 0).
    void FanOut(const SiteChangeSet& changes, long lOnlyUser = -1);

    // Serialises the fan-out of statuses and relationships.
    CMutex m_statusLock;

    // Posts work to the server's loop (a failure to post is logged).
    void PostWork(std::function<void()> work) { Post(std::move(work), false); }

    // Takes over a socket accepted from the address (text as the accept gave it).
    void AcceptConnection(SOCKET hSocket, const std::string& strAddress);

private:
    // The listening socket as the loop serves it.
    class CListener : public CNetEventLoop::IHandler
    {
    public:
        explicit CListener(CNetServer& server) : m_server(server) {}
        void OnEvents(uint32_t nEvents) override;
        void OnLoopEnded() override {}
        // Hands out the turn's broadcast (CNetUserManager).
        void OnTurnEnd() override;

    private:
        CNetServer& m_server;
    };

    void Initialise();
    void ProcessPendingAccept();
    // Closes the oldest connection that has not logged in when the new one from the address
    // would pass a bound.
    void MakeRoomBeforeLogin(const std::string& strAddress);
    void StopAccepting();
    // Posts the work to the loop; bErrorLines logs a failure as an error line.
    void Post(std::function<void()> work, bool bErrorLines);
    void ResetAdministratorState();
    // Waits until every connection of this server has ended (0: without a limit); false when the
    // time ran out.
    bool WaitForConnections(unsigned nTimeoutMs);
    void ApplyThrottleSettings();
    // The throttle's view of a login attempt.
    static CLoginAttempt MakeLoginAttempt(const std::string& strAddress, const CString& strUser);

    CNetServerSettings m_settings;
    CMutex m_settingsLock;

    std::atomic<CSiteState*> m_pSiteState{nullptr};
    CSiteState m_emptySite;

    // Administrator state.
    bool m_bServerOptionsInUse = false;
    CMutex m_optionsLock;
    long m_lIdOfAdminUser = -1;
    CString m_strNameOfAdminUser;
    CMutex m_adminLock;

    // Listening and serving.
    CNetEventLoop m_loop;
    CListener m_listener{*this};
    CNetEventLoop::Token m_listenToken = 0;
    SOCKET m_hListenSocket = INVALID_SOCKET;
    std::atomic<int> m_nListeningPort{0};
    CMutex m_socketLock;

    // Connections closed to make room before login, since the last line about them.
    int m_nMadeRoom = 0;
    int64_t m_nMadeRoomLineMs = 0;
    CLoginThrottle m_throttle;
    CLoginPace m_loginPace;
    // Each user's allowance of chat texts, their bytes and typing notices.
    CChatPace m_chatPace;
    // The notices that tell a sender its text was not passed on: a few a second per user at most,
    // so that a flood of refused texts is not answered with a flood of notices.
    std::mutex m_chatNoticeLock;
    CPaceTable<uint64_t> m_chatNotices{1, 2};
    // The lines of logged-in users' refused requests, by user and cause (AdmitUserLine).
    static constexpr size_t MAX_USER_LINE_CAUSES = 4096;
    CRefusalLog m_userLines{{}, CRefusalLog::kDefaultPeriodMs, MAX_USER_LINE_CAUSES};
    // The lines of connections before their login, by cause and address (AdmitLineBeforeLogin).
    static constexpr size_t MAX_ADDRESS_LINE_CAUSES = 1024;
    CRefusalLog m_linesBeforeLogin{{}, CRefusalLog::kDefaultPeriodMs, MAX_ADDRESS_LINE_CAUSES};

    CPVSoftwareSupportConfig m_swConfig;
    CMutex m_versionLock;

    bool m_bDisconnectWarningInProgress = false;
    int m_nDisconnectWarningTimeout = -1;
    CMutex m_warningLock;

    CMutex m_loginLock;
    CMutex m_disconnectUserLock;
    CMutex m_disconnectLock;

    // The connections of this server still alive.
    std::mutex m_connectionsMutex;
    std::condition_variable m_connectionsGone;
    int m_nConnections = 0;

    // ---- The request dispatcher and what its requests keep -------------------------------------
    // The requests, one handler per record of the protocol catalogue. The table that routes a
    // message to its handler, and the checks every request passes before its handler runs
    // (administrator rights, own sender, update offer, options lock, the numbers it names), are in
    // NetServerRequests.cpp.
    friend struct CConsoleRequestTable;
    void OnRequest(CConsoleRequest<ConsoleProtocol::SCommandDial>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::SCommandFlash>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::SCommandHangup>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::SCommandPickup>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::SCommandBlindTransfer>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::SCommandPark>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::SCommandRedirect>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::SCommandUnpark>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::SCommandTransferParked>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::SCommandForward>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::SPrivateMessage>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::STypingNotification>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::SEndOfTypingNotification>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::SWaitingForParkNotification>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::SConferencedCallsInfo>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::SYouGotParkedNotificationRequest>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::SConnectedUsersListRequest>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::SDisconnectWarning>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::SDisconnectWarningAborted>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::SResetPBX>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::SCancelAutoReconnectToPBX>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::SOnlineStatusNotification>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::SOnlineStatusRequest>& request);

    // Server options, PBX control and the installer transfer (NetServerOptions.cpp).
    void OnRequest(CConsoleRequest<ConsoleProtocol::SServerOptionsRequest>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::SServerOptionsToSave>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::SServerOptionsSaveCancelled>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::SServerConnect>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::SServerDisconnect>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::SSoftwareUpdateNeededResponse>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::SFileTransferPacketResponse>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::SAbortTransferRequest>& request);
    // Relays the typing notices to the addressee, within the user's typing pace.
    template <class Record> void RelayTyping(CConsoleRequest<Record>& request);
    // Sends a chat text or typing notice to the user's console unless what waits for that console
    // would then pass its share for chat (CNetServerSocket::ChatShareBytes): false when it was
    // refused. A user who is not logged in gets nothing (true).
    bool RelayChat(long lTarget, const CNetMessageBytes& bytes, long lId);
    // The same for a console at hand: false (nothing sent) when it is behind.
    static bool SendWithinChatShare(CNetServerSocket& connection, const CNetMessageBytes& bytes, long lId);
    // Sends a presence change to every logged-in console within its share for chat. A console
    // behind with what it is sent does not get it: once its queue is down to half that share it
    // gets the presence of every user as it is then (CatchUpPresence). Returns the consoles that
    // were behind. Loop thread only.
    size_t BroadcastPresence(const CNetMessageBytes& bytes);
    // A console that missed presence (it was behind) gets the presence of every user as it is
    // once its queue is down to half its share for chat.
    void CatchUpPresenceWhenDrained(CNetServerSocket& connection);
    void CatchUpPresence(CNetServerSocket& connection);
    // One OnlineStatus per entry of the online map: the URL, online, user type 0, and whether a
    // user is logged in on that URL (bLogType: the detail lines name the user type).
    static std::vector<CNetMessage> BuildPresenceRows(CNetUserManager& users, bool bLogType);
    // The kind of notice (typing or presence) of a message id.
    static CChatPace::ENotice NoticeOf(long lId);
    // The line of a chat text or typing notice refused to its sender: one per cause and user a
    // minute, with the count of those left out.
    void LogChatRefusal(CNetServerSocket& connection, long lId, std::string_view cause,
                        const std::string& strWhy);
    // Tells the sender of a text that was not passed on why, when it may send again, and the text
    // with its addressee, read by readText only once the notice is to be sent (nothing of it when
    // it cannot be read).
    void TellChatNotSent(CNetServerSocket& connection, ConsoleProtocol::EChatNotSentReason eReason, int64_t nWaitMs,
                         const std::function<std::optional<ConsoleProtocol::SPrivateMessage>()>& readText);
    // "over its chat pace (...)", "over its typing pace (...)" or "over its presence pace (...)",
    // with the limits in force.
    std::string ChatPaceText(long lId);

    void ReleaseOptionsLock();
    // The user may save or cancel the options: the user holds their lock, or saved them last and
    // nobody has taken the lock since (the sheet an Apply saved is still open on that console).
    bool MaySaveServerOptions(long lUserId);
    bool SendInstallerPacket(CNetServerSocket& connection, int nIndex);
    void SendInstallerBurst(CNetServerSocket& connection);
    void ContinueInstallerBurst(CNetServerSocket& connection);
    // A console that declined or aborted an optional update: admitted as the user of the join
    // that brought the offer when its credentials were valid, asked to log in again otherwise.
    void AdmitAfterUpdate(CNetServerSocket& connection, EAdmissionVariant eVariant);
    // The configuration's options text for consoles (every password empty); empty without one.
    CString ConfigurationText();

    // The disconnect warning (loop only, as the request handlers, the posted work and the loop's
    // timers run).
    void EndDisconnectWarning();
    void ExpireDisconnectWarning(uint64_t generation);

    // The PBX link's state; STATE_UNKNOWN without a link status.
    ServerConnectionState GetLinkState();

    // The user's own URL (0 when not logged in).
    long GetOwnURL(long lUserId);
    // What a departed console leaves behind: its presence and its disconnect warning.
    void OnConsoleLeft(long lUserId);
    void RecheckUsersWaitingForConnection();

    // What the service handed the server, and the permissions logins are checked against.
    const CNetServerParts m_parts;
    // The registry the server made when none was handed, and the one it works with.
    std::unique_ptr<CNetUserManager> m_pOwnedUsers;
    std::atomic<CNetUserManager*> m_pUsers{nullptr};
    CAuthConfiguration m_auth;

    // Taking the options lock: the test and the take are one step.
    CMutex m_optionsTakeLock;
    // The user whose save released the options lock, until somebody takes it again, the user
    // cancels or leaves (under m_optionsTakeLock).
    long m_lIdOfLastOptionsSaver = -1;

    // The console that announced the running disconnect warning, and its expiry (loop only).
    long m_lWarningOwner = -1;
    uint64_t m_nWarningGeneration = 0;
    CNetEventLoop::TimerId m_warningTimer = 0;

    // The URL each admitted user logged in with, to show its user offline when it leaves (loop
    // only).
    std::map<long, long> m_sessionUrls;

    // Users admitted while the PBX link was being made (loop only).
    std::set<long> m_usersWaitingForConnection;
    bool m_bConnectWaitArmed = false;

};
