// The PBX status mirror of the registry: status tables and snapshots, caller ids, park slots, hold
// queues, the relations list and the online indications.
#include "NetUserManager.h"

#include "Logger.h"
#include "NumberingPlan.h"

#include <algorithm>
#include <cstdlib>

namespace
{
// The guard that SetExtensionStatus, SetLineStatus and GetLineStatusInbound apply before they turn
// a unit into a table row; the highest valid unit is UNIT_COUNT - 1.
bool IsUnitIndex(int unitIndex)
{
    return unitIndex >= 0 && unitIndex < IBoxLinkUserManager::UNIT_COUNT;
}
} // namespace

// Gives each table row its fixed identity and a neutral status. No lock is taken here, so no other
// thread may be using the tables while it runs.
void CNetUserManager::InitialiseTables()
{
    for (int i = 0; i < EXTENSION_ENTRIES; ++i)
    {
        // Rows are grouped by unit: the quotient is the unit, the remainder the extension within
        // it. The writers compute the same row the other way round, so both sides must keep this
        // layout.
        int box = i / EXTENSIONS_PER_UNIT;
        int index = i % EXTENSIONS_PER_UNIT;
        // Unit 0, index 0 becomes 11001; unit 2, index 4 becomes 11001 + 2000 + 4 = 13005. The
        // result is narrowed to int16_t, so it must not exceed 32767.
        m_extensions[i].m_nURL = static_cast<int16_t>(11001 + 1000 * box + index);
        m_extensions[i].m_status = ExtensionUnknown;
    }
    for (int i = 0; i < LINE_ENTRIES; ++i)
    {
        m_lines[i].m_nPosition = static_cast<int16_t>(i);
        m_lines[i].m_bInbound = false;
        m_lines[i].m_status = LineNotActive;
    }
}

// ---- Writers of the PBX link ----------------------------------------------------------------------

void CNetUserManager::SetExtensionStatus(int unitIndex, int extensionIndex, EExtensionStatus status)
{
    // The extension index needs its own check: one that is too large for its unit could still fall
    // inside the table, on a row of the next unit.
    if (!IsUnitIndex(unitIndex) || extensionIndex < 0 || extensionIndex >= EXTENSIONS_PER_UNIT)
    {
        PV_LOG_ERR << "Extension status for unit " << unitIndex << ", extension " << extensionIndex
                   << " is outside the table: ignored";
        return;
    }
    CSingleLock lock(&m_lock, true);
    // Only the table changes here. The snapshot, and with it the reported changes, follows at the
    // next LoadInitialExtensionsDataIfNotLoaded.
    m_extensions[unitIndex * EXTENSIONS_PER_UNIT + extensionIndex].m_status = status;
}

void CNetUserManager::SetLineStatus(int unitIndex, int lineIndex, ELineStatus status, bool bInbound)
{
    if (!IsUnitIndex(unitIndex) || lineIndex < 0 || lineIndex >= LINES_PER_UNIT)
    {
        PV_LOG_ERR << "Line status for unit " << unitIndex << ", line " << lineIndex
                   << " is outside the table: ignored";
        return;
    }
    // Status and direction are written under one lock, so a reader that takes it never sees the
    // new status with the old direction.
    CSingleLock lock(&m_lock, true);
    LineStatusEntry& entry = m_lines[unitIndex * LINES_PER_UNIT + lineIndex];
    entry.m_status = status;
    entry.m_bInbound = bInbound;
}

bool CNetUserManager::GetLineStatusInbound(int unitIndex, int lineIndex)
{
    // A line outside the table answers false, which the caller can't tell from a line that is not
    // inbound.
    if (!IsUnitIndex(unitIndex) || lineIndex < 0 || lineIndex >= LINES_PER_UNIT)
        return false;
    CSingleLock lock(&m_lock, true);
    return m_lines[unitIndex * LINES_PER_UNIT + lineIndex].m_bInbound;
}

void CNetUserManager::SetCallInfo(int lineId, CallerIdInfo info)
{
    PV_TRACE("CNetUserManager::SetCallInfo");
    PV_LOG << "line: " << lineId << ", m_nPhoneID: " << info.m_nPhoneID << ", m_szNumber: " << info.m_szNumber
           << ", m_szLabel: " << info.m_szLabel << ", m_bIncoming: " << info.m_bIncoming;
    CSingleLock lock(&m_lock, true);
    // A later call for the same line replaces the whole record; nothing is merged with what was
    // stored before.
    m_callInfo[lineId] = info;
}

void CNetUserManager::SetParkQueueSlotValue(int slot, int value)
{
    CSingleLock lock(&m_lock, true);
    m_parkQueue[slot] = value;
}

int CNetUserManager::GetParkQueueSlotValue(int slot)
{
    CSingleLock lock(&m_lock, true);
    // Looked up with find, because the index operator would add the slot and it would then show up
    // in GetCurrentParkQueueList. A slot that was never set gives -1.
    auto it = m_parkQueue.find(slot);
    return it == m_parkQueue.end() ? -1 : it->second;
}

void CNetUserManager::ClearExtensionHoldQueue(int extensionUrl)
{
    CSingleLock lock(&m_lock, true);
    // The extension keeps its entry with an empty list, so GetCurrentHoldQueue still hands it out,
    // and an extension not known before gains an entry.
    m_holdQueues[extensionUrl].clear();
}

void CNetUserManager::SetExtensionHoldQueue(int extensionUrl, const std::vector<HoldQueueItem>& items)
{
    CSingleLock lock(&m_lock, true);
    m_holdQueues[extensionUrl] = items;
}

// Searches every hold queue for the caller. An extension is added once per matching item, so one
// that holds the same caller twice appears twice in the result.
std::vector<int> CNetUserManager::GetExtensionsThatHaveCallerHeldAgainstThem(int callerUrl)
{
    CSingleLock lock(&m_lock, true);
    std::vector<int> extensions;
    for (const auto& [extension, items] : m_holdQueues)
        for (const HoldQueueItem& item : items)
            if (item.m_number == callerUrl)
                extensions.push_back(extension);
    return extensions;
}

void CNetUserManager::ResetAllStatusArrays()
{
    PV_TRACE("CNetUserManager::ResetAllStatusArrays");
    {
        // The relations lock is released at the end of this block, before the registry lock is
        // taken, so this method never holds both and sets no lock order between them.
        CSingleLock relations(&m_relationsLock, true);
        m_relations.clear();
    }
    CSingleLock lock(&m_lock, true);
    // With the flags down, the next load of each kind runs LoadInitialData again. The tables, the
    // park slots and the hold queues are left as they are.
    m_extensionSnapshot.m_bInitialDataLoaded = false;
    m_lineSnapshot.m_bInitialDataLoaded = false;
    m_callerIdList.clear();
}

void CNetUserManager::ResetStatuses()
{
    PV_TRACE("CNetUserManager::ResetStatuses");
    // One lock covers tables and snapshots, so no load can run between the two and copy half-reset
    // rows.
    CSingleLock lock(&m_lock, true);
    for (int i = 0; i < EXTENSION_ENTRIES; ++i)
    {
        m_extensions[i].m_nURL =
            static_cast<int16_t>(11001 + 1000 * (i / EXTENSIONS_PER_UNIT) + i % EXTENSIONS_PER_UNIT);
        m_extensions[i].m_status = ExtensionUnknown;
    }
    // The inbound flags stay as they were.
    for (int i = 0; i < LINE_ENTRIES; ++i)
    {
        m_lines[i].m_nPosition = static_cast<int16_t>(i);
        m_lines[i].m_status = LineNotActive;
    }
    // Clearing the maps also changes what the readers answer: until previous statuses are filled
    // again, GetExtensionStatus gives 0 and GetLineStatus gives -1.
    for (CSwitchStatus* snapshot : {&m_extensionSnapshot, &m_lineSnapshot})
    {
        snapshot->m_previousStatus.clear();
        snapshot->m_currentStatus.clear();
        snapshot->m_changedStatus.clear();
        snapshot->m_bInitialDataLoaded = false;
    }
}

// ---- Readers and the change calculation ---------------------------------------------------------

int CNetUserManager::LoadInitialExtensionsDataIfNotLoaded()
{
    // Every call refreshes the snapshot, not just the first: the initial load happens only while
    // the flag is down, but the current statuses are copied and compared each time.
    PV_TRACE("CNetUserManager::LoadInitialExtensionsDataIfNotLoaded");
    CSingleLock lock(&m_lock, true);
    if (!m_extensionSnapshot.m_bInitialDataLoaded)
        m_extensionSnapshot.LoadInitialData(
            std::span<const ExtensionStatusEntry, EXTENSION_ENTRIES>(m_extensions));
    // A return to Unknown is never reported: such entries are not taken.
    for (const ExtensionStatusEntry& entry : m_extensions)
        if (entry.m_status != ExtensionUnknown)
            m_extensionSnapshot.m_currentStatus[entry.m_nURL] = entry.m_status;
    // Must come after the loop, since the comparison works on the current statuses just copied
    // from the table.
    m_extensionSnapshot.CalculateStatusChange();
    // The size of the table, not the number of changes; those are fetched with
    // GetCurrentExtensionChangesInStatus.
    return EXTENSION_ENTRIES;
}

int CNetUserManager::LoadInitialLinesDataIfNotLoaded()
{
    PV_TRACE("CNetUserManager::LoadInitialLinesDataIfNotLoaded");
    CSingleLock lock(&m_lock, true);
    if (!m_lineSnapshot.m_bInitialDataLoaded)
        m_lineSnapshot.LoadInitialData(std::span<const LineStatusEntry, LINE_ENTRIES>(m_lines));
    // Unlike the extensions, no status is skipped, so a line that returns to LineNotActive is
    // taken over as well. The key is the row position, counted from 0.
    for (const LineStatusEntry& entry : m_lines)
        m_lineSnapshot.m_currentStatus[entry.m_nPosition] = entry.m_status;
    m_lineSnapshot.CalculateStatusChange();
    return LINE_ENTRIES;
}

int CNetUserManager::GetCurrentExtensionChangesInStatus(StatusMap& changes)
{
    CSingleLock lock(&m_lock, true);
    // Replaces whatever the caller's map held. Reading does not clear the changes, so a second
    // call before the next calculation gives the same set.
    changes = m_extensionSnapshot.m_changedStatus;
    return static_cast<int>(changes.size());
}

int CNetUserManager::GetCurrentLineChangesInStatus(StatusMap& changes)
{
    CSingleLock lock(&m_lock, true);
    changes = m_lineSnapshot.m_changedStatus;
    return static_cast<int>(changes.size());
}

void CNetUserManager::CalculateSwitchStatusChange(StatusMap& changed, StatusMap& previous)
{
    CSingleLock lock(&m_lock, true);
    // The extension snapshot, then the line snapshot; only the one that asks has differences,
    // because each one's current statuses are written only by its own load, which calculates at
    // once under this lock.
    for (const CSwitchStatus* snapshot : {&m_extensionSnapshot, &m_lineSnapshot})
    {
        // Differences are collected first and written afterwards, so the walk is not disturbed
        // even if the caller passes the snapshot's own previous map as the output.
        StatusMap differences;
        for (const auto& [key, status] : snapshot->m_previousStatus)
        {
            auto current = snapshot->m_currentStatus.find(key);
            // A key counts only when both sides have it. With previous {11001: 1} and current
            // {11001: 2, 11002: 3}, the only difference is 11001 with 2; 11002 has no earlier
            // status to differ from.
            if (current != snapshot->m_currentStatus.end() && current->second != status)
                differences[key] = current->second;
        }
        for (const auto& [key, status] : differences)
        {
            changed[key] = status;
            // Moving the new status into previous keeps the same change from being found again,
            // provided the caller's map is the one compared next time.
            previous[key] = status;
        }
    }
}

// Answers from the previous side of the snapshot, not from the table, so a status just set by
// SetExtensionStatus is not visible here yet. A URL without an entry gives 0.
int CNetUserManager::GetExtensionStatus(int extensionUrl)
{
    CSingleLock lock(&m_lock, true);
    auto it = m_extensionSnapshot.m_previousStatus.find(extensionUrl);
    return it == m_extensionSnapshot.m_previousStatus.end() ? 0 : it->second;
}

int CNetUserManager::GetExtensionNewStatus(int extensionUrl)
{
    CSingleLock lock(&m_lock, true);
    return m_extensionSnapshot.m_currentStatus[extensionUrl];
}

int CNetUserManager::GetLineStatus(int lineNumber)
{
    int box = 0;
    int jack = 0;
    // Box and jack are not used further; the call serves to reject numbers that name no line. The
    // caller gets -1 for these and also for a valid line without a previous status.
    if (!LineNumberToBoxAndJack(lineNumber, box, jack))
        return -1;
    // The snapshot is keyed by row position from 0, so index 1 becomes key 0, the first row of the
    // line table.
    int key = LineNumberToIndex(lineNumber) - 1;
    CSingleLock lock(&m_lock, true);
    auto it = m_lineSnapshot.m_previousStatus.find(key);
    return it == m_lineSnapshot.m_previousStatus.end() ? -1 : it->second;
}

std::map<int, CallerIdInfo> CNetUserManager::GetCallInfo()
{
    // The copy is made under the lock, so the caller can walk it freely but does not see later
    // changes.
    CSingleLock lock(&m_lock, true);
    return m_callInfo;
}

void CNetUserManager::DeleteLineCallInfo(int lineNumber)
{
    PV_TRACE("CNetUserManager::DeleteLineCallInfo");
    PV_LOG << "lineNo: " << lineNumber;
    CSingleLock lock(&m_lock, true);
    m_callInfo.erase(lineNumber);
}

// Fills in what the caller lacks from the stored call info; values already given win. With an
// empty name and number 200, and a stored label Desk and number 300, the result is Desk and 200.
// Without a stored record both stay as they were.
void CNetUserManager::AdjustCallerIdInfo(int lineNumber, CString& strName, CString& strNumber)
{
    PV_TRACE("CNetUserManager::AdjustCallerIdInfo");
    PV_LOG << "caller: " << lineNumber << ", name: " << strName << ", number: " << strNumber;
    CSingleLock lock(&m_lock, true);
    auto it = m_callInfo.find(lineNumber);
    if (it != m_callInfo.end())
    {
        PV_LOG << "m_callInfo[caller].m_szLabel" << it->second.m_szLabel
               << ", m_szNumber: " << it->second.m_szNumber;
        if (strName.IsEmpty())
            strName = it->second.m_szLabel;
        if (strNumber.IsEmpty())
            strNumber = it->second.m_szNumber;
    }
    PV_LOG << "name: " << strName << ", number: " << strNumber;
}

std::list<CCallInfo> CNetUserManager::GetCurrentCallerIDList()
{
    CSingleLock lock(&m_lock, true);
    return m_callerIdList;
}

void CNetUserManager::DeleteCallerID(int callerId)
{
    CSingleLock lock(&m_lock, true);
    // Matches on the first party only and removes just the first such entry; an id that is not in
    // the list changes nothing.
    auto it = std::find_if(m_callerIdList.begin(), m_callerIdList.end(),
                           [callerId](const CCallInfo& info) { return info.m_caller1 == callerId; });
    if (it != m_callerIdList.end())
        m_callerIdList.erase(it);
}

std::map<int, int> CNetUserManager::GetCurrentParkQueueList()
{
    CSingleLock lock(&m_lock, true);
    return m_parkQueue;
}

std::map<int, std::vector<HoldQueueItem>> CNetUserManager::GetCurrentHoldQueue()
{
    CSingleLock lock(&m_lock, true);
    return m_holdQueues;
}

void CNetUserManager::SetWaitingForParkNotification(int key, int value)
{
    CSingleLock lock(&m_lock, true);
    m_waitingForPark[key] = value;
}

bool CNetUserManager::IsActiveStatus(int status)
{
    // Lists the inactive statuses, so any other value, including one added to the enumeration
    // later, counts as active until it is named here.
    switch (status)
    {
    case ExtensionUnknown:
    case ExtensionInvalid:
    case ExtensionOnHook:
    case ExtensionDND:
    case ExtensionNotRegistered:
    case ExtensionNotActive:
        return false;
    default:
        return true;
    }
}

bool CNetUserManager::IsThereAnActiveStatus()
{
    CSingleLock lock(&m_lock, true);
    // Looks at the table itself rather than the snapshot, so a status counts as soon as the link
    // has written it, before any load.
    return std::any_of(std::begin(m_extensions), std::end(m_extensions),
                       [](const ExtensionStatusEntry& entry) { return IsActiveStatus(entry.m_status); });
}

// ---- Relations list -------------------------------------------------------------------------------

void CNetUserManager::LockRelationsList()
{
    // Opens a read-change-write sequence: lock, GetRelationsList, edit the copy, SetRelationsList,
    // unlock. Each call needs its matching UnlockRelationsList, or other threads stay blocked on
    // the relations.
    m_relationsLock.Lock();
}

void CNetUserManager::UnlockRelationsList()
{
    m_relationsLock.Unlock();
}

void CNetUserManager::GetRelationsList(std::list<CCallInfo>& list)
{
    // Takes no lock of its own; the caller must hold the relations lock through LockRelationsList.
    list = m_relations;
}

void CNetUserManager::SetRelationsList(const std::list<CCallInfo>& list)
{
    // Replaces the whole list, so an entry added since the caller's copy was taken would be lost
    // unless the lock was held throughout.
    m_relations = list;
}

void CNetUserManager::EmptyRelationsList()
{
    CSingleLock relations(&m_relationsLock, true);
}

void CNetUserManager::AddItemToRelationsList(CCallInfo info)
{
    PV_TRACE("CNetUserManager::AddItemToRelationsList");
    CSingleLock relations(&m_relationsLock, true);
    PV_LOG << "adding " << info.Dump();
    bool bMerged = false;
    for (CCallInfo& entry : m_relations)
    {
        // A relation has no direction here: 11001 with 11002 is the same pair as 11002 with 11001.
        bool bSamePair = (entry.m_caller1 == info.m_caller1 && entry.m_caller2 == info.m_caller2) ||
                         (entry.m_caller1 == info.m_caller2 && entry.m_caller2 == info.m_caller1);
        if (!bSamePair)
            continue;
        PV_LOG << "merging with " << entry.Dump();
        // The new record replaces the old one completely, including which party comes first. The
        // loop goes on, so every entry of the same pair is overwritten.
        entry = info;
        PV_LOG << "found already existing entry, merging";
        bMerged = true;
    }
    if (!bMerged)
        m_relations.push_back(info);
}

void CNetUserManager::RemoveRelation(int party1, int party2)
{
    PV_TRACE("CNetUserManager::RemoveRelation");
    CSingleLock relations(&m_relationsLock, true);
    PV_LOG << "trying to remove relation from " << party1 << " to " << party2;
    for (CCallInfo& entry : m_relations)
    {
        bool bSamePair = (entry.m_caller1 == party1 && entry.m_caller2 == party2) ||
                         (entry.m_caller1 == party2 && entry.m_caller2 == party1);
        if (!bSamePair)
            continue;
        PV_LOG << "marking as unknown c1 '" << entry.m_caller1 << "' c2 '" << entry.m_caller2 << "' status "
               << entry.m_status;
        // The entry stays in the list with its parties and only its status changes. A later
        // AddItemToRelationsList for the same pair finds it and overwrites it.
        entry.m_status = RelationshipUnknown;
        break;
    }
}

// Collects the other party of each relation the extension is in, on either side. For 11001, the
// relations 11001-11002, 11003-11001 and 11002-11001 give 11002 and 11003.
std::vector<int> CNetUserManager::FindConferencedCalls(int extensionUrl)
{
    CSingleLock relations(&m_relationsLock, true);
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
        // The same party can occur in several relations; this check keeps it once, in the order
        // first met.
        if (std::find(parties.begin(), parties.end(), other) == parties.end())
            parties.push_back(other);
    }
    return parties;
}

// ---- Online indications ---------------------------------------------------------------------------

void CNetUserManager::ChangeOnlineStatus(const CString& strUrl, bool bOnline)
{
    // The check works on the number at the start of the text, while the map below is keyed by the
    // text as given. A URL that fails it is dropped silently.
    if (!IsValidLocalExtension(std::atoi(strUrl.GetString())))
        return;
    CSingleLock lock(&m_lock, true);
    // Going offline stores false instead of removing the entry, so the map tells an extension that
    // went offline from one that never reported.
    m_onlineMap[strUrl] = bOnline;
}

std::map<CString, bool> CNetUserManager::GetOnlineIndicationMap()
{
    CSingleLock lock(&m_lock, true);
    return m_onlineMap;
}
