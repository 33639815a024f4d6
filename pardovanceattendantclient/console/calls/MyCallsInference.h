// What my calls infer of the call each party is in from the order of the call reports, for a
// Communications Manager that tells no party's call (CSiteModel::RecordsTold is false): the call each
// party was last reported in and with whom, whether a call report is the first this console has of
// its call, who parked a parked party and whose mailbox a line is in, and which call a row taken back
// in its park slot left it in. My calls feed it and ask it only while no records are told; with
// records told, each of these questions reads the party's record instead, but one: the record of
// the call a party taken back in its park slot leaves in comes after the report that ends the row,
// so the call each party is reported in is followed whether records are told or not, and a row
// taken back is named from it.
//
// Every map holds one entry per party of the site at most (lines and extensions only).
#pragma once

#include "ConsoleProtocol.h"
#include "HoldQueueParser.h"
#include "SiteModel.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

class CMyCallsInference
{
public:
    using Clock = std::function<int64_t()>; // seconds since 1970

    CMyCallsInference(CSiteModel& site, Clock clock) : m_site(site), m_clock(std::move(clock)) {}

    // A call report with a call id: each party follows the call it is reported in (where no calls
    // are told, a party in a hold queue whose call is a new one has waited no longer than that call
    // has lasted: queues and newQueues are corrected). True when the report is the first this
    // console has of its call.
    bool FollowCallReport(const ConsoleProtocol::SCallInfoSystem& info, HoldQueueMap& queues, HoldQueueMap& newQueues);
    // The call links, parkers and mailboxes a call report between two parties of the site tells.
    void LinkParties(const ConsoleProtocol::SCallInfoSystem& info);
    // An extension's reported status: a party reported parked may now be named its parker.
    void OnExtensionStatus(int party, int status);
    // A park report of the party: it may now be named its parker.
    void OnParkReport(int party) { NameParkerOnceKnown(party); }

    // The party was reported in another call than this one since (false for no call). A line that
    // waits in the party's queue (queues) is in no call with it yet.
    bool InAnotherCallThan(int party, const CString& call, const HoldQueueMap& queues) const;
    // Whether the party waits in an orbit (its park report or its status says so).
    bool WaitsInOrbit(int party) const;

    // A row of the party was taken back in its park slot: the call it was reported in until now is
    // not known to be the row's.
    void NoteTakeBack(int party);
    // The party of a row taken back left its slot: the call it was reported in since the take back
    // is the row's (none: no such call, or the row has a call id already).
    std::optional<CString> CallTakenFromTheOrbit(int party, const CString& rowCallId);
    // The link went: the rows taken back are gone.
    void ForgetTakeBacks() { m_callOfPartyAtTakeBack.clear(); }

private:
    int64_t Now() const { return m_clock(); }
    void FollowCallOfParty(int party, int other, const CString& callId, int duration, HoldQueueMap& queues,
                           HoldQueueMap& newQueues);
    // An extension waiting in an orbit for a call with a party in no orbit (the one that parked
    // it) waits for that call only: a parked call of its with a party that waits in an orbit too
    // is one it parked before it was parked in turn, and it does not follow that call.
    bool ParkedItBefore(int party, int other, int status) const;
    // Whether the party of a parked call waits in its orbit for that call with the other party:
    // the other parked it. A party that parked the other before it was parked in turn waits for
    // the call of its own parker; where the console cannot tell which of two parked extensions
    // parked the other, it is false for both.
    bool WaitsInOrbitFor(int party, int other) const;
    void NameParkerOnceKnown(int party);

    CSiteModel& m_site;
    Clock m_clock;
    // The call each party was last reported in (its identity), for the parties of the site only.
    std::map<int, CString> m_partyCallIds;
    // A call whose first side this console just heard of first: the pair's other side (the same
    // call id between the same two parties) is the first this console hears of it too.
    struct SFirstHeardSide
    {
        CString callId;
        int party = 0;
        int otherParty = 0;
    };
    std::optional<SFirstHeardSide> m_firstHeardSide;
    // The other party of that call.
    std::map<int, int> m_partyCallPartners;
    // The other party of a call reported parked whose parked side the console could not tell yet
    // (the report may come before the party's status or its slot's report): told either, the
    // console names the parker. One entry per party, gone once named, or once the party is told
    // in another state or call.
    std::map<int, int> m_parkedCallPartners;
    // A row taken back in its park slot carries no call id: no report named its call. Its party,
    // leaving the slot, goes on in that call (a party in an orbit is in no other): a call the party
    // was reported in since the take back, the one that took it out of the orbit, is the row's, and
    // the row hands its entry on under that id should the call come back here. The party's call
    // reported before the take back (kept per party until the slot is left or the link goes) may be
    // another.
    std::map<int, CString> m_callOfPartyAtTakeBack;
};
