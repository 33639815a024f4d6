/*
 * Compares the call record published for each party with what the simulator's own call records
 * say, and reports each difference as a fault. ExpectedPartyCalls turns the last stage of every
 * call still going on into a role through RoleIn and dates it with SinceMs. Where the truth cannot
 * be known exactly it returns several acceptable answers. PartyCallFaults looks for a published
 * record among them, then checks its seconds and, across all parties of a call, its identity.
 */
#include "PartyCallFaults.h"

#include "StatusVocabularies.h"

#include <algorithm>

namespace
{
bool Contains(const std::vector<int>& values, int value)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

// The party's role in one stage of a call (None: the stage does not have it in the call), with the
// other parties it may name and the slot.
struct SStageRole
{
    int role = PartyCallNone;
    // Alternatives, not a group: a record is right when it names any one of them. 0 stands for no
    // party named.
    std::vector<int> others;
    int slot = 0;
};

// Reads the role from the party's position in the stage. In a ring of 11001, 11002 and 11004, the
// first may name either of the others, while 11004 must name 11001. In held and parked stages the
// first party did it to the second. A party the stage does not list, or a state not handled here,
// gives PartyCallNone.
SStageRole RoleIn(const CSimCallStage& stage, int party)
{
    SStageRole r;
    const std::vector<int>& p = stage.parties;
    // A stage may list fewer parties than its state suggests; a missing one reads as 0.
    auto at = [&](size_t i) { return i < p.size() ? p[i] : 0; };
    auto take = [&](int role, std::vector<int> others)
    {
        r.role = role;
        r.others = std::move(others);
    };
    if (p.empty())
        return r;
    if (stage.state == "ring")
    {
        if (p[0] == party)
            take(PartyCallRinging, p.size() > 1 ? std::vector<int>(p.begin() + 1, p.end()) : std::vector<int>{0});
        else if (Contains(p, party))
            take(PartyCallRinging, {p[0]});
    }
    else if (stage.state == "talk")
    {
        if (at(0) == party)
            take(PartyCallTalking, {at(1)});
        else if (at(1) == party)
            take(PartyCallTalking, {at(0)});
    }
    else if (stage.state == "held")
    {
        if (at(1) == party)
            take(PartyCallHeldBy, {at(0)});
        else if (at(0) == party)
            take(PartyCallHolding, {at(1)});
    }
    else if (stage.state == "parked" && at(1) == party)
    {
        take(PartyCallParkedBy, {at(0)});
        r.slot = stage.slot;
    }
    else if (stage.state == "voicemail" && at(0) == party)
        take(PartyCallInMailbox, {at(1)});
    else if (stage.state == "queued" && at(0) == party)
        take(PartyCallQueuedAt, {at(1)});
    return r;
}

// When the party took its role of the call: Talking and InMailbox count from the call's answer,
// the others from the first of the stages up to now in which it had that role without a break.
int64_t SinceMs(const CSimCallRecord& call, int party, int role)
{
    // With ring at 1000 ms, talk at 5000, held at 9000 and talk again at 12000, Talking counts
    // from 5000, because a hold does not restart it.
    if (role == PartyCallTalking || role == PartyCallInMailbox)
    {
        for (const CSimCallStage& stage : call.stages)
            if (stage.state == "talk" || stage.state == "voicemail")
                return stage.ms;
    }
    // Walks back from the newest stage while the role stays the same. With talk at 5000 and held
    // at 9000 and 11000, the held party gets 9000. A call without stages gives its start.
    int64_t since = call.stages.empty() ? call.startMs : call.stages.back().ms;
    for (auto it = call.stages.rbegin(); it != call.stages.rend() && RoleIn(*it, party).role == role; ++it)
        since = it->ms;
    return since;
}

// The Communications Manager that runs now cannot tell what the party did at that time in the
// call: it did not see it, or a long return came since.
bool UnknownSince(const CCallRecordModel& model, const CSimCallRecord& call, int64_t ms)
{
    return !model.SeenByManager(ms) || !model.LongReturnsWithin(call, ms, 0).empty();
}

std::string Others(const std::vector<int>& others)
{
    std::string text;
    // Joins as "11001, 11002 or 11004": a comma between the earlier ones, "or" before the last.
    for (size_t i = 0; i < others.size(); ++i)
        text += (i ? (i + 1 == others.size() ? " or " : ", ") : "") + std::to_string(others[i]);
    return text;
}

std::string DescribeParty(const CCallRecordModel& model, int party)
{
    const std::string label = model.Label(party);
    return "party " + std::to_string(party) + (label.empty() ? "" : " (" + model.Dial(party) + " " + label + ")");
}

std::string DescribePublished(const SPublishedPartyCall& record)
{
    if (record.role == PartyCallNone)
        return "None";
    std::string text = PartyCallRoleName(record.role) + " with " + std::to_string(record.other);
    if (record.parkSlot)
        text += " in slot " + std::to_string(record.parkSlot);
    return text + " (call \"" + record.callId + "\", " + std::to_string(record.seconds) + " s)";
}

std::string DescribeExpected(const std::vector<SExpectedPartyCall>& expected)
{
    std::string text;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const SExpectedPartyCall& e = expected[i];
        text += i ? " or " : "";
        text += PartyCallRoleName(e.role);
        // An expectation of no call has no call pointer, so the loop must go on before e.call is
        // used below.
        if (e.role == PartyCallNone)
            continue;
        text += " with " + Others(e.others);
        if (e.parkSlot)
            text += " in slot " + std::to_string(e.parkSlot);
        text += " (call " + std::to_string(e.call->id) + ")";
    }
    return text;
}
} // namespace

std::vector<int> RecordedParties(const CSimSite& site)
{
    std::vector<int> parties;
    for (CSimResource::Kind kind : {CSimResource::LocalExtension, CSimResource::RemoteExtension, CSimResource::Line})
        for (const CSimResource* resource : site.OfKind(kind))
            parties.push_back(resource->id);
    // Sorted, so faults come out in the same order each time and the first party named for a call
    // is the one with the lowest number.
    std::sort(parties.begin(), parties.end());
    return parties;
}

// Never returns an empty list: a party in no call gets one entry with the role None, and
// PartyCallFaults relies on that when it takes front(). Entries point to the call's record and do
// not copy it, so they are of use only while that record lives.
std::vector<SExpectedPartyCall> ExpectedPartyCalls(const CCallRecordModel& model, int party)
{
    std::vector<SExpectedPartyCall> active, holds;
    for (const CSimCallRecord& call : model.Records())
    {
        if (call.Ended() || !call.LastStage())
            continue;
        const SStageRole r = RoleIn(*call.LastStage(), party);
        if (r.role == PartyCallNone)
            continue;
        SExpectedPartyCall e;
        e.role = r.role;
        e.others = r.others;
        e.parkSlot = r.slot;
        e.call = &call;
        e.sinceMs = SinceMs(call, party, r.role);
        if (e.role == PartyCallParkedBy)
        {
            // The PBX tells a parked party's slot, not who parked it.
            if (UnknownSince(model, call, e.sinceMs))
                e.others.push_back(0);
            // An extension that took this parked call back is accepted as the parker as well, each
            // one once.
            for (const CSimResource* extension : model.Site().OfKind(CSimResource::LocalExtension))
                if (!Contains(e.others, extension->id) && model.TakenBackBy(extension->id, call))
                    e.others.push_back(extension->id);
        }
        (e.role == PartyCallHolding ? holds : active).push_back(e);
    }
    // A call the party takes part in now outranks any it has on hold, so holds matter only when
    // there is no other.
    if (!active.empty())
        return active;
    if (holds.empty())
        return {SExpectedPartyCall()};
    // The party it held last; any of them where the order of the holds cannot be known.
    const bool orderUnknown = std::any_of(holds.begin(), holds.end(), [&](const SExpectedPartyCall& h)
                                          { return UnknownSince(model, *h.call, h.sinceMs); });
    // With holds since 4000 and 9000 only the second stays; equal times keep both. If even one
    // hold's time is uncertain, all stay acceptable.
    int64_t latest = 0;
    for (const SExpectedPartyCall& hold : holds)
        latest = std::max(latest, hold.sinceMs);
    if (!orderUnknown)
        holds.erase(std::remove_if(holds.begin(), holds.end(),
                                   [&](const SExpectedPartyCall& h) { return h.sinceMs != latest; }),
                    holds.end());
    return holds;
}

// Matches each party's record by role, then other party, then park slot. The seconds are checked
// only for a match, and only upwards: for a role taken at 10000 ms, a record received at 15400 and
// 500 ms of slack, 5 s passes, but 6 s is more than the 5900 ms allowed.
std::vector<SPartyCallFault> PartyCallFaults(const CCallRecordModel& model, const PublishedPartyCalls& published,
                                             int64_t slackMs)
{
    std::vector<SPartyCallFault> faults;
    // The identity each party's record gives the call it is in, by the simulator's call: the party,
    // the identity and what the party's record says.
    struct SIdentity
    {
        int party = 0;
        std::string callId;
        std::string what;
    };
    std::map<int, std::vector<SIdentity>> identities;
    const SPublishedPartyCall noCall;
    for (int party : RecordedParties(model.Site()))
    {
        const std::vector<SExpectedPartyCall> expected = ExpectedPartyCalls(model, party);
        const auto found = published.find(party);
        // A party without an entry is compared as a default record.
        const SPublishedPartyCall& record = found == published.end() ? noCall : found->second;
        // These remember how far the nearest expectation agreed, so that a miss can be named by
        // the first thing that differed.
        const SExpectedPartyCall* match = nullptr;
        const SExpectedPartyCall* sameRole = nullptr;
        const SExpectedPartyCall* sameOther = nullptr;
        for (const SExpectedPartyCall& e : expected)
        {
            if (e.role != record.role)
                continue;
            sameRole = sameRole ? sameRole : &e;
            if (e.role != PartyCallNone && !Contains(e.others, record.other))
                continue;
            sameOther = sameOther ? sameOther : &e;
            if (e.parkSlot == record.parkSlot)
            {
                match = &e;
                break;
            }
        }
        const std::string what =
            DescribeParty(model, party) + ": published " + DescribePublished(record) + ", the PBX has it " +
            DescribeExpected(expected);
        if (!match)
        {
            // Stays when role and other party agreed and only the slot did not, such as slot 3
            // published where slot 2 was expected. The tests below go from the broadest difference
            // to the narrowest, and their order decides the name.
            std::string kind = "wrong park slot";
            if (expected.front().role == PartyCallNone)
                kind = "stale record";
            else if (record.role == PartyCallNone)
                kind = "no record";
            else if (!sameRole)
                kind = "wrong role";
            else if (!sameOther)
                kind = "wrong other party";
            faults.push_back({true, party, kind, what});
            continue;
        }
        // No call means no identity or seconds to compare, and match->call would be null.
        if (match->role == PartyCallNone)
            continue;
        // Only collected here; the identities can be compared once every party has been visited.
        identities[match->call->id].push_back({party, record.callId, what});
        // The seconds as of when the record came: never more than the party had been in the role.
        if (record.receivedMs >= match->sinceMs &&
            static_cast<int64_t>(record.seconds) * 1000 > record.receivedMs - match->sinceMs + slackMs)
            faults.push_back({false, party, "seconds too many",
                              what + ": " + std::to_string(record.seconds) + " s when it came, " +
                                  std::to_string(record.receivedMs - match->sinceMs) + " ms after the party took " +
                                  "that role"});
    }
    // Each is compared with the first party's. With "a", "a" and "b" only the third is a fault,
    // while an empty identity is a fault even on the first party. Parties whose record did not
    // match are absent from this list.
    for (const auto& [call, parties] : identities)
        for (const SIdentity& identity : parties)
            if (identity.callId.empty() || identity.callId != parties.front().callId)
            {
                std::string all;
                for (const SIdentity& other : parties)
                    all += (all.empty() ? "" : ", ") + std::to_string(other.party) + ": \"" + other.callId + "\"";
                faults.push_back({true, identity.party, "call identity",
                                  identity.what + "; the parties of call " + std::to_string(call) +
                                      " name it differently or not at all (" + all + ")"});
            }
    return faults;
}
