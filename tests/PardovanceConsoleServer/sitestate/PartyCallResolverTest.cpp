// The party-call resolver alone: tables of the site (published statuses, the relations list, the park
// slots, the hold queues, the mailbox ties) and a clock -> the call each party is in.
#include "PartyCallResolver.h"
#include "PartyCallRules.h"
#include "NumberingPlan.h"
#include "StatusVocabularies.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The number alone tells what a party is: CallIdOf asks IsValidLine of it, so 11 and 12 must stay
// valid line numbers and the 11001 range must not. A change here also changes the expected
// strings, which spell the numbers out.
constexpr int kLine11 = 11;
constexpr int kLine12 = 12;
constexpr int kExt1 = 11001;
constexpr int kExt2 = 11002;
constexpr int kExt3 = 11003;
constexpr int kSlot500 = 500;
constexpr int kSlot501 = 501;
constexpr int kGeneralMailbox = 41000;
// Each start and since time of the tables is read back from this moment, so a call that starts at
// 93000 shows as 7 seconds. Keep the times of a case at or before it, or the seconds come out
// negative or cut to 0.
constexpr int64_t kNowMs = 100000;

// One call of the relations list: its parties, ERelationshipStatus, identity and start (clock ms).
struct SCall
{
    // The order of the two parties matters to a reader of the cases: a parked call gives its
    // parker here and the parked party second, and a held call its holder here and the held or
    // queued party second, as the kept calls in Resolve also do.
    int party1 = 0;
    int party2 = 0;
    int status = 0;
    // Left empty in the cases of the relation test, which compare no identities. With an empty id
    // CallIdOf falls back to the line among the parties.
    const char* id = "";
    // A call with no start given begins at the very moment it is looked at, so it counts 0
    // seconds.
    int64_t startMs = kNowMs;
};

// The tables a case gives; a line's own call (no call of the list) is "L<line>", answered at
// lineStartMs.
struct STables
{
    // The map sorts by party number, so lines are visited before extensions whatever order a case
    // writes them in, and the expected strings list the answers in that same order. A party not
    // entered here has the status 0.
    std::map<int, int> statuses;
    std::vector<SCall> calls;
    // An empty slot is entered with -1 as its party, not left out, as slot 501 is in the case of a
    // line parked by an extension.
    std::map<int, int> slots;                  // slot -> party
    // CTableSite does not read this table. The Resolve helper hands it to the resolver's own park
    // records, so a test that builds its resolver by hand has to note the slots itself.
    std::map<int, int64_t> parkedSince;        // slot -> ms
    // This is how a case can say where an extension is parked without an entry in slots. Resolve
    // also looks here for the party when slots names none for a slot.
    std::map<int, int> slotTies;               // party -> slot, from the relationship table
    // The key holds the slot as well as the party, because a kept parker counts only while the
    // party is found in the same slot. The same party in another slot was parked again, perhaps by
    // someone else.
    std::map<std::pair<int, int>, int> kept;   // (party, slot) -> parker of a kept parked call
    std::map<int, std::vector<HoldQueueItem>> queues;
    // Separate from the call's start, since a hold counts from itself: a call begun at 60000 and
    // held since 95000 shows 5 seconds, not 40. A pair left out here has no known hold time.
    std::map<std::pair<int, int>, int64_t> heldSince; // (holder, party) -> ms
    std::map<int, int> mailboxTies;            // party -> general mailbox
    std::map<int, int> extensionTies;          // party -> the extension of its newest tie
    int64_t lineStartMs = kNowMs;
    // The newest report, not yet published: parties it parks, lines it has on hook.
    std::set<int> reportedParked;
    // Goes before the published status: a line still published as holding but entered here has no
    // relation to the extension that held it, so RelationOf is expected to answer
    // RelationshipUnknown.
    std::set<int> reportedOnHook;
    // The relationship table's answers: (party, other) tied each to someone but not to each other;
    // (party, other) tied to another party and not to other.
    std::set<std::pair<int, int>> tiedToOthers;
    // Unlike the set above, the order within the pair counts here: the first party is the one tied
    // elsewhere. A case that means both directions enters both pairs.
    std::set<std::pair<int, int>> tiedToAnother;
    // party -> the parker of its call put back in its slot (the slot of slotTies) after a return.
    std::map<int, int> restored;
};

// Stands in for the live site by answering every question of the resolver from one STables. It
// borrows the tables and builds only the relations list and the starts itself, so Load can move a
// running resolver on to another moment while the resolver keeps what it remembers.
class CTableSite : public IPartyCallSite
{
public:
    // Only the address of the tables is kept, so they must outlive the site. That is why the tests
    // hold them in named objects and not in temporaries.
    explicit CTableSite(const STables& tables) { Load(tables); }
    // The tables of the next moment, for the same resolver.
    void Load(const STables& tables)
    {
        // The list and the starts are rebuilt from nothing, so no call of the previous moment
        // stays behind. The counter of new identities is left alone, so an identity handed out
        // before the change is not handed out again after it.
        m_tables = &tables;
        m_relations.clear();
        m_starts.clear();
        for (const SCall& call : tables.calls)
        {
            CCallInfo info;
            info.m_caller1 = call.party1;
            info.m_caller2 = call.party2;
            info.m_status = call.status;
            info.m_callId = call.id;
            m_relations.push_back(info);
            // Starts are kept per identity, not per entry: calls that share an id share one start,
            // and the last one entered wins. The two calls of the ring group are both "c1" and so
            // give the same 97000.
            m_starts[call.id] = call.startMs;
        }
    }
    void ForEachParty(const std::function<void(int, int)>& visit) const override
    {
        for (const auto& [party, status] : m_tables->statuses)
            visit(party, status);
    }
    const std::list<CCallInfo>& Relations() const override { return m_relations; }
    CString CallIdOf(const CCallInfo& call) const override
    {
        // The call's own identity comes first, then "L" and the number of the first party that is
        // a line. A call between two extensions with no id gets an empty string, which leaves the
        // resolver to use a kept identity or ask for a new one.
        if (!call.m_callId.IsEmpty())
            return call.m_callId;
        for (int party : {call.m_caller1, call.m_caller2})
            if (IsValidLine(party))
                return CString(("L" + std::to_string(party)).c_str());
        return CString();
    }
    int32_t CallSecondsOf(const CCallInfo& call) const override
    {
        // An identity that no listed call has, such as "L11", is not found among the starts and
        // takes lineStartMs. With lineStartMs at 90000 the line in the general mailbox shows 10
        // seconds.
        auto start = m_starts.find(CallIdOf(call));
        const int64_t startMs = start != m_starts.end() ? start->second : m_tables->lineStartMs;
        // The seconds run to the fixed kNowMs, not to the time given to Resolve, and the division
        // drops a part of a second. A resolver asked at 90000 about a call begun at 60000
        // therefore still gets 40 from here, not 30.
        return static_cast<int32_t>((kNowMs - startMs) / 1000);
    }
    const std::map<int, int>& ParkedParties() const override { return m_tables->slots; }
    int ParkSlotTie(int party) const override
    {
        auto it = m_tables->slotTies.find(party);
        // 0 stands for no tie, and so it does in the other lookups that return a party, a slot or
        // a mailbox. No real number in the tables may therefore be 0.
        return it == m_tables->slotTies.end() ? 0 : it->second;
    }
    int KnownParkerOf(int party) const override
    {
        auto it = m_tables->restored.find(party);
        return it == m_tables->restored.end() ? 0 : it->second;
    }
    const std::map<int, std::vector<HoldQueueItem>>& HoldQueueEntries() const override { return m_tables->queues; }
    std::optional<int64_t> HeldSinceMs(int holder, int party) const override
    {
        // A hold with no known start must stay apart from a hold begun at 0 ms, so the answer is
        // an empty optional and not a number. Without the optional, a missing time would count as
        // a hold of 100 seconds.
        auto it = m_tables->heldSince.find({holder, party});
        return it == m_tables->heldSince.end() ? std::nullopt : std::optional<int64_t>(it->second);
    }
    // The count goes up before it is used, so the first identity is "n1". The letter keeps these
    // apart from the "c" ids of the listed calls and the "L" ids of the lines, and a repeated
    // request shows up as "n2" in the answer.
    CString NewCallId() override { return CString(("n" + std::to_string(++m_nNewIds)).c_str()); }
    int NewestExtensionTie(int party) const override
    {
        auto it = m_tables->extensionTies.find(party);
        return it == m_tables->extensionTies.end() ? 0 : it->second;
    }
    int GeneralMailboxTie(int line) const override
    {
        auto it = m_tables->mailboxTies.find(line);
        return it == m_tables->mailboxTies.end() ? 0 : it->second;
    }

    int PublishedStatusOf(int party) const override
    {
        auto it = m_tables->statuses.find(party);
        return it == m_tables->statuses.end() ? 0 : it->second;
    }
    bool ReportedParked(int party) const override { return m_tables->reportedParked.contains(party); }
    bool ReportedOnHook(int line) const override { return m_tables->reportedOnHook.contains(line); }
    bool TiedToOthers(int party1, int party2) const override
    {
        // The pair is looked up both ways round, since neither party comes first in this question.
        // A case enters it once, in either order.
        return m_tables->tiedToOthers.contains({party1, party2}) || m_tables->tiedToOthers.contains({party2, party1});
    }
    // Looked up only as asked: that the line is tied to another party does not say that the
    // extension is. In the case of a line passed on by extension 11003, both orders are entered
    // for that reason.
    bool TiedToAnother(int party, int other) const override { return m_tables->tiedToAnother.contains({party, other}); }

private:
    const STables* m_tables = nullptr;
    int m_nNewIds = 0;
    std::list<CCallInfo> m_relations;
    std::map<CString, int64_t> m_starts;
};

// "party:Role>other@slot#call+seconds" per answer, the slot only when parked, the call when known.
std::string Describe(const std::vector<SiteChange::PartyCall>& answers)
{
    // Turns the answers into one line that a test can compare whole, so an answer too many, one
    // missing or one out of order fails as surely as a wrong value. No answers give an empty
    // string.
    std::ostringstream text;
    for (const SiteChange::PartyCall& a : answers)
    {
        // The position is read before this answer writes anything, so it is 0 only for the first
        // one, and a space stands between answers but not at either end.
        text << (text.tellp() > 0 ? " " : "") << a.party << ":" << PartyCallRoleName(a.role) << ">" << a.otherParty;
        if (a.parkSlot != 0)
            text << "@" << a.parkSlot;
        if (!a.callId.IsEmpty())
            text << "#" << a.callId;
        // The seconds are written for each answer, also where they are not known or the party has
        // left its call. So "+0" may mean just begun or not known, and a party gone from its call
        // reads "11001:None>0+0".
        text << "+" << a.seconds;
    }
    return text.str();
}

// The park waits and the kept parked calls are the resolver's own: each slot found holding its
// party (in the slots, else by the relationship table's tie) at its since, each kept call as the
// link's loss keeps it.
std::string Resolve(const STables& tables)
{
    // A new site and a new resolver for each call, so nothing one case leaves behind, such as a
    // ring start or a new identity, reaches the next. The park records have to be filled before
    // the resolver is asked, as the slot waits and kept parkers are looked up there.
    CTableSite site(tables);
    CPartyCallResolver resolver(site);
    for (const auto& [slot, sinceMs] : tables.parkedSince)
    {
        int party = 0;
        if (auto found = tables.slots.find(slot); found != tables.slots.end())
            party = found->second;
        // Used only when the slots gave no real party: 0 for a slot not entered and -1 for an
        // empty one both let the tie decide. The first tied party with this slot wins, because
        // party is above 0 from then on.
        for (const auto& [tied, tiedSlot] : tables.slotTies)
            if (party <= 0 && tiedSlot == slot)
                party = tied;
        resolver.Parks().NoteSlot(slot, party, true, sinceMs);
    }
    for (const auto& [partyAndSlot, parker] : tables.kept)
    {
        CParkedCalls::SKeptParkedCall kept;
        kept.info.m_caller1 = parker;
        kept.info.m_caller2 = partyAndSlot.first;
        kept.info.m_status = RelationshipParked;
        kept.parkedParty = partyAndSlot.first;
        kept.slot = partyAndSlot.second;
        // Set beside the call info, whose own m_callId stays empty. A parked extension is thus
        // answered as "#kept", while a parked line still gets "#L11", the identity CallIdOf finds
        // from its number.
        kept.callId = "kept";
        resolver.Parks().Keep(kept);
    }
    // The slot comes from slotTies, so a case that enters a restored parker must tie its party to
    // a slot too. Without the tie the parker would be noted for slot 0 and not for the slot the
    // party is in.
    for (const auto& [party, parker] : tables.restored)
        resolver.Parks().NoteRestored(site.ParkSlotTie(party), party, parker);
    // The same moment that CallSecondsOf counts to, so seconds taken from the tables and seconds
    // the resolver counts from a ring, hold or park fit together in one answer.
    return Describe(resolver.Resolve(kNowMs));
}

// Marks a party that was put on hold by the extension itself; the answer for it is HeldBy, and the
// extension, when off hook, is answered as Holding.
HoldQueueItem Held(int party)
{
    return HoldQueueItem{party, false};
}
HoldQueueItem Queued(int party)
{
    return HoldQueueItem{party, true};
}
} // namespace

// Each role from the party's own status, its other party, call and seconds from the tables.
TEST(PartyCallResolverTest, EachPartysCallFromTheTables)
{
    // A case names only the tables it needs and the others stay empty, which the site answers as
    // "not known". The expected text lists every answer, so a party with a status but no entry in
    // the text, such as a parker already on hook, must get no answer at all.
    struct Case
    {
        const char* name;
        STables tables;
        const char* expected;
    };
    // The starts in a case are chosen apart from each other so that the seconds show which one was
    // used. A line whose call began at 50000 and whose slot has held it since 94000 must read +6;
    // +50 would mean the call's start was taken. Likewise the ids differ between calls, so "#c1"
    // or "#c2" shows which entry of the list was picked. Where a case puts the list in a certain
    // order, keep that order, since it is part of what is tested.
    const Case cases[] = {
        {"a line and an extension talk: both since the answer",
         {.statuses = {{kLine11, LineConnected}, {kExt1, ExtensionConnected}},
          .calls = {{kExt1, kLine11, RelationshipConnected, "c1", 93000}}},
         "11:Talking>11001#c1+7 11001:Talking>11#c1+7"},
        {"a line rings an extension: both since the ring",
         {.statuses = {{kLine11, LineRinging}, {kExt1, ExtensionRinging}},
          .calls = {{kExt1, kLine11, RelationshipRinging, "c1", 98000}}},
         "11:Ringing>11001#c1+2 11001:Ringing>11#c1+2"},
        {"an extension off hook hears the one it dialled ring",
         {.statuses = {{kExt1, ExtensionOffHook}, {kExt2, ExtensionRinging}},
          .calls = {{kExt1, kExt2, RelationshipRinging, "c2", 99000}}},
         "11001:Ringing>11002#c2+1 11002:Ringing>11001#c2+1"},
        {"a line rings an extension that talks on with another: each in its own call",
         {.statuses = {{kLine11, LineRinging}, {kExt1, ExtensionConnected}, {kExt2, ExtensionConnected}},
          .calls = {{kExt1, kExt2, RelationshipConnected, "c2", 50000}, {kExt1, kLine11, RelationshipRinging, "c1", 99000}}},
         "11:Ringing>11001#c1+1 11001:Talking>11002#c2+50 11002:Talking>11001#c2+50"},
        {"an extension rung by none of its calls yet: rung by a party not known, in a call of its own",
         {.statuses = {{kExt1, ExtensionRinging}, {kExt2, ExtensionConnected}},
          .calls = {{kExt1, kExt2, RelationshipConnected, "c2", 50000}}},
         "11001:Ringing>0#n1+0 11002:Talking>11001#c2+50"},
        {"an extension that has just answered a ring: talking in the call the list still has ringing",
         {.statuses = {{kLine11, LineRinging}, {kExt1, ExtensionConnected}},
          .calls = {{kExt1, kLine11, RelationshipRinging, "c1", 99000}}},
         "11:Ringing>11001#c1+1 11001:Talking>11#c1+1"},
        {"a ring group: each member rung by the line, the line ringing the first of the list",
         {.statuses = {{kLine11, LineRinging}, {kExt1, ExtensionRinging}, {kExt2, ExtensionRinging}},
          .calls = {{kExt2, kLine11, RelationshipRinging, "c1", 97000}, {kExt1, kLine11, RelationshipRinging, "c1", 97000}}},
         "11:Ringing>11002#c1+3 11001:Ringing>11#c1+3 11002:Ringing>11#c1+3"},
        {"a line held by an extension off hook: both since the hold, not the answer",
         {.statuses = {{kLine11, LineHolding}, {kExt1, ExtensionOffHook}},
          .calls = {{kExt1, kLine11, RelationshipHolding, "c1", 60000}},
          .queues = {{kExt1, {Held(kLine11)}}},
          .heldSince = {{{kExt1, kLine11}, 95000}}},
         "11:HeldBy>11001#c1+5 11001:Holding>11#c1+5"},
        {"the holder of two holds the one it put on hold last",
         {.statuses = {{kLine11, LineHolding}, {kLine12, LineHolding}, {kExt1, ExtensionOffHook}},
          .calls = {{kExt1, kLine11, RelationshipHolding, "c1", 60000}, {kExt1, kLine12, RelationshipHolding, "c3", 70000}},
          .queues = {{kExt1, {Held(kLine12), Held(kLine11)}}},
          .heldSince = {{{kExt1, kLine11}, 96000}, {{kExt1, kLine12}, 90000}}},
         "11:HeldBy>11001#c1+4 12:HeldBy>11001#c3+10 11001:Holding>11#c1+4"},
        {"a line queued at a busy extension, never answered there; the extension talks on",
         {.statuses = {{kLine11, LineHolding}, {kExt1, ExtensionConnected}, {kExt2, ExtensionConnected}},
          .calls = {{kExt1, kExt2, RelationshipConnected, "c2", 80000}, {kExt1, kLine11, RelationshipHolding, "c1", 97000}},
          .queues = {{kExt1, {Queued(kLine11)}}},
          .heldSince = {{{kExt1, kLine11}, 97000}}},
         "11:QueuedAt>11001#c1+3 11001:Talking>11002#c2+20 11002:Talking>11001#c2+20"},
        {"held before the queue report names it: held by its call's holder, seconds not known",
         {.statuses = {{kLine11, LineHolding}, {kExt1, ExtensionOffHook}},
          .calls = {{kExt1, kLine11, RelationshipHolding, "c1", 60000}}},
         "11:HeldBy>11001#c1+0"},
        {"an extension held before the queue report names it, a line queued at it: held by the extension of its hold, "
         "not the line",
         {.statuses = {{kLine11, LineHolding}, {kExt1, ExtensionHolding}, {kExt2, ExtensionOnHook}},
          .calls = {{kExt2, kExt1, RelationshipHolding, "c2", 60000}, {kExt1, kLine11, RelationshipHolding, "c1", 90000}},
          .queues = {{kExt1, {Queued(kLine11)}}},
          .heldSince = {{{kExt1, kLine11}, 90000}}},
         "11:QueuedAt>11001#c1+10 11001:HeldBy>11002#c2+0"},
        {"a line parked by the extension of its parked call: since the park",
         {.statuses = {{kLine11, LineParked}, {kExt1, ExtensionOnHook}},
          .calls = {{kExt1, kLine11, RelationshipParked, "c1", 50000}},
          .slots = {{kSlot500, kLine11}, {kSlot501, -1}},
          .parkedSince = {{kSlot500, 94000}}},
         "11:ParkedBy>11001@500#c1+6"},
        {"a line found parked after a long return: its parker is not known",
         {.statuses = {{kLine11, LineParked}},
          .slots = {{kSlot500, kLine11}},
          .parkedSince = {{kSlot500, 99000}},
          .lineStartMs = 40000},
         "11:ParkedBy>0@500#L11+1"},
        {"a line found parked after a short return: the parker of the call kept across it",
         {.statuses = {{kLine11, LineParked}},
          .slots = {{kSlot500, kLine11}},
          .parkedSince = {{kSlot500, 80000}},
          .kept = {{{kLine11, kSlot500}, kExt1}}},
         "11:ParkedBy>11001@500#L11+20"},
        {"a parked extension that parked a line before: its parker is the newer call's",
         {.statuses = {{kLine11, LineParked}, {kExt1, ExtensionParked}, {kExt2, ExtensionOnHook}},
          .calls = {{kExt2, kExt1, RelationshipParked, "c2", 70000}, {kExt1, kLine11, RelationshipParked, "c1", 60000}},
          .slots = {{kSlot500, kLine11}, {kSlot501, kExt1}},
          .parkedSince = {{kSlot500, 90000}, {kSlot501, 95000}}},
         "11:ParkedBy>11001@500#c1+10 11001:ParkedBy>11002@501#c2+5"},
        {"an extension parked by another, then by a third: the newest parked call",
         {.statuses = {{kExt1, ExtensionParked}, {kExt2, ExtensionOnHook}, {kExt3, ExtensionOnHook}},
          .calls = {{kExt2, kExt1, RelationshipParked, "c2", 70000}, {kExt3, kExt1, RelationshipParked, "c3", 80000}},
          .parkedSince = {{kSlot501, 95000}},
          .slotTies = {{kExt1, kSlot501}}},
         "11001:ParkedBy>11003@501#c3+5"},
        {"an extension that parked another before it was parked, the list holding its parker's call first: "
         "its parker, not the one it parked",
         {.statuses = {{kExt1, ExtensionParked}, {kExt2, ExtensionOnHook}, {kExt3, ExtensionParked}},
          .calls = {{kExt2, kExt1, RelationshipParked, "c2", 70000}, {kExt1, kExt3, RelationshipParked, "c3", 60000}},
          .parkedSince = {{kSlot500, 90000}, {kSlot501, 95000}},
          .slotTies = {{kExt1, kSlot501}, {kExt3, kSlot500}}},
         "11001:ParkedBy>11002@501#c2+5 11003:ParkedBy>11001@500#c3+10"},
        {"an extension put back in its slot after a return, the list holding its parker's call first: its "
         "parker of before, not the extension it holds",
         {.statuses = {{kExt1, ExtensionParked}, {kExt2, ExtensionHolding}, {kExt3, ExtensionOnHook}},
          .calls = {{kExt3, kExt1, RelationshipParked, "c3", 80000}, {kExt1, kExt2, RelationshipParked, "c2", 70000}},
          .parkedSince = {{kSlot501, 95000}},
          .slotTies = {{kExt1, kSlot501}},
          .queues = {{kExt1, {Held(kExt2)}}},
          .heldSince = {{{kExt1, kExt2}, 90000}},
          .restored = {{kExt1, kExt3}}},
         "11001:ParkedBy>11003@501#c3+5 11002:HeldBy>11001#c2+10"},
        {"a line in an extension's mailbox: since the answer",
         {.statuses = {{kLine11, LineVoiceMail}, {kExt1, ExtensionOnHook}},
          .calls = {{kLine11, kExt1, RelationshipVoiceMail, "c1", 80000}}},
         "11:InMailbox>11001#c1+20"},
        {"an extension sent to a general mailbox by another: the mailbox the PBX names, in the call that sent it",
         {.statuses = {{kExt1, ExtensionVoiceMail}, {kExt2, ExtensionOnHook}},
          .calls = {{kExt2, kExt1, RelationshipVoiceMail, "c2", 80000}},
          .mailboxTies = {{kExt1, kGeneralMailbox}}},
         "11001:InMailbox>41000#c2+20"},
        {"an extension passed by another into a third's mailbox: the mailbox the PBX ties it to, before the sender's",
         {.statuses = {{kExt3, ExtensionVoiceMail}, {kExt2, ExtensionOnHook}},
          .calls = {{kExt3, kExt2, RelationshipVoiceMail, "c2", 80000}},
          .extensionTies = {{kExt3, kExt1}}},
         "11003:InMailbox>11001#c2+20"},
        {"an extension found parked after a return, no call naming it: an identity of its own",
         {.statuses = {{kExt1, ExtensionParked}},
          .parkedSince = {{kSlot501, 95000}},
          .slotTies = {{kExt1, kSlot501}}},
         "11001:ParkedBy>0@501#n1+5"},
        {"an extension found parked after a short return: the identity of the call kept across it",
         {.statuses = {{kExt1, ExtensionParked}},
          .parkedSince = {{kSlot501, 95000}},
          .slotTies = {{kExt1, kSlot501}},
          .kept = {{{kExt1, kSlot501}, kExt2}}},
         "11001:ParkedBy>11002@501#kept+5"},
        {"an extension in a mailbox no call names: an identity of its own",
         {.statuses = {{kExt1, ExtensionVoiceMail}},
          .mailboxTies = {{kExt1, kGeneralMailbox}}},
         "11001:InMailbox>41000#n1+0"},
        {"a line in a general mailbox: the line's own call",
         {.statuses = {{kLine11, LineVoiceMail}},
          .mailboxTies = {{kLine11, kGeneralMailbox}},
          .lineStartMs = 90000},
         "11:InMailbox>41000#L11+10"},
        {"a transfer: the line talks on, with the newer party, in the same call",
         {.statuses = {{kLine11, LineConnected}, {kExt1, ExtensionOffHook}, {kExt2, ExtensionConnected}},
          .calls = {{kExt1, kLine11, RelationshipHolding, "c1", 70000}, {kExt2, kLine11, RelationshipConnected, "c1", 70000}}},
         "11:Talking>11002#c1+30 11002:Talking>11#c1+30"},
        {"statuses that carry no call, whatever the list still holds",
         {.statuses = {{kExt1, ExtensionOnHook}, {kExt2, ExtensionDND}, {kExt3, ExtensionForwarded}, {kLine11, LineOnHook}},
          .calls = {{kExt1, kLine11, RelationshipConnected, "c1", 70000}, {kExt2, kExt3, RelationshipRinging, "c2", 70000}}},
         ""},
    };
    for (const Case& c : cases)
    {
        // All the cases run through the same comparison below, so only this name tells which of
        // them failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Resolve(c.tables), c.expected);
    }
}

// The relationship status of a pair from the two parties' statuses, the newest report's parks and
// hang-ups not yet published, the relationship table's ties and the relations list.
TEST(PartyCallRulesTest, TheRelationOfAPairFromTheirStatusesAndTheList)
{
    // Here the pair is asked about directly, without a resolver, so its tables can hold further
    // parties that only serve to decide the relation, such as the third extension that did the
    // parking. RelationshipUnknown is the expected answer where the two share no call.
    struct Case
    {
        const char* name;
        STables tables;
        std::pair<int, int> pair;
        int expected;
    };
    // Several cases have the same two statuses and differ only in the list or the ties, which
    // shows what decides between them. With 11001 in voice mail and 11002 parked, a listed parked
    // call gives Parked and a listed connected one gives VoiceMail. With 11001 ringing and 11002
    // off hook, a listed ringing call gives Ringing, but a listed hold gives Unknown, because that
    // call is over. Change such cases together, or the contrast is lost.
    const Case cases[] = {
        {"a line and an extension both connected", {.statuses = {{kLine11, LineConnected}, {kExt1, ExtensionConnected}}},
         {kExt1, kLine11}, RelationshipConnected},
        {"two extensions both connected, each tied to another",
         {.statuses = {{kExt1, ExtensionConnected}, {kExt2, ExtensionConnected}}, .tiedToOthers = {{kExt1, kExt2}}},
         {kExt1, kExt2}, RelationshipUnknown},
        {"a line parked, its parker on hook", {.statuses = {{kLine11, LineParked}, {kExt1, ExtensionOnHook}}},
         {kExt1, kLine11}, RelationshipParked},
        {"a line the newest report parks, its published status still connected",
         {.statuses = {{kLine11, LineConnected}, {kExt1, ExtensionOnHook}}, .reportedParked = {kLine11}},
         {kExt1, kLine11}, RelationshipParked},
        {"an extension parked and a line held for it: the line waits in its queue",
         {.statuses = {{kLine11, LineHolding}, {kExt1, ExtensionParked}}}, {kExt1, kLine11}, RelationshipHolding},
        {"an extension parked by a third: no call with another",
         {.statuses = {{kExt1, ExtensionParked}, {kExt2, ExtensionOnHook}, {kExt3, ExtensionOnHook}},
          .calls = {{kExt1, kExt2, RelationshipConnected}, {kExt3, kExt1, RelationshipParked}}},
         {kExt1, kExt2}, RelationshipUnknown},
        {"an extension parked by the one it held before, after it parked a third",
         {.statuses = {{kExt1, ExtensionParked}, {kExt2, ExtensionOnHook}, {kExt3, ExtensionParked}},
          .calls = {{kExt2, kExt1, RelationshipConnected}, {kExt1, kExt3, RelationshipParked}}},
         {kExt1, kExt2}, RelationshipParked},
        {"the third it parked waits on, its parker parked since",
         {.statuses = {{kExt1, ExtensionParked}, {kExt2, ExtensionOnHook}, {kExt3, ExtensionParked}},
          .calls = {{kExt2, kExt1, RelationshipParked}, {kExt1, kExt3, RelationshipParked}}},
         {kExt1, kExt3}, RelationshipParked},
        {"a parked call whose parker's next call went to a mailbox stays parked",
         {.statuses = {{kExt1, ExtensionVoiceMail}, {kExt2, ExtensionParked}},
          .calls = {{kExt1, kExt2, RelationshipParked}}},
         {kExt1, kExt2}, RelationshipParked},
        {"an extension in a mailbox with one parked: in the mailbox when the call was not parked",
         {.statuses = {{kExt1, ExtensionVoiceMail}, {kExt2, ExtensionParked}},
          .calls = {{kExt1, kExt2, RelationshipConnected}}},
         {kExt1, kExt2}, RelationshipVoiceMail},
        {"an extension put back in its slot after a return, the list holding its parker's call before the one "
         "it holds: its held party's call is a hold",
         {.statuses = {{kExt1, ExtensionParked}, {kExt2, ExtensionHolding}, {kExt3, ExtensionOnHook}},
          .calls = {{kExt3, kExt1, RelationshipParked}},
          .restored = {{kExt1, kExt3}}},
         {kExt1, kExt2}, RelationshipHolding},
        {"an extension put back in its slot after a return, its held party's call listed parked after its "
         "parker's: its parker's call stays parked",
         {.statuses = {{kExt1, ExtensionParked}, {kExt2, ExtensionHolding}, {kExt3, ExtensionOnHook}},
          .calls = {{kExt3, kExt1, RelationshipParked}, {kExt1, kExt2, RelationshipParked}},
          .restored = {{kExt1, kExt3}}},
         {kExt1, kExt3}, RelationshipParked},
        {"an extension parked by another after it put a party on hold, the list holding the held party's call "
         "after its parker's: the call with the party in its queue is a hold",
         {.statuses = {{kExt1, ExtensionParked}, {kExt2, ExtensionHolding}, {kExt3, ExtensionOnHook}},
          .calls = {{kExt3, kExt1, RelationshipParked}, {kExt1, kExt2, RelationshipHolding}},
          .queues = {{kExt1, {{kExt2, false}}}}},
         {kExt1, kExt2}, RelationshipHolding},
        {"an extension found parked after a return, its parker's call not listed: the call with the party in "
         "its queue is a hold",
         {.statuses = {{kExt1, ExtensionParked}, {kExt2, ExtensionHolding}},
          .calls = {{kExt1, kExt2, RelationshipHolding}},
          .queues = {{kExt1, {{kExt2, false}}}}},
         {kExt1, kExt2}, RelationshipHolding},
        {"an extension parked by one that a third holds since: still parked",
         {.statuses = {{kExt1, ExtensionParked}, {kExt2, ExtensionHolding}, {kExt3, ExtensionOffHook}},
          .calls = {{kExt2, kExt1, RelationshipParked}},
          .queues = {{kExt3, {{kExt2, false}}}}},
         {kExt1, kExt2}, RelationshipParked},
        {"a line in an extension's mailbox", {.statuses = {{kLine11, LineVoiceMail}, {kExt1, ExtensionOnHook}}},
         {kExt1, kLine11}, RelationshipVoiceMail},
        {"an extension that holds another, sent to a mailbox by the one it talked with: it still holds it",
         {.statuses = {{kExt1, ExtensionVoiceMail}, {kExt2, ExtensionHolding}}, .queues = {{kExt1, {{kExt2, false}}}}},
         {kExt2, kExt1}, RelationshipHolding},
        {"a held extension sent on to a mailbox, its holder's queue not yet told: in the mailbox",
         {.statuses = {{kExt2, ExtensionVoiceMail}, {kExt1, ExtensionOffHook}}, .queues = {{kExt1, {{kExt2, false}}}}},
         {kExt1, kExt2}, RelationshipVoiceMail},
        {"a line held", {.statuses = {{kLine11, LineHolding}, {kExt1, ExtensionOffHook}}}, {kExt1, kLine11},
         RelationshipHolding},
        {"an extension held, the table tying it to another",
         {.statuses = {{kExt1, ExtensionHolding}, {kExt2, ExtensionOffHook}}, .tiedToAnother = {{kExt1, kExt2}}},
         {kExt1, kExt2}, RelationshipUnknown},
        {"a line connected beside an extension off hook: held by it",
         {.statuses = {{kLine11, LineConnected}, {kExt1, ExtensionOffHook}}}, {kExt1, kLine11}, RelationshipHolding},
        {"a line rings an extension", {.statuses = {{kLine11, LineRinging}, {kExt1, ExtensionRinging}}},
         {kExt1, kLine11}, RelationshipRinging},
        {"a line rings a ring group's member, the table tying it to another member",
         {.statuses = {{kLine11, LineRinging}, {kExt1, ExtensionRinging}, {kExt2, ExtensionRinging}},
          .tiedToAnother = {{kLine11, kExt1}}},
         {kExt1, kLine11}, RelationshipRinging},
        {"a line still published ringing beside the extension that has just answered it",
         {.statuses = {{kLine11, LineRinging}, {kExt1, ExtensionConnected}}}, {kExt1, kLine11}, RelationshipRinging},
        {"a line passed on by an extension left off hook holding another call: it rings the one the table ties it to",
         {.statuses = {{kLine11, LineRinging}, {kExt3, ExtensionOffHook}, {kExt2, ExtensionRinging}, {kExt1, ExtensionHolding}},
          .tiedToAnother = {{kLine11, kExt3}, {kExt3, kLine11}}},
         {kExt3, kLine11}, RelationshipUnknown},
        {"an extension rings, the other on hook", {.statuses = {{kExt1, ExtensionRinging}, {kExt2, ExtensionOnHook}}},
         {kExt1, kExt2}, RelationshipUnknown},
        {"an extension rings beside the one that dialled it, off hook: their call rings",
         {.statuses = {{kExt1, ExtensionRinging}, {kExt2, ExtensionOffHook}},
          .calls = {{kExt2, kExt1, RelationshipRinging}}},
         {kExt1, kExt2}, RelationshipRinging},
        {"an extension held by another hangs up and is rung at once for another call, its holder off hook "
         "holding a third: their call is over",
         {.statuses = {{kExt1, ExtensionRinging}, {kExt2, ExtensionOffHook}},
          .calls = {{kExt2, kExt1, RelationshipHolding}}},
         {kExt1, kExt2}, RelationshipUnknown},
        {"the same held party, its pair with its holder listed anew from the holder's old tie: it rings for the "
         "line the list has ringing it",
         {.statuses = {{kExt1, ExtensionRinging}, {kExt2, ExtensionOffHook}},
          .calls = {{kExt1, kLine11, RelationshipRinging}}},
         {kExt1, kExt2}, RelationshipUnknown},
        {"an extension rings beside the one that dialled it, a line queued for it meanwhile: their call rings",
         {.statuses = {{kExt1, ExtensionRinging}, {kExt2, ExtensionOffHook}},
          .calls = {{kExt2, kExt1, RelationshipRinging}, {kExt1, kLine11, RelationshipHolding}}},
         {kExt1, kExt2}, RelationshipRinging},
        {"an extension talking with another hangs up and is rung at once for another call, the other off hook: "
         "their call is over",
         {.statuses = {{kExt1, ExtensionRinging}, {kExt2, ExtensionOffHook}},
          .calls = {{kExt1, kExt2, RelationshipConnected}}},
         {kExt1, kExt2}, RelationshipUnknown},
        {"an extension rung by a line while the other talks with it: their call goes on",
         {.statuses = {{kExt1, ExtensionRinging}, {kExt2, ExtensionConnected}},
          .calls = {{kExt1, kExt2, RelationshipConnected}, {kExt1, kLine11, RelationshipRinging}}},
         {kExt1, kExt2}, RelationshipRinging},
        {"a held party rung by a line queued for it, its holder talking with a third: it rings for the line",
         {.statuses = {{kExt1, ExtensionRinging}, {kExt2, ExtensionConnected}, {kExt3, ExtensionConnected}},
          .calls = {{kExt2, kExt1, RelationshipHolding},
                    {kExt2, kExt3, RelationshipConnected},
                    {kExt1, kLine11, RelationshipRinging}}},
         {kExt1, kExt2}, RelationshipUnknown},
        {"an extension rings for another party the table ties it to",
         {.statuses = {{kExt1, ExtensionRinging}, {kExt2, ExtensionOffHook}}, .tiedToAnother = {{kExt1, kExt2}}},
         {kExt1, kExt2}, RelationshipUnknown},
        {"a line on hook beside an extension that holds", {.statuses = {{kLine11, LineOnHook}, {kExt1, ExtensionHolding}}},
         {kExt1, kLine11}, RelationshipUnknown},
        {"a line the newest report has on hook, still published held",
         {.statuses = {{kLine11, LineHolding}, {kExt1, ExtensionOffHook}}, .reportedOnHook = {kLine11}},
         {kExt1, kLine11}, RelationshipUnknown},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTableSite site(c.tables);
        // The names are compared and not the numbers, so a failure reads as words.
        EXPECT_EQ(RelationshipStatusName(PartyCallRules::RelationOf(site, c.pair.first, c.pair.second)),
                  RelationshipStatusName(c.expected));
        // The pair is asked again with its parties swapped, since callers may name them in either
        // order. A rule that looks at only the first party's status would pass the check above and
        // fail here.
        EXPECT_EQ(RelationshipStatusName(PartyCallRules::RelationOf(site, c.pair.second, c.pair.first)),
                  RelationshipStatusName(c.expected))
            << "the same either way round";
    }
}

// The answers go out only where they changed: not for seconds alone, and with role None for a party
// that left its call.
TEST(PartyCallResolverTest, OnlyChangedAnswersAreSent)
{
    // The identity is the same "c1" in every answer made here, so whatever goes out in this test
    // is due to the role, the other party or the party being there, not to a new call.
    auto answer = [](int party, int role, int other, int seconds)
    {
        SiteChange::PartyCall a;
        a.party = party;
        a.role = role;
        a.otherParty = other;
        a.callId = "c1";
        a.seconds = seconds;
        return a;
    };
    // Lives through the whole test, as Changes both compares with it and brings it up to date.
    // Each step below therefore depends on the ones before it, and their order cannot be changed.
    std::map<int, SiteChange::PartyCall> sent;
    auto changes = [&](std::vector<SiteChange::PartyCall> now)
    { return Describe(CPartyCallResolver::Changes(sent, now).entries); };

    // Nothing has been sent yet, so both answers count as changed and go out whole.
    EXPECT_EQ(changes({answer(kLine11, PartyCallRinging, kExt1, 0), answer(kExt1, PartyCallRinging, kLine11, 0)}),
              "11:Ringing>11001#c1+0 11001:Ringing>11#c1+0");
    EXPECT_EQ(changes({answer(kLine11, PartyCallRinging, kExt1, 4), answer(kExt1, PartyCallRinging, kLine11, 4)}), "")
        << "the seconds alone";
    EXPECT_EQ(changes({answer(kLine11, PartyCallTalking, kExt2, 0), answer(kExt2, PartyCallTalking, kLine11, 0)}),
              "11:Talking>11002#c1+0 11001:None>0+0 11002:Talking>11#c1+0");
    // Only the two parties still in a call get a None. 11001 had its own in the step before and is
    // not told twice.
    EXPECT_EQ(changes({}), "11:None>0+0 11002:None>0+0");
    // A party told None is dropped from the record and not kept there as None, which is why the
    // next step has nothing left to send.
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(changes({}), "");
}

// Who parked a party and since when, across a loss of the PBX link: a wait and a kept call go on
// after a return proven short, and neither after one that is not (the slot may hold another
// caller's call by then); a restart of the PBX forgets the kept calls.
TEST(PartyCallResolverTest, ParkWaitsAndKeptParkersAcrossAReturn)
{
    struct Case
    {
        const char* name;
        bool bRestarted;
        bool bProven;
        int64_t expectedSinceMs;
        int expectedParker;
    };
    // The slot is noted at 1000 before the loss and at 5000 after the return, so the expected
    // since time shows whether the old wait went on or a new one began. The wait and the kept
    // parker are expected to live or die together.
    const Case cases[] = {
        {"a return proven short", false, true, 1000, kExt1},
        {"a return not proven short", false, false, 5000, 0},
        {"a return after a restart of the PBX", true, false, 5000, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CParkedCalls parks;
        // A slot seen for the first time waits from the time given. The check is an ASSERT because
        // the later ones mean nothing if the wait did not begin at 1000.
        ASSERT_EQ(parks.NoteSlot(kSlot500, kLine11, true, 1000), std::optional<int64_t>(1000));
        EXPECT_EQ(parks.NoteSlot(kSlot500, kLine11, false, 3000), std::optional<int64_t>(1000)) << "the same party waits on";
        CParkedCalls::SKeptParkedCall kept;
        kept.info.m_caller1 = kExt1;
        kept.info.m_caller2 = kLine11;
        kept.slot = kSlot500;
        kept.parkedParty = kLine11;
        parks.Keep(kept);
        // The call must be kept and the slot's party known before the loss, and the loss settled
        // before the slot is noted again. Calling these in another order would test something
        // other than a return.
        parks.AtLoss({{kSlot500, kLine11}}, true);
        EXPECT_EQ(parks.SinceMs(kSlot500), std::nullopt) << "no wait while the link is away";
        parks.ReturnSettled(c.bRestarted, c.bProven);
        // The same party is found in the same slot at 5000. After a proven return the answer is
        // still 1000, the time before the loss; after the others it is 5000, as for a slot seen
        // for the first time.
        EXPECT_EQ(parks.NoteSlot(kSlot500, kLine11, true, 5000), std::optional<int64_t>(c.expectedSinceMs));
        EXPECT_EQ(parks.KeptParker(kLine11, kSlot500), c.expectedParker);
        EXPECT_EQ(parks.KeptParker(kLine11, kSlot501), 0) << "found in another slot: parked again by whoever took it";
        EXPECT_EQ(parks.NoteSlot(kSlot500, -1, true, 6000), std::nullopt) << "an empty slot has no wait";
    }
}

// The parker of a call put back in its slot after a return stays known while the slot holds that
// party, whatever the PBX reports of the slot meanwhile, and goes with the party or with a return
// that proves nothing.
TEST(PartyCallResolverTest, AParkerPutBackIsKnownWhileItsPartyStaysInTheSlot)
{
    // Each case is one event, run on park records that hold nothing but the restored parker, so
    // the change in the answer can come from that event alone.
    struct Case
    {
        const char* name;
        std::function<void(CParkedCalls&)> then;
        int expectedParker;
    };
    // The restart is given as proven short, and the parker is still expected to go: a restart
    // outweighs the proof. Noting the slot with the same party keeps the parker, while another
    // party or -1 in that slot ends it.
    const Case cases[] = {
        {"the slot reported holding the party", [](CParkedCalls& p) { p.NoteSlot(kSlot501, kExt1, true, 6000); }, kExt3},
        {"a return proven short", [](CParkedCalls& p) { p.ReturnSettled(false, true); }, kExt3},
        {"another party in the slot", [](CParkedCalls& p) { p.NoteSlot(kSlot501, kExt2, true, 6000); }, 0},
        {"the slot empty", [](CParkedCalls& p) { p.NoteSlot(kSlot501, -1, true, 6000); }, 0},
        {"a return not proven short", [](CParkedCalls& p) { p.ReturnSettled(false, false); }, 0},
        {"a restart of the PBX", [](CParkedCalls& p) { p.ReturnSettled(true, true); }, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CParkedCalls parks;
        // No slot has been noted at this point, so the parker is known from this call alone,
        // before the PBX reports anything of the slot.
        parks.NoteRestored(kSlot501, kExt1, kExt3);
        ASSERT_EQ(parks.RestoredParker(kExt1, kSlot501), kExt3);
        EXPECT_EQ(parks.RestoredParker(kExt1, kSlot500), 0) << "in another slot: parked again by whoever took it";
        c.then(parks);
        EXPECT_EQ(parks.RestoredParker(kExt1, kSlot501), c.expectedParker);
    }
}

// What a party's answer carries from one moment to the next: it rings from when it began to ring
// for the call (a call answered, then handed on, rings at its new party from the hand-on), also
// across a return proven short but not across another; an identity of its own stays while the
// party stays in that role.
TEST(PartyCallResolverTest, RingsFromTheRingAndKeepsItsOwnIdentityOnwards)
{
    // Kept as named objects to the end of the test, since the site only points at the tables it
    // was loaded with.
    const STables talking{.statuses = {{kLine11, LineConnected}, {kExt1, ExtensionConnected}, {kExt2, ExtensionOnHook}},
                          .calls = {{kExt1, kLine11, RelationshipConnected, "c1", 60000}}};
    // The call keeps its id and its start of 60000 when it is handed on. Seconds counted from the
    // call would be 40 and seconds counted from the ring 0 or 5, so the checks below can tell the
    // two apart.
    const STables handedOn{.statuses = {{kLine11, LineRinging}, {kExt1, ExtensionOnHook}, {kExt2, ExtensionRinging}},
                           .calls = {{kExt2, kLine11, RelationshipRinging, "c1", 60000}}};
    // One site and one resolver serve all the steps, because the test is about what the resolver
    // remembers between them. Only the tables change underneath.
    CTableSite site(talking);
    CPartyCallResolver resolver(site);
    // 40 and not 30, though the resolver is asked at 90000: the seconds of a talking party come
    // from the site, which counts to kNowMs.
    EXPECT_EQ(Describe(resolver.Resolve(90000)), "11:Talking>11001#c1+40 11001:Talking>11#c1+40");
    site.Load(handedOn);
    // The first time the resolver sees the two parties ring for this call, so the ring begins at
    // 95000 and shows 0. Asked again at 100000 it shows the 5 seconds between.
    EXPECT_EQ(Describe(resolver.Resolve(95000)), "11:Ringing>11002#c1+0 11002:Ringing>11#c1+0");
    EXPECT_EQ(Describe(resolver.Resolve(kNowMs)), "11:Ringing>11002#c1+5 11002:Ringing>11#c1+5");
    resolver.ReturnSettled(false, true);
    EXPECT_EQ(Describe(resolver.Resolve(kNowMs)), "11:Ringing>11002#c1+5 11002:Ringing>11#c1+5")
        << "after a return proven short";
    // The remembered ring start is dropped, so the resolver can no longer tell when the ringing
    // began and takes the call's own start: 100000 less 60000 gives 40.
    resolver.ReturnSettled(false, false);
    EXPECT_EQ(Describe(resolver.Resolve(kNowMs)), "11:Ringing>11002#c1+40 11002:Ringing>11#c1+40")
        << "after another: first seen ringing, since the call's start as the tables know it";

    const STables parked{.statuses = {{kExt1, ExtensionParked}},
                         .parkedSince = {{kSlot501, 95000}},
                         .slotTies = {{kExt1, kSlot501}}};
    site.Load(parked);
    // Loading the tables does not pass parkedSince on to the resolver, so the wait is noted by
    // hand. From 95000 to kNowMs it gives the 5 seconds expected below.
    resolver.Parks().NoteSlot(kSlot501, kExt1, true, 95000);
    // No listed or kept call names the parked extension, so the resolver asks the site for an
    // identity. It is "n1" because the steps before needed none: their call had its own id.
    EXPECT_EQ(Describe(resolver.Resolve(kNowMs)), "11001:ParkedBy>0@501#n1+5");
    // Asking the site again would give "n2", so the same text twice proves that the first identity
    // was remembered.
    EXPECT_EQ(Describe(resolver.Resolve(kNowMs)), "11001:ParkedBy>0@501#n1+5") << "kept while parked";
}
