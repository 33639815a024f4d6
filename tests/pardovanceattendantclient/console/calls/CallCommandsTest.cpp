// The call command senders: the Command message each one builds (sub-code, element types and
// order), the waits they ask for, and the checks that refuse an action with a box and send nothing.
#include "CallTestSupport.h"

#include <functional>
#include <string>
#include <variant>

namespace
{
using namespace calltest;
using namespace ConsoleProtocol;

// One row of the table: the action to run and the check for the message it has to send.
struct SenderCase
{
    const char* name;
    std::function<void(CMyCalls&)> act;
    // A callable check: it is given the sent message and tells whether that carries the expected
    // record.
    ExpectedMessage command; // the one Command message
};

// Extensions go by two numbers: the id 11001 belongs to the operator's own extension 201, and
// 11002 to 202. Dialling sends the number as text, while pickup and forward send ids. A blind
// transfer given the id 11002 sends it as the text "11002".
TEST_F(CallCommands, EachSenderBuildsItsCommand)
{
    // The order of arguments and of fields differs. BlindTransferHeld(11002, 11) takes the target
    // first but sends first = 11, the held party, and second = 11002. BlindTransferParked(503,
    // "11002") takes the slot first but sends first = 11002, the target, and second = 503.
    // Swapping either pair would move the wrong party.
    const std::vector<SenderCase> cases = {
        {"dial internal", [](CMyCalls& c) { c.GetCommands().SendDial("202", 0, false); },
         Expect(SCommandDial{.extension = 11001, .number = "202"})},
        {"dial external", [](CMyCalls& c) { c.GetCommands().SendDial("96135551234", 0, true); },
         Expect(SCommandDial{.extension = 11001, .number = "96135551234", .external = 1})},
        {"plain flash", [](CMyCalls& c) { c.GetCommands().SendFlash(0, 0); }, Expect(SCommandFlash{.extension = 11001})},
        {"flash digit", [](CMyCalls& c) { c.GetCommands().SendFlash(5, 0); },
         Expect(SCommandFlash{.extension = 11001, .digit = 5})},
        {"hang up", [](CMyCalls& c) { c.OnButtonHungup(); }, Expect(SCommandHangup{.extension = 11001})},
        {"pickup", [](CMyCalls& c) { c.GetCommands().SendPickupMessage(11003); },
         Expect(SCommandPickup{.first = 11001, .second = 11003})},
        {"pickup of a line", [](CMyCalls& c) { c.GetCommands().SendPickupMessage(12); },
         Expect(SCommandPickup{.first = 11001, .second = 12})},
        {"blind transfer text", [](CMyCalls& c) { c.GetCommands().BlindTransfer(CString("*202")); },
         Expect(SCommandBlindTransfer{.extension = 11001, .target = "*202"})},
        {"blind transfer id", [](CMyCalls& c) { c.GetCommands().BlindTransfer(11002); },
         Expect(SCommandBlindTransfer{.extension = 11001, .target = "11002"})},
        {"forward held to extension", [](CMyCalls& c) { EXPECT_TRUE(c.GetCommands().BlindTransferHeld(11002, 11)); },
         Expect(SCommandForward{.first = 11, .second = 11002})},
        {"forward held to ring group", [](CMyCalls& c) { EXPECT_TRUE(c.GetCommands().BlindTransferHeld(30000, 11003)); },
         Expect(SCommandForward{.first = 11003, .second = 30000})},
        {"transfer parked text",
         [](CMyCalls& c) { EXPECT_TRUE(c.GetCommands().BlindTransferParked(503, CString("11002"))); },
         Expect(SCommandTransferParked{.first = 11002, .second = 503})},
        {"transfer parked id", [](CMyCalls& c) { EXPECT_TRUE(c.GetCommands().BlindTransferParked(500, 11004)); },
         Expect(SCommandTransferParked{.first = 11004, .second = 500})},
    };
    for (const SenderCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        // Drops what the earlier cases sent, so the count of 1 below belongs to this case alone.
        ClearSent();
        test.act(m_model->GetMyCalls());
        std::vector<CQWDMessage> sent = SentAll();
        // An ASSERT, since the next lines read sent[0]. When it fails it leaves the whole test, so
        // the remaining cases do not run.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].GetId(), Command);
        EXPECT_TRUE(test.command(sent[0]));
        // The boxes are not cleared in this loop, so a box shown by one case also fails the cases
        // after it.
        EXPECT_TRUE(m_view.m_boxes.empty());
    }
}

TEST_F(CallCommands, DelaysFollowTheSendAndZeroWaitsNot)
{
    // The wait is the last argument of SendFlash but the middle one of SendDial.
    m_model->GetMyCalls().GetCommands().SendFlash(0, 1000);
    m_model->GetMyCalls().GetCommands().SendDial("202", 250, false);
    m_model->GetMyCalls().GetCommands().SendFlash(3, 0);
    m_model->GetMyCalls().GetCommands().SendDial("203", 0, false);
    // Events() gives messages and waits in the order they happened. Four sends give only two
    // waits, 1000 and 250, because a wait of 0 leaves no entry, and each wait stands after its own
    // message.
    EXPECT_EQ(Events(),
              (std::vector<std::string>{Event(SCommandFlash{.extension = 11001}), Pause(1000),
                                        Event(SCommandDial{.extension = 11001, .number = "202"}), Pause(250),
                                        Event(SCommandFlash{.extension = 11001, .digit = 3}),
                                        Event(SCommandDial{.extension = 11001, .number = "203"})}));
}

TEST_F(CallCommands, DialNumberRecordsTheName)
{
    // The arguments are the external flag, the name and the number. The flag arrives as external =
    // 1; the internal call below leaves the field at its default.
    m_model->GetMyCalls().DialNumber(true, "ACME Corp", "96135551234");
    ASSERT_EQ(Sent(Command).size(), 1u);
    EXPECT_TRUE(
        IsRecord(Sent(Command)[0], SCommandDial{.extension = 11001, .number = "96135551234", .external = 1}));
    // The name becomes the dialled party once the PBX reports the own extension's new call.
    m_model->GetMyCalls().DialNumber(false, "", "203");
    // Nothing was cleared in between, so the second command stands at index 1.
    EXPECT_TRUE(IsRecord(Sent(Command)[1], SCommandDial{.extension = 11001, .number = "203"}));
}

TEST_F(CallCommands, UnparkPicksUpTheParkedPartyOfAKnownSlotOnly)
{
    // Slot 503 gets an extension and slot 504 a line, to show that unparking treats both kinds of
    // party alike.
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 11003, .slot = 503}));
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 12, .slot = 504}));
    ClearSent();
    // The slot itself is not sent. It is looked up to find the parked party, who is then picked
    // up: 503 leads to 11003, so the command is a pickup of 11003 by 11001.
    m_model->GetMyCalls().SendUnparkMessage(503);
    m_model->GetMyCalls().SendUnparkMessage(504);
    m_model->GetMyCalls().SendUnparkMessage(505); // nothing parked there
    m_model->GetMyCalls().SendUnparkMessage(510); // not a park slot
    m_model->GetMyCalls().SendUnparkMessage(0);
    std::vector<CQWDMessage> sent = SentAll();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(IsRecord(sent[0], SCommandPickup{.first = 11001, .second = 11003}));
    EXPECT_TRUE(IsRecord(sent[1], SCommandPickup{.first = 11001, .second = 12}));
    // An unpark that finds no party stays silent, unlike the refused transfers below, which show a
    // box.
    EXPECT_TRUE(m_view.m_boxes.empty());
}

// One refused transfer: the slot and target to try, and the box that has to appear.
struct ParkedRefusal
{
    int slot; // the parked call's slot, 0 when not known
    const char* target;
    // The id of the message expected in the box.
    UINT string;
    // The full wording where the slot number has to appear in it; null where the row gives the id
    // only.
    const char* text;
};

TEST_F(CallCommands, TransferOfAParkedCallRefusesAnUnknownOrInvalidSlotOrTarget)
{
    // Each row has just one thing wrong, so the box points to its cause: a bad slot comes with the
    // good target 11002, a bad target with the good slot 503. Slot 0 means unknown and has its own
    // message. 499 lies just below 500, a slot accepted elsewhere, and 5120 must be shown in full.
    // The target 96135551234 is above 2147483647, the largest 32-bit signed number.
    const std::vector<ParkedRefusal> cases = {
        {0, "11002", IDS_PARK_SLOT_UNKNOWN, nullptr},
        {512, "11002", IDS_PARK_SLOT_INVALID, "Operation cannot be completed: The park slot 512 is invalid."},
        {5120, "11002", IDS_PARK_SLOT_INVALID, "Operation cannot be completed: The park slot 5120 is invalid."},
        {499, "11002", IDS_PARK_SLOT_INVALID, "Operation cannot be completed: The park slot 499 is invalid."},
        {-1, "11002", IDS_PARK_SLOT_INVALID, "Operation cannot be completed: The park slot -1 is invalid."},
        // The target goes on the wire as a number: a text that is none, or too long for one, is
        // refused rather than sent as another party.
        {503, "", IDS_TARGET_NOT_AVAILABLE, nullptr},
        {503, "20x", IDS_TARGET_NOT_AVAILABLE, nullptr},
        {503, "96135551234", IDS_TARGET_NOT_AVAILABLE, nullptr},
    };
    for (const ParkedRefusal& test : cases)
    {
        SCOPED_TRACE(std::to_string(test.slot) + " / " + test.target);
        // Boxes and messages both start empty for each row, so a box from the row before cannot
        // pass for this one.
        m_view.m_boxes.clear();
        ClearSent();
        EXPECT_FALSE(m_model->GetMyCalls().GetCommands().BlindTransferParked(test.slot, CString(test.target)));
        // The null text is turned into an empty CString here, so no string is built from a null
        // pointer.
        ExpectBox(test.string, test.text ? CString(test.text) : CString());
        EXPECT_TRUE(SentAll().empty());
    }
}

TEST_F(CallCommands, ForwardOfAHeldCallRefusesATargetThatIsNoExtensionOrRingGroup)
{
    // These are no target, a line, a park slot, a number beyond the ring group id 30000 used
    // above, and a negative one. The held party 11 is the same each time, so only the target can
    // cause the refusal.
    for (int target : {0, 12, 503, 40000, -1})
    {
        SCOPED_TRACE(target);
        m_view.m_boxes.clear();
        EXPECT_FALSE(m_model->GetMyCalls().GetCommands().BlindTransferHeld(target, 11));
        ExpectBox(IDS_TARGET_NOT_AVAILABLE);
    }
    // Checked once after the loop: nothing is cleared inside it, so a message sent for one of the
    // targets would still be here.
    EXPECT_TRUE(SentAll().empty());
}

TEST_F(CallCommands, RedirectOfARingingCallOnlyWhileTheOwnExtensionRings)
{
    OwnStatus(ExtensionRinging);
    // The redirect below depends on this state, so the test stops here if the status report was
    // not taken in.
    ASSERT_EQ(m_model->GetMyCalls().GetCurrentStatus(), ExtensionRinging);
    // Cleared after the status report, so that only what the transfer sends is counted.
    ClearSent();
    EXPECT_TRUE(m_model->GetMyCalls().GetCommands().BlindTransferRinging(11, 11002));
    ASSERT_EQ(Sent(Command).size(), 1u);
    // The extension field carries the ringing party 11 and not the own extension, as it does in
    // the other commands; the target's id goes as text.
    EXPECT_TRUE(IsRecord(Sent(Command)[0], SCommandRedirect{.extension = 11, .target = "11002"}));

    // The call and target stay the same as in the accepted case, so the own extension's state
    // alone makes the difference.
    for (int status : {ExtensionConnected, ExtensionOffHook, ExtensionOnHook, ExtensionHolding})
    {
        SCOPED_TRACE(status);
        OwnStatus(status);
        ClearSent();
        m_view.m_boxes.clear();
        EXPECT_FALSE(m_model->GetMyCalls().GetCommands().BlindTransferRinging(11, 11002));
        ExpectBox(IDS_CANNOT_TRANSFER_OWN_CALL);
        EXPECT_TRUE(Sent(Command).empty());
    }
}

TEST_F(CallCommands, RefusalsUseTheAdministrationCaptionInWizardMode)
{
    // Set before the refusal, as the caption has to be chosen when the box is shown. Target 0 is
    // simply a quick way to be refused.
    m_model->SetWizardMode(true);
    EXPECT_FALSE(m_model->GetMyCalls().GetCommands().BlindTransferHeld(0, 11));
    ASSERT_EQ(m_view.m_boxes.size(), 1u);
    EXPECT_EQ(m_view.m_boxes[0].caption, "Halvendrix Console Communications Manager Administration");
}

TEST_F(CallCommands, HangUpDropsTheRowOfACallInitiatedToAnExtensionOnly)
{
    // The number is set first; the status report that follows then makes the row for the initiated
    // call.
    m_model->GetMyCalls().SetNumberBeingDialled("11003");
    OwnStatus(ExtensionDialPickupRing);
    ASSERT_EQ(m_model->GetMyCalls().GetMyCallsList().GetItemCount(), 1);
    ClearSent();
    // For a call to an extension the row and the last dialled number go at once, with no report
    // from the PBX in between.
    m_model->GetMyCalls().OnButtonHungup();
    EXPECT_EQ(m_model->GetMyCalls().GetMyCallsList().GetItemCount(), 0);
    EXPECT_EQ(m_model->GetMyCalls().GetLastDialledNumber(), "");
    ASSERT_EQ(Sent(Command).size(), 1u);
    EXPECT_TRUE(IsRecord(Sent(Command)[0], SCommandHangup{.extension = 11001}));

    // An outside call's row waits for the PBX to report the end of the call.
    m_model->GetMyCalls().SetNumberBeingDialled("5550123");
    OwnStatus(ExtensionDialPickupRing);
    ASSERT_EQ(m_model->GetMyCalls().GetMyCallsList().GetItemCount(), 1);
    m_model->GetMyCalls().OnButtonHungup();
    // The row is still there although the hang-up was sent, because 5550123 is not an extension.
    EXPECT_EQ(m_model->GetMyCalls().GetMyCallsList().GetItemCount(), 1);
    // Nothing was cleared since the first hang-up, so 2 means that each press sent exactly one
    // command.
    EXPECT_EQ(Sent(Command).size(), 2u);
}

// The call buttons and menu commands, on the standard site with the operator at 201 (11001).
TEST_F(CallButtons, HoldFlashesAConnectedCallAndRetrievesAHeldOne)
{
    // One connected call: a plain flash without a wait.
    CallInfo(RelationshipConnected, 11, CallTypeInbound, "ACME Corp", "6135551234");
    ClearSent();
    // The test selects no row itself; with a single call, Hold acts on that one.
    m_model->GetMyCalls().GetActions().OnButtonHold();
    EXPECT_EQ(Events(), (std::vector<std::string>{Event(SCommandFlash{.extension = 11001})}));

    // A second call held and selected while the first is connected: hold the current one, wait a
    // second, take the held one back; the own record shows it at once.
    OwnStatus(ExtensionConnected);
    CallInfo(RelationshipHolding, 12, CallTypeInbound, "Bob", "6135550000");
    ASSERT_EQ(m_model->GetMyCalls().GetMyCallsList().GetItemCount(), 2);
    // Rows are found by their party, so the test does not rely on where the second call was put in
    // the list.
    int held = CallsRowOf(*m_model, 12);
    m_model->GetMyCalls().GetMyCallsList().SetSelectedRow(held);
    ClearSent();
    // The recorded waits are cleared along with the messages, so Events() holds only what this
    // press causes.
    m_pauses.clear();
    m_pauseAt.clear();
    m_model->GetMyCalls().GetActions().OnButtonHold();
    EXPECT_EQ(Events(), (std::vector<std::string>{Event(SCommandFlash{.extension = 11001}), Pause(1000),
                                                  Event(SCommandPickup{.first = 11001, .second = 12})}));
    // No message from the PBX came in after the press, so these values were written by the
    // button's own code, taken from the row of the held call.
    EXPECT_EQ(Own().m_connectedTo, 12);
    EXPECT_EQ(Own().m_callerName, "Bob");
    // Compared with the row's cell and not with the number as reported, so the record has to carry
    // it in the form the list shows.
    EXPECT_EQ(Own().m_callerNumber, CallsCell(*m_model, held, 2));
    // The local tab's row shows it too.
    int localRow = -1;
    // A row index belongs to one tab, so the own extension is looked up again on tab 1. The ASSERT
    // keeps a localRow of -1 from being used.
    ASSERT_TRUE(m_model->GetSiteModel().FindExtIndexFor(1, 11001, localRow));
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionData(1, localRow).m_connectedTo, 12);

    // Two rows, none selected: nothing.
    m_model->GetMyCalls().GetMyCallsList().SetSelectedRow(-1);
    ClearSent();
    // With two calls and no selection there is no telling which one is meant, so neither a flash
    // nor a pickup may go out.
    m_model->GetMyCalls().GetActions().OnButtonHold();
    EXPECT_TRUE(SentAll().empty());
}

TEST_F(CallButtons, HoldOfASingleHeldCallPicksItUpWithoutAFlashAndOtherStatesDoNothing)
{
    CallInfo(RelationshipHolding, 11, CallTypeInbound);
    ClearSent();
    m_model->GetMyCalls().GetActions().OnButtonHold();
    // There is no connected call to put on hold first, so the pickup goes out alone, with neither
    // the flash nor the one-second wait of the test above.
    EXPECT_EQ(Events(), (std::vector<std::string>{Event(SCommandPickup{.first = 11001, .second = 11})}));

    m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = 11}));
    CallInfo(RelationshipRinging, 12, CallTypeInbound);
    // The held call stays selected (its row is kept); the operator chooses the ringing one.
    CMyCallsRows& rows = m_model->GetMyCalls().GetMyCallsList();
    // Party 11 is still selected after the message that removed it, so without the next line Hold
    // would act on the held call again.
    EXPECT_EQ(rows.GetItemData(rows.GetSelectedRow()), 11);
    rows.SetSelectedRow(rows.FindItemByData(12));
    ClearSent();
    m_model->GetMyCalls().GetActions().OnButtonHold();
    // A ringing call can be neither held nor retrieved, so the press sends nothing.
    EXPECT_TRUE(SentAll().empty());

    // From here the button is refused with a box, whatever call is selected.
    m_model->GetMyCalls().GetConferenceInfo().SetConferencedExts(11002, 11003);
    m_model->GetMyCalls().GetActions().OnButtonHold();
    ExpectBox(IDS_NOT_VALID_IN_CONFERENCE);
    // Nothing was cleared after the first press, so this covers the ringing call and the
    // conference together.
    EXPECT_TRUE(SentAll().empty());
}

TEST_F(CallButtons, TheSelectedCallStaysSelectedWhileReportsArriveForItAndOthersUntilItEnds)
{
    CMyCallsRows& rows = m_model->GetMyCalls().GetMyCallsList();
    // Gives the selected call's party and not its row, because row indexes shift when a row above
    // goes. -1 means that nothing is selected.
    auto selectedParty = [&] { return rows.GetSelectedRow() < 0 ? -1 : rows.GetItemData(rows.GetSelectedRow()); };
    // Looks at the last set of call actions the view was given, and counts as off when it was
    // given none.
    auto transfer = [&] { return !m_view.m_callActions.empty() && m_view.m_callActions.back().buttons.bTransfer; };
    OwnStatus(ExtensionConnected);
    CallInfo(RelationshipConnected, 11, CallTypeInbound, "Alice", "6135551234");
    CallInfo(RelationshipRinging, 12, CallTypeInbound, "Bob", "6135550100");
    // The first call was selected as it came; the operator chooses it again all the same.
    rows.SetSelectedRow(rows.FindItemByData(11));
    // Setting the row does not stand for a whole click; the test also tells the actions that the
    // selection changed.
    m_model->GetMyCalls().GetActions().OnCallSelectionChanged();
    ASSERT_EQ(selectedParty(), 11);
    ASSERT_TRUE(transfer());

    // Reports for it, for the other call, for a new call and for other parties: the selection and
    // what it allows stay.
    const std::vector<std::function<void()>> reports = {
        [&] { CallInfo(RelationshipConnected, 11, CallTypeInbound, "Alice", "6135551234"); },
        [&] { CallInfo(RelationshipRinging, 12, CallTypeInbound, "Bob", "6135550100"); },
        [&] { CallInfo(RelationshipRinging, 13, CallTypeInbound, "Carol", "6135550111"); },
        [&] {
            // Reports a status of another extension, which has no part in either call.
            m_model->OnMessage(MessageOf(SExtensionStatusChanged{.entries = {{11002, ExtensionRinging}}}));
        },
        [&] { OwnStatus(ExtensionConnected); },
        [&] { m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = 12})); }, // a row before it goes
        [&] { CallInfo(RelationshipConnected, 11, CallTypeInbound, "Alice", "6135551234"); },
    };
    for (size_t i = 0; i < reports.size(); ++i)
    {
        // Names the failing report by its index from 0: 5, for example, is the removal of party
        // 12.
        SCOPED_TRACE(i);
        reports[i]();
        // Checked after every report and not only at the end, so a selection that is lost and
        // later restored is caught too.
        EXPECT_EQ(selectedParty(), 11);
        EXPECT_TRUE(transfer());
        // The selected row must also keep its state; a report for a ringing call must not be
        // written into it.
        EXPECT_EQ(rows.GetCallState(rows.GetSelectedRow()), ECallState::Connected);
    }

    // The call ends: nothing is selected, and what needs a call is off.
    m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = 11}));
    EXPECT_EQ(rows.FindItemByData(11), -1);
    // The call from party 13 is still in the list, but the selection does not pass to it by
    // itself.
    EXPECT_EQ(selectedParty(), -1);
    EXPECT_FALSE(transfer());
    // Reading back() is allowed because transfer() was true earlier, so the view has been given at
    // least one set of actions.
    EXPECT_FALSE(m_view.m_callActions.back().bCallsMenu);
}

// One press of the park button: the own state, the party to park and all that has to be sent.
struct ParkCase
{
    const char* name;
    int ownStatus;
    // 11 is a line; 11002 is an extension and so gets the notice.
    int parkee;
    // The order counts: the notice goes before the park and the request for the slot after it.
    std::vector<std::string> events;
};

// The own state picks how the call is parked: connected sends the park command, holding dials
// "*510", and ringing parks nothing. The parkee decides on the messages around it: an extension
// gets the notice first, and the slot is asked for only after a park was really sent. For a line
// the park command goes alone.
TEST_F(CallButtons, ParkTellsAnExtensionParkeeBeforeAndAsksForItsSlotAfter)
{
    const std::vector<ParkCase> cases = {
        {"connected, extension parkee",
         ExtensionConnected,
         11002,
         {Event(SYouGotParkedNotificationRequest{
              .parkedExtension = 11002, .callStatus = 4, .connectedTo = 11001, .connectionType = 1}),
          Event(SCommandPark{.extension = 11001}), Event(SWaitingForParkNotification{.flag = 11002})}},
        {"holding, extension parkee",
         ExtensionHolding,
         11002,
         {Event(SYouGotParkedNotificationRequest{
              .parkedExtension = 11002, .callStatus = 4, .connectedTo = 11001, .connectionType = 1}),
          Event(SCommandDial{.extension = 11001, .number = "*510"}),
          Event(SWaitingForParkNotification{.flag = 11002})}},
        {"connected, line parkee", ExtensionConnected, 11, {Event(SCommandPark{.extension = 11001})}},
        {"ringing, extension parkee",
         ExtensionRinging,
         11002,
         {Event(SYouGotParkedNotificationRequest{
             .parkedExtension = 11002, .callStatus = 4, .connectedTo = 11001, .connectionType = 1})}},
    };
    for (const ParkCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        CallInfo(RelationshipConnected, test.parkee, test.parkee == 11 ? CallTypeInbound : CallTypeIntercom);
        OwnStatus(test.ownStatus);
        ClearSent();
        // True asks to park the call; false, used in the next test, opens the unpark dialog.
        m_model->GetMyCalls().GetActions().OnButtonPark(true);
        EXPECT_EQ(Events(), test.events);
        // Ends this case's call so that the next one does not start with it still reported.
        m_model->OnMessage(MessageOf(SRemoveMyCall{.otherParty = test.parkee}));
    }
    // Counted over all the cases: parking must not open the unpark dialog in any state.
    EXPECT_EQ(m_view.m_nUnparkDialogs, 0);
}

TEST_F(CallButtons, ParkOfAParkedCallPicksItUpAndTheUnparkButtonOpensTheDialog)
{
    CallInfo(RelationshipParked, 11002, CallTypeIntercom);
    m_model->OnMessage(MessageOf(SParkQueueStatusInfo{.party = 11002, .slot = 503}));
    // The same button parks or picks up depending on this, so the test stops here if the park
    // report was not taken in.
    ASSERT_TRUE(m_model->GetSiteModel().IsParked(11002));
    ClearSent();
    m_model->GetMyCalls().GetActions().OnButtonPark(true);
    // The pickup names the parked party 11002 and not its slot 503.
    EXPECT_EQ(Events(), (std::vector<std::string>{Event(SCommandPickup{.first = 11001, .second = 11002})}));

    // The dialog opens with the orbit of the call selected in my calls chosen, or none.
    CMyCallsRows& rows = m_model->GetMyCalls().GetMyCallsList();
    rows.SetSelectedRow(-1);
    ClearSent();
    m_model->GetMyCalls().GetActions().OnButtonPark(false);
    EXPECT_EQ(m_view.m_nUnparkDialogs, 1);
    // 0 stands for no slot chosen, as no call is selected.
    EXPECT_EQ(m_view.m_nUnparkSelectedSlot, 0);
    EXPECT_TRUE(SentAll().empty());
    rows.SetSelectedRow(rows.FindItemByData(11002));
    m_model->GetMyCalls().GetActions().OnButtonPark(false);
    EXPECT_EQ(m_view.m_nUnparkDialogs, 2);
    // The selected call belongs to party 11002, whom the park report put in slot 503, so the
    // dialog opens with 503.
    EXPECT_EQ(m_view.m_nUnparkSelectedSlot, 503);
    // Opening the dialog sends nothing; this covers both openings, as nothing was cleared between
    // them.
    EXPECT_TRUE(SentAll().empty());

    m_model->GetMyCalls().GetConferenceInfo().SetConferencedExts(11003, 11004);
    // The parked call is still selected, yet no pickup goes out: the conference check comes before
    // the choice between parking and picking up.
    m_model->GetMyCalls().GetActions().OnButtonPark(true);
    ExpectBox(IDS_NOT_VALID_IN_CONFERENCE);
    EXPECT_TRUE(SentAll().empty());
}

TEST_F(CallButtons, CallDialsTheExtensionAndRefusesTheOwnOneOrASecondInitiatedCall)
{
    m_model->GetMyCalls().GetActions().OnExtensionsmenuCall(ExtRow(11001));
    ExpectBox(IDS_NO_ACTION_OWN_EXTENSION);
    EXPECT_TRUE(SentAll().empty());
    // -1 means that no row was chosen; the call has to end there, before the row is used.
    m_model->GetMyCalls().GetActions().OnExtensionsmenuCall(-1);
    EXPECT_TRUE(SentAll().empty());

    // The box for the own extension is removed, as the check below expects none for a good target.
    m_view.m_boxes.clear();
    m_model->GetMyCalls().GetActions().OnExtensionsmenuCall(ExtRow(11002));
    // The row stands for the id 11002, but what is dialled is that extension's number, 202.
    EXPECT_EQ(Events(), (std::vector<std::string>{Event(SCommandDial{.extension = 11001, .number = "202"})}));
    EXPECT_TRUE(m_view.m_boxes.empty());
    // The dialled extension becomes the initiated call once the PBX reports it.
    OwnStatus(ExtensionDialPickupRing);
    // Kept as the id and not as the dialled number 202.
    EXPECT_EQ(m_model->GetMyCalls().GetLastDialledNumber(), "11002");

    ClearSent();
    // A different target than before, so the refusal comes from the call already under way and not
    // from the extension chosen.
    m_model->GetMyCalls().GetActions().OnExtensionsmenuCall(ExtRow(11003));
    // The id is 0 because the wording is compared here, with the first call's extension filled in.
    ExpectBox(0, "You already initiated a call with extension 11002");
    EXPECT_TRUE(SentAll().empty());
}

TEST_F(CallButtons, RedirectMenuAnswersARingingExtensionsCaller)
{
    const int row = ExtRow(11002);
    SetTableStatus(m_model->GetSiteModel(), 11002, ExtensionRinging);
    // Copied after the status was set, so that the copy carries the ringing state. Taken earlier,
    // it would write the old status back when the record is stored.
    CExtensionData ringing = m_model->GetSiteModel().GetExtensionData(0, row);
    // Party 11 is the caller ringing at 11002, and the commands below have to name this party.
    ringing.m_connectedTo = 11;
    m_model->GetSiteModel().SetExtensionRecord(ringing);

    OwnStatus(ExtensionOnHook);
    ClearSent();
    // On hook, the caller 11 is redirected to the own extension 11001. Off hook, the same menu
    // entry picks 11 up instead.
    m_model->GetMyCalls().GetActions().OnExtensionsmenuRedirect(row);
    OwnStatus(ExtensionOffHook);
    m_model->GetMyCalls().GetActions().OnExtensionsmenuRedirect(row);
    EXPECT_EQ(Events(), (std::vector<std::string>{Event(SCommandRedirect{.extension = 11, .target = "11001"}),
                                                  Event(SCommandPickup{.first = 11001, .second = 11})}));

    // In a call, the operator's telephone cannot take it: the telephone system would refuse the
    // pull, so she is told and nothing is sent.
    OwnStatus(ExtensionConnected);
    // Cleared after the own status was reported, so only the menu command can leave a message.
    ClearSent();
    m_view.m_boxes.clear();
    m_model->GetMyCalls().GetActions().OnExtensionsmenuRedirect(row);
    ExpectBox(IDS_OWN_PHONE_CANNOT_TAKE_CALL);
    EXPECT_TRUE(SentAll().empty());

    // The own extension is free again, so it is now the state of 11002 that stops the command.
    OwnStatus(ExtensionOnHook);
    SetTableStatus(m_model->GetSiteModel(), 11002, ExtensionConnected);
    ClearSent();
    m_model->GetMyCalls().GetActions().OnExtensionsmenuRedirect(row);
    m_model->GetMyCalls().GetActions().OnExtensionsmenuRedirect(-1);
    // Covers both calls above: an extension that no longer rings, and no row at all.
    EXPECT_TRUE(SentAll().empty());
}

TEST_F(CallButtons, DoubleClickOnARingingCOLineRedirectsItByItsNumber)
{
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 11, .status = LineRinging, .inbound = 1}));
    m_model->OnMessage(MessageOf(SLineStatusChanged{.lineNumber = 51, .status = LineRinging, .inbound = 1}));
    ClearSent();
    m_model->GetMyCalls().GetActions().OnDblclkListColines(LineRow(11));
    m_model->GetMyCalls().GetActions().OnDblclkListColines(LineRow(51)); // a VoIP line
    m_model->GetMyCalls().GetActions().OnDblclkListColines(LineRow(12)); // not ringing
    m_model->GetMyCalls().GetActions().OnDblclkListColines(-1);
    EXPECT_EQ(Events(),
              (std::vector<std::string>{Event(SCommandRedirect{.extension = 11, .target = "11001"})}));

    // The operator in a call: her telephone cannot take it, and she is told.
    OwnStatus(ExtensionConnected);
    ClearSent();
    m_view.m_boxes.clear();
    m_model->GetMyCalls().GetActions().OnDblclkListColines(LineRow(11));
    ExpectBox(IDS_OWN_PHONE_CANNOT_TAKE_CALL);
    EXPECT_TRUE(SentAll().empty());
}

TEST_F(CallButtons, VoicemailTransfersToTheChosenOrOwnMailbox)
{
    // Without a call the dialog is not even opened, so there is no choice to make for nothing.
    m_model->GetMyCalls().GetActions().OnButtonVoicemail(); // no call
    EXPECT_EQ(m_view.m_nVoicemailDialogs, 0);

    CallInfo(RelationshipConnected, 11, CallTypeInbound);
    ClearSent();
    // The view's result has not been set to IDOK yet, so the dialog is shown and counted but sends
    // nothing.
    m_model->GetMyCalls().GetActions().OnButtonVoicemail(); // cancelled
    EXPECT_EQ(m_view.m_nVoicemailDialogs, 1);
    m_view.m_voicemailResult = IDOK;
    // The operator's own mailbox: the box number is then 201 and the target becomes "*201".
    m_view.m_bVoicemailOwn = true;
    m_model->GetMyCalls().GetActions().OnButtonVoicemail();
    m_view.m_bVoicemailOwn = false;
    // Used only when the own mailbox is not chosen; 203 becomes the target "*203".
    m_view.m_nVoicemailBox = 203;
    m_model->GetMyCalls().GetActions().OnButtonVoicemail();
    // Three presses since the messages were cleared give two transfers, so the cancelled one sent
    // nothing.
    EXPECT_EQ(Events(),
              (std::vector<std::string>{Event(SCommandBlindTransfer{.extension = 11001, .target = "*201"}),
                                        Event(SCommandBlindTransfer{.extension = 11001, .target = "*203"})}));

    ClearSent();
    m_model->GetMyCalls().GetConferenceInfo().SetConferencedExts(11002, 11003);
    // The view would still answer IDOK with box 203, so a press that got past the conference check
    // would send a transfer.
    m_model->GetMyCalls().GetActions().OnButtonVoicemail();
    ExpectBox(IDS_NO_VOICEMAIL_IN_CONFERENCE);
    EXPECT_TRUE(SentAll().empty());
}
} // namespace
