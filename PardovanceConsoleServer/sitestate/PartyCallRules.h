// The rules that read which call two parties are in from their statuses and the site's tables: the
// relationship status of a pair (ERelationshipStatus), and the parked call an extension waits for
// in an orbit. Pure functions of what they read through IPartyCallSite (or are given): the site
// state judges its calls by them, the resolver and the relationship rules name parkers by them.
// They log nothing; their callers log what they decide.
#pragma once

#include "CCallInfo.h"
#include "PartyCallResolver.h"

#include <functional>
#include <list>

namespace PartyCallRules
{
// Whether the party waits in an orbit now, as the caller reads it.
using WaitsInOrbit = std::function<bool(int party)>;

// The other party of the parked call the party waits for in an orbit; 0 for none. A party waits
// in an orbit for one call: of its parked calls with an extension (a line it parked is no such call:
// the line is what waits in that orbit), the newest whose extension does not wait in an orbit
// itself (an extension that parked another before it was parked in turn waits for its call with
// the one that parked it, not for the one it parked, in whatever order the list has them), else
// the newest (its parker was parked since). judged, when not 0: the other party of a call being
// judged, counted as parked, and as the newest when the list does not hold it yet. knownParker, when
// not 0: the extension known to have parked the party in its slot (a parked call put back after a
// return of the PBX link, when the list's order no longer tells which call is newer); the party
// waits for its call with that extension while the list holds it (or it is judged), whatever else.
int OrbitPartnerOf(const std::list<CCallInfo>& calls, int party, const WaitsInOrbit& waitsInOrbit, int judged = 0,
                   int knownParker = 0);

// The relationship status of the call between the two parties, from their published statuses, the
// newest report's parks and hang-ups not yet published, the relationship table's ties and the
// relations list.
int RelationOf(const IPartyCallSite& site, int party1, int party2);
} // namespace PartyCallRules
