// CCallIdentity: which call each party is in. A line's call has an identity, a caller id, a start
// (its answer) and, while it rings, the start of its ringing; a call between two extensions has an
// identity and a start; a party held in an extension's queue has the start of its hold. This class
// keeps all of these across what the PBX reports and across the returns of the PBX link:
// - a return whose gap is proven short (within the same-call bound, no restart of the PBX between)
//   keeps each call still tied to the same parties: its identity, caller id and starts go on;
// - after a longer gap a line's call shows as a new one, without a name, until the PBX names the
//   same caller on the line again;
// - a call between extensions that one party hands on to a third (a transfer, a pick-up, a
//   redirect) within the bound goes on as the same call; a party left idle meanwhile, or rung now,
//   has another caller's call.
//
// Its input is what the PBX reports as the site state decodes it, read through ICallIdentitySite,
// plus the clock (injectable) and the link's losses and returns; its answer is, for each party,
// the call it is in. It has no lock of its own: the site state calls every member with its state
// lock held (hence the Locked names of the members moved from there).
#pragma once

#include "CCallInfo.h"
#include "CallerIdInfo.h"
#include "HoldQueueItem.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

// What the call identity reads of the site state: the PBX's reports as decoded there.
class ICallIdentitySite
{
public:
    virtual ~ICallIdentitySite() = default;
    // The status last published for the line number; -1 for a number that is no line or a line not
    // published yet.
    virtual int PublishedLineStatus(int line) const = 0;
    // The line's status in the PBX's newest report (published or not); LineUnknown outside the table.
    virtual int ReportedLineStatus(int line) const = 0;
    // Each line of the newest report with its status, in table order.
    virtual void ForEachReportedLine(const std::function<void(int line, int status)>& visit) const = 0;
    // The extension's status last published; 0 when unknown.
    virtual int PublishedExtensionStatus(int extension) const = 0;
    // The parties the relationship table ties the line to, in ascending order.
    virtual std::vector<int> LineParties(int line) const = 0;
    // The gap of a return was measured (once per return): after a restart of the PBX, and whether it
    // was proven short. What the site state keeps across a loss of its own follows the verdict.
    virtual void ReturnSettled(bool bRestarted, bool bProven) = 0;
};

class CCallIdentity
{
public:
    using Clock = std::function<int64_t()>;
    using HoldKey = std::pair<int, int>; // (holder, held party)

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

    // The site is read while the identity lives; the clock is the steady clock in ms unless set.
    explicit CCallIdentity(ICallIdentitySite& site);

    // ---- Settings ---------------------------------------------------------------------------
    void SetMillisecondClock(Clock clock);
    void SetSameCallBoundMs(int64_t bound);
    // The first part of every call identity given: random per run unless set.
    void SetCallIdInstance(uint64_t instance);
    // The clock's time now, in ms.
    int64_t Now() const { return m_msClock(); }

    // ---- What the PBX reports ---------------------------------------------------------------
    // A caller id the PBX reported for a line.
    void SetCallInfo(int lineId, const CallerIdInfo& info);
    // The first statuses of a link, before they are published (see SettleLineCallsLocked).
    bool SettleLineCallsLocked();
    // A line's changed status, as it is being published: before its calls' sides are computed ...
    void LineStatusPublishingLocked(int line, int status);
    // ... and after them.
    void LineStatusPublishedLocked(int line, int status);
    // The caller id the PBX reports for a line whose call is set aside: the same number on the line
    // still answered and tied to the same parties continues the call (its answer, caller id and
    // identity); anything else ends it. The lines whose calls went on.
    std::vector<int> ContinueCutLineCallsLocked();
    // A report empties the extension's hold queue before it fills it: the emptied queue's starts
    // wait aside for the filling.
    void ClearExtensionHoldQueue(int extensionUrl);
    void SetExtensionHoldQueue(int extensionUrl, const std::vector<HoldQueueItem>& items);
    // A whole hold-queue report was applied: a hold set aside at the loss and not found again is over,
    // and so is a line's call waiting for a report to name it held (see m_heldLineCallsAcrossLoss).
    void HoldReportAppliedLocked();
    // The lines whose calls went on since the last ask because a hold-queue report named them held
    // by the extension they were answered at: their sides go out again, with the caller ids.
    std::vector<int> TakeHeldLineCallsGoneOnLocked();
    // The party's own status left holding: a hold of it later is a new one.
    void ForgetHoldOfLocked(int party);
    // The published status of the extension is idle: the ended calls it was in are no longer handed
    // on by it.
    void NoteIdleExtensionLocked(int party);
    // A call between two parties ended (left the relations list).
    void NoteIntercomEndedLocked(const CCallInfo& info);
    // A park slot holds the party, found there at sinceMs (clock ms); the party left its slot.
    void NoteInOrbitLocked(int party, int64_t sinceMs);
    void NoteLeftOrbitSlotLocked(int party);

    // ---- The link's losses and returns ------------------------------------------------------
    // The link went; lastHeardMs is when it last heard the PBX (on this clock), when known. Sets
    // the lines' calls and the holds aside. True for a new loss (not one of a link lost before it
    // reached its statuses).
    bool ResetStatuses(std::optional<int64_t> lastHeardMs);
    // The PBX restarts: no call outlives the link.
    void NotePbxRestart();
    // Measures the gap of the return once, at the first report of the new link that needs it, and
    // logs it with its verdict; a return not proven short (or after a restart of the PBX) forgets
    // everything kept to carry the calls over it. Tells the site the verdict.
    void SettleReturnGapLocked();
    // The relations list goes (with the link, or with a reload of the PBX's configuration): keeps
    // the identities of its calls between extensions.
    void KeepIntercomIdsLocked(const std::list<CCallInfo>& relations);
    // A kept call between extensions whose parties' statuses were both reported again (reported)
    // and that the reports did not tie again has ended.
    void ForgetReportedIntercomsLocked(const std::function<bool(int party)>& reported);
    // Forgets the starts and sent statuses of the calls between extensions no longer in the
    // relations list nor kept.
    void ForgetEndedIntercomStartsLocked(const std::list<CCallInfo>& relations);

    // ---- The answer -------------------------------------------------------------------------
    // A new call identity.
    CString NewCallIdLocked();
    // The call identity of a call added to the relations list with that status.
    CString RelationCallIdLocked(int party1, int party2, int status);
    // The identity a CallSide of the call reports.
    CString CallIdOfLocked(const CCallInfo& info) const;
    // How long the call has lasted, in whole seconds, as both its sides report it: a line's call
    // from its answer (from its ringing while it rings unanswered), a call between extensions from
    // its answer. Notes the status a call between extensions is sent with.
    int32_t CallDurationLocked(const CCallInfo& info) const;
    // The same length, read alone: no start is given and nothing is noted.
    int32_t CallSecondsLocked(const CCallInfo& info) const;
    // The caller ids of the lines.
    const std::map<int, CallerIdInfo>& CallInfo() const { return m_callInfo; }
    // Since when each party has been held in each extension's queue (clock ms).
    const std::map<HoldKey, int64_t>& HoldSince() const { return m_holdSince; }
    // A line's call as it stands: nothing for a line without one.
    struct SLineCall
    {
        CString callId;
        std::optional<CallerIdInfo> callerId;
        std::optional<int64_t> start;
        std::optional<int64_t> ringStart;
    };
    std::optional<SLineCall> LineCallLocked(int line) const;

    static bool IsIdleExtensionStatus(int status);
    // A line in such a status (or not reported, -1) carries no call.
    static bool IsIdleLineStatus(int status);

private:
    struct SLineCallAcrossLoss;
    // At the link's loss: sets the lines' calls aside (SCutLineCall, SLineCallAcrossLoss).
    void SetAsideLineCallsLocked();
    // The line still carries the call it had at the loss: answered then and now, tied to the same
    // parties; after a gap too short for another caller, tied to parties tied to it then, whether
    // ringing now or (for a call not answered then) answered or queued now; or parked in the same
    // slot.
    bool SameLineCallLocked(int line, const SLineCallAcrossLoss& call) const;
    // Answered at the loss and holding now at the same parties, after a gap in which its caller could
    // have hung up and another been queued at once for the extension: the line's status reads the
    // same for both, and only the hold-queue report tells a held call from a queued one.
    bool HeldAfterRingingBoundLocked(int line, const SLineCallAcrossLoss& call) const;
    // The call set aside goes on on the line: its answer, ringing, caller id and identity. True when
    // it brought back a caller id the line had none of.
    bool GoOnWithLineCallLocked(int line, const SLineCallAcrossLoss& call);
    // The line carries another call than before the loss (or may): its holds and queues count from
    // now. Returns the starts they had.
    std::map<std::pair<int, int>, int64_t> RestartHoldsOfLineLocked(int line, int64_t now);
    // The identity of the line's call, given one now when it has none.
    const CString& LineCallIdLocked(int line);
    CString HandedOnIntercomIdLocked(int party1, int party2);
    // A parked call between two extensions is sent ringing: the parked party has left the orbit
    // for a third extension while the PBX still ties the parker, rung by another call, to it. The
    // call may be handed on to the party's new tie as if it had ended (m_intercomsJustEnded).
    void NoteLeftOrbitLocked(const CCallInfo& info) const;
    // When a call between the two extensions, answered now and with no start yet, began: where
    // one of them waits in an orbit (or left it within the same-call bound), the call it waited in
    // goes on from when it was found there (taken out by another extension, that one's call); now
    // otherwise. The orbit's note is used once.
    int64_t AnsweredStartLocked(long party1, long party2) const;

    ICallIdentitySite& m_site;
    Clock m_msClock;
    int64_t m_sameCallBoundMs = kSameCallBoundMs;
    uint64_t m_callIdInstance = 0;
    uint64_t m_nCallSerial = 0;

    // The caller id the PBX reported for each line's call.
    std::map<int, CallerIdInfo> m_callInfo;
    // When the call on each line was first answered (clock seconds). Forgotten when the line goes on
    // hook; at the PBX link's loss set aside with the line's caller id (m_cutLineCalls,
    // m_lineCallsAcrossLoss). One entry per line at most.
    std::map<int, int64_t> m_lineCallStart;
    // The lines the return's first statuses showed holding with no call that went on: their answer
    // is taken as the return's until the hold-queue report names them queued (never answered: the
    // answer they get later starts their call) or held. Forgotten at the first whole report, and
    // with any other status of the line.
    std::set<int> m_lineCallStartsAtSettle;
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
        // The holds and queues of the line at the return, while it is not known whether the call
        // goes on: they count from the return meanwhile, and take these starts back if it does.
        std::map<std::pair<int, int>, int64_t> holdStarts;
    };
    std::map<int, SCutLineCall> m_cutLineCalls;
    // The call each line showed when the PBX link last went, whole, for the return's first
    // statuses: a return whose gap is proven short carries it over where the line is tied to the
    // same parties (or parked in the same slot). Forgotten at those statuses, and at once when the
    // gap is not proven short. What a cut call keeps, and more.
    struct SLineCallAcrossLoss : SCutLineCall
    {
        int parkSlot = 0;           // the slot holding the line, 0 when it was not parked
        bool bCutAtThisLoss = false; // its SCutLineCall was set aside at this loss
        std::optional<int64_t> ringStart; // since when the line showed the call
    };
    std::map<int, SLineCallAcrossLoss> m_lineCallsAcrossLoss;
    // Of those, the calls answered at the loss that the return's first statuses show holding at the
    // same parties after a gap longer than a ringing call's bound (HeldAfterRingingBoundLocked): the
    // line shows a call of its own (no caller id) until a hold-queue report of this link names it
    // held by one of those parties, which gives the call back; one that names it queued, or a whole
    // report that does not name it held, or another status of the line, ends it. Forgotten at the
    // next loss, and when the gap is not proven short.
    std::map<int, SLineCallAcrossLoss> m_heldLineCallsAcrossLoss;
    std::vector<int> m_heldLineCallsGoneOn;
    // The return of the PBX link: pending from the loss until its gap was measured; when the link
    // last heard the PBX before it (the newest loss's time wins over that of a link lost before it
    // reached its statuses, which says nothing of the calls).
    bool m_bReturnPending = false;
    std::optional<int64_t> m_lastHeardMs;
    // The gap of the last return, as measured when it was proven short (none otherwise).
    std::optional<int64_t> m_provenGapMs;
    bool m_bPbxRestarted = false;
    // Each line's call identity: given when the line's call first shows (ringing or answered),
    // forgotten when the line is idle; at the link's loss set aside with the line's call.
    std::map<int, CString> m_lineCallIds;
    // Since when each party has been held in an extension's queue (clock ms), by (holder, party):
    // set when a queue report first names the party held there, kept while later reports name it
    // again, forgotten when the party's own status leaves holding (parked, taken back): a hold
    // after that is a new hold. A report empties a queue before it fills it (ClearExtensionHoldQueue,
    // SetExtensionHoldQueue): the emptied queue's starts wait aside for the filling. At the PBX
    // link's loss they are set aside: the next link's first reports take them back after a gap
    // proven short.
    std::map<HoldKey, int64_t> m_holdSince;
    std::map<HoldKey, int64_t> m_holdSinceCleared;
    std::map<HoldKey, int64_t> m_holdSinceAcrossLoss;
    // The identities of the other calls between extensions when the relations list went (with the
    // link, or with a reload of the PBX's configuration): a pair tied again by the next reports
    // takes its identity back, under the gap rule after a loss. Each is taken or forgotten once
    // both parties' statuses were published again; at most kMaxKeptIntercoms.
    struct SKeptIntercom
    {
        int32_t party1 = 0;
        int32_t party2 = 0;
        int32_t status = 0;
        CString callId;
    };
    std::vector<SKeptIntercom> m_intercomsAcrossLoss;
    static constexpr size_t kMaxKeptIntercoms = 256;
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
    // (Noted as its sides go out too: a parked call whose parker rings for another call has left
    // the orbit, see NoteLeftOrbitLocked.)
    mutable std::vector<SEndedIntercom> m_intercomsJustEnded;
    static constexpr size_t kMaxIntercomsJustEnded = 16;
    // When each call between two extensions was first seen answered, by its identity (ms of the
    // clock): it lasts from there, across a return that keeps its identity. Forgotten with the
    // call; bounded all the same.
    mutable std::map<CString, int64_t> m_intercomStarts;
    // When each call between two extensions was first seen ringing, by its identity (ms of the
    // clock): it rings from there until answered, across a return that keeps its identity.
    // Forgotten with the call; bounded all the same.
    mutable std::map<CString, int64_t> m_intercomRingStarts;
    // The status each call between two extensions was last sent with, by its identity: a call that
    // ends is noted with it (the held call of a transfer that joins the held party to the third
    // extension goes on, not the call that asked the third). Forgotten with the start.
    mutable std::map<CString, int32_t> m_intercomSentStatus;
    // The extensions the park slots hold, with since when (clock ms) and, once they left the slot,
    // when they left: a party found there with no call the daemon knows (after a return, with its
    // parker unknown) and taken out by another extension is in the call it waited in. Forgotten
    // with the link, when the party is idle, and a bound after it left; used once; at most
    // kMaxOrbitParties.
    struct SOrbitParty
    {
        int64_t sinceMs = 0;
        std::optional<int64_t> leftMs;
        bool bUsed = false; // a call went on from it already
    };
    mutable std::map<int, SOrbitParty> m_orbitParties;
    static constexpr size_t kMaxOrbitParties = 64;
    static constexpr size_t kMaxIntercomStarts = 1024;
};
