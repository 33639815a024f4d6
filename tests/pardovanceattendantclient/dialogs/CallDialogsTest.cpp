// The call dialogs as the operator uses them: what each accepts and refuses, what it hands back to
// my calls, and that a dialog taken down from outside reports nothing.
#include "CAfterPageDialog.h"
#include "CDDListCtrl.h"
#include "CDigitsEdit.h"
#include "CFilteredEdit.h"
#include "CPVChooseParty.h"
#include "CPageDialog.h"
#include "CSortableListCtrl.h"
#include "CTransferConfirm.h"
#include "CTransferDlgThread.h"
#include "CUnparkDialog.h"
#include "CVoicemailTransfer.h"
#include "ConsoleWindowTestSupport.h"
#include "DialogKit.h"
#include "FakeConsoleHost.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{
// Looks up a child by its numeric id and casts it with dynamic_cast, so an id that is absent or
// belongs to another widget class gives null. Most callers use the result without a check, so the
// id and W have to match the dialog's real control.
template <class W> W* Control(CDialog* dialog, int id)
{
    return dynamic_cast<W*>(dialog->GetDlgItem(id));
}

// Presses a button by its id. The assertion makes a wrong id a test failure that prints the id,
// but in a helper it leaves just Click; the calling test goes on with its next line.
void Click(CDialog* dialog, int id)
{
    auto* button = Control<QAbstractButton>(dialog, id);
    ASSERT_NE(button, nullptr) << id;
    // Qt's click() does nothing on a disabled button, so a refused press leaves no entry in the
    // recorded calls and raises no error here.
    button->click();
}

// My calls as the call windows hand back to them: what each window told, in order.
class RecordingCalls : public ICallWindowsHost
{
public:
    // Writes the kind as a word before the target, for example "held 202". The word is picked by
    // the enum's numeric value, so the table must stay in the order of ETransferKind and needs a
    // new entry if that enum grows past four values.
    void TransferChosen(ETransferKind kind, const CString& target) override
    {
        static const char* const kinds[] = {"blind", "held", "parked", "screened"};
        told.push_back(std::string(kinds[static_cast<int>(kind)]) + " " + target.GetString());
    }
    void TransferCancelled() override { told.push_back("cancel"); }
    void TransferAnswered(bool complete) override { told.push_back(complete ? "complete" : "take back"); }
    void AfterPageChosen(bool hangUp) override { told.push_back(hangUp ? "hang up" : "return"); }

    std::vector<std::string> told;
};

// Shared setup for the transfer dialog. The recorder of calls is held by shared_ptr because the
// dialog's thread is given it too, while each test keeps reading the same list. The host is handed
// over as a plain pointer and, being a fixture member, outlives the threads that the tests hold as
// locals.
class TransferTest : public ::testing::Test
{
protected:
    // Creates the thread suspended, fills in all its settings and then resumes it. The dialog is
    // expected on screen as soon as ResumeThread returns, so a test can type and click straight
    // away without waiting. New settings belong before the resume.
    std::shared_ptr<CTransferDlgThread> Start(int state, int party, bool screenedAllowed = true)
    {
        auto thread = AfxBeginThread<CTransferDlgThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
        thread->SetCalls(calls);
        thread->SetCallState(state);
        thread->SetCallParty(party);
        thread->SetHuntGroups(host.directory.HuntGroups());
        thread->SetScreenedAllowed(screenedAllowed);
        thread->SetHost(&host);
        thread->ResumeThread();
        EXPECT_TRUE(thread->GetDialog()->isVisible());
        return thread;
    }
    const std::vector<std::string>& Told() const { return calls->told; }

    CFakeConsoleHost host;
    std::shared_ptr<RecordingCalls> calls = std::make_shared<RecordingCalls>();
    MessageBoxRecorder boxes;
};
} // namespace

// Call state 5 turns the button 1042 into a transfer of a held call: typing 202 gives "held 202".
// The same button gives other kinds in other states, as the table in the next test shows.
TEST_F(TransferTest, BlindTransferOfAHeldCallHandsBackTheTargetOfAHeldCall)
{
    auto thread = Start(5, 11002);
    CTransferDlg* dialog = thread->GetDialog();
    QTest::keyClicks(Control<QLineEdit>(dialog, 1039), "202");
    Click(dialog, 1042);
    EXPECT_EQ(Told(), std::vector<std::string>{"held 202"});
    // The thread waits to be stopped.
    EXPECT_FALSE(thread->HasEnded());
    // StopDialogThread takes the pointer by reference and clears it, which the check below relies
    // on.
    StopDialogThread(thread);
    EXPECT_EQ(thread, nullptr);
}

// The kind handed back depends on the call state and the button together. Button 1042 gives
// "parked" in state 9 and "blind" in state -1, while 1041 in state 7 gives "screened". The target
// *301 is passed on unchanged in all three.
TEST_F(TransferTest, ResultsByStateAndKind)
{
    struct Case
    {
        int state;
        int button;
        const char* told;
    };
    const Case cases[] = {{9, 1042, "parked *301"}, {-1, 1042, "blind *301"}, {7, 1041, "screened *301"}};
    for (const Case& c : cases)
    {
        // The fixture's recorder lives through the whole loop, so the previous case's entry has to
        // go before the exact comparison below.
        calls->told.clear();
        auto thread = Start(c.state, 11003);
        QTest::keyClicks(Control<QLineEdit>(thread->GetDialog(), 1039), "*301");
        Click(thread->GetDialog(), c.button);
        EXPECT_EQ(Told(), std::vector<std::string>{c.told});
        StopDialogThread(thread);
    }
}

// Walks one dialog through refused targets and ends with an accepted one. Every refusal shows a
// message box, hands nothing back and leaves the dialog open, so the same window can be used for
// the next attempt.
TEST_F(TransferTest, InvalidTargetsKeepTheDialogOpen)
{
    auto thread = Start(7, 11002);
    CTransferDlg* dialog = thread->GetDialog();
    for (const char* text : {"501", "*41", "11"})
    {
        // setText replaces the whole field, so each value is tried by itself; simulated typing
        // would append to the previous one.
        Control<QLineEdit>(dialog, 1039)->setText(text);
        Click(dialog, 1042);
    }
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>(3, "No valid extension has been specified. Please check "
                                          "and try again."));
    EXPECT_TRUE(dialog->isVisible());
    // Outside: a hunt group and a number are both needed.
    Click(dialog, 1453);
    // Switching to an outside number with 1453 also takes away the screened button, although the
    // state and the setting allowed it at the start.
    EXPECT_FALSE(Control<QPushButton>(dialog, 1041)->isEnabled());
    Click(dialog, 1042);
    // The first press had neither hunt group nor number; this one has a hunt group but still no
    // number. Both give the same message, which brings the count to 3 + 2 = 5 boxes.
    Control<QComboBox>(dialog, 1456)->setCurrentIndex(2);
    Click(dialog, 1042);
    EXPECT_EQ(boxes.Texts().back(), "Please select a hunt group and enter a valid phone number.");
    EXPECT_EQ(boxes.Boxes().size(), 5u);
    EXPECT_TRUE(Told().empty());
    // Letters never reach the outside number; the note below it names what was left out.
    QTest::keyClicks(Control<QLineEdit>(dialog, 1119), "55a5,1");
    // Of the six typed characters 5, 5, a, 5, comma and 1, four remain. Real key events are used
    // because the filtering of what the operator types is the point here.
    EXPECT_EQ(Control<QLineEdit>(dialog, 1119)->text(), "5551");
    QLabel* note = Control<CDigitsEdit>(dialog, 1119)->Note();
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text().toStdString(), "Only digits, \"*\" and \"#\" are taken here: \"a\" and \",\" were left out.");
    Click(dialog, 1042);
    // The target handed back is 9 followed by the typed 5551, so the text in the field is not the
    // complete string that my calls receive.
    EXPECT_EQ(Told(), std::vector<std::string>{"blind 95551"});
    StopDialogThread(thread);
}

// With screened transfers switched off, Enter in the extension field falls to the blind transfer.
// The disabled state of 1041 is checked first, since that is what the choice of Enter depends on.
TEST_F(TransferTest, EnterIsBlindWhenScreenedIsNotAllowed)
{
    auto thread = Start(4, 11002, false);
    CTransferDlg* dialog = thread->GetDialog();
    EXPECT_FALSE(Control<QPushButton>(dialog, 1041)->isEnabled());
    QTest::keyClicks(Control<QLineEdit>(dialog, 1039), "401");
    QTest::keyClick(Control<QLineEdit>(dialog, 1039), Qt::Key_Return);
    EXPECT_EQ(Told(), std::vector<std::string>{"blind 401"});
    StopDialogThread(thread);
}

// Escape counts as the operator's cancel and is reported once. Taking the dialog down through
// StopDialogThread is not an answer by the operator, so it adds nothing, even with a valid
// extension already typed.
TEST_F(TransferTest, CancelHandsBackCancelAndAStoppedDialogReportsNothing)
{
    auto thread = Start(7, 11002);
    QTest::keyClick(thread->GetDialog(), Qt::Key_Escape);
    EXPECT_EQ(Told(), std::vector<std::string>{"cancel"});
    StopDialogThread(thread);

    auto stopped = Start(7, 11002);
    QTest::keyClicks(Control<QLineEdit>(stopped->GetDialog(), 1039), "201");
    StopDialogThread(stopped);
    // The single entry is still the "cancel" of the first dialog; the stopped one added none.
    EXPECT_EQ(Told().size(), 1u);
    // Stopping again is harmless.
    StopDialogThread(stopped);
}

// The chooser opened by Browse is modal, so the click on 1045 does not return until it closes. Row
// 4 of the six rows is picked, and its number 401 must then stand in the transfer dialog's own
// field.
TEST_F(TransferTest, BrowseWritesTheChosenNumber)
{
    auto thread = Start(7, 11002);
    CTransferDlg* dialog = thread->GetDialog();
    // The timer is queued before the click because its code has to run inside the chooser's own
    // event loop. Queued afterwards, it would come too late to press OK and the click would not
    // return.
    QTimer::singleShot(0,
                       []
                       {
                           auto* choose = FindShownWindow<CPVChooseParty>();
                           ASSERT_NE(choose, nullptr);
                           EXPECT_EQ(choose->GetList()->GetItemCount(), 6);
                           choose->GetList()->SetItemSelected(4, true);
                           Click(choose, IDOK);
                       });
    Click(dialog, 1045);
    EXPECT_EQ(Control<QLineEdit>(dialog, 1039)->text(), "401");
    StopDialogThread(thread);
}

// The confirm window wants an explicit answer: Enter, Escape and closing the window all leave it
// open and report nothing. Button 1044 reports "take back". Button 1043 starts disabled and
// reports "complete" once SetTransferEnabled(true) has been called before the resume.
TEST(TransferConfirm, OnlyItsButtonsCloseIt)
{
    auto calls = std::make_shared<RecordingCalls>();
    auto thread = AfxBeginThread<CTransferConfirmThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    thread->SetCalls(calls);
    thread->ResumeThread();
    CTransferConfirm* dialog = thread->GetDialog();
    EXPECT_FALSE(Control<QPushButton>(dialog, 1043)->isEnabled());
    QTest::keyClick(dialog, Qt::Key_Return);
    QTest::keyClick(dialog, Qt::Key_Escape);
    dialog->close();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(calls->told.empty());
    Click(dialog, 1044);
    // Unlike the transfer dialog's thread, which waits to be stopped, this one ends by itself once
    // a button has answered.
    EXPECT_TRUE(thread->HasEnded());
    EXPECT_EQ(calls->told, std::vector<std::string>{"take back"});

    auto enabled = AfxBeginThread<CTransferConfirmThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    enabled->SetCalls(calls);
    enabled->SetTransferEnabled(true);
    enabled->ResumeThread();
    Click(enabled->GetDialog(), 1043);
    EXPECT_EQ(calls->told, (std::vector<std::string>{"take back", "complete"}));
    // A second owner is handed to StopDialogThread, which clears just the pointer it is given; the
    // original one keeps the thread object until the test ends.
    std::shared_ptr<CTransferConfirmThread> ended = enabled;
    StopDialogThread(ended); // already ended by itself: returns at once
    EXPECT_EQ(ended, nullptr);
}

// Three refused entries give three equal messages and leave the dialog open, then 501 is taken and
// closes it with IDOK. The second dialog shows the other way out, the own mailbox.
TEST(VoicemailTransfer, AcceptsExtensionsAndMailboxesOnly)
{
    CFakeConsoleHost host;
    MessageBoxRecorder boxes;
    CVoicemailTransfer dialog(&host);
    // DoModal blocks, so the operator's steps are queued first and run inside its event loop. The
    // last step has to close the dialog, otherwise DoModal would not return. Capturing locals by
    // reference works because the dialog ends within this scope. The other modal tests follow the
    // same pattern.
    QTimer::singleShot(0,
                       [&]
                       {
                           auto* edit = Control<QLineEdit>(&dialog, 1039);
                           for (const char* text : {"401", "81", "11"})
                           {
                               edit->setText(text);
                               Click(&dialog, IDOK);
                           }
                           EXPECT_TRUE(dialog.isVisible());
                           edit->setText("501");
                           Click(&dialog, IDOK);
                       });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetChosenNumber(), 501);
    EXPECT_FALSE(dialog.IsOwnMailbox());
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>(
                  3, "The specified extension does not have a voicemail. Please check and try again."));

    CVoicemailTransfer mine(&host);
    QTimer::singleShot(0,
                       [&]
                       {
                           Control<QLineEdit>(&mine, 1039)->setText("999");
                           // Button 1046 closes the dialog with IDOK although the field holds 999,
                           // a number the test uses nowhere else. Callers tell this result from a
                           // chosen number through IsOwnMailbox.
                           Click(&mine, 1046);
                       });
    ASSERT_EQ(mine.DoModal(), IDOK);
    EXPECT_TRUE(mine.IsOwnMailbox());
}

TEST(ChooseParty, OkNeedsOneRowAndHeaderClicksKeepTheOrder)
{
    CFakeConsoleHost host;
    CPVChooseParty dialog(host.directory);
    // The kinds are bit flags joined with OR and set before the dialog opens. These three together
    // fill the list with six rows, from 201 to 402.
    dialog.SetKinds(CallTargetRules::kPartyLocal | CallTargetRules::kPartyRemote |
                    CallTargetRules::kPartyRingGroup);
    QTimer::singleShot(0,
                       [&]
                       {
                           CSortableListCtrl* list = dialog.GetList();
                           EXPECT_FALSE(Control<QPushButton>(&dialog, IDOK)->isEnabled());
                           // After the header click the first and last rows are still 201 and 402.
                           // The selection by row index further down depends on this order: row 3
                           // is 301, "Branch Office".
                           list->ClickColumn(1);
                           EXPECT_EQ(list->GetItemText(0, 0), "201");
                           EXPECT_EQ(list->GetItemText(5, 0), "402");
                           QTest::keyClick(&dialog, Qt::Key_Return); // nothing chosen yet
                           EXPECT_TRUE(dialog.isVisible());
                           list->SetItemSelected(3, true);
                           EXPECT_TRUE(Control<QPushButton>(&dialog, IDOK)->isEnabled());
                           SaveScreenshot(&dialog, "dialog-choose-party");
                           Click(&dialog, IDOK);
                       });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetChosenNumber(), 301);
    EXPECT_EQ(dialog.GetChosenName(), "Branch Office");
}

// Checks the rows against the host's park map, first at opening and then after a change and a
// Refresh. The clock is replaced by a local variable, so the waiting times are exact and do not
// depend on how fast the test runs.
TEST(Unpark, RowsFollowTheParkMapAndUnparkCloses)
{
    CFakeConsoleHost host;
    std::time_t now = 1'700'000'000;
    CUnparkDialog::SetClock([&] { return now; });
    // The start times are set back from the fixed clock: 65 seconds shows as 01:05, and 3723 =
    // 3600 + 2 * 60 + 3 shows as 01:02:03. The hours appear only in the longer one of the two.
    host.parked[501] = {11002, now - 65};
    host.parked[502] = {11, now - 3723};
    host.parked[503] = {41000, now - 5}; // a mailbox: not listed
    CUnparkDialog dialog(&host, &host);
    QTimer::singleShot(0,
                       [&]
                       {
                           CDDListCtrl* list = dialog.GetList();
                           ASSERT_EQ(list->GetItemCount(), 2);
                           // New slots go on top, in ascending slot order: the later one ends up first.
                           EXPECT_EQ(list->GetItemText(0, 2), "502");
                           EXPECT_EQ(list->GetItemText(0, 0), "Jonas Berg");
                           EXPECT_EQ(list->GetItemText(0, 3), "01:02:03");
                           EXPECT_EQ(list->GetItemText(1, 0), "Reception");
                           EXPECT_EQ(list->GetItemText(1, 1), "202");
                           EXPECT_EQ(list->GetItemText(1, 3), "01:05");
                           EXPECT_FALSE(Control<QPushButton>(&dialog, IDOK)->isEnabled());
                           SaveScreenshot(&dialog, "dialog-unpark");

                           // One slot goes, one comes and the clock moves by a second. The new 505
                           // takes the top row, while 501 stays in row 1 and its time moves from
                           // 65 to 66 seconds, shown as 01:06.
                           host.parked.erase(502);
                           host.parked[505] = {11001, now};
                           now += 1;
                           dialog.Refresh();
                           ASSERT_EQ(list->GetItemCount(), 2);
                           EXPECT_EQ(list->GetItemText(0, 2), "505");
                           EXPECT_EQ(list->GetItemText(1, 3), "01:06");
                           list->SetItemSelected(1, true);
                           EXPECT_TRUE(Control<QPushButton>(&dialog, IDOK)->isEnabled());
                           Click(&dialog, IDOK);
                       });
    // Unparking closes the dialog with IDCANCEL as well, so the return value does not tell whether
    // a call was taken back. The host's list of unparked slots does.
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(host.unparked, std::vector<int>{501});
    // The clock is set on the class, not on one dialog, and the lambda refers to the local
    // variable now. It has to be removed before this test returns, or later dialogs would call it
    // with a dead reference.
    CUnparkDialog::SetClock(nullptr);
}

// An open Park Orbits shows the caller as the console knows it at each refresh: a caller the
// console forgot (a long return of the PBX link) leaves the row, one it learns again comes back.
TEST(Unpark, RowsShowTheCallerTheConsoleKnowsNow)
{
    CFakeConsoleHost host;
    host.parked[502] = {11, std::time(nullptr) - 5};
    CUnparkDialog dialog(&host, &host);
    QTimer::singleShot(0,
                       [&]
                       {
                           CDDListCtrl* list = dialog.GetList();
                           ASSERT_EQ(list->GetItemCount(), 1);
                           EXPECT_EQ(list->GetItemText(0, 0), "Jonas Berg");
                           EXPECT_EQ(list->GetItemText(0, 1), "5551234");
                           // The park map stays as it is; just the host's knowledge of the caller
                           // changes. Name and number are therefore looked up again at each
                           // Refresh and not kept from the time the row was made.
                           host.lineCallerKnown = false;
                           dialog.Refresh();
                           EXPECT_EQ(list->GetItemText(0, 0), "");
                           EXPECT_EQ(list->GetItemText(0, 1), "");
                           host.lineCallerKnown = true;
                           dialog.Refresh();
                           EXPECT_EQ(list->GetItemText(0, 0), "Jonas Berg");
                           Click(&dialog, IDCANCEL);
                       });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

// With a single parked call there is nothing to choose between, so its row is selected at opening,
// the button is enabled and Enter alone unparks slot 503.
TEST(Unpark, TheOnlyParkedCallIsChosenAndEnterUnparksIt)
{
    CFakeConsoleHost host;
    host.parked[503] = {11002, std::time(nullptr) - 5};
    CUnparkDialog dialog(&host, &host);
    QTimer::singleShot(0,
                       [&]
                       {
                           ASSERT_EQ(dialog.GetList()->GetItemCount(), 1);
                           EXPECT_TRUE(dialog.GetList()->IsItemSelected(0));
                           EXPECT_TRUE(Control<QPushButton>(&dialog, IDOK)->isEnabled());
                           QTest::keyClick(&dialog, Qt::Key_Return);
                       });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(host.unparked, std::vector<int>{503});
}

// With several calls parked, the slot passed to SetSelectedSlot before opening decides the row.
// Both slots are tried in turn, so a dialog that merely picked the first or the last row would
// fail one round.
TEST(Unpark, TheCallSelectedInMyCallsIsChosenAmongOthers)
{
    CFakeConsoleHost host;
    host.parked[501] = {11002, std::time(nullptr) - 50};
    host.parked[502] = {11, std::time(nullptr) - 5};
    for (int selected : {501, 502})
    {
        SCOPED_TRACE(selected);
        host.unparked.clear();
        CUnparkDialog dialog(&host, &host);
        dialog.SetSelectedSlot(selected);
        QTimer::singleShot(0,
                           [&]
                           {
                               CDDListCtrl* list = dialog.GetList();
                               ASSERT_EQ(list->GetItemCount(), 2);
                               ASSERT_EQ(list->GetSelectedCount(), 1);
                               // Compares each row's selection with its slot text instead of a
                               // fixed index, so the check holds whatever the row order is.
                               for (int row = 0; row < 2; ++row)
                                   EXPECT_EQ(list->IsItemSelected(row),
                                             list->GetItemText(row, 2) == CString(std::to_string(selected)));
                               EXPECT_TRUE(Control<QPushButton>(&dialog, IDOK)->isEnabled());
                               QTest::keyClick(&dialog, Qt::Key_Return);
                           });
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_EQ(host.unparked, std::vector<int>{selected});
    }
    // A selected call that is not parked (slot 0) chooses none of two.
    CUnparkDialog dialog(&host, &host);
    QTimer::singleShot(0,
                       [&]
                       {
                           EXPECT_EQ(dialog.GetList()->GetSelectedCount(), 0);
                           EXPECT_FALSE(Control<QPushButton>(&dialog, IDOK)->isEnabled());
                           // Sends the cancel command straight to the dialog instead of going
                           // through a button.
                           dialog.OnCommand(IDCANCEL);
                       });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

// A drop of the PBX link empties the park map for a while: the operator's chosen row, back with
// the same call, is chosen again and Unpark stays usable; a slot back with another call is not.
TEST(Unpark, TheChosenRowKeepsItsSelectionAcrossADropOfTheLink)
{
    CFakeConsoleHost host;
    const std::time_t since = std::time(nullptr) - 30;
    host.parked[501] = {11002, since};
    host.parked[502] = {11, since};
    CUnparkDialog dialog(&host, &host);
    QTimer::singleShot(0,
                       [&]
                       {
                           CDDListCtrl* list = dialog.GetList();
                           // Gives the slot text of the selected row, or an empty string when no
                           // row is selected, so a comparison with "501" fails cleanly instead of
                           // reading row -1.
                           auto chosen = [list]
                           {
                               const int row = list->GetFirstSelectedItem();
                               return row < 0 ? CString() : list->GetItemText(row, 2);
                           };
                           ASSERT_EQ(list->GetItemCount(), 2);
                           for (int row = 0; row < list->GetItemCount(); ++row)
                               if (list->GetItemText(row, 2) == "501")
                                   list->SetItemSelected(row, true);
                           ASSERT_EQ(chosen(), "501");
                           // A copy is taken before the map is emptied, so that party and start
                           // time come back exactly as they were. That is what makes it the same
                           // call to the dialog.
                           const std::map<int, ParkedCallInfo> before = host.parked;
                           host.parked.clear();
                           dialog.Refresh();
                           EXPECT_EQ(list->GetItemCount(), 0);
                           EXPECT_FALSE(Control<QPushButton>(&dialog, IDOK)->isEnabled());
                           host.parked = before;
                           dialog.Refresh();
                           EXPECT_EQ(chosen(), "501") << "back with the same call";
                           EXPECT_TRUE(Control<QPushButton>(&dialog, IDOK)->isEnabled());

                           host.parked.clear();
                           dialog.Refresh();
                           // Slot and start time match the earlier call, but the party is 11003
                           // instead of 11002. That alone must be enough to drop the selection,
                           // since Unpark would otherwise take a call the operator did not choose.
                           // Slot 502 returns unchanged and must not be selected in its place.
                           host.parked[501] = {11003, since};
                           host.parked[502] = {11, since};
                           dialog.Refresh();
                           EXPECT_EQ(list->GetSelectedCount(), 0u) << "another call in the slot";
                           EXPECT_FALSE(Control<QPushButton>(&dialog, IDOK)->isEnabled());
                           dialog.OnCommand(IDCANCEL);
                       });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

// The first OK fails on empty fields, the second because 201 is not a ring group; both leave the
// dialog open. After the switch to the kind behind 1063, extension 202 is accepted and the dial
// string is *84 followed by 202.
TEST(PageDialog, KindsChecksAndDialStrings)
{
    CFakeConsoleHost host;
    MessageBoxRecorder boxes;
    CPageDialog dialog(&host);
    QTimer::singleShot(0,
                       [&]
                       {
                           Click(&dialog, IDOK);
                           Control<QLineEdit>(&dialog, 1065)->setText("201");
                           Click(&dialog, IDOK);
                           Click(&dialog, 1063);
                           // Switching the kind empties the ring group field and disables it, so
                           // the rejected 201 cannot end up in the result.
                           EXPECT_TRUE(Control<QLineEdit>(&dialog, 1065)->text().isEmpty());
                           EXPECT_FALSE(Control<QLineEdit>(&dialog, 1065)->isEnabled());
                           Control<QLineEdit>(&dialog, 1039)->setText("202");
                           SaveScreenshot(&dialog, "dialog-page");
                           Click(&dialog, IDOK);
                       });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetPageKind(), 1);
    EXPECT_EQ(dialog.GetDialString(), "*84202");
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{
                                 "Please fill all data.",
                                 "Extension 201 is not a valid ring group. Please check and try again."}));

    CPageDialog overhead(&host);
    QTimer::singleShot(0,
                       [&]
                       {
                           // This kind needs no number: OK is accepted at once and the dial string
                           // is the fixed *0.
                           Click(&overhead, 1064);
                           Click(&overhead, IDOK);
                       });
    ASSERT_EQ(overhead.DoModal(), IDOK);
    EXPECT_EQ(overhead.GetDialString(), "*0");
}

// Enter reports "return" and Escape reports "hang up"; either one ends the thread by itself, so no
// StopDialogThread is needed. Both windows share one recorder, which is why the last comparison
// lists both answers.
TEST(AfterPage, ReturnFlashesAndEscapeHangsUpEvenWithoutReturn)
{
    auto calls = std::make_shared<RecordingCalls>();
    auto thread = AfxBeginThread<CAfterPageThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    thread->SetCalls(calls);
    thread->ResumeThread();
    SaveScreenshot(thread->GetDialog(), "dialog-after-page");
    // The text offers what the buttons do.
    auto textOf = [](QWidget* dialog)
    {
        QString text;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            text += label->text();
        return text;
    };
    EXPECT_TRUE(textOf(thread->GetDialog()).contains("Return to the held call"));
    QTest::keyClick(thread->GetDialog(), Qt::Key_Return);
    EXPECT_TRUE(thread->HasEnded());
    EXPECT_EQ(calls->told, std::vector<std::string>{"return"});

    auto noReturn = AfxBeginThread<CAfterPageThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    noReturn->SetCalls(calls);
    // Has to be set before the resume, which puts the dialog on screen. Without the button, the
    // text must not mention Return either, while Escape still hangs up.
    noReturn->SetShowReturnButton(false);
    noReturn->ResumeThread();
    EXPECT_FALSE(noReturn->GetDialog()->GetReturnButton()->isVisible());
    EXPECT_FALSE(textOf(noReturn->GetDialog()).contains("Return"));
    EXPECT_TRUE(textOf(noReturn->GetDialog()).contains("Hang up"));
    QTest::keyClick(noReturn->GetDialog(), Qt::Key_Escape);
    EXPECT_TRUE(noReturn->HasEnded());
    EXPECT_EQ(calls->told, (std::vector<std::string>{"return", "hang up"}));
}

// Takes pictures of the dialogs in typical states and checks little else. The windows are then
// taken down without an answer, by StopDialogThread or by the cancel command.
TEST_F(TransferTest, Pictures)
{
    auto thread = Start(7, 11002);
    QTest::keyClicks(Control<QLineEdit>(thread->GetDialog(), 1039), "202");
    SaveScreenshot(thread->GetDialog(), "dialog-transfer");
    Click(thread->GetDialog(), 1453);
    Control<QComboBox>(thread->GetDialog(), 1456)->setCurrentIndex(0);
    // The hyphen is not among the characters the field's own note lists as accepted, which are
    // digits, "*" and "#".
    QTest::keyClicks(Control<QLineEdit>(thread->GetDialog(), 1119), "555-0100");
    SaveScreenshot(thread->GetDialog(), "dialog-transfer-external");
    StopDialogThread(thread);

    auto confirm = AfxBeginThread<CTransferConfirmThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    confirm->SetCalls(calls);
    confirm->SetTransferEnabled(true);
    confirm->ResumeThread();
    SaveScreenshot(confirm->GetDialog(), "dialog-transfer-confirm");
    StopDialogThread(confirm);

    CVoicemailTransfer voicemail(&host);
    QTimer::singleShot(0,
                       [&]
                       {
                           Control<QLineEdit>(&voicemail, 1039)->setText("501");
                           SaveScreenshot(&voicemail, "dialog-voicemail-transfer");
                           voicemail.OnCommand(IDCANCEL);
                       });
    EXPECT_EQ(voicemail.DoModal(), IDCANCEL);
}
