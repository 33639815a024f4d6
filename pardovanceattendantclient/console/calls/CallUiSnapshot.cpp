/*
 * Reads the window's state through IOwnCalls into the input structs that the button, menu,
 * double-click and drop rules take. Each gatherer starts from the struct's defaults and fills in
 * what it can read, so a missing selection or target shows as a false flag with default data
 * beside it. The selected call comes from one shared helper, which keeps the gatherers alike on
 * what counts as selected.
 */
#include "CallUiSnapshot.h"

#include "OwnCalls.h"
#include "NumberingPlan.h"

namespace
{
// The own extension's record and the empty-list test use this tab whichever view is open.
constexpr int LOCAL_TAB = 1;

// The defaults are what callers get with no call selected: state None, slot 0 and party 0.
struct SelectedCall
{
    bool bSelected = false;
    ECallState state = ECallState::None;
    int slot = 0;
    int party = 0;
};

SelectedCall ReadSelectedCall(IOwnCalls& calls)
{
    SelectedCall call;
    CMyCallsRows& rows = calls.GetMyCallsList();
    // The selected row is checked against the row count before anything is read from it: with 3
    // rows, -1 and 3 both count as no selection.
    const int row = rows.GetSelectedRow();
    if (row < 0 || row >= rows.GetItemCount())
        return call;
    call.bSelected = true;
    call.state = rows.GetCallState(row);
    call.slot = rows.GetParkSlot(row);
    call.party = rows.GetItemData(row);
    return call;
}

bool LocalListEmpty(IOwnCalls& calls)
{
    return calls.GetSiteModel().GetExtensionListOfTab(LOCAL_TAB).GetItemCount() == 0;
}
} // namespace

CallButtonInputs GatherCallButtonInputs(IOwnCalls& calls, int status, bool bScreenedTransfer, bool bParkFlag,
                                        bool bHoldFlag)
{
    CallButtonInputs in;
    in.status = status;
    in.myExtension = calls.GetMyExtension();
    in.currentStatus = calls.GetCurrentStatus();
    // Used by the button rule only when the status passed is -1.
    in.ownRecord = calls.GetSiteModel().GetExtensionMapData(LOCAL_TAB, in.myExtension);
    in.bLocalListEmpty = LocalListEmpty(calls);
    in.bDataLoaded = calls.GetSiteModel().IsInitialLoadFinished();
    in.bScreenedTransfer = bScreenedTransfer;
    const SelectedCall call = ReadSelectedCall(calls);
    in.bRowSelected = call.bSelected;
    in.selectedState = call.state;
    // The pointer refers to the map held elsewhere, not a copy, so the inputs must not be kept
    // beyond that map's life.
    in.holdQueues = &calls.GetHoldQueueMap();
    in.bParkFlag = bParkFlag;
    in.bHoldFlag = bHoldFlag;
    // Both the slot and the party must be valid: a slot whose party is neither an extension nor a
    // line does not count. One match is enough.
    for (const auto& [slot, parked] : calls.GetSiteModel().GetParkMap())
        if (IsValidParkSlot(slot) && (IsValidExtension(parked.party) || IsValidLine(parked.party)))
            in.bAnyParked = true;
    return in;
}

CallsMenuInputs GatherCallsMenuInputs(IOwnCalls& calls)
{
    CallsMenuInputs in;
    in.currentStatus = calls.GetCurrentStatus();
    // Filled by the lookup but not used; only whether the extension was found matters.
    int index = -1;
    in.bOwnInLocalTab = IsValidExtension(calls.GetMyExtension()) &&
                        calls.GetSiteModel().FindExtIndexFor(LOCAL_TAB, calls.GetMyExtension(), index);
    in.bDataLoaded = calls.GetSiteModel().IsInitialLoadFinished();
    const SelectedCall call = ReadSelectedCall(calls);
    // The list yields a single selected row, so this is 0 or 1, which suits the menu texts that
    // ask for exactly one.
    in.selectedRowCount = call.bSelected ? 1 : 0;
    in.selectedState = call.state;
    int owner = 0;
    in.bInHoldQueue = FindHoldQueueOwner(calls.GetMyExtension(), owner, calls.GetHoldQueueMap());
    // Read from the own calls here, while the button inputs get it as a parameter.
    in.bScreenedTransfer = calls.IsScreenedTransfer();
    return in;
}

SelectedExtensionInputs GatherSelectedExtension(IOwnCalls& calls, int selectedIndex)
{
    SelectedExtensionInputs in;
    const int count = calls.GetSiteModel().GetExtensionList().GetItemCount();
    // The index counts in the list of the current view: with 5 entries, 0 to 4 are selections. The
    // record is fetched only then, so an index out of range never reaches the lookup.
    in.bHasSelection = count > 0 && selectedIndex >= 0 && selectedIndex < count;
    in.bDataLoaded = calls.GetSiteModel().IsInitialLoadFinished();
    in.myExtension = calls.GetMyExtension();
    if (in.bHasSelection)
        in.data = calls.GetSiteModel().GetExtensionData(calls.GetSiteModel().GetCurrentView(), selectedIndex);
    return in;
}

CallsDblClkInputs GatherCallsDblClkInputs(IOwnCalls& calls)
{
    CallsDblClkInputs in;
    const SelectedCall call = ReadSelectedCall(calls);
    in.bRowSelected = call.bSelected;
    in.bLocalListEmpty = LocalListEmpty(calls);
    in.bDataLoaded = calls.GetSiteModel().IsInitialLoadFinished();
    // Judged by the id in the record found, so a record without a valid extension id makes the
    // double click do nothing.
    in.bOwnRecordIsExtension =
        IsValidExtension(calls.GetSiteModel().GetExtensionMapData(LOCAL_TAB, calls.GetMyExtension()).m_url);
    in.party = call.party;
    in.state = call.state;
    return in;
}

DropInputs GatherDropInputs(IOwnCalls& calls, int hitIndex, bool bInsideCallsList, int dragItem,
                            bool bEntryFound, const CString& entryNumber)
{
    DropInputs in;
    // Read once so that the dragged item and the drop target are looked up in the same view.
    const int view = calls.GetSiteModel().GetCurrentView();
    in.currentView = view;
    in.hitIndex = hitIndex;
    in.bInsideCallsList = bInsideCallsList;
    in.bExtensionListEmpty = calls.GetSiteModel().GetExtensionList().GetItemCount() == 0;
    in.dragItem = dragItem;
    in.myExtension = calls.GetMyExtension();
    in.currentStatus = calls.GetCurrentStatus();
    in.bDataLoaded = calls.GetSiteModel().IsInitialLoadFinished();
    // A negative item means no list entry is dragged, and the record keeps its defaults.
    if (dragItem >= 0)
        in.draggedRecord = calls.GetSiteModel().GetExtensionData(view, dragItem);
    const SelectedCall call = ReadSelectedCall(calls);
    in.bCallRowSelected = call.bSelected;
    in.callState = call.state;
    in.callSlot = call.slot;
    in.callParty = call.party;
    int url = 0;
    // The row hit is first turned into an id, and the record is then fetched by that id. In the
    // address book, or with no row hit, bTargetFound stays false; the caller's own bEntryFound and
    // entryNumber are passed on unchanged in every view.
    if (hitIndex >= 0 && view != VIEW_ADDRESS_BOOK &&
        calls.GetSiteModel().FindExtForIndex(view, hitIndex, url))
    {
        in.bTargetFound = true;
        in.targetRecord = calls.GetSiteModel().GetExtensionMapData(view, url);
    }
    in.bEntryFound = bEntryFound;
    in.entryNumber = entryNumber;
    return in;
}
