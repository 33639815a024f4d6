// CInferredCalls: the calls of the site's parties as the status messages, the call reports, the park
// reports and the hold queues let the console infer them, for a Communications Manager that tells
// no call records.
#include "InferredCalls.h"

#include "SiteModel.h"

#include "CACChatClient.h"
#include "ConsoleVocabulary.h"
#include "Logger.h"
#include "NumberingPlan.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

CInferredCalls::CInferredCalls(CSiteModel& site, const std::function<int64_t()>& clock) : m_site(site), m_clock(clock)
{
}

// ---- Call links.

void CInferredCalls::UpdateLinks(bool bAdd, int caller1, int caller2, bool talking, int duration, bool ringing,
                                 const CString& callId)
{
    // A link gives way when its partner has no record of its own, to a call the party talks in
    // when it only rings (or waits) with its partner, to another call that rings an extension
    // that only rang with its partner (the PBX rings an extension for one call at a time and
    // queues the others: the next one rings it once the one before left it, which the reports of
    // that one may tell only after), and to any other call of the party once the party no longer
    // talks in the call it was linked by. A ring answered gives way too, though the partner is the
    // same: the call counts from its answer, as the answering console counts it, not from the
    // ring. Only a line that rings or waits queued, or an extension neither parked nor talking,
    // rings anew: a call parked and taken from the orbit by another is reported ringing with the
    // extension that parked it when that one rings for its next call.
    auto ringsAnew = [this, ringing](int other)
    {
        if (!ringing)
            return false;
        if (IsValidExtension(other))
        {
            const int status = m_site.GetSiteDirectory().ExtensionStatus(other);
            return status != ExtensionParked && status != ExtensionConnected;
        }
        const int status = m_site.GetSiteDirectory().LineStatus(other);
        return IsValidLine(other) && (status == LineRinging || status == LineHolding);
    };
    auto givesWay = [this, talking, ringsAnew, &callId](int party, int other)
    {
        auto it = m_links.find(party);
        if (it == m_links.end())
            return false;
        const CallLinkRecord& link = it->second;
        const bool anotherCall = !callId.IsEmpty() && !link.callId.IsEmpty() && link.callId != callId;
        return !m_links.count(link.partner) || (talking && !link.talking) ||
               (link.partner == other && anotherCall) ||
               (link.partner != other &&
                ((!link.talking && IsValidExtension(party) && ringsAnew(other)) ||
                 (link.talking && m_site.InCallWithoutTalking(party))));
    };
    if (bAdd)
    {
        if (caller1 == caller2)
            return;
        // The call between the two told again under another identity (the one it had before a
        // long return, once the PBX names its caller again): its start is the one told, though
        // this console saw the line taken only at the return.
        auto toldAgain = [&](int party, int other)
        {
            auto it = m_links.find(party);
            return it != m_links.end() && it->second.partner == other && !callId.IsEmpty() &&
                   !it->second.callId.IsEmpty() && it->second.callId != callId;
        };
        const bool renamed = toldAgain(caller1, caller2) || toldAgain(caller2, caller1);
        const bool firstGivesWay = givesWay(caller1, caller2);
        const bool secondGivesWay = givesWay(caller2, caller1);
        const int firstLeft = firstGivesWay ? m_links[caller1].partner : -1;
        const int secondLeft = secondGivesWay ? m_links[caller2].partner : -1;
        if (firstGivesWay)
            m_links.erase(caller1);
        if (secondGivesWay)
            m_links.erase(caller2);
        const int64_t start = m_clock() - std::max(duration, 0);
        // The duration reported is the call's: a line this console saw taken for it later (the
        // outside leg of a call handed on to an outside number) talks in it from then.
        auto startOf = [&](int party)
        {
            auto seized = m_lineSeizedSince.find(party);
            return talking && !renamed && seized != m_lineSeizedSince.end() && seized->second > start + 1
                       ? seized->second
                       : start;
        };
        if (!m_links.count(caller1))
        {
            m_links[caller1] = CallLinkRecord{startOf(caller1), caller1, caller2, talking, callId};
            m_site.SetItemDetails(caller1, caller2);
        }
        if (!m_links.count(caller2))
        {
            m_links[caller2] = CallLinkRecord{startOf(caller2), caller2, caller1, talking, callId};
            m_site.SetItemDetails(caller2, caller1);
        }
        if (firstLeft != caller2)
            RelinkLeftParty(firstLeft, caller1);
        if (secondLeft != caller1)
            RelinkLeftParty(secondLeft, caller2);
        return;
    }
    if (caller2 != -1)
    {
        m_links.erase(caller1);
        m_site.SetItemDetails(caller1, -1);
        return;
    }
    auto it = m_links.find(caller1);
    if (it != m_links.end())
    {
        // Both ends of the link go when the partner's record points back.
        const int partner = it->second.partner;
        auto reverse = m_links.find(partner);
        if (reverse != m_links.end() && reverse->second.partner == caller1)
        {
            m_links.erase(reverse);
            m_site.SetItemDetails(partner, -1);
            m_links.erase(caller1);
            m_site.SetItemDetails(caller1, -1);
            RelinkLeftParty(partner, caller1);
            return;
        }
    }
    m_links.erase(caller1);
    m_site.SetItemDetails(caller1, -1);
}

void CInferredCalls::RelinkLeftParty(int party, int left)
{
    // Only a party still in a call whose record names the one that left it, or that has none. The
    // party naming it takes over with the time its own link counts from: both were rung by one call.
    if (!m_site.HasCallInfoState(party))
        return;
    auto own = m_links.find(party);
    if (own != m_links.end() && own->second.partner != left)
        return;
    for (const auto& [other, record] : m_links)
    {
        if (other == party || other == left || record.partner != party || !m_site.HasCallInfoState(other))
            continue;
        const CallLinkRecord link{record.start, party, other, record.talking, record.callId};
        m_links[party] = link;
        m_site.SetItemDetails(party, other);
        return;
    }
}

void CInferredCalls::MendLinks()
{
    // Whether a party has call info does not change while the links are mended, so each party is
    // asked once; the walks below then compare numbers in key order.
    struct Link
    {
        CallLinkRecord* record;
        int party;
        int partner;
        bool partyInfo;
        bool partnerInfo;
        bool Lost() const { return partyInfo && !partnerInfo; }
    };
    std::vector<Link> links;
    links.reserve(m_links.size());
    for (auto& [key, record] : m_links)
        links.push_back({&record, record.party, record.partner, m_site.HasCallInfoState(record.party), false});
    // A partner is mostly a party with a record of its own (the records are keyed and ordered by
    // their party): its answer is known already.
    bool anyLost = false;
    for (Link& link : links)
    {
        auto it = std::lower_bound(links.begin(), links.end(), link.partner,
                                   [](const Link& l, int party) { return l.party < party; });
        link.partnerInfo =
            it != links.end() && it->party == link.partner ? it->partyInfo : m_site.HasCallInfoState(link.partner);
        anyLost = anyLost || link.Lost();
    }
    if (!anyLost)
        return;

    const int64_t now = m_clock();
    auto relink = [&](Link& link, const Link& to)
    {
        link.partner = to.party;
        link.partnerInfo = to.partyInfo;
        link.record->partner = to.party;
        link.record->start = now;
        link.record->talking = true;
    };
    for (Link& link : links)
    {
        if (!link.Lost())
            continue;
        // Two parties who both talked to one that dropped out, as after a transfer, talk to each other.
        auto other =
            std::find_if(links.begin(), links.end(),
                         [&](const Link& o) { return &o != &link && o.partner == link.partner && o.Lost(); });
        if (other != links.end())
        {
            relink(link, *other);
            relink(*other, link);
            m_site.SetItemDetails(link.party, link.partner);
            m_site.SetItemDetails(other->party, other->partner);
            continue;
        }
        // Otherwise the party that still names this one as its partner.
        other = std::find_if(links.begin(), links.end(),
                             [&](const Link& o) { return &o != &link && o.partner == link.party; });
        if (other == links.end())
            continue;
        // Linked to each other already: the partner is only a party whose call the console does
        // not follow (a line it has no row for), and the call goes on; its time runs on.
        if (other->party == link.partner)
            continue;
        relink(link, *other);
        other->record->start = now;
        m_site.SetItemDetails(link.party, link.partner);
        m_site.SetItemDetails(other->party, other->partner);
    }
}


// ---- Statuses, parkers, mailboxes and parked calls.

void CInferredCalls::OnExtensionStatus(int party, int status)
{
    if (status != ExtensionParked)
        m_parkers.erase(party);
    // A party whose status carries no call is linked to no one any more.
    if (!ExtensionStatusIncludesCallInfo(status))
        UpdateLinks(false, party, -1, true, 0, false, CString());
}

void CInferredCalls::OnLineStatus(int line, int status, int previous, bool recorded)
{
    // Since when the line is taken (from idle to busy, as this console saw it), for the call links.
    if (status <= LineOnHook)
        m_lineSeizedSince.erase(line);
    else if (recorded && previous <= LineOnHook)
        m_lineSeizedSince[line] = m_clock();
    if (status != LineParked)
        m_parkers.erase(line);
    if (status != LineVoiceMail)
        m_mailboxOwners.erase(line);
    // A line in a mailbox talks with no party: the one it talked with before is left.
    else
        UpdateLinks(false, line, -1, true, 0, false, CString());
    if (!LineStatusIncludesCallInfo(status))
        UpdateLinks(false, line, -1, true, 0, false, CString());
}

void CInferredCalls::SetParker(int party, int parker)
{
    if (!(IsValidLine(party) || IsValidExtension(party)) || !IsValidExtension(parker) || party == parker)
        return;
    m_parkers[party] = parker;
}

void CInferredCalls::SetMailboxOf(int party, int mailbox)
{
    if (!IsValidLine(party) || !(IsValidExtension(mailbox) || IsValidGeneralMailbox(mailbox)))
        return;
    m_mailboxOwners[party] = mailbox;
}

int64_t CInferredCalls::ParkedSince(int slot, int party, bool same, int64_t kept, int64_t since, bool toldSince)
{
    if (same)
    {
        // A second or so apart is the same time; further apart, the told wait stands.
        return toldSince && std::llabs(kept - since) > kParkWaitSlackSeconds ? since : kept;
    }
    if (auto before = m_parkedAtClear.find(slot); before != m_parkedAtClear.end())
    {
        if (before->second.party == party && !toldSince)
            since = before->second.since;
        m_parkedAtClear.erase(before);
    }
    return since;
}

void CInferredCalls::Clear(std::map<int, ParkedCallInfo> parkedAtClear)
{
    m_links.clear();
    m_lineSeizedSince.clear();
    m_parkers.clear();
    m_mailboxOwners.clear();
    if (!parkedAtClear.empty())
        m_parkedAtClear = std::move(parkedAtClear);
}

void CInferredCalls::Forget()
{
    Clear({});
    m_parkedAtClear.clear();
}

// ---- Answers.

bool CInferredCalls::PartnerOf(int party, int& partner) const
{
    auto it = m_links.find(party);
    if (it == m_links.end())
        return false;
    partner = it->second.partner;
    return true;
}

int CInferredCalls::ParkerOf(int party) const
{
    auto it = m_parkers.find(party);
    return it == m_parkers.end() ? 0 : it->second;
}

int CInferredCalls::MailboxOf(int party) const
{
    auto it = m_mailboxOwners.find(party);
    return it == m_mailboxOwners.end() ? 0 : it->second;
}

int CInferredCalls::HolderOf(int party) const
{
    return m_durations.holderOf ? m_durations.holderOf(party) : 0;
}

CString CInferredCalls::ExtensionClock(const CExtensionData& data) const
{
    return m_durations.forExtension ? m_durations.forExtension(data) : CString();
}

CString CInferredCalls::LineClock(const CLineData& data) const
{
    return m_durations.forLine ? m_durations.forLine(data) : CString();
}

// ---- Tooltips.

CString CInferredCalls::ExtensionToolTip(const CExtensionData& record, const CString& idle) const
{
    const CString status = m_site.GetExtensionStatusTextForTooltip(record);
    int partner = 0;
    if (status == "Not Active")
    {
        const CString held = HeldCallToolTip(record.m_url);
        return held.IsEmpty() ? idle : held;
    }
    CString orbit;
    int slot = 0;
    if (record.m_status == ExtensionParked && m_site.GetParkSlot(record.m_url, slot) && IsValidParkSlot(slot))
        orbit.Format(" at orbit %d", slot);
    // Without a partner on record (and not on a VoIP line) there is no call to describe, also for a
    // status that carries one, such as a ringing extension whose caller is not known yet. A parked
    // or held extension is in no call with its parker or holder, yet it waits in one: it names the
    // parker or holder where the console knows it, as a parked or held line does.
    if (!PartnerOf(record.m_url, partner) && !IsValidVoIPLine(record.m_connectedTo))
    {
        const bool held = record.m_status == ExtensionHolding || record.m_status == ExtensionHoldNotify;
        if (record.m_status != ExtensionParked && !held)
            return idle;
        const int other = held ? HolderOf(record.m_url) : ParkerOf(record.m_url);
        CString text = IsValidExtension(other) && other != record.m_url
                           ? CString(held ? "Held by: " : "Parked by: ") + m_site.ExtensionTooltipName(other)
                           : "Connected to: " + CString(kUnknownCaller);
        text += CString("\n") + "Status: " + status + orbit + ExtensionClock(record);
        PV_LOG << text;
        return text;
    }

    partner = 0;
    PartnerOf(record.m_url, partner);
    CString text;
    if (IsValidExtension(partner))
    {
        CString name = m_site.GetExtensionName(partner);
        CString dial = m_site.GetSiteDirectory().GetDialNumberForURL(partner);
        if (dial.IsEmpty())
            dial.Format("%d", partner);
        if (name.IsEmpty())
            name = dial;
        text = (record.m_status == ExtensionParked ? "Parked by: " : "Connected to: ") + name + " - " + dial +
               "\n" + "Status: " + status + orbit + ExtensionClock(record);
    }
    else if (IsValidLine(partner))
    {
        text = m_site.LinePartnerText(partner, status);
    }
    else
    {
        text = "Connected to: " + CString(kUnknownCaller) + "\n" + "Status: " + status + orbit +
               ExtensionClock(record);
    }
    PV_LOG << text;
    return text;
}

// The box reports an extension that holds a call and talks in no other as off hook; the call it
// holds is the one a receptionist asks about. Only a party that reads held still counts, so a
// hold queue a moment behind the statuses names nothing.
CString CInferredCalls::HeldCallToolTip(int holder) const
{
    const int held = m_durations.heldBy ? m_durations.heldBy(holder) : 0;
    if (IsValidExtension(held))
    {
        const CExtensionData party = m_site.GetExtensionMapData(m_site.ViewTab(), held);
        if (party.m_status != ExtensionHolding && party.m_status != ExtensionHoldNotify)
            return CString();
        return "Connected to: " + m_site.ExtensionTooltipName(held) + "\n" + "Status: " +
               ::GetExtensionStatusTextForTooltip(party.m_status) + ExtensionClock(party);
    }
    if (IsValidLine(held))
    {
        const int status = m_site.GetLineMapData(held).m_status;
        if (status != LineHolding && status != LineHoldNotify)
            return CString();
        return m_site.LinePartnerText(held, GetLineStatusTextForTooltip(status));
    }
    return CString();
}
