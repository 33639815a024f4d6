// What a drop at the end of a drag in the main window does. A call dragged from the current-calls
// list onto an extension, a ring group or an address-book entry is transferred there; an
// extension dragged onto the current-calls list is called, or its ringing call is taken. The
// window hit-tests the point and reads the records; the decision itself is a pure function of
// that snapshot and names the call command to run, or none.
#pragma once

#include "CString.h"
#include "CallState.h"
#include "ConsoleStrings.h"
#include "ExtensionData.h"
#include "MainWindowControls.h"
#include "ViewLogic.h"
#include "WinTypes.h"

struct DropInputs
{
    int currentView = 0;           // 0 single list, 1-3 the tabs, VIEW_ADDRESS_BOOK
    int hitIndex = -1;             // item of the list in view under the point, -1 none
    bool bInsideCallsList = false; // the point lies inside the current-calls list
    bool bExtensionListEmpty = true;
    int dragItem = -1; // first entry of the list's drag array, -1 when empty
    int myExtension = 0;
    int currentStatus = 0; // the own extension's status
    bool bDataLoaded = false;

    // An extension dropped on the calls list: its record in the list in view (at dragItem).
    CExtensionData draggedRecord;

    // A call dropped on an item: the selected row of the current-calls list.
    bool bCallRowSelected = false;
    ECallState callState = ECallState::None;
    int callSlot = 0; // the park slot of a parked call, 0 when not known
    int callParty = 0;

    // The hit item in an extension view: its resource id (FindExtForIndex) and record.
    bool bTargetFound = false;
    CExtensionData targetRecord;

    // The hit item in the address book: its entry's number.
    bool bEntryFound = false;
    CString entryNumber;
};

enum EDropAction : int
{
    DROP_NONE = 0,
    DROP_CALL_EXTENSION,   // OnExtensionsmenuCall for dragItem
    DROP_PICKUP,           // Pickup of party
    DROP_REDIRECT,         // Redirect with source party and target text
    DROP_REFUSE,           // message box messageId, nothing sent
    DROP_TRANSFER_RINGING, // BlindTransferRinging(party, target text)
    DROP_TRANSFER_PARKED,  // BlindTransferParked(slot, target text)
    DROP_TRANSFER_HELD,    // BlindTransferHeld(targetId, party)
    DROP_BLIND_TRANSFER,   // BlindTransfer(target text)
};

struct DropDecision
{
    EDropAction action = DROP_NONE;
    int dragItem = -1;  // the drag item while the action runs (the window clears it after)
    int party = 0;      // the call's party, or the source of a pickup or redirect
    int targetId = 0;   // the target as a resource id; 0 when the target is no number
    CString target;     // the target as text
    ECallState state = ECallState::None; // the dropped call's state
    int slot = 0;                        // and its park slot
    UINT messageId = 0; // the refusal's text
    CString logText;    // written before the action
    bool bLogError = false;
};

DropDecision DecideDropItem(const DropInputs& in);
// The operator's own telephone takes a call that rings elsewhere: picked up with the handset
// lifted, rung when on hook (or not known yet). In a call, ringing, in do not disturb or out of
// service the telephone system refuses to bring it there.
bool OwnPhoneTakesRingingCall(int ownStatus);

// ---- A dragged call hovering over the tab buttons.

struct DragHoverDecision
{
    bool bOverTab = false; // the button under the point takes the focus
    int tab = 0;           // the tab the button selects
    int view = -1;         // the view it shows
    bool bSwitch = false;  // that view is not the current one: the tab is selected
};

// button: the control under the point (0 for none), an EMainWindowControl. Only a dragged call switches tabs;
// an extension being dragged (the list's drag array is not empty) never does. The remote and ring-group tabs
// exist only in the three-tab layout.
DragHoverDecision DecideDragHoverTab(int button, bool bDraggingExtensions, bool bThreeTabs, int currentView);
