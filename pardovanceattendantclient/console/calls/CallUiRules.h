// Which call buttons and context-menu items of the main window are enabled, which faces the Park
// and Hold buttons show, and what right and double clicks on the lists do. Every rule is a pure
// function of a snapshot of the window's state, so the window only gathers the snapshot and
// applies the result.
#pragma once

#include "CString.h"
#include "CallState.h"
#include "ConsoleStrings.h"
#include "ExtensionData.h"
#include "HoldQueueParser.h"
#include "ViewLogic.h"
#include "WinTypes.h"

#include <optional>

// Context menus and their items.
enum ECallMenuId : UINT
{
    IDR_MENU_LINES = 110,
    IDR_MENU_EXTENSIONS = 973,
    IDR_MENU_SORT = 974,
    IDR_MENU_CALLS = 965,
    IDR_MENU_CHAT = 32802,
    ID_LINES_SHOW_DEFAULT_LABELS = 32773,
    ID_LINES_SHOW_PHONE_NUMBERS = 32774,
    ID_VIEW_BUTTON_HOLD = 32776,
    ID_VIEW_BUTTON_TRANSFER = 32777,
    ID_VIEW_BUTTON_VOICEMAIL = 32778,
    ID_VIEW_BUTTON_PARK = 32780,
    ID_VIEW_BUTTON_CANCEL = 32782,
    ID_VIEW_BUTTON_HANGUP = 32783,
    ID_EXTENSIONSMENU_CALL = 32793,
    ID_EXTENSIONSMENU_CHAT = 32794,
    ID_EXTENSIONSMENU_REDIRECT = 32803,
    ID_CHAT_AVAILABLE = SYSCOMMAND_ID_CHAT, // "Available for chat", also in the system menu
    ID_SORT_BY_NUMBER = 32807,
    ID_SORT_BY_NAME = 32808,
};

// ---- The selected call.

// The state the rules see for the selected call: Unknown when no call is selected.
inline ECallState SelectedCallState(bool callSelected, ECallState state)
{
    return callSelected ? state : ECallState::Unknown;
}

// ---- The selected entry of the extension list in view.

struct SelectedExtensionInputs
{
    bool bHasSelection = false; // the list in view has items and one of them is selected
    bool bDataLoaded = false;
    CExtensionData data; // the selected entry's record in the current view
    int myExtension = 0;
};

bool IsSelectedExtensionMine(const SelectedExtensionInputs& in);
bool IsSelectedExtensionNotLocalExtension(const SelectedExtensionInputs& in);
bool SelectedExtensionCanBeRedirected(const SelectedExtensionInputs& in);
bool IsSelectedExtensionEnabled(const SelectedExtensionInputs& in);
bool IsSelectedExtensionOnline(const SelectedExtensionInputs& in);
// The own extension is ringing.
bool IsIncomingCall(int currentStatus);

// ---- Button faces.

enum EButtonFace : int
{
    FACE_PARK = 0,
    FACE_UNPARK = 1,
    FACE_HOLD = 2,
    FACE_UNHOLD = 3,
};

// The four images of a face under the colour option (1, 2, 3, anything else).
CButtonImages GetButtonFaceBitmaps(EButtonFace face, int displayOption);
// The Park flag after SetParkButton(kind): 0 the Unpark face, 1 the Park face, anything else keeps.
bool NextParkButtonFlag(int kind, bool current);
// The hold-face flag after SetHoldButton(kind): 0 follows the own extension (Holding gives the
// Hold face, anything else the Un-Hold face), 2 keeps, anything else the Hold face.
bool NextHoldButtonFlag(int kind, bool current, int currentStatus);
inline EButtonFace ParkButtonFace(bool parkFlag)
{
    return parkFlag ? FACE_PARK : FACE_UNPARK;
}
inline EButtonFace HoldButtonFace(bool holdFlag)
{
    return holdFlag ? FACE_HOLD : FACE_UNHOLD;
}

// ---- Call buttons.

struct CallButtonInputs
{
    int status = -1; // the own extension's new status, or -1 to read the own record
    int myExtension = 0;
    int currentStatus = 0;       // the own extension's status as the window holds it
    CExtensionData ownRecord;    // the own extension's record in the local tab
    bool bLocalListEmpty = true; // the local extension list has no items
    bool bDataLoaded = false;
    bool bScreenedTransfer = false;
    bool bRowSelected = false;                // a call of the current-calls list is selected
    ECallState selectedState = ECallState::None; // that call's state
    const HoldQueueMap* holdQueues = nullptr; // every extension's hold queue
    bool bParkFlag = true;                    // the faces shown now
    bool bHoldFlag = true;
    bool bAnyParked = false; // a park slot holds a call the park orbits would list
};

struct ButtonStates
{
    bool bChanged = true;     // false: the data is not loaded yet and nothing changes
    std::optional<bool> page; // unset: the Page button is left as it is
    bool bCancel = false;
    bool bVoicemail = false;
    bool bHold = false;
    bool bTransfer = false;
    bool bHangUp = false;
    bool bPark = false;    // the Park button: Park with a call to park, Unpark with a call parked
    bool bParkFlag = true; // the Park button shows the Park face
    bool bHoldFlag = true;
};

ButtonStates ComputeCallButtonStates(const CallButtonInputs& in);
// Hang Up, on the button and in the calls menu alike.
bool CanHangUp(bool bRowSelected, ECallState selectedState, int currentStatus, bool bScreenedTransfer);

// ---- The calls context menu.

struct CallsMenuInputs
{
    int currentStatus = 0;
    bool bOwnInLocalTab = false; // the own extension is an extension listed in the local tab
    bool bDataLoaded = false;
    int selectedRowCount = 0;
    ECallState selectedState = ECallState::None; // the state of the selected call
    bool bInHoldQueue = false; // the own extension waits in an extension's hold queue
    bool bScreenedTransfer = false;
};

struct CallsMenuStates
{
    bool bChanged = true; // false: the items keep their states
    bool bHold = false;
    bool bTransfer = false;
    bool bVoicemail = false;
    bool bPark = false;
    bool bCancel = false;
    bool bHangUp = false;
};

CallsMenuStates ComputeCallsMenuStates(const CallsMenuInputs& in);
// The texts of the Park and Hold items: Un-Park / Un-Hold only for exactly one selected row that
// is parked / held while the own extension itself is not.
UINT GetParkMenuTextId(int selectedRowCount, ECallState selectedCallState, int currentStatus);
UINT GetHoldMenuTextId(int selectedRowCount, ECallState selectedCallState, int currentStatus);
// The menu a right click on the current-calls list opens: the calls menu while a row is
// selected, else none (0).
UINT GetCallsListContextMenu(int selectedRowCount);

// ---- What my calls push to the call actions: the buttons with their faces, and the calls menu
// a right click on the current-calls list opens (its items and their texts).

struct CallActionsState
{
    ButtonStates buttons;
    bool bCallsMenu = false; // a call is selected: a right click opens the calls menu
    CallsMenuStates menu;
    UINT holdMenuText = IDS_MENU_HOLD;
    UINT parkMenuText = IDS_MENU_PARK;
};

// ---- The extension context menu.

struct ExtensionMenuStates
{
    UINT menu = IDR_MENU_SORT; // IDR_MENU_SORT, IDR_MENU_CHAT or IDR_MENU_EXTENSIONS
    bool bCall = false;        // the items of IDR_MENU_EXTENSIONS
    bool bChat = false;
    bool bRedirect = false;
    int defaultItem = 0; // position of the bold item: 0 Call, 1 Chat
};

// defaultActionCall: the option "default extension action" is Call (else Chat).
ExtensionMenuStates ComputeExtensionMenuStates(const SelectedExtensionInputs& in, bool defaultActionCall);

// ---- Double clicks.

enum EExtensionDblClkAction : int
{
    EXT_DBLCLK_CALL = 0,
    EXT_DBLCLK_CHAT = 1,
};
inline EExtensionDblClkAction GetExtensionDoubleClickAction(bool defaultActionCall)
{
    return defaultActionCall ? EXT_DBLCLK_CALL : EXT_DBLCLK_CHAT;
}

enum ECallsDblClkAction : int
{
    CALLS_DBLCLK_NONE = 0,
    CALLS_DBLCLK_UNPARK = 1, // UnparkSelectedCall
    CALLS_DBLCLK_PICKUP = 2, // SendPickupMessage for the party
    CALLS_DBLCLK_HOLD = 3,   // OnButtonHold
};

struct CallsDblClkInputs
{
    bool bRowSelected = false;
    bool bLocalListEmpty = true;
    bool bDataLoaded = false;
    bool bOwnRecordIsExtension = false;
    int party = 0;                       // the selected call's party
    ECallState state = ECallState::None; // its state
};

struct CallsDblClkDecision
{
    ECallsDblClkAction action = CALLS_DBLCLK_NONE;
    int party = 0;
    CString logText; // the line written to the log before the action
};

CallsDblClkDecision DecideCallsListDoubleClick(const CallsDblClkInputs& in);
