/*
 * Turns the integer values of the shared vocabularies into display text. The public functions hand
 * their table, its count and the enum's type name to one local look-up, which copies the entry or
 * builds a fallback text. The tables are constant and no other state is kept, so calls from
 * several threads need no lock.
 */
#include "StatusVocabularies.h"

// A string's position is its enum value: entry 11 is "ExtensionDND" because ExtensionDND is 11. A
// new enumerator needs its string at the same position. With too few strings the array still
// compiles and ends in null pointers, which Lookup cannot turn into a std::string.
const char* const g_szExtensionStatusNames[EXTENSION_STATUS_COUNT] = {
    "Unknown",
    "Invalid",
    "OnHook",
    "OffHook",
    "Ringing",
    "Holding",
    "VoiceMail",
    "Connected",
    "Forwarded",
    "Parked",
    "HoldNotify",
    "ExtensionDND",
    "ExtensionNotRegistered",
    "ExtensionNotActive",
    "ExtensionDialPickupRing",
    "ExtensionPagingResource",
    "ExtensionPagedByResource",
};

// Three values to a row, so the fourth row starts at 9 (LineHolding). The numbers differ from the
// extension table: 5 is "PlayingOGM" here but "Holding" there.
const char* const g_szLineStatusNames[LINE_STATUS_COUNT] = {
    "Unknown",           "Invalid",       "OnHook",
    "OffHook",           "Ringing",       "PlayingOGM",
    "OutGoing",          "Connected",     "VoiceMail",
    "Holding",           "Parked",        "HoldNotify",
    "LineNotRegistered", "LineNotActive", "LineDialPickupRing",
};

const char* const g_szRelationshipStatusNames[RELATIONSHIP_STATUS_COUNT] = {
    "Unknown", "Ringing", "Holding", "Connected", "Parked", "Initiated", "VoiceMail", "IgnoreVM",
};

const char* const g_szCallTypeNames[CALL_TYPE_COUNT] = {" ", "Intercom", "Inbound", "Outbound", "HoldQueue"};
const char* const g_szCallTypeShortNames[CALL_TYPE_COUNT] = {" ", "Int", "In", "Out", "Hld"};
const char* const g_szPartyCallRoleNames[PARTY_CALL_ROLE_COUNT] = {
    "None", "Talking", "Ringing", "HeldBy", "Holding", "QueuedAt", "ParkedBy", "InMailbox"};

namespace
{
std::string Lookup(const char* const* table, int32_t count, int32_t value, const char* typeName)
{
    // The value is signed, so the lower bound matters too: -1 would read before the table.
    if (value >= 0 && value < count)
        return table[value];
    return std::string(typeName) + "(" + std::to_string(value) + ")";
}
} // namespace

std::string ExtensionStatusName(int32_t value)
{
    return Lookup(g_szExtensionStatusNames, EXTENSION_STATUS_COUNT, value, "EExtensionStatus");
}

std::string LineStatusName(int32_t value)
{
    return Lookup(g_szLineStatusNames, LINE_STATUS_COUNT, value, "ELineStatus");
}

std::string RelationshipStatusName(int32_t value)
{
    return Lookup(g_szRelationshipStatusNames, RELATIONSHIP_STATUS_COUNT, value, "ERelationshipStatus");
}

std::string CallTypeName(int32_t value)
{
    return Lookup(g_szCallTypeNames, CALL_TYPE_COUNT, value, "ECallType");
}

std::string CallTypeShortName(int32_t value)
{
    return Lookup(g_szCallTypeShortNames, CALL_TYPE_COUNT, value, "ECallType");
}

std::string PartyCallRoleName(int32_t value)
{
    return Lookup(g_szPartyCallRoleNames, PARTY_CALL_ROLE_COUNT, value, "EPartyCallRole");
}
