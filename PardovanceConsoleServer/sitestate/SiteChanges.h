// The change sets the site state publishes: one typed record per kind of change, in the order the
// consoles are to learn of them. A subscriber (the console server) turns each record into its
// console message; nothing in a change set refers back into the site state.
#pragma once

#include "CString.h"
#include "CallerIdInfo.h"
#include "HoldQueueItem.h"
#include "RelationshipStatusStruct.h"

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <variant>
#include <vector>

namespace SiteChange
{
// Extensions whose published status changed: (ResourceURL, EExtensionStatus), in URL order.
struct ExtensionStatus
{
    std::vector<std::pair<int32_t, int32_t>> entries;
    friend bool operator==(const ExtensionStatus&, const ExtensionStatus&) = default;
};

// One line whose published status changed (ELineStatus), with its inbound flag.
struct LineStatus
{
    int32_t lineNumber = 0;
    int32_t status = 0;
    bool inbound = false;
    friend bool operator==(const LineStatus&, const LineStatus&) = default;
};

// Every park slot the PBX reported: slot -> party (-1 for an empty slot), in slot order, how
// long each slot's party has waited in it (seconds, for the occupied slots), and the occupied
// slots whose party has been there since before the PBX link's last return (proven short).
struct ParkSlots
{
    std::map<int, int> slots;
    std::map<int, int32_t> waited;
    std::set<int> sameCall;
    friend bool operator==(const ParkSlots&, const ParkSlots&) = default;
};

// Every extension's hold queue, in extension order (an emptied queue stays, empty), and how long
// each party has been held there (seconds, by (holder, party), for the parties whose hold start the
// Communications Manager knows). Two sets of queues are equal when their parties are.
struct HoldQueues
{
    std::map<int, std::vector<HoldQueueItem>> queues;
    std::map<std::pair<int, int>, int32_t> heldFor;
    friend bool operator==(const HoldQueues& a, const HoldQueues& b)
    {
        if (a.queues.size() != b.queues.size())
            return false;
        for (auto i = a.queues.begin(), j = b.queues.begin(); i != a.queues.end(); ++i, ++j)
        {
            if (i->first != j->first || i->second.size() != j->second.size())
                return false;
            for (size_t k = 0; k < i->second.size(); ++k)
                if (i->second[k].m_number != j->second[k].m_number ||
                    i->second[k].m_bQueued != j->second[k].m_bQueued)
                    return false;
        }
        return true;
    }
};

// The caller ids of the lines, in line order (only ids of valid lines).
struct CallerIds
{
    std::vector<CallerIdInfo> entries;
    friend bool operator==(const CallerIds& a, const CallerIds& b)
    {
        if (a.entries.size() != b.entries.size())
            return false;
        for (size_t i = 0; i < a.entries.size(); ++i)
            if (a.entries[i].m_nPhoneID != b.entries[i].m_nPhoneID ||
                a.entries[i].m_szNumber != b.entries[i].m_szNumber ||
                a.entries[i].m_szLabel != b.entries[i].m_szLabel ||
                a.entries[i].m_bIncoming != b.entries[i].m_bIncoming)
                return false;
        return true;
    }
};

// The relationship table as the PBX reported it (never empty).
struct Relationships
{
    std::vector<RelationshipStatusTriple> triples;
    friend bool operator==(const Relationships& a, const Relationships& b)
    {
        if (a.triples.size() != b.triples.size())
            return false;
        for (size_t i = 0; i < a.triples.size(); ++i)
            if (a.triples[i].party1 != b.triples[i].party1 || a.triples[i].party2 != b.triples[i].party2 ||
                a.triples[i].callType != b.triples[i].callType)
                return false;
        return true;
    }
};

// One side of a call between two parties (to every console): ERelationshipStatus, the party, the
// other party, ECallType, the caller id shown for the other party and the call's identity.
struct CallSide
{
    int32_t status = 0;
    int32_t party = 0;
    int32_t otherParty = 0;
    int32_t callType = 0;
    CString name;
    CString number;
    // Seconds since the call's line was first answered (a call between two extensions: since its
    // answer), or for a call ringing unanswered since the line first showed it (between two
    // extensions: since it first rang); 0 when unknown.
    int32_t duration = 0;
    // The same text for every report of one call, through hold, park, transfer and a return of
    // the PBX link that proves it the same call; never that of another call, nor of a call of an
    // earlier run of the Communications Manager.
    CString callId;
    friend bool operator==(const CallSide&, const CallSide&) = default;
};

// A call that ended: the console logged in as userParty (if any) learns that removedParty no
// longer calls it.
struct CallRemoved
{
    int userParty = 0;
    int removedParty = 0;
    friend bool operator==(const CallRemoved&, const CallRemoved&) = default;
};

// The call each party is in (EPartyCallRole), for the parties whose answer changed, in party
// order: a party that left its call has role PartyCallNone.
struct PartyCall
{
    int32_t party = 0;
    int32_t role = 0;
    int32_t otherParty = 0;
    CString callId;
    int32_t parkSlot = 0;
    // Seconds the party has been in this role of this call (see SPartyCallStatus); a record that
    // differs only in its seconds is the same answer and is not sent again.
    int32_t seconds = 0;
    bool SameAnswer(const PartyCall& o) const
    {
        return party == o.party && role == o.role && otherParty == o.otherParty && callId == o.callId &&
               parkSlot == o.parkSlot;
    }
    friend bool operator==(const PartyCall&, const PartyCall&) = default;
};
struct PartyCalls
{
    std::vector<PartyCall> entries;
    friend bool operator==(const PartyCalls&, const PartyCalls&) = default;
};

using Any = std::variant<ExtensionStatus, LineStatus, ParkSlots, HoldQueues, CallerIds, Relationships,
                         CallSide, CallRemoved, PartyCalls>;
} // namespace SiteChange

using SiteChangeSet = std::vector<SiteChange::Any>;

// Who is told of the site state's change sets (the console server).
class ISiteStateSubscriber
{
public:
    virtual ~ISiteStateSubscriber() = default;
    // One published change set, on the publishing thread, without any lock of the site state
    // held; the subscriber must not publish from here.
    virtual void OnSiteChanges(const SiteChangeSet& changes) = 0;
};
