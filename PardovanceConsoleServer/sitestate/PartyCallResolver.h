// CPartyCallResolver: the one answer, for each extension and line of the site, to "which call is
// this party in, and how": its role (EPartyCallRole), the other party, the call's identity, the park
// slot and how long it has been in that role (SiteChange::PartyCall). The consoles show this answer
// instead of inferring partners, holders, parkers and clocks again from the order of the messages.
//
// The role follows the party's own published status first; the relations list, the hold queues,
// the park slots and the relationship table then name the other party. Where the relations list
// ties a party to several calls, the call is picked by rule (the one whose status matches the
// role, the newest of those), never by the order a console happened to see them in.
//
// It reads the site through IPartyCallSite (the site state, with its state lock held; a test feeds
// it tables) and owns who parked each parked party and since when (CParkedCalls), which the site
// state feeds as the PBX reports the slots; the answers already sent are the caller's.
#pragma once

#include "CCallInfo.h"
#include "HoldQueueItem.h"
#include "ParkedCalls.h"
#include "SiteChanges.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <vector>

// What the resolver reads of the site: the tables as the site state holds them.
class IPartyCallSite
{
public:
    virtual ~IPartyCallSite() = default;
    // Each extension and line with the status last published for it (EExtensionStatus or
    // ELineStatus), in party order.
    virtual void ForEachParty(const std::function<void(int party, int status)>& visit) const = 0;
    // The calls between parties, oldest first (ERelationshipStatus in each).
    virtual const std::list<CCallInfo>& Relations() const = 0;
    // The identity and the length in whole seconds a CallSide of the call reports (a call that
    // names a line with a call of its own: that line's call).
    virtual CString CallIdOf(const CCallInfo& call) const = 0;
    virtual int32_t CallSecondsOf(const CCallInfo& call) const = 0;
    // Every park slot the PBX reported: slot -> party (-1 or 0 for an empty slot).
    virtual const std::map<int, int>& ParkedParties() const = 0;
    // The park slot the relationship table ties the party to; 0 for none.
    virtual int ParkSlotTie(int party) const = 0;
    // The extension known to have parked the party in the slot it waits in (a parked call put
    // back after a return of the PBX link, CParkedCalls::RestoredParker); 0 for none.
    virtual int KnownParkerOf(int party) const = 0;
    // Every extension's hold queue, and since when each party has been held there (clock ms).
    virtual const std::map<int, std::vector<HoldQueueItem>>& HoldQueueEntries() const = 0;
    virtual std::optional<int64_t> HeldSinceMs(int holder, int party) const = 0;
    // The general mailbox the relationship table ties the party to; 0 for none.
    virtual int GeneralMailboxTie(int party) const = 0;
    // The extension the relationship table's newest tie of the party names (the partner the PBX
    // reported for it last); 0 for none.
    virtual int NewestExtensionTie(int party) const = 0;
    // A call identity never given before, for a party in a call whose identity no table holds.
    virtual CString NewCallId() = 0;

    // What the relationship status of a pair reads (PartyCallRules).
    // The status last published for the party (EExtensionStatus or ELineStatus); 0 for none, for a
    // line not known and for a party that is neither a line nor an extension.
    virtual int PublishedStatusOf(int party) const = 0;
    // The PBX's newest report, not yet published, has the party parked; has the line on hook.
    virtual bool ReportedParked(int party) const = 0;
    virtual bool ReportedOnHook(int line) const = 0;
    // The relationship table ties each of the two parties to some party, and not to each other.
    virtual bool TiedToOthers(int party1, int party2) const = 0;
    // The relationship table ties the party to some party, and not to other.
    virtual bool TiedToAnother(int party, int other) const = 0;
};

class CPartyCallResolver
{
public:
    using PartyCall = SiteChange::PartyCall;

    explicit CPartyCallResolver(IPartyCallSite& site) : m_site(site) {}

    // Who parked each parked party and since when: the park waits, and the parked calls kept
    // across a loss of the PBX link, which name the parker while the relations list does not hold
    // the call yet.
    CParkedCalls& Parks() { return m_parks; }

    // Every party's answer at nowMs (clock ms), in party order; the parties in no call are left out.
    // Notes when each party took its answer (STaken).
    std::vector<PartyCall> Resolve(int64_t nowMs);

    // The gap of a return of the PBX link was measured: the parks follow the verdict, and when each
    // party took its answer goes on only after a return proven short.
    void ReturnSettled(bool bRestarted, bool bProven);

    // The answers of now that differ from the ones sent (SameAnswer: the seconds alone are no
    // change), in party order, with role None for a party sent in a call that is in none now;
    // sent becomes now's answers (parties in no call left out).
    static SiteChange::PartyCalls Changes(std::map<int, PartyCall>& sent, const std::vector<PartyCall>& now);

private:
    // The site's tables, indexed by party once per answer: one walk of each table.
    struct SIndex
    {
        std::map<int, std::vector<const CCallInfo*>> calls; // party -> its calls, oldest first
        struct SQueueEntry
        {
            int holder = 0;
            bool bQueued = false;
        };
        std::map<int, std::vector<SQueueEntry>> queuedAt; // party -> the queues that name it
        std::map<int, int> slotOf;                        // party -> the park slot holding it
    };
    SIndex Index() const;

    // One question each.
    // The call the party talks in: its newest Connected call, else its newest Holding call, else
    // its newest Ringing call.
    const CCallInfo* TalkCall(const SIndex& index, int party) const;
    // The call the party rings or is rung for: a line's first Ringing call (a ring group rings
    // several members; the first the list ties it to answers for all), another party's newest.
    const CCallInfo* RingCall(const SIndex& index, int party) const;
    // The queue the party waits in: held (HeldBy) or queued (QueuedAt), at which extension, since when.
    struct SHold
    {
        int holder = 0;
        bool bQueued = false;
        std::optional<int64_t> sinceMs;
    };
    std::optional<SHold> HoldOf(const SIndex& index, int party) const;
    // The party the extension put on hold last, among those held (not queued) in its own queue.
    struct SHeld
    {
        int party = 0;
        std::optional<int64_t> sinceMs;
    };
    std::optional<SHeld> HeldInQueueOf(int extension) const;
    // Where the party is parked and by whom (0: not known).
    struct SPark
    {
        int slot = 0;
        int parker = 0;
        std::optional<int64_t> sinceMs;
    };
    SPark ParkOf(const SIndex& index, int party) const;
    // Whose mailbox the party talks to (0: not known), and the call it does so in.
    struct SMailbox
    {
        int owner = 0;
        const CCallInfo* call = nullptr;
    };
    SMailbox MailboxOf(const SIndex& index, int party) const;

    // The answer for one party in its published status.
    PartyCall ResolveParty(const SIndex& index, int party, int status, int64_t nowMs) const;
    // The identity of the call between the two parties: that of their call in the list, else that
    // of a line's own call.
    CString CallIdBetween(const SIndex& index, int party, int other) const;
    const CCallInfo* CallBetween(const SIndex& index, int party, int other) const;

    // The answer each party was last found in (role and call) and since when (clock ms): a party
    // rings from when it began to ring for that call (a call answered before and handed on rings
    // at its new party from the hand-on), and a party whose call no table names keeps the identity
    // it was given while it stays in that role. One entry per party of the site.
    struct STaken
    {
        int role = 0;
        CString callId;
        int64_t sinceMs = 0;
    };
    void NoteTaken(PartyCall& answer, int64_t nowMs);

    IPartyCallSite& m_site;
    CParkedCalls m_parks;
    std::map<int, STaken> m_taken;
};
