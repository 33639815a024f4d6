// The main window's panels end to end: the real window offscreen, logged in to the real
// Communications Manager that runs against the PBX simulator, driven through its tab, context menus,
// dialogs and the preferences sheet; a second console of the site chats with it.
#include "AutoStart.h"
#include "CAddressBookPanel.h"
#include "CChatWindowList.h"
#include "CConsoleNotifier.h"
#include "CConversation.h"
#include "CEditAndDialDialog.h"
#include "CPhoneBookEntryDialog.h"
#include "CSmarterRichEdit.h"
#include "CTaskbarNotifier.h"
#include "DialogKit.h"
#include "E2ESupport.h"
#include "Logger.h"
#include "MainWindowFixture.h"
#include "RuntimeRoot.h"
#include "SiteWindow.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <sstream>
#include <functional>
#include <utility>

namespace
{
void Type(QWidget* edit, const QString& text)
{
    auto* line = qobject_cast<QLineEdit*>(edit);
    ASSERT_NE(line, nullptr);
    line->clear();
    QTest::keyClicks(line, text);
}

void ClickButton(QWidget* button)
{
    auto* b = qobject_cast<QAbstractButton*>(button);
    ASSERT_NE(b, nullptr);
    b->click();
}

class PanelsE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_site.Start()) << m_site.Log();
        m_answers.clear();
        SetMessageBoxHook(
            [this](const MessageBoxRequest& request)
            {
                m_boxes.push_back(request.text);
                return (request.type & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
            });
        SetQuitMessageHandler([](int) {});
    }
    void TearDown() override
    {
        m_window.reset();
        CConsolePreferences::SetOptionsSheetHook(nullptr);
        DialogKit::SetFileChooser(nullptr);
        SetMessageBoxHook(nullptr);
        SetQuitMessageHandler(nullptr);
        m_presets.reset();
    }
    // The client settings: while no window is open, those the next window finds in the settings
    // file (written there when it opens); else the window's own.
    ClientSettings& StoredSettings()
    {
        if (m_window)
            return Model().GetClientSettings();
        if (!m_presets)
            m_presets = std::make_unique<ClientSettings>();
        return *m_presets;
    }
    std::shared_ptr<UserDataAccessManager> UserData() { return Model().GetUserDataStore().Get(); }
    // The window of the user, logged in and holding the site.
    void Open(const std::string& user = "201")
    {
        m_presets.reset();
        m_window = std::make_unique<CSiteWindow>(user, m_site.serverPort, std::make_unique<CTestTrayIcon>(&m_tray));
        ASSERT_TRUE(m_window->Create());
        ASSERT_TRUE(PumpUntil([this] { return Model().IsInitialLoadFinished() && Model().IsServerConnected(); },
                              20000))
            << m_site.Log();
    }
    // Ends the console as its exit does (the settings are written) and forgets the window.
    void Close()
    {
        Model().GetLink().WrapUp(false, true);
        m_window.reset();
    }
    CConsoleModel& Model() { return m_window->GetModel(); }
    QListView* AddressBook() { return qobject_cast<QListView*>(m_window->GetList(CTRL_ADDRESS_BOOK)); }
    // A right click at the point of the address-book list, then the menu item.
    void ChooseFromAddressBookMenu(const QPoint& point, int command)
    {
        QWidget* viewport = AddressBook()->viewport();
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, viewport->mapToGlobal(point));
        QApplication::sendEvent(viewport, &event);
        QMenu* menu = FindShownWindow<QMenu>();
        ASSERT_NE(menu, nullptr);
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions())
            if (action->objectName() == QString::number(command))
                chosen = action;
        ASSERT_NE(chosen, nullptr) << command;
        menu->hide();
        chosen->trigger();
    }
    QPoint EntryPoint(int row)
    {
        return AddressBook()->visualRect(AddressBook()->model()->index(row, 0)).center();
    }
    int RowOf(const std::string& name)
    {
        QAbstractItemModel* model = AddressBook()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data().toString().startsWith(QString::fromStdString(name) + "\n"))
                return row;
        return -1;
    }
    // The address book's entries, "name,number" in the list's order.
    std::vector<std::string> Entries()
    {
        std::vector<std::string> entries;
        QAbstractItemModel* model = AddressBook()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            entries.push_back(model->index(row, 0).data().toString().replace("\n", ",").toStdString());
        return entries;
    }
    // Opens the preferences sheet from the View menu; the action runs on the sheet, which then
    // ends with the button given.
    void WithPreferences(std::function<void(CTreePropSheet&)> action, int button = IDOK)
    {
        CConsolePreferences::SetOptionsSheetHook(
            [action, button](CTreePropSheet& sheet)
            {
                QTimer::singleShot(0, &sheet,
                                   [&sheet, action, button]
                                   {
                                       action(sheet);
                                       sheet.GetButton(button)->click();
                                   });
            });
        m_window->GetMenus().GetMenuAction(CPardovanceAttendantClientDlg::ID_VIEW_PREFERENCES)->trigger();
        CConsolePreferences::SetOptionsSheetHook(nullptr);
    }
    // The lines of this process's log that hold one of the texts.
    static std::string ConsoleLogLines(const std::vector<std::string>& texts)
    {
        Logger::Instance().Flush();
        std::istringstream log(TestRoot::ReadFile(Logger::Instance().CurrentPath()));
        std::string line, lines;
        while (std::getline(log, line))
            for (const std::string& text : texts)
                if (line.find(text) != std::string::npos)
                {
                    lines += line.substr(line.find(" : ") == std::string::npos ? 0 : line.find(" : ")) + "\n";
                    break;
                }
        return lines;
    }
    static QWidget* PageControl(CTreePropSheet& sheet, int page, int id)
    {
        sheet.SetActivePage(page);
        return sheet.GetPage(page)->GetDlgItem(id);
    }

    CSiteUnderTest m_site;
    TrayLog m_tray;
    std::unique_ptr<ClientSettings> m_presets;
    std::unique_ptr<CSiteWindow> m_window;
    std::vector<CString> m_boxes;
    std::vector<int> m_answers;
};
} // namespace

TEST_F(PanelsE2E, AddressBookAddEditImportExportAndDial)
{
    Open();
    // The Address Book tab shows the (empty) list.
    QTest::mouseClick(m_window->GetControl(CTRL_TAB_ADDRESS_BOOK), Qt::LeftButton);
    ASSERT_TRUE(AddressBook()->isVisible());
    EXPECT_EQ(Model().GetSiteModel().GetCurrentView(), 4);
    EXPECT_EQ(AddressBook()->model()->rowCount(), 0);

    // Add from the empty space's menu: the entry dialog, then the list shows the entry.
    WhenShown<CPhoneBookEntryDialog>(
        [](CPhoneBookEntryDialog& dialog)
        {
            Type(dialog.GetDlgItem(1119), "O'Brien");
            Type(dialog.GetDlgItem(1120), "5551234");
            ClickButton(dialog.GetDlgItem(IDOK));
        });
    ChooseFromAddressBookMenu(QPoint(300, 150), CAddressBookPanel::ID_ADDRESS_BOOK_ADD);
    ASSERT_TRUE(PumpUntil([this] { return AddressBook()->model()->rowCount() == 1; }));
    EXPECT_EQ(Entries(), std::vector<std::string>{"O'Brien,5551234"});
    EXPECT_EQ(AddressBook()->model()->index(0, 0).data(Qt::ToolTipRole).toString(), "O'Brien 5551234");

    // The same number again is refused.
    WhenShown<CPhoneBookEntryDialog>(
        [](CPhoneBookEntryDialog& dialog)
        {
            Type(dialog.GetDlgItem(1119), "Twin");
            Type(dialog.GetDlgItem(1120), "5551234");
            ClickButton(dialog.GetDlgItem(IDOK));
        });
    ChooseFromAddressBookMenu(QPoint(300, 150), CAddressBookPanel::ID_ADDRESS_BOOK_ADD);
    ASSERT_FALSE(m_boxes.empty());
    EXPECT_EQ(m_boxes.back(), "Phonebook entry already exists for this number!");

    // Edit the entry from its own menu.
    WhenShown<CPhoneBookEntryDialog>(
        [](CPhoneBookEntryDialog& dialog)
        {
            EXPECT_EQ(qobject_cast<QLineEdit*>(dialog.GetDlgItem(1119))->text(), "O'Brien");
            Type(dialog.GetDlgItem(1119), "Pat O'Brien");
            ClickButton(dialog.GetDlgItem(IDOK));
        });
    ChooseFromAddressBookMenu(EntryPoint(0), CAddressBookPanel::ID_ADDRESS_BOOK_EDIT);
    ASSERT_TRUE(PumpUntil([this] { return Entries() == std::vector<std::string>{"Pat O'Brien,5551234"}; }));

    // Import from the Click-Dial page: a file with quoted names holding commas and line breaks, a
    // header and a duplicate.
    const std::string csv = m_site.root / "import.csv";
    TestRoot::WriteFile(csv, "Name,Number\r\n"
                             "\"Smith, John\",5550001\r\n"
                             "\"Front\r\nDesk\",205\r\n"
                             "Duplicate,5551234\r\n"
                             "Ann,555 0002\r\n");
    DialogKit::SetFileChooser([&](DialogKit::FileKind, const QString&) { return QString::fromStdString(csv); });
    WithPreferences([](CTreePropSheet& sheet) { ClickButton(PageControl(sheet, 5, 1458)); });
    ASSERT_TRUE(PumpUntil([this] { return AddressBook()->model()->rowCount() == 4; })) << Entries().size();
    EXPECT_EQ(m_boxes.back(), "3 entries were imported.");
    EXPECT_EQ(UserData()->findAddressBookEntryByNumber("5550001").getName(), "Smith, John");
    EXPECT_EQ(UserData()->findAddressBookEntryByNumber("205").getName(), "Front\r\nDesk");
    EXPECT_EQ(UserData()->findAddressBookEntryByNumber("5550002").getName(), "Ann");

    // Export: every entry by name, the awkward names quoted so that they come back whole.
    const std::string exported = m_site.root / "export.csv";
    DialogKit::SetFileChooser([&](DialogKit::FileKind, const QString&) { return QString::fromStdString(exported); });
    WithPreferences([](CTreePropSheet& sheet) { ClickButton(PageControl(sheet, 5, 1459)); });
    EXPECT_EQ(TestRoot::ReadFile(exported), "Ann,5550002\r\n"
                                            "\"Front\r\nDesk\",205\r\n"
                                            "Pat O'Brien,5551234\r\n"
                                            "\"Smith, John\",5550001\r\n");

    // The preferred hunt group comes from the Click-Dial page; dialling an entry sends it before
    // an outside number and nothing before a three-digit one, both as outside calls.
    WithPreferences(
        [](CTreePropSheet& sheet)
        {
            auto* groups = qobject_cast<QComboBox*>(PageControl(sheet, 5, 1475));
            ASSERT_EQ(groups->currentText(), "None");
            ASSERT_EQ(groups->itemText(1), "81");
            QTest::keyClick(groups, Qt::Key_Down);
        });
    EXPECT_EQ(Model().GetSettings().GetPreferredHG(), "81");
    ASSERT_TRUE(PumpUntil([this] { return RowOf("Pat O'Brien") >= 0; }));
    ChooseFromAddressBookMenu(EntryPoint(RowOf("Pat O'Brien")), CAddressBookPanel::ID_ADDRESS_BOOK_DIAL);
    EXPECT_TRUE(PumpUntil([this] { return m_site.sim.CountReceived("AT|!C=11001,D2,815551234\r") == 1; }, 5000))
        << [this] { std::string all; for (auto& c : m_site.sim.ReceivedCommands()) all += c + "|"; return all; }();
    const QPoint frontDesk = EntryPoint(RowOf("Front\r\nDesk"));
    QTest::mouseClick(AddressBook()->viewport(), Qt::LeftButton, {}, frontDesk);
    QTest::mouseDClick(AddressBook()->viewport(), Qt::LeftButton, {}, frontDesk);
    EXPECT_TRUE(PumpUntil([this] { return m_site.sim.CountReceived("AT|!C=11001,D2,205\r") == 1; }, 5000))
        << [this] { std::string all; for (auto& c : m_site.sim.ReceivedCommands()) all += c + "|"; return all; }();

    // Edit && Dial: the operator changes the number before it goes out.
    WhenShown<CEditAndDialDialog>(
        [](CEditAndDialDialog& dialog)
        {
            Type(dialog.GetDlgItem(1120), "5559999");
            ClickButton(dialog.GetDlgItem(IDOK));
        });
    ChooseFromAddressBookMenu(EntryPoint(RowOf("Ann")), CAddressBookPanel::ID_ADDRESS_BOOK_EDIT_AND_DIAL);
    EXPECT_TRUE(PumpUntil([this] { return m_site.sim.CountReceived("AT|!C=11001,D2,815559999\r") == 1; }, 5000))
        << m_site.Log();

    // Delete; sorting by number.
    ChooseFromAddressBookMenu(EntryPoint(RowOf("Ann")), CAddressBookPanel::ID_ADDRESS_BOOK_DELETE);
    ASSERT_TRUE(PumpUntil([this] { return RowOf("Ann") < 0 && AddressBook()->model()->rowCount() == 3; }));
    ChooseFromAddressBookMenu(QPoint(300, 150), CAddressBookPanel::ID_ADDRESS_BOOK_SORT_BY_NUMBER);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Front\r,Desk,205", "Smith, John,5550001",
                                                   "Pat O'Brien,5551234"}));
}

// An administrator disconnects the Communications Manager from the phone system: the operator's
// window says so in its title, as after a reconnection called off; connected
// again, it shows the operator's presence.
TEST_F(PanelsE2E, AfterADisconnectTheTitleSaysThePhoneSystemIsAway)
{
    StoredSettings().setAvailablaForChat(true);
    Open("202");
    ASSERT_TRUE(PumpUntil([this] { return m_window->windowTitle() == "Halvendrix Console - 202  (Online)"; }))
        << m_window->windowTitle().toStdString();
    std::unique_ptr<CScriptedConsole> admin = m_site.LogIn("201");
    ASSERT_TRUE(admin);
    ASSERT_TRUE(admin->SendRecord(ConsoleProtocol::SServerDisconnect()));
    EXPECT_TRUE(PumpUntil(
        [this] { return m_window->windowTitle() == "Halvendrix Console - 202  (Not connected to the phone system)"; }))
        << m_window->windowTitle().toStdString();

    ConsoleProtocol::SServerConnect connect;
    connect.pbxAddress = "127.0.0.1";
    connect.pbxPort = m_site.sim.Port();
    ASSERT_TRUE(admin->SendRecord(connect));
    EXPECT_TRUE(PumpUntil([this] { return m_window->windowTitle() == "Halvendrix Console - 202  (Online)"; }, 30000))
        << m_window->windowTitle().toStdString();
}

TEST_F(PanelsE2E, ChatWithAnotherConsoleAndPresence)
{
    StoredSettings().setAvailablaForChat(false);
    Open("201");
    std::unique_ptr<CScriptedConsole> bob = m_site.LogIn("202");
    ASSERT_TRUE(bob);
    // Not available for chat: the caption says so, and the menu offers to become available.
    ASSERT_TRUE(PumpUntil([this] { return m_window->windowTitle() == "Halvendrix Console - 201  (Offline)"; }));
    QAction* chat = m_window->GetMenus().GetMenuAction(CPardovanceAttendantClientDlg::ID_CHAT_AVAILABLE);
    EXPECT_EQ(chat->text(), "Available for chat");
    // The offline announcement of the log-in itself may still be on its way to Bob, so he
    // waits for the console's presence to turn online.
    const size_t mark = bob->Count();
    chat->trigger();
    ConsoleProtocol::SOnlineStatus presence;
    EXPECT_TRUE(bob->WaitForRecord<ConsoleProtocol::SOnlineStatus>(
        presence, 5000, [](const ConsoleProtocol::SOnlineStatus& r) { return r.url == "11001" && r.online == 1; },
        mark));
    EXPECT_TRUE(PumpUntil([this] { return m_window->windowTitle() == "Halvendrix Console - 201  (Online)"; }));
    EXPECT_EQ(chat->text(), "Unavailable for chat");
    EXPECT_TRUE(StoredSettings().getAvailableForChat());

    // Bob comes online and writes: a chat window opens with his line.
    ConsoleProtocol::SOnlineStatusNotification online;
    online.url = "11002";
    online.online = 1;
    ASSERT_TRUE(bob->SendRecord(online));
    ASSERT_TRUE(PumpUntil([this] { return Model().GetSiteModel().GetExtensionMapData(0, 11002).m_online; }));
    ConsoleProtocol::SPrivateMessage hello;
    hello.sender = 11002;
    hello.receiver = 11001;
    hello.text = "Lunch at noon?";
    ASSERT_TRUE(bob->SendRecord(hello));
    ASSERT_TRUE(PumpUntil([this] { return m_window->GetChatWindows().IsInChatWith(11002); }));
    CConversation* window = m_window->GetChatWindows().Find(11002);
    ASSERT_TRUE(PumpUntil([window] { return window->GetHistory()->toPlainText().contains("Lunch at noon?"); }));

    // The operator answers in the window; Bob's console receives it from the operator's user.
    const size_t before = bob->Count();
    window->GetInput()->setFocus();
    QTest::keyClicks(window->GetInput(), "Yes, see you");
    QTest::mouseClick(window->GetSendButton(), Qt::LeftButton);
    ConsoleProtocol::SPrivateMessageRelay reply;
    ASSERT_TRUE(bob->WaitForRecord<ConsoleProtocol::SPrivateMessageRelay>(
        reply, 5000, [](const ConsoleProtocol::SPrivateMessageRelay& r) { return r.sender == 11001; }, before));
    EXPECT_EQ(reply.receiver, 11002);
    EXPECT_EQ(reply.text, "Yes, see you");

    // Bob goes offline: his row and the chat window show it.
    online.online = 0;
    ASSERT_TRUE(bob->SendRecord(online));
    ASSERT_TRUE(PumpUntil([window] { return !window->IsPartnerOnline(); }));
    EXPECT_FALSE(Model().GetSiteModel().GetExtensionMapData(0, 11002).m_online);
    EXPECT_EQ(window->windowTitle(), "(202) Sales is offline");

    // Closing the window lets it go; a new line opens a new one.
    window->close();
    ASSERT_TRUE(PumpUntil([this] { return !m_window->GetChatWindows().IsInChatWith(11002); }));
    ASSERT_TRUE(bob->SendRecord(hello));
    EXPECT_TRUE(PumpUntil([this] { return m_window->GetChatWindows().IsInChatWith(11002); }));
}

TEST_F(PanelsE2E, ANewCallPopsUpWhileTheWindowIsInTheTray)
{
    StoredSettings().setShowPopUps(true);
    StoredSettings().setBringToFront(false);
    StoredSettings().setCallSoundEnabled(false);
    Open("201");
    m_window->show();
    // In front, a new call shows no pop-up.
    ASSERT_TRUE(m_site.sim.IncomingCall(11, "201", "5551234", "Alice Cooperman-Smythe Jr"));
    ASSERT_TRUE(PumpUntil([this] { return Model().GetMyCalls().GetBlinking().IsInExtensionRingingQueue(11001, true); }, 10000));
    PumpEvents(200);
    EXPECT_EQ(m_window->GetNotifier().GetPopup(), nullptr);
    ASSERT_TRUE(m_site.sim.Hangup(11));
    ASSERT_TRUE(PumpUntil([this] { return !Model().GetMyCalls().GetBlinking().IsInExtensionRingingQueue(11001, true); }, 10000));

    // Hidden in the notification area, the next call pops up.
    m_window->OnSysCommand(SC_CLOSE, 0);
    ASSERT_TRUE(m_window->TrayIsVisible());
    ASSERT_TRUE(m_site.sim.IncomingCall(12, "201", "5559876", "Alice"));
    ASSERT_TRUE(PumpUntil([this] { return m_window->GetNotifier().GetPopup() != nullptr; }, 10000));
    EXPECT_NE(m_window->GetNotifier().GetPopup()->GetText().Find("\r\n"), -1);
    EXPECT_TRUE(m_window->GetNotifier().GetPopup()->isVisible());
    // A click on it brings the window back.
    QTest::mouseClick(m_window->GetNotifier().GetPopup(), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([this] { return m_window->GetNotifier().GetPopup() == nullptr; }));
    EXPECT_FALSE(m_window->TrayIsVisible());
    EXPECT_TRUE(m_window->isVisible());
}

TEST_F(PanelsE2E, PreferencesAreAppliedLiveWrittenAndKeptAndStartAtLogOnFollowsThem)
{
    Open("201");
    ASSERT_TRUE(Model().GetSettings().IsThreeTabLayout());
    ASSERT_FALSE(AutoStart::IsEnabled());
    // One window for all extensions, sorted by name, the green scheme, pop-ups for 20 seconds,
    // and start at log-on.
    WithPreferences(
        [](CTreePropSheet& sheet)
        {
            ClickButton(PageControl(sheet, 2, 1104));
            ClickButton(PageControl(sheet, 2, 1109));
            ClickButton(PageControl(sheet, 4, 1104));
            auto* timeout = qobject_cast<QComboBox*>(PageControl(sheet, 4, 1447));
            timeout->setCurrentIndex(3);
            auto* colours = qobject_cast<QListWidget*>(PageControl(sheet, 4, 1439));
            colours->setCurrentRow(0);
        });
    // Applied at once: the single-tab layout hides the Remote and Ring Groups tabs.
    EXPECT_FALSE(Model().GetSettings().IsThreeTabLayout());
    EXPECT_FALSE(m_window->GetControl(CTRL_TAB_REMOTE)->isVisible());
    EXPECT_FALSE(m_window->GetControl(CTRL_TAB_RING_GROUPS)->isVisible());
    EXPECT_EQ(m_window->GetDisplayOption(), 2);
    EXPECT_EQ(Model().GetSiteModel().GetExtensionListOfTab(0).GetText(0), "Accounts") << "sorted by name";
    // Written to the settings file, and the autostart entry made.
    const std::string file = TestRoot::ReadFile(StoredSettings().GetAllUsersSettingsFileName());
    EXPECT_NE(file.find("<displayExtensionInThreeTabs>0</displayExtensionInThreeTabs>"), std::string::npos) << file;
    EXPECT_TRUE(AutoStart::IsEnabled());
    const std::string entry = AutoStart::MachineFolder() + "/halvendrix-console.desktop";
    ASSERT_TRUE(std::filesystem::exists(entry));
    EXPECT_NE(TestRoot::ReadFile(entry).find("Exec=\"" + RuntimeRoot::ConsoleDir() + "/HalvendrixConsole\""),
              std::string::npos);

    // Cancel changes nothing.
    WithPreferences([](CTreePropSheet& sheet) { ClickButton(PageControl(sheet, 2, 1105)); }, IDCANCEL);
    EXPECT_FALSE(Model().GetSettings().IsThreeTabLayout());

    // The console starts again with them.
    Close();
    Open("201");
    EXPECT_FALSE(Model().GetSettings().IsThreeTabLayout());
    EXPECT_FALSE(Model().GetOptions().m_bSortByNumber);
    EXPECT_EQ(Model().GetOptions().m_displayColorOption, 2);
    EXPECT_EQ(Model().GetOptions().m_nPopupTimeout, 3);
    EXPECT_EQ(Model().GetOptions().GetToasterTimeoutMs(), 20000u);
    EXPECT_FALSE(m_window->GetControl(CTRL_TAB_REMOTE)->isVisible());

    // Switching start at log-on off removes the entry.
    WithPreferences(
        [](CTreePropSheet& sheet)
        {
            auto* box = qobject_cast<QAbstractButton*>(PageControl(sheet, 4, 1104));
            EXPECT_TRUE(box->isChecked());
            box->click();
        });
    EXPECT_FALSE(AutoStart::IsEnabled());
    EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST_F(PanelsE2E, ALogInCutOffByARestartOfTheCommunicationsManagerEndsLoggedIn)
{
    // The Communications Manager restarts right after the console has sent its log-in.
    SetMessageBoxHook(
        [this](const MessageBoxRequest& request)
        {
            m_boxes.push_back(request.text);
            return (request.type & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
        });
    CConsoleTimings timings;
    timings.reconnectMs = 200;
    timings.loginWatchMs = 100;
    // Before the server has answered, the log-in's own watch notices the lost link; once it has,
    // the liveness ping does.
    timings.pingMs = 200;
    m_window = std::make_unique<CSiteWindow>("201", m_site.serverPort, std::make_unique<CTestTrayIcon>(&m_tray), timings);
    bool restarted = false;
    m_window->m_onLoginSent = [&]
    {
        m_site.Stop();
        restarted = m_site.Start();
    };
    ASSERT_TRUE(m_window->Create());
    ASSERT_TRUE(PumpUntil([&] { return restarted && Model().IsInitialLoadFinished() && Model().IsServerConnected(); },
                          20000))
        << ConsoleLogLines({"log-in", "Message received", "econnect", "UserJoin", "connect", "ERR", "Communications Manager", "ping", "Ping", "Disconnect", "disconnect"});
    EXPECT_FALSE(Model().GetLink().IsExiting());
    EXPECT_GT(Model().GetSiteModel().GetExtensionListOfTab(0).GetItemCount(), 0);
    EXPECT_EQ(Model().GetMyExtension(), 11001);
}
