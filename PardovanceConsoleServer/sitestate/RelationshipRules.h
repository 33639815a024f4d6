// The rules of the relationship table: pairs of parties (ResourceURLs) tied by a call, as the
// status packets and hold-status reports of the PBX tell them. A relationship and its reverse
// (ToID and FromID exchanged) are the same relationship. The site state keeps the table and its
// calls between parties and applies these rules to both under its lock.
#pragma once

#include "CCallInfo.h"
#include "RelationshipStatusStruct.h"
#include "SiteChanges.h"

#include <cstdint>
#include <functional>
#include <list>
#include <vector>

class CRelationshipRules
{
public:
    using Table = std::vector<RelationshipStatusStruct>;

    // A relationship that a clean-up rule removed: the console logged in as userParty learns with
    // RemoveMyCall that removedParty no longer calls it.
    using RemovedRelation = SiteChange::CallRemoved;

    // What a publication of the table makes of its rows, in row order: the calls to add to the
    // relations list (the pair, ECallType, the initiator) and the triples of RelationshipStatus.
    struct Publication
    {
        struct Call
        {
            int party1 = 0;
            int party2 = 0;
            int callType = 0;
            int initiator = 0;
        };
        std::vector<Call> calls;
        std::vector<RelationshipStatusTriple> triples;
    };
    // The call type of a call on a line (inbound or outbound as the line's flag says; CallTypeNone
    // for a number that is no line), and whether an extension's published status is Connected.
    using LineCallType = std::function<int(int line)>;
    using IsConnected = std::function<bool(int extension)>;
    // A line and an extension make a call of the line's type, two extensions an intercom call
    // (a triple from each side), two lines a call of the second line's type; a triple is left out
    // for an extension that is connected. A line in a general mailbox makes no call, only a triple
    // (the mailbox, the line, the line's type): the consoles name the mailbox the line is in.
    static Publication Publish(const Table& snapshot, const LineCallType& lineCallType,
                               const IsConnected& isConnected);

    // Whether heldParty is currently held against extension (the console server's hold queues).
    using HeldAgainstTest = std::function<bool(int heldParty, int extension)>;

    // Adds rel unless the table holds it or its reverse; a stored match with another initiator
    // takes rel's initiator.
    static void AddRelationship(Table& table, const RelationshipStatusStruct& rel);

    // Removes the relationships that a status packet reports again or ends. An entry with a
    // partner removes the first stored relationship between the same two parties (the packet adds
    // it again when it still holds). An entry without partner (ToID 0) means the party is tied to
    // nobody now: it removes every relationship of that party, except the ones in which another
    // party is still held against it (isHeldAgainst) and that held party does not report in the
    // same packet; those end with the held party's own reports.
    static void UpdateRelationshipsOnStatusData(Table& table,
                                                const std::vector<RelationshipStatusStruct>& entries,
                                                const HeldAgainstTest& isHeldAgainst);

    // The calls that both their parties left in one status packet: each reports a new partner
    // other than the call's other party, and that partner reports it back (a caller handed on
    // rings its new party while the one who handed it on takes the next waiting call). A party
    // in a park slot or a mailbox has no partner that reports it back, and a held party reports its
    // holder. A parked call, which its parker left at the park, ends once the party waiting in the
    // slot alone is so tied to another party, whatever the parker reports: a line (taken from the
    // slot), or an extension still parked (waitsInOrbit) that another takes from the orbit or that
    // a call queued for it rings as the orbit lets it go. An extension parked for a call of its own
    // with a party in no orbit (its parker) waits for that call only: the calls it parked itself
    // before stay parked when it leaves the orbit. A line that rings several extensions (a ring
    // group) names one of them, which may not report again: for a ringing call, the line's new
    // partner is tied to it already when the table as it stood before the packet (tiedBefore) ties
    // the two. Returned as the pairs of the calls, in list order.
    static std::vector<std::pair<int, int>> CallsBothPartiesLeft(const std::list<CCallInfo>& calls,
                                                                 const std::vector<RelationshipStatusStruct>& entries,
                                                                 const std::function<bool(int32_t)>& waitsInOrbit = {},
                                                                 const Table* tiedBefore = nullptr);

    // The calls in a mailbox that their party there left in one status packet: the party in the
    // mailbox (inMailbox, as its status stood before the packet) reports a new partner other than
    // the call's other party, and that partner reports it back. A caller that talked to a mailbox
    // and hangs up is rung at once by a line queued for it: it left the mailbox, and its call with
    // the extension that sent it there is over, whatever that extension does meanwhile (rings or
    // talks for a call of its own). A mailbox reports no partner, so a party still in it is never
    // so tied. Returned as the pairs of the calls, in list order.
    static std::vector<std::pair<int, int>> CallsLeftFromMailbox(const std::list<CCallInfo>& calls,
                                                                 const std::vector<RelationshipStatusStruct>& entries,
                                                                 const std::function<bool(int32_t)>& inMailbox);

    // True when a relationship ties from and to, in either direction.
    static bool RelationshipDuplicatesFound(const Table& table, uint16_t from, uint16_t to);

    // A copy of the table, in table order, with initiator 0.
    static Table GetRelationships(const Table& table);

    // Table pass of the established-call rule: the other relationships of the caller fromID (the
    // ring-group members that rang and did not answer) go, but those with a spared party.
    static std::vector<RemovedRelation> RemoveOtherCallerRelations(Table& table, int toID, int fromID,
                                                                   const std::vector<int>& spared = {});
    // Table pass of the line-to-voicemail rule: the other relationships of fromID, in both
    // directions.
    static std::vector<RemovedRelation> RemoveOtherRelationsBothWays(Table& table, int toID, int fromID);
    // Table pass of the extension-to-voicemail rule: the given relationships go, in either
    // direction.
    static std::vector<RemovedRelation> RemoveListedRelations(Table& table, const Table& relations);

    // Relations-list passes of the clean-up rules, on a working copy of the console server's list.
    // Calls that fromID initiated with a party other than toID (and not spared) get the status.
    static void MarkOtherCallsOfInitiator(std::list<CCallInfo>& calls, int toID, int fromID, int status,
                                          const std::vector<int>& spared = {});
    // Calls of fromID, whoever began them, with a party other than toID get the status.
    static void MarkOtherCallsOfParty(std::list<CCallInfo>& calls, int toID, int fromID, int status);
    // Connected or voicemail calls that fromID initiated with a party other than toID become
    // IgnoreVM; the relationships of those calls are returned.
    static std::vector<RelationshipStatusStruct> MarkActiveExtToExtVMCalls(std::list<CCallInfo>& calls,
                                                                           int toID, int fromID);
};
