// CSiteModel: the records and rows of the site's extensions and lines and the lookups between them.
#include "SiteModel.h"

#include <ctime>
#include <utility>

#include "CACChatClient.h"
#include "ConsoleVocabulary.h"
#include "Logger.h"
#include "NumberingPlan.h"

namespace
{
// A record as stored keeps only its own part: the status is the site table's, and a line's caller
// id is the caller-id map's.
CExtensionData Stored(CExtensionData record)
{
    // The status is zeroed before the record is compared and kept, so SetExtensionRecord never
    // sees a status change as a change of the record.
    record.m_status = 0;
    return record;
}

// Emptying the caller id has the same effect for lines: SetLineRecord cannot notice a new caller.
// The caller-id methods therefore notify the row themselves through LineRecordChanged.
CLineData Stored(CLineData record)
{
    record.m_status = 0;
    record.m_callerName.Empty();
    record.m_callerNumber.Empty();
    return record;
}

// The list a tab shows: its own, or the combined one for a tab not known.
int ListOfTab(int tabType)
{
    // With four tabs, 2 stays 2, while 4 (the address book) or -1 gives 0, so the result can index
    // the array of lists without a further check.
    return tabType >= 1 && tabType < EXTENSION_TAB_COUNT ? tabType : 0;
}
} // namespace

// The options are kept by reference and read on each call, so they must outlive the model. The
// clock counts whole seconds since 1970 until SetClock replaces it.
CSiteModel::CSiteModel(const CClientOptions& options)
    : m_options(options), m_clock([] { return static_cast<int64_t>(std::time(nullptr)); })
{
}

CRowList& CSiteModel::ExtensionListOfTab(int tabType)
{
    return m_extensionLists[ListOfTab(tabType)];
}

const CRowList& CSiteModel::GetExtensionListOfTab(int tabType) const
{
    return m_extensionLists[ListOfTab(tabType)];
}

const CRowList& CSiteModel::GetExtensionList() const
{
    return GetExtensionListOfTab(m_options.m_bThreeTabs ? m_nCurrentView : 0);
}

int CSiteModel::ViewTab() const
{
    // Tab 4 has no list of its own, so the address book in view also yields 0, as does any view
    // outside the three-tab layout.
    return m_options.m_bThreeTabs && m_nCurrentView < EXTENSION_TAB_COUNT ? m_nCurrentView : 0;
}

bool CSiteModel::FindExtIndexFor(int tabType, int url, int& index) const
{
    // A tab out of range is refused here, not mapped to the combined list as ListOfTab does. The
    // caller then gets -1 and false.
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

CExtensionData CSiteModel::HandedOut(const CExtensionData& stored) const
{
    // The caller gets a copy with the status looked up at this moment. Changing the copy has no
    // effect until it goes back through SetExtensionRecord, and its status is dropped there.
    CExtensionData record = stored;
    record.m_status = m_siteDirectory.ExtensionStatus(record.m_url);
    return record;
}

CLineData CSiteModel::HandedOut(const CLineData& stored) const
{
    CLineData record = stored;
    record.m_status = m_siteDirectory.LineStatus(record.m_lineNumber);
    // Without an entry in the caller-id map the name and number stay empty, because the stored
    // record never holds them.
    if (const CallerIdEntry* caller = FindCallerId(record.m_lineNumber))
    {
        record.m_callerName = caller->name;
        record.m_callerNumber = caller->number;
    }
    return record;
}

CExtensionData CSiteModel::GetExtensionMapData(int tabType, int url) const
{
    // The tab is only checked for range: a party has one record, whichever tab asks. An id of the
    // wrong kind and an id without a record both give a default record.
    if (tabType < 0 || tabType >= EXTENSION_TAB_COUNT || !(IsValidExtension(url) || IsValidRingGroup(url)))
        return CExtensionData();
    auto it = m_extensionMap.find(url);
    return it == m_extensionMap.end() ? CExtensionData() : HandedOut(it->second);
}

CExtensionData CSiteModel::GetExtensionData(int tabType, int index) const
{
    if (tabType < 0 || tabType >= EXTENSION_TAB_COUNT)
        return CExtensionData();
    // The row's own party and the index map must name the same id. If row 3 holds 205 but the
    // index gives 207 for row 3, the result is an empty record and not the data of either one.
    const int party = m_extensionLists[tabType].GetParty(index);
    int url = 0;
    if (party == 0 || !FindExtForIndex(tabType, index, url) || url != party)
        return CExtensionData();
    return GetExtensionMapData(tabType, url);
}

void CSiteModel::ShowExtensionInRow(int tabType, int row, int url)
{
    if (row < 0 || tabType < 0 || tabType >= EXTENSION_TAB_COUNT)
        return;
    // List and index are written together because GetExtensionData trusts a row only when both
    // agree. A row set in just one of them would read as empty.
    m_extensionLists[tabType].SetParty(row, url);
    m_extensionIndexMaps[tabType].Set(url, row);
}

void CSiteModel::SetExtensionRecord(const CExtensionData& data)
{
    if (!(IsValidExtension(data.m_url) || IsValidRingGroup(data.m_url)))
        return;
    // Comparing the stripped form lets a record be read with GetExtensionMapData and written back
    // unchanged without any row being notified.
    CExtensionData stored = Stored(data);
    auto it = m_extensionMap.find(data.m_url);
    if (it != m_extensionMap.end() && it->second == stored)
        return;
    m_extensionMap[data.m_url] = std::move(stored);
    // Every row that shows the party shows the new record.
    for (int tab = 0; tab < EXTENSION_TAB_COUNT; ++tab)
    {
        int row = -1;
        // An index entry alone is not enough: ReleaseExtensionData sets rows to party 0 and leaves
        // the index as it is, so the row is asked whether it still shows this party.
        if (FindExtIndexFor(tab, data.m_url, row) && m_extensionLists[tab].GetParty(row) == data.m_url)
            m_extensionLists[tab].RecordChanged(row);
    }
}

void CSiteModel::ReleaseExtensionData()
{
    if (!m_bInitialLoadFinished)
        return;
    CRowList& list = m_extensionLists[0];
    for (int row = 0; row < list.GetItemCount(); ++row)
        if (IsValidExtension(list.GetParty(row)))
            list.SetParty(row, 0);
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
    return it == m_lineMap.end() ? CLineData() : HandedOut(it->second);
}

CLineData CSiteModel::GetLineData(int index) const
{
    const int party = m_linesList.GetParty(index);
    int line = 0;
    if (party == 0 || !FindLineForIndex(index, line) || line != party)
        return CLineData();
    return GetLineMapData(line);
}

void CSiteModel::ShowLineInRow(int row, int line)
{
    if (row < 0)
        return;
    // As with the extensions, row and index are set as a pair, which GetLineData checks before it
    // hands out a record.
    m_linesList.SetParty(row, line);
    m_lineIndexMap.Set(line, row);
}

void CSiteModel::SetLineRecord(const CLineData& data)
{
    if (!IsValidLine(data.m_lineNumber))
        return;
    CLineData stored = Stored(data);
    auto it = m_lineMap.find(data.m_lineNumber);
    if (it != m_lineMap.end() && it->second == stored)
        return;
    m_lineMap[data.m_lineNumber] = std::move(stored);
    LineRecordChanged(data.m_lineNumber);
}

// Called for a changed record and for a changed caller id, which lives outside the record. A line
// without a row, or whose row now shows another party, is passed over.
void CSiteModel::LineRecordChanged(int line)
{
    int row = -1;
    if (FindLineIndexFor(line, row) && m_linesList.GetParty(row) == line)
        m_linesList.RecordChanged(row);
}

void CSiteModel::ReleaseLineData()
{
    if (!m_bInitialLoadFinished)
        return;
    for (int row = 0; row < m_linesList.GetItemCount(); ++row)
        if (IsValidLine(m_linesList.GetParty(row)))
            m_linesList.SetParty(row, 0);
    m_lineMap.clear();
}

void CSiteModel::MarkLineInbound(int party, int otherParty)
{
    int row = -1;
    CLineData line;
    // Lines with a row come first, the party before the other party. Only when that yields no
    // valid line are the records searched in the same order, which also reaches lines the view
    // does not show.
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
        // The record was handed out with status and caller id filled in. SetLineRecord strips both
        // again, so writing it back does not copy them into the stored record.
        line.m_bInbound = 1;
        SetLineRecord(line);
    }
}

void CSiteModel::ClearRows()
{
    // Only the rows and their indexes go. The records, caller ids and parked calls stay, so a
    // reload can show parties again from what is kept.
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
    // The exchange empties m_parkMap before the call starts and passes on its former content, so
    // the inference still learns which calls were parked.
    m_inferred.Clear(std::exchange(m_parkMap, {}));
    ForgetPartyCalls();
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
    // Unknown lines give -1 because 0 is a real type, the CO line. SetCallerId relies on this to
    // tell whether the directory has the line.
    return entry ? entry->lineType : -1;
}

bool CSiteModel::HasCallInfoState(int party) const
{
    // Of a party with a record only: the call links ask this of every linked party on each status
    // change.
    if (IsValidExtension(party))
        return ExtensionStatusIncludesCallInfo(m_siteDirectory.ExtensionStatus(party)) &&
               m_extensionMap.count(party);
    if (IsValidLine(party))
        return LineStatusIncludesCallInfo(m_siteDirectory.LineStatus(party)) && m_lineMap.count(party);
    return false;
}

bool CSiteModel::InCallWithoutTalking(int party) const
{
    if (IsValidExtension(party))
    {
        const int status = m_siteDirectory.ExtensionStatus(party);
        // Unlike HasCallInfoState, this needs no stored record: the directory's status alone
        // decides.
        return ExtensionStatusIncludesCallInfo(status) && status != ExtensionConnected;
    }
    if (IsValidLine(party))
    {
        const int status = m_siteDirectory.LineStatus(party);
        return LineStatusIncludesCallInfo(status) && status != LineConnected;
    }
    return false;
}

CString CSiteModel::GetExtensionStatusTextForTooltip(const CExtensionData& data) const
{
    CString text = ::GetExtensionStatusTextForTooltip(data.m_status);
    // The fallback to the partner hangs on this exact display text. If the wording of the free
    // function changes, an inactive extension no longer shows its partner's status.
    if (text != "Not Active")
        return text;
    if (IsValidExtension(data.m_connectedTo))
    {
        int index = -1;
        // An extension partner is read through its row in the combined list, while a line partner
        // below is read straight from its record and needs no row.
        FindExtIndexFor(0, data.m_connectedTo, index);
        return ::GetExtensionStatusTextForTooltip(GetExtensionData(0, index).m_status);
    }
    if (IsValidLine(data.m_connectedTo))
        return GetLineStatusTextForTooltip(GetLineMapData(data.m_connectedTo).m_status);
    return text;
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
    // The map is ordered by slot, so a party found in slots 71 and 75 is reported in 71.
    // SetParkedCall does not take a party out of a slot it held before.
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

bool CSiteModel::SetCallerId(int party, const CString& name, const CString& number)
{
    CallerIdEntry entry{name, number};
    auto it = m_callerIdMap.find(party);
    // The comparison has to come before the assignment below, which overwrites the entry the
    // iterator points to.
    const bool changed = it == m_callerIdMap.end() || it->second.name != name || it->second.number != number;
    m_callerIdMap[party] = std::move(entry);
    int row = -1;
    // The caller id is already kept at this point, even for a party that is no line or has no row.
    // False only means that there is no row to show it.
    if (!IsValidLine(party) || GetLineType(party) == -1 || !FindLineIndexFor(party, row))
        return false;
    if (changed)
        LineRecordChanged(party);
    return true;
}

bool CSiteModel::FillCallerId(int party, const CString& name, const CString& number)
{
    auto it = m_callerIdMap.find(party);
    if (it == m_callerIdMap.end())
        return false;
    bool changed = false;
    // Known parts are never overwritten: an entry with name "Smith" and no number, given "Jones"
    // and "555", becomes "Smith" and "555". The result is true even when nothing was empty.
    if (it->second.name.IsEmpty() && !name.IsEmpty())
    {
        it->second.name = name;
        changed = true;
    }
    if (it->second.number.IsEmpty() && !number.IsEmpty())
    {
        it->second.number = number;
        changed = true;
    }
    if (changed)
        LineRecordChanged(party);
    return true;
}

void CSiteModel::RemoveCallerId(int party)
{
    if (m_callerIdMap.erase(party))
        LineRecordChanged(party);
}

bool CSiteModel::SetParkedCall(int slot, int party, int64_t since, int& previous, bool bToldSince)
{
    auto it = m_parkMap.find(slot);
    previous = it == m_parkMap.end() ? 0 : it->second.party;
    const bool same = it != m_parkMap.end() && it->second.party == party;
    // A repeated report does not restart the wait. If the slot holds party 205 since 1000 and 205
    // is reported again with 1060, 1000 is kept; for another party 1060 counts and previous
    // becomes 205.
    const int64_t kept = same ? it->second.since : since;
    // Told calls say since when each party waits; the slot keeps only who waits in it.
    m_parkMap[slot] =
        ParkedCallInfo{party, RecordsTold() ? kept : m_inferred.ParkedSince(slot, party, same, kept, since, bToldSince)};
    return !same;
}

bool CSiteModel::GetParkedParty(int slot, int& party) const
{
    auto it = m_parkMap.find(slot);
    party = it == m_parkMap.end() ? 0 : it->second.party;
    return it != m_parkMap.end();
}

void CSiteModel::SetItemDetails(int party, int connectedTo)
{
    if (IsValidExtension(party))
    {
        CExtensionData record = GetExtensionMapData(0, party);
        // A party without a record comes back as a default record. Stopping here keeps this method
        // from creating records.
        if (!IsValidExtension(record.m_url))
            return;
        // Clearing with -1 is ignored while the directory's current status still carries a call,
        // so an unlink during a call leaves the partner in place. A real partner is written
        // whatever the status.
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
