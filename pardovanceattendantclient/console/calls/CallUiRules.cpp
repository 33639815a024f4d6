/*
 * Turns plain input structs into enabled flags, face flags, menu ids and double-click actions. The
 * small predicates at the top feed the larger rules: the selected-entry tests decide the extension
 * menu, while IsIncomingCall and CanHangUp serve both the call buttons and the calls menu, so
 * those two agree on ringing calls and on Hang Up. Results start from the defaults of their
 * structs, so a rule switches on what it grants and an early return leaves the rest off. Where
 * data is still loading, bChanged = false tells the caller to keep what it shows.
 */
#include "CallUiRules.h"

#include "ConsoleVocabulary.h"
#include "Logger.h"
#include "NumberingPlan.h"
#include "StatusVocabularies.h"

// ---- The selected entry.

static bool HasEntry(const SelectedExtensionInputs& in)
{
    // Every test on the selected entry goes through here, so a record is judged only once the data
    // is loaded; until then each of them answers false.
    return in.bHasSelection && in.bDataLoaded;
}

bool IsSelectedExtensionMine(const SelectedExtensionInputs& in)
{
    // The validity test keeps two equal ids that are no extension from counting as a match.
    return HasEntry(in) && IsValidExtension(in.data.m_url) && in.data.m_url == in.myExtension;
}

bool IsSelectedExtensionNotLocalExtension(const SelectedExtensionInputs& in)
{
    return HasEntry(in) && (IsValidRemoteExtension(in.data.m_url) || IsValidRingGroup(in.data.m_url));
}

bool SelectedExtensionCanBeRedirected(const SelectedExtensionInputs& in)
{
    return HasEntry(in) && IsValidLocalExtension(in.data.m_url) && in.data.m_status == ExtensionRinging;
}

bool IsSelectedExtensionEnabled(const SelectedExtensionInputs& in)
{
    // For an extension the rule is a list of exclusions: a status not named here, such as ringing
    // or connected, counts as enabled. A ring group is the reverse, enabled with status 0 alone.
    // Any other kind of id is never enabled.
    if (!HasEntry(in))
        return false;
    const int status = in.data.m_status;
    if (IsValidExtension(in.data.m_url))
        return status != ExtensionUnknown && status != ExtensionInvalid && status != ExtensionDND &&
               status != ExtensionNotRegistered && status != ExtensionNotActive;
    return IsValidRingGroup(in.data.m_url) && status == 0;
}

bool IsSelectedExtensionOnline(const SelectedExtensionInputs& in)
{
    return HasEntry(in) && IsValidExtension(in.data.m_url) && in.data.m_online;
}

bool IsIncomingCall(int currentStatus)
{
    return currentStatus == ExtensionRinging;
}

// ---- Faces.

CButtonImages GetButtonFaceBitmaps(EButtonFace face, int displayOption)
{
    // Normal images by colour option 1, 2, 3 and any other; the pressed images of the hold faces
    // are their own, the other images lie next to the normal one.
    static const int normal[4][4] = {
        {1370, 1374, 1378, 917},  // Park
        {1406, 1410, 1414, 1008}, // Unpark
        {1323, 1327, 1331, 910},  // Hold
        {1394, 1398, 1402, 1004}, // Un-Hold
    };
    // Rows here start at the Hold face, so the index is the face minus FACE_HOLD: 0 for Hold, 1
    // for Un-Hold.
    static const int holdPressed[2][4] = {
        {1322, 1326, 1330, 909},  // Hold
        {1397, 1401, 1405, 1007}, // Un-Hold
    };
    // A face outside the enum falls back to Park, which keeps the table index in range.
    const int f = face >= FACE_PARK && face <= FACE_UNHOLD ? face : FACE_PARK;
    // Options 1 to 3 map to columns 0 to 2; 0, a negative value or 4 and above take the last
    // column.
    const int column = displayOption >= 1 && displayOption <= 3 ? displayOption - 1 : 3;
    CButtonImages bitmaps;
    bitmaps.m_nNormal = normal[f][column];
    // Park under option 1 gives normal 1370, disabled 1371, focused 1372 and pressed 1373. Hold
    // under option 1 gives normal 1323, disabled 1324 and focused 1325, but pressed 1322 from its
    // own table, as normal + 3 would not be its image.
    bitmaps.m_nPressed = f >= FACE_HOLD ? holdPressed[f - FACE_HOLD][column] : bitmaps.m_nNormal + 3;
    bitmaps.m_nFocused = bitmaps.m_nNormal + 2;
    bitmaps.m_nDisabled = bitmaps.m_nNormal + 1;
    return bitmaps;
}

bool NextParkButtonFlag(int kind, bool current)
{
    if (kind == 0)
        return false;
    if (kind == 1)
        return true;
    return current;
}

bool NextHoldButtonFlag(int kind, bool current, int currentStatus)
{
    if (kind == 0)
        return currentStatus == ExtensionHolding;
    if (kind == 2)
        return current;
    return true;
}

// ---- Call buttons.

bool CanHangUp(bool bRowSelected, ECallState selectedState, int currentStatus, bool bScreenedTransfer)
{
    // The own extension off hook (dial tone, a held call's caller waiting) hangs up whatever is
    // selected; otherwise the selected call must be one the own extension is in.
    if (currentStatus == ExtensionOffHook && !bScreenedTransfer)
        return true;
    if (!bRowSelected)
        return false;
    switch (selectedState)
    {
    // A ringing call can be hung up while the own extension is not itself ringing, and not during
    // a screened transfer.
    case ECallState::Ringing:
        return !IsIncomingCall(currentStatus) && !bScreenedTransfer;
    // A screened transfer does not block these two, unlike the ringing and off-hook cases.
    case ECallState::Connected:
    case ECallState::Initiated:
        return true;
    // Held and parked calls end here: with one selected, Hang Up depends on the off-hook test
    // above alone.
    default:
        return false;
    }
}

ButtonStates ComputeCallButtonStates(const CallButtonInputs& in)
{
    PV_TRACE("ComputeCallButtonStates");
    ButtonStates out;
    out.bParkFlag = in.bParkFlag;
    out.bHoldFlag = in.bHoldFlag;

    // Before sign-in and while the PBX is away the console has nothing to act on.
    if (!IsValidExtension(in.myExtension) || (!in.bDataLoaded && in.bLocalListEmpty))
    {
        // Every button is off and the two faces stay as passed in.
        out.page = false;
        return out;
    }

    int status = in.status;
    // A status of -1 asks for the own record instead. With the list filled but the data not loaded
    // that record can't be used yet, so nothing changes. If the record is no extension, the status
    // stays -1 and Page is disabled.
    if (status == -1 && !in.bLocalListEmpty)
    {
        if (!in.bDataLoaded)
        {
            out.bChanged = false;
            return out;
        }
        status = IsValidExtension(in.ownRecord.m_url) ? in.ownRecord.m_status : -1;
    }
    // This is the one use of the resolved status; the rules below go by currentStatus.
    out.page = status == ExtensionOnHook || status == ExtensionOffHook || status == ExtensionConnected;

    out.bCancel = in.bScreenedTransfer;
    // Kind 1 gives the Hold face and kind 0 the Unpark face whatever was shown before, so the
    // faces passed in survive only the early returns above. The selected call may then change
    // them.
    out.bHoldFlag = NextHoldButtonFlag(1, out.bHoldFlag, in.currentStatus);
    out.bParkFlag = NextParkButtonFlag(0, out.bParkFlag);

    if (in.bRowSelected)
    {
        switch (in.selectedState)
        {
        case ECallState::Ringing:
            // Hold stays off for a ringing call, and one that is not incoming gets none of these
            // buttons.
            if (IsIncomingCall(in.currentStatus))
            {
                out.bVoicemail = true;
                out.bTransfer = true;
            }
            break;
        case ECallState::Holding:
        {
            // Only whether the own extension waits in some queue matters; the owner found is not
            // used. Without a queue map it counts as not waiting.
            int owner = 0;
            const bool queued = in.holdQueues && FindHoldQueueOwner(in.myExtension, owner, *in.holdQueues);
            out.bHold = !queued;
            out.bTransfer = !queued;
            out.bHoldFlag = NextHoldButtonFlag(0, out.bHoldFlag, in.currentStatus);
            break;
        }
        case ECallState::Connected:
            out.bVoicemail = out.bHold = out.bTransfer = true;
            out.bParkFlag = NextParkButtonFlag(1, out.bParkFlag);
            break;
        case ECallState::Parked:
            out.bTransfer = true;
            out.bParkFlag = NextParkButtonFlag(0, out.bParkFlag);
            break;
        default:
            break;
        }
    }
    out.bHangUp = CanHangUp(in.bRowSelected, in.selectedState, in.currentStatus, in.bScreenedTransfer);
    // The Unpark face opens the park orbits: only worth it with a call parked.
    out.bPark = out.bParkFlag || in.bAnyParked;
    return out;
}

// ---- The calls context menu.

CallsMenuStates ComputeCallsMenuStates(const CallsMenuInputs& in)
{
    CallsMenuStates out;
    // The wait for the data applies only when the own extension is listed in the local tab;
    // otherwise the items are computed at once.
    if (in.bOwnInLocalTab && !in.bDataLoaded)
    {
        out.bChanged = false;
        return out;
    }
    // Without a selected row the state becomes Unknown, which reaches the default case below, so a
    // stale state can't enable an item.
    const ECallState selected = SelectedCallState(in.selectedRowCount > 0, in.selectedState);
    // Hang Up as the button offers it.
    out.bHangUp = CanHangUp(in.selectedRowCount > 0, selected, in.currentStatus, in.bScreenedTransfer);
    switch (selected)
    {
    case ECallState::Ringing:
        if (IsIncomingCall(in.currentStatus))
            out.bTransfer = out.bVoicemail = true;
        break;
    case ECallState::Holding:
        // Taken back, and transferred as the Transfer button offers (not while the own extension
        // waits in a hold queue). Park stays grey: for a held call the Park button opens the park
        // orbits, which is no action on this call.
        out.bHold = true;
        out.bTransfer = !in.bInHoldQueue;
        break;
    case ECallState::Connected:
        out.bHold = out.bTransfer = out.bVoicemail = out.bPark = true;
        break;
    case ECallState::Parked:
        out.bPark = true;
        break;
    default:
        break;
    }
    return out;
}

UINT GetParkMenuTextId(int selectedRowCount, ECallState selectedCallState, int currentStatus)
{
    return selectedRowCount == 1 && selectedCallState == ECallState::Parked &&
                   currentStatus != ExtensionParked
               ? IDS_MENU_UNPARK
               : IDS_MENU_PARK;
}

UINT GetHoldMenuTextId(int selectedRowCount, ECallState selectedCallState, int currentStatus)
{
    return selectedRowCount == 1 && selectedCallState == ECallState::Holding &&
                   currentStatus != ExtensionHolding
               ? IDS_MENU_UNHOLD
               : IDS_MENU_HOLD;
}

UINT GetCallsListContextMenu(int selectedRowCount)
{
    return selectedRowCount > 0 ? static_cast<UINT>(IDR_MENU_CALLS) : 0u;
}

// ---- The extension context menu.

ExtensionMenuStates ComputeExtensionMenuStates(const SelectedExtensionInputs& in, bool defaultActionCall)
{
    ExtensionMenuStates out;
    if (!in.bHasSelection)
    {
        out.menu = IDR_MENU_SORT;
        return out;
    }
    // The own entry is tested first because it gets a different menu, whose items have no flags
    // here.
    const bool mine = IsSelectedExtensionMine(in);
    if (mine)
    {
        out.menu = IDR_MENU_CHAT;
        return out;
    }
    out.menu = IDR_MENU_EXTENSIONS;
    // A remote extension or ring group can be called whatever its status, and gets neither Chat
    // nor Redirect. While the data is not loaded this test and those below are all false, so the
    // menu opens with its items disabled.
    if (IsSelectedExtensionNotLocalExtension(in))
        out.bCall = true;
    else
    {
        const bool enabled = IsSelectedExtensionEnabled(in);
        out.bChat = IsSelectedExtensionOnline(in);
        out.bCall = enabled;
        // Both tests are needed: enabled alone covers many statuses, while a redirect needs a
        // local extension that is ringing.
        out.bRedirect = enabled && SelectedExtensionCanBeRedirected(in);
    }
    out.defaultItem = defaultActionCall ? 0 : 1;
    return out;
}

// ---- Double clicks.

CallsDblClkDecision DecideCallsListDoubleClick(const CallsDblClkInputs& in)
{
    CallsDblClkDecision out;
    // Each of these leaves the action at none and the party at 0.
    if (!in.bRowSelected || in.bLocalListEmpty || !in.bDataLoaded || !in.bOwnRecordIsExtension)
        return out;
    // Set ahead of the switch for the three states that act; the default case must put it back to
    // 0 so that no action goes with no party.
    out.party = in.party;
    CString party;
    party.Format("%d", in.party);
    switch (in.state)
    {
    case ECallState::Parked:
        out.action = CALLS_DBLCLK_UNPARK;
        out.logText = "Unparking call with " + party;
        break;
    case ECallState::Holding:
        out.action = CALLS_DBLCLK_PICKUP;
        out.logText = "Unholding call with " + party;
        break;
    case ECallState::Connected:
        out.action = CALLS_DBLCLK_HOLD;
        out.logText = "Holding connected call with " + party;
        break;
    default:
        out.party = 0;
        break;
    }
    return out;
}
