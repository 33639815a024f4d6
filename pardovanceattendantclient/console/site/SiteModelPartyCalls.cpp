// CSiteModel: the call each party is in, as the Communications Manager tells it (PartyCallStatus),
// and the readings of it the tooltips and clocks take. Here too the points that choose between the
// told calls and those CInferredCalls infers for a Communications Manager that tells none.
#include "SiteModel.h"

#include "ConsoleVocabulary.h"
#include "Logger.h"
#include "NumberingPlan.h"

#include <algorithm>

using namespace ConsoleProtocol;

void CSiteModel::OnPartyCallStatus(const SPartyCallStatus& status)
{
    PV_TRACE("CSiteModel::OnPartyCallStatus");
    // The told calls take over from the inferred ones.
    if (!m_bRecordsTold)
        m_inferred.Forget();
    m_bRecordsTold = true;
    const int64_t now = m_clock ? m_clock() : 0;
    int unknownParties = 0;
    int unknownRoles = 0;
    // The parties whose answer changed: at most one per entry.
    std::vector<int> changed;
    for (const SPartyCallStatus::Entry& entry : status.entries)
    {
        const int party = entry.party;
        // One record per party of the directory: a party it does not know has no tile to show it.
        const bool known = (IsValidExtension(party) && m_siteDirectory.FindExtension(party)) ||
                           (IsValidLine(party) && m_siteDirectory.FindLine(party));
        if (!known)
        {
            ++unknownParties;
            continue;
        }
        if (entry.role < PartyCallNone || entry.role >= PARTY_CALL_ROLE_COUNT)
        {
            ++unknownRoles;
            continue;
        }
        const auto role = static_cast<EPartyCallRole>(entry.role);
        // The party's record names the party it talks with or rings, as the commands on it read.
        const bool linked = role == PartyCallTalking || role == PartyCallRinging;
        SetItemDetails(party, linked && entry.otherParty != 0 ? static_cast<int>(entry.otherParty) : -1);
        const PartyCall told{role, entry.otherParty, entry.callId, entry.parkSlot,
                             now - std::max<int64_t>(entry.seconds, 0)};
        const PartyCall* before = PartyCallOf(party);
        const bool same = before ? role != PartyCallNone && before->role == told.role && before->other == told.other &&
                                       before->callId == told.callId && before->slot == told.slot
                                 : role == PartyCallNone;
        if (!same)
            changed.push_back(party);
        if (role == PartyCallNone)
        {
            m_partyCalls.erase(party);
            continue;
        }
        m_partyCalls[party] = told;
    }
    if (unknownParties > 0)
        PV_LOG_ERR << "PartyCallStatus names " << unknownParties << " parties the site does not know; left out";
    if (unknownRoles > 0)
        PV_LOG_ERR << "PartyCallStatus gives " << unknownRoles << " records a role not known; left out";
    if (m_pCalls && !changed.empty())
        m_pCalls->OnPartyCallsChanged(changed);
}

const CSiteModel::PartyCall* CSiteModel::PartyCallOf(int party) const
{
    const auto it = m_partyCalls.find(party);
    return it == m_partyCalls.end() ? nullptr : &it->second;
}

CString CSiteModel::PartyCallClock(int party) const
{
    const PartyCall* call = PartyCallOf(party);
    if (!call || !m_clock)
        return CString();
    const CString text = FormatCallDuration(std::max<int64_t>(m_clock() - call->since, 0));
    return text == "00:00" ? CString() : " (" + text + ")";
}

int CSiteModel::CallPartnerOf(int party) const
{
    if (RecordsTold())
    {
        const PartyCall* call = PartyCallOf(party);
        return call && (call->role == PartyCallTalking || call->role == PartyCallRinging) ? call->other : 0;
    }
    int partner = 0;
    m_inferred.PartnerOf(party, partner);
    return partner;
}

namespace
{
// The other party of the party's told call when it is in that role (0: in another, or none).
int OtherIn(const CSiteModel::PartyCall* call, EPartyCallRole role)
{
    return call && call->role == role ? call->other : 0;
}
} // namespace

int64_t CSiteModel::ParkedSince(const ParkedCallInfo& parked) const
{
    if (!RecordsTold())
        return parked.since;
    const PartyCall* call = PartyCallOf(parked.party);
    return call && call->role == PartyCallParkedBy ? call->since : parked.since;
}

int CSiteModel::GetParker(int party) const
{
    return RecordsTold() ? OtherIn(PartyCallOf(party), PartyCallParkedBy) : m_inferred.ParkerOf(party);
}

int CSiteModel::GetMailboxOf(int party) const
{
    return RecordsTold() ? OtherIn(PartyCallOf(party), PartyCallInMailbox) : m_inferred.MailboxOf(party);
}

int CSiteModel::HolderOf(int party) const
{
    return RecordsTold() ? OtherIn(PartyCallOf(party), PartyCallHeldBy) : m_inferred.HolderOf(party);
}

int CSiteModel::ParkSlotOf(int party) const
{
    if (RecordsTold())
    {
        const PartyCall* call = PartyCallOf(party);
        return call && call->role == PartyCallParkedBy ? call->slot : 0;
    }
    int slot = 0;
    GetParkSlot(party, slot);
    return slot;
}

// ---- What the calls are inferred from, while no call records are told.

void CSiteModel::UpdateCallTimeRecords(bool bAdd, int caller1, int caller2, bool talking, int duration, bool ringing,
                                       const CString& callId)
{
    if (!RecordsTold())
        m_inferred.UpdateLinks(bAdd, caller1, caller2, talking, duration, ringing, callId);
}

void CSiteModel::ParseLinkCallRecords()
{
    if (!RecordsTold())
        m_inferred.MendLinks();
}

void CSiteModel::SetParker(int party, int parker)
{
    if (!RecordsTold())
        m_inferred.SetParker(party, parker);
}

void CSiteModel::SetMailboxOf(int party, int mailbox)
{
    if (!RecordsTold())
        m_inferred.SetMailboxOf(party, mailbox);
}

void CSiteModel::ForgetPartyCalls()
{
    m_partyCalls.clear();
    m_bRecordsTold = false;
}
