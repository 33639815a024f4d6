/*
 * Keeps what the PBX link reports in tables guarded by m_mutex and appends lines of text to
 * m_calls, which tests then count and match. A method that does both changes its table in an inner
 * scope, releases the mutex and only then calls Record, because Record takes the same mutex again.
 * A line therefore appears after its change can be read. Queries from the link are answered from
 * the same tables or from values a test has set, and the publish methods only add their line.
 */
#include "CRecordingBoxLinkServices.h"

#include "RelationshipRules.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace
{
// Joins the arguments with commas: the separator is empty before the first one and a comma from
// then on. Line("SetParkQueueSlotValue", 500, 3) gives "SetParkQueueSlotValue(500,3)". Callers
// cast enums to int and turn flags into 1 or 0, so tests match on numbers.
template <class... Args> std::string Line(const char* name, Args... args)
{
    std::ostringstream text;
    text << name << "(";
    const char* separator = "";
    ((text << separator << args, separator = ","), ...);
    text << ")";
    return text.str();
}
} // namespace

// The status arrays have no initialisers in the class, so this call gives them their first values.
// It needs no lock because no other thread can know the object yet.
CRecordingBoxLinkServices::CRecordingBoxLinkServices()
{
    ClearStatusArrays();
}

// Takes no lock itself, since ResetStatuses calls it with m_mutex already held. The values written
// here are among those HasCallUp counts as no call.
void CRecordingBoxLinkServices::ClearStatusArrays()
{
    for (int u = 0; u < UNIT_COUNT; ++u)
    {
        for (int e = 0; e < EXTENSIONS_PER_UNIT; ++e)
            m_extensions[u][e] = ExtensionUnknown;
        for (int l = 0; l < LINES_PER_UNIT; ++l)
        {
            m_lines[u][l] = LineNotActive;
            m_lineInbound[u][l] = false;
        }
    }
}

// The caller must have released m_mutex: a std::mutex cannot be locked twice by one thread.
void CRecordingBoxLinkServices::Record(const std::string& line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(line);
}

// Returns a copy, so a test can walk the lines while the link goes on recording.
std::vector<std::string> CRecordingBoxLinkServices::Calls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

int CRecordingBoxLinkServices::CountCalls(const std::string& prefix)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    // Compares only the start of the line, so "PublishParkSlots" also counts the
    // "PublishParkSlotsOf(...)" lines; "PublishParkSlots(" keeps them apart. An empty prefix
    // counts every line.
    for (const std::string& call : m_calls)
        if (call.compare(0, prefix.size(), prefix) == 0)
            ++n;
    return n;
}

bool CRecordingBoxLinkServices::HasCall(const std::string& line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string& call : m_calls)
        if (call == line)
            return true;
    return false;
}

void CRecordingBoxLinkServices::ClearCalls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

EExtensionStatus CRecordingBoxLinkServices::ExtensionStatusAt(int unitIndex, int extensionIndex)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The indexes are not checked here as they are in SetExtensionStatus, so a test must stay
    // within UNIT_COUNT and EXTENSIONS_PER_UNIT.
    return m_extensions[unitIndex][extensionIndex];
}

ELineStatus CRecordingBoxLinkServices::LineStatusAt(int unitIndex, int lineIndex)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines[unitIndex][lineIndex];
}

bool CRecordingBoxLinkServices::LineInboundAt(int unitIndex, int lineIndex)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lineInbound[unitIndex][lineIndex];
}

std::map<int, int> CRecordingBoxLinkServices::ParkSlots()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_parkSlots;
}

std::map<int, std::vector<HoldQueueItem>> CRecordingBoxLinkServices::HoldQueues()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_holdQueues;
}

std::map<int, CallerIdInfo> CRecordingBoxLinkServices::CallerIds()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_callerIds;
}

std::vector<std::optional<int64_t>> CRecordingBoxLinkServices::LastHeardAtResets()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastHeardAtResets;
}

int CRecordingBoxLinkServices::OutOfRangeWrites()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nOutOfRange;
}

void CRecordingBoxLinkServices::SetHeldAgainst(int callerUrl, std::vector<int> extensions)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces the list set earlier for this caller instead of adding to it.
    m_heldAgainst[callerUrl] = std::move(extensions);
}

// ---- IBoxLinkEvents

void CRecordingBoxLinkServices::OnReply(EConnectionEvent reply)
{
    // Leaves no line in m_calls; a test reads the event instead. A reply without an event of its
    // own is ignored.
    if (CEvent* event = GetConnectionEvent(reply))
        event->SetEvent();
}

void CRecordingBoxLinkServices::OnRedirected(const CString& address, int port)
{
    Record(Line("Redirected", address.str(), port));
}

void CRecordingBoxLinkServices::OnFirmwareRefused(const FirmwareVersion& version)
{
    // Put together by hand because the version parts are joined by dots, where Line would put
    // commas: 4, 1 and 20 give "FirmwareRefused(4.1.20)".
    Record("FirmwareRefused(" + std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
           std::to_string(version.build) + ")");
}

void CRecordingBoxLinkServices::OnConfigurationChanged()
{
    Record("ConfigurationChanged()");
}

void CRecordingBoxLinkServices::OnLinkLost(BoxConnectionClosingReason reason)
{
    {
        // Stored before the line is recorded, so a test that has seen "LinkLost" gets the matching
        // reason from GetClosingReason.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastReason = reason;
    }
    Record(Line("LinkLost", static_cast<int>(reason)));
}

void CRecordingBoxLinkServices::OnLinkClosed(bool lost)
{
    Record(Line("LinkClosed", lost ? 1 : 0));
}

// ---- ISiteStateLink

void CRecordingBoxLinkServices::SetExtensionStatus(int unitIndex, int extensionIndex, EExtensionStatus status)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A refused write is counted for OutOfRangeWrites and leaves both the table and the
        // recorded calls as they were, because the return leaves the whole method and not just the
        // locked block.
        if (unitIndex < 0 || unitIndex >= UNIT_COUNT || extensionIndex < 0 ||
            extensionIndex >= EXTENSIONS_PER_UNIT)
        {
            ++m_nOutOfRange;
            return;
        }
        m_extensions[unitIndex][extensionIndex] = status;
    }
    Record(Line("SetExtensionStatus", unitIndex, extensionIndex, static_cast<int>(status)));
}

// Lists the statuses that mean no call and takes any other value for a call, so a status added to
// either enum counts as a call until it is listed here. A new or just reset recorder answers
// false. One line in a call on any unit is enough for true.
bool CRecordingBoxLinkServices::HasCallUp()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int unit = 0; unit < UNIT_COUNT; ++unit)
    {
        for (EExtensionStatus status : m_extensions[unit])
            if (status != ExtensionUnknown && status != ExtensionInvalid && status != ExtensionOnHook &&
                status != ExtensionDND && status != ExtensionNotRegistered && status != ExtensionNotActive)
                return true;
        for (ELineStatus status : m_lines[unit])
            if (status != LineUnknown && status != LineInvalid && status != LineOnHook &&
                status != LineNotRegistered && status != LineNotActive)
                return true;
    }
    return false;
}

void CRecordingBoxLinkServices::SetLineStatus(int unitIndex, int lineIndex, ELineStatus status, bool bInbound)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (unitIndex < 0 || unitIndex >= UNIT_COUNT || lineIndex < 0 || lineIndex >= LINES_PER_UNIT)
        {
            ++m_nOutOfRange;
            return;
        }
        m_lines[unitIndex][lineIndex] = status;
        // Written under the same lock as the status, so the two always belong to the same report.
        m_lineInbound[unitIndex][lineIndex] = bInbound;
    }
    Record(Line("SetLineStatus", unitIndex, lineIndex, static_cast<int>(status), bInbound ? 1 : 0));
}

std::vector<int> CRecordingBoxLinkServices::GetExtensionsThatHaveCallerHeldAgainstThem(int callerUrl)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_heldAgainst.find(callerUrl);
    // Uses find and not the index operator, so asking about an unknown caller adds no empty entry
    // to the map.
    return it == m_heldAgainst.end() ? std::vector<int>() : it->second;
}

// Clears extensions, lines, park slots and hold queues. Caller ids stay until
// ResetAllStatusArrays, relationships and resources until ForgetLinkState, and the lists from
// SetHeldAgainst stay as the test set them.
void CRecordingBoxLinkServices::ResetStatuses(std::optional<int64_t> lastHeardMs)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastHeardAtResets.push_back(lastHeardMs);
        ClearStatusArrays();
        m_parkSlots.clear();
        m_holdQueues.clear();
    }
    Record("ResetStatuses()");
}

void CRecordingBoxLinkServices::ResetAllStatusArrays()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the caller ids go here; the extension and line tables are cleared by ResetStatuses.
        m_callerIds.clear();
    }
    Record("ResetAllStatusArrays()");
}

void CRecordingBoxLinkServices::SetResources(const std::vector<ResourceEntry>& entries)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The new registry takes the place of the old one, so entries missing from this set are gone
    // afterwards.
    m_resources = CResourceRegistry(entries);
}

bool CRecordingBoxLinkServices::GetURLForDialNumber(const CString& dialNumber, int& url)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_resources.getURLForDialNumber(dialNumber, url);
}

void CRecordingBoxLinkServices::SetCallInfo(int lineId, CallerIdInfo info)
{
    // Both texts are copied out before info is moved into the map; after the move they could no
    // longer be relied on for the recorded line.
    std::string number = info.m_szNumber.str();
    std::string label = info.m_szLabel.str();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_callerIds[lineId] = std::move(info);
    }
    Record(Line("SetCallInfo", lineId, number, label));
}

void CRecordingBoxLinkServices::SetParkQueueSlotValue(int slot, int value)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_parkSlots[slot] = value;
    }
    Record(Line("SetParkQueueSlotValue", slot, value));
}

int CRecordingBoxLinkServices::GetParkQueueSlotValue(int slot)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_parkSlots.find(slot);
    // -1 stands for a slot that was not set since the last ResetStatuses, which tells it apart
    // from a slot holding 0.
    return it == m_parkSlots.end() ? -1 : it->second;
}

void CRecordingBoxLinkServices::ClearExtensionHoldQueue(int extensionUrl)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The index operator creates the entry when there is none, so the extension shows up in
        // HoldQueues() with an empty queue even if it never had one.
        m_holdQueues[extensionUrl].clear();
    }
    Record(Line("ClearExtensionHoldQueue", extensionUrl));
}

void CRecordingBoxLinkServices::SetExtensionHoldQueue(int extensionUrl,
                                                      const std::vector<HoldQueueItem>& items)
{
    // Each item is its number followed by Q when queued or H otherwise: for extension 120, a
    // queued 201 and an unqueued 305 give "SetExtensionHoldQueue(120,201Q,305H)". An empty list
    // gives "SetExtensionHoldQueue(120)".
    std::ostringstream text;
    text << "SetExtensionHoldQueue(" << extensionUrl;
    for (const HoldQueueItem& item : items)
        text << "," << item.m_number << (item.m_bQueued ? "Q" : "H");
    text << ")";
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holdQueues[extensionUrl] = items;
    }
    Record(text.str());
}

void CRecordingBoxLinkServices::AddRelationship(const RelationshipStatusStruct& rel)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CRelationshipRules::AddRelationship(m_relationTable, rel);
}

void CRecordingBoxLinkServices::UpdateRelationshipsOnStatusData(
    const std::vector<RelationshipStatusStruct>& entries)
{
    // The rules call this back while they work, and the query inside locks m_mutex, so they cannot
    // run with the mutex held.
    auto isHeldAgainst = [this](int heldParty, int extension)
    {
        std::vector<int> holders = GetExtensionsThatHaveCallerHeldAgainstThem(heldParty);
        return std::find(holders.begin(), holders.end(), extension) != holders.end();
    };
    // For that reason the rules work on a copy taken under a short lock, and the result replaces
    // the table at the end.
    std::vector<RelationshipStatusStruct> table = [this]
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_relationTable;
    }();
    CRelationshipRules::UpdateRelationshipsOnStatusData(table, entries, isHeldAgainst);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_relationTable = std::move(table);
}

void CRecordingBoxLinkServices::RecordRemovals(const std::vector<SiteChange::CallRemoved>& removed)
{
    // No removal leaves no line, so a test can read the absence of "PublishCallsRemoved" as
    // nothing removed.
    if (removed.empty())
        return;
    std::ostringstream text;
    text << "PublishCallsRemoved(";
    // Pairs are split by semicolons and the parties within a pair by a comma: removing 305 from
    // 201 and from 202 gives "PublishCallsRemoved(201,305;202,305)".
    for (size_t i = 0; i < removed.size(); ++i)
        text << (i ? ";" : "") << removed[i].userParty << "," << removed[i].removedParty;
    text << ")";
    Record(text.str());
}

void CRecordingBoxLinkServices::RemoveOtherCallerToExtRelationships(int toID, int fromID)
{
    // A unique_lock, because the mutex has to be released by hand before RecordRemovals goes on to
    // Record.
    std::unique_lock<std::mutex> lock(m_mutex);
    auto removed = CRelationshipRules::RemoveOtherCallerRelations(m_relationTable, toID, fromID);
    lock.unlock();
    RecordRemovals(removed);
}

void CRecordingBoxLinkServices::RemoveOtherCOToExtVMRelationships(int toID, int fromID)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    auto removed = CRelationshipRules::RemoveOtherRelationsBothWays(m_relationTable, toID, fromID);
    // Released here for the same reason as in RemoveOtherCallerToExtRelationships.
    lock.unlock();
    RecordRemovals(removed);
}

void CRecordingBoxLinkServices::RemoveOtherActiveExtToExtVMRelationships(int toID, int fromID)
{
    // The recorder keeps no calls between parties: no call is connected or in voicemail.
    (void)toID;
    (void)fromID;
}

void CRecordingBoxLinkServices::ForgetLinkState()
{
    // Drops what the two status resets leave in place, and adds no line to the recorded calls.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_relationTable.clear();
    m_resources.resetContent();
}

std::string CRecordingBoxLinkServices::Relationships()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::ostringstream text;
    for (const RelationshipStatusStruct& r : m_relationTable)
        text << "{" << r.ToID << "," << r.FromID << "}";
    return text.str();
}

size_t CRecordingBoxLinkServices::RelationshipCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_relationTable.size();
}

void CRecordingBoxLinkServices::PublishExtensionStatus()
{
    Record("PublishExtensionStatus()");
}

void CRecordingBoxLinkServices::PublishLineStatus()
{
    Record("PublishLineStatus()");
}

void CRecordingBoxLinkServices::PublishParkSlots()
{
    Record("PublishParkSlots()");
}

void CRecordingBoxLinkServices::PublishParkSlotsOf(const std::set<int>& slots)
{
    std::string text = "PublishParkSlotsOf(";
    const char* separator = "";
    // The comma operator keeps both steps in the one loop statement: append the slot, then switch
    // the separator. The set hands out the slots in ascending order, and an empty set gives
    // "PublishParkSlotsOf()".
    for (int slot : slots)
        text += separator + std::to_string(slot), separator = ",";
    Record(text + ")");
}

void CRecordingBoxLinkServices::PublishHoldQueues()
{
    Record("PublishHoldQueues()");
}

void CRecordingBoxLinkServices::PublishCallerIds()
{
    Record("PublishCallerIds()");
}

void CRecordingBoxLinkServices::PublishRelationships()
{
    // Relationships() locks and unlocks before Record locks again, so the line holds the table as
    // it was when the text was built.
    Record("PublishRelationships(" + Relationships() + ")");
}

// ---- IBoxLinkState

ServerConnectionState CRecordingBoxLinkServices::GetState()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

// The only place that changes m_state. OnLinkLost and OnLinkClosed leave it alone, so a test moves
// the state itself.
void CRecordingBoxLinkServices::SetState(ServerConnectionState state)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state = state;
    }
    Record(Line("SetServerState", static_cast<int>(state)));
}

BoxConnectionClosingReason CRecordingBoxLinkServices::GetClosingReason()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // CR_NOT_CONNECTED until the first loss is reported; neither ClearCalls nor the resets put it
    // back.
    return m_lastReason;
}

// ---- What the link reads

int CRecordingBoxLinkServices::GetServerPort()
{
    // The function that Services() hands to the link calls this method, so the exception surfaces
    // where the link asks for the port.
    if (m_bServerPortFails)
        throw std::runtime_error("configuration not readable");
    return m_nServerPort;
}

CEvent* CRecordingBoxLinkServices::GetConnectionEvent(EConnectionEvent which)
{
    int index = static_cast<int>(which);
    // The bound is the size of m_events. The recorder owns the events, so a returned pointer must
    // not outlive it.
    if (index < 0 || index >= 4)
        return nullptr;
    return &m_events[index];
}
