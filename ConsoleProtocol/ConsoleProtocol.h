// The console protocol between the consoles and the Communications Manager, message by message: for
// every message id its direction and its elements in order, as typed records. The server, the
// console programs and the tests build and read their messages through these records, so that the
// layout of each message is written down once.
//
//     ConsoleProtocol::SUserJoin join;
//     join.version = "7.31.1"; join.extension = "201"; join.password = secret;
//     CQWDMessage message(join.kId);
//     ConsoleProtocol::Write(message, join);
//
//     ConsoleProtocol::SJoinDeniedTimedDisconnectInProgress denied;
//     ConsoleProtocol::Read(received, denied);   // fields missing from the message keep their defaults
//
// A message that travels both ways with different elements has one record per direction. The
// Command message has one record per sub-code. ForEachMessage visits every record type.
#pragma once

#include "ConsoleProtocolFields.h"
#include "QWDMessageIDs.h"

namespace ConsoleProtocol
{
// A record's constants: its id and its direction.
template <int Id, EDirection Direction> struct CMessageKind
{
    static constexpr int kId = Id;
    static constexpr EDirection kDirection = Direction;
};

// A message without elements.
template <int Id, EDirection Direction> struct SEmpty : CMessageKind<Id, Direction>
{
    template <class V> void Fields(V&) {}
};

constexpr EDirection ToServer = EDirection::ToServer;
constexpr EDirection ToConsole = EDirection::ToConsole;

// ---- Login, admission and update ----------------------------------------------------------------

// UserJoin (0), UserReJoin (1) and LAUserJoin (3): the console's version "%d.%d.%d", the extension
// the user logs in with, and the password.
template <int Id> struct SJoin : CMessageKind<Id, ToServer>
{
    CString version;
    CString extension;
    CString password;
    template <class V> void Fields(V& v)
    {
        v("version", version);
        v("extension", extension);
        v("password", password);
    }
};
using SUserJoin = SJoin<UserJoin>;
using SUserReJoin = SJoin<UserReJoin>;
using SLAUserJoin = SJoin<LAUserJoin>;

// UserJoin from a console with no login to offer (its wizard mode could not reach the local
// Communications Manager): the version alone. The server reads it as a SUserJoin without an
// extension and password.
struct SUserJoinVersionOnly : CMessageKind<UserJoin, ToServer>
{
    CString version;
    template <class V> void Fields(V& v) { v("version", version); }
};

struct SInitialExtensionLoadPromptResponse : CMessageKind<InitialExtensionLoadPromptResponse, ToServer>
{
    CString extension;
    CString password;
    template <class V> void Fields(V& v)
    {
        v("extension", extension);
        v("password", password);
    }
};

using SUserAuthenticated = SEmpty<UserAuthenticated, ToConsole>;
using SInitialExtensionLoadPrompt = SEmpty<InitialExtensionLoadPrompt, ToConsole>;
using SRepeatInitialExtensionLoadPromptExtension =
    SEmpty<RepeatInitialExtensionLoadPromptExtension, ToConsole>;
using SRepeatInitialExtensionLoadPromptPassword = SEmpty<RepeatInitialExtensionLoadPromptPassword, ToConsole>;
using SInvalidUserName = SEmpty<InvalidUserName, ToConsole>;
using SLogoutAfterRepeatAuthentication = SEmpty<LogoutAfterRepeatAuthentication, ToConsole>;

// Why a login is refused for a while (the second element of JoinDeniedTimedDisconnectInProgress; a
// server that does not say means a timed disconnection).
enum class EJoinDeniedReason : int32_t
{
    TimedDisconnect = 0, // a timed disconnection from the PBX is announced
    LoginsPaced = 1,     // logins from the address or for the user come faster than their pace
    HeldAfterFlood = 2,  // the user was logged out for a flood: its logins are held back
    OthersWaiting = 3,   // as many attempts of the address and user as may wait are waiting
};

struct SJoinDeniedTimedDisconnectInProgress : CMessageKind<JoinDeniedTimedDisconnectInProgress, ToConsole>
{
    int32_t timeoutSeconds = 0;    // the disconnection's time-out, or the seconds until a login is taken
    std::optional<int32_t> reason; // EJoinDeniedReason; only for a login refused for another reason
    template <class V> void Fields(V& v)
    {
        v("disconnect warning time-out", timeoutSeconds);
        v("reason", reason);
    }
};

struct SIncompatibleClientVersion : CMessageKind<IncompatibleClientVersion, ToConsole>
{
    CString updateVersion; // the version of the console update the server holds
    template <class V> void Fields(V& v) { v("update version", updateVersion); }
};

// The installer's detached signature travels as the last element (verified by the console before
// it runs the installer).
struct SSoftwareUpdateNeeded : CMessageKind<SoftwareUpdateNeeded, ToConsole>
{
    int32_t updateMode = 0; // 1 mandatory, 2 optional
    int32_t packetSize = 10000;
    int32_t packetCount = 0;
    int32_t totalSize = 0;
    CString fileName;
    CString updateVersion;
    Buffer signature;
    template <class V> void Fields(V& v)
    {
        v("update mode", updateMode);
        v("packet size", packetSize);
        v("number of packets", packetCount);
        v("total size", totalSize);
        v("file name", fileName);
        v("update version", updateVersion);
        v("signature", signature);
    }
};

struct SSoftwareUpdateNeededResponse : CMessageKind<SoftwareUpdateNeededResponse, ToServer>
{
    int32_t accept = 0; // 1 accept, 0 decline
    template <class V> void Fields(V& v) { v("accept", accept); }
};

struct SFileTransferPacket : CMessageKind<FileTransferPacket, ToConsole>
{
    int32_t index = 0;
    int32_t byteCount = 0;
    Buffer bytes;
    template <class V> void Fields(V& v)
    {
        v("packet index", index);
        v("byte count", byteCount);
        v("bytes", bytes);
    }
};

struct SFileTransferPacketResponse : CMessageKind<FileTransferPacketResponse, ToServer>
{
    int32_t index = 0;
    template <class V> void Fields(V& v) { v("confirmed packet", index); }
};

using SFileTransferFinished = SEmpty<FileTransferFinished, ToConsole>;

// AbortTransfer from a console: the update kind (1 is ignored).
struct SAbortTransferRequest : CMessageKind<AbortTransfer, ToServer>
{
    int32_t updateKind = 0;
    template <class V> void Fields(V& v) { v("update kind", updateKind); }
};
// AbortTransfer from the server: reading a packet of the update failed.
using SAbortTransferNotice = SEmpty<AbortTransfer, ToConsole>;

// ServerProvisioningData: elements 7 to 9 are reserved.
struct SServerProvisioningData : CMessageKind<ServerProvisioningData, ToConsole>
{
    int32_t administrator = 0;
    int32_t serverState = 0;
    CString tspUsers;
    CString laUsers;
    CString regularUsers; // "|"-separated
    int32_t lastClosingReason = 0;
    CString configuration; // "ACSConfig" XML
    int32_t reserved7 = 0;
    CString reserved8;
    int32_t reserved9 = 0;
    int32_t autoReconnect = 1; // 0 under way, 2 cancelled, 1 neither
    template <class V> void Fields(V& v)
    {
        v("administrator", administrator);
        v("server state", serverState);
        v("TSP users", tspUsers);
        v("LA users", laUsers);
        v("regular users", regularUsers);
        v("last closing reason", lastClosingReason);
        v("configuration", configuration);
        v("reserved", reserved7);
        v("reserved", reserved8);
        v("reserved", reserved9);
        v("auto reconnect", autoReconnect);
    }
};

using SConnectedUsersListRequest = SEmpty<ConnectedUsersListRequest, ToServer>;

struct SConnectedUsersListResponse : CMessageKind<ConnectedUsersListResponse, ToConsole>
{
    CString tspUsers;
    CString laUsers;
    CString regularUsers;
    template <class V> void Fields(V& v)
    {
        v("TSP users", tspUsers);
        v("LA users", laUsers);
        v("regular users", regularUsers);
    }
};

// ---- Initial loads --------------------------------------------------------------------------------

struct SInitialExtensionLoad : CMessageKind<InitialExtensionLoad, ToConsole>
{
    struct Entry
    {
        Long url;
        CString ownExtension; // the receiving user's own login extension, the same in every entry
        CString name;
        int32_t status = 0;
        CString dialNumber;
        template <class V> void Fields(V& v)
        {
            v("URL", url);
            v("own extension", ownExtension);
            v("name", name);
            v("status", status);
            v("dial number", dialNumber);
        }
    };
    std::vector<Entry> entries;
    template <class V> void Fields(V& v) { v("extensions", entries); }
};

struct SInitialLineLoad : CMessageKind<InitialLineLoad, ToConsole>
{
    struct Entry
    {
        Long lineNumber;
        CString name;
        int32_t status = 0;
        int32_t inbound = 0;
        int32_t lineKind = -1; // 0 CO line, 1 VoIP, 2 PRI, -1 none
        template <class V> void Fields(V& v)
        {
            v("line number", lineNumber);
            v("name", name);
            v("status", status);
            v("inbound", inbound);
            v("line kind", lineKind);
        }
    };
    std::vector<Entry> entries;
    template <class V> void Fields(V& v) { v("lines", entries); }
};

// InitialRingGroupLoad (15), InitialHuntGroupLoad (18), InitialGeneralMailboxLoad (21) and
// InitialRemoteExtensionLoad (24): the dial number as an int, the name, the URL as text.
template <int Id> struct SResourceLoad : CMessageKind<Id, ToConsole>
{
    struct Entry
    {
        int32_t dialNumber = 0;
        CString name;
        CString url;
        template <class V> void Fields(V& v)
        {
            v("dial number", dialNumber);
            v("name", name);
            v("URL", url);
        }
    };
    std::vector<Entry> entries;
    template <class V> void Fields(V& v) { v("resources", entries); }
};
using SInitialRingGroupLoad = SResourceLoad<InitialRingGroupLoad>;
using SInitialHuntGroupLoad = SResourceLoad<InitialHuntGroupLoad>;
using SInitialGeneralMailboxLoad = SResourceLoad<InitialGeneralMailboxLoad>;
using SInitialRemoteExtensionLoad = SResourceLoad<InitialRemoteExtensionLoad>;

using SInitialLoadFinished = SEmpty<InitialLoadFinished, ToConsole>;

// ---- Live PBX state ---------------------------------------------------------------------------------

struct SExtensionStatusChanged : CMessageKind<ExtensionStatusChanged, ToConsole>
{
    struct Entry
    {
        Long url;
        int32_t status = 0;
        template <class V> void Fields(V& v)
        {
            v("URL", url);
            v("status", status);
        }
    };
    std::vector<Entry> entries; // ascending URL, never empty on the wire
    template <class V> void Fields(V& v) { v("changes", entries); }
};

struct SLineStatusChanged : CMessageKind<LineStatusChanged, ToConsole>
{
    Long lineNumber;
    int32_t status = 0;
    int32_t inbound = 0;
    template <class V> void Fields(V& v)
    {
        v("line number", lineNumber);
        v("status", status);
        v("inbound", inbound);
    }
};

struct SOnlineStatus : CMessageKind<OnlineStatus, ToConsole>
{
    CString url;
    int32_t online = 0;
    int32_t userType = 0;
    int32_t loggedIn = 0;
    template <class V> void Fields(V& v)
    {
        v("URL", url);
        v("online", online);
        v("user type", userType);
        v("logged in", loggedIn);
    }
};

struct SCallerId : CMessageKind<CallerId, ToConsole>
{
    CString name;
    CString number;
    int32_t lineNumber = 0;
    int32_t incoming = 0;
    template <class V> void Fields(V& v)
    {
        v("caller name", name);
        v("caller number", number);
        v("line number", lineNumber);
        v("incoming", incoming);
    }
};

struct SRelationshipStatus : CMessageKind<RelationshipStatus, ToConsole>
{
    struct Entry
    {
        Long extension;
        Long otherParty;
        int32_t callType = 0;
        template <class V> void Fields(V& v)
        {
            v("extension", extension);
            v("other party", otherParty);
            v("call type", callType);
        }
    };
    std::vector<Entry> entries;
    template <class V> void Fields(V& v) { v("relations", entries); }
};

struct SCallInfoSystem : CMessageKind<CallInfoSystem, ToConsole>
{
    int32_t status = 0;
    int32_t party = 0;
    int32_t otherParty = 0;
    int32_t callType = 0;
    int32_t duration = 0;
    CString callerName;
    CString callerNumber;
    int32_t partyAgain = 0; // the same as party
    // The call's identity: the same text for every report of one call (through hold, park,
    // transfer and a short return of the PBX link), never that of another call. Absent from an
    // older Communications Manager.
    std::optional<CString> callId;
    template <class V> void Fields(V& v)
    {
        v("relationship status", status);
        v("party", party);
        v("other party", otherParty);
        v("call type", callType);
        v("duration", duration);
        v("caller name", callerName);
        v("caller number", callerNumber);
        v("party", partyAgain);
        v("call", callId);
    }
};

struct SRemoveMyCall : CMessageKind<RemoveMyCall, ToConsole>
{
    int32_t otherParty = 0;
    template <class V> void Fields(V& v) { v("other party", otherParty); }
};

struct SParkQueueStatusInfo : CMessageKind<ParkQueueStatusInfo, ToConsole>
{
    Long party = -1; // -1 for an empty slot
    Long slot;
    std::optional<int32_t> waited; // seconds the party has waited in the slot, when known
    // 1 when the party has been in the slot since before the PBX link's last return (a gap proven
    // too short for another call to be parked there): the call parked there before the loss; 0
    // when it may be another. Sent only with waited; absent from an older Communications Manager.
    std::optional<int32_t> sameCall;
    template <class V> void Fields(V& v)
    {
        v("parked party", party);
        v("park slot", slot);
        v("seconds waited", waited);
        v("same call as before the return", sameCall);
    }
};

struct SHoldQueueStatusInfo : CMessageKind<HoldQueueStatusInfo, ToConsole>
{
    CString queues; // "URL;12Q,13H*URL;..."
    // How long each party has been held in its queue, as the Communications Manager knows it:
    // "URL;12:5,13:40*URL;..." (party:seconds); a party it names not is held since it is first seen.
    // Absent from an older Communications Manager.
    std::optional<CString> held;
    template <class V> void Fields(V& v)
    {
        v("hold queues", queues);
        v("seconds held", held);
    }
};

// The call each party is in, as the Communications Manager decides it (EPartyCallRole): sent in the
// publication that changed it, after the statuses of that publication, and whole after the initial
// load. A party it names in no call (role PartyCallNone) has left the one it was in.
struct SPartyCallStatus : CMessageKind<PartyCallStatus, ToConsole>
{
    struct Entry
    {
        Long party;
        int32_t role = 0;       // EPartyCallRole
        Long otherParty;        // see EPartyCallRole; 0 when none or not known
        CString callId;         // the call's identity (SCallInfoSystem's); empty for no call
        int32_t parkSlot = 0;   // the slot a parked party waits in; 0 otherwise
        int32_t seconds = 0;    // how long the party has been in this role of this call: talking
                                // and in a mailbox since the call's answer, ringing since the ring,
                                // held, holding, queued and parked since the hold, queue or park
        template <class V> void Fields(V& v)
        {
            v("party", party);
            v("role", role);
            v("other party", otherParty);
            v("call", callId);
            v("park slot", parkSlot);
            v("seconds", seconds);
        }
    };
    std::vector<Entry> entries;
    template <class V> void Fields(V& v) { v("parties", entries); }
};

// ---- Calls ----------------------------------------------------------------------------------------

// Command (32): element 0 the sub-code, then the elements of that sub-code.
enum ECommandCode : int32_t
{
    CommandDial = 1,
    CommandFlash = 2,
    CommandHangup = 3,
    CommandPickup = 4,
    CommandBlindTransfer = 5,
    CommandPark = 6,
    CommandRedirect = 7,
    CommandUnpark = 8,
    CommandTransferParked = 9,
    CommandForward = 10,
};

template <int32_t Code> struct CCommandKind : CMessageKind<Command, ToServer>
{
    static constexpr int32_t kCode = Code;
    int32_t code = Code;
};

struct SCommandDial : CCommandKind<CommandDial>
{
    int32_t extension = 0;
    CString number;
    int32_t external = 0;
    template <class V> void Fields(V& v)
    {
        v("code", code);
        v("extension", extension);
        v("number", number);
        v("external", external);
    }
};
struct SCommandFlash : CCommandKind<CommandFlash>
{
    int32_t extension = 0;
    int32_t digit = 0; // 0 for none
    template <class V> void Fields(V& v)
    {
        v("code", code);
        v("extension", extension);
        v("digit", digit);
    }
};
template <int32_t Code> struct SCommandOnExtension : CCommandKind<Code>
{
    int32_t extension = 0;
    template <class V> void Fields(V& v)
    {
        v("code", this->code);
        v("extension", extension);
    }
};
using SCommandHangup = SCommandOnExtension<CommandHangup>;
using SCommandPark = SCommandOnExtension<CommandPark>;
// Pickup, Unpark, TransferParked and Forward: two ints after the code.
template <int32_t Code> struct SCommandTwoParties : CCommandKind<Code>
{
    int32_t first = 0;  // the extension (TransferParked: the target extension)
    int32_t second = 0; // Pickup: the party; Unpark, TransferParked: the park slot; Forward: the destination
    template <class V> void Fields(V& v)
    {
        v("code", this->code);
        v("extension", first);
        v("party", second);
    }
};
using SCommandPickup = SCommandTwoParties<CommandPickup>;
using SCommandUnpark = SCommandTwoParties<CommandUnpark>;
using SCommandTransferParked = SCommandTwoParties<CommandTransferParked>;
using SCommandForward = SCommandTwoParties<CommandForward>;
// BlindTransfer and Redirect: the extension and the target number as text.
template <int32_t Code> struct SCommandToTarget : CCommandKind<Code>
{
    int32_t extension = 0;
    CString target;
    template <class V> void Fields(V& v)
    {
        v("code", this->code);
        v("extension", extension);
        v("target", target);
    }
};
using SCommandBlindTransfer = SCommandToTarget<CommandBlindTransfer>;
using SCommandRedirect = SCommandToTarget<CommandRedirect>;

// The sub-code of a Command message, which says which of the records above it holds (0 when the
// message carries none).
template <class M> int32_t ReadCommandCode(const M& message);

struct SWaitingForParkNotification : CMessageKind<WaitingForParkNotification, ToServer>
{
    int32_t flag = 0;
    template <class V> void Fields(V& v) { v("flag", flag); }
};

struct SConferencedCallsInfo : CMessageKind<ConferencedCallsInfo, ToServer>
{
    int32_t extension = 0;
    template <class V> void Fields(V& v) { v("extension", extension); }
};

struct SConferencedCallsInfoResponse : CMessageKind<ConferencedCallsInfoResponse, ToConsole>
{
    int32_t first = -1;
    int32_t second = -1;
    template <class V> void Fields(V& v)
    {
        v("first party", first);
        v("second party", second);
    }
};

struct SYouGotParkedNotificationRequest : CMessageKind<YouGotParkedNotification, ToServer>
{
    int32_t parkedExtension = 0;
    int32_t callStatus = 0;
    int32_t connectedTo = 0;
    int32_t connectionType = 0;
    int32_t duration = 0;
    template <class V> void Fields(V& v)
    {
        v("parked extension", parkedExtension);
        v("call status", callStatus);
        v("connected to", connectedTo);
        v("connection type", connectionType);
        v("duration", duration);
    }
};

struct SYouGotParkedNotification : CMessageKind<YouGotParkedNotification, ToConsole>
{
    int32_t callStatus = 0;
    int32_t connectedTo = 0;
    int32_t connectionType = 0;
    int32_t duration = 0;
    template <class V> void Fields(V& v)
    {
        v("call status", callStatus);
        v("connected to", connectedTo);
        v("connection type", connectionType);
        v("duration", duration);
    }
};

// ---- Chat and presence ------------------------------------------------------------------------------

// PrivateMessage travels both ways with the same elements; the record is written for the console's
// side and read by the server.
template <EDirection Direction> struct SPrivateMessageOf : CMessageKind<PrivateMessage, Direction>
{
    int32_t sender = 0;
    int32_t receiver = 0;
    CString text;
    template <class V> void Fields(V& v)
    {
        v("sender", sender);
        v("receiver", receiver);
        v("text", text);
    }
};
using SPrivateMessage = SPrivateMessageOf<ToServer>;
using SPrivateMessageRelay = SPrivateMessageOf<ToConsole>;

// Why a text of the console's user was not passed on.
enum class EChatNotSentReason : int32_t
{
    OverPace = 0,        // the user sent texts faster than their pace
    AddresseeBehind = 1, // the addressee's console is behind with what it is sent
};

// To the sender of a text that was not passed on: to whom, why, the seconds until a text may be
// sent again, and the text itself (at most as much of it as would have been relayed), so that its
// sender can send it again. The text is absent from an older Communications Manager.
struct SPrivateMessageNotSent : CMessageKind<PrivateMessageNotSent, ToConsole>
{
    int32_t receiver = 0;
    int32_t reason = 0; // EChatNotSentReason
    int32_t retryAfterSeconds = 0;
    std::optional<CString> text;
    template <class V> void Fields(V& v)
    {
        v("receiver", receiver);
        v("reason", reason);
        v("retry after seconds", retryAfterSeconds);
        v("text", text);
    }
};

template <int Id, EDirection Direction> struct STyping : CMessageKind<Id, Direction>
{
    int32_t sender = 0;
    int32_t receiver = 0;
    template <class V> void Fields(V& v)
    {
        v("sender", sender);
        v("receiver", receiver);
    }
};
using STypingNotification = STyping<TypingNotification, ToServer>;
using STypingNotificationRelay = STyping<TypingNotification, ToConsole>;
using SEndOfTypingNotification = STyping<EndOfTypingNotification, ToServer>;
using SEndOfTypingNotificationRelay = STyping<EndOfTypingNotification, ToConsole>;

struct SOnlineStatusNotification : CMessageKind<OnlineStatusNotification, ToServer>
{
    CString url;
    int32_t online = 0;
    template <class V> void Fields(V& v)
    {
        v("URL", url);
        v("online", online);
    }
};

struct SOnlineStatusRequest : CMessageKind<OnlineStatusRequest, ToServer>
{
    int32_t dialNumber = 0;
    int32_t url = 0;
    template <class V> void Fields(V& v)
    {
        v("dial number", dialNumber);
        v("URL", url);
    }
};

// ---- Server administration and PBX link state -------------------------------------------------------

using SServerOptionsRequest = SEmpty<ServerOptionsRequest, ToServer>;

struct SServerOptionsReply : CMessageKind<ServerOptionsReply, ToConsole>
{
    CString configuration;
    int32_t serverState = 0;
    int32_t lastClosingReason = 0;
    template <class V> void Fields(V& v)
    {
        v("configuration", configuration);
        v("server state", serverState);
        v("last closing reason", lastClosingReason);
    }
};

using SServerOptionsLocked = SEmpty<ServerOptionsLocked, ToConsole>;

struct SServerOptionsToSave : CMessageKind<ServerOptionsToSave, ToServer>
{
    CString configuration;
    template <class V> void Fields(V& v) { v("configuration", configuration); }
};

using SServerOptionsSaved = SEmpty<ServerOptionsSaved, ToConsole>;
using SServerOptionsSaveFailed = SEmpty<ServerOptionsSaveFailed, ToConsole>;

struct SServerOptionsChanged : CMessageKind<ServerOptionsChanged, ToConsole>
{
    std::optional<CString> configuration; // absent when it could not be produced
    template <class V> void Fields(V& v) { v("configuration", configuration); }
};

using SServerOptionsSaveCancelled = SEmpty<ServerOptionsSaveCancelled, ToServer>;

struct SServerConnect : CMessageKind<ServerConnect, ToServer>
{
    CString pbxAddress;
    int32_t pbxPort = 0;
    template <class V> void Fields(V& v)
    {
        v("PBX address", pbxAddress);
        v("PBX port", pbxPort);
    }
};

using SServerDisconnect = SEmpty<ServerDisconnect, ToServer>;
using SServerDisconnectSucceeded = SEmpty<ServerDisconnectSucceeded, ToConsole>;

struct SServerConnectFailed : CMessageKind<ServerConnectFailed, ToConsole>
{
    int32_t lastClosingReason = 0;
    CString reserved;
    int32_t endsConfigurationReload = 0;
    CString redirectAddress;
    int32_t redirectPort = 0;
    // Only for an administrator's connection refused for its pace: the seconds until one may be
    // asked for again.
    std::optional<int32_t> retryAfterSeconds;
    template <class V> void Fields(V& v)
    {
        v("last closing reason", lastClosingReason);
        v("reserved", reserved);
        v("ends configuration reload", endsConfigurationReload);
        v("redirect address", redirectAddress);
        v("redirect port", redirectPort);
        v("retry after seconds", retryAfterSeconds);
    }
};

struct SServerConnectSucceeded : CMessageKind<ServerConnectSucceeded, ToConsole>
{
    int32_t reserved = 0;
    int32_t serverState = 0;
    template <class V> void Fields(V& v)
    {
        v("reserved", reserved);
        v("server state", serverState);
    }
};

using SServerDisconnectedFromPBX = SEmpty<ServerDisconnectedFromPBX, ToConsole>;

struct SServerConnectionLost : CMessageKind<ServerConnectionLost, ToConsole>
{
    int32_t closingReason = 0;
    template <class V> void Fields(V& v) { v("closing reason", closingReason); }
};

struct SIncorrectFWVersion : CMessageKind<IncorrectFWVersion, ToConsole>
{
    int32_t major = 0;
    int32_t minor = 0;
    int32_t build = 0;
    template <class V> void Fields(V& v)
    {
        v("major", major);
        v("minor", minor);
        v("build", build);
    }
};

template <EDirection Direction> struct SDisconnectWarningOf : CMessageKind<DisconnectWarning, Direction>
{
    int32_t timeoutSeconds = 0;
    template <class V> void Fields(V& v) { v("time-out", timeoutSeconds); }
};
using SDisconnectWarning = SDisconnectWarningOf<ToServer>;
using SDisconnectWarningRelay = SDisconnectWarningOf<ToConsole>;
using SDisconnectWarningAborted = SEmpty<DisconnectWarningAborted, ToServer>;
using SDisconnectWarningAbortedRelay = SEmpty<DisconnectWarningAborted, ToConsole>;

using SConfigurationChangeWarning = SEmpty<ConfigurationChangeWarning, ToConsole>;
using SConfigurationChanged = SEmpty<ConfigurationChanged, ToConsole>;

struct SServerConnectionEvent : CMessageKind<ServerConnectionEvent, ToConsole>
{
    int32_t code = 0; // 1 reconnecting, 2 reconnection ended
    template <class V> void Fields(V& v) { v("event", code); }
};

using SCancelAutoReconnectToPBX = SEmpty<CancelAutoReconnectToPBX, ToServer>;
using SCancelAutoReconnectToPBXResponse = SEmpty<CancelAutoReconnectToPBXResponse, ToConsole>;

struct SAutoReconnectSucceeded : CMessageKind<AutoReconnectSucceeded, ToConsole>
{
    int32_t reserved = 0;
    int32_t reconnected = 0;
    std::optional<int32_t> closingReason; // only when reconnected is 0
    template <class V> void Fields(V& v)
    {
        v("reserved", reserved);
        v("reconnected", reconnected);
        v("closing reason", closingReason);
    }
};

struct SServerShuttingDown : CMessageKind<ServerShuttingDown, ToConsole>
{
    int32_t automaticRestart = 0;
    template <class V> void Fields(V& v) { v("automatic restart", automaticRestart); }
};

using SResetPBX = SEmpty<ResetPBX, ToServer>;
using SIsServerAlive = SEmpty<IsServerAlive, ToServer>;

// ---- Transport messages ---------------------------------------------------------------------------

using SServerClose = SEmpty<QWDServerClose, ToConsole>;
using SServerDisconnectClient = SEmpty<QWDServerDisconnectClient, ToConsole>;
using SClientDisconnect = SEmpty<QWDClientDisconnect, ToServer>;
struct SPingServer : CMessageKind<QWDPingServer, ToServer>
{
    Long tickCount;
    template <class V> void Fields(V& v) { v("tick count", tickCount); }
};

// ---- Walks ------------------------------------------------------------------------------------------

// Fills the message's elements from the record (the message id is the caller's).
template <class M, class S> void Write(M& message, const S& record)
{
    CFieldWriter<M> writer(message);
    const_cast<S&>(record).Fields(writer);
}

// Fills the record from the message's elements; elements the message lacks leave their fields.
template <class M, class S> void Read(const M& message, S& record)
{
    CFieldReader<M> reader(message);
    record.Fields(reader);
}

// The entry count that a message of one repeated group (the loads, the status changes) announces
// in its first element; Read takes only the entries that the message holds whole.
template <class M> int32_t ReadAnnouncedCount(const M& message)
{
    int32_t nCount = 0;
    CFieldReader<M> reader(message);
    reader("count", nCount);
    return nCount;
}

template <class M> int32_t ReadCommandCode(const M& message)
{
    SCommandHangup command;
    command.code = 0;
    Read(message, command);
    return command.code;
}

template <class S> std::vector<EFieldType> Describe(const S& record)
{
    CFieldDescriber describer;
    const_cast<S&>(record).Fields(describer);
    return describer.m_types;
}

template <class S> std::vector<std::string> FieldNames()
{
    S record;
    CFieldNamer namer;
    record.Fields(namer);
    return namer.m_names;
}

// Calls visitor.template operator()<Record>() for every record type of the catalogue.
template <class V> void ForEachMessage(V&& visitor)
{
    // Login, admission and update.
    visitor.template operator()<SUserJoin>();
    visitor.template operator()<SUserJoinVersionOnly>();
    visitor.template operator()<SUserReJoin>();
    visitor.template operator()<SLAUserJoin>();
    visitor.template operator()<SInitialExtensionLoadPromptResponse>();
    visitor.template operator()<SUserAuthenticated>();
    visitor.template operator()<SInitialExtensionLoadPrompt>();
    visitor.template operator()<SRepeatInitialExtensionLoadPromptExtension>();
    visitor.template operator()<SRepeatInitialExtensionLoadPromptPassword>();
    visitor.template operator()<SJoinDeniedTimedDisconnectInProgress>();
    visitor.template operator()<SInvalidUserName>();
    visitor.template operator()<SIncompatibleClientVersion>();
    visitor.template operator()<SSoftwareUpdateNeeded>();
    visitor.template operator()<SSoftwareUpdateNeededResponse>();
    visitor.template operator()<SFileTransferPacket>();
    visitor.template operator()<SFileTransferPacketResponse>();
    visitor.template operator()<SFileTransferFinished>();
    visitor.template operator()<SAbortTransferRequest>();
    visitor.template operator()<SAbortTransferNotice>();
    visitor.template operator()<SLogoutAfterRepeatAuthentication>();
    visitor.template operator()<SServerProvisioningData>();
    visitor.template operator()<SConnectedUsersListRequest>();
    visitor.template operator()<SConnectedUsersListResponse>();
    // Initial loads.
    visitor.template operator()<SInitialExtensionLoad>();
    visitor.template operator()<SInitialLineLoad>();
    visitor.template operator()<SInitialRingGroupLoad>();
    visitor.template operator()<SInitialHuntGroupLoad>();
    visitor.template operator()<SInitialGeneralMailboxLoad>();
    visitor.template operator()<SInitialRemoteExtensionLoad>();
    visitor.template operator()<SInitialLoadFinished>();
    // Live PBX state.
    visitor.template operator()<SExtensionStatusChanged>();
    visitor.template operator()<SLineStatusChanged>();
    visitor.template operator()<SOnlineStatus>();
    visitor.template operator()<SCallerId>();
    visitor.template operator()<SRelationshipStatus>();
    visitor.template operator()<SCallInfoSystem>();
    visitor.template operator()<SRemoveMyCall>();
    visitor.template operator()<SParkQueueStatusInfo>();
    visitor.template operator()<SHoldQueueStatusInfo>();
    visitor.template operator()<SPartyCallStatus>();
    // Calls.
    visitor.template operator()<SCommandDial>();
    visitor.template operator()<SCommandFlash>();
    visitor.template operator()<SCommandHangup>();
    visitor.template operator()<SCommandPickup>();
    visitor.template operator()<SCommandBlindTransfer>();
    visitor.template operator()<SCommandPark>();
    visitor.template operator()<SCommandRedirect>();
    visitor.template operator()<SCommandUnpark>();
    visitor.template operator()<SCommandTransferParked>();
    visitor.template operator()<SCommandForward>();
    visitor.template operator()<SWaitingForParkNotification>();
    visitor.template operator()<SConferencedCallsInfo>();
    visitor.template operator()<SConferencedCallsInfoResponse>();
    visitor.template operator()<SYouGotParkedNotificationRequest>();
    visitor.template operator()<SYouGotParkedNotification>();
    // Chat and presence.
    visitor.template operator()<SPrivateMessage>();
    visitor.template operator()<SPrivateMessageRelay>();
    visitor.template operator()<SPrivateMessageNotSent>();
    visitor.template operator()<STypingNotification>();
    visitor.template operator()<STypingNotificationRelay>();
    visitor.template operator()<SEndOfTypingNotification>();
    visitor.template operator()<SEndOfTypingNotificationRelay>();
    visitor.template operator()<SOnlineStatusNotification>();
    visitor.template operator()<SOnlineStatusRequest>();
    // Server administration and PBX link state.
    visitor.template operator()<SServerOptionsRequest>();
    visitor.template operator()<SServerOptionsReply>();
    visitor.template operator()<SServerOptionsLocked>();
    visitor.template operator()<SServerOptionsToSave>();
    visitor.template operator()<SServerOptionsSaved>();
    visitor.template operator()<SServerOptionsSaveFailed>();
    visitor.template operator()<SServerOptionsChanged>();
    visitor.template operator()<SServerOptionsSaveCancelled>();
    visitor.template operator()<SServerConnect>();
    visitor.template operator()<SServerDisconnect>();
    visitor.template operator()<SServerDisconnectSucceeded>();
    visitor.template operator()<SServerConnectFailed>();
    visitor.template operator()<SServerConnectSucceeded>();
    visitor.template operator()<SServerDisconnectedFromPBX>();
    visitor.template operator()<SServerConnectionLost>();
    visitor.template operator()<SIncorrectFWVersion>();
    visitor.template operator()<SDisconnectWarning>();
    visitor.template operator()<SDisconnectWarningRelay>();
    visitor.template operator()<SDisconnectWarningAborted>();
    visitor.template operator()<SDisconnectWarningAbortedRelay>();
    visitor.template operator()<SConfigurationChangeWarning>();
    visitor.template operator()<SConfigurationChanged>();
    visitor.template operator()<SServerConnectionEvent>();
    visitor.template operator()<SCancelAutoReconnectToPBX>();
    visitor.template operator()<SCancelAutoReconnectToPBXResponse>();
    visitor.template operator()<SAutoReconnectSucceeded>();
    visitor.template operator()<SServerShuttingDown>();
    visitor.template operator()<SResetPBX>();
    visitor.template operator()<SIsServerAlive>();
    // Transport.
    visitor.template operator()<SServerClose>();
    visitor.template operator()<SServerDisconnectClient>();
    visitor.template operator()<SClientDisconnect>();
    visitor.template operator()<SPingServer>();
}

// ---- Who may send what ----------------------------------------------------------------------------

// What a connection may send before it has logged in: the admission messages, IsServerAlive and the
// transport's own messages (negative ids).
inline bool IsAllowedBeforeLogin(int id)
{
    switch (id)
    {
    case UserJoin:
    case UserReJoin:
    case LAUserJoin:
    case InitialExtensionLoadPromptResponse:
    case SoftwareUpdateNeededResponse:
    case FileTransferPacketResponse:
    case AbortTransfer:
    case IsServerAlive:
        return true;
    default:
        return id < 0;
    }
}

// The server administration requests, reserved to administrator sessions.
inline bool IsAdministrationRequest(int id)
{
    switch (id)
    {
    case ServerOptionsRequest:
    case ServerOptionsToSave:
    case ServerOptionsSaveCancelled:
    case ServerConnect:
    case ServerDisconnect:
    case DisconnectWarning:
    case DisconnectWarningAborted:
    case ResetPBX:
    case CancelAutoReconnectToPBX:
        return true;
    default:
        return false;
    }
}

// What the server sends to a connection that has not logged in, when the message goes through the
// user registry; everything else is held back from it.
inline bool IsLoginPhaseMessage(int id)
{
    switch (id)
    {
    case InitialExtensionLoad:
    case InitialRingGroupLoad:
    case InitialExtensionLoadError:
    case InitialExtensionLoadPrompt:
    case RepeatInitialExtensionLoadPromptExtension:
    case RepeatInitialExtensionLoadPromptPassword:
    case IncompatibleClientVersion:
    case JoinDeniedTimedDisconnectInProgress:
    case InvalidUserName:
        return true;
    default:
        return false;
    }
}
} // namespace ConsoleProtocol
