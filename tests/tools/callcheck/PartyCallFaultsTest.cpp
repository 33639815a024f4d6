// The comparer of the published record of the call each party is in with the PBX simulator's record
// (PartyCallFaults.h): a table of sites, each brought to its state on the simulated PBX, with the
// records a console got and the faults the comparer is to find in them.
#include "PartyCallFaults.h"
#include "PartyCallReader.h"

#include "ConsoleProtocol.h"
#include "NetMessage.h"
#include "SimulatedSite.h"
#include "StatusVocabularies.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace
{
constexpr int64_t kSlackMs = 1500;

// The simulated PBX with the check's model of it, and the things that happen there.
struct CSite : CSimulatedSite
{
    void Ring(int line, const char* target) { Do(pbx.IncomingCall(line, target, "5551234", "Alice", events, error)); }
    void Answer(int extension) { Do(pbx.Answer(extension, events, error)); }
    void Hold(int extension) { Do(pbx.Flash(extension, events, error)); }
    void Park(int extension) { Do(pbx.Park(extension, events, error)); }
    void Hangup(int party) { Do(pbx.Hangup(party, events, error)); }
    void ToMailbox(int extension) { Do(pbx.Redirect(extension, "600", events, error)); }
    void Return(CLinkReturn::EKind kind)
    {
        CLinkReturn r;
        r.what = kind == CLinkReturn::Short ? "drop" : "outage";
        r.kind = kind;
        r.downMs = r.wentMs = now;
        r.upMs = r.backMs = now + (kind == CLinkReturn::Short ? 300 : 2000);
        model.AddReturn(r);
        now = r.backMs + 1000;
    }
};

// A record as a console got it: the role with its other party, the call's identity, the slot.
SPublishedPartyCall Record(int role, int other, const char* callId = "c1", int slot = 0)
{
    SPublishedPartyCall record;
    record.role = role;
    record.other = other;
    record.callId = callId;
    record.parkSlot = slot;
    return record;
}

struct SCase
{
    const char* what;
    std::function<void(CSite&)> play;
    PublishedPartyCalls published;
    std::set<std::pair<int, std::string>> faults; // (party, kind)
};

// The calls of the table.
void Talking(CSite& site)
{
    site.Ring(11, "201");
    site.Answer(11001);
}
void Held(CSite& site)
{
    Talking(site);
    site.Hold(11001);
}
void Parked(CSite& site)
{
    Talking(site);
    site.Park(11001);
}
} // namespace

TEST(PartyCallFaults, EachRoleAgreesWithTheRecordAndEachWrongAnswerIsFound)
{
    const SCase cases[] = {
        {"a line talks with the extension that answered it", Talking,
         {{11, Record(PartyCallTalking, 11001)}, {11001, Record(PartyCallTalking, 11)}},
         {}},
        {"a line rings an extension", [](CSite& site) { site.Ring(11, "201"); },
         {{11, Record(PartyCallRinging, 11001)}, {11001, Record(PartyCallRinging, 11)}},
         {}},
        {"a line rings a ring group: it names any extension it rings",
         [](CSite& site) { site.Ring(12, "300"); },
         {{12, Record(PartyCallRinging, 11003)},
          {11002, Record(PartyCallRinging, 12)},
          {11003, Record(PartyCallRinging, 12)},
          {11004, Record(PartyCallRinging, 12)}},
         {}},
        {"an extension holds a line", Held,
         {{11, Record(PartyCallHeldBy, 11001)}, {11001, Record(PartyCallHolding, 11)}},
         {}},
        {"a line waits in the queue of a busy extension",
         [](CSite& site)
         {
             Talking(site);
             site.Ring(12, "201");
         },
         {{11, Record(PartyCallTalking, 11001)},
          {11001, Record(PartyCallTalking, 11)},
          {12, Record(PartyCallQueuedAt, 11001, "c2")}},
         {}},
        {"a parked line waits in its slot; its parker is in no call", Parked,
         {{11, Record(PartyCallParkedBy, 11001, "c1", 500)}},
         {}},
        {"a line talks to the general mailbox", [](CSite& site)
         {
             site.Ring(11, "201");
             site.ToMailbox(11001);
         },
         {{11, Record(PartyCallInMailbox, 41000)}},
         {}},
        {"every party is in no call", [](CSite&) {}, {}, {}},

        {"a wrong partner", Talking,
         {{11, Record(PartyCallTalking, 11001)}, {11001, Record(PartyCallTalking, 12)}},
         {{11001, "wrong other party"}}},
        {"a held line published talking", Held,
         {{11, Record(PartyCallTalking, 11001)}, {11001, Record(PartyCallHolding, 11)}},
         {{11, "wrong role"}}},
        {"the parker published still talking with the line it parked", Parked,
         {{11, Record(PartyCallParkedBy, 11001, "c1", 500)}, {11001, Record(PartyCallTalking, 11)}},
         {{11001, "stale record"}}},
        {"records left after the call ended",
         [](CSite& site)
         {
             Talking(site);
             site.Hangup(11);
         },
         {{11, Record(PartyCallTalking, 11001)}, {11001, Record(PartyCallTalking, 11)}},
         {{11, "stale record"}, {11001, "stale record"}}},
        {"a party in a call with no record", Talking,
         {{11, Record(PartyCallTalking, 11001)}},
         {{11001, "no record"}}},
        {"a parked line in another slot", Parked,
         {{11, Record(PartyCallParkedBy, 11001, "c1", 501)}},
         {{11, "wrong park slot"}}},
        {"the two sides of one call with two identities", Talking,
         {{11, Record(PartyCallTalking, 11001, "c1")}, {11001, Record(PartyCallTalking, 11, "c2")}},
         {{11001, "call identity"}}},
        {"a call with no identity", Talking,
         {{11, Record(PartyCallTalking, 11001, "")}, {11001, Record(PartyCallTalking, 11, "")}},
         {{11, "call identity"}, {11001, "call identity"}}},

        // A parker not named: only where the Communications Manager cannot know it.
        {"no parker, the park seen", Parked,
         {{11, Record(PartyCallParkedBy, 0, "c1", 500)}},
         {{11, "wrong other party"}}},
        {"no parker after a short return", [](CSite& site)
         {
             Parked(site);
             site.Return(CLinkReturn::Short);
         },
         {{11, Record(PartyCallParkedBy, 0, "c1", 500)}},
         {{11, "wrong other party"}}},
        {"no parker after a long return", [](CSite& site)
         {
             Parked(site);
             site.Return(CLinkReturn::Long);
         },
         {{11, Record(PartyCallParkedBy, 0, "c1", 500)}},
         {}},
        {"the parker named after a long return", [](CSite& site)
         {
             Parked(site);
             site.Return(CLinkReturn::Long);
         },
         {{11, Record(PartyCallParkedBy, 11001, "c1", 500)}},
         {}},
        {"another parker after a long return", [](CSite& site)
         {
             Parked(site);
             site.Return(CLinkReturn::Long);
         },
         {{11, Record(PartyCallParkedBy, 11002, "c1", 500)}},
         {{11, "wrong other party"}}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        CSite site;
        c.play(site);
        PublishedPartyCalls published = c.published;
        for (auto& [party, record] : published)
            record.receivedMs = site.now;
        std::set<std::pair<int, std::string>> found;
        for (const SPartyCallFault& fault : PartyCallFaults(site.model, published, kSlackMs))
        {
            EXPECT_TRUE(fault.waited) << fault.text;
            EXPECT_TRUE(found.emplace(fault.party, fault.kind).second) << "twice: " << fault.text;
        }
        EXPECT_EQ(found, c.faults);
    }
}

// The seconds of a record, as of when it came, are never more than the party's time in the role:
// a talking party counts from the call's answer, a held one from the hold, a ringing one from the
// ring; the slack is the reading's (here half a second, less than the second between two steps).
TEST(PartyCallFaults, SecondsNeverMoreThanThePartysTimeInTheRole)
{
    constexpr int64_t kSecondsSlackMs = 500;
    struct SSeconds
    {
        const char* what;
        std::function<void(CSite&)> play;
        int party;
        SPublishedPartyCall record;
        int64_t sinceMs; // from the first thing that happened
        bool tooMany;
    };
    // Talking: rung at 0, answered at 1 s; held: held at 2 s; ringing: rung at 0.
    const SSeconds cases[] = {
        {"talking, counted from the answer", Talking, 11001, Record(PartyCallTalking, 11), 1000, false},
        {"talking, counted from the ring", Talking, 11001, Record(PartyCallTalking, 11), 0, true},
        {"held, counted from the hold", Held, 11, Record(PartyCallHeldBy, 11001), 2000, false},
        {"held, counted from the answer", Held, 11, Record(PartyCallHeldBy, 11001), 1000, true},
        {"ringing, counted from the ring", [](CSite& site) { site.Ring(11, "201"); }, 11001,
         Record(PartyCallRinging, 11), 0, false},
    };
    for (const SSeconds& c : cases)
    {
        SCOPED_TRACE(c.what);
        CSite site;
        const int64_t startMs = site.now;
        c.play(site);
        // The record comes 10 s after the first thing, with the seconds since c.sinceMs.
        SPublishedPartyCall record = c.record;
        record.receivedMs = startMs + 10000;
        record.seconds = static_cast<int>((record.receivedMs - startMs - c.sinceMs) / 1000);
        PublishedPartyCalls published = {{c.party, record}};
        bool tooMany = false;
        for (const SPartyCallFault& fault : PartyCallFaults(site.model, published, kSecondsSlackMs))
            if (fault.kind == "seconds too many")
            {
                EXPECT_FALSE(fault.waited) << "checked at every reading";
                EXPECT_EQ(fault.party, c.party);
                tooMany = true;
            }
        EXPECT_EQ(tooMany, c.tooMany);
    }
}

// The record's console keeps the newest record of each party: a party named in no call leaves the
// record, a new admission starts it anew, and an entry that names no party of a site is refused.
TEST(PartyCallReader, KeepsTheNewestRecordOfEachParty)
{
    auto message = [](std::vector<std::tuple<int, int, int>> entries)
    {
        ConsoleProtocol::SPartyCallStatus status;
        for (const auto& [party, role, other] : entries)
        {
            ConsoleProtocol::SPartyCallStatus::Entry entry;
            entry.party = party;
            entry.role = role;
            entry.otherParty = other;
            entry.callId = "c1";
            entry.seconds = 3;
            status.entries.push_back(entry);
        }
        CNetMessage out(ConsoleProtocol::SPartyCallStatus::kId);
        ConsoleProtocol::Write(out, status);
        return out;
    };
    CPartyCallReader reader;
    reader.Take(message({{11, PartyCallRinging, 11001}, {11001, PartyCallRinging, 11}}), 1000);
    reader.Take(message({{11, PartyCallTalking, 11001}, {11001, PartyCallTalking, 11}}), 2000);
    PublishedPartyCalls records = reader.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[11].role, PartyCallTalking);
    EXPECT_EQ(records[11].other, 11001);
    EXPECT_EQ(records[11].callId, "c1");
    EXPECT_EQ(records[11].seconds, 3);
    EXPECT_EQ(records[11].receivedMs, 2000);

    reader.Take(message({{11, PartyCallNone, 0}, {0, PartyCallTalking, 11}, {12, 99, 0}}), 3000);
    records = reader.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.count(11001), 1u);
    EXPECT_EQ(reader.Refused(), 2u);

    reader.Take(CNetMessage(InitialExtensionLoad), 4000);
    EXPECT_TRUE(reader.Records().empty());
}
