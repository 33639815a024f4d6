// My calls' inference of each party's call from the order of the call reports (see the header).
#include "MyCallsInference.h"

#include "ConsoleVocabulary.h"
#include "Logger.h"
#include "NumberingPlan.h"

#include <algorithm>

using namespace ConsoleProtocol;

bool CMyCallsInference::FollowCallReport(const SCallInfoSystem& info, HoldQueueMap& queues, HoldQueueMap& newQueues)
{
    const int callee = info.party;
    const int connectedTo = info.otherParty;
    if (!info.callId || info.callId->IsEmpty())
        return false;
    const CString& callId = *info.callId;
    // The first report this console has of the call: neither party was reported in it before.
    bool firstHeard = true;
    for (int party : {callee, connectedTo})
        if (auto known = m_partyCallIds.find(party); known != m_partyCallIds.end() && known->second == callId)
            firstHeard = false;
    // The Communications Manager tells a call as a pair of sides, one per party, in either
    // order: the second side of a call first heard of in the first is first heard of too.
    const bool otherSideOfFirstHeard = m_firstHeardSide && m_firstHeardSide->callId == callId &&
                                       m_firstHeardSide->party == connectedTo &&
                                       m_firstHeardSide->otherParty == callee;
    m_firstHeardSide.reset();
    if (otherSideOfFirstHeard)
        firstHeard = true;
    else if (firstHeard)
        m_firstHeardSide = SFirstHeardSide{callId, callee, connectedTo};
    for (int party : {callee, connectedTo})
    {
        const int other = party == callee ? connectedTo : callee;
        if (ParkedItBefore(party, other, info.status))
            continue;
        FollowCallOfParty(party, other, callId, info.duration, queues, newQueues);
        if (IsValidLine(party) || IsValidExtension(party))
            m_partyCallPartners[party] = other;
    }
    return firstHeard;
}

void CMyCallsInference::LinkParties(const SCallInfoSystem& info)
{
    const int callee = info.party;
    const int connectedTo = info.otherParty;
    // A held or parked party is in no call with the one that holds or parked it, nor a party in a
    // mailbox with the one that sent it there: their link ends, and the tooltip of the party left
    // tells the call it is in (the next one it takes). The Communications Manager reports every
    // call again after a return, in any order: the links come out as they were before it.
    auto linkable = [](int party) { return IsValidLocalExtension(party) || IsValidLine(party); };
    if (!linkable(callee) || !linkable(connectedTo))
        return;
    // Every console hears whom a parked call was parked by: the parked party's tooltip names it.
    // A line is the parked side of its pair; of two extensions, the one that waits in an orbit for
    // this call (see WaitsInOrbitFor). The Communications Manager tells the call before the
    // party's status (and may before its slot): where that leaves it open, they tell it.
    m_parkedCallPartners.erase(callee);
    if (info.status == RelationshipParked && IsValidExtension(connectedTo))
    {
        if (WaitsInOrbitFor(callee, connectedTo))
            m_site.SetParker(callee, connectedTo);
        else if (IsValidExtension(callee))
            m_parkedCallPartners[callee] = connectedTo;
    }
    // Likewise whose mailbox a line is in: the call in a mailbox links its parties to no one.
    if (info.status == RelationshipVoiceMail && IsValidLine(callee))
        m_site.SetMailboxOf(callee, connectedTo);
    if (info.status == RelationshipHolding || info.status == RelationshipParked ||
        info.status == RelationshipVoiceMail || info.status == RelationshipIgnoreVM)
    {
        int partner = 0;
        if (m_site.GetCallTimeRecordsParty(callee, partner) && partner == connectedTo)
            m_site.UpdateCallTimeRecords(false, callee, -1);
        return;
    }
    m_site.UpdateCallTimeRecords(true, callee, connectedTo, info.status == RelationshipConnected, info.duration,
                                 info.status == RelationshipRinging, info.callId.value_or(CString()));
}

void CMyCallsInference::OnExtensionStatus(int party, int status)
{
    if (status == ExtensionParked)
        NameParkerOnceKnown(party);
    else
        m_parkedCallPartners.erase(party);
}

bool CMyCallsInference::InAnotherCallThan(int party, const CString& call, const HoldQueueMap& queues) const
{
    auto reported = m_partyCallIds.find(party);
    if (call.IsEmpty() || reported == m_partyCallIds.end() || reported->second == call)
        return false;
    // A line that waits in the party's queue is in no call with it yet: an extension parked for
    // the row's call still waits there for it while callers queue for it.
    const auto partner = m_partyCallPartners.find(party);
    HoldQueueEntry entry;
    return partner == m_partyCallPartners.end() || !IsValidLine(partner->second) ||
           !FindExistingHoldQueueEntry(party, partner->second, entry, queues) || !entry.queued;
}

void CMyCallsInference::NoteTakeBack(int party)
{
    const auto reported = m_partyCallIds.find(party);
    m_callOfPartyAtTakeBack[party] = reported != m_partyCallIds.end() ? reported->second : CString();
}

std::optional<CString> CMyCallsInference::CallTakenFromTheOrbit(int party, const CString& rowCallId)
{
    const auto before = m_callOfPartyAtTakeBack.find(party);
    if (before == m_callOfPartyAtTakeBack.end())
        return std::nullopt;
    const CString atTakeBack = before->second;
    m_callOfPartyAtTakeBack.erase(before);
    const auto reported = m_partyCallIds.find(party);
    if (!rowCallId.IsEmpty() || reported == m_partyCallIds.end() || reported->second == atTakeBack)
        return std::nullopt;
    return reported->second;
}

bool CMyCallsInference::WaitsInOrbit(int party) const
{
    if (m_site.IsParked(party))
        return true;
    if (IsValidExtension(party))
        return m_site.GetExtensionMapData(0, party).m_status == ExtensionParked;
    return IsValidLine(party) && m_site.GetLineMapData(party).m_status == LineParked;
}

bool CMyCallsInference::ParkedItBefore(int party, int other, int status) const
{
    if (status != RelationshipParked || !WaitsInOrbit(party) || !WaitsInOrbit(other))
        return false;
    const auto partner = m_partyCallPartners.find(party);
    return partner != m_partyCallPartners.end() && partner->second != other && !WaitsInOrbit(partner->second);
}

void CMyCallsInference::NameParkerOnceKnown(int party)
{
    const auto pending = m_parkedCallPartners.find(party);
    if (m_site.RecordsTold() || pending == m_parkedCallPartners.end() || !WaitsInOrbitFor(party, pending->second))
        return;
    PV_LOG << "the party " << party << " waits in its orbit, parked by " << pending->second;
    m_site.SetParker(party, pending->second);
    m_parkedCallPartners.erase(pending);
}

bool CMyCallsInference::WaitsInOrbitFor(int party, int other) const
{
    if (IsValidLine(party))
        return true;
    if (!IsValidExtension(party) || m_site.GetExtensionMapData(0, party).m_status != ExtensionParked)
        return false;
    if (!WaitsInOrbit(other))
        return true;
    // Both wait in orbits: one of them parked the other before it was parked in turn, and a party
    // parks no one while it waits. The report of their call says nothing of which one it was.
    if (const int parker = m_site.GetParker(party); parker != 0)
        return parker == other;
    if (m_site.GetParker(other) == party || ParkedItBefore(party, other, RelationshipParked))
        return false;
    if (ParkedItBefore(other, party, RelationshipParked))
        return true;
    // Else the one parked first is the parked one: the other was still free to park it. Waits a
    // second or so apart tell nothing (each is whole seconds and a moment old), and neither is named.
    std::optional<int64_t> partySince;
    std::optional<int64_t> otherSince;
    for (const auto& [slot, parked] : m_site.GetParkMap())
    {
        if (parked.party == party)
            partySince = parked.since;
        else if (parked.party == other)
            otherSince = parked.since;
    }
    return partySince && otherSince && *otherSince - *partySince > CSiteModel::kParkWaitSlackSeconds;
}

void CMyCallsInference::FollowCallOfParty(int party, int other, const CString& callId, int duration,
                                          HoldQueueMap& queues, HoldQueueMap& newQueues)
{
    if (!IsValidLine(party) && !IsValidExtension(party))
        return;
    auto [known, fresh] = m_partyCallIds.try_emplace(party, callId);
    if (fresh || known->second == callId)
        return;
    known->second = callId;
    // Told calls say since when each party waits.
    if (m_site.RecordsTold())
        return;
    const int64_t callStart = Now() - std::max(duration, 0);
    // The party waits in the queue of the other party of its new call only: a call with another
    // party (a line queued for a held extension) does not start its hold anew.
    for (HoldQueueMap* map : {&queues, &newQueues})
    {
        const auto queue = map->find(other);
        if (queue == map->end())
            continue;
        for (HoldQueueEntry& entry : queue->second)
            if (entry.number == party && entry.since < callStart)
            {
                PV_LOG << "the party " << party << " waits at " << other << " in the call " << callId << ", "
                       << duration << " s old: its wait counts from then";
                entry.since = callStart;
            }
    }
}
