// What the mouse does to calls in the main window beyond the buttons: a double click on the
// current-calls list, and the drop at the end of a drag (a call onto an extension, a ring group or
// an address-book entry; an extension onto the current-calls list).
#include "CallUiSnapshot.h"
#include "ConsoleStrings.h"
#include "Logger.h"
#include "MyCalls.h"

void CMyCalls::OnDblclkListCurrentCalls()
{
    PV_TRACE("CMyCalls::OnDblclkListCurrentCalls");
    const CallsDblClkDecision decision = DecideCallsListDoubleClick(GatherCallsDblClkInputs(*this));
    if (!decision.logText.IsEmpty())
        PV_LOG << decision.logText;
    switch (decision.action)
    {
    case CALLS_DBLCLK_UNPARK:
        UnparkSelectedCall();
        break;
    case CALLS_DBLCLK_PICKUP:
        SendPickupMessage(decision.party);
        break;
    case CALLS_DBLCLK_HOLD:
        OnButtonHold();
        break;
    case CALLS_DBLCLK_NONE:
        break;
    }
}

void CMyCalls::DropItem(int hitIndex, bool bInsideCallsList, int dragItem, bool bEntryFound,
                        const CString& entryNumber)
{
    PV_TRACE("CMyCalls::DropItem");
    const DropDecision decision = DecideDropItem(
        GatherDropInputs(*this, hitIndex, bInsideCallsList, dragItem, bEntryFound, entryNumber));
    if (!decision.logText.IsEmpty())
    {
        if (decision.bLogError)
            PV_LOG_ERR << decision.logText;
        else
            PV_LOG << decision.logText;
    }
    switch (decision.action)
    {
    case DROP_NONE:
        break;
    case DROP_CALL_EXTENSION:
        OnExtensionsmenuCall(decision.dragItem);
        break;
    case DROP_PICKUP:
        SendPickupMessage(decision.party);
        break;
    case DROP_REDIRECT:
        SendRedirect(decision.party, decision.target);
        break;
    case DROP_REFUSE:
        ShowCommandRefusal(ConsoleLoadString(decision.messageId));
        break;
    case DROP_TRANSFER_RINGING:
        // An address-book number goes to the PBX as the text it is (an outside number may be
        // longer than any id).
        BlindTransferRinging(decision.party, decision.target);
        break;
    case DROP_TRANSFER_PARKED:
        BlindTransferParked(decision.slot, decision.target);
        break;
    case DROP_TRANSFER_HELD:
        BlindTransferHeld(decision.targetId, decision.party);
        break;
    case DROP_BLIND_TRANSFER:
        BlindTransfer(decision.target);
        break;
    }
}
