#include "PartyCallRules.h"

#include "NumberingPlan.h"
#include "StatusVocabularies.h"

#include <algorithm>

namespace
{
bool IsLine(int party)
{
    return IsValidLine(party) != 0;
}

bool IsParked(int party, int status)
{
    return (IsLine(party) && status == LineParked) || (IsValidExtension(party) && status == ExtensionParked);
}

bool IsInVoiceMail(int party, int status)
{
    return (IsLine(party) && status == LineVoiceMail) || (IsValidExtension(party) && status == ExtensionVoiceMail);
}

bool IsHolding(int party, int status)
{
    return (IsLine(party) && status == LineHolding) || (IsValidExtension(party) && status == ExtensionHolding);
}

bool SamePair(const CCallInfo& call, int party1, int party2)
{
    return (call.m_caller1 == party1 && call.m_caller2 == party2) ||
           (call.m_caller1 == party2 && call.m_caller2 == party1);
}
} // namespace

int PartyCallRules::OrbitPartnerOf(const std::list<CCallInfo>& calls, int party, const WaitsInOrbit& waitsInOrbit,
                                   int judged, int knownParker)
{
    int newest = 0;
    int newestNotInOrbit = 0;
    bool knownParkerListed = false;
    auto consider = [&](int other)
    {
        if (IsLine(other))
            return;
        knownParkerListed = knownParkerListed || (knownParker != 0 && other == knownParker);
        newest = other;
        if (!waitsInOrbit(other))
            newestNotInOrbit = other;
    };
    bool judgedListed = false;
    for (const CCallInfo& call : calls)
    {
        const int other = call.m_caller1 == party   ? static_cast<int>(call.m_caller2)
                          : call.m_caller2 == party ? static_cast<int>(call.m_caller1)
                                                    : 0;
        if (other == 0)
            continue;
        const bool bJudged = judged != 0 && other == judged;
        judgedListed = judgedListed || bJudged;
        if (call.m_status == RelationshipParked || bJudged)
            consider(other);
    }
    if (judged != 0 && !judgedListed)
        consider(judged);
    if (knownParkerListed)
        return knownParker;
    return newestNotInOrbit != 0 ? newestNotInOrbit : newest;
}

int PartyCallRules::RelationOf(const IPartyCallSite& site, int caller1, int caller2)
{
    // A party the PBX has just parked counts as parked while its status waits to be published:
    // the statuses of one report are published one kind after the other, and a call judged in
    // between by the parker's new status (on hook) and the parked party's old one would end.
    auto judgedStatus = [&site](int party)
    {
        if (site.ReportedParked(party))
            return IsLine(party) ? static_cast<int>(LineParked) : static_cast<int>(ExtensionParked);
        return site.PublishedStatusOf(party);
    };
    const int s1 = judgedStatus(caller1);
    const int s2 = judgedStatus(caller2);

    const bool party1 = IsLine(caller1) || IsValidExtension(caller1);
    const bool party2 = IsLine(caller2) || IsValidExtension(caller2);
    // A line the PBX reports on hook carries no call, whatever the other party does: an extension
    // held by a third party reads holding, parked or in a mailbox for a call of its own, not for
    // a caller that hung up while queued for it.
    // Between two extensions, one that rings for another party is not ringing for this call, nor is
    // one held by another party holding in it. (A line's call is judged by the line's status too,
    // which is published after the extensions': an extension that rings for another call while the
    // line moves to a mailbox reads ringing for a moment rather than ending the call.)
    const bool bothExtensions = IsValidExtension(caller1) && IsValidExtension(caller2);
    // So does a line the newest report has on hook while its status waits to be published behind
    // the extensions': an extension left holding another call reads off hook beside the line's old
    // status, and the call would read held for a moment after its caller hung up.
    const bool lineHungUp = (IsLine(caller1) && (s1 == LineOnHook || site.ReportedOnHook(caller1))) ||
                            (IsLine(caller2) && (s2 == LineOnHook || site.ReportedOnHook(caller2)));
    // What sits in an orbit with a line is the line: an extension that reads parked waits there
    // for its call with the extension that parked it, and a line queued for it meanwhile is
    // held in its queue, not parked. An extension waits in an orbit for one call (OrbitPartnerOf),
    // this one counted as parked.
    auto waitsForAnother = [&](int party, int other)
    {
        if (!IsValidExtension(party))
            return false;
        const int partner = OrbitPartnerOf(
            site.Relations(), party, [&](int third) { return IsParked(third, judgedStatus(third)); }, other,
            site.KnownParkerOf(party));
        return partner != 0 && partner != other;
    };
    // So is a party that waits in the parked extension's own hold queue: the extension put it on
    // hold before it was parked by another, and the call between them is that hold, whichever of
    // the extension's calls the list holds last.
    auto waitsInQueueOf = [&](int holder, int party)
    {
        auto queue = site.HoldQueueEntries().find(holder);
        return queue != site.HoldQueueEntries().end() &&
               std::any_of(queue->second.begin(), queue->second.end(),
                           [party](const HoldQueueItem& item) { return item.m_number == party; });
    };
    auto orbitHolds = [&](int parked, int status, int other)
    {
        if (!IsParked(parked, status))
            return false;
        if (IsValidExtension(parked) && (IsLine(other) || waitsInQueueOf(parked, other)))
            return false;
        return !waitsForAnother(parked, other);
    };
    const bool inOrbit = orbitHolds(caller1, s1, caller2) || orbitHolds(caller2, s2, caller1);
    // An extension in a mailbox is there for a call of its own, not for the party it holds: one
    // that holds a party and is then sent to a mailbox by the one it talks with still holds it.
    auto inMailboxWith = [&](int party, int status, int other)
    { return IsInVoiceMail(party, status) && IsValidExtension(other) && !waitsInQueueOf(party, other); };
    const bool inMailbox = inMailboxWith(caller1, s1, caller2) || inMailboxWith(caller2, s2, caller1);
    // A call already parked stays so while its party waits in the orbit, whatever the parker does
    // meanwhile: a parker whose own next call went to a mailbox is in the mailbox for that call.
    // (A call in a mailbox whose other party is then parked by a third stays in the mailbox.)
    auto parkedAlready = [&]
    {
        return std::any_of(site.Relations().begin(), site.Relations().end(),
                           [&](const CCallInfo& call)
                           { return call.m_status == RelationshipParked && SamePair(call, caller1, caller2); });
    };
    // Between two extensions a party holds or rings in this call only while the table does not tie
    // it to another party instead.
    auto holdsOrRingsHere = [&](int party, int other)
    { return !(bothExtensions && site.TiedToAnother(party, other)); };
    if (lineHungUp)
        return RelationshipUnknown;
    if (party1 && party2 && s1 == ExtensionConnected && s2 == ExtensionConnected && !site.TiedToOthers(caller1, caller2))
        return RelationshipConnected;
    if (inOrbit && inMailbox && parkedAlready())
        return RelationshipParked;
    if (inMailbox)
        return RelationshipVoiceMail;
    if (inOrbit)
        return RelationshipParked;
    if ((IsHolding(caller1, s1) && holdsOrRingsHere(caller1, caller2)) ||
        (IsHolding(caller2, s2) && holdsOrRingsHere(caller2, caller1)))
        return RelationshipHolding;
    // A party rings in this call unless the other is on hook or not valid. A line rings an
    // extension that does not ring itself (one that has just answered it, whose status is published
    // before the line's) only while the table ties the line to no other party instead: an extension
    // that passed the line on and is left off hook, holding another call, has no part in the ring,
    // which the PBX reports with the party the line rings now.
    auto lineRingsAnother = [&](int caller, int other, int otherStatus)
    {
        return IsLine(caller) && IsValidExtension(other) && otherStatus != ExtensionRinging &&
               site.TiedToAnother(caller, other);
    };
    // Beside an extension off hook, an extension rings in this call only as the one it dialled: not
    // once the list has their call answered, nor while the list has a line ringing it, whose call it
    // rings for (a held party that hangs up and is rung at once by a line queued for it, its holder
    // left off hook with another call on hold, the holder's tie to it still in the table). One rung
    // while the other talks with it (a waiting call) keeps that call, and one rung while a line
    // waits queued for it rings for the one that dialled it.
    auto listed = [&](int party, auto accept)
    {
        return std::any_of(site.Relations().begin(), site.Relations().end(),
                           [&](const CCallInfo& call)
                           {
                               return (call.m_caller1 == party && accept(call.m_caller2, call.m_status)) ||
                                      (call.m_caller2 == party && accept(call.m_caller1, call.m_status));
                           });
    };
    auto ringsForAnother = [&](int caller, int other, int otherStatus)
    {
        auto answeredWithOther = [other](int party, int status)
        { return party == other && (status == RelationshipConnected || status == RelationshipHolding); };
        auto rungByALine = [](int party, int status) { return IsLine(party) && status == RelationshipRinging; };
        // Beside one the list has talking with a third party, a party a line rings rings for the line.
        auto talksWithAThird = [caller](int party, int status)
        { return party != caller && status == RelationshipConnected; };
        if (!bothExtensions || (otherStatus != ExtensionOffHook && otherStatus != ExtensionConnected))
            return false;
        const bool rungByLine = listed(caller, rungByALine);
        if (otherStatus == ExtensionOffHook)
            return rungByLine || listed(caller, answeredWithOther);
        return rungByLine && listed(other, talksWithAThird);
    };
    auto ringsHere = [&](bool party, int status, int otherStatus, int caller, int other)
    {
        return party && status == ExtensionRinging && otherStatus != ExtensionOnHook && otherStatus != ExtensionInvalid &&
               holdsOrRingsHere(caller, other) && !lineRingsAnother(caller, other, otherStatus) &&
               !ringsForAnother(caller, other, otherStatus);
    };
    if (ringsHere(party1, s1, s2, caller1, caller2) || ringsHere(party2, s2, s1, caller2, caller1))
        return RelationshipRinging;
    if ((IsLine(caller1) && s1 == LineConnected && IsValidExtension(caller2) && s2 == ExtensionOffHook) ||
        (IsLine(caller2) && s2 == LineConnected && IsValidExtension(caller1) && s1 == ExtensionOffHook))
        return RelationshipHolding;
    return RelationshipUnknown;
}
