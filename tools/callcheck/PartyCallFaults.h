// The published record of the call each party is in (SPartyCallStatus, the newest record of each
// party as a console keeps it) held to the PBX simulator's record of the calls. For every extension
// and line of the site the simulator's record gives the answers the party may have now:
//   Talking    it talks in a call (caller or answerer), with the other party of the call
//   Ringing    a call rings it, with the caller; or it is the caller of a ringing call, with a
//              party it rings (a ring group rings several: any of them)
//   HeldBy     an extension holds it, with that extension
//   Holding    it holds a call and takes part in no other, with the party it held last (any
//              party it holds where the order of its holds cannot be known: a hold the
//              Communications Manager did not see, or a long return since)
//   QueuedAt   it waits in an extension's queue, with that extension
//   ParkedBy   it waits in a park slot, with the extension that parked it and the slot; with no
//              parker (0) where the Communications Manager cannot know it (the park unseen by the
//              one that runs now, or a long return since), or with the extension that had parked
//              a call of the same party in that slot before a return and takes it back
//   InMailbox  it talks to a mailbox, with the mailbox's owner
//   None       it is in no call
// Where the simulator has a party in several calls that are no holds (rare), any of their answers
// holds. The faults:
//   waited   (the record may be on its way: checked once a step settled) a party with another
//            role, other party or park slot than every answer it may have, a record left of a
//            call that ended (stale), a call with no record, the parties of one call with
//            different call identities (or none)
//   always   (every reading) a record's seconds more than the simulator's time in that role of
//            that call when the record came, plus the reading's slack: Talking and InMailbox
//            count from the call's answer, the others from when the party took the role
#pragma once

#include "CallRecordModel.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One party's record as the console got it.
struct SPublishedPartyCall
{
    int role = 0;     // EPartyCallRole
    int other = 0;    // the other party; 0 when none or not known
    std::string callId;
    int parkSlot = 0;
    int seconds = 0;
    int64_t receivedMs = 0; // when it came (ms since 1970)
};
// The newest record of each party, by party; a party not in it is in no call.
using PublishedPartyCalls = std::map<int, SPublishedPartyCall>;

// An answer the party may have now, by the simulator's record.
struct SExpectedPartyCall
{
    int role = 0;
    std::vector<int> others; // any of them
    int parkSlot = 0;
    const CSimCallRecord* call = nullptr; // null for None
    int64_t sinceMs = 0;                  // when the party took this role of the call
};

// The parties the record covers: every extension and line of the site, in id order.
std::vector<int> RecordedParties(const CSimSite& site);
// The answers the party may have now (one, for most parties: None when it is in no call).
std::vector<SExpectedPartyCall> ExpectedPartyCalls(const CCallRecordModel& model, int party);

struct SPartyCallFault
{
    bool waited = false; // waited for after a step; else a fault at every reading
    int party = 0;
    std::string kind; // "wrong role", "wrong other party", "wrong park slot", "stale record", "no record",
                      // "call identity", "seconds too many"
    std::string text;
};
// Everything the published records get wrong against the simulator's record; slackMs: how much
// longer than the simulator's time in a role a record's seconds may be.
std::vector<SPartyCallFault> PartyCallFaults(const CCallRecordModel& model, const PublishedPartyCalls& published,
                                             int64_t slackMs);
