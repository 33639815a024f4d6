// CSiteState: the Communications Manager's one mirror of the PBX. It owns the extension and line
// status tables with the statuses last published to consoles, the park slots, the hold queues, the
// PBX's resources, the relationship table the PBX reports and the calls between parties (the
// relations list with its rules); which call each party is in (the identities, caller ids and
// starts of the calls, across the returns of the PBX link) it asks of CCallIdentity, which it feeds
// with its decoded reports. The PBX link applies what the PBX reports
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
#include "CallIdentity.h"
#include "CallerIdInfo.h"
#include "HoldQueueItem.h"
#include "PartyCallResolver.h"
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
#include <set>
#include <thread>
#include <vector>

class CSiteState : public ISiteStateLink, private ICallIdentitySite, private IPartyCallSite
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
    void PublishParkSlotsOf(const std::set<int>& slots) override;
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
    // Which call a party is in across a return of the PBX link (CCallIdentity).
    static constexpr int64_t kSameCallBoundMs = CCallIdentity::kSameCallBoundMs;
    static constexpr int64_t kSameRingingCallBoundMs = CCallIdentity::kSameRingingCallBoundMs;
    void SetSameCallBoundMs(int64_t bound);
    // The first part of every call identity this state gives: random per run unless set.
    void SetCallIdInstance(uint64_t instance);
    // The current state as change sets of their kinds, for a console being admitted.
    SiteChange::ParkSlots ParkSlots();
    SiteChange::HoldQueues HoldQueues();
    SiteChange::CallerIds CallerIds();
    // The call every party is in, those in no call left out (CPartyCallResolver), as the
    // publications have told it.
    SiteChange::PartyCalls PartyCalls();
    void SetWaitingForParkNotification(int key, int value);

private:
    // ---- ICallIdentitySite (with m_lock held) ----------------------------------------------
    int PublishedLineStatus(int line) const override;
    int ReportedLineStatus(int line) const override;
    void ForEachReportedLine(const std::function<void(int line, int status)>& visit) const override;
    int PublishedExtensionStatus(int extension) const override;
    std::vector<int> LineParties(int line) const override;
    void ReturnSettled(bool bRestarted, bool bProven) override;

    // ---- IPartyCallSite (with m_lock held) ---------------------------------------------------
    void ForEachParty(const std::function<void(int party, int status)>& visit) const override;
    const std::list<CCallInfo>& Relations() const override { return m_relations; }
    CString CallIdOf(const CCallInfo& call) const override;
    int32_t CallSecondsOf(const CCallInfo& call) const override;
    const std::map<int, int>& ParkedParties() const override { return m_parkQueue; }
    int ParkSlotTie(int party) const override { return ParkSlotOfLocked(party); }
    int KnownParkerOf(int party) const override { return m_parks.RestoredParker(party, ParkSlotOfLocked(party)); }
    const std::map<int, std::vector<HoldQueueItem>>& HoldQueueEntries() const override { return m_holdQueues; }
    std::optional<int64_t> HeldSinceMs(int holder, int party) const override;
    int GeneralMailboxTie(int party) const override;
    int NewestExtensionTie(int party) const override;
    CString NewCallId() override { return m_calls.NewCallIdLocked(); }
    int PublishedStatusOf(int party) const override;
    bool ReportedParked(int party) const override { return PendingParkedLocked(party); }
    bool ReportedOnHook(int line) const override;
    // Two parties that both talk do not talk with each other while the PBX ties each to another
    // (the parker of a line another extension took from its orbit, each now in a call of its own).
    bool TiedToOthers(int party1, int party2) const override;
    // A party the PBX ties to another rings or is held for that call (a line queued for an
    // extension that has just left a park orbit; a parker held by a third), and its status says
    // nothing of a call with the other.
    bool TiedToAnother(int party, int other) const override;

    // All below with m_lock held.
    void InitialiseTables();
    SiteChange::CallerIds CallerIdsLocked() const;
    SiteChange::ParkSlots ParkSlotsLocked() const;
    SiteChange::HoldQueues HoldQueuesLocked() const;
    bool LineInboundLocked(int unitIndex, int lineIndex) const;
    bool PublishedLineInboundLocked(int lineNumber) const;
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
    // Puts a kept parked call back once the PBX reports its party parked again (and forgets one
    // whose party the PBX reports anywhere else).
    void RestoreParkedCallsLocked(SiteChangeSet& out);
    void DeleteCallerIdLocked(int callerId);
    // The first party of a kind the relationship table ties the party to (0 for none).
    int TiedPartyLocked(int party, bool (*ofKind)(int)) const;
    // The park slot the relationship table ties the party to (0 for none).
    int ParkSlotOfLocked(int party) const;
    // The parties the relationship table ties the line to, in ascending order.
    std::vector<int> LinePartiesLocked(int line) const;

    // The answers of the parties whose call changed since the last publication (with m_lock held),
    // appended to the change set after its statuses; nothing while the statuses of the extensions
    // or of the lines are not known (at the start, and from a loss of the PBX link to its return's
    // first statuses: the consoles keep the answers they have until then).
    void AppendPartyCallsLocked(SiteChangeSet& out);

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
    bool m_bBatchComputed = false; // a publication joined the open batch since it was last delivered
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
    // Each line's direction as published with its status in m_lineSnapshot: a call is judged by
    // the statuses the consoles know, and a report's new direction of a line (on hook: outbound)
    // counts only once the line's new status does.
    bool m_publishedInbound[LINE_ENTRIES] = {};
    std::list<CCallInfo> m_callerIdList;
    std::map<int, int> m_parkQueue;
    std::map<int, std::vector<HoldQueueItem>> m_holdQueues;
    std::map<int, int> m_waitingForPark;
    std::list<CCallInfo> m_relations;
    // The calls a line left for a general mailbox in the status packet being published, as pairs
    // of parties: none of them takes another status (a party's status published before the line's
    // would read as a new ring or talk), and each ends once the packet's statuses are published,
    // after the line's own, so that a console knows where the line went before its call goes.
    std::vector<std::pair<long, long>> m_leftForMailbox;
    static constexpr size_t kMaxLeftForMailbox = 256;
    bool LeftForMailboxLocked(const CCallInfo& info) const;
    std::vector<RelationshipStatusStruct> m_relationTable; // the pairs the PBX reports tied
    CResourceRegistry m_resources;
    // Which call each party is in: the lines' calls with their identities, caller ids and starts,
    // the holds' starts, the calls between extensions, and the return of the PBX link.
    CCallIdentity m_calls{*this};
    // The call each party is in, with who parked each parked party and since when (the park waits
    // and the parked calls of the relations list kept across a loss of the PBX link: the PBX
    // reports a parked party in its slot, not who parked it, so without them a call still parked
    // after the link's return would have no parker; each is put back or forgotten once the PBX
    // reports its party again), and the answers the publications sent (parties in no call left
    // out; at most one per extension and line of the status tables).
    CPartyCallResolver m_partyCallResolver{static_cast<IPartyCallSite&>(*this)};
    CParkedCalls& m_parks = m_partyCallResolver.Parks();
    std::map<int, SiteChange::PartyCall> m_sentPartyCalls;
};
