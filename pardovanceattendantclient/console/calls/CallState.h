// What one of the operator's own calls is doing: the relationship status the PBX last reported for
// it, or Queued while it waits in the own hold queue, with the park slot once one is known. The
// rules of the call buttons, menus, drops and transfers read this value; the status column of the
// current-calls list is only its rendering.
#pragma once

#include "CString.h"

enum class ECallState : int
{
    None = -1, // no report yet: the status column is empty
    Unknown = 0,
    Ringing = 1,
    Holding = 2,
    Connected = 3,
    Parked = 4,
    Initiated = 5,
    VoiceMail = 6,
    IgnoreVM = 7,
    Queued = 8,
};

// A relationship status of the wire; a value outside the known range is Unknown.
ECallState CallStateFromRelationship(int relationshipStatus);
// The status column: the relationship status name, "Queued", "Parked at <slot>" for a parked call
// whose slot is known, nothing for None.
CString CallStateText(ECallState state, int slot = 0);
// The call-log status bits of a call: an intercom call is logged as intercom in any state.
int CallLogStatusFor(bool intercom, ECallState state);
// The call is counted from its start (Connected, Holding, Queued, Parked): the duration column runs.
bool CallStateCountsTime(ECallState state);
