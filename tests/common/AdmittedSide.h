// The call sides the site state gives a console it admits, as the server's tests read them.
#pragma once

#include "SiteState.h"

#include <optional>
#include <variant>

// The side of the party's call with the other party, as a console being admitted reads it; none
// when the site state shows no such call.
inline std::optional<SiteChange::CallSide> AdmittedSide(CSiteState& state, int party, int other)
{
    for (const CCallInfo& info : state.CallsOf(party))
        for (const SiteChange::Any& change : state.CallSidesOf(info))
            if (const auto* side = std::get_if<SiteChange::CallSide>(&change);
                side && side->party == party && side->otherParty == other)
                return *side;
    return std::nullopt;
}
