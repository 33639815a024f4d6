// CSiteModel: the call links between the site's parties, who is in a call with whom and since
// when, kept as the status messages report them; each party's record shows its partner.
#include "SiteModel.h"

#include "ConsoleVocabulary.h"
#include "NumberingPlan.h"

// ---- Call links.

void CSiteModel::UpdateCallTimeRecords(bool bAdd, int caller1, int caller2)
{
    auto stale = [this](int party)
    {
        auto it = m_callTimeRecords.find(party);
        return it != m_callTimeRecords.end() &&
               !m_callTimeRecords.count(it->second.partner);
    };
    if (bAdd)
    {
        if (caller1 == caller2)
            return;
        if (stale(caller1))
            m_callTimeRecords.erase(caller1);
        if (stale(caller2))
            m_callTimeRecords.erase(caller2);
        const int64_t now = m_clock();
        if (!m_callTimeRecords.count(caller1))
        {
            m_callTimeRecords[caller1] = CallLinkRecord{now, caller1, caller2};
            SetItemDetails(caller1, caller2);
        }
        if (!m_callTimeRecords.count(caller2))
        {
            m_callTimeRecords[caller2] = CallLinkRecord{now, caller2, caller1};
            SetItemDetails(caller2, caller1);
        }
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
            return;
        }
    }
    m_callTimeRecords.erase(caller1);
    SetItemDetails(caller1, -1);
}

void CSiteModel::ParseLinkCallRecords()
{
    const int64_t now = m_clock();
    for (auto& [key, record] : m_callTimeRecords)
    {
        if (!HasCallInfoState(record.party) || HasCallInfoState(record.partner))
            continue;
        bool relinked = false;
        for (auto& [otherKey, other] : m_callTimeRecords)
        {
            if (otherKey == key || other.partner != record.partner || !HasCallInfoState(other.party) ||
                HasCallInfoState(other.partner))
                continue;
            record.partner = other.party;
            other.partner = record.party;
            record.start = now;
            other.start = now;
            SetItemDetails(record.party, record.partner);
            SetItemDetails(other.party, other.partner);
            relinked = true;
            break;
        }
        if (relinked)
            continue;
        for (auto& [otherKey, other] : m_callTimeRecords)
        {
            if (otherKey == key || other.partner != record.party)
                continue;
            record.partner = other.party;
            record.start = now;
            other.start = now;
            SetItemDetails(record.party, record.partner);
            SetItemDetails(other.party, other.partner);
            break;
        }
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
