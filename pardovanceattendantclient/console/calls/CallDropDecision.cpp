/*
 * Turns the snapshot of a finished drag into one call command, a refusal or nothing.
 * DecideDropItem splits on the hit index: with no item under the point the drop is handled as an
 * extension brought to the calls list, otherwise as a call brought to a target. Both paths start
 * from a DropDecision with DROP_NONE and return early when a precondition is missing. Nothing is
 * sent or shown here; the result carries the arguments, log text and message id for whoever runs
 * it. DecideDragHoverTab works apart from these, while the drag is still going on.
 */
#include "CallDropDecision.h"

#include "Logger.h"
#include "NumberingPlan.h"
#include "StatusVocabularies.h"
#include "TextUtil.h"

#include <climits>

namespace
{
CString Decimal(int value)
{
    CString text;
    text.Format("%d", value);
    return text;
}

// An address-book number as a resource id: only a number that an int holds exactly, else 0 (no
// valid target), so that a long outside number is never cut to another one.
int NumberAsId(const CString& number)
{
    // A leading zero is refused because an int would lose it: "0123" would turn into 123, another
    // number. A lone "0" passes and gives 0, the same as no target.
    if (number.IsEmpty() || !IsAllDigits(number) || (number.GetLength() > 1 && number[0] == '0'))
        return 0;
    long long value = 0;
    for (int i = 0; i < number.GetLength(); ++i)
    {
        // The limit is tested after each digit, so value never exceeds INT_MAX * 10 + 9 and cannot
        // overflow the long long, however long the text is. "2147483648" is refused at its tenth
        // digit.
        value = value * 10 + (number[i] - '0');
        if (value > INT_MAX)
            return 0;
    }
    return static_cast<int>(value);
}

// An extension dragged onto the current-calls list.
DropDecision DropExtensionOnCalls(const DropInputs& in)
{
    DropDecision out;
    if (in.bExtensionListEmpty || !in.bInsideCallsList || in.dragItem == -1)
        return out;
    const CExtensionData& record = in.draggedRecord;
    const int url = record.m_url;
    // Only a local extension has to be on hook to be called; a remote extension or a ring group is
    // called whatever its status. A local extension that is neither on hook nor ringing leaves
    // DROP_NONE.
    if ((IsValidLocalExtension(url) && record.m_status == ExtensionOnHook) || IsValidRemoteExtension(url) ||
        IsValidRingGroup(url))
    {
        out.action = DROP_CALL_EXTENSION;
        out.dragItem = in.dragItem;
    }
    else if (IsValidLocalExtension(url) && record.m_status == ExtensionRinging)
    {
        // The ringing call is named by the party at its other end, not by the extension it rings
        // at.
        out.party = record.m_connectedTo;
        if (!OwnPhoneTakesRingingCall(in.currentStatus))
        {
            out.action = DROP_REFUSE;
            out.messageId = IDS_OWN_PHONE_CANNOT_TAKE_CALL;
            out.logText.Format("the call ringing at %d is not brought to %d: its status %d cannot take it", url,
                               in.myExtension, in.currentStatus);
            out.bLogError = true;
        }
        else if (in.currentStatus == ExtensionOffHook)
        {
            out.action = DROP_PICKUP;
            out.logText.Format("sending pickup my ext %d connected to %d", in.myExtension,
                               record.m_connectedTo);
        }
        else
        {
            // Reached with the own extension on hook, unknown or forwarded: there is no lifted
            // handset to pick up with, so the call is sent to ring here.
            out.action = DROP_REDIRECT;
            out.targetId = in.myExtension;
            out.target = Decimal(in.myExtension);
            out.logText.Format("sending redirect my ext %d connected to %d", in.myExtension,
                               record.m_connectedTo);
        }
    }
    return out;
}

// A call dropped onto the item under the point.
DropDecision DropCallOnItem(const DropInputs& in)
{
    DropDecision out;
    if (!in.bCallRowSelected || in.bExtensionListEmpty || !in.bDataLoaded)
        return out;
    // Copied before the target is checked, so a DROP_NONE result can still carry a party and
    // state; only the action tells whether there is something to do.
    out.party = in.callParty;
    out.state = in.callState;
    out.slot = in.callSlot;
    const ECallState state = in.callState;

    if (in.currentView == VIEW_ADDRESS_BOOK)
    {
        if (!in.bEntryFound)
            return out;
        out.target = in.entryNumber;
        // The full text stays in target even when it gives no id: "4000000000" is above INT_MAX
        // and leaves targetId 0.
        out.targetId = NumberAsId(in.entryNumber);
        if (state == ECallState::Ringing)
            out.action = DROP_TRANSFER_RINGING;
        else if (state == ECallState::Parked)
            out.action = DROP_TRANSFER_PARKED;
        else if (state == ECallState::Holding)
            out.action = DROP_TRANSFER_HELD;
        else
            out.action = DROP_BLIND_TRANSFER;
        return out;
    }

    const CExtensionData& target = in.targetRecord;
    const int url = target.m_url;
    if (!in.bTargetFound || !(IsValidExtension(url) || IsValidRingGroup(url)))
        return out;
    out.targetId = url;
    out.target = Decimal(url);
    PV_LOG << "m_myExtension: " << in.myExtension << ", m_nCurrentStatus: " << in.currentStatus
           << ", extensionStatusText: " << ExtensionStatusName(in.currentStatus) << ", statusCall: " << CallStateText(state, in.callSlot);

    // Tested before the call's state, so ringing, parked and held calls are refused on the own
    // extension too.
    if (url == in.myExtension)
    {
        out.action = DROP_REFUSE;
        out.messageId = IDS_DROP_ON_OWN_EXTENSION;
        out.logText = "Cannot drag&drop on one's own extension";
        out.bLogError = true;
    }
    else if (state == ECallState::Ringing)
        out.action = DROP_TRANSFER_RINGING;
    else if (state == ECallState::Parked)
        out.action = DROP_TRANSFER_PARKED;
    else if (state == ECallState::Holding)
        out.action = DROP_TRANSFER_HELD;
    else if ((IsValidLocalExtension(url) && target.m_status == ExtensionUnknown) ||
             target.m_status == ExtensionInvalid || target.m_status == ExtensionNotRegistered ||
             target.m_status == ExtensionNotActive)
    {
        // The target's status matters only for calls that are not ringing, parked or held, as
        // those branches come first. An unknown status refuses a local extension only; a remote
        // extension or ring group with it still gets the transfer.
        out.action = DROP_REFUSE;
        out.messageId = IDS_TARGET_NOT_AVAILABLE;
        out.logText = "Target extension " + out.target + " is not valid";
        out.bLogError = true;
    }
    else
        out.action = DROP_BLIND_TRANSFER;
    return out;
}
} // namespace

DropDecision DecideDropItem(const DropInputs& in)
{
    PV_TRACE("DecideDropItem");
    // An item under the point wins: bInsideCallsList is read only when hitIndex is negative.
    return in.hitIndex < 0 ? DropExtensionOnCalls(in) : DropCallOnItem(in);
}

DragHoverDecision DecideDragHoverTab(int button, bool bDraggingExtensions, bool bThreeTabs, int currentView)
{
    DragHoverDecision out;
    if (bDraggingExtensions || !IsTabButtonShown(button, bThreeTabs))
        return out;
    switch (button)
    {
    case CTRL_TAB_LOCAL:
        out.tab = TAB_LOCAL;
        break;
    case CTRL_TAB_REMOTE:
        out.tab = TAB_REMOTE;
        break;
    case CTRL_TAB_RING_GROUPS:
        out.tab = TAB_RING_GROUPS;
        break;
    case CTRL_TAB_ADDRESS_BOOK:
        out.tab = TAB_ADDRESS_BOOK;
        break;
    default:
        return out;
    }
    out.view = GetCurrentView(out.tab, bThreeTabs);
    out.bOverTab = true;
    // A tab whose view is already shown still reports bOverTab, but is not selected again.
    out.bSwitch = out.view != currentView;
    return out;
}

bool OwnPhoneTakesRingingCall(int ownStatus)
{
    // DropExtensionOnCalls relies on this list: a status added here, other than off hook, ends in
    // its redirect branch.
    return ownStatus == ExtensionOnHook || ownStatus == ExtensionOffHook || ownStatus == ExtensionUnknown ||
           ownStatus == ExtensionForwarded;
}
