// CNetServerEx: the connection server of the Communications Manager with everything that happens
// once a console is connected - the server CNetServer with:
//  - the request dispatcher: call commands to the PBX, chat and typing relays, presence, park and
//    conference queries, the connected users, the timed disconnect warning, the PBX reset and
//    the cancelling of the automatic reconnection;
//  - server options (read, locked, saved, cancelled), PBX connect and disconnect requests, and the
//    installer transfer to out-of-date consoles;
//  - the admission sequence that brings a newly admitted console up to date, and the loads for
//    consoles that joined while the PBX link was not ready (premature users);
//  - the relationship rules: which parties are in a call with which, as CallInfoSystem pairs and
//    RemoveMyCall notices;
//  - the queued notices of the server's worker thread that go with them.
//
// Who may do what: a connection that has not logged in reaches this class only with the answers
// to an update offer (the connection filters the rest); server administration needs an
// administrator session (a user with the administrator right, or the built-in administrator login,
// which is accepted from loopback only); chat and presence go out under the session's own user;
// the options lock belongs to a user id and only its holder saves or cancels; a disconnect warning
// that nobody ends expires, and is cleared when its console leaves. Passwords are never sent to a
// console: the options text carries every password as an empty text.
//
// The destructor stops the server first (its threads and connections), so that nothing runs on
// this object while its parts are destroyed.
#pragma once

#include "CCallInfo.h"
#include "CString.h"
#include "ConsoleProtocol.h"
#include "NetServer.h"
#include "Sync.h"
#include "WaitableTimer.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

class CNetServerSocket;
class CNetUserManager;
class CServerServiceApp;

// A console's request as its handler receives it: the record read from the message once, the
// message as received (a relay passes it on unchanged), the connection and its user, and the user
// registry and the service (never null when the request's row of the table asks for them).
template <class Record> struct CConsoleRequest
{
    CNetServerSocket& connection;
    CNetMessage& message;
    long lUserId;
    CNetUserManager* pUsers;
    CServerServiceApp* pApp;
    Record record;
};

struct CNetServerExSettings
{
    // While the PBX link is being made, how often a user admitted meanwhile is looked at again
    // (its loads follow as soon as the link is up).
    unsigned nConnectWaitPollMs = 20;
    // A disconnect warning that nobody ends is cleared this long after its announced time-out.
    unsigned nWarningGraceMs = 30000;
};

class CNetServerEx : public CNetServer
{
public:
    CNetServerEx();
    // The same with the given permissions instead of the server configuration's.
    explicit CNetServerEx(const std::vector<CUserPermission>& permissions);
    ~CNetServerEx() override;

    void SetExSettings(const CNetServerExSettings& settings);
    CNetServerExSettings GetExSettings();

    // ---- Queued work (the server's worker thread) ---------------------------------------------
    void PostOnParkQueueStatus();
    void PostOnHoldQueueStatus();
    // A copy of the relation is sent as its CallInfoSystem pair.
    void PostUpdateRelationsForClients(const CCallInfo& info);
    // The loads of a user admitted while the PBX link was being made follow once it is up.
    void PostNotifyUserWhenConnected(long lUserId);
    void OnNotifyUserWhenConnected(long lUserId);
    // Also tells the other consoles that a departed console's user is offline, and clears the
    // disconnect warning that the departed console announced.
    void PostUserRemovedNotification(long lUserId) override;

    // ---- Relationships ------------------------------------------------------------------------
    // Sends the relation to every console as a pair of CallInfoSystem messages, one from each side
    // (the site state's CallSidesOf); nothing for a relation whose status is unknown.
    void UpdateRelationsForClients(const CCallInfo& info);

    // ---- Admission and loads ------------------------------------------------------------------
    void RunAdmissionSequence(CNetServerSocket& connection, EAdmissionVariant eVariant,
                              const CString& strExt) override;
    void SendInfoToPrematureConnection(long lUserId) override;

    // ---- Requests -----------------------------------------------------------------------------
    void OnConsoleRequest(CNetServerSocket& connection, CNetMessage& message) override;
    // A logged-in user with the administrator right, or the built-in administrator login.
    bool IsAdministratorSession(CNetServerSocket& connection);

private:
    // The requests of the dispatcher, one handler per record of the protocol catalogue. The table
    // that routes a message to its handler, and the checks every request passes before its
    // handler runs (administrator rights, own sender, update offer, options lock), are in
    // NetServerExRequests.cpp.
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

    // Server options, PBX control and the installer transfer (NetServerExOptions.cpp).
    void OnRequest(CConsoleRequest<ConsoleProtocol::SServerOptionsRequest>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::SServerOptionsToSave>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::SServerOptionsSaveCancelled>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::SServerConnect>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::SServerDisconnect>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::SSoftwareUpdateNeededResponse>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::SFileTransferPacketResponse>& request);
    void OnRequest(CConsoleRequest<ConsoleProtocol::SAbortTransferRequest>& request);
    // Relays the typing notices: the message as received goes to the addressee.
    template <class Record> void RelayTyping(CConsoleRequest<Record>& request);

    void ReleaseOptionsLock();
    bool SendInstallerPacket(CNetServerSocket& connection, int nIndex);
    void SendInstallerBurst(CNetServerSocket& connection);
    void ContinueInstallerBurst(CNetServerSocket& connection);
    // A console that declined or aborted an optional update: admitted as the user of the join
    // that brought the offer when its credentials were valid, asked to log in again otherwise.
    void AdmitAfterUpdate(CNetServerSocket& connection, EAdmissionVariant eVariant);

    // The disconnect warning.
    void EndDisconnectWarning();
    void ExpireDisconnectWarning(uint64_t generation);

    // The user's own URL (0 when not logged in).
    long GetOwnURL(long lUserId);
    // What a departed console leaves behind: its presence and its disconnect warning.
    void OnConsoleLeft(long lUserId);
    void RecheckUsersWaitingForConnection();

    CNetServerExSettings m_exSettings;
    CMutex m_exSettingsLock;

    // Taking the options lock: the test and the take are one step.
    CMutex m_optionsTakeLock;

    // The console that announced the running disconnect warning, and its expiry.
    CMutex m_warningOwnerLock;
    long m_lWarningOwner = -1;
    uint64_t m_nWarningGeneration = 0;
    CWaitableTimer m_warningTimer;

    // The URL each admitted user logged in with, to show its user offline when it leaves.
    CMutex m_sessionLock;
    std::map<long, long> m_sessionUrls;

    // Users admitted while the PBX link was being made (worker thread only).
    std::set<long> m_usersWaitingForConnection;
    bool m_bConnectWaitArmed = false;
    CWaitableTimer m_connectWaitTimer;
};
