// CSiteModel: the records and rows of the site's extensions and lines and the lookups between them.
#include "SiteModel.h"

#include <ctime>

#include "CACChatClient.h"
#include "ConsoleVocabulary.h"
#include "Logger.h"
#include "NumberingPlan.h"

namespace
{
// A record as handed out, with the status the site table keeps, and as stored, without one.
CExtensionData WithStatus(CExtensionData record, const CSiteDirectory& table)
{
    record.m_status = table.ExtensionStatus(record.m_url);
    return record;
}

CLineData WithStatus(CLineData record, const CSiteDirectory& table)
{
    record.m_status = table.LineStatus(record.m_lineNumber);
    return record;
}

template <class Record> Record Stored(Record record)
{
    record.m_status = 0;
    return record;
}
} // namespace

CSiteModel::CSiteModel(const CClientOptions& options)
    : m_options(options), m_clock([] { return static_cast<int64_t>(std::time(nullptr)); })
{
}

CRowList<CExtensionData>& CSiteModel::GetExtensionListOfTab(int tabType)
{
    if (tabType >= 1 && tabType < EXTENSION_TAB_COUNT)
        return m_extensionLists[tabType];
    return m_extensionLists[0];
}

const CRowList<CExtensionData>& CSiteModel::GetExtensionListOfTab(int tabType) const
{
    if (tabType >= 1 && tabType < EXTENSION_TAB_COUNT)
        return m_extensionLists[tabType];
    return m_extensionLists[0];
}

CRowList<CExtensionData>& CSiteModel::GetExtensionList()
{
    if (m_options.m_bThreeTabs)
        return GetExtensionListOfTab(m_nCurrentView);
    return m_extensionLists[0];
}

int CSiteModel::ViewTab() const
{
    return m_options.m_bThreeTabs && m_nCurrentView < EXTENSION_TAB_COUNT ? m_nCurrentView : 0;
}

bool CSiteModel::FindExtIndexFor(int tabType, int url, int& index) const
{
    index = -1;
    if (tabType < 0 || tabType >= EXTENSION_TAB_COUNT)
        return false;
    return m_extensionIndexMaps[tabType].FindRow(url, index);
}

bool CSiteModel::FindExtForIndex(int tabType, int index, int& url) const
{
    url = 0;
    if (tabType < 0 || tabType >= EXTENSION_TAB_COUNT)
        return false;
    return m_extensionIndexMaps[tabType].FindId(index, url);
}

CExtensionData CSiteModel::GetExtensionMapData(int tabType, int url) const
{
    if (tabType < 0 || tabType >= EXTENSION_TAB_COUNT || !(IsValidExtension(url) || IsValidRingGroup(url)))
        return CExtensionData();
    auto it = m_extensionMap.find(url);
    return it == m_extensionMap.end() ? CExtensionData() : WithStatus(it->second, m_siteDirectory);
}

CExtensionData CSiteModel::GetExtensionData(int tabType, int index) const
{
    if (tabType < 0 || tabType >= EXTENSION_TAB_COUNT)
        return CExtensionData();
    const CRowList<CExtensionData>& list = m_extensionLists[tabType];
    const CExtensionData* record = list.GetData(index);
    int url = 0;
    if (!record || !FindExtForIndex(tabType, index, url) ||
        !(IsValidExtension(url) || IsValidRingGroup(url)) || url != record->m_url)
        return CExtensionData();
    return WithStatus(*record, m_siteDirectory);
}

void CSiteModel::SetExtensionMapData(const CExtensionData& data)
{
    m_extensionMap[data.m_url] = Stored(data);
}

void CSiteModel::InsertExtensionData(int tabType, int index, const CExtensionData& data)
{
    if (index >= 0)
    {
        CRowList<CExtensionData>& list = GetExtensionListOfTab(tabType);
        list.SetData(index, Stored(data));
        if (tabType >= 0 && tabType < EXTENSION_TAB_COUNT)
            m_extensionIndexMaps[tabType].Set(data.m_url, index);
        else
            m_extensionIndexMaps[0].Set(data.m_url, index);
    }
    SetExtensionMapData(data);
}

void CSiteModel::SetExtensionData(int tabType, int index, const CExtensionData& data)
{
    if (index >= 0 && tabType >= 0 && tabType < EXTENSION_TAB_COUNT)
    {
        CRowList<CExtensionData>& list = m_extensionLists[tabType];
        if (list.HasRows() && list.GetData(index))
            list.SetData(index, Stored(data));
    }
    SetExtensionMapData(data);
}

void CSiteModel::SetExtensionRecord(const CExtensionData& data)
{
    for (int tab = 0; tab < EXTENSION_TAB_COUNT; ++tab)
    {
        int index = -1;
        CRowList<CExtensionData>& list = m_extensionLists[tab];
        if (FindExtIndexFor(tab, data.m_url, index) && list.HasRows() && list.GetData(index))
            list.SetData(index, Stored(data));
    }
    SetExtensionMapData(data);
}

void CSiteModel::ReleaseExtensionData()
{
    if (!m_bInitialLoadFinished)
        return;
    CRowList<CExtensionData>& list = m_extensionLists[0];
    for (int row = 0; row < list.GetItemCount(); ++row)
    {
        const CExtensionData* record = list.GetData(row);
        if (record && IsValidExtension(record->m_url))
            list.ReleaseData(row);
    }
    m_extensionMap.clear();
}

bool CSiteModel::FindLineIndexFor(int line, int& index) const
{
    return m_lineIndexMap.FindRow(line, index);
}

bool CSiteModel::FindLineForIndex(int index, int& line) const
{
    return m_lineIndexMap.FindId(index, line);
}

CLineData CSiteModel::GetLineMapData(int line) const
{
    if (!IsValidLine(line))
        return CLineData();
    auto it = m_lineMap.find(line);
    return it == m_lineMap.end() ? CLineData() : WithStatus(it->second, m_siteDirectory);
}

CLineData CSiteModel::GetLineData(int index) const
{
    const CLineData* record = m_linesList.GetData(index);
    int line = 0;
    if (!record || !FindLineForIndex(index, line) || !IsValidLine(line) || line != record->m_lineNumber)
        return CLineData();
    return WithStatus(*record, m_siteDirectory);
}

void CSiteModel::SetLineMapData(const CLineData& data)
{
    m_lineMap[data.m_lineNumber] = Stored(data);
}

void CSiteModel::InsertLineData(int index, const CLineData& data)
{
    if (index >= 0)
        m_linesList.SetData(index, Stored(data));
    SetLineMapData(data);
}

void CSiteModel::SetLineData(int index, const CLineData& data)
{
    if (index >= 0 && m_linesList.GetData(index))
    {
        m_linesList.SetData(index, Stored(data));
    }
    else if (index >= 0)
        PV_LOG_ERR << "NULL entry for index " << index;
    else
        PV_LOG_ERR << "did not find entry for index " << index;
    SetLineMapData(data);
}

void CSiteModel::ReleaseLineData()
{
    if (!m_bInitialLoadFinished)
        return;
    for (int row = 0; row < m_linesList.GetItemCount(); ++row)
    {
        const CLineData* record = m_linesList.GetData(row);
        if (record && IsValidLine(record->m_lineNumber))
            m_linesList.ReleaseData(row);
    }
    m_lineMap.clear();
}

void CSiteModel::MarkLineInbound(int party, int otherParty)
{
    int row = -1;
    CLineData line;
    if (IsValidLine(party) && FindLineIndexFor(party, row))
        line = GetLineData(row);
    else if (IsValidLine(otherParty) && FindLineIndexFor(otherParty, row))
        line = GetLineData(row);
    if (!IsValidLine(line.m_lineNumber))
    {
        row = -1;
        line = GetLineMapData(party);
        if (!IsValidLine(line.m_lineNumber))
            line = GetLineMapData(otherParty);
    }
    if (IsValidLine(line.m_lineNumber))
    {
        line.m_bInbound = 1;
        SetLineData(row, line);
    }
}

void CSiteModel::ClearRows()
{
    for (auto& list : m_extensionLists)
        list.DeleteAllItems();
    m_linesList.DeleteAllItems();
    for (auto& indexMap : m_extensionIndexMaps)
        indexMap.Clear();
    m_lineIndexMap.Clear();
}

void CSiteModel::Clear()
{
    ReleaseExtensionData();
    ReleaseLineData();
    for (auto& list : m_extensionLists)
        list.DeleteAllItems();
    m_linesList.DeleteAllItems();
    m_extensionIndexMaps[0].Clear();
    m_lineIndexMap.Clear();
    m_callerIdMap.clear();
    m_callTimeRecords.clear();
    m_parkMap.clear();
    m_siteDirectory.Clear();
}

CString CSiteModel::GetExtensionName(int url) const
{
    if (!IsValidExtension(url))
        return CString();
    const CSiteDirectory::ExtensionEntry* entry = m_siteDirectory.FindExtension(url);
    return entry ? entry->userName : CString();
}

bool CSiteModel::GetLineName(int line, CString& name) const
{
    name = CString();
    const CSiteDirectory::LineEntry* entry = m_siteDirectory.FindLine(line);
    if (!entry)
        return false;
    name = entry->lineName;
    return true;
}

int CSiteModel::GetLineType(int line) const
{
    const CSiteDirectory::LineEntry* entry = m_siteDirectory.FindLine(line);
    return entry ? entry->lineType : -1;
}

bool CSiteModel::HasCallInfoState(int party) const
{
    // Of a party with a record only: the call links ask this of every linked party on each status
    // change.
    if (IsValidExtension(party))
        return m_extensionMap.count(party) && ExtensionStatusIncludesCallInfo(m_siteDirectory.ExtensionStatus(party));
    if (IsValidLine(party))
        return m_lineMap.count(party) && LineStatusIncludesCallInfo(m_siteDirectory.LineStatus(party));
    return false;
}

CString CSiteModel::GetExtensionStatusTextForTooltip(const CExtensionData& data) const
{
    CString text = ::GetExtensionStatusTextForTooltip(data.m_status);
    if (text != "Not Active")
        return text;
    if (IsValidExtension(data.m_connectedTo))
    {
        int index = -1;
        FindExtIndexFor(0, data.m_connectedTo, index);
        return ::GetExtensionStatusTextForTooltip(GetExtensionData(0, index).m_status);
    }
    if (IsValidLine(data.m_connectedTo))
        return GetLineStatusTextForTooltip(GetLineMapData(data.m_connectedTo).m_status);
    return text;
}

bool CSiteModel::GetCallTimeRecordsParty(int party, int& partner) const
{
    auto it = m_callTimeRecords.find(party);
    if (it == m_callTimeRecords.end())
        return false;
    partner = it->second.partner;
    return true;
}

bool CSiteModel::GetCallerLineName(int line, CString& name, CString& number) const
{
    name = CString();
    number = CString();
    if (!IsValidLine(line))
        return false;
    auto it = m_callerIdMap.find(line);
    if (it == m_callerIdMap.end())
        return false;
    name = it->second.name;
    number = it->second.number;
    return true;
}

bool CSiteModel::GetParkSlot(int party, int& slot) const
{
    for (const auto& [parkSlot, info] : m_parkMap)
    {
        if (info.party == party)
        {
            slot = parkSlot;
            return true;
        }
    }
    slot = 0;
    return false;
}

bool CSiteModel::IsParked(int party) const
{
    int slot = 0;
    return GetParkSlot(party, slot) && IsValidParkSlot(slot);
}

// ---- Caller ids and parked calls.

const CSiteModel::CallerIdEntry* CSiteModel::FindCallerId(int party) const
{
    auto it = m_callerIdMap.find(party);
    return it == m_callerIdMap.end() ? nullptr : &it->second;
}

void CSiteModel::ShowCallerInLineRow(int row, const CString& name, const CString& number)
{
    CLineData record = GetLineData(row);
    if (!IsValidLine(record.m_lineNumber))
        return;
    record.m_callerName = name;
    record.m_callerNumber = number;
    SetLineData(row, record);
}

bool CSiteModel::SetCallerId(int party, const CString& name, const CString& number)
{
    m_callerIdMap[party] = CallerIdEntry{name, number};
    int row = -1;
    if (!IsValidLine(party) || GetLineType(party) == -1 || !FindLineIndexFor(party, row))
        return false;
    ShowCallerInLineRow(row, name, number);
    return true;
}

bool CSiteModel::FillCallerId(int party, const CString& name, const CString& number)
{
    auto it = m_callerIdMap.find(party);
    if (it == m_callerIdMap.end())
        return false;
    if (it->second.name.IsEmpty())
        it->second.name = name;
    if (it->second.number.IsEmpty())
        it->second.number = number;
    int row = -1;
    if (GetLineType(party) != -1 && FindLineIndexFor(party, row))
        ShowCallerInLineRow(row, name, number);
    return true;
}

void CSiteModel::RemoveCallerId(int party)
{
    m_callerIdMap.erase(party);
    int row = -1;
    if (FindLineIndexFor(party, row))
        ShowCallerInLineRow(row, CString(), CString());
}

bool CSiteModel::SetParkedCall(int slot, int party, int64_t since, int& previous)
{
    auto it = m_parkMap.find(slot);
    previous = it == m_parkMap.end() ? 0 : it->second.party;
    if (it != m_parkMap.end() && it->second.party == party)
        return false;
    m_parkMap[slot] = ParkedCallInfo{party, since};
    return true;
}

bool CSiteModel::GetParkedParty(int slot, int& party) const
{
    auto it = m_parkMap.find(slot);
    party = it == m_parkMap.end() ? 0 : it->second.party;
    return it != m_parkMap.end();
}
