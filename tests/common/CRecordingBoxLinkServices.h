// A recording implementation of everything the PBX link calls: what it reports to the connection,
// the site state and the link's state, for tests. It keeps status tables of the same shape as the
// site state's, records each report and call as a line such as "LinkLost(4)" and answers queries
// from its own state; publications are only recorded, and the replies set events a test can read.
#pragma once

#include "CBoxLinkServices.h"
#include "ResourceRegistry.h"
#include "Sync.h"

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class CRecordingBoxLinkServices : public IBoxLinkEvents, public ISiteStateLink, public IBoxLinkState
{
public:
    CRecordingBoxLinkServices();

    CBoxLinkServices Services()
    {
        return CBoxLinkServices{this, this, this, nullptr, [this] { return GetServerPort(); }};
    }
    // The resources the link set last (not recorded as calls); a test may fill them itself.
    CResourceRegistry& Resources() { return m_resources; }

    // ---- what was recorded
    std::vector<std::string> Calls();
    // Number of recorded calls whose line starts with the prefix (a call name such as "PublishLineStatus").
    int CountCalls(const std::string& prefix);
    bool HasCall(const std::string& line);
    void ClearCalls();
    EExtensionStatus ExtensionStatusAt(int unitIndex, int extensionIndex);
    ELineStatus LineStatusAt(int unitIndex, int lineIndex);
    bool LineInboundAt(int unitIndex, int lineIndex);
    std::map<int, int> ParkSlots();
    std::map<int, std::vector<HoldQueueItem>> HoldQueues();
    std::map<int, CallerIdInfo> CallerIds();
    int OutOfRangeWrites(); // status writes with an index outside the tables (refused)
    // The time the link last heard the PBX, as each ResetStatuses told it (not recorded as calls).
    std::vector<std::optional<int64_t>> LastHeardAtResets();
    // The relationship table, "{to,from}" per entry in table order.
    std::string Relationships();
    size_t RelationshipCount();

    // ---- what the recorder answers
    void SetHeldAgainst(int callerUrl, std::vector<int> extensions);
    void SetServerPortValue(int port) { m_nServerPort = port; }
    void SetServerPortFails(bool bFails) { m_bServerPortFails = bFails; }
    // The consoles' port as the link reads it (throws when told to fail).
    int GetServerPort();
    // The event a reply sets (manual-reset, so that a test sees it was set after the fact).
    CEvent* GetConnectionEvent(EConnectionEvent which);
    // The link's state as a test makes it; recorded as "SetServerState(n)".
    void SetState(ServerConnectionState state);

    // ---- IBoxLinkEvents: "Redirected(address,port)", "FirmwareRefused(major.minor.build)",
    // "ConfigurationChanged()", "LinkLost(reason)", "LinkClosed(0|1)"; a reply sets its event
    void OnReply(EConnectionEvent reply) override;
    void OnRedirected(const CString& address, int port) override;
    void OnFirmwareRefused(const FirmwareVersion& version) override;
    void OnConfigurationChanged() override;
    void OnLinkLost(BoxConnectionClosingReason reason) override;
    void OnLinkClosed(bool lost) override;

    // ---- ISiteStateLink
    void SetExtensionStatus(int unitIndex, int extensionIndex, EExtensionStatus status) override;
    void SetLineStatus(int unitIndex, int lineIndex, ELineStatus status, bool bInbound) override;
    std::vector<int> GetExtensionsThatHaveCallerHeldAgainstThem(int callerUrl) override;
    void ResetStatuses(std::optional<int64_t> lastHeardMs) override;
    void ResetAllStatusArrays() override;
    void SetResources(const std::vector<ResourceEntry>& entries) override;
    bool GetURLForDialNumber(const CString& dialNumber, int& url) override;
    void SetCallInfo(int lineId, CallerIdInfo info) override;
    void SetParkQueueSlotValue(int slot, int value) override;
    int GetParkQueueSlotValue(int slot) override;
    // A line or an extension the link set is in a status of a call (as the site state tells it).
    bool HasCallUp() override;
    void ClearExtensionHoldQueue(int extensionUrl) override;
    void SetExtensionHoldQueue(int extensionUrl, const std::vector<HoldQueueItem>& items) override;
    // The relationship table is kept by the same rules as the site state's; the clean-up rules
    // record "PublishCallsRemoved(userParty,removedParty;...)" when they remove relationships.
    void AddRelationship(const RelationshipStatusStruct& rel) override;
    void UpdateRelationshipsOnStatusData(const std::vector<RelationshipStatusStruct>& entries) override;
    void RemoveOtherCallerToExtRelationships(int toID, int fromID) override;
    void RemoveOtherCOToExtVMRelationships(int toID, int fromID) override;
    void RemoveOtherActiveExtToExtVMRelationships(int toID, int fromID) override;
    void ForgetLinkState() override;
    void PublishExtensionStatus() override; // "PublishExtensionStatus()"
    void PublishLineStatus() override;      // "PublishLineStatus()"
    void PublishParkSlots() override;       // "PublishParkSlots()"
    // "PublishParkSlotsOf(500,501)", the slots in order
    void PublishParkSlotsOf(const std::set<int>& slots) override;
    void PublishHoldQueues() override;      // "PublishHoldQueues()"
    void PublishCallerIds() override;       // "PublishCallerIds()"
    // "PublishRelationships({to,from}{to,from})", the table in table order
    void PublishRelationships() override;

    // ---- IBoxLinkState; the reason is the last loss reported
    ServerConnectionState GetState() override;
    BoxConnectionClosingReason GetClosingReason() override;

private:
    CResourceRegistry m_resources;
    // Every extension and line back to its unknown status (under m_mutex, or while nobody else can).
    void ClearStatusArrays();
    void Record(const std::string& line);
    void RecordRemovals(const std::vector<SiteChange::CallRemoved>& removed);

    std::mutex m_mutex;
    std::vector<std::string> m_calls;
    BoxConnectionClosingReason m_lastReason = CR_NOT_CONNECTED;
    ServerConnectionState m_state = STATE_DISCONNECTED;
    EExtensionStatus m_extensions[UNIT_COUNT][EXTENSIONS_PER_UNIT];
    ELineStatus m_lines[UNIT_COUNT][LINES_PER_UNIT];
    bool m_lineInbound[UNIT_COUNT][LINES_PER_UNIT];
    int m_nOutOfRange = 0;
    std::vector<std::optional<int64_t>> m_lastHeardAtResets;
    std::map<int, std::vector<int>> m_heldAgainst;
    std::map<int, int> m_parkSlots;
    std::map<int, std::vector<HoldQueueItem>> m_holdQueues;
    std::map<int, CallerIdInfo> m_callerIds;
    std::vector<RelationshipStatusStruct> m_relationTable;
    int m_nServerPort = 6062;
    bool m_bServerPortFails = false;
    // Manual-reset here, so that a test can see that an event was set after the fact.
    CEvent m_events[4] = {CEvent(false, true), CEvent(false, true), CEvent(false, true), CEvent(false, true)};
};
