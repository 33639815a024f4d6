// CSiteState: the Communications Manager's one mirror of the PBX. It owns the extension and line
// status tables with the statuses last published to consoles, the caller ids of the lines, the park
// slots, the hold queues, the PBX's resources, the relationship table the PBX reports and the calls
// between parties (the relations list with its rules). The PBX link applies what the PBX reports
// (ISiteStateLink) and asks for publications; each publication computes a change set
// (SiteChanges.h) and hands it to the subscribers, which fan it out to the consoles. The console
// server reads the current state for a console it admits (InitialExtensions, CallsOf, Resources,
// ...), never through the change calculation.
//
// Threading contract:
// - Writes and publications come from one thread at a time: the PBX link's thread (or a test's).
//   A publication computes its change set under the state lock and delivers it after releasing
//   that lock, on the calling thread, under the publication lock, which orders publications and
//   keeps a subscriber that is being removed from being called.
// - Reads and the snapshots for admission may come from any thread; each takes the state lock and
//   returns a copy.
// - Lock order: publication lock, then the subscribers' own locks. The state lock is never held
//   while anything outside this class runs, so a subscriber may read the state (but not publish).
#pragma once

#include "CCallInfo.h"
#include "CallerIdInfo.h"
#include "HoldQueueItem.h"
#include "ResourceRegistry.h"
#include "SiteChanges.h"
#include "SiteStateLink.h"
#include "SwitchStatus.h"

#include <bitset>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class CSiteState : public ISiteStateLink
{
public:
    static constexpr int EXTENSION_ENTRIES = CSwitchStatus::kExtensionEntries;
    static constexpr int LINE_ENTRIES = CSwitchStatus::kLineEntries;

    CSiteState();
    ~CSiteState() override;
    CSiteState(const CSiteState&) = delete;
    CSiteState& operator=(const CSiteState&) = delete;

    // ---- Subscribers ------------------------------------------------------------------------
    void Subscribe(ISiteStateSubscriber* subscriber);
    // Returns once no publication calls the subscriber any more.
    void Unsubscribe(ISiteStateSubscriber* subscriber);

    // ---- ISiteStateLink ---------------------------------------------------------------------
    void SetExtensionStatus(int unitIndex, int extensionIndex, EExtensionStatus status) override;
    void SetLineStatus(int unitIndex, int lineIndex, ELineStatus status, bool bInbound) override;
    void SetCallInfo(int lineId, CallerIdInfo info) override;
    void SetParkQueueSlotValue(int slot, int value) override;
    void ClearExtensionHoldQueue(int extensionUrl) override;
    void SetExtensionHoldQueue(int extensionUrl, const std::vector<HoldQueueItem>& items) override;
    void ResetStatuses(std::optional<int64_t> lastHeardMs) override;
    // The link went without telling when it last heard the PBX: no call is proven the same.
    void ResetStatuses() { ResetStatuses(std::nullopt); }
    void NotePbxRestart() override;
    void ResetAllStatusArrays() override;
    void BeginPublicationBatch() override;
    void EndPublicationBatch() override;
    void SetResources(const std::vector<ResourceEntry>& entries) override;
    int GetParkQueueSlotValue(int slot) override;
    bool HasCallUp() override;
    std::vector<int> GetExtensionsThatHaveCallerHeldAgainstThem(int callerUrl) override;
    bool GetURLForDialNumber(const CString& dialNumber, int& url) override;
    void AddRelationship(const RelationshipStatusStruct& rel) override;
    void UpdateRelationshipsOnStatusData(const std::vector<RelationshipStatusStruct>& entries) override;
    void RemoveOtherCallerToExtRelationships(int toID, int fromID) override;
    void RemoveOtherCOToExtVMRelationships(int toID, int fromID) override;
    void RemoveOtherActiveExtToExtVMRelationships(int toID, int fromID) override;
    void LeaveCallsForMailbox(int toID, int fromID) override;
    void ForgetLinkState() override;
    void PublishExtensionStatus() override;
    void PublishLineStatus() override;
    void PublishParkSlots() override;
    void PublishHoldQueues() override;
    void PublishCallerIds() override;
    void PublishRelationships() override;

    // ---- Calls between parties --------------------------------------------------------------
    // A call the PBX reported: a known pair (either order) becomes active again; a new one is
    // added with its status and published from both sides (CallSide).
    void AddRelationToList(int party1, int party2, int callType, int initiator);
    // Ends the calls whose status became unknown or that a party left, and publishes the
    // statuses of the others that changed.
    void CleanUpRelationships();
    // Marks the call between the two (either order) as ended; the next clean-up removes it.
    void RemoveRelation(int party1, int party2);
    // The status of a call between the two parties (ERelationshipStatus).
    int GetRelationshipStatus(long caller1, long caller2);
    // The calls of the party, in list order.
    std::vector<CCallInfo> CallsOf(int party);
    std::list<CCallInfo> GetRelationsList();
    // The other parties of the party's calls, each once, in list order.
    std::vector<int> FindConferencedCalls(int extensionUrl);
    // The pair of CallSide changes of a call (empty when its status is unknown), as a console
    // being admitted receives it.
    SiteChangeSet CallSidesOf(const CCallInfo& info);
    // A copy of the relationship table (initiator 0 in each entry), in table order.
    std::vector<RelationshipStatusStruct> GetRelationships();

    // ---- Resources --------------------------------------------------------------------------
    // A copy of the resource registry.
    CResourceRegistry Resources();
    // The local extension with that dial number (the last in url order); false when there is none.
    bool FindLocalExtension(const CString& dialNumber, ResourceEntry& entry);

    // ---- Reads ------------------------------------------------------------------------------
    // The status last published; 0 when unknown.
    int GetExtensionStatus(int extensionUrl);
    // The status last published for the line number; -1 for a number that is no line or a line
    // not published yet.
    int GetLineStatus(int lineNumber);
    // The inbound flag of a line's table entry; false outside the table.
    bool GetLineStatusInbound(int unitIndex, int lineIndex);
    bool IsThereAnActiveStatus();
    static bool IsActiveStatus(int status);
    // A line in such a status (or not reported, -1) carries no call.
    static bool IsIdleLineStatus(int status);
    std::map<int, CallerIdInfo> GetCallInfo();
    // The clock of the calls' durations, of the waits in the park slots and of the gap of a return
    // of the PBX link, in milliseconds: the steady clock the link notes the time it last heard the
    // PBX by, unless a test sets one. Durations go out in whole seconds, rounded down, so that a
    // console never shows a call longer than it has lasted.
    using Clock = std::function<int64_t()>;
    void SetMillisecondClock(Clock clock);
    // The quickest a line can clear, ring a new caller and be answered again. An outside line
    // clears with the exchange's disconnect signal (an open loop of at least about 350 ms); the
    // next caller's ring is detected on its first burst (100-300 ms more); a person lifts the
    // handset at least half a second after the ring reaches the extension. Within a second no
    // line can carry another answered call: a return of the PBX link within it finds the calls
    // it left, where their parties are the same.
    static constexpr int64_t kSameCallBoundMs = 1000;
    // The quickest a line can clear and ring with the next caller: the disconnect's open loop
    // (about 350 ms at least) and the first ring burst (100 ms at least). A call that rang at the
    // loss and rings at the same parties after a return longer than this may be another caller's,
    // whose caller id went to no link: it shows as a new call, without a name, rather than with
    // the name of the caller before. (An answered call needs the bound above: someone lifts the
    // handset half a second after the ring at the soonest.)
    static constexpr int64_t kSameRingingCallBoundMs = 400;
    void SetSameCallBoundMs(int64_t bound);
    // The first part of every call identity this state gives: random per run unless set.
    void SetCallIdInstance(uint64_t instance);
    // The current state as change sets of their kinds, for a console being admitted.
    SiteChange::ParkSlots ParkSlots();
    SiteChange::HoldQueues HoldQueues();
    SiteChange::CallerIds CallerIds();
    void SetWaitingForParkNotification(int key, int value);

private:
    struct SLineCallAcrossLoss;

    // All below with m_lock held.
    void InitialiseTables();
    SiteChange::CallerIds CallerIdsLocked() const;
    SiteChange::ParkSlots ParkSlotsLocked() const;
    SiteChange::HoldQueues HoldQueuesLocked() const;
    // The party's own status left holding: a hold of it later is a new one.
    void ForgetHoldOfLocked(int party);
    bool LineInboundLocked(int unitIndex, int lineIndex) const;
    std::vector<int> ExtensionsHoldingLocked(int callerUrl) const;
    int ExtensionStatusLocked(int extensionUrl) const;
    int LineStatusLocked(int lineNumber) const;
    int ExtensionNewStatusLocked(int extensionUrl);
    void AdjustCallerIdInfoLocked(int lineNumber, CString& strName, CString& strNumber) const;
    bool RelationInboundLocked(long caller1, long caller2) const;
    int RelationshipStatusLocked(long caller1, long caller2) const;
    // The PBX's newest report (not yet published) has the line or extension parked.
    bool PendingParkedLocked(long party) const;
    void CallSidesLocked(const CCallInfo& info, SiteChangeSet& out) const;
    void AddRelationLocked(int party1, int party2, int callType, int initiator, SiteChangeSet& out);
    void AddItemToRelationsListLocked(const CCallInfo& info);
    void AddStatusToRelationsListLocked(int party, SiteChangeSet& out);
    void CleanUpRelationshipsLocked(SiteChangeSet& out);
    // Keeps the parked calls of the relations list when the list goes with the PBX link.
    void KeepParkedCallsLocked();
    // Keeps the identities of the other calls between extensions when the list goes.
    void KeepIntercomIdsLocked();
    // The call identity of a call added to the relations list with that status.
    CString RelationCallIdLocked(int party1, int party2, int status);
    // Puts a kept parked call back once the PBX reports its party parked again (and forgets one
    // whose party the PBX reports anywhere else).
    void RestoreParkedCallsLocked(SiteChangeSet& out);
    void DeleteCallerIdLocked(int callerId);
    // At the link's loss: sets the lines' calls aside (SCutLineCall, SLineCallAcrossLoss).
    void SetAsideLineCallsLocked();
    // At a link's first statuses: a line's call of before the loss goes on as it was when the
    // return's gap is proven short and the line is still tied to the same parties; every other
    // line answered now counts from now and has an identity of its own. A call set aside for the
    // caller-id rule stays aside only while the PBX reports its line answered and tied to the same
    // parties, and is forgotten otherwise. True when a line's caller id came back.
    bool SettleLineCallsLocked();
    // The line still carries the call it had at the loss: answered now, tied to the same parties as
    // then (to those that rang, for a call not answered then); ringing now, after a gap too short
    // for another caller, at parties tied to it then, whether it was answered before or not; or
    // parked in the same slot.
    bool SameLineCallLocked(int line, const SLineCallAcrossLoss& call) const;
    // Measures the gap of the return once, at the first report of the new link that needs it, and
    // logs it with its verdict; a return not proven short (or after a restart of the PBX) forgets
    // everything kept to carry the calls over it.
    void SettleReturnGapLocked();
    // A new call identity.
    CString NewCallIdLocked();
    // The identity of the line's call, given one now when it has none.
    const CString& LineCallIdLocked(int line);
    // The identity a CallSide of the call reports.
    CString CallIdOfLocked(const CCallInfo& info) const;
    // The park slot the relationship table ties the party to (0 for none).
    int ParkSlotOfLocked(int party) const;
    // The caller id the PBX reports for a line whose call is set aside: the same number on the line
    // still answered and tied to the same parties continues the call (its answer, caller id and
    // identity; the sides of its calls go out again into out); anything else ends it.
    void ContinueCutLineCallsLocked(SiteChangeSet& out);
    // The parties the relationship table ties the line to, in ascending order.
    std::vector<int> LinePartiesLocked(int line) const;
    // The PBX ties each of the two parties to a call, and neither of them to the other: two parties
    // that both talk do not talk with each other (the parker of a line another extension took from
    // its orbit, each now in a call of its own).
    bool TiedToOthersLocked(long party1, long party2) const;
    // The PBX ties the ringing party to a call with another party and not to the other one: it
    // rings for that call (a line queued for an extension that has just left a park orbit), and
    // its ringing says nothing of a call with the other.
    bool RingsForAnotherLocked(long ringer, long other) const;

    // Delivers the change set to every subscriber (with m_publishLock held, m_lock not).
    void Deliver(const SiteChangeSet& changes);
    // Computes under m_lock, then delivers.
    void Publish(const std::function<void(SiteChangeSet&)>& compute);

    // Delivers what a batch holds (with m_publishLock held).
    void DeliverBatchedLocked();

    std::mutex m_publishLock; // orders publications; guards m_subscribers and the batch
    std::vector<ISiteStateSubscriber*> m_subscribers;
    // The open batch: its thread, and the changes it holds (delivered early once it holds
    // kMaxBatchedChanges, so a long receive is not held back whole).
    static constexpr size_t kMaxBatchedChanges = 256;
    bool m_bBatching = false;
    std::thread::id m_batchThread;
    SiteChangeSet m_batched;

    mutable std::mutex m_lock; // the state
    ExtensionStatusEntry m_extensions[EXTENSION_ENTRIES];
    // The entries of m_extensions written since the last publication of the extension statuses,
    // each once: a publication takes only these into m_extensionSnapshot.
    std::vector<int> m_writtenExtensions;
    std::bitset<EXTENSION_ENTRIES> m_extensionWritten;
    LineStatusEntry m_lines[LINE_ENTRIES];
    CSwitchStatus m_extensionSnapshot;
    CSwitchStatus m_lineSnapshot;
    std::map<int, CallerIdInfo> m_callInfo;
    // When the call on each line was first answered (clock seconds). Forgotten when the line goes on
    // hook; at the PBX link's loss set aside with the line's caller id (m_cutLineCalls,
    // m_lineCallsAcrossLoss). One entry per line at most.
    std::map<int, int64_t> m_lineCallStart;
    // Since when each line rings (clock ms): set when the line first reports ringing, forgotten
    // with any other status; a ringing call counts from it. At the link's loss set aside with the
    // line's call, and taken back when the call goes on.
    std::map<int, int64_t> m_lineRingStart;
    // The call each line had when the PBX link went: its answer time (when answered), the caller
    // number the PBX reported, and the parties the line was tied to. The PBX reports no caller id
    // again for a call it keeps, and after a gap longer than kSameCallBoundMs a line answered by
    // the same party may carry another caller's call: such a call is shown as a new one (its own
    // start and identity, no caller id) until the PBX names the same caller on the line, which
    // gives the call its start, caller id and identity back. One entry per line at most; all
    // forgotten when the PBX restarts.
    struct SCutLineCall
    {
        std::optional<int64_t> start;
        std::optional<CallerIdInfo> callerId;
        CString callId;
        std::vector<int> parties;
    };
    std::map<int, SCutLineCall> m_cutLineCalls;
    // The call each line showed when the PBX link last went, whole, for the return's first
    // statuses: a return whose gap is proven short carries it over where the line is tied to the
    // same parties (or parked in the same slot). Forgotten at those statuses, and at once when the
    // gap is not proven short.
    struct SLineCallAcrossLoss
    {
        std::optional<int64_t> start;
        std::optional<CallerIdInfo> callerId;
        CString callId;
        std::vector<int> parties;
        int parkSlot = 0;           // the slot holding the line, 0 when it was not parked
        bool bCutAtThisLoss = false; // its SCutLineCall was set aside at this loss
        std::optional<int64_t> ringStart; // since when the line showed the call
    };
    std::map<int, SLineCallAcrossLoss> m_lineCallsAcrossLoss;
    // The return of the PBX link: pending from the loss until its gap was measured; when the link
    // last heard the PBX before it (the newest loss's time wins over that of a link lost before it
    // reached its statuses, which says nothing of the calls).
    bool m_bReturnPending = false;
    std::optional<int64_t> m_lastHeardMs;
    // The gap of the last return, as measured when it was proven short (none otherwise).
    std::optional<int64_t> m_provenGapMs;
    bool m_bPbxRestarted = false;
    Clock m_msClock;
    int64_t m_sameCallBoundMs = kSameCallBoundMs;
    // Each line's call identity: given when the line's call first shows (ringing or answered),
    // forgotten when the line is idle; at the link's loss set aside with the line's call.
    std::map<int, CString> m_lineCallIds;
    uint64_t m_callIdInstance = 0;
    uint64_t m_nCallSerial = 0;
    std::list<CCallInfo> m_callerIdList;
    std::map<int, int> m_parkQueue;
    // Since when each occupied slot holds its party (clock seconds): set when the slot is first
    // found holding that party, kept while it holds the same one. At the PBX link's loss it is set
    // aside with the slot's party: the next link takes it back for a slot found holding the same
    // party after a gap proven short; otherwise the slot may hold another caller's call by then.
    std::map<int, int64_t> m_parkSince;
    std::map<int, std::pair<int, int64_t>> m_parkSinceAcrossLoss; // slot -> (party, since)
    std::map<int, std::vector<HoldQueueItem>> m_holdQueues;
    // Since when each party has been held in an extension's queue (clock ms), by (holder, party):
    // set when a queue report first names the party held there, kept while later reports name it
    // again, forgotten when the party's own status leaves holding (parked, taken back): a hold
    // after that is a new hold. A report empties a queue before it fills it (ClearExtensionHoldQueue,
    // SetExtensionHoldQueue): the emptied queue's starts wait aside for the filling. At the PBX
    // link's loss they are set aside: the next link's first reports take them back after a gap
    // proven short.
    using HoldKey = std::pair<int, int>;
    std::map<HoldKey, int64_t> m_holdSince;
    std::map<HoldKey, int64_t> m_holdSinceCleared;
    std::map<HoldKey, int64_t> m_holdSinceAcrossLoss;
    std::map<int, int> m_waitingForPark;
    std::list<CCallInfo> m_relations;
    // The parked calls of the relations list when the PBX link went, with their parties, caller
    // ids, types, identities and slots: the PBX reports a parked party in its slot, not who parked
    // it, so without them a call still parked after the link's return would have no parker. Each
    // is put back or forgotten once the PBX reports its party again; at most kMaxKeptParkedCalls.
    struct SKeptParkedCall
    {
        CCallInfo info;
        int slot = 0;
    };
    std::list<SKeptParkedCall> m_parkedAcrossLoss;
    static constexpr size_t kMaxKeptParkedCalls = 256;
    // The identities of the other calls between extensions when the relations list went (with the
    // link, or with a reload of the PBX's configuration): a pair tied again by the next reports
    // takes its identity back, under the gap rule after a loss. Each is taken or forgotten once
    // both parties' statuses were published again; at most kMaxKeptParkedCalls.
    struct SKeptIntercom
    {
        int32_t party1 = 0;
        int32_t party2 = 0;
        int32_t status = 0;
        CString callId;
    };
    std::vector<SKeptIntercom> m_intercomsAcrossLoss;
    // Calls between two extensions that ended within the same-call bound (when, ms), with which of
    // their parties the PBX has reported idle since: a party that stays in the call and is tied to
    // a third extension within the bound, never idle in between, has had the call handed on (a
    // transfer, a pick-up of a ringing call, a redirect): the same call goes on. A party reported
    // idle meanwhile was left alone, and whoever rings it next is another caller with a call of
    // its own, however soon; so is a new caller that rings the party as the called party.
    struct SEndedIntercom
    {
        SKeptIntercom call;
        int64_t endedMs = 0;
        bool bIdle1 = false; // call.party1 reported idle since the end
        bool bIdle2 = false; // call.party2 likewise
    };
    std::vector<SEndedIntercom> m_intercomsJustEnded;
    static constexpr size_t kMaxIntercomsJustEnded = 16;
    static bool IsIdleExtensionStatus(int status);
    void NoteIntercomEndedLocked(const CCallInfo& info);
    // The party's published status is idle: the ended calls it was in are no longer handed on by it.
    void NoteIdleExtensionLocked(int party);
    CString HandedOnIntercomIdLocked(int party1, int party2);
    // When each call between two extensions was first seen answered, by its identity (ms of the
    // clock): it lasts from there, across a return that keeps its identity. Forgotten with the
    // call; bounded all the same.
    mutable std::map<CString, int64_t> m_intercomStarts;
    // The status each call between two extensions was last sent with, by its identity: a call that
    // ends is noted with it (the held call of a transfer that joins the held party to the third
    // extension goes on, not the call that asked the third). Forgotten with the start.
    mutable std::map<CString, int32_t> m_intercomSentStatus;
    static constexpr size_t kMaxIntercomStarts = 1024;
    void ForgetEndedIntercomStartsLocked();
    std::vector<RelationshipStatusStruct> m_relationTable; // the pairs the PBX reports tied
    CResourceRegistry m_resources;
};
