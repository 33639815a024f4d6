/*
 * Turns the live state of the core, its site model and its own calls into plain input structs for
 * the code that decides what a button, menu, double click or drop may do. Each Gather function
 * fills one struct from the core's getters, adds what its caller passes in and returns it by
 * value. The selected call comes from one shared helper, so the selection rules are the same in
 * all of them. Hold queues are passed by address rather than copied, so that struct depends on the
 * core staying alive.
 */
#include "CallUiSnapshot.h"

#include "NumberingPlan.h"
#include "PardovanceAttendantClientCore.h"

namespace
{
// Own-extension lookups here use this tab whatever tab the window shows, unlike the drag and
// selection code, which follows GetCurrentView.
constexpr int LOCAL_TAB = 1;

// Without a selection the text stays empty and the party 0, so callers test bSelected rather than
// the party.
struct SelectedCall
{
    bool bSelected = false;
    CString statusText;
    int party = 0;
};

SelectedCall ReadSelectedCall(CPardovanceAttendantClientCore& core)
{
    SelectedCall call;
    CMyCallsRows& rows = core.GetMyCallsList();
    const int row = rows.GetSelectedRow();
    // Rejects both "no selection" (-1) and an index past the end: with 3 rows, 0 to 2 pass and 3
    // does not.
    if (row < 0 || row >= rows.GetItemCount())
        return call;
    call.bSelected = true;
    call.statusText = rows.GetItemText(row, CMyCallsRows::ColumnStatus);
    call.party = rows.GetItemData(row);
    return call;
}

bool LocalListEmpty(CPardovanceAttendantClientCore& core)
{
    return core.GetSiteModel().GetExtensionListOfTab(LOCAL_TAB).GetItemCount() == 0;
}
} // namespace

CallButtonInputs GatherCallButtonInputs(CPardovanceAttendantClientCore& core, int status,
                                        bool bScreenedTransfer, bool bParkFlag, bool bHoldFlag)
{
    CallButtonInputs in;
    in.status = status;
    in.myExtension = core.GetMyExtension();
    in.currentStatus = core.GetCurrentStatus();
    in.ownRecord = core.GetSiteModel().GetExtensionMapData(LOCAL_TAB, in.myExtension);
    in.bLocalListEmpty = LocalListEmpty(core);
    in.bDataLoaded = core.IsInitialLoadFinished();
    in.bScreenedTransfer = bScreenedTransfer;
    const SelectedCall call = ReadSelectedCall(core);
    in.bRowSelected = call.bSelected;
    in.selectedStatusText = call.statusText;
    // Only the address is stored, so the map must outlive the struct, and later changes to it show
    // through.
    in.holdQueues = &core.GetHoldQueueMap();
    in.bParkFlag = bParkFlag;
    in.bHoldFlag = bHoldFlag;
    return in;
}

CallsMenuInputs GatherCallsMenuInputs(CPardovanceAttendantClientCore& core)
{
    CallsMenuInputs in;
    in.currentStatus = core.GetCurrentStatus();
    int index = -1;
    // The validity test comes first, so an invalid own extension is not looked up. The index found
    // is discarded; only the success counts.
    in.bOwnInLocalTab = IsValidExtension(core.GetMyExtension()) &&
                        core.GetSiteModel().FindExtIndexFor(LOCAL_TAB, core.GetMyExtension(), index);
    in.bDataLoaded = core.IsInitialLoadFinished();
    const SelectedCall call = ReadSelectedCall(core);
    in.selectedRowCount = call.bSelected ? 1 : 0;
    in.selectedStatusText = call.statusText;
    return in;
}

SelectedExtensionInputs GatherSelectedExtension(CPardovanceAttendantClientCore& core, int selectedIndex)
{
    SelectedExtensionInputs in;
    const int count = core.GetSiteModel().GetExtensionList().GetItemCount();
    // With 4 rows, indexes 0 to 3 count as a selection; -1 and 4 do not, and the record then keeps
    // its defaults.
    in.bHasSelection = count > 0 && selectedIndex >= 0 && selectedIndex < count;
    in.bDataLoaded = core.IsInitialLoadFinished();
    in.myExtension = core.GetMyExtension();
    if (in.bHasSelection)
        in.data = core.GetSiteModel().GetExtensionData(core.GetSiteModel().GetCurrentView(), selectedIndex);
    return in;
}

CallsDblClkInputs GatherCallsDblClkInputs(CPardovanceAttendantClientCore& core)
{
    CallsDblClkInputs in;
    const SelectedCall call = ReadSelectedCall(core);
    in.bRowSelected = call.bSelected;
    in.bLocalListEmpty = LocalListEmpty(core);
    in.bDataLoaded = core.IsInitialLoadFinished();
    // Tests the number inside the record found for the own extension, not the own extension
    // itself.
    in.bOwnRecordIsExtension =
        IsValidExtension(core.GetSiteModel().GetExtensionMapData(LOCAL_TAB, core.GetMyExtension()).m_url);
    in.party = call.party;
    in.statusText = call.statusText;
    return in;
}

DropInputs GatherDropInputs(CPardovanceAttendantClientCore& core, int hitIndex, bool bInsideCallsList,
                            int dragItem, bool bEntryFound, const CString& entryNumber)
{
    DropInputs in;
    // Read once, so that the dragged record and the target record are taken from the same view.
    const int view = core.GetSiteModel().GetCurrentView();
    in.currentView = view;
    in.hitIndex = hitIndex;
    in.bInsideCallsList = bInsideCallsList;
    in.bExtensionListEmpty = core.GetSiteModel().GetExtensionList().GetItemCount() == 0;
    in.dragItem = dragItem;
    in.myExtension = core.GetMyExtension();
    in.currentStatus = core.GetCurrentStatus();
    in.bDataLoaded = core.IsInitialLoadFinished();
    if (dragItem >= 0)
        in.draggedRecord = core.GetSiteModel().GetExtensionData(view, dragItem);
    const SelectedCall call = ReadSelectedCall(core);
    in.bCallRowSelected = call.bSelected;
    in.callStatusText = call.statusText;
    in.callParty = call.party;
    // Filled by FindExtForIndex, which turns the row hit into an extension number. The && order
    // skips that lookup for a miss (negative index) and for the address book, and targetRecord
    // means something only when bTargetFound is set.
    int url = 0;
    if (hitIndex >= 0 && view != VIEW_ADDRESS_BOOK &&
        core.GetSiteModel().FindExtForIndex(view, hitIndex, url))
    {
        in.bTargetFound = true;
        in.targetRecord = core.GetSiteModel().GetExtensionMapData(view, url);
    }
    in.bEntryFound = bEntryFound;
    in.entryNumber = entryNumber;
    return in;
}
