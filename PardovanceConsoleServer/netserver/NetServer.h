// CNetServer: the console-facing server of the Communications Manager, one per process. It listens
// on the server port, turns every accepted connection into a CNetServerSocket registered with the
// user registry (CNetUserManager), records logins (a newer login of an extension logs the earlier
// sessions of that extension out, and they lose their rights), ends connections and tears
// everything down at shutdown. It checks console logins (its base CAuthConfiguration holds the
// user permissions), keeps the small state the consoles' requests share (the administrator holding
// the options, the disconnect warning, the last reason the PBX link closed, the supported console
// versions), and runs queued notices to the consoles on its own worker thread (the Post
// operations).
//
// Every connection is served by the server's one event loop (CNetEventLoop), which also accepts
// new ones; no connection has a thread of its own.
//
// At most 64 consoles are logged in at once; a login beyond that is refused and its connection
// closed. Connections that have not logged in take no console slot: they are bounded on their own,
// per source address and in total, and when a bound is reached the oldest of them is closed to
// make room for the new one. A connection that has not logged in within 5 minutes is closed; 5
// failed logins on one connection close it; and after 10 failed logins from one address, or for one
// user, within 10 minutes, each further login attempt from that address or for that user is answered
// only after a delay (1 s doubling up to 30 s, CLoginThrottle), until 10 minutes pass without a
// failure; a success clears that user's failures at that address.
//
// For the PBX link it is the IBoxLinkNetServer: the last closing reason and the notices about the
// link. It is handed the site state (CSiteState, the mirror of the PBX) and subscribes to its
// change sets, which it fans out to the consoles as their messages, in the order of the set.
#pragma once

#include "ApcThread.h"
#include "AuthConfiguration.h"
#include "BoxConnectionClosingReason.h"
#include "CString.h"
#include "IBoxLinkNetServer.h"
#include "LoginThrottle.h"
#include "NetEventLoop.h"
#include "NetMessage.h"
#include "NetUser.h"
#include "PVSoftwareSupportConfig.h"
#include "SiteState.h"
#include "Socket.h"
#include "Sync.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CNetServerSocket;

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
};

class CNetServer : public CAuthConfiguration, public IBoxLinkNetServer, public ISiteStateSubscriber
{
public:
    static constexpr int MAJOR_VERSION = 7;
    static constexpr int MINOR_VERSION = 31;
    static constexpr int BUILD_VERSION = 1;

    // Reads the supported console versions, loads the user permissions of the server
    // configuration, becomes the process's server and starts its worker thread.
    CNetServer();
    // The same with the given permissions instead of the server configuration's.
    explicit CNetServer(const std::vector<CUserPermission>& permissions);
    // Stops the server (Stop) and forgets it as the process's server. A class derived from it calls
    // Stop in its own destructor, so that no connection calls into a half-destroyed object.
    ~CNetServer() override;
    CNetServer(const CNetServer&) = delete;
    CNetServer& operator=(const CNetServer&) = delete;

    static CNetServer* GetNetServer();
    // The loop that serves every connection of this server.
    CNetEventLoop* GetEventLoop() { return &m_loop; }

    void SetSettings(const CNetServerSettings& settings);
    CNetServerSettings GetSettings();

    // ---- Listening and accepting --------------------------------------------------------------
    bool IsStarted();
    // Listens on every local IPv4 address at the port (0: a free port, see GetListeningPort).
    bool StartListening(int port);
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
    // not at all; a held attempt gets a ticket to give back with ReleaseLoginTicket when it was
    // answered or its connection closed), and what the login attempts came to.
    unsigned GetLoginDelay(const std::string& strAddress, const CString& strUser, CLoginThrottle::Ticket& ticket);
    void ReleaseLoginTicket(CLoginThrottle::Ticket ticket, bool bAnswered);
    void OnLoginFailed(const std::string& strAddress, const CString& strUser);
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
    std::vector<long> GetPrematureUsers();

    // ---- Queued notices (worker thread) -------------------------------------------------------
    void PostNotifyAllConnectedUsersOfConnectionLoss() override;
    void PostNotifyAllConnectedUsersOfIncorrectFwVersion() override;
    virtual void PostUserRemovedNotification(long lUserId);
    void PostConfigurationChangeWarningNotification();
    void PostConfigurationChangedNotification();
    void PostSendNewConfigurationToAllUsers();
    void PostHandleServerDisconnectSuceeded();
    void PostSendServerConnectionEvent(ServerConnectionEventCode code) override;
    void PostOnUserConnectionLost(long lUserId);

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
    void SetLastDisconnectReason(BoxConnectionClosingReason reason) override;
    BoxConnectionClosingReason GetLastDisconnectReason() override;
    // True for the server's own version 7.31.1 and for the versions "ACSSoftwareSupport.xml" lists.
    bool SupportingACCVersion(const CString& strVersion);
    // "7.31.1".
    CString GetUpdateVersion();
    void SendNewConfigToUser(long lUserId);

    // ---- The consoles' requests and their admission -------------------------------------------
    // Every request of a logged-in console other than the login messages.
    virtual void OnConsoleRequest(CNetServerSocket& connection, CNetMessage& message);
    // Brings a newly admitted console up to date.
    virtual void RunAdmissionSequence(CNetServerSocket& connection, EAdmissionVariant eVariant,
                                      const CString& strExt);
    // Sends a user who logged in before the PBX link was ready its initial loads.
    virtual void SendInfoToPrematureConnection(long lUserId);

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

    // The connections of this server count themselves in and out.
    void OnConnectionCreated();
    void OnConnectionDestroyed();

protected:
    // Sends each change to its consoles, in order.
    void FanOut(const SiteChangeSet& changes);

    // Serialises the fan-out of statuses and relationships.
    CMutex m_statusLock;

    // Queues work on the server's worker thread (a failure to queue is logged).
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

    private:
        CNetServer& m_server;
    };

    void Initialise();
    void ProcessPendingAccept();
    // Closes the oldest connection that has not logged in when the new one from the address
    // would pass a bound.
    void MakeRoomBeforeLogin(const std::string& strAddress);
    void StopAccepting();
    // Queues the work on the worker thread; bErrorLines logs a failure as an error line.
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

    // The worker thread.
    std::unique_ptr<CApcThread> m_pAPCThread;
    CCriticalSection m_apcLock;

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

    CPVSoftwareSupportConfig m_swConfig;
    CMutex m_versionLock;

    BoxConnectionClosingReason m_lastDisconnectReason = CR_NOT_CONNECTED;
    CMutex m_reasonLock;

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
};
