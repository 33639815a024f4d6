// The rules that enable the call buttons and menu items of the main window, tried on snapshots.
#include "CallUiRules.h"
#include "StatusVocabularies.h"

#include <gtest/gtest.h>

namespace
{
constexpr int kMine = 11001;   // a local extension
constexpr int kOther = 11002;  // another local extension
constexpr int kRemote = 21001; // a remote extension
// The group is neither local nor redirectable in the tests below. Its status does not follow the
// extension statuses: SelectedEntryPredicates expects 0 to be enabled and 1 to be disabled.
constexpr int kRingGroup = 30000;

// Sets just the three fields the tests vary and leaves the rest as CExtensionData constructs them.
// A record counts as offline unless the test says otherwise, so chat and online expectations have
// to ask for it.
CExtensionData Record(int url, int status, bool online = false)
{
    CExtensionData data;
    data.m_url = url;
    data.m_status = status;
    data.m_online = online;
    return data;
}

// The window with data loaded, the own extension on hook and the given row selected.
// No call selected.
constexpr ECallState kNoCall = ECallState::None;

// Tests start from this consistent snapshot and then overwrite the one or two inputs they are
// about. Inputs not set here, such as bScreenedTransfer, bAnyParked and holdQueues, keep the
// defaults of CallButtonInputs.
CallButtonInputs Buttons(ECallState row, int currentStatus = ExtensionOnHook)
{
    CallButtonInputs in;
    in.myExtension = kMine;
    in.currentStatus = currentStatus;
    // The status is given twice: the Hold face is shown below to react to currentStatus, while
    // Page reads status. Setting status to -1 afterwards makes Page fall back to ownRecord, which
    // agrees with both here.
    in.status = currentStatus;
    in.ownRecord = Record(kMine, currentStatus);
    in.bLocalListEmpty = false;
    in.bDataLoaded = true;
    // Only None means that no row is selected. Unknown is a selected row whose state gives nothing
    // to act on, so the two take different paths into the rules even where the results match.
    in.bRowSelected = row != kNoCall;
    in.selectedState = row;
    return in;
}
} // namespace

// One table drives three separate rule functions plus the two menu texts, so a new call state
// needs a row here with its answer for each of them. The own status stays connected throughout;
// how the results vary with it is tried in ButtonsFollowTheSelectedCallAndTheOwnStatus and
// CallsMenuItemsByState.
TEST(CallUiRules, EveryCallStateHasItsButtonsMenuAndDoubleClick)
{
    // The selected call in each state, the own extension connected to it: the buttons, the calls
    // menu and a double click on it (its drop: CallDropDecisionTest).
    const struct
    {
        ECallState state;
        // parkFace is the face of the Park button, not whether it is enabled: true shows Park,
        // false shows Unpark. Here it is true for the connected call alone.
        bool voicemail, hold, transfer, hangUp, parkFace;
        // The menu's Park item also serves as Unpark, so mPark is true for a connected and for a
        // parked call, although the button shows a different face for each.
        bool mHold, mTransfer, mPark;
        ECallsDblClkAction dblClk;
    } cases[] = {
        {ECallState::None, false, false, false, false, false, false, false, false, CALLS_DBLCLK_NONE},
        {ECallState::Unknown, false, false, false, false, false, false, false, false, CALLS_DBLCLK_NONE},
        {ECallState::Ringing, false, false, false, true, false, false, false, false, CALLS_DBLCLK_NONE},
        // The held call's menu offers what its buttons offer (the Park button opens the orbits).
        {ECallState::Holding, false, true, true, false, false, true, true, false, CALLS_DBLCLK_PICKUP},
        {ECallState::Connected, true, true, true, true, true, true, true, true, CALLS_DBLCLK_HOLD},
        {ECallState::Parked, false, false, true, false, false, false, false, true, CALLS_DBLCLK_UNPARK},
        {ECallState::Initiated, false, false, false, true, false, false, false, false, CALLS_DBLCLK_NONE},
        {ECallState::VoiceMail, false, false, false, false, false, false, false, false, CALLS_DBLCLK_NONE},
        {ECallState::IgnoreVM, false, false, false, false, false, false, false, false, CALLS_DBLCLK_NONE},
        // A call waiting in the own hold queue is no held call the operator can take back.
        {ECallState::Queued, false, false, false, false, false, false, false, false, CALLS_DBLCLK_NONE},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.state));
        // The connected own status matters for the ringing row: it gives Hang up here, whereas
        // with the own extension ringing the same row gives Voicemail and Transfer instead.
        const ButtonStates buttons = ComputeCallButtonStates(Buttons(c.state, ExtensionConnected));
        EXPECT_EQ(c.voicemail, buttons.bVoicemail);
        EXPECT_EQ(c.hold, buttons.bHold);
        EXPECT_EQ(c.transfer, buttons.bTransfer);
        EXPECT_EQ(c.hangUp, buttons.bHangUp);
        EXPECT_EQ(c.parkFace, buttons.bParkFlag);

        CallsMenuInputs menu;
        menu.currentStatus = ExtensionConnected;
        menu.bDataLoaded = true;
        menu.selectedRowCount = 1;
        menu.selectedState = c.state;
        const CallsMenuStates items = ComputeCallsMenuStates(menu);
        EXPECT_EQ(c.mHold, items.bHold);
        EXPECT_EQ(c.mTransfer, items.bTransfer);
        EXPECT_EQ(c.mPark, items.bPark);
        // The text follows the selected state even where the item is disabled: a parked row still
        // reads Hold while its Hold item is off.
        EXPECT_EQ(c.state == ECallState::Holding ? IDS_MENU_UNHOLD : IDS_MENU_HOLD,
                  GetHoldMenuTextId(1, c.state, ExtensionConnected));
        EXPECT_EQ(c.state == ECallState::Parked ? IDS_MENU_UNPARK : IDS_MENU_PARK,
                  GetParkMenuTextId(1, c.state, ExtensionConnected));

        // The four flags are the one combination in which the window can act;
        // DoubleClickOnTheCallsList flips each in turn and gets no action. With them fixed, the
        // call state alone decides the result.
        EXPECT_EQ(c.dblClk, DecideCallsListDoubleClick(CallsDblClkInputs{true, false, true, true, 1005, c.state}).action);

    }
    // No call selected: whatever state the list last had, the rules see none.
    EXPECT_EQ(ECallState::Unknown, SelectedCallState(false, ECallState::Connected));
    // With a row selected the state passes through unchanged. Without one the stale Connected
    // above becomes Unknown, not None, so a caller must not test the result against None to find
    // out whether a row is selected.
    EXPECT_EQ(ECallState::Queued, SelectedCallState(true, ECallState::Queued));
}

// The calls menu's Hang Up is the Hang Up button's, whatever the selected call, the own status
// and a screened transfer; a held call with the own extension off hook offers it in both.
TEST(CallUiRules, TheCallsMenuHangsUpWhenTheButtonDoes)
{
    // Eight states, five own statuses and two screened values give 80 combinations, each put to
    // both rule functions.
    const ECallState states[] = {ECallState::Unknown, ECallState::Ringing,   ECallState::Holding,
                                 ECallState::Connected, ECallState::Parked, ECallState::Initiated,
                                 ECallState::VoiceMail, ECallState::Queued};
    const int ownStatuses[] = {ExtensionOnHook, ExtensionOffHook, ExtensionRinging, ExtensionConnected,
                               ExtensionHolding};
    for (ECallState state : states)
        for (int own : ownStatuses)
            for (bool screened : {false, true})
            {
                // The loops can fail in any of the combinations, so the trace names all three
                // values; the compared booleans alone would not tell which one broke.
                SCOPED_TRACE(::testing::Message() << "state " << static_cast<int>(state) << " own " << own
                                                  << " screened " << screened);
                // Both snapshots must describe the same moment, so state, own status and the
                // screened flag are copied into each. A value set on one side only would make the
                // comparison meaningless.
                CallButtonInputs buttons = Buttons(state, own);
                buttons.bScreenedTransfer = screened;
                CallsMenuInputs menu;
                menu.currentStatus = own;
                menu.bDataLoaded = true;
                menu.selectedRowCount = 1;
                menu.selectedState = state;
                menu.bScreenedTransfer = screened;
                // Compares the two functions with each other and not with a fixed answer, so a
                // change made to both at once passes here. The fixed answers are in the tables of
                // the other tests and in the held call below.
                EXPECT_EQ(ComputeCallButtonStates(buttons).bHangUp, ComputeCallsMenuStates(menu).bHangUp);
            }
    // The held call off hook gets a fixed expectation as well, because equality alone would also
    // hold if both functions said false.
    CallsMenuInputs held;
    held.currentStatus = ExtensionOffHook;
    held.bDataLoaded = true;
    held.selectedRowCount = 1;
    held.selectedState = ECallState::Holding;
    EXPECT_TRUE(ComputeCallsMenuStates(held).bHangUp);
    EXPECT_TRUE(ComputeCallButtonStates(Buttons(ECallState::Holding, ExtensionOffHook)).bHangUp);
}

TEST(CallUiRules, TheStatusColumnIsRenderedFromTheState)
{
    // The texts are what the user reads in the status column, so they are spelled out here and not
    // built from the enum. Renaming an enumerator must not change them.
    const std::pair<ECallState, const char*> texts[] = {
        {ECallState::None, ""},           {ECallState::Unknown, "Unknown"},     {ECallState::Ringing, "Ringing"},
        {ECallState::Holding, "Holding"}, {ECallState::Connected, "Connected"}, {ECallState::Parked, "Parked"},
        {ECallState::Initiated, "Initiated"}, {ECallState::VoiceMail, "VoiceMail"}, {ECallState::IgnoreVM, "IgnoreVM"},
        {ECallState::Queued, "Queued"},
    };
    for (const auto& [state, text] : texts)
        EXPECT_EQ(CString(text), CallStateText(state)) << text;
    // The second argument adds the place of a parked call: 503 turns "Parked" into "Parked at
    // 503", while the call without it in the loop above gives the plain word.
    EXPECT_EQ(CString("Parked at 503"), CallStateText(ECallState::Parked, 503));
    // The wire's relationship statuses; anything else is Unknown.
    EXPECT_EQ(ECallState::Connected, CallStateFromRelationship(RelationshipConnected));
    EXPECT_EQ(ECallState::IgnoreVM, CallStateFromRelationship(RelationshipIgnoreVM));
    // Neither 8 nor -1 is a known relationship, so both become Unknown. A plain cast to the enum
    // would let such numbers through as states that the rules have no answer for.
    EXPECT_EQ(ECallState::Unknown, CallStateFromRelationship(8));
    EXPECT_EQ(ECallState::Unknown, CallStateFromRelationship(-1));
}

// The own status and the selected row decide together, and a screened transfer can take Hang up
// away. The expected flags are absolute, so this table anchors the comparison made in
// TheCallsMenuHangsUpWhenTheButtonDoes.
TEST(CallUiRules, ButtonsFollowTheSelectedCallAndTheOwnStatus)
{
    // Own status, selected row, screened transfer -> Voicemail, Hold, Transfer, Hang up, Park face.
    const struct
    {
        // A ringing row with the own extension connected offers Hang up, until a screened transfer
        // removes it. A connected row keeps Hang up in both cases. A parked row off hook loses
        // Hang up to the screened transfer but keeps Transfer.
        int own;
        ECallState row;
        bool screened;
        bool voicemail, hold, transfer, hangUp, parkFace;
    } cases[] = {
        {ExtensionOnHook, kNoCall, false, false, false, false, false, false},
        {ExtensionOnHook, ECallState::Unknown, false, false, false, false, false, false},
        {ExtensionRinging, ECallState::Ringing, false, true, false, true, false, false},
        {ExtensionConnected, ECallState::Ringing, false, false, false, false, true, false},
        {ExtensionConnected, ECallState::Ringing, true, false, false, false, false, false},
        {ExtensionOnHook, ECallState::Holding, false, false, true, true, false, false},
        {ExtensionConnected, ECallState::Connected, false, true, true, true, true, true},
        {ExtensionConnected, ECallState::Connected, true, true, true, true, true, true},
        {ExtensionOnHook, ECallState::Parked, false, false, false, true, false, false},
        {ExtensionOnHook, ECallState::Initiated, false, false, false, false, true, false},
        {ExtensionOnHook, ECallState::VoiceMail, false, false, false, false, false, false},
        // Off hook: Hang up in every state unless a screened transfer waits.
        {ExtensionOffHook, kNoCall, false, false, false, false, true, false},
        {ExtensionOffHook, ECallState::VoiceMail, false, false, false, false, true, false},
        {ExtensionOffHook, ECallState::Parked, false, false, false, true, true, false},
        {ExtensionOffHook, ECallState::Parked, true, false, false, true, false, false},
        {ExtensionOffHook, kNoCall, true, false, false, false, false, false},
    };
    for (const auto& c : cases)
    {
        // The helper puts the own status into currentStatus, status and the own record alike, so
        // no row of the table depends on which of the three a rule reads.
        CallButtonInputs in = Buttons(c.row, c.own);
        in.bScreenedTransfer = c.screened;
        in.bParkFlag = !c.parkFace; // the previous face never matters
        const ButtonStates out = ComputeCallButtonStates(in);
        SCOPED_TRACE(::testing::Message()
                     << "own " << c.own << " row " << static_cast<int>(c.row) << " screened " << c.screened);
        // Data is loaded and a status is given, so the rules must report a result even for rows
        // where every button ends up off.
        EXPECT_TRUE(out.bChanged);
        EXPECT_EQ(c.voicemail, out.bVoicemail);
        EXPECT_EQ(c.hold, out.bHold);
        EXPECT_EQ(c.transfer, out.bTransfer);
        EXPECT_EQ(c.hangUp, out.bHangUp);
        EXPECT_EQ(c.parkFace, out.bParkFlag);
        // Cancel mirrors the screened transfer alone; neither the row nor the own status changes
        // it in any of these cases.
        EXPECT_EQ(c.screened, out.bCancel);
    }
}

// A true flag stands for the Hold face and a false one for Unhold, as HoldButtonFace maps them.
// For a held row the own extension decides: holding gives Hold, on hook gives Unhold.
TEST(CallUiRules, HoldFaceFollowsTheOwnExtensionOnlyForAHeldRow)
{
    CallButtonInputs in = Buttons(ECallState::Holding, ExtensionHolding);
    // Starts from false so that the true result must come from the rule and cannot be the previous
    // face carried over.
    in.bHoldFlag = false;
    EXPECT_TRUE(ComputeCallButtonStates(in).bHoldFlag);
    // Only currentStatus changes, while status still says holding. The face turns all the same,
    // which shows that it follows currentStatus.
    in.currentStatus = ExtensionOnHook;
    EXPECT_FALSE(ComputeCallButtonStates(in).bHoldFlag);
    // Any other row puts the Hold face back.
    in.selectedState = ECallState::Connected;
    // The own status is still on hook and the previous flag still false, so the changed row alone
    // brings the Hold face back.
    EXPECT_TRUE(ComputeCallButtonStates(in).bHoldFlag);
}

// What counts is whether the own extension waits as an entry in somebody's queue, not whether the
// map has any queues.
TEST(CallUiRules, HeldRowWhileTheOwnExtensionIsInAHoldQueueDisablesHoldAndTransfer)
{
    HoldQueueMap queues;
    // The queue belongs to another extension and holds a remote caller, so it must leave the
    // buttons of the own extension alone.
    queues[kOther] = {HoldQueueEntry{kRemote, 0, false}};
    CallButtonInputs in = Buttons(ECallState::Holding);
    // The inputs keep a pointer, not a copy. The entry pushed below is therefore seen by the
    // second call without setting the field again, and the map has to outlive every use of the
    // inputs.
    in.holdQueues = &queues;
    ButtonStates out = ComputeCallButtonStates(in);
    EXPECT_TRUE(out.bHold);
    EXPECT_TRUE(out.bTransfer);

    // Adds the own extension behind the remote one, so the search has to look past the first entry
    // of the queue.
    queues[kOther].push_back(HoldQueueEntry{kMine, 0, false});
    out = ComputeCallButtonStates(in);
    EXPECT_FALSE(out.bHold);
    EXPECT_FALSE(out.bTransfer);
    // The queue does not matter for a connected call.
    in.selectedState = ECallState::Connected;
    EXPECT_TRUE(ComputeCallButtonStates(in).bHold);

    // The calls menu's Transfer of the held row follows the button, in and out of the queue.
    CallsMenuInputs menu;
    menu.currentStatus = ExtensionConnected;
    menu.bDataLoaded = true;
    menu.selectedRowCount = 1;
    menu.selectedState = ECallState::Holding;
    for (const bool queued : {false, true})
    {
        // The menu gets the answer as a ready flag instead of searching the map, so its caller
        // must work it out. Being queued turns off Transfer but leaves the menu's Hold on, unlike
        // the Hold button, which goes off with Transfer.
        menu.bInHoldQueue = queued;
        const CallsMenuStates items = ComputeCallsMenuStates(menu);
        EXPECT_TRUE(items.bHold);
        EXPECT_EQ(items.bTransfer, !queued);
        EXPECT_FALSE(items.bPark);
    }
}

TEST(CallUiRules, PageIsEnabledOnlyForAnIdleOffHookOrConnectedOwnExtension)
{
    // Runs over every status below EXTENSION_STATUS_COUNT as well as -1, so a status added to the
    // enum is tried at once and is expected to turn Page off.
    for (int status = -1; status < EXTENSION_STATUS_COUNT; ++status)
    {
        CallButtonInputs in = Buttons(kNoCall);
        in.status = status;
        // The record says connected whatever the loop tries. An explicit status must win over it:
        // ringing, for example, has to give off even though the record alone would give on.
        in.ownRecord = Record(kMine, ExtensionConnected);
        const bool expected = status == ExtensionOnHook || status == ExtensionOffHook ||
                              status == ExtensionConnected ||
                              status == -1; // -1 reads the own record, which is connected
        // Page is optional, and an empty one must fail whichever answer is expected. If true is
        // expected, the fallback is false and the comparison fails; if false is expected, the
        // fallback is true and it fails as well.
        EXPECT_EQ(expected, ComputeCallButtonStates(in).page.value_or(!expected)) << status;
    }
}

TEST(CallUiRules, PageFromTheOwnRecordAndItsGaps)
{
    // The own record is not an extension: the status stays -1 and Page is off.
    CallButtonInputs in = Buttons(kNoCall);
    in.status = -1;
    in.ownRecord = CExtensionData();
    // Compared as an optional, because an empty Page and a false one mean different things: false
    // turns the button off, while empty goes with bChanged being false.
    EXPECT_EQ(std::optional<bool>(false), ComputeCallButtonStates(in).page);

    // A loaded site whose local list is empty: Page is off and the rest of the rules still run.
    in = Buttons(ECallState::Connected, ExtensionConnected);
    in.status = -1;
    // The empty list settles Page without the own record, although that record is connected and
    // would otherwise turn Page on.
    in.bLocalListEmpty = true;
    ButtonStates out = ComputeCallButtonStates(in);
    EXPECT_TRUE(out.bChanged);
    EXPECT_EQ(std::optional<bool>(false), out.page);
    EXPECT_TRUE(out.bHangUp);
}

// Nothing loaded together with an empty local list is an answer, not a gap: the result is marked
// as changed and everything is off. NothingChangesWhileTheDataIsNotLoaded differs in having a
// filled list, and there the previous buttons stay.
TEST(CallUiRules, ButtonsAreOffBeforeSignInAndWithNothingToActOn)
{
    // Whatever the faces and the status say: before sign-in (no own extension yet) and while
    // nothing is loaded (the PBX went away and the lists were emptied) every call button is off.
    const struct
    {
        const char* name;
        int myExtension;
        bool dataLoaded, localListEmpty;
        int status;
    } cases[] = {
        {"before sign-in", 0, false, true, -1},
        {"before sign-in, a status given", 0, false, true, ExtensionOnHook},
        {"signed in, the PBX away", kMine, false, true, -1},
        {"signed in, the PBX away, a status given", kMine, false, true, ExtensionOnHook},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (bool parkFace : {true, false})
        {
            CallButtonInputs in = Buttons(kNoCall);
            in.myExtension = c.myExtension;
            in.bDataLoaded = c.dataLoaded;
            in.bLocalListEmpty = c.localListEmpty;
            in.status = c.status;
            in.bParkFlag = parkFace;
            // Something parked would enable Unpark without a selected call, as
            // UnparkNeedsACallParked shows. Setting it here proves that the missing data overrules
            // it.
            in.bAnyParked = true;
            const ButtonStates out = ComputeCallButtonStates(in);
            // The change must be reported, or the window would keep the buttons enabled from
            // before the lists were emptied.
            EXPECT_TRUE(out.bChanged);
            EXPECT_EQ(std::optional<bool>(false), out.page);
            EXPECT_FALSE(out.bPark);
            EXPECT_FALSE(out.bHold || out.bTransfer || out.bVoicemail || out.bHangUp || out.bCancel);
        }
    }

    // Signed in and loaded: Page follows the own extension again (the PBX is back).
    CallButtonInputs in = Buttons(kNoCall);
    // With -1, Page comes from the own record, which the helper set to on hook, so it is on again
    // without an explicit status.
    in.status = -1;
    EXPECT_EQ(std::optional<bool>(true), ComputeCallButtonStates(in).page);
}

// Park acts on the connected call and needs nothing parked beforehand. With any other row the
// button shows Unpark and is enabled only if some call is parked, even when the selected row
// itself is not the parked one.
TEST(CallUiRules, UnparkNeedsACallParked)
{
    // Selected row, something parked -> the face, and whether the Park button is enabled.
    const struct
    {
        ECallState row;
        bool anyParked;
        bool parkFace, enabled;
    } cases[] = {
        {kNoCall, false, false, false},     // Unpark with nothing parked
        {kNoCall, true, false, true},       // Unpark opens the park orbits
        {ECallState::Connected, false, true, true},   // Park the connected call
        {ECallState::Connected, true, true, true},    //
        {ECallState::Parked, true, false, true}, // Unpark that call
        {ECallState::Holding, false, false, false},   //
    };
    for (const auto& c : cases)
    {
        CallButtonInputs in = Buttons(c.row, ExtensionConnected);
        in.bAnyParked = c.anyParked;
        const ButtonStates out = ComputeCallButtonStates(in);
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.row) << " parked " << c.anyParked);
        EXPECT_EQ(c.parkFace, out.bParkFlag);
        EXPECT_EQ(c.enabled, out.bPark);
    }
}

// The rules hold still only if three things meet: no explicit status, data not loaded and a local
// list that is not empty, which the helper sets. The previous faces are then handed back as they
// came.
TEST(CallUiRules, NothingChangesWhileTheDataIsNotLoaded)
{
    CallButtonInputs in = Buttons(ECallState::Connected, ExtensionOffHook);
    in.status = -1;
    in.bDataLoaded = false;
    in.bScreenedTransfer = true;
    // A connected row would turn both faces to true if the rules ran, so false in the result shows
    // that they did not.
    in.bParkFlag = false;
    in.bHoldFlag = false;
    const ButtonStates out = ComputeCallButtonStates(in);
    EXPECT_FALSE(out.bChanged);
    EXPECT_FALSE(out.page.has_value());
    EXPECT_FALSE(out.bParkFlag);
    EXPECT_FALSE(out.bHoldFlag);

    // With an explicit status the rules run all the same.
    in.status = ExtensionOffHook;
    EXPECT_TRUE(ComputeCallButtonStates(in).bChanged);
}

// The next face follows from a numeric code and, for some codes, from the previous flag or the own
// status; the flag then picks a face, and the face with an option picks four bitmaps.
TEST(CallUiRules, FaceFlagsAndBitmaps)
{
    EXPECT_FALSE(NextParkButtonFlag(0, true));
    EXPECT_TRUE(NextParkButtonFlag(1, false));
    EXPECT_FALSE(NextParkButtonFlag(2, false));
    EXPECT_TRUE(NextParkButtonFlag(7, true));
    // For code 0 the own status decides against the previous flag: holding turns false into true,
    // and connected turns true into false. Code 2 stays false even while holding, and code 5 gives
    // true on hook.
    EXPECT_TRUE(NextHoldButtonFlag(0, false, ExtensionHolding));
    EXPECT_FALSE(NextHoldButtonFlag(0, true, ExtensionConnected));
    EXPECT_FALSE(NextHoldButtonFlag(2, false, ExtensionHolding));
    EXPECT_TRUE(NextHoldButtonFlag(5, false, ExtensionOnHook));

    const struct
    {
        EButtonFace face;
        int option;
        // The order of the ids is not the same for every face. Park with option 1 has pressed at
        // 1373, three above its normal 1370, but Hold with option 2 has pressed at 1326, one below
        // its normal 1327. The ids cannot be worked out from the normal one.
        int normal, pressed, focused, disabled;
    } cases[] = {
        {FACE_PARK, 1, 1370, 1373, 1372, 1371},   {FACE_PARK, 0, 917, 920, 919, 918},
        {FACE_UNPARK, 3, 1414, 1417, 1416, 1415}, {FACE_UNPARK, 9, 1008, 1011, 1010, 1009},
        {FACE_HOLD, 2, 1327, 1326, 1329, 1328},   {FACE_HOLD, 4, 910, 909, 912, 911},
        {FACE_UNHOLD, 1, 1394, 1397, 1396, 1395}, {FACE_UNHOLD, -1, 1004, 1007, 1006, 1005},
    };
    for (const auto& c : cases)
    {
        const CButtonImages b = GetButtonFaceBitmaps(c.face, c.option);
        EXPECT_EQ(c.normal, b.m_nNormal) << c.face << "/" << c.option;
        EXPECT_EQ(c.pressed, b.m_nPressed) << c.face << "/" << c.option;
        EXPECT_EQ(c.focused, b.m_nFocused) << c.face << "/" << c.option;
        EXPECT_EQ(c.disabled, b.m_nDisabled) << c.face << "/" << c.option;
    }
    EXPECT_EQ(FACE_UNPARK, ParkButtonFace(false));
    EXPECT_EQ(FACE_UNHOLD, HoldButtonFace(false));
}

// The menu's counterpart to the button table. It also covers what differs with the own status,
// such as a ringing row: Transfer and Voicemail while the own extension rings, only Hang Up while
// it is connected.
TEST(CallUiRules, CallsMenuItemsByState)
{
    const struct
    {
        ECallState row;
        int own;
        bool hold, transfer, voicemail, park, hangUp;
    } cases[] = {
        // Off hook, Hang Up hangs up the own extension, as the button does.
        {kNoCall, ExtensionOffHook, false, false, false, false, true},
        {ECallState::Holding, ExtensionOffHook, true, true, false, false, true},
        {ECallState::Unknown, ExtensionOnHook, false, false, false, false, false},
        {ECallState::VoiceMail, ExtensionOnHook, false, false, false, false, false},
        {ECallState::Ringing, ExtensionRinging, false, true, true, false, false},
        {ECallState::Ringing, ExtensionConnected, false, false, false, false, true},
        {ECallState::Holding, ExtensionOnHook, true, true, false, false, false},
        {ECallState::Connected, ExtensionConnected, true, true, true, true, true},
        {ECallState::Parked, ExtensionOnHook, false, false, false, true, false},
        {ECallState::Initiated, ExtensionOffHook, false, false, false, false, true},
    };
    for (const auto& c : cases)
    {
        CallsMenuInputs in;
        in.currentStatus = c.own;
        in.bOwnInLocalTab = true;
        in.bDataLoaded = true;
        // The menu rules take the number of selected rows, so an absent call must have count 0 as
        // well as the state None.
        in.selectedRowCount = c.row != kNoCall ? 1 : 0;
        in.selectedState = c.row;
        const CallsMenuStates out = ComputeCallsMenuStates(in);
        SCOPED_TRACE(static_cast<int>(c.row));
        EXPECT_TRUE(out.bChanged);
        EXPECT_EQ(c.hold, out.bHold);
        EXPECT_EQ(c.transfer, out.bTransfer);
        EXPECT_EQ(c.voicemail, out.bVoicemail);
        EXPECT_EQ(c.park, out.bPark);
        EXPECT_FALSE(out.bCancel);
        EXPECT_EQ(c.hangUp, out.bHangUp);
    }
}

// The menu waits on other conditions than the buttons do. An own extension in the local tab holds
// the items back until its data is loaded, even though a current status is given.
TEST(CallUiRules, CallsMenuKeepsItsItemsUntilTheOwnExtensionsDataIsLoaded)
{
    CallsMenuInputs in;
    in.currentStatus = ExtensionConnected;
    in.selectedRowCount = 1;
    in.selectedState = ECallState::Connected;
    in.bOwnInLocalTab = true;
    EXPECT_FALSE(ComputeCallsMenuStates(in).bChanged);
    // Not in the local tab: the rules run even before the data is loaded.
    in.bOwnInLocalTab = false;
    const CallsMenuStates out = ComputeCallsMenuStates(in);
    EXPECT_TRUE(out.bChanged);
    EXPECT_TRUE(out.bPark);
}

TEST(CallUiRules, CallsMenuTextsAndOpening)
{
    // Unpark needs a single selected row that is parked, and an own extension that is not itself
    // parked. The next three lines each break one of these conditions and get Park.
    EXPECT_EQ(IDS_MENU_UNPARK, GetParkMenuTextId(1, ECallState::Parked, ExtensionOnHook));
    EXPECT_EQ(IDS_MENU_PARK, GetParkMenuTextId(2, ECallState::Parked, ExtensionOnHook));
    EXPECT_EQ(IDS_MENU_PARK, GetParkMenuTextId(1, ECallState::Parked, ExtensionParked));
    EXPECT_EQ(IDS_MENU_PARK, GetParkMenuTextId(1, ECallState::Connected, ExtensionOnHook));
    EXPECT_EQ(IDS_MENU_UNHOLD, GetHoldMenuTextId(1, ECallState::Holding, ExtensionConnected));
    // An own extension that is holding gets Hold even for a held row, in line with the Hold face
    // of the button in HoldFaceFollowsTheOwnExtensionOnlyForAHeldRow.
    EXPECT_EQ(IDS_MENU_HOLD, GetHoldMenuTextId(1, ECallState::Holding, ExtensionHolding));
    EXPECT_EQ(IDS_MENU_HOLD, GetHoldMenuTextId(0, ECallState::Holding, ExtensionOnHook));
    EXPECT_EQ(IDS_MENU_HOLD, GetHoldMenuTextId(1, ECallState::Parked, ExtensionOnHook));
    // With no row selected the id is 0, meaning no menu, so a caller has to check for it before
    // loading one.
    EXPECT_EQ(0u, GetCallsListContextMenu(0));
    EXPECT_EQ(static_cast<UINT>(IDR_MENU_CALLS), GetCallsListContextMenu(2));
}

TEST(CallUiRules, SelectedEntryPredicates)
{
    const struct
    {
        CExtensionData data;
        // The predicates are independent of each other. The entry with number 11 is neither mine
        // nor "not local", so a false notLocal does not prove that an entry is a local extension.
        // Likewise a ringing remote extension is enabled and online but cannot be redirected.
        bool mine, notLocal, redirect, enabled, online;
    } cases[] = {
        {Record(kMine, ExtensionOnHook, true), true, false, false, true, true},
        {Record(kOther, ExtensionRinging, true), false, false, true, true, true},
        {Record(kOther, ExtensionDND), false, false, false, false, false},
        {Record(kOther, ExtensionNotRegistered), false, false, false, false, false},
        {Record(kOther, ExtensionNotActive), false, false, false, false, false},
        {Record(kOther, ExtensionInvalid), false, false, false, false, false},
        {Record(kOther, ExtensionUnknown), false, false, false, false, false},
        {Record(kRemote, ExtensionRinging, true), false, true, false, true, true},
        {Record(kRingGroup, 0), false, true, false, true, false},
        {Record(kRingGroup, 1), false, true, false, false, false},
        {Record(11, 0), false, false, false, false, false}, // a line
    };
    for (const auto& c : cases)
    {
        SelectedExtensionInputs in{true, true, c.data, kMine};
        SCOPED_TRACE(c.data.m_url);
        EXPECT_EQ(c.mine, IsSelectedExtensionMine(in));
        EXPECT_EQ(c.notLocal, IsSelectedExtensionNotLocalExtension(in));
        EXPECT_EQ(c.redirect, SelectedExtensionCanBeRedirected(in));
        EXPECT_EQ(c.enabled, IsSelectedExtensionEnabled(in));
        EXPECT_EQ(c.online, IsSelectedExtensionOnline(in));
        // Without a selection or loaded data every predicate is false.
        for (const auto& gap : {SelectedExtensionInputs{false, true, c.data, kMine},
                                SelectedExtensionInputs{true, false, c.data, kMine}})
        {
            // The gaps reuse the same record, so predicates that were true a moment ago must turn
            // false from the missing selection or data alone.
            EXPECT_FALSE(IsSelectedExtensionMine(gap));
            EXPECT_FALSE(IsSelectedExtensionNotLocalExtension(gap));
            EXPECT_FALSE(SelectedExtensionCanBeRedirected(gap));
            EXPECT_FALSE(IsSelectedExtensionEnabled(gap));
            EXPECT_FALSE(IsSelectedExtensionOnline(gap));
        }
    }
    EXPECT_TRUE(IsIncomingCall(ExtensionRinging));
    EXPECT_FALSE(IsIncomingCall(ExtensionConnected));
}

TEST(CallUiRules, ExtensionContextMenu)
{
    // Without a selection the record is ignored, although it is a valid online extension, and the
    // menu for sorting is chosen.
    SelectedExtensionInputs in{false, true, Record(kOther, ExtensionOnHook, true), kMine};
    EXPECT_EQ(static_cast<UINT>(IDR_MENU_SORT), ComputeExtensionMenuStates(in, true).menu);

    in.bHasSelection = true;
    // The own extension gets the chat menu in place of the general one, so the Call, Chat and
    // Redirect table below uses other entries only.
    in.data = Record(kMine, ExtensionOnHook, true);
    EXPECT_EQ(static_cast<UINT>(IDR_MENU_CHAT), ComputeExtensionMenuStates(in, true).menu);

    const struct
    {
        CExtensionData data;
        // Each item has its own condition. Chat needs a local extension that is online, so do not
        // disturb leaves it on while turning Call off. Redirect needs a ringing local extension
        // and works while it is offline.
        bool call, chat, redirect;
    } cases[] = {
        {Record(kRemote, ExtensionOnHook, true), true, false, false},
        {Record(kRingGroup, 3), true, false, false},
        {Record(kOther, ExtensionOnHook, true), true, true, false},
        {Record(kOther, ExtensionOnHook, false), true, false, false},
        {Record(kOther, ExtensionRinging, false), true, false, true},
        {Record(kOther, ExtensionDND, true), false, true, false},
    };
    for (const auto& c : cases)
    {
        in.data = c.data;
        SCOPED_TRACE(::testing::Message() << c.data.m_url << "/" << c.data.m_status);
        for (bool defaultCall : {true, false})
        {
            const ExtensionMenuStates out = ComputeExtensionMenuStates(in, defaultCall);
            EXPECT_EQ(static_cast<UINT>(IDR_MENU_EXTENSIONS), out.menu);
            EXPECT_EQ(c.call, out.bCall);
            EXPECT_EQ(c.chat, out.bChat);
            EXPECT_EQ(c.redirect, out.bRedirect);
            // The default item is a position, 0 for Call and 1 for Chat, taken from the preference
            // alone. With do not disturb and Call preferred it is still 0, although Call is
            // disabled.
            EXPECT_EQ(defaultCall ? 0 : 1, out.defaultItem);
        }
    }
    EXPECT_EQ(EXT_DBLCLK_CALL, GetExtensionDoubleClickAction(true));
    EXPECT_EQ(EXT_DBLCLK_CHAT, GetExtensionDoubleClickAction(false));
}

TEST(CallUiRules, DoubleClickOnTheCallsList)
{
    const struct
    {
        ECallState text;
        ECallsDblClkAction action;
        const char* log;
    } cases[] = {
        {ECallState::Ringing, CALLS_DBLCLK_NONE, ""},
        {ECallState::Parked, CALLS_DBLCLK_UNPARK, "Unparking call with 1005"},
        {ECallState::Holding, CALLS_DBLCLK_PICKUP, "Unholding call with 1005"},
        {ECallState::Connected, CALLS_DBLCLK_HOLD, "Holding connected call with 1005"},
        {ECallState::Initiated, CALLS_DBLCLK_NONE, ""},
    };
    for (const auto& c : cases)
    {
        // In the working combination the second flag is false and the other three are true. Each
        // of the four gaps below flips exactly one of them for a connected call, which would
        // otherwise be put on hold.
        CallsDblClkInputs in{true, false, true, true, 1005, c.text};
        const CallsDblClkDecision out = DecideCallsListDoubleClick(in);
        EXPECT_EQ(c.action, out.action) << static_cast<int>(c.text);
        EXPECT_EQ(CString(c.log), out.logText) << static_cast<int>(c.text);
        // The party is filled in only together with an action. A ringing call gives 0 although
        // 1005 was passed in, so callers should look at the action first.
        EXPECT_EQ(c.action == CALLS_DBLCLK_NONE ? 0 : 1005, out.party) << static_cast<int>(c.text);
    }
    // Nothing happens before the window can act.
    for (const CallsDblClkInputs& gap : {CallsDblClkInputs{false, false, true, true, 1005, ECallState::Connected},
                                         CallsDblClkInputs{true, true, true, true, 1005, ECallState::Connected},
                                         CallsDblClkInputs{true, false, false, true, 1005, ECallState::Connected},
                                         CallsDblClkInputs{true, false, true, false, 1005, ECallState::Connected}})
        EXPECT_EQ(CALLS_DBLCLK_NONE, DecideCallsListDoubleClick(gap).action);
}
