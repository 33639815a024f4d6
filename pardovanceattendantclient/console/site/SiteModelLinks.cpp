// CSiteModel: the call links between the site's parties, who is in a call with whom and since
// when, kept as the status messages report them; each party's record shows its partner.
#include "SiteModel.h"

#include "ConsoleVocabulary.h"
#include "NumberingPlan.h"

#include <algorithm>
#include <vector>

// ---- Call links.

void CSiteModel::UpdateCallTimeRecords(bool bAdd, int caller1, int caller2, bool talking, int duration, bool ringing,
                                       const CString& callId)
{
    // Told calls leave nothing to link.
    if (RecordsTold())
        return;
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
            const int status = m_siteDirectory.ExtensionStatus(other);
            return status != ExtensionParked && status != ExtensionConnected;
        }
        const int status = m_siteDirectory.LineStatus(other);
        return IsValidLine(other) && (status == LineRinging || status == LineHolding);
    };
    auto givesWay = [this, talking, ringsAnew, &callId](int party, int other)
    {
        auto it = m_callTimeRecords.find(party);
        if (it == m_callTimeRecords.end())
            return false;
        const CallLinkRecord& link = it->second;
        const bool anotherCall = !callId.IsEmpty() && !link.callId.IsEmpty() && link.callId != callId;
        return !m_callTimeRecords.count(link.partner) || (talking && !link.talking) ||
               (link.partner == other && anotherCall) ||
               (link.partner != other &&
                ((!link.talking && IsValidExtension(party) && ringsAnew(other)) ||
                 (link.talking && InCallWithoutTalking(party))));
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
            auto it = m_callTimeRecords.find(party);
            return it != m_callTimeRecords.end() && it->second.partner == other && !callId.IsEmpty() &&
                   !it->second.callId.IsEmpty() && it->second.callId != callId;
        };
        const bool renamed = toldAgain(caller1, caller2) || toldAgain(caller2, caller1);
        const bool firstGivesWay = givesWay(caller1, caller2);
        const bool secondGivesWay = givesWay(caller2, caller1);
        const int firstLeft = firstGivesWay ? m_callTimeRecords[caller1].partner : -1;
        const int secondLeft = secondGivesWay ? m_callTimeRecords[caller2].partner : -1;
        if (firstGivesWay)
            m_callTimeRecords.erase(caller1);
        if (secondGivesWay)
            m_callTimeRecords.erase(caller2);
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
        if (!m_callTimeRecords.count(caller1))
        {
            m_callTimeRecords[caller1] = CallLinkRecord{startOf(caller1), caller1, caller2, talking, callId};
            SetItemDetails(caller1, caller2);
        }
        if (!m_callTimeRecords.count(caller2))
        {
            m_callTimeRecords[caller2] = CallLinkRecord{startOf(caller2), caller2, caller1, talking, callId};
            SetItemDetails(caller2, caller1);
        }
        if (firstLeft != caller2)
            RelinkLeftParty(firstLeft, caller1);
        if (secondLeft != caller1)
            RelinkLeftParty(secondLeft, caller2);
        return;
    }
    if (caller2 != -1)
    {
        m_callTimeRecords.erase(caller1);
        SetItemDetails(caller1, -1);
        return;
    }
    auto it = m_callTimeRecords.find(caller1);
    if (it != m_callTimeRecords.end())
    {
        // Both ends of the link go when the partner's record points back.
        const int partner = it->second.partner;
        auto reverse = m_callTimeRecords.find(partner);
        if (reverse != m_callTimeRecords.end() && reverse->second.partner == caller1)
        {
            m_callTimeRecords.erase(reverse);
            SetItemDetails(partner, -1);
            m_callTimeRecords.erase(caller1);
            SetItemDetails(caller1, -1);
            RelinkLeftParty(partner, caller1);
            return;
        }
    }
    m_callTimeRecords.erase(caller1);
    SetItemDetails(caller1, -1);
}

void CSiteModel::RelinkLeftParty(int party, int left)
{
    // Only a party still in a call whose record names the one that left it, or that has none. The
    // party naming it takes over with the time its own link counts from: both were rung by one call.
    if (!HasCallInfoState(party))
        return;
    auto own = m_callTimeRecords.find(party);
    if (own != m_callTimeRecords.end() && own->second.partner != left)
        return;
    for (const auto& [other, record] : m_callTimeRecords)
    {
        if (other == party || other == left || record.partner != party || !HasCallInfoState(other))
            continue;
        const CallLinkRecord link{record.start, party, other, record.talking, record.callId};
        m_callTimeRecords[party] = link;
        SetItemDetails(party, other);
        return;
    }
}

void CSiteModel::ParseLinkCallRecords()
{
    if (RecordsTold())
        return;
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
    links.reserve(m_callTimeRecords.size());
    for (auto& [key, record] : m_callTimeRecords)
        links.push_back({&record, record.party, record.partner, HasCallInfoState(record.party), false});
    // A partner is mostly a party with a record of its own (the records are keyed and ordered by
    // their party): its answer is known already.
    bool anyLost = false;
    for (Link& link : links)
    {
        auto it = std::lower_bound(links.begin(), links.end(), link.partner,
                                   [](const Link& l, int party) { return l.party < party; });
        link.partnerInfo =
            it != links.end() && it->party == link.partner ? it->partyInfo : HasCallInfoState(link.partner);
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
            SetItemDetails(link.party, link.partner);
            SetItemDetails(other->party, other->partner);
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
        SetItemDetails(link.party, link.partner);
        SetItemDetails(other->party, other->partner);
    }
}

void CSiteModel::SetItemDetails(int party, int connectedTo)
{
    if (IsValidExtension(party))
    {
        CExtensionData record = GetExtensionMapData(0, party);
        if (!IsValidExtension(record.m_url))
            return;
        if (connectedTo != -1 || !ExtensionStatusIncludesCallInfo(record.m_status))
            record.m_connectedTo = connectedTo;
        SetExtensionRecord(record);
    }
    else if (IsValidLine(party))
    {
        CLineData record = GetLineMapData(party);
        if (!IsValidLine(record.m_lineNumber))
            return;
        if (connectedTo != -1 || !LineStatusIncludesCallInfo(record.m_status))
            record.m_connectedTo = connectedTo;
        SetLineRecord(record);
    }
}
