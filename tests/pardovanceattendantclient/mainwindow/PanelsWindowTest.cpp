// The main window's panels offscreen against a recording link: the address book's refusals, trying
// a sound from the preferences, chat windows opened one beside the other, and a cancelled sheet.
#include "AutoStart.h"
#include "CAboutDlg.h"
#include "CAddressBookPanel.h"
#include "CBitmapButton.h"
#include "CChatWindowList.h"
#include "CConversation.h"
#include "CTransparentStatic.h"
#include "CEditAndDialDialog.h"
#include "CEmailLogsDialog.h"
#include "CMinimizeInfo.h"
#include "QwdNotifyMessages.h"
#include "CPhoneBookEntryDialog.h"
#include "CSoundOptionsPage.h"
#include "ConsoleVocabulary.h"
#include "MainWindowFixture.h"
#include "ServerOptions.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace ConsoleProtocol;

namespace
{
// Drives the main window through the handlers, menus and mouse events an operator would use, then
// checks the message boxes, sent messages, stored settings and windows that result. Tests that act
// on the window log in first, because lists, menus and chats are used from the loaded state. A
// modal dialog or sheet holds up the test that opens it, so its clicks are queued beforehand on a
// timer or through the options sheet hook, and a local flag or value shows afterwards that they
// ran. The helpers reach the address book through its list view and user data.
class PanelsWindow : public MainWindowFixture
{
protected:
    // The cast gives null if the control is not a list view. The helpers below and the tests use
    // the result without checking it, so the panel has to keep a QListView under this id.
    QListView* AddressBook() { return qobject_cast<QListView*>(m_window->GetList(CTRL_ADDRESS_BOOK)); }
    // Opens the context menu at a point in viewport coordinates and triggers the item whose object
    // name is the command number. sendEvent returns only after the event is handled, so the menu
    // has to be open by then without blocking. The assertions inside end this helper only, and the
    // calling test carries on after a failure.
    void Choose(const QPoint& point, int command)
    {
        QWidget* viewport = AddressBook()->viewport();
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, viewport->mapToGlobal(point));
        QApplication::sendEvent(viewport, &event);
        QMenu* menu = FindShownWindow<QMenu>();
        ASSERT_NE(menu, nullptr);
        // Items are matched by object name and not by text, so a reworded menu still works here,
        // while an action without its command number as name ends in the failure below.
        for (QAction* action : menu->actions())
            if (action->objectName() == QString::number(command))
            {
                // The menu is hidden before the action runs, so that a box or dialog the action
                // opens does not come up beside a menu still on screen.
                menu->hide();
                action->trigger();
                return;
            }
        FAIL() << "no item " << command;
    }
    // Gives the middle of the row in viewport coordinates, as Choose and the mouse calls need it.
    // The row must already be in the model, because an invalid index has an empty rectangle.
    QPoint Entry(int row) { return AddressBook()->visualRect(AddressBook()->model()->index(row, 0)).center(); }
    // Writes to the user data, not to the list. The view follows later, so a test must pump events
    // until the row count is right before it aims at a row.
    void AddEntry(const std::string& name, const std::string& number)
    {
        ASSERT_TRUE(UserData()->addAddressBookEntry(AddressBookEntry(name, number)));
    }
};
} // namespace

// Compares the picture the tab draws before, during and after the address book is shown.
TEST_F(PanelsWindow, AddressBookTabLooksSelectedWhileShown)
{
    LogInAndLoad();
    CBitmapButton* tab = m_window->GetButton(CTRL_TAB_ADDRESS_BOOK);
    ASSERT_NE(tab, nullptr);
    // Taken before the tab is chosen, as the reference for both later comparisons. It is converted
    // to QImage because that type compares pixel by pixel.
    const QImage plain = tab->CurrentBitmap().toImage();
    m_window->OnBnClickedButtonAddressBook();
    EXPECT_TRUE(AddressBook()->isVisible());
    // Its face is another picture, whether or not the button keeps the focus.
    EXPECT_EQ(tab->GetNormalId(), 1049);
    // Focus goes to the list so that a focus picture on the button cannot account for the
    // difference checked next.
    m_window->GetList(CTRL_ADDRESS_BOOK)->setFocus();
    EXPECT_NE(tab->CurrentBitmap().toImage(), plain);
    // Leaving the tab has to bring back exactly the first picture, not merely a different one.
    m_window->GetLayout().SelectTab(TAB_LOCAL);
    EXPECT_EQ(tab->CurrentBitmap().toImage(), plain);
}

// The steps build on one another: the entry added first serves the dialling and editing checks and
// then counts as one of the hundred, and the connected state fed in midway stays for the rest.
TEST_F(PanelsWindow, AddressBookRefusals)
{
    LogInAndLoad();
    m_window->OnBnClickedButtonAddressBook();
    AddEntry("Dash", "555-1234");
    ASSERT_TRUE(PumpUntil([this] { return AddressBook()->model()->rowCount() == 1; }));

    // No dialling while the Communications Manager reports its PBX link down.
    Choose(Entry(0), CAddressBookPanel::ID_ADDRESS_BOOK_DIAL);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes.back(), "Cannot dial when the server is disconnected!");
    // A number with anything but digits is not dialled.
    Feed(MessageOf(SServerProvisioningData{.serverState = STATE_CONNECTED}));
    // Emptied after the state change is fed in, so that the check below sees only what the dial
    // attempt itself sends.
    m_links.sent.clear();
    Choose(Entry(0), CAddressBookPanel::ID_ADDRESS_BOOK_DIAL);
    EXPECT_EQ(m_boxes.back(), "Number does not contain any numeric characters!\r\nDial not executed.");
    EXPECT_TRUE(m_links.sent.empty());

    // With the double-click action "Edit" a double click opens the entry; an emptied name is
    // refused and nothing changes.
    Model().GetOptions().m_nDoubleClickAction = 1;
    bool edited = false;
    // Queued before the double click because the dialog runs its own event loop inside that click.
    // The timer fires in that loop, empties the name and presses OK. An assertion failing in here
    // leaves only the lambda, which is why the flag is checked afterwards.
    QTimer::singleShot(50, [&]
                       {
                           auto* dialog = FindShownWindow<CPhoneBookEntryDialog>();
                           ASSERT_NE(dialog, nullptr);
                           edited = true;
                           qobject_cast<QLineEdit*>(dialog->GetDlgItem(1119))->clear();
                           qobject_cast<QAbstractButton*>(dialog->GetDlgItem(IDOK))->click();
                       });
    QTest::mouseClick(AddressBook()->viewport(), Qt::LeftButton, {}, Entry(0));
    QTest::mouseDClick(AddressBook()->viewport(), Qt::LeftButton, {}, Entry(0));
    // Checked straight after the double click with no pumping between, so it also shows that the
    // click did not return before the dialog had been handled.
    EXPECT_TRUE(edited);
    EXPECT_EQ(m_boxes.back(), "Phonebook name cannot be empty!");
    // Looking the entry up by its unchanged number shows that the stored name outlived the refused
    // edit.
    EXPECT_EQ(UserData()->findAddressBookEntryByNumber("555-1234").getName(), "Dash");

    // The book holds at most 100 entries: the 101st is refused before the dialog opens.
    for (int i = 1; i < 100; ++i)
        AddEntry("Entry " + std::to_string(i), std::to_string(1000 + i));
    // Dash and the 99 entries with i from 1 to 99 make exactly 100. Their numbers run from 1001 to
    // 1099, so none repeats.
    ASSERT_TRUE(PumpUntil([this] { return AddressBook()->model()->rowCount() == 100; }));
    // Shown and given time to paint before the grab. The picture is saved for people to look at,
    // and no check depends on it.
    m_window->show();
    PumpEvents(50);
    m_window->grab().save(QString::fromStdString(ScreenshotFolder() + "/console-address-book.png"));
    // The point is taken from the viewport's height, two pixels inside its lower left corner, so
    // it stays within the list whatever size the window has.
    Choose(QPoint(2, AddressBook()->viewport()->height() - 2), CAddressBookPanel::ID_ADDRESS_BOOK_ADD);
    EXPECT_EQ(m_boxes.back(), "Phonebook entries cannot exceed 100!");
    EXPECT_EQ(FindShownWindow<CPhoneBookEntryDialog>(), nullptr);
}

// A text file with a wave file's extension makes the attempt fail on its content, not on a missing
// path.
TEST_F(PanelsWindow, ASoundThatCannotBePlayedIsReportedToThePageThatTriedIt)
{
    LogInAndLoad();
    const std::string bad = m_root->Path() + "/not-a-wave.wav";
    TestRoot::WriteFile(bad, "this is no RIFF file");
    bool tried = false;
    // Starts as true so that the final check passes only if the page was really asked and answered
    // no.
    bool stopShown = true;
    // The hook is handed the sheet before its event loop runs, so it only queues the work. Naming
    // the sheet as the timer's context drops the call if the sheet is destroyed first.
    CConsolePreferences::SetOptionsSheetHook(
        [&](CTreePropSheet& sheet)
        {
            QTimer::singleShot(0, &sheet,
                               [&]
                               {
                                   sheet.SetActivePage(0);
                                   auto* page = dynamic_cast<CSoundOptionsPage*>(sheet.GetPage(0));
                                   ASSERT_NE(page, nullptr);
                                   auto* sound = qobject_cast<QAbstractButton*>(page->GetDlgItem(1131));
                                   // A click toggles the control, so it is made only when the
                                   // control is off. Clicking regardless would switch sound off
                                   // where it was already on.
                                   if (!sound->isChecked())
                                       sound->click();
                                   qobject_cast<QLineEdit*>(page->GetDlgItem(1174))->setText(QString::fromStdString(bad));
                                   qobject_cast<QAbstractButton*>(page->GetDlgItem(1175))->click();
                                   tried = true;
                                   // Read while the sheet is still up and kept in a local, since
                                   // the page is not to be touched once the sheet has closed.
                                   stopShown = page->ShowsStop();
                                   // Ends the sheet's loop, which lets OnViewOptions below return.
                                   sheet.GetButton(IDCANCEL)->click();
                               });
        });
    m_window->OnViewOptions();
    // The hook is static and would outlive this test. Left in place, it would run with references
    // to locals that are gone the next time a sheet opens.
    CConsolePreferences::SetOptionsSheetHook(nullptr);
    ASSERT_TRUE(tried);
    // Stops the test here if no box came up, because back() on an empty list is undefined.
    ASSERT_FALSE(m_boxes.empty());
    // Only this part of the message is matched, as Find gives -1 when the text is absent. The full
    // message is printed on failure.
    EXPECT_NE(m_boxes.back().Find("Unable to open file"), -1) << m_boxes.back();
    EXPECT_FALSE(stopShown);
}

TEST_F(PanelsWindow, ChatWindowsOpenOneBesideTheOtherAndGoWhenClosed)
{
    LogInAndLoad();
    CChatWindowList& chats = m_window->GetChatWindows();
    std::vector<QPoint> places;
    // The user ids also give the extension numbers: 11002 less 10800 is 202, and the next two are
    // 203 and 204.
    for (int partner : {11002, 11003, 11004})
    {
        CChatWindowRequest request;
        request.bOpenedByOperator = true;
        request.nPartnerNumber = partner - 10800;
        request.partnerName = "Partner";
        request.nOwnNumber = 201;
        request.ownName = "Reception";
        request.nOwnId = 11001;
        request.nPartnerId = partner;
        ASSERT_TRUE(chats.Start(request));
        // The position is read right after each start, before a later window could affect it.
        places.push_back(chats.Find(partner)->pos());
    }
    // The third opens 80 pixels right and down of where the first opened.
    EXPECT_EQ(places[2] - places[0], QPoint(80, 80));
    // One step is 40 pixels each way, so the second window stands at (40, 40) from the first and
    // the third at twice that.
    EXPECT_EQ(places[1] - places[0], QPoint(40, 40));

    // Closing one takes it off the list at once; the window itself goes after its close handling.
    QPointer<CConversation> second = chats.Find(11003);
    second->close();
    EXPECT_FALSE(chats.IsInChatWith(11003));
    EXPECT_TRUE(chats.IsInChatWith(11002));
    EXPECT_TRUE(PumpUntil([&] { return second.isNull(); }));
    // A close for a partner without a window changes nothing.
    m_window->SendMessage(WM_APP_CHAT_DONE, 11099);
    // Three were opened and one was closed. The message for 11099, who never had a window, must
    // leave the other two alone.
    EXPECT_EQ(chats.Windows().size(), 2u);
}

// Where a chat that a message opens stands: clear of the calls and on the screen, beside the
// console where there is room, else below or above the calls, else in the far corner.
TEST(ChatPlacement, ClearOfTheCallsAndOnTheScreen)
{
    // The placement is a static function of four plain values, so no window or login is needed. In
    // the first case the console ends at 400 + 700 = 1100, and the 500 pixels left hold a chat 450
    // wide. In the second it ends at 1600, so the chat goes left to 1000 - 450 = 550. Both keep
    // the console's top, 180.
    const QRect screen(0, 0, 1600, 1000);
    const QSize chat(450, 450);
    struct Case
    {
        const char* what;
        // Rectangles are x, y, width and height, so the first free pixel past one is x + width or
        // y + height. Below the calls is 120 + 140 = 260 in the third case. In the fourth, 950 +
        // 450 passes 1000, so the chat goes above, at 800 - 450 = 350.
        QRect calls, main;
        // In the last case below would end at 650 + 450 = 1100 and above would start at 250 - 450
        // = -200. That leaves the corner, 1600 - 450 = 1150 and 1000 - 450 = 550.
        QPoint at;
    } cases[] = {
        {"room on the right", QRect(410, 320, 680, 140), QRect(400, 180, 700, 820), QPoint(1100, 180)},
        {"room on the left only", QRect(1010, 320, 560, 140), QRect(1000, 180, 600, 820), QPoint(550, 180)},
        {"a wide console: below the calls", QRect(20, 120, 1560, 140), QRect(0, 0, 1600, 1000), QPoint(20, 260)},
        {"calls low on the screen: above them", QRect(20, 800, 1560, 150), QRect(0, 0, 1600, 1000), QPoint(20, 350)},
        {"no room anywhere: the far corner", QRect(0, 250, 1400, 400), QRect(0, 0, 1600, 1000), QPoint(1150, 550)},
    };
    for (const Case& c : cases)
    {
        // Adds the case's description to a failure, since the same checks run for all rows of the
        // table.
        SCOPED_TRACE(c.what);
        const QPoint at = CChatWindowList::PlaceClearOf(c.calls, c.main, screen, chat);
        EXPECT_EQ(at, c.at);
        if (std::string(c.what).find("far corner") == std::string::npos)
        {
            // The corner case is left out of these two checks because its chat overlaps the calls:
            // they reach to x 1400 and y 650, and the chat starts at (1150, 550).
            EXPECT_FALSE(QRect(at, chat).intersects(c.calls));
            EXPECT_TRUE(screen.contains(QRect(at, chat)));
        }
    }
}

// In the ChatMessage calls the first id picks the conversation and the second is the sender. Only
// the second differs between the operator's lines and the partner's.
TEST_F(PanelsWindow, OnlyThePartnersLineIsALastMessageReceived)
{
    LogInAndLoad();
    CChatWindowList& chats = m_window->GetChatWindows();
    CChatWindowRequest request;
    request.bOpenedByOperator = true;
    request.nPartnerNumber = 202;
    request.partnerName = "Sales";
    request.nOwnNumber = 201;
    request.ownName = "Reception";
    request.nOwnId = 11001;
    request.nPartnerId = 11002;
    ASSERT_TRUE(chats.Start(request));
    CConversation* window = chats.Find(11002);
    ASSERT_NE(window, nullptr);
    // Reads the label anew at each call, so the same helper serves after each message.
    auto status = [window] { return window->GetStatus()->text().toStdString(); };

    // The operator's own line, as the server returns it, says nothing of a message received.
    m_window->ChatMessage(11002, 11001, "Are you free?");
    EXPECT_EQ(status(), "");
    // The partner's line does.
    m_window->ChatMessage(11002, 11002, "Yes");
    const std::string received = status();
    // rfind from position 0 matches only at the start of the text. The time that follows changes
    // from run to run and is left unchecked.
    EXPECT_EQ(received.rfind("Last message received at ", 0), 0u) << received;
    // The partner types; the operator's next line leaves the notice as it is.
    m_window->ChatTypingNotification(11002, "Sales");
    m_window->ChatMessage(11002, 11001, "Good");
    EXPECT_EQ(status(), "Sales is typing a message...");
}

// Changes are made on two pages and then dropped with Cancel. The settings in memory, the settings
// file and the automatic start are each checked, as any one could change without the others.
TEST_F(PanelsWindow, ACancelledSheetChangesNothing)
{
    LogInAndLoad();
    const std::string file = StoredSettings().GetAllUsersSettingsFileName();
    // Writes the current settings out first, so that the file exists and any later difference
    // comes from the sheet.
    Model().GetSettings().WriteConfiguration();
    const std::string before = TestRoot::ReadFile(file);
    CConsolePreferences::SetOptionsSheetHook(
        [](CTreePropSheet& sheet)
        {
            QTimer::singleShot(0, &sheet,
                               [&sheet]
                               {
                                   sheet.SetActivePage(2);
                                   // Control ids are looked up within a page, so the same number
                                   // on the two pages names two different controls.
                                   qobject_cast<QAbstractButton*>(sheet.GetPage(2)->GetDlgItem(1104))->click();
                                   sheet.SetActivePage(4);
                                   qobject_cast<QAbstractButton*>(sheet.GetPage(4)->GetDlgItem(1104))->click();
                                   sheet.GetButton(IDCANCEL)->click();
                               });
        });
    m_window->OnViewOptions();
    CConsolePreferences::SetOptionsSheetHook(nullptr);
    EXPECT_TRUE(Model().GetSettings().IsThreeTabLayout());
    EXPECT_EQ(TestRoot::ReadFile(file), before);
    EXPECT_FALSE(AutoStart::IsEnabled());
}

TEST_F(PanelsWindow, TheLogsMenuOpensTheCallLogWindowOnceAndTheLogMailing)
{
    LogInAndLoad();
    m_window->GetMenus().GetMenuAction(CPardovanceAttendantClientDlg::ID_LOGS_VIEW_CALL_LOGS)->trigger();
    CCallLogsDialog* logs = m_window->GetCallLogsDialog();
    ASSERT_NE(logs, nullptr);
    EXPECT_TRUE(logs->isVisible());
    // Closing only hides it; the menu shows the same window again.
    logs->close();
    EXPECT_FALSE(logs->isVisible());
    m_window->GetMenus().GetMenuAction(CPardovanceAttendantClientDlg::ID_LOGS_VIEW_CALL_LOGS)->trigger();
    EXPECT_EQ(m_window->GetCallLogsDialog(), logs);
    EXPECT_TRUE(logs->isVisible());

    bool mailing = false;
    // Armed before the menu action because the mailing dialog, unlike the call log window, holds
    // up the trigger until it is dismissed.
    QTimer::singleShot(50, [&]
                       {
                           auto* dialog = FindShownWindow<CEmailLogsDialog>();
                           ASSERT_NE(dialog, nullptr);
                           mailing = true;
                           dialog->OnCommand(IDCANCEL);
                       });
    m_window->GetMenus().GetMenuAction(CPardovanceAttendantClientDlg::ID_LOGS_EMAIL_LOGS)->trigger();
    EXPECT_TRUE(mailing);
}

TEST_F(PanelsWindow, TheViewPageHidesAnExtensionFromTheLists)
{
    LogInAndLoad();
    // Gives the row of a party in list 0, or -1 when the list does not show it. The lookup fills
    // row through a reference, and its value counts only when the call returns true.
    auto rowOf = [this](int url)
    {
        int row = -1;
        return Model().GetSiteModel().FindExtIndexFor(0, url, row) ? row : -1;
    };
    // Makes sure the party is listed to begin with. Otherwise its absence later would prove
    // nothing.
    ASSERT_GE(rowOf(11005), 0);
    CConsolePreferences::SetOptionsSheetHook(
        [](CTreePropSheet& sheet)
        {
            QTimer::singleShot(0, &sheet,
                               [&sheet]
                               {
                                   sheet.SetActivePage(3);
                                   auto* list = qobject_cast<QListWidget*>(sheet.GetPage(3)->GetDlgItem(1035));
                                   ASSERT_NE(list, nullptr);
                                   const auto found = list->findItems("Front Desk (Ext 205)", Qt::MatchExactly);
                                   // Exactly one match is required before the item is used, so a
                                   // changed caption stops the lambda here and does not index an
                                   // empty list.
                                   ASSERT_EQ(found.size(), 1);
                                   found[0]->setCheckState(Qt::Unchecked);
                                   sheet.GetButton(IDOK)->click();
                               });
        });
    m_window->OnViewOptions();
    CConsolePreferences::SetOptionsSheetHook(nullptr);
    EXPECT_FALSE(Model().IsViewEnabled(11005));
    EXPECT_EQ(rowOf(11005), -1);
    // Another party is still listed, so hiding one has not emptied or filtered the whole list.
    EXPECT_GE(rowOf(11002), 0);
    // The separators on both sides are part of the search, so a longer number ending in 11005
    // cannot match by chance.
    EXPECT_NE(StoredSettings().getViewPreferences().find(";11005,F;"), std::string::npos);

    // Opened again, the page lists the lines in their order and every party once, the hidden
    // one too, unchecked, so it can be shown again.
    QStringList lines, parties;
    CConsolePreferences::SetOptionsSheetHook(
        [&](CTreePropSheet& sheet)
        {
            QTimer::singleShot(0, &sheet,
                               [&]
                               {
                                   sheet.SetActivePage(3);
                                   // Turns a list into texts and marks unchecked items with " -",
                                   // so that one string shows both caption and state. A missing
                                   // list gives an empty result, which then fails the comparisons
                                   // below.
                                   auto texts = [&](int id)
                                   {
                                       QStringList result;
                                       auto* list = qobject_cast<QListWidget*>(sheet.GetPage(3)->GetDlgItem(id));
                                       for (int i = 0; list && i < list->count(); ++i)
                                           result << list->item(i)->text() +
                                                         (list->item(i)->checkState() == Qt::Checked ? "" : " -");
                                       return result;
                                   };
                                   lines = texts(1038);
                                   parties = texts(1035);
                                   sheet.GetButton(IDCANCEL)->click();
                               });
        });
    m_window->OnViewOptions();
    CConsolePreferences::SetOptionsSheetHook(nullptr);
    EXPECT_EQ(lines.join(", ").toStdString(), "Line 1 (5550100), Line 2, VoIP 1, PRI 1");
    // removeDuplicates returns how many it took out, so 0 means no party appeared twice.
    EXPECT_EQ(parties.removeDuplicates(), 0) << parties.join(", ").toStdString();
    EXPECT_TRUE(parties.contains("Front Desk (Ext 205) -")) << parties.join(", ").toStdString();
    EXPECT_TRUE(parties.contains("Branch (Remote Ext 301)")) << parties.join(", ").toStdString();
    EXPECT_TRUE(parties.contains("All Sales (Ext Ring Group 401)")) << parties.join(", ").toStdString();
}

namespace
{
// What a screen reader announces for each button of the window: the buttons' object names or
// classes of those that would be announced without a name.
QStringList UnnamedButtons(QWidget& window)
{
    QStringList unnamed;
    // The search goes down through all levels of children and includes hidden buttons, so pages
    // not in front are covered once their controls exist.
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>())
    {
        // A button without an accessible interface counts as unnamed, and so does one whose name
        // is only blanks.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        if (!accessible || accessible->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << QString("%1 %2 (%3)")
                           .arg(button->metaObject()->className(), button->objectName(),
                                button->parentWidget() ? button->parentWidget()->metaObject()->className() : "");
    }
    return unnamed;
}
} // namespace

// Names are gathered from all the windows into one list that is checked at the very end, so a
// single failure reports the unnamed buttons of them all.
TEST_F(PanelsWindow, EveryButtonOfTheWindowsTheMenusAndPanelsOpenHasAName)
{
    LogInAndLoad();
    QStringList unnamed;
    // Stays 0 if the queued work does not run, so the later comparison with 6 also shows that the
    // sheet was visited.
    int pages = 0;
    CConsolePreferences::SetOptionsSheetHook(
        [&](CTreePropSheet& sheet)
        {
            QTimer::singleShot(0, &sheet,
                               [&]
                               {
                                   // Every page once shown, so that each has made its controls.
                                   pages = sheet.GetPageCount();
                                   for (int page = 0; page < pages; ++page)
                                       sheet.SetActivePage(page);
                                   // Collected as text while the sheet is open, so nothing refers
                                   // to its buttons after it closes.
                                   unnamed << UnnamedButtons(sheet);
                                   // The play button's name says what it does now.
                                   auto* page = dynamic_cast<CSoundOptionsPage*>(sheet.GetPage(0));
                                   ASSERT_NE(page, nullptr);
                                   QWidget* play = page->GetDlgItem(1175);
                                   EXPECT_EQ(play->accessibleName(), "Play the sound");
                                   // The state is set directly on the page, so the name can be
                                   // followed from play to stop and back without a sound file.
                                   page->SetSoundPlaying();
                                   EXPECT_EQ(play->accessibleName(), "Stop the sound");
                                   page->SetSoundStopped();
                                   EXPECT_EQ(play->accessibleName(), "Play the sound");
                                   sheet.GetButton(IDCANCEL)->click();
                               });
        });
    m_window->OnViewOptions();
    CConsolePreferences::SetOptionsSheetHook(nullptr);
    EXPECT_EQ(pages, 6);

    m_window->GetMenus().GetMenuAction(CPardovanceAttendantClientDlg::ID_LOGS_VIEW_CALL_LOGS)->trigger();
    ASSERT_NE(m_window->GetCallLogsDialog(), nullptr);
    unnamed << UnnamedButtons(*m_window->GetCallLogsDialog());
    // The small windows the menus and panels open.
    CAboutDlg about(m_window.get());
    CPhoneBookEntryDialog entry(m_window.get());
    CEditAndDialDialog editAndDial(m_window.get());
    CMinimizeInfo minimizeInfo(m_window.get());
    CEmailLogsDialog mailing(m_window.get(), EPVCDisplayOption(0));
    for (QWidget* window : std::initializer_list<QWidget*>{&about, &entry, &editAndDial, &minimizeInfo, &mailing})
        unnamed << UnnamedButtons(*window);
    CChatWindowRequest request;
    request.bOpenedByOperator = true;
    request.nPartnerNumber = 202;
    request.partnerName = "Sales";
    request.nOwnNumber = 201;
    request.ownName = "Reception";
    request.nOwnId = 11001;
    request.nPartnerId = 11002;
    ASSERT_TRUE(m_window->GetChatWindows().Start(request));
    unnamed << UnnamedButtons(*m_window->GetChatWindows().Find(11002));
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(", ").toStdString();
}
