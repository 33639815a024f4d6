// The four status vocabularies that the PBX link, the console server and the consoles share. Each
// is a 32-bit integer on every wire and in every record, with a name table indexed by value.
#pragma once

#include <cstdint>
#include <string>

enum EExtensionStatus : int32_t
{
    ExtensionUnknown = 0,
    ExtensionInvalid = 1,
    ExtensionOnHook = 2,
    ExtensionOffHook = 3,
    ExtensionRinging = 4,
    ExtensionHolding = 5,
    ExtensionVoiceMail = 6,
    ExtensionConnected = 7,
    ExtensionForwarded = 8,
    ExtensionParked = 9,
    ExtensionHoldNotify = 10,
    ExtensionDND = 11,
    ExtensionNotRegistered = 12,
    ExtensionNotActive = 13,
    ExtensionDialPickupRing = 14,
    ExtensionPagingResource = 15,
    ExtensionPagedByResource = 16,
};
constexpr int EXTENSION_STATUS_COUNT = 17;

enum ELineStatus : int32_t
{
    LineUnknown = 0,
    LineInvalid = 1,
    LineOnHook = 2,
    LineOffHook = 3,
    LineRinging = 4,
    LinePlayingOGM = 5,
    LineOutGoing = 6,
    LineConnected = 7,
    LineVoiceMail = 8,
    LineHolding = 9,
    LineParked = 10,
    LineHoldNotify = 11,
    LineNotRegistered = 12,
    LineNotActive = 13,
    LineDialPickupRing = 14,
};
constexpr int LINE_STATUS_COUNT = 15;

enum ERelationshipStatus : int32_t
{
    RelationshipUnknown = 0,
    RelationshipRinging = 1,
    RelationshipHolding = 2,
    RelationshipConnected = 3,
    RelationshipParked = 4,
    RelationshipInitiated = 5,
    RelationshipVoiceMail = 6,
    RelationshipIgnoreVM = 7,
};
constexpr int RELATIONSHIP_STATUS_COUNT = 8;

enum ECallType : int32_t
{
    CallTypeNone = 0,
    CallTypeIntercom = 1,
    CallTypeInbound = 2,
    CallTypeOutbound = 3,
    CallTypeHoldQueue = 4,
};
constexpr int CALL_TYPE_COUNT = 5;

// What a party is doing in the call it is in, as the Communications Manager decides it for every
// extension and line (SPartyCallStatus): the one answer each console shows, never inferred again.
// The other party it names is, per role: the party it talks with; the party that rings it or that
// it rings; the extension that holds it; the party it holds; the extension whose queue it waits in;
// the extension that parked it (0: not known); the owner of the mailbox it talks to (an extension
// or a general mailbox; 0: not known).
enum EPartyCallRole : int32_t
{
    PartyCallNone = 0,      // in no call
    PartyCallTalking = 1,   // talks with the other party
    PartyCallRinging = 2,   // rings, or is rung, for a call with the other party not yet answered
    PartyCallHeldBy = 3,    // held by the other party
    PartyCallHolding = 4,   // holds the other party and talks in no call
    PartyCallQueuedAt = 5,  // waits in the other party's queue, never answered there
    PartyCallParkedBy = 6,  // waits in a park slot, parked by the other party
    PartyCallInMailbox = 7, // talks to the mailbox of the other party
};
constexpr int PARTY_CALL_ROLE_COUNT = 8;

// The name tables, indexed by value.
extern const char* const g_szExtensionStatusNames[EXTENSION_STATUS_COUNT];
extern const char* const g_szLineStatusNames[LINE_STATUS_COUNT];
extern const char* const g_szRelationshipStatusNames[RELATIONSHIP_STATUS_COUNT];
extern const char* const g_szCallTypeNames[CALL_TYPE_COUNT];
extern const char* const g_szCallTypeShortNames[CALL_TYPE_COUNT];
extern const char* const g_szPartyCallRoleNames[PARTY_CALL_ROLE_COUNT];

// Bounds-checked look-ups: a value outside its table gives "EExtensionStatus(42)" and the like.
std::string ExtensionStatusName(int32_t value);
std::string LineStatusName(int32_t value);
std::string RelationshipStatusName(int32_t value);
std::string CallTypeName(int32_t value);
std::string CallTypeShortName(int32_t value);
std::string PartyCallRoleName(int32_t value);
