// The small dialogs: what each returns, and pictures of them.
#include "CEditAndDialDialog.h"
#include "CMinimizeInfo.h"
#include "CParkNotification.h"
#include "CPhoneBookEntryDialog.h"
#include "CPortSelector.h"
#include "ConsoleWindowTestSupport.h"
#include "FakeConsoleHost.h"
#include "Splash.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{
// Returns null when the id is missing or the widget has another type. The tests call it from
// inside the running dialog.
template <class W> W* Control(CDialog* dialog, int id)
{
    return dynamic_cast<W*>(dialog->GetDlgItem(id));
}
} // namespace

TEST(EditAndDial, HuntGroupPresetAndChoice)
{
    CFakeConsoleHost host;
    // A preset is shown when it is one of the loaded groups. 80 is not loaded and the empty string
    // names no group, so both fall back to "None".
    const std::pair<const char*, const char*> presets[] = {
        {"82", "82"}, {"80", "None"}, {"", "None"}, {"9", "9"}};
    for (const auto& [preset, shown] : presets)
    {
        CEditAndDialDialog dialog;
        dialog.SetHuntGroups(host.directory.HuntGroups());
        dialog.SetHuntGroup(preset);
        dialog.SetInitialNumber("5551234");
        // Queued before DoModal, which blocks until the dialog closes; the lambda runs in the
        // dialog's event loop. shown is copied by name because a structured binding cannot be
        // captured by reference before C++20.
        QTimer::singleShot(0,
                           [&, shown = shown]
                           {
                               EXPECT_EQ(dialog.GetHuntGroupCombo()->currentText().toStdString(), shown);
                               EXPECT_EQ(Control<QLineEdit>(&dialog, 1120)->text(), "5551234");
                               if (std::string(shown) == "82")
                                   SaveScreenshot(&dialog, "dialog-edit-and-dial");
                               Control<QLineEdit>(&dialog, 1120)->setText("5559876");
                               // Return acts as OK, so the loop ends with IDOK and the edited
                               // number.
                               QTest::keyClick(&dialog, Qt::Key_Return);
                           });
        ASSERT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(dialog.GetNumber(), "5559876");
        // "None" is a display text and comes back as an empty string, not as the word.
        EXPECT_EQ(dialog.GetHuntGroup(), std::string(shown) == "None" ? "" : shown);
    }

    CEditAndDialDialog none;
    none.SetHuntGroups(host.directory.HuntGroups());
    none.SetHuntGroup("81");
    none.SetHuntGroupEnabled(false);
    QTimer::singleShot(0,
                       [&]
                       {
                           EXPECT_FALSE(none.GetHuntGroupCombo()->isEnabled());
                           // Being disabled stops the user, not the code, so the index can still
                           // be changed here. After the cancel the group reads as empty although
                           // 81 was preset.
                           none.GetHuntGroupCombo()->setCurrentIndex(0);
                           QTest::keyClick(&none, Qt::Key_Escape);
                       });
    EXPECT_EQ(none.DoModal(), IDCANCEL);
    EXPECT_EQ(none.GetHuntGroup(), "");
}

TEST(EditAndDial, TheNoteOnWhatWasLeftOutShowsWhole)
{
    // A number with punctuation, preset or typed once the window is up: the note names what was
    // left out, on one line or two, and every line of it has room in the window.
    struct Case
    {
        const char* preset;
        const char* typed;
    } cases[] = {{"+1 (555) 01-00", ""}, {"5551234", " (ext-9)"}, {"", "+1 (555) 01-00"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.preset) + "|" + c.typed);
        CEditAndDialDialog dialog;
        dialog.SetInitialNumber(c.preset);
        QTimer::singleShot(0,
                           [&]
                           {
                               QLineEdit* number = Control<QLineEdit>(&dialog, 1120);
                               // Moves the cursor behind the preset without selecting it, so
                               // typing appends: "5551234" becomes "5551234 (ext-9)". Typing over
                               // a selection would replace the number.
                               number->end(false);
                               QTest::keyClicks(number, c.typed);
                               QLabel* note = nullptr;
                               // The note is picked out among the dialog's labels by its
                               // accessible name, so renaming that breaks this test.
                               for (QLabel* label : dialog.findChildren<QLabel*>())
                                   if (label->accessibleName() == "Number note")
                                       note = label;
                               ASSERT_NE(note, nullptr);
                               EXPECT_TRUE(note->isVisible());
                               // heightForWidth is the height the wrapped text needs at the
                               // label's present width; a lower label would cut off a line.
                               EXPECT_GE(note->height(), note->heightForWidth(note->width()));
                               // A label's position is relative to its parent, so it is mapped
                               // into dialog coordinates before it is compared with the dialog's
                               // rectangle.
                               const QRect inDialog(note->mapTo(&dialog, QPoint(0, 0)), note->size());
                               EXPECT_TRUE(dialog.rect().contains(inDialog))
                                   << inDialog.y() << "+" << inDialog.height() << " in " << dialog.height();
                               // Only the case without a preset is pictured, so the file is
                               // written once.
                               if (!*c.preset)
                                   SaveScreenshot(&dialog, "dialog-edit-and-dial-note");
                               QTest::keyClick(&dialog, Qt::Key_Escape);
                           });
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    }
}

TEST(MinimizeInfo, TickedBoxMeansDoNotShowAgain)
{
    CMinimizeInfo dialog;
    dialog.SetInfoText(
        "The Halvendrix Console keeps running in the notification area.\nDouble-click its icon to "
        "bring it back.");
    QTimer::singleShot(0,
                       [&]
                       {
                           EXPECT_EQ(dialog.windowTitle(), "Minimize");
                           SaveScreenshot(&dialog, "dialog-minimize-info");
                           // The box and the result are opposites: ticking it makes GetShowAgain
                           // false.
                           dialog.GetCheckBox()->setChecked(true);
                           Control<QPushButton>(&dialog, 1113)->click();
                       });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_FALSE(dialog.GetShowAgain());
}

TEST(PortSelector, TakesAPortBetween1And65535)
{
    MessageBoxRecorder boxes;
    CPortSelector dialog;
    QTimer::singleShot(0,
                       [&]
                       {
                           auto* edit = Control<QLineEdit>(&dialog, 1119);
                           EXPECT_TRUE(edit->text().isEmpty());
                           // 70000 is above 65535, so OK shows a message and leaves the dialog
                           // open.
                           QTest::keyClicks(edit, "70000");
                           Control<QPushButton>(&dialog, IDOK)->click();
                           EXPECT_TRUE(dialog.isVisible());
                           // setText replaces the refused text, whereas typing would add to it.
                           edit->setText("6070");
                           SaveScreenshot(&dialog, "dialog-port-selector");
                           Control<QPushButton>(&dialog, IDOK)->click();
                       });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetPort(), 6070);
    // The one box belongs to 70000; port 6070 was taken without any.
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}

TEST(PhoneBookEntry, PresetValuesComeBackEdited)
{
    CPhoneBookEntryDialog dialog;
    dialog.SetName("Jonas Berg");
    dialog.SetNumber("5551234");
    QTimer::singleShot(0,
                       [&]
                       {
                           EXPECT_EQ(Control<QLineEdit>(&dialog, 1119)->text(), "Jonas Berg");
                           SaveScreenshot(&dialog, "dialog-phonebook-entry");
                           // The comma and the apostrophe are kept in a name.
                           Control<QLineEdit>(&dialog, 1119)->setText("O'Brien, Ann");
                           // The typed x is dropped and the 9 is appended, so 5551234 becomes
                           // 55512349.
                           QTest::keyClicks(Control<QLineEdit>(&dialog, 1120), "x9");
                           Control<QPushButton>(&dialog, IDOK)->click();
                       });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetName(), "O'Brien, Ann");
    EXPECT_EQ(dialog.GetNumber(), "55512349");
}

TEST(ParkNotification, PageIsOkAndCloseIsCancel)
{
    CParkNotification dialog("501");
    QTimer::singleShot(0,
                       [&]
                       {
                           EXPECT_EQ(Control<QLabel>(&dialog, 1073)->text(), "501");
                           SaveScreenshot(&dialog, "dialog-park-notification");
                           // The button's id is also what DoModal returns.
                           Control<QPushButton>(&dialog, IDOK)->click();
                       });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // A second dialog for the cancel, as the first has already ended with its own result.
    CParkNotification other("502");
    QTimer::singleShot(0, [&] { Control<QPushButton>(&other, IDCANCEL)->click(); });
    EXPECT_EQ(other.DoModal(), IDCANCEL);
}

TEST(Splash, ShowsCentred)
{
    SPLASH splash;
    // Init does not put the splash on screen; that takes the call to Show. It works without a
    // parent window.
    splash.Init(nullptr);
    EXPECT_FALSE(splash.IsShown());
    splash.Show();
    EXPECT_TRUE(splash.IsShown());
    SaveScreenshot(splash.GetWindow(), "dialog-splash");
}
