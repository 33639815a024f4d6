#include "RelationshipRules.h"

#include "Logger.h"
#include "NumberingPlan.h"
#include "PartyCallRules.h"
#include "StatusVocabularies.h"

#include <algorithm>
#include <map>
#include <set>

namespace
{
// Each party's partner as a status packet reports it.
std::map<int32_t, int32_t> PartnersIn(const std::vector<RelationshipStatusStruct>& entries)
{
    std::map<int32_t, int32_t> partnerOf;
    for (const auto& p : entries)
        partnerOf[p.FromID] = p.ToID;
    return partnerOf;
}

// The party reports a partner other than the call's other party, and that partner reports the
// party back: the two are tied by a new call (a mailbox or a park slot reports no partner).
bool TiedByANewCall(const std::map<int32_t, int32_t>& partnerOf, int32_t party, int32_t other)
{
    auto it = partnerOf.find(party);
    if (it == partnerOf.end() || it->second == 0 || it->second == other)
        return false;
    auto back = partnerOf.find(it->second);
    return back != partnerOf.end() && back->second == party;
}
} // namespace

void CRelationshipRules::AddRelationship(Table& table, const RelationshipStatusStruct& rel)
{
    PV_TRACE("CRelationshipRules::AddRelationship");
    PV_LOG_DETAIL << "adding relation from '" << rel.FromID << "' to '" << rel.ToID << "' initiator '"
                  << rel.initiator << "'";
    bool matched = false;
    for (auto& stored : table)
    {
        const bool same = stored.FromID == rel.FromID && stored.ToID == rel.ToID;
        const bool reverse = stored.FromID == rel.ToID && stored.ToID == rel.FromID;
        if (!same && !reverse)
            continue;
        matched = true;
        if (stored.initiator == rel.initiator)
        {
            PV_LOG_DETAIL << "same relation already existing, not readding...";
        }
        else
        {
            PV_LOG_DETAIL << "different initiator id found, updating, new value is " << rel.initiator;
            stored.initiator = rel.initiator;
        }
    }
    if (!matched)
        table.push_back(rel);
}

void CRelationshipRules::UpdateRelationshipsOnStatusData(Table& table,
                                                         const std::vector<RelationshipStatusStruct>& entries,
                                                         const HeldAgainstTest& isHeldAgainst)
{
    PV_TRACE("CRelationshipRules::UpdateRelationshipsOnStatusData");
    // Parties that report their own state in this packet.
    std::set<int32_t> reported;
    for (const auto& p : entries)
        reported.insert(p.FromID);
    for (const auto& p : entries)
    {
        if (p.ToID == 0)
        {
            // The party reports no partner: every relationship it had has ended, except that a
            // party held against it stays held, unless the held party reports its own state in
            // the same packet (it is then tied again to whom it reports).
            for (auto q = table.begin(); q != table.end();)
            {
                const bool involved = q->FromID == p.FromID || q->ToID == p.FromID;
                const bool stillHeld = q->ToID == p.FromID && !reported.count(q->FromID) && isHeldAgainst &&
                                       isHeldAgainst(q->FromID, q->ToID);
                if (involved && !stillHeld)
                {
                    PV_LOG_DETAIL << "erasing ended relation from " << q->FromID << " initiator "
                                  << q->initiator << " to " << q->ToID;
                    q = table.erase(q);
                }
                else
                {
                    ++q;
                }
            }
            continue;
        }
        bool erased = false;
        for (auto q = table.begin(); q != table.end(); ++q)
        {
            if (p.FromID == q->FromID && p.ToID == q->ToID)
            {
                PV_LOG_DETAIL << "erasing relation from " << q->FromID << " initiator " << q->initiator
                              << " to " << q->ToID;
                table.erase(q);
                erased = true;
                break;
            }
            if (p.FromID == q->ToID && p.ToID == q->FromID)
            {
                PV_LOG_DETAIL << "erasing reverse relation from " << q->FromID << " initiator "
                              << q->initiator << " to " << q->ToID;
                table.erase(q);
                erased = true;
                break;
            }
        }
        if (!erased)
            PV_LOG_DETAIL << "relation not found for update from '" << p.FromID << "' to '" << p.ToID
                          << "' initiator '" << p.initiator << "'";
    }
}

std::vector<std::pair<int, int>>
CRelationshipRules::CallsBothPartiesLeft(const std::list<CCallInfo>& calls,
                                         const std::vector<RelationshipStatusStruct>& entries,
                                         const std::function<bool(int32_t)>& waitsInOrbit,
                                         const Table* tiedBefore)
{
    std::map<int32_t, int32_t> partnerOf = PartnersIn(entries);
    auto leftFor = [&](int32_t party, int32_t other) { return TiedByANewCall(partnerOf, party, other); };
    std::vector<std::pair<int, int>> ended;
    for (const CCallInfo& call : calls)
    {
        if (call.m_status == RelationshipUnknown || call.m_status == RelationshipVoiceMail ||
            call.m_status == RelationshipIgnoreVM)
            continue;
        const int32_t a = call.m_caller1;
        const int32_t b = call.m_caller2;
        if (call.m_status == RelationshipParked)
        {
            // The parker left at the park. The party waiting in the slot, tied to another party that
            // reports it back, has left the slot too, and the call is over whatever the parker does
            // meanwhile (rings for its next call, holds one): a line, which waits there with no
            // partner, or an extension still parked (waitsInOrbit), taken from the orbit by another
            // or let go and rung at once by a call queued for it. Back with its parker, the parked
            // party reports the parker itself, and the call goes on.
            // An extension parked for a call of its own with a third party (the extension that
            // parked it) waits in the orbit for that call, not for this one (OrbitPartnerOf): it
            // parked this call's party before it was parked in turn, and its leaving the orbit
            // (taken back by its own parker) leaves this call parked.
            auto waitsForAnother = [&](int32_t party, int32_t other)
            {
                const int partner = PartyCallRules::OrbitPartnerOf(calls, party, waitsInOrbit, other);
                return partner != 0 && partner != other;
            };
            auto leftSlot = [&](int32_t party, int32_t other)
            {
                if (IsValidLine(party))
                    return leftFor(party, other);
                return waitsInOrbit && waitsInOrbit(party) && !waitsForAnother(party, other) && leftFor(party, other);
            };
            if (leftSlot(a, b) || leftSlot(b, a))
            {
                PV_LOG_DETAIL << "the parked call of " << a << " and " << b << " ended: they report "
                              << partnerOf[a] << " and " << partnerOf[b];
                ended.emplace_back(a, b);
            }
            continue;
        }
        // A held party reports its holder, so a call still on hold never gets here: the hold
        // queues, reported after the statuses, may still name a hold that this packet ended.
        // An extension rung by a line rings for one call at a time: one that reports another call
        // has turned the line away, and the line that goes on ringing another member of its ring
        // group names that member, whose own report of the line came before this packet.
        auto lineRingsAnother = [&](int32_t line, int32_t extension)
        {
            auto it = partnerOf.find(line);
            if (call.m_status != RelationshipRinging || !tiedBefore || !IsValidLine(line) ||
                !IsValidExtension(extension) || it == partnerOf.end() || it->second == 0 ||
                it->second == extension || !IsValidExtension(it->second) || partnerOf.count(it->second))
                return false;
            return std::any_of(tiedBefore->begin(), tiedBefore->end(),
                               [&](const RelationshipStatusStruct& rel)
                               { return (rel.FromID == it->second && rel.ToID == line) ||
                                        (rel.FromID == line && rel.ToID == it->second); });
        };
        const bool aLeft = leftFor(a, b) || lineRingsAnother(a, b);
        const bool bLeft = leftFor(b, a) || lineRingsAnother(b, a);
        if (!aLeft || !bLeft)
            continue;
        PV_LOG_DETAIL << "the call of " << a << " and " << b << " ended: they report " << partnerOf[a] << " and "
                      << partnerOf[b];
        ended.emplace_back(a, b);
    }
    return ended;
}

std::vector<std::pair<int, int>>
CRelationshipRules::CallsLeftFromMailbox(const std::list<CCallInfo>& calls,
                                         const std::vector<RelationshipStatusStruct>& entries,
                                         const std::function<bool(int32_t)>& inMailbox)
{
    std::vector<std::pair<int, int>> ended;
    if (!inMailbox)
        return ended;
    std::map<int32_t, int32_t> partnerOf = PartnersIn(entries);
    auto tiedElsewhere = [&](int32_t party, int32_t other) { return TiedByANewCall(partnerOf, party, other); };
    for (const CCallInfo& call : calls)
    {
        if (call.m_status != RelationshipVoiceMail)
            continue;
        const int32_t a = call.m_caller1;
        const int32_t b = call.m_caller2;
        if ((inMailbox(a) && tiedElsewhere(a, b)) || (inMailbox(b) && tiedElsewhere(b, a)))
        {
            PV_LOG_DETAIL << "the call of " << a << " and " << b << " in a mailbox ended: they report "
                          << partnerOf[a] << " and " << partnerOf[b];
            ended.emplace_back(a, b);
        }
    }
    return ended;
}

bool CRelationshipRules::RelationshipDuplicatesFound(const Table& table, uint16_t from, uint16_t to)
{
    PV_TRACE("CRelationshipRules::RelationshipDuplicatesFound");
    const int32_t f = from;
    const int32_t t = to;
    for (const auto& r : table)
    {
        if ((r.FromID == f && r.ToID == t) || (r.FromID == t && r.ToID == f))
            return true;
    }
    return false;
}

CRelationshipRules::Table CRelationshipRules::GetRelationships(const Table& table)
{
    PV_TRACE("CRelationshipRules::GetRelationships");
    std::vector<RelationshipStatusStruct> snapshot;
    snapshot.reserve(table.size());
    for (const auto& r : table)
    {
        RelationshipStatusStruct copy;
        copy.ToID = r.ToID;
        copy.FromID = r.FromID;
        copy.initiator = 0;
        snapshot.push_back(copy);
    }
    return snapshot;
}

// The scans below log what they change, never each entry they look at: one status packet of a few
// thousand entries would otherwise write millions of lines (the table is scanned once per entry).
std::vector<CRelationshipRules::RemovedRelation>
CRelationshipRules::RemoveOtherCallerRelations(Table& table, int toID, int fromID, const std::vector<int>& spared)
{
    PV_TRACE("CRelationshipRules::RemoveOtherCallerRelations");
    std::vector<RemovedRelation> removed;
    for (auto r = table.begin(); r != table.end();)
    {
        if (r->FromID == fromID && r->ToID != toID &&
            std::find(spared.begin(), spared.end(), r->ToID) == spared.end())
        {
            PV_LOG_DETAIL << "removing from to" << r->FromID << " " << r->ToID;
            removed.push_back(RemovedRelation{r->ToID, r->FromID});
            r = table.erase(r);
            continue;
        }
        ++r;
    }
    return removed;
}

std::vector<CRelationshipRules::RemovedRelation>
CRelationshipRules::RemoveOtherRelationsBothWays(Table& table, int toID, int fromID)
{
    PV_TRACE("CRelationshipRules::RemoveOtherRelationsBothWays");
    std::vector<RemovedRelation> removed;
    for (auto r = table.begin(); r != table.end();)
    {
        if (r->FromID == fromID && r->ToID != toID)
        {
            PV_LOG_DETAIL << "removing from to" << r->FromID << " " << r->ToID;
            removed.push_back(RemovedRelation{r->ToID, r->FromID});
            r = table.erase(r);
            continue;
        }
        if (r->ToID == fromID && r->FromID != toID)
        {
            PV_LOG_DETAIL << "removing reverse from to" << r->FromID << " " << r->ToID;
            removed.push_back(RemovedRelation{r->FromID, r->ToID});
            r = table.erase(r);
            continue;
        }
        ++r;
    }
    return removed;
}

std::vector<CRelationshipRules::RemovedRelation>
CRelationshipRules::RemoveListedRelations(Table& table, const Table& relations)
{
    PV_TRACE("CRelationshipRules::RemoveListedRelations");
    std::vector<RemovedRelation> removed;
    for (const auto& e : relations)
    {
        for (auto r = table.begin(); r != table.end();)
        {
            if (r->FromID == e.FromID && r->ToID == e.ToID)
            {
                PV_LOG_DETAIL << "removing from to" << r->FromID << " " << r->ToID;
                removed.push_back(RemovedRelation{r->ToID, r->FromID});
                r = table.erase(r);
                continue;
            }
            if (r->ToID == e.FromID && r->FromID == e.ToID)
            {
                PV_LOG_DETAIL << "removing reverse from to" << r->FromID << " " << r->ToID;
                removed.push_back(RemovedRelation{r->FromID, r->ToID});
                r = table.erase(r);
                continue;
            }
            ++r;
        }
    }
    return removed;
}

void CRelationshipRules::MarkOtherCallsOfInitiator(std::list<CCallInfo>& calls, int toID, int fromID,
                                                   int status, const std::vector<int>& spared)
{
    const char* text =
        status == RelationshipIgnoreVM ? "marking as RelationshipIgnoreVM" : "marking as unkown";
    auto isSpared = [&spared](long party) { return std::find(spared.begin(), spared.end(), party) != spared.end(); };
    for (auto& c : calls)
    {
        if ((c.m_caller1 == fromID && isSpared(c.m_caller2)) || (c.m_caller2 == fromID && isSpared(c.m_caller1)))
            continue;
        if (c.m_caller1 == fromID && c.m_caller1 == c.m_initiator)
        {
            if (c.m_caller2 != toID)
            {
                PV_LOG_DETAIL << text << " c1 " << c.m_caller1 << " c2 " << c.m_caller2;
                c.m_status = status;
            }
            continue;
        }
        if (c.m_caller2 == fromID && c.m_caller2 == c.m_initiator && c.m_caller1 != toID)
        {
            PV_LOG_DETAIL << text << " reverse c1 " << c.m_caller1 << " c2 " << c.m_caller2;
            c.m_status = status;
        }
    }
}

void CRelationshipRules::MarkOtherCallsOfParty(std::list<CCallInfo>& calls, int toID, int fromID, int status)
{
    for (auto& c : calls)
    {
        const bool bOther = (c.m_caller1 == fromID && c.m_caller2 != toID) || (c.m_caller2 == fromID && c.m_caller1 != toID);
        if (!bOther)
            continue;
        PV_LOG_DETAIL << "marking as " << RelationshipStatusName(status) << " c1 " << c.m_caller1 << " c2 "
                      << c.m_caller2;
        c.m_status = status;
    }
}

std::vector<RelationshipStatusStruct>
CRelationshipRules::MarkActiveExtToExtVMCalls(std::list<CCallInfo>& calls, int toID, int fromID)
{
    std::vector<RelationshipStatusStruct> collected;
    auto active = [](const CCallInfo& c)
    { return c.m_status == RelationshipConnected || c.m_status == RelationshipVoiceMail; };
    for (auto& c : calls)
    {
        if (c.m_caller1 == fromID && c.m_caller1 == c.m_initiator)
        {
            if (c.m_caller2 != toID && active(c))
            {
                PV_LOG_DETAIL << "marking as RelationshipIgnoreVM c1 " << c.m_caller1 << " c2 "
                              << c.m_caller2;
                c.m_status = RelationshipIgnoreVM;
                RelationshipStatusStruct rel;
                rel.ToID = c.m_caller2;
                rel.FromID = c.m_caller1;
                rel.initiator = c.m_initiator;
                collected.push_back(rel);
            }
            continue;
        }
        if (c.m_caller2 == fromID && c.m_caller2 == c.m_initiator && c.m_caller1 != toID && active(c))
        {
            PV_LOG_DETAIL << "marking as RelationshipIgnoreVM reverse c1 " << c.m_caller1 << " c2 "
                          << c.m_caller2;
            c.m_status = RelationshipIgnoreVM;
            RelationshipStatusStruct rel;
            rel.ToID = c.m_caller2;
            rel.FromID = c.m_caller1;
            rel.initiator = c.m_initiator;
            collected.push_back(rel);
        }
    }
    return collected;
}

CRelationshipRules::Publication CRelationshipRules::Publish(const Table& snapshot,
                                                            const LineCallType& lineCallType,
                                                            const IsConnected& isConnected)
{
    PV_LOG_DETAIL << "Beginning of RelationshipStatusStruct";
    Publication out;
    for (size_t i = 0; i < snapshot.size(); ++i)
    {
        const int T = snapshot[i].ToID;
        const int F = snapshot[i].FromID;
        PV_LOG_DETAIL << "ToID: " << T << ", FromID: " << F << ", element: " << i;
        if (IsValidLine(T) && IsValidExtension(F))
        {
            // A row's first party is the one the PBX named first; the caller on an inbound line
            // starts its call all the same (a report of every status, as after a return of the
            // link, names the extensions first), so that the line's answer elsewhere, out of an
            // orbit among others, ends the call too.
            const int callType = lineCallType(T);
            if (!isConnected(F))
                out.triples.push_back(RelationshipStatusTriple{F, T, callType});
            out.calls.push_back({F, T, callType, callType == CallTypeInbound ? T : F});
        }
        else if (IsValidLine(F) && IsValidExtension(T))
        {
            const int callType = lineCallType(F);
            if (!isConnected(T))
                out.triples.push_back(RelationshipStatusTriple{T, F, callType});
            out.calls.push_back({T, F, callType, F});
        }
        else if (IsValidExtension(T) && IsValidExtension(F))
        {
            if (!isConnected(F))
                out.triples.push_back(RelationshipStatusTriple{F, T, CallTypeIntercom});
            if (!isConnected(T))
                out.triples.push_back(RelationshipStatusTriple{T, F, CallTypeIntercom});
            out.calls.push_back({T, F, CallTypeIntercom, F});
        }
        else if (IsValidLine(T) && IsValidLine(F))
        {
            const int callType = lineCallType(F);
            out.triples.push_back(RelationshipStatusTriple{F, T, callType});
            out.calls.push_back({T, F, callType, F});
        }
        else if ((IsValidLine(F) && IsValidGeneralMailbox(T)) || (IsValidLine(T) && IsValidGeneralMailbox(F)))
        {
            // A line in a general mailbox is in no call; the consoles learn which mailbox it is in.
            const int line = IsValidLine(F) ? F : T;
            const int mailbox = line == F ? T : F;
            out.triples.push_back(RelationshipStatusTriple{mailbox, line, lineCallType(line)});
        }
    }
    PV_LOG_DETAIL << "End of RelationshipStatusStruct";
    return out;
}
