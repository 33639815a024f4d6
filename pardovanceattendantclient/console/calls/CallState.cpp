/*
 * Maps the relationship status reported by the PBX to ECallState and derives from that value the
 * status text, the call-log status and whether the duration runs. Queued and the park slot do not
 * come through the mapping; callers supply them.
 */
#include "CallState.h"

#include "CallLogEntry.h"
#include "ConsoleStrings.h"
#include "ConsoleVocabulary.h"
#include "StatusVocabularies.h"

ECallState CallStateFromRelationship(int relationshipStatus)
{
    // The cast needs ECallState to keep the same numbers as the relationship statuses. The range
    // test also keeps a wire value of -1 from turning into None: it becomes Unknown.
    if (relationshipStatus < RelationshipUnknown || relationshipStatus >= RELATIONSHIP_STATUS_COUNT)
        return ECallState::Unknown;
    return static_cast<ECallState>(relationshipStatus);
}

CString CallStateText(ECallState state, int slot)
{
    switch (state)
    {
    case ECallState::None:
        return CString();
    case ECallState::Queued:
        return "Queued";
    case ECallState::Parked:
        if (slot != 0)
        {
            CString text;
            text.Format(ConsoleLoadString(IDS_PARKED_AT).GetString(), slot);
            return text;
        }
        // A parked call without a known slot falls through to the plain relationship name below,
        // as slot 0 must not be shown as a place.
        break;
    default:
        break;
    }
    return RelationshipStatusText(static_cast<int>(state));
}

int CallLogStatusFor(bool intercom, ECallState state)
{
    if (intercom)
        return CallLogStatusIntercom;
    switch (state)
    {
    case ECallState::Connected:
        return CallLogStatusConnected;
    case ECallState::VoiceMail:
        return CallLogStatusVoicemail;
    case ECallState::Ringing:
        return CallLogStatusMissed; // a call that ends while ringing was missed
    case ECallState::Queued:
        return CallLogStatusQueued;
    case ECallState::Holding:
        return CallLogStatusHolding;
    case ECallState::Initiated:
        return CallLogStatusInitiated;
    default:
        return CallLogStatusOther;
    }
}

bool CallStateCountsTime(ECallState state)
{
    return state == ECallState::Holding || state == ECallState::Connected || state == ECallState::Queued ||
           state == ECallState::Parked;
}
