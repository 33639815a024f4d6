// What the PBX link applies to the site state and asks of it. CSiteState implements it; the link's
// tests hand a connector a recording implementation. The link calls every operation from its one
// thread (see CSiteState for the threading contract); none calls back into the link.
#pragma once

#include "CallerIdInfo.h"
#include "HoldQueueItem.h"
#include "RelationshipStatusStruct.h"
#include "ResourceEntry.h"
#include "SiteChanges.h"
#include "StatusVocabularies.h"

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

class ISiteStateLink
{
public:
    static constexpr int UNIT_COUNT = 4;
    static constexpr int EXTENSIONS_PER_UNIT = 128;
    static constexpr int LINES_PER_UNIT = 66;

    virtual ~ISiteStateLink() = default;

    // ---- What the PBX reported --------------------------------------------------------------
    // Status tables: unit index 0-3, extension index 0-127, line index 0-65; an index outside
    // the tables is logged and ignored.
    virtual void SetExtensionStatus(int unitIndex, int extensionIndex, EExtensionStatus status) = 0;
    virtual void SetLineStatus(int unitIndex, int lineIndex, ELineStatus status, bool bInbound) = 0;
    // The caller id of the line's call; a later one for the same call fills only the fields it
    // carries (a field left empty or as a placeholder keeps what the line had). A later one with
    // another number names another caller and replaces the line's caller id whole.
    virtual void SetCallInfo(int lineId, CallerIdInfo info) = 0;
    virtual void SetParkQueueSlotValue(int slot, int value) = 0; // -1 for an empty slot
    virtual void ClearExtensionHoldQueue(int extensionUrl) = 0;
    virtual void SetExtensionHoldQueue(int extensionUrl, const std::vector<HoldQueueItem>& items) = 0;
    // Back to the start values (every extension Unknown, every line LineNotActive): the link went.
    // The lines' calls are set aside with their answer times, caller ids, identities and parties
    // until the next link tells what became of them. lastHeardMs is when the link last heard the
    // PBX while its statuses were followed (steady clock, milliseconds; none when it never was):
    // the next link's first statuses measure the gap from there.
    virtual void ResetStatuses(std::optional<int64_t> lastHeardMs) = 0;
    // The PBX was told to restart: no call outlives it.
    virtual void NotePbxRestart() {}
    // Forgets the published snapshots, the calls between parties and the caller-id records.
    virtual void ResetAllStatusArrays() = 0;
    // The resource list the PBX reported replaces the resource registry (none: it is emptied).
    virtual void SetResources(const std::vector<ResourceEntry>& entries) = 0;

    // ---- Publications held together ---------------------------------------------------------
    // Between the two calls, on the link's thread, what the publications compute is held and
    // reaches the subscribers at the end, in its order: the events of one receive from the PBX
    // cost each console one write instead of one each. Another thread's publication meanwhile
    // delivers what is held first.
    virtual void BeginPublicationBatch() {}
    virtual void EndPublicationBatch() {}

    // ---- What the link asks -----------------------------------------------------------------
    virtual int GetParkQueueSlotValue(int slot) = 0; // -1 for an empty or unreported slot
    // True while the PBX reports a call up: a line or an extension that is not idle.
    virtual bool HasCallUp() = 0;
    virtual std::vector<int> GetExtensionsThatHaveCallerHeldAgainstThem(int callerUrl) = 0;
    // The url of the local extension, remote extension, ring group or general mailbox with that
    // dial number, tried in that order; url untouched when there is none.
    virtual bool GetURLForDialNumber(const CString& dialNumber, int& url) = 0;

    // ---- The relationship table: the pairs of parties the PBX reports tied by a call ---------
    // Adds the relationship unless the table holds it or its reverse.
    virtual void AddRelationship(const RelationshipStatusStruct& rel) = 0;
    // The relationships a status packet reports again or ends (each entry: ToID the partner or 0,
    // FromID the reporting party); a party held against an idle extension stays tied to it.
    virtual void UpdateRelationshipsOnStatusData(const std::vector<RelationshipStatusStruct>& entries) = 0;
    // The clean-up rules, each on the table and the calls between parties at once; the consoles of
    // the parties whose relationships went are told (CallRemoved).
    // A call fromID -> toID was established: fromID's other relationships (the ring-group members
    // that rang and did not answer) go, its other calls become unknown.
    virtual void RemoveOtherCallerToExtRelationships(int toID, int fromID) = 0;
    // A line fromID reached the voicemail of toID: fromID's other relationships go, in both
    // directions, its other calls become IgnoreVM.
    virtual void RemoveOtherCOToExtVMRelationships(int toID, int fromID) = 0;
    // An extension fromID reached the voicemail of toID: its other connected or voicemail calls
    // become IgnoreVM and their relationships go.
    virtual void RemoveOtherActiveExtToExtVMRelationships(int toID, int fromID) = 0;
    // A line fromID reached a mailbox toID that is no extension's (the general mailbox): it was
    // sent away from whoever it talked with, so its other relationships go both ways and each of
    // its other calls, whoever began it, ends once the packet's statuses are published.
    virtual void LeaveCallsForMailbox(int /*toID*/, int /*fromID*/) {}
    // The relationship table and the resources were those of a link that ended: both are emptied.
    virtual void ForgetLinkState() = 0;

    // ---- Publications: each computes one change set and hands it to the subscribers ---------
    // Extension statuses that changed since the last publication, with the calls they update.
    virtual void PublishExtensionStatus() = 0;
    // Line statuses that changed, each with the calls it updates.
    virtual void PublishLineStatus() = 0;
    virtual void PublishParkSlots() = 0;
    // Only these slots, as the table holds them: a status packet that finds a party parked tells
    // the slot it names, not the others, which may still be those of before a return of the link
    // until the next hold-status report tells them again.
    virtual void PublishParkSlotsOf(const std::set<int>& slots) = 0;
    virtual void PublishHoldQueues() = 0;
    virtual void PublishCallerIds() = 0;
    // The relationship table, in table order: the calls it adds, the RelationshipStatus triples
    // and the clean-up of the calls.
    virtual void PublishRelationships() = 0;
};
