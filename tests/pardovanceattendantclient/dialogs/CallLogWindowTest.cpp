// The call-log window over a real user database: its filters, the export file, printing, dialling
// a logged call and keeping a caller in the phone book; and the compaction dialog.
#include "CCallLogsDialog.h"
#include "CCompactingDBDialog.h"
#include "CEditAndDialDialog.h"
#include "CPhoneBookEntryDialog.h"
#include "CSortableListCtrl.h"
#include "CallLogFormat.h"
#include "ConsoleWindowTestSupport.h"
#include "QtTestSupport.h"
#include "DBSession.h"
#include "DialogKit.h"
#include "FakeConsoleHost.h"
#include "TestRoot.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLocale>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <filesystem>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>

using boost::posix_time::time_from_string;

namespace
{
// The times are parsed from "YYYY-MM-DD HH:MM:SS" text. ASSERT_TRUE returns from this helper
// alone, so a refused insert is reported as a failure while the calling test still runs on.
void AddCall(UserDataAccessManager& db, int type, int status, const char* name, const char* number,
             const char* start, const char* end)
{
    ASSERT_TRUE(db.addCallLogEntry(
        CallLogEntry(type, status, name, number, time_from_string(start), time_from_string(end))));
}

// Five calls start on 6 May 2024 and one on 7 May, and the window is set to 6 May. The tests name
// calls by row in start order: 0 is Anna Lindqvist, 1 Berg, 2 Reception, 3 the held caller, 4 the
// nameless one. A call added here shifts those rows and the expected lists.
class CallLogWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The host gets the database before Create() and SetDateRange(), so the store is in place
        // by the time the list is filled.
        host.userData = db.Shared();
        // Starts exactly at midnight, the first moment of the range. The hyphen in the number is
        // there for the dialling test, which expects it to be dropped.
        AddCall(*db.Get(), CallLogTypeInbound, CallLogStatusConnected, "Anna Lindqvist", "555-0100",
                "2024-05-06 00:00:00", "2024-05-06 00:02:05");
        AddCall(*db.Get(), CallLogTypeOutbound, CallLogStatusMissed, "Berg, Jonas", "5550101",
                "2024-05-06 09:30:00", "2024-05-06 09:30:40");
        AddCall(*db.Get(), CallLogTypeIntercom, CallLogStatusIntercom, "Reception", "202",
                "2024-05-06 12:00:00", "2024-05-06 12:00:09");
        AddCall(*db.Get(), CallLogTypeInbound, CallLogStatusHolding, "Held caller", "5550102",
                "2024-05-06 15:00:00", "2024-05-06 16:01:01");
        // Starts in the last second of the day and ends on the next one, so it shows that a call
        // belongs to the day it started. It also has an empty name and a number without digits.
        AddCall(*db.Get(), CallLogTypeInbound, CallLogStatusInitiated, "", "unknown", "2024-05-06 23:59:59",
                "2024-05-07 00:00:03");
        // Starts at the first moment after the range and must stay out of the 6 May list.
        AddCall(*db.Get(), CallLogTypeInbound, CallLogStatusConnected, "Next day", "5550199",
                "2024-05-07 00:00:00", "2024-05-07 00:00:10");
        window.Create();
        // The same day at both ends means that whole day, from 00:00:00 to 23:59:59, as the first
        // and the nameless call show.
        window.SetDateRange(QDate(2024, 5, 6), QDate(2024, 5, 6));
    }
    // Runs before the fixture's members are destroyed, so the window goes while its host and the
    // database still exist.
    void TearDown() override { window.DestroyWindow(); }
    // Reads the texts as the list holds them, top to bottom, so one comparison checks the filter,
    // the order and the formatting together.
    std::vector<std::string> Column(int column) const
    {
        std::vector<std::string> texts;
        for (int row = 0; row < window.GetList()->GetItemCount(); ++row)
            texts.emplace_back(window.GetList()->GetItemText(row, column).GetString());
        return texts;
    }
    // The old selection is cleared first, so the actions that follow work on this one row.
    void Select(int row)
    {
        window.GetList()->clearSelection();
        window.GetList()->SetItemSelected(row, true);
    }

    BritishLocale locale; // before the window, which takes its date form when made
    UserDatabase db;
    CFakeConsoleHost host;
    MessageBoxRecorder boxes;
    // Declared last, so it is built after the host whose address it takes and destroyed before it.
    // The one fake host fills both constructor arguments.
    CCallLogsDialog window{&host, &host};
};
} // namespace

// The list's columns are 0 date, 1 start time, 2 type, 3 name, 5 status and 6 duration. The
// exported file orders the last two the other way round, duration before status.
TEST_F(CallLogWindowTest, TheWholeDayIsShownWithItsColumns)
{
    EXPECT_EQ(Column(3),
              (std::vector<std::string>{"Anna Lindqvist", "Berg, Jonas", "Reception", "Held caller", ""}));
    // The date as the desktop's locale writes it, as the chat does; the pickers write it so too.
    EXPECT_EQ(Column(0)[0], "06/05/2024");
    EXPECT_EQ(window.findChild<QDateEdit*>()->text(), "06/05/2024");
    EXPECT_EQ(Column(1)[4], "23:59:59");
    EXPECT_EQ(Column(2), (std::vector<std::string>{"Inbound", "Outbound", "Intercom", "Inbound", "Inbound"}));
    EXPECT_EQ(Column(5),
              (std::vector<std::string>{"Connected", "Missed", "Intercom", "Holding", "Initiated"}));
    // Durations are end minus start, also across midnight: 23:59:59 to 00:00:03 gives 00:00:04,
    // and 15:00:00 to 16:01:01 gives 01:01:01.
    EXPECT_EQ(Column(6),
              (std::vector<std::string>{"00:02:05", "00:00:40", "00:00:09", "01:01:01", "00:00:04"}));
}

// The store keeps the calls in the order they ended; the list shows them by the start it shows,
// and the export follows the list.
TEST_F(CallLogWindowTest, CallsAreListedByTheirStart)
{
    // A long call that started in the morning and ended after the others.
    AddCall(*db.Get(), CallLogTypeInbound, CallLogStatusConnected, "Long call", "5550300",
            "2024-05-06 08:00:00", "2024-05-06 18:00:00");
    // The call went straight into the database, so the list has to be read again to show it.
    window.FillList();
    // By its end at 18:00:00 the long call would come after the held caller, who ended at
    // 16:01:01. By its start at 08:00:00 it is second.
    EXPECT_EQ(Column(3), (std::vector<std::string>{"Anna Lindqvist", "Long call", "Berg, Jonas", "Reception",
                                                   "Held caller", ""}));
    EXPECT_EQ(Column(1), (std::vector<std::string>{"00:00:00", "08:00:00", "09:30:00", "12:00:00", "15:00:00",
                                                   "23:59:59"}));
}

TEST_F(CallLogWindowTest, FiltersByTypeAndStatus)
{
    // No FillList() follows here: setting the type, a status or the date range refills the list by
    // itself.
    window.SetTypeSelection(0); // Inbound
    EXPECT_EQ(Column(3), (std::vector<std::string>{"Anna Lindqvist", "Held caller", ""}));
    // Index 3 lets every type through: further down, the outbound Berg and the inbound held caller
    // are listed together under it.
    window.SetTypeSelection(3);
    for (int i = 0; i < 5; ++i)
        window.SetStatusFilter(i, false);
    // Holding and initiated calls are never filtered out.
    EXPECT_EQ(Column(3), (std::vector<std::string>{"Held caller", ""}));
    window.SetStatusFilter(1, true); // Missed
    EXPECT_EQ(Column(3), (std::vector<std::string>{"Berg, Jonas", "Held caller", ""}));
    window.SetDateRange(QDate(2024, 5, 7), QDate(2024, 5, 8));
    // Of the five status filters only Missed was switched on again above, so Connected (0) must be
    // too before "Next day" can show.
    window.SetStatusFilter(0, true);
    EXPECT_EQ(Column(3), std::vector<std::string>{"Next day"});
    // A change of the log refills the window.
    AddCall(*db.Get(), CallLogTypeOutbound, CallLogStatusConnected, "Later", "5550200", "2024-05-08 10:00:00",
            "2024-05-08 10:01:00");
    window.FillList();
    // "Next day" on the 7th and "Later" at 10:00 on the 8th: the last day of the range counts in
    // full.
    EXPECT_EQ(window.GetList()->GetItemCount(), 2);
}

TEST_F(CallLogWindowTest, SaveWritesEveryRowAndNothingForAnEmptyList)
{
    TempFolder folder;
    // Takes the place of the file dialog. The name it returns has no extension, yet the file is
    // read back as calls.csv, so saving has to add ".csv".
    DialogKit::SetFileChooser(
        [&](DialogKit::FileKind kind, const QString& initial)
        {
            EXPECT_EQ(kind, DialogKit::FileKind::Save);
            EXPECT_EQ(initial, "calls.csv");
            return QString::fromStdString(folder / "calls");
        });
    // A chosen row must not narrow the export; all five rows are expected in the file.
    Select(2);
    window.OnBnClickedSave();
    // The chooser outlives the test unless it is reset, and the lambda refers to the local folder.
    DialogKit::SetFileChooser(nullptr);
    std::string text = TestRoot::ReadFile(folder / "calls.csv");
    // Lines end in CR LF. "Berg, Jonas" is quoted because of its comma, and the empty name leaves
    // two commas side by side.
    EXPECT_EQ(text, "Date,Time,Type,Name,Number,Duration,Status\r\n"
                    "06/05/2024,00:00:00,Inbound,Anna Lindqvist,555-0100,00:02:05,Connected\r\n"
                    "06/05/2024,09:30:00,Outbound,\"Berg, Jonas\",5550101,00:00:40,Missed\r\n"
                    "06/05/2024,12:00:00,Intercom,Reception,202,00:00:09,Intercom\r\n"
                    "06/05/2024,15:00:00,Inbound,Held caller,5550102,01:01:01,Holding\r\n"
                    "06/05/2024,23:59:59,Inbound,,unknown,00:00:04,Initiated\r\n");
    // No call was logged on this day. Saving still succeeds and creates the file, but not even the
    // heading line is written.
    window.SetDateRange(QDate(2020, 1, 1), QDate(2020, 1, 1));
    ASSERT_TRUE(window.SaveToFile(folder / "empty.csv"));
    EXPECT_EQ(TestRoot::ReadFile(folder / "empty.csv"), "");
}

TEST_F(CallLogWindowTest, PrintHandsAPrivateFileToThePrinter)
{
    std::vector<std::string> printed;
    // The handler is static and the lambda refers to the local vector, so it is cleared again
    // before the test ends.
    CCallLogsDialog::SetPrintHandler(
        [&](const std::string& path)
        {
            printed.push_back(path);
            return 42;
        });
    window.OnBnClickedPrint();
    CCallLogsDialog::SetPrintHandler(nullptr);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0], CCallLogsDialog::PrintFilePath());
    struct stat info
    {
    };
    ASSERT_EQ(::stat(printed[0].c_str(), &info), 0);
    // The mask drops the file-type bits and leaves the permissions: read and write for the owner,
    // nothing for group and others, since the file lists names and numbers of callers.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(TestRoot::ReadFile(printed[0]).find("Reception,202"), std::string::npos);
}

TEST_F(CallLogWindowTest, DiallingALoggedCall)
{
    host.preferredHG = "9";
    // Row 0 holds "555-0100": the hyphen is dropped and the preferred hunt group 9 put in front,
    // giving 95550100. Row 2 is an intercom call, so 202 is dialled as it stands and not as
    // external.
    Select(0);
    window.OnCallLogsDial();
    Select(2);
    window.OnCallLogsDial();
    ASSERT_EQ(host.dials.size(), 2u);
    EXPECT_TRUE(host.dials[0].external);
    EXPECT_EQ(host.dials[0].number, "95550100");
    EXPECT_FALSE(host.dials[1].external);
    EXPECT_EQ(host.dials[1].number, "202");

    Select(4); // "unknown": no digits
    window.OnCallLogsDial();
    // The row without digits is still chosen, yet the message is now about the server, so the
    // connection is checked before the number.
    host.serverConnected = false;
    window.OnCallLogsDial();
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{
                                 "Number does not contain any numeric characters!\r\nDial not executed.",
                                 "Cannot dial when the server is disconnected!"}));
    EXPECT_EQ(host.dials.size(), 2u);
}

TEST_F(CallLogWindowTest, EditAndDialThroughTheChosenHuntGroup)
{
    host.preferredHG = "82";
    Select(1);
    // OnCallLogsEditAndDial() does not return until its dialog closes. The timer is therefore set
    // first and fires inside the dialog's own event loop, where it fills in the fields and presses
    // OK.
    QTimer::singleShot(0,
                       []
                       {
                           auto* dialog = FindShownWindow<CEditAndDialDialog>();
                           ASSERT_NE(dialog, nullptr);
                           EXPECT_EQ(dialog->GetHuntGroupCombo()->currentText(), "82");
                           static_cast<QLineEdit*>(dialog->GetDlgItem(1120))->setText("5550111");
                           dialog->GetHuntGroupCombo()->setCurrentIndex(3); // 9
                           static_cast<QPushButton*>(dialog->GetDlgItem(IDOK))->click();
                       });
    window.OnCallLogsEditAndDial();
    ASSERT_EQ(host.dials.size(), 1u);
    EXPECT_EQ(host.dials[0].number, "95550111");
    // The name passed on is the number typed in, not "Berg, Jonas" from the chosen row.
    EXPECT_EQ(host.dials[0].name, "5550111");
}

TEST_F(CallLogWindowTest, AddToPhoneBookChecksInOrder)
{
    // Prepares the answer to the next phone-book dialog, so it must be called before the action
    // that opens it. The lambda copies the two pointers because it runs after this function has
    // returned; the string literals they point to live on.
    auto answer = [](const char* name, const char* number)
    {
        QTimer::singleShot(0,
                           [=]
                           {
                               auto* dialog = FindShownWindow<CPhoneBookEntryDialog>();
                               ASSERT_NE(dialog, nullptr);
                               static_cast<QLineEdit*>(dialog->GetDlgItem(1119))->setText(name);
                               static_cast<QLineEdit*>(dialog->GetDlgItem(1120))->setText(number);
                               static_cast<QPushButton*>(dialog->GetDlgItem(IDOK))->click();
                           });
    };
    Select(1);
    // The first round checks that the dialog opens with the row's name and number, then stores the
    // number under another name. The apostrophe must come through the database unharmed.
    QTimer::singleShot(0,
                       []
                       {
                           auto* dialog = FindShownWindow<CPhoneBookEntryDialog>();
                           ASSERT_NE(dialog, nullptr);
                           EXPECT_EQ(static_cast<QLineEdit*>(dialog->GetDlgItem(1119))->text(),
                                     "Berg, Jonas");
                           EXPECT_EQ(static_cast<QLineEdit*>(dialog->GetDlgItem(1120))->text(), "5550101");
                           static_cast<QLineEdit*>(dialog->GetDlgItem(1119))->setText("O'Brien");
                           static_cast<QPushButton*>(dialog->GetDlgItem(IDOK))->click();
                       });
    window.OnCallLogsAddToPhoneBook();
    answer("", "1");
    window.OnCallLogsAddToPhoneBook();
    answer("x", "");
    window.OnCallLogsAddToPhoneBook();
    // The number 5550101 was stored by the first round, so a different name does not help: the
    // number decides what is a duplicate.
    answer("Someone", "5550101");
    window.OnCallLogsAddToPhoneBook();
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Phonebook name cannot be empty!",
                                                       "Phonebook number cannot be empty!",
                                                       "Phonebook entry already exists for this number!"}));
    auto entries = db->getAllAddressBookEntries(true);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].getName(), "O'Brien");

    // One entry is there already, so 99 more make exactly 100. No answer is prepared for the next
    // call, because the limit is checked before a dialog opens; a dialog shown here would wait for
    // ever.
    for (int i = 0; i < 99; ++i)
        db->addAddressBookEntry(AddressBookEntry("n" + std::to_string(i), std::to_string(1000 + i)));
    window.OnCallLogsAddToPhoneBook();
    EXPECT_EQ(boxes.Texts().back(), "Phonebook entries cannot exceed 100!");
}

TEST_F(CallLogWindowTest, EscapeEnterAndTheCloseBoxHideIt)
{
    // Escape from the list (where the window puts the focus) or from the window, Enter, and the
    // close box each only hide it.
    for (QWidget* target : std::initializer_list<QWidget*>{window.GetList(), &window})
    {
        window.ShowWindow();
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_FALSE(window.isVisible()) << (target == &window ? "the window" : "the list");
        // Hidden is not destroyed: the window still exists and the next ShowWindow() brings it
        // back.
        EXPECT_TRUE(window.IsWindowCreated());
    }
    window.ShowWindow();
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.IsWindowCreated());
    window.ShowWindow();
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(CallLogWindowTest, Picture)
{
    window.ShowWindow();
    window.SetStatusFilter(3, false);
    Select(1);
    // What the picture shows: the five calls of the day (no call of the status filtered out),
    // the second one chosen.
    auto names = [&]
    {
        // Sorted so that the comparison is about which calls are shown and not their order; the
        // empty name comes first.
        std::vector<std::string> shown = Column(3);
        std::sort(shown.begin(), shown.end());
        return shown;
    };
    const std::vector<std::string> day = {"", "Anna Lindqvist", "Berg, Jonas", "Held caller", "Reception"};
    EXPECT_EQ(names(), day);
    EXPECT_TRUE(window.GetList()->IsItemSelected(1));
    SaveScreenshot(&window, "dialog-call-logs");
    const QImage blue = window.grab().toImage();
    host.displayOption = 2;
    window.UpdateLook();
    // The new look may be painted only once events are handled, so the test waits for the picture
    // to change before taking the second screenshot.
    ASSERT_TRUE(PumpUntil([&] { return window.grab().toImage() != blue; }));
    SaveScreenshot(&window, "dialog-call-logs-green");
    // The same rows on the green scheme's background: the window's corner is of another colour.
    EXPECT_EQ(names(), day);
    EXPECT_NE(window.grab().toImage().pixel(2, 2), blue.pixel(2, 2));
}

TEST(CompactingDialog, ClosesAfterTheWorkAlsoWhenItFails)
{
    for (bool succeeds : {false, true})
    {
        // Atomic, so the work may set it from whichever thread the dialog runs it on.
        std::atomic<bool> ran{false};
        CCompactingDBDialog dialog(
            [&]
            {
                ran = true;
                return succeeds;
            });
        // The keys arrive while the dialog is up. Neither may end it early: DoModal() must still
        // give IDOK with the work done. IDOK is also the result when the work returned false, so
        // it does not tell success.
        QTimer::singleShot(0,
                           [&]
                           {
                               QTest::keyClick(&dialog, Qt::Key_Escape);
                               QTest::keyClick(&dialog, Qt::Key_Return);
                           });
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_TRUE(ran);
    }
}

TEST(CompactingDialog, KeepsTheNewestTenThousandCalls)
{
    UserDatabase db;
    auto start = time_from_string("2024-01-01 00:00:00");
    {
        // Written in one transaction straight into the file: one insert at a time is slow.
        DBSession raw(db.Path());
        // The inner block ends this transaction and its session before the store under test
        // compacts the same file.
        DBTransaction tx(raw);
        std::string error;
        // The "<=" writes one call more than the limit. Call i starts i seconds after the first
        // and has i as its number, so "0" marks the oldest.
        for (unsigned i = 0; i <= UserDataAccessManager::kMaxCalls; ++i)
        {
            std::string when = UserDataAccessManager::getTimeString(start + boost::posix_time::seconds(i));
            ASSERT_TRUE(raw.evaluatePreparedStatement(
                "INSERT INTO calls (type,name,number,time,duration,status) VALUES (?,?,?,?,?,?);",
                {int64_t(2), std::string("c"), std::to_string(i), when, when, int64_t(2)}, error))
                << error;
        }
        ASSERT_TRUE(tx.commit());
    }
    ASSERT_TRUE(db->doesDBRequireSizeCorrection());
    CCompactingDBDialog dialog([&] { return db->compactDatabase(); });
    QTimer::singleShot(0, [&] { SaveScreenshot(&dialog, "dialog-compacting-database"); });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    CallLogFilter all;
    all.from = start;
    // With a limit of ten thousand the last call starts 10,000 seconds, under three hours, after
    // the first. A day therefore covers all of them, and the count is set by the compaction and
    // not by the filter.
    all.to = start + boost::posix_time::hours(24);
    auto calls = db->getFilteredCallLogEntries(all);
    EXPECT_EQ(calls.size(), UserDataAccessManager::kMaxCalls);
    for (const auto& call : calls)
        EXPECT_NE(call.getNumber(), "0");
}
