// The calls between parties (the relations list): a call is a CCallInfo between two parties (lines
// and extensions) whose status follows both parties' published statuses. Every change of one is
// published as a pair of CallSide changes, one from each party's side, and an ended one as
// CallRemoved for the consoles logged in on its parties.
#include "SiteState.h"

#include "Logger.h"
#include "NumberingPlan.h"
#include "PartyCallRules.h"
#include "RelationshipRules.h"

#include <algorithm>
#include <optional>

namespace
{
bool IsLine(long party)
{
    return IsValidLine(static_cast<int>(party)) != 0;
}

bool IsExtension(long party)
{
    return IsValidExtension(static_cast<int>(party));
}

// The party's place in the extension status table; -1 for a party outside it.
int ExtensionTableIndex(long party)
{
    const long unit = party / 1000 - 11;
    const long index = party % 1000 - 1;
    if (party <= 0 || unit < 0 || unit >= ISiteStateLink::UNIT_COUNT || index < 0 ||
        index >= ISiteStateLink::EXTENSIONS_PER_UNIT)
        return -1;
    return static_cast<int>(unit * ISiteStateLink::EXTENSIONS_PER_UNIT + index);
}

// The party's own status marks it as in voicemail or parked.
bool IsInVoiceMail(long party, int status)
{
    return (IsLine(party) && status == LineVoiceMail) || (IsExtension(party) && status == ExtensionVoiceMail);
}

bool IsParked(long party, int status)
{
    return (IsLine(party) && status == LineParked) || (IsExtension(party) && status == ExtensionParked);
}

int RelationCallType(long caller1, long caller2, bool bInbound)
{
    if (!IsLine(caller1) && !IsLine(caller2))
        return CallTypeIntercom;
    return bInbound ? CallTypeInbound : CallTypeOutbound;
}

bool SamePair(const CCallInfo& entry, long party1, long party2)
{
    return (entry.m_caller1 == party1 && entry.m_caller2 == party2) ||
           (entry.m_caller1 == party2 && entry.m_caller2 == party1);
}
} // namespace

// ---- Statuses of calls ----------------------------------------------------------------------------

bool CSiteState::RelationInboundLocked(long caller1, long caller2) const
{
    // The line's direction as published, with the status the call is judged by: a report that
    // ends a line's call while the extension already rings for the next one is published the
    // extensions first, and the call judged in between is still the inbound call it was.
    int box = 0;
    int jack = 0;
    if (LineNumberToBoxAndJack(static_cast<int>(caller1), box, jack))
        return PublishedLineInboundLocked(static_cast<int>(caller1));
    if (LineNumberToBoxAndJack(static_cast<int>(caller2), box, jack))
        return PublishedLineInboundLocked(static_cast<int>(caller2));
    return false;
}

int CSiteState::RelationshipStatusLocked(long caller1, long caller2) const
{
    // Both parties' statuses as published and their names, for the log; the rules read the site.
    auto logStatus = [this](const char* label, long caller)
    {
        const int status = PublishedStatusOf(static_cast<int>(caller));
        CString name;
        if (IsLine(caller))
        {
            if (status != 0)
                name = LineStatusName(status).c_str();
            PV_LOG << label << caller << " has line key " << LineNumberToIndex(static_cast<int>(caller))
                   << " (status: " << name << ")";
        }
        else if (IsExtension(caller))
        {
            if (status != 0)
                name = ExtensionStatusName(status).c_str();
            PV_LOG << label << caller << " (status: " << name << ")";
        }
        return name;
    };
    const CString name1 = logStatus("caller1 ", caller1);
    const CString name2 = logStatus("caller2 ", caller2);
    const int result = PartyCallRules::RelationOf(*this, static_cast<int>(caller1), static_cast<int>(caller2));
    PV_LOG << "Caller1: " << caller1 << " (" << name1 << "), Caller2: " << caller2 << " (" << name2 << ") "
           << RelationshipStatusName(result);
    return result;
}

bool CSiteState::PendingParkedLocked(long party) const
{
    if (IsLine(party))
    {
        const int index = LineNumberToIndex(static_cast<int>(party)) - 1;
        return index >= 0 && index < LINE_ENTRIES && m_lines[index].m_status == LineParked;
    }
    if (!IsExtension(party))
        return false;
    const int index = ExtensionTableIndex(party);
    return index >= 0 && m_extensions[index].m_status == ExtensionParked;
}

bool CSiteState::ReportedOnHook(int line) const
{
    if (!IsLine(line))
        return false;
    const int index = LineNumberToIndex(line) - 1;
    return index >= 0 && index < LINE_ENTRIES && m_lines[index].m_status == LineOnHook;
}

int CSiteState::PublishedStatusOf(int party) const
{
    if (IsLine(party))
    {
        const int status = LineStatusLocked(party);
        return status == -1 ? 0 : status;
    }
    return IsExtension(party) ? ExtensionStatusLocked(party) : 0;
}

int CSiteState::GetRelationshipStatus(long caller1, long caller2)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return RelationshipStatusLocked(caller1, caller2);
}

// ---- The sides of a call --------------------------------------------------------------------------

void CSiteState::CallSidesLocked(const CCallInfo& info, SiteChangeSet& out) const
{
    if (info.m_status == RelationshipUnknown)
    {
        PV_LOG << "RL status (" << info.m_caller1 << "-" << info.m_caller2
               << ") is unknown, info is not sent";
        return;
    }
    const bool bInbound = RelationInboundLocked(info.m_caller1, info.m_caller2);
    const int callType = RelationCallType(info.m_caller1, info.m_caller2, bInbound);
    const int32_t duration = m_calls.CallDurationLocked(info);
    auto inMailbox = [this](long party)
    { return IsExtension(party) && IsInVoiceMail(party, ExtensionStatusLocked(static_cast<int>(party))); };
    for (auto [party, other] :
         {std::pair<long, long>{info.m_caller1, info.m_caller2}, {info.m_caller2, info.m_caller1}})
    {
        // Of two extensions, the one that sent the other to a mailbox (or whose mailbox took the
        // other's call) is in the call no more: its call ends there, while the caller talks on to
        // the mailbox and keeps its call until it hangs up.
        if (info.m_status == RelationshipVoiceMail && IsExtension(party) && inMailbox(other) && !inMailbox(party))
        {
            PV_LOG << "the call of " << party << " with " << other << " went on to a mailbox without it";
            out.push_back(SiteChange::CallRemoved{static_cast<int>(party), static_cast<int>(other)});
            continue;
        }
        SiteChange::CallSide side;
        side.status = info.m_status;
        side.party = static_cast<int32_t>(party);
        side.otherParty = static_cast<int32_t>(other);
        side.callType = callType;
        side.name = info.m_cidName;
        side.number = info.m_cidNumber;
        side.duration = duration;
        side.callId = m_calls.CallIdOfLocked(info);
        AdjustCallerIdInfoLocked(static_cast<int>(other), side.name, side.number);
        PV_LOG << "CallInfoSystem "
               << " m_callStatus: " << info.m_status << " m_caller1: " << party << " m_caller2: " << other
               << " m_connectionType: " << callType << " bInbound: " << bInbound
               << " callIdName: " << side.name << " callIdNumber: " << side.number;
        out.push_back(std::move(side));
    }
}

SiteChangeSet CSiteState::CallSidesOf(const CCallInfo& info)
{
    std::lock_guard<std::mutex> lock(m_lock);
    SiteChangeSet out;
    CallSidesLocked(info, out);
    return out;
}

// ---- The relations list ---------------------------------------------------------------------------

void CSiteState::AddItemToRelationsListLocked(const CCallInfo& info)
{
    PV_LOG << "adding " << info.Dump();
    bool bMerged = false;
    for (CCallInfo& entry : m_relations)
    {
        if (!SamePair(entry, info.m_caller1, info.m_caller2))
            continue;
        PV_LOG << "merging with " << entry.Dump();
        entry = info;
        bMerged = true;
    }
    if (!bMerged)
        m_relations.push_back(info);
}

void CSiteState::AddRelationLocked(int party1, int party2, int callType, int initiator, SiteChangeSet& out)
{
    // Each party is judged by its own status.
    auto holdsOrParked = [this](int party)
    {
        if (IsLine(party))
        {
            int status = LineStatusLocked(party);
            return status == LineHolding || status == LineParked;
        }
        if (IsExtension(party))
        {
            int status = ExtensionStatusLocked(party);
            return status == ExtensionHolding || status == ExtensionParked;
        }
        return false;
    };
    const bool bHoldOrPark = holdsOrParked(party1) || holdsOrParked(party2);
    m_calls.SettleReturnGapLocked();
    for (CCallInfo& info : m_relations)
    {
        if (SamePair(info, party1, party2))
        {
            info.m_bActive = true;
            if (!bHoldOrPark)
                info.m_bHoldQueueActive = false;
            return;
        }
    }

    CCallInfo info;
    info.m_caller1 = party1;
    info.m_caller2 = party2;
    info.m_connectionType = callType;
    info.m_bActive = true;
    info.m_status = RelationshipStatusLocked(party1, party2);
    info.m_initiator = initiator;
    info.m_callId = m_calls.RelationCallIdLocked(party1, party2, info.m_status);
    if (callType != 0)
    {
        for (const CCallInfo& record : m_callerIdList)
        {
            if (record.m_caller1 == info.m_caller2 || record.m_caller1 == info.m_caller1)
            {
                info.m_cidName = record.m_cidName;
                info.m_cidNumber = record.m_cidNumber;
                info.m_connectionType = record.m_connectionType;
            }
        }
    }
    AddItemToRelationsListLocked(info);
    CallSidesLocked(info, out);
}

void CSiteState::AddRelationToList(int party1, int party2, int callType, int initiator)
{
    PV_TRACE("CSiteState::AddRelationToList");
    Publish([&](SiteChangeSet& out) { AddRelationLocked(party1, party2, callType, initiator, out); });
}

void CSiteState::AddStatusToRelationsListLocked(int party, SiteChangeSet& out)
{
    // A working copy of the list, written back at the end.
    std::list<CCallInfo> working = m_relations;
    for (CCallInfo& info : working)
    {
        if ((info.m_caller1 != party && info.m_caller2 != party) || LeftForMailboxLocked(info))
            continue;
        const int newStatus = RelationshipStatusLocked(info.m_caller1, info.m_caller2);
        if (newStatus == info.m_status)
        {
            if (newStatus != RelationshipUnknown)
                PV_LOG << "Relationship status didn't change";
            else
                PV_LOG_ERR << "Relationship status in unknown!";
            continue;
        }
        PV_LOG << "Updating status for relationship " << info.m_caller1 << " (caller1) - " << info.m_caller2
               << " (caller2) - relationship " << RelationshipStatusName(info.m_status) << "(old) "
               << RelationshipStatusName(newStatus) << " (new)";
        if (info.m_status == RelationshipIgnoreVM && newStatus == RelationshipVoiceMail)
        {
            PV_LOG << "forcing to unknown...";
            info.m_status = RelationshipUnknown;
        }
        else
            info.m_status = newStatus;
        CallSidesLocked(info, out);
        // Further calls of the party wait for the clean-up.
        break;
    }
    // The clean-up works on the list as it was before this update; the write-back of the working
    // copy follows it, and the publication's own clean-up settles the list afterwards.
    CleanUpRelationshipsLocked(out);
    m_relations = std::move(working);
}

void CSiteState::CleanUpRelationshipsLocked(SiteChangeSet& out)
{
    m_calls.ForgetEndedIntercomStartsLocked(m_relations);
    // First pass: calls whose status is unknown have ended.
    for (auto it = m_relations.begin(); it != m_relations.end();)
    {
        if (it->m_status != RelationshipUnknown)
        {
            ++it;
            continue;
        }
        out.push_back(SiteChange::CallRemoved{it->m_caller1, it->m_caller2});
        out.push_back(SiteChange::CallRemoved{it->m_caller2, it->m_caller1});
        m_calls.NoteIntercomEndedLocked(*it);
        it = m_relations.erase(it);
    }

    // Second pass: calls that a party left, and statuses that changed. A call left for a mailbox
    // waits for the end of its packet's publication.
    for (auto it = m_relations.begin(); it != m_relations.end();)
    {
        if (LeftForMailboxLocked(*it))
        {
            ++it;
            continue;
        }
        const long c1 = it->m_caller1;
        const long c2 = it->m_caller2;
        const int new1 = ExtensionNewStatusLocked(static_cast<int>(c1));
        const int new2 = ExtensionNewStatusLocked(static_cast<int>(c2));
        auto left = [](int own, int other)
        {
            return (own == ExtensionOffHook || own == ExtensionOnHook) &&
                   (other == ExtensionConnected || other == ExtensionOnHook || other == ExtensionOffHook);
        };
        const bool bEndedFrom1 = left(new1, new2);
        const bool bEndedFrom2 = left(new2, new1);
        if (bEndedFrom1)
        {
            out.push_back(SiteChange::CallRemoved{static_cast<int>(c1), static_cast<int>(c2)});
            out.push_back(SiteChange::CallRemoved{static_cast<int>(c2), static_cast<int>(c1)});
        }
        if (bEndedFrom2)
        {
            out.push_back(SiteChange::CallRemoved{static_cast<int>(c2), static_cast<int>(c1)});
            out.push_back(SiteChange::CallRemoved{static_cast<int>(c1), static_cast<int>(c2)});
        }
        if (bEndedFrom1 || bEndedFrom2)
        {
            m_calls.NoteIntercomEndedLocked(*it);
            it = m_relations.erase(it);
            continue;
        }

        const int newStatus = RelationshipStatusLocked(c1, c2);
        if (newStatus == it->m_status)
        {
            ++it;
            continue;
        }
        it->m_status = newStatus;
        it->m_connectionType = RelationCallType(c1, c2, RelationInboundLocked(c1, c2));
        if (newStatus != RelationshipUnknown)
            CallSidesLocked(*it, out);
        else
            PV_LOG << "skipped sending message, state and type are unknown";
        ++it;
    }
}

void CSiteState::KeepParkedCallsLocked()
{
    for (const CCallInfo& info : m_relations)
    {
        if (info.m_status != RelationshipParked)
            continue;
        // The parked side of the pair: a line (its parker may be parked itself, in a slot of its
        // own, by the extension it called next), else the extension in a slot that waits there for
        // this call (OrbitPartnerOf: its parker may be in a slot too), else the one found in a slot.
        long parkedParty = IsLine(info.m_caller2) ? info.m_caller2 : info.m_caller1;
        int slot = ParkSlotOfLocked(static_cast<int>(parkedParty));
        if (!IsLine(parkedParty))
        {
            auto inSlot = [this](int party) { return ParkSlotOfLocked(party) != 0; };
            auto waitsHere = [&](long party, long other)
            {
                return inSlot(static_cast<int>(party)) &&
                       PartyCallRules::OrbitPartnerOf(m_relations, static_cast<int>(party), inSlot, 0,
                                                      KnownParkerOf(static_cast<int>(party))) == other;
            };
            if (!waitsHere(info.m_caller1, info.m_caller2) && (waitsHere(info.m_caller2, info.m_caller1) || slot == 0))
            {
                parkedParty = info.m_caller2;
                slot = ParkSlotOfLocked(static_cast<int>(info.m_caller2));
            }
        }
        if (slot == 0 && !IsLine(parkedParty))
            parkedParty = 0;
        m_parks.Keep(CParkedCalls::SKeptParkedCall{info, slot, parkedParty, m_calls.CallIdOfLocked(info)});
    }
}

void CSiteState::RestoreParkedCallsLocked(SiteChangeSet& out)
{
    m_calls.SettleReturnGapLocked();
    // The published status of a party: -1 while the PBX has not reported it since the link came.
    auto statusOf = [this](long party)
    {
        if (IsLine(party))
        {
            const int status = LineStatusLocked(static_cast<int>(party));
            return status == LineUnknown || status == LineNotActive ? -1 : status;
        }
        const int status = ExtensionStatusLocked(static_cast<int>(party));
        return status == ExtensionUnknown ? -1 : status;
    };
    for (auto it = m_parks.KeptCalls().begin(); it != m_parks.KeptCalls().end();)
    {
        const CCallInfo& kept = it->info;
        const int s1 = statusOf(kept.m_caller1);
        const int s2 = statusOf(kept.m_caller2);
        // Only the party that was in the slot is the call's parked party: its parker found parked
        // is in a call of its own, parked by another extension (in the slot the call left, when
        // the call ended while the link was away).
        auto parkedNow = [&](long party, int status)
        { return (it->parkedParty == 0 || it->parkedParty == party) && IsParked(party, status); };
        const bool parked = parkedNow(kept.m_caller1, s1) || parkedNow(kept.m_caller2, s2);
        // Neither parked while either is not reported yet: wait for the PBX's report.
        if (!parked && (s1 == -1 || s2 == -1))
        {
            ++it;
            continue;
        }
        const long parkedParty = parkedNow(kept.m_caller1, s1) ? kept.m_caller1 : kept.m_caller2;
        // Found in another slot than it was kept in, the party was taken from its slot and parked
        // again while the link was away, by whoever took it: the PBX reports the slot, not who
        // parked it, so the extension that parked it before is not named its parker again.
        if (parked && it->slot != 0 && ParkSlotOfLocked(static_cast<int>(parkedParty)) != it->slot)
        {
            PV_LOG << "parked in slot " << ParkSlotOfLocked(static_cast<int>(parkedParty)) << ", not in "
                   << it->slot << " as before the PBX link's loss: who parked it is not known: " << kept.Dump();
            it = m_parks.KeptCalls().erase(it);
            continue;
        }
        // After a gap not proven short only the line's identity of before proves the call the same:
        // until then the slot's party is nobody's, and the kept call waits while it stays parked.
        const auto provenSame = [&]
        {
            const auto call =
                IsLine(parkedParty) ? m_calls.LineCallLocked(static_cast<int>(parkedParty)) : std::nullopt;
            return call && !it->callId.IsEmpty() && call->callId == it->callId;
        };
        // An extension parked in its slot has no caller id to prove it: the slot and the party
        // are all the PBX tells, so it goes back to its parker as a call of its own.
        const bool extensionParked = parked && !IsLine(parkedParty);
        if (parked && it->bUnproven && !extensionParked && !provenSame())
        {
            ++it;
            continue;
        }
        // Found in its slot of before after a return proven short, the party waits there for this
        // call: the list, filled again in the PBX's order, no longer tells which of its calls is
        // the newer, so its parker is noted for the rules that read the list.
        if (parked && it->slot != 0 && !it->bUnproven)
            m_parks.NoteRestored(it->slot, static_cast<int>(parkedParty),
                                 static_cast<int>(parkedParty == kept.m_caller1 ? kept.m_caller2 : kept.m_caller1));
        if (parked && std::none_of(m_relations.begin(), m_relations.end(), [&](const CCallInfo& entry)
                                   { return SamePair(entry, kept.m_caller1, kept.m_caller2); }))
        {
            CCallInfo info = kept;
            info.m_status = RelationshipParked;
            info.m_bActive = true;
            // A call kept without its slot may be another call (a gap not proven short has taken
            // the caller id and identity of every kept call already): the caller id is the one the
            // PBX reports for the line from here on, none until it does.
            if (it->bUnproven && extensionParked)
                info.m_callId = m_calls.NewCallIdLocked();
            if (it->slot == 0)
            {
                info.m_cidName = CString();
                info.m_cidNumber = CString();
                info.m_callId = m_calls.NewCallIdLocked();
            }
            PV_LOG << "parked again after the PBX link's return: " << info.Dump();
            m_relations.push_back(info);
            CallSidesLocked(info, out);
        }
        it = m_parks.KeptCalls().erase(it);
    }
}

void CSiteState::CleanUpRelationships()
{
    PV_TRACE("CSiteState::CleanUpRelationships");
    Publish([this](SiteChangeSet& out) { CleanUpRelationshipsLocked(out); });
}

void CSiteState::RemoveRelation(int party1, int party2)
{
    PV_TRACE("CSiteState::RemoveRelation");
    std::lock_guard<std::mutex> lock(m_lock);
    PV_LOG << "trying to remove relation from " << party1 << " to " << party2;
    for (CCallInfo& entry : m_relations)
    {
        if (!SamePair(entry, party1, party2))
            continue;
        PV_LOG << "marking as unknown c1 '" << entry.m_caller1 << "' c2 '" << entry.m_caller2 << "' status "
               << entry.m_status;
        entry.m_status = RelationshipUnknown;
        break;
    }
}

std::vector<CCallInfo> CSiteState::CallsOf(int party)
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<CCallInfo> calls;
    for (const CCallInfo& info : m_relations)
        if (info.m_caller1 == party || info.m_caller2 == party)
            calls.push_back(info);
    return calls;
}

std::list<CCallInfo> CSiteState::GetRelationsList()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_relations;
}

std::vector<int> CSiteState::FindConferencedCalls(int extensionUrl)
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<int> parties;
    for (const CCallInfo& entry : m_relations)
    {
        int other = 0;
        if (entry.m_caller1 == extensionUrl)
            other = entry.m_caller2;
        else if (entry.m_caller2 == extensionUrl)
            other = entry.m_caller1;
        else
            continue;
        if (std::find(parties.begin(), parties.end(), other) == parties.end())
            parties.push_back(other);
    }
    return parties;
}

// ---- The relationship table ----------------------------------------------------------------------

void CSiteState::AddRelationship(const RelationshipStatusStruct& rel)
{
    std::lock_guard<std::mutex> lock(m_lock);
    CRelationshipRules::AddRelationship(m_relationTable, rel);
}

void CSiteState::UpdateRelationshipsOnStatusData(const std::vector<RelationshipStatusStruct>& entries)
{
    Publish(
        [&](SiteChangeSet& out)
        {
            auto isHeldAgainst = [this](int heldParty, int extension)
            {
                std::vector<int> holders = ExtensionsHoldingLocked(heldParty);
                return std::find(holders.begin(), holders.end(), extension) != holders.end();
            };
            // A call both its parties left ends now, before the packet's statuses are published:
            // they would otherwise show it in the statuses of the parties' new calls. A call
            // between extensions ends as any other does, so that a party it ties to a third in the
            // same packet has it handed on (one who hands a caller on and is rung by the next call
            // at once has left it as much as one who hangs up).
            // An extension parked in a slot (its status not yet the packet's) that reports a new
            // partner has left the orbit: taken from it by another extension, or let go and rung at
            // once by a call queued for it.
            auto waitsInOrbit = [this](int32_t party) { return IsExtension(party) && PendingParkedLocked(party); };
            // A caller in a mailbox that the packet ties to a new call has left the mailbox: its
            // call there ends now, or its pair, left in the table, would read as a call of the two
            // again once each rings or talks for another.
            auto inMailbox = [this](int32_t party)
            {
                if (IsExtension(party))
                    return IsInVoiceMail(party, ExtensionStatusLocked(static_cast<int>(party)));
                return IsLine(party) && IsInVoiceMail(party, LineStatusLocked(static_cast<int>(party)));
            };
            std::vector<std::pair<int, int>> ended =
                CRelationshipRules::CallsBothPartiesLeft(m_relations, entries, waitsInOrbit, &m_relationTable);
            for (const auto& pair : CRelationshipRules::CallsLeftFromMailbox(m_relations, entries, inMailbox))
                if (std::find(ended.begin(), ended.end(), pair) == ended.end())
                    ended.push_back(pair);
            for (const auto& [a, b] : ended)
            {
                m_relations.remove_if(
                    [this, a = a, b = b](const CCallInfo& call)
                    {
                        const bool bPair = (call.m_caller1 == a && call.m_caller2 == b) ||
                                           (call.m_caller1 == b && call.m_caller2 == a);
                        if (bPair)
                            m_calls.NoteIntercomEndedLocked(call);
                        return bPair;
                    });
                std::erase_if(m_relationTable,
                              [a = a, b = b](const RelationshipStatusStruct& rel)
                              { return (rel.FromID == a && rel.ToID == b) || (rel.FromID == b && rel.ToID == a); });
                out.push_back(SiteChange::CallRemoved{a, b});
                out.push_back(SiteChange::CallRemoved{b, a});
            }
            CRelationshipRules::UpdateRelationshipsOnStatusData(m_relationTable, entries, isHeldAgainst);
        });
}

void CSiteState::RemoveOtherCallerToExtRelationships(int toID, int fromID)
{
    PV_LOG_DETAIL << "removing relation from " << fromID << " to " << toID;
    Publish(
        [&](SiteChangeSet& out)
        {
            // An extension that takes a call has left a call it sent to a mailbox, but the
            // extension that called it talks on to the mailbox: that call goes on until it ends.
            // Nor has it left a call it parked: the extension it parked waits in the orbit for it.
            // An extension parked by another and now talking with a third was taken from the orbit:
            // its call with the one that parked it has ended, whoever began it. Its pair goes from
            // the table, or two extensions that each talk with someone else would read as talking
            // with each other.
            std::vector<int> goesOn;
            std::vector<int> takenFrom;
            for (CCallInfo& call : m_relations)
            {
                const long other = call.m_caller1 == fromID ? call.m_caller2
                                   : call.m_caller2 == fromID ? call.m_caller1
                                                              : 0;
                if (!other || other == toID || !IsExtension(fromID) || !IsExtension(other))
                    continue;
                const int otherStatus = ExtensionStatusLocked(static_cast<int>(other));
                const bool otherParked = IsParked(other, otherStatus) || PendingParkedLocked(other);
                if ((call.m_status == RelationshipVoiceMail && IsInVoiceMail(other, otherStatus)) ||
                    (call.m_status == RelationshipParked && otherParked))
                    goesOn.push_back(static_cast<int>(other));
                else if (call.m_status == RelationshipParked && !otherParked)
                {
                    PV_LOG << fromID << " was taken from the orbit by " << toID << ": its call with " << other
                           << " has ended";
                    call.m_status = RelationshipUnknown;
                    takenFrom.push_back(static_cast<int>(other));
                }
            }
            for (int parker : takenFrom)
                std::erase_if(m_relationTable,
                              [&](const RelationshipStatusStruct& rel)
                              {
                                  return (rel.FromID == fromID && rel.ToID == parker) ||
                                         (rel.FromID == parker && rel.ToID == fromID);
                              });
            for (const auto& removed :
                 CRelationshipRules::RemoveOtherCallerRelations(m_relationTable, toID, fromID, goesOn))
                out.push_back(removed);
            CRelationshipRules::MarkOtherCallsOfInitiator(m_relations, toID, fromID, RelationshipUnknown, goesOn);
        });
}

void CSiteState::RemoveOtherCOToExtVMRelationships(int toID, int fromID)
{
    PV_LOG_DETAIL << "removing relation from " << fromID << " to " << toID;
    Publish(
        [&](SiteChangeSet& out)
        {
            for (const auto& removed :
                 CRelationshipRules::RemoveOtherRelationsBothWays(m_relationTable, toID, fromID))
                out.push_back(removed);
            CRelationshipRules::MarkOtherCallsOfInitiator(m_relations, toID, fromID, RelationshipIgnoreVM);
        });
}

void CSiteState::RemoveOtherActiveExtToExtVMRelationships(int toID, int fromID)
{
    Publish(
        [&](SiteChangeSet& out)
        {
            const std::vector<RelationshipStatusStruct> ignored =
                CRelationshipRules::MarkActiveExtToExtVMCalls(m_relations, toID, fromID);
            for (const auto& removed : CRelationshipRules::RemoveListedRelations(m_relationTable, ignored))
                out.push_back(removed);
        });
}

void CSiteState::LeaveCallsForMailbox(int toID, int fromID)
{
    Publish(
        [&](SiteChangeSet& out)
        {
            auto isCall = [this](int party1, int party2)
            {
                return std::any_of(m_relations.begin(), m_relations.end(),
                                   [&](const CCallInfo& entry) { return SamePair(entry, party1, party2); });
            };
            // A pair with a call ends with the call, once the line's status is out; the consoles
            // hear of a pair without one at once.
            for (const auto& removed :
                 CRelationshipRules::RemoveOtherRelationsBothWays(m_relationTable, toID, fromID))
                if (!isCall(removed.userParty, removed.removedParty))
                    out.push_back(removed);
            CRelationshipRules::MarkOtherCallsOfParty(m_relations, toID, fromID, RelationshipIgnoreVM);
            for (const CCallInfo& entry : m_relations)
            {
                if (entry.m_status != RelationshipIgnoreVM || (entry.m_caller1 != fromID && entry.m_caller2 != fromID) ||
                    LeftForMailboxLocked(entry))
                    continue;
                if (m_leftForMailbox.size() >= kMaxLeftForMailbox)
                {
                    PV_LOG_ERR << "too many calls left for a mailbox at once: " << entry.Dump()
                               << " is judged by its parties' statuses as they come";
                    continue;
                }
                m_leftForMailbox.emplace_back(entry.m_caller1, entry.m_caller2);
            }
        });
}

bool CSiteState::LeftForMailboxLocked(const CCallInfo& info) const
{
    return std::any_of(m_leftForMailbox.begin(), m_leftForMailbox.end(), [&](const std::pair<long, long>& left)
                       { return SamePair(info, left.first, left.second); });
}

std::vector<RelationshipStatusStruct> CSiteState::GetRelationships()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return CRelationshipRules::GetRelationships(m_relationTable);
}

void CSiteState::ForgetLinkState()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_relationTable.clear();
    m_leftForMailbox.clear();
    m_resources.resetContent();
}

void CSiteState::PublishRelationships()
{
    PV_TRACE("CSiteState::PublishRelationships");
    Publish(
        [&](SiteChangeSet& out)
        {
            auto lineCallType = [this](int line)
            {
                int box = 0;
                int jack = 0;
                if (!LineNumberToBoxAndJack(line, box, jack))
                    return static_cast<int>(CallTypeNone);
                return static_cast<int>(LineInboundLocked(box - 1, jack - 1) ? CallTypeInbound
                                                                             : CallTypeOutbound);
            };
            auto isConnected = [this](int extension)
            { return ExtensionStatusLocked(extension) == ExtensionConnected; };
            CRelationshipRules::Publication publication = CRelationshipRules::Publish(
                CRelationshipRules::GetRelationships(m_relationTable), lineCallType, isConnected);
            for (const auto& call : publication.calls)
                AddRelationLocked(call.party1, call.party2, call.callType, call.initiator, out);
            if (!publication.triples.empty())
                out.push_back(SiteChange::Relationships{std::move(publication.triples)});
            // The packet's statuses are out, the lines' among them: the calls the lines left for a
            // mailbox end now.
            for (CCallInfo& info : m_relations)
                if (LeftForMailboxLocked(info))
                    info.m_status = RelationshipUnknown;
            m_leftForMailbox.clear();
            CleanUpRelationshipsLocked(out);
            // A pair the reports did not tie again once both its parties' statuses came has ended.
            auto reported = [this](int party)
            { return ExtensionTableIndex(party) < 0 || ExtensionStatusLocked(party) != 0; };
            m_calls.ForgetReportedIntercomsLocked(reported);
        });
}
