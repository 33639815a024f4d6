// The tray monitor's windows, offscreen: the icon's menu as the rules fill it, what its commands
// and the icon's mouse messages do, pictures of the menu, the icons and the about box into
// build/screenshots, and the program itself where no notification area takes its icon.
#include "CACServerSysTray.h"
#include "CAboutCommMgr.h"
#include "CEmailLogsDialog.h"
#include "QtTestApplication.h"
#include "ServerInstanceMutex.h"
#include "TrayIcons.h"
#include "TrayResource.h"
#include "TrayTestSupport.h"
#include "WindowMessages.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QThread>
#include <QTimer>

#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

// Exercises a real CACServerSysTray wired to the fakes of TrayFixture: a test sets the service
// state, the process table or an event, triggers a menu action or an icon message, and reads the
// outcome from the menu or from the fakes' records. The About and Email Logs commands end in a
// recorder instead of their dialogs unless a test removes it. The TrayProgramTest cases use no
// fakes; they run the built program as a child process in a TestRoot and judge it by its exit code
// and its log.
extern char** environ;

namespace
{
// Creating folders that already exist is no error, so Save can call this for each picture.
std::string ScreenshotFolder()
{
    std::filesystem::create_directories(TRAY_SCREENSHOT_DIR);
    return TRAY_SCREENSHOT_DIR;
}

// A failed ASSERT here returns from Save only; the calling test goes on to its next picture.
void Save(const QPixmap& picture, const std::string& name)
{
    ASSERT_FALSE(picture.isNull()) << name;
    std::string path = ScreenshotFolder() + "/" + name + ".png";
    ASSERT_TRUE(picture.save(QString::fromStdString(path))) << path;
    EXPECT_GT(std::filesystem::file_size(path), 500u) << path;
}

// GoogleTest builds a new object for each test, so fakes, events and menu start afresh. The
// TrayFixture base outlives the members here, so the monitor that App() returns is still there
// when the tray is destroyed.
class TrayWindowTest : public ::testing::Test, public TrayFixture
{
protected:
    TrayWindowTest()
    {
        App().CreateTrayEvents();
        m_pTray = std::make_unique<CACServerSysTray>(App());
        m_pTray->CreateIconWindow(IDI_LINK_UP);
        m_pTray->SetDefaultMenuItem(ID_CONFIGURATION, false);
        // A real modal dialog would hold trigger() until somebody closed it; the recorder only
        // notes the command id and returns.
        m_pTray->SetModalRunner([this](UINT id) { m_modal.push_back(id); });
    }
    ~TrayWindowTest() override
    {
        // The handler set by a test captures that test's locals by reference, so it must not
        // survive the test body.
        SetQuitMessageHandler(nullptr);
        // Member destruction would take m_modal before m_pTray; resetting here keeps the vector
        // that the modal runner writes to alive for as long as the tray.
        m_pTray.reset();
    }

    // Finds an item by the command id kept in its data, since its text changes with the state;
    // null if no item has the id.
    QAction* Action(UINT id)
    {
        for (QAction* action : m_pTray->GetMenu()->actions())
            if (!action->isSeparator() && action->data().toUInt() == id)
                return action;
        return nullptr;
    }

    // The running state and the link are separate inputs: one comes from the service control, the
    // other from an event set on the service's side. The menu is not refreshed here.
    void ServiceConnected()
    {
        m_service->m_nState = SERVICE_STATE_RUNNING;
        Service(TRAY_SERVER_CONNECTED).SetEvent();
    }

    std::unique_ptr<CACServerSysTray> m_pTray;
    std::vector<UINT> m_modal;
};

// Runs the program with the arguments in this process's environment and waits for it.
int RunProgram(const std::vector<std::string>& args, int timeoutMs = 20000)
{
    std::vector<std::string> text{TestRoot::BinDir() + "/HalvendrixConsoleCommunicationManagerTray"};
    text.insert(text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of text, so text must not grow or change after this loop.
    for (std::string& arg : text)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child runs, which keeps the wait within the
    // timeout.
    bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs);
    if (!ended)
    {
        kill(pid, SIGKILL);
        // SIGKILL cannot be caught, so this blocking wait ends, and it reaps the child so that no
        // zombie stays behind.
        waitpid(pid, &status, 0);
        return -2;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
} // namespace

TEST_F(TrayWindowTest, MenuShowsTheLiveTextsTheEnabledItemsAndTheDefault)
{
    ServiceConnected();
    // The running administration program is what grays Configuration in the text expected below.
    m_processes->m_running.insert("HalvendrixConsoleCommunicationManagerAdmin.exe");
    m_pTray->RefreshMenu();
    QMenu* menu = m_pTray->GetMenu();
    std::string shown;
    // Puts the whole menu into one string, with "|" for a separator and "(-)" after a grayed item,
    // so that a single comparison covers order, texts and states.
    for (QAction* action : menu->actions())
        shown += action->isSeparator()
                     ? std::string("|")
                     : action->text().toStdString() + (action->isEnabled() ? "" : "(-)") + ";";
    EXPECT_EQ(shown,
              "Disconnect from the phone system;|Configuration(-);Stop the service;|Halvendrix Console;|"
              "About Halvendrix Console Communications Manager;|Email Logs ...;|Exit;");
    ASSERT_NE(menu->defaultAction(), nullptr);
    EXPECT_EQ(menu->defaultAction()->data().toUInt(), static_cast<UINT>(ID_CONFIGURATION));

    // The texts are read afresh whenever the menu opens.
    Service(TRAY_SERVER_IN_TRANSITION).SetEvent();
    // Emitting the signal by hand takes the path of an opening menu without showing one. The test
    // has not cleared TRAY_SERVER_CONNECTED, yet the transition's text is expected.
    emit menu->aboutToShow();
    EXPECT_EQ(Action(ID_CONNECTIVITY_ACTION)->text().toStdString(), "Connecting to PBX");
    EXPECT_FALSE(Action(ID_CONNECTIVITY_ACTION)->isEnabled());
}

TEST_F(TrayWindowTest, MenuCommandsReachTheServiceTheDialogsAndTheLoop)
{
    ServiceConnected();
    m_pTray->RefreshMenu();
    Action(ID_CONNECTIVITY_ACTION)->trigger();
    EXPECT_EQ(EventStates({TRAY_SERVER_DISCONNECT_REQUEST, TRAY_SERVER_CONNECT_REQUEST}), "01");

    Action(ID_SERVICE_ACTION)->trigger();
    EXPECT_EQ(m_service->m_calls, std::vector<std::string>{"stop HalvendrixConsoleCommunicationManager"});

    Action(ID_OPEN_CONSOLE)->trigger();
    EXPECT_EQ(m_programs->m_started, std::vector<std::string>{"/opt/programs/HalvendrixConsole"});

    Action(ID_APP_ABOUT)->trigger();
    Action(ID_EMAIL_LOGS)->trigger();
    EXPECT_EQ(m_modal, (std::vector<UINT>{ID_APP_ABOUT, ID_EMAIL_LOGS}));

    // -1 means that the handler was not called, since 0 is the code expected.
    int quitCode = -1;
    SetQuitMessageHandler([&](int code) { quitCode = code; });
    Action(ID_APP_EXIT)->trigger();
    PumpEvents(30);
    EXPECT_EQ(quitCode, 0) << "Exit ends the loop";
}

TEST_F(TrayWindowTest, OnlyRightClickAndDoubleClickOfThisIconDoAnything)
{
    ServiceConnected();
    m_processes->m_running.insert("HalvendrixConsoleCommunicationManagerAdmin.exe");
    // The result tells whose message it was: 0 for another icon's id, 1 for this icon's, even when
    // the message does nothing.
    EXPECT_EQ(m_pTray->OnIconNotify(999, WM_RBUTTONUP), 0) << "another icon's message";
    for (UINT message : {WM_LBUTTONUP, WM_RBUTTONDOWN, WM_MBUTTONUP})
        EXPECT_EQ(m_pTray->OnIconNotify(IDT_TRAY_ICON, message), 1);
    EXPECT_TRUE(m_programs->m_started.empty());
    EXPECT_TRUE(m_service->m_calls.empty());

    EXPECT_EQ(m_pTray->OnIconNotify(IDT_TRAY_ICON, WM_RBUTTONUP), 1);
    // No RefreshMenu call precedes this, so the text shows that the right click itself brought the
    // menu up to date.
    EXPECT_EQ(Action(ID_CONNECTIVITY_ACTION)->text().toStdString(), "Disconnect from the phone system");

    // A double-click runs the default command, Configuration, even while its item is grayed.
    EXPECT_EQ(SendMessage(m_pTray->GetSafeHwnd(), WM_TRAY_ICON_NOTIFY, IDT_TRAY_ICON, WM_LBUTTONDBLCLK), 1);
    EXPECT_EQ(m_programs->m_started,
              std::vector<std::string>{"/opt/programs/HalvendrixConsoleCommunicationManagerAdmin"});
}

TEST_F(TrayWindowTest, DefaultItemByPositionIsReadFromTheMenu)
{
    m_service->m_nState = SERVICE_STATE_RUNNING;
    // Positions start at 0 and skip separators: connectivity 0, Configuration 1, service 2,
    // console 3. If separators counted, 3 would be the service item.
    m_pTray->SetDefaultMenuItem(3, true); // the fourth item: the console
    EXPECT_EQ(m_pTray->GetDefaultCommand(), static_cast<UINT>(ID_OPEN_CONSOLE));
    m_pTray->OnIconNotify(IDT_TRAY_ICON, WM_LBUTTONDBLCLK);
    EXPECT_EQ(m_programs->m_started, std::vector<std::string>{"/opt/programs/HalvendrixConsole"});
}

TEST_F(TrayWindowTest, EmailLogsRunsTheSharedLogMailingDialogWithoutParent)
{
    // Without the recorder the command runs the real dialog.
    m_pTray->SetModalRunner(nullptr);
    m_service->m_nState = SERVICE_STATE_RUNNING;
    m_pTray->RefreshMenu();
    CEmailLogsDialog* seen = nullptr;
    bool cancelled = false;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer watch;
    // trigger() below blocks in the dialog's own event loop, so the checks have to run from a
    // timer that fires inside that loop.
    QObject::connect(&watch, &QTimer::timeout,
                     [&]
                     {
                         for (QWidget* window : QApplication::topLevelWidgets())
                         {
                             auto* dialog = dynamic_cast<CEmailLogsDialog*>(window);
                             if (!dialog || !dialog->isVisible())
                                 continue;
                             // Kept only for the null check at the end; the dialog has ended by
                             // then and must not be used through it.
                             seen = dialog;
                             EXPECT_EQ(dialog->parentWidget(), nullptr);
                             // Cancelling waits until zipping is over. If that takes more than 10
                             // seconds the dialog is ended anyway, and the test fails on cancelled
                             // instead of hanging.
                             if (!dialog->IsZipping())
                             {
                                 cancelled = true;
                                 dialog->OnBnClickedCancel();
                             }
                             else if (elapsed.elapsed() > 10000)
                                 dialog->EndDialog(IDCANCEL); // never left waiting
                         }
                     });
    watch.start(10);
    Action(ID_EMAIL_LOGS)->trigger(); // returns when the dialog has ended
    watch.stop();
    EXPECT_NE(seen, nullptr);
    EXPECT_TRUE(cancelled) << "the archive was made and the dialog could be cancelled";
}

TEST_F(TrayWindowTest, EveryIconHasEverySize)
{
    for (int id : {IDI_LINK_UP, IDI_LINK_DOWN, IDI_SERVICE_STOPPED, IDI_LINK_CHANGING})
    {
        QIcon icon = LoadTrayIcon(id);
        ASSERT_FALSE(icon.isNull()) << id;
        EXPECT_EQ(icon.availableSizes().size(), 6) << id;
    }
    // An id without an icon gives a null icon, not some default picture.
    EXPECT_TRUE(LoadTrayIcon(7).isNull());
    EXPECT_FALSE(LoadTrayPicture(IDB_ABOUT_PICTURE).isNull());
}

TEST_F(TrayWindowTest, Screenshots)
{
    // The menu with the service running and the link up, and with the service stopped.
    ServiceConnected();
    m_pTray->RefreshMenu();
    m_pTray->GetMenu()->popup(QPoint(20, 20));
    PumpEvents(50);
    Save(m_pTray->GetMenu()->grab(), "tray-menu");
    m_pTray->GetMenu()->hide();

    m_service->m_nState = SERVICE_STATE_STOPPED;
    // popup() emits aboutToShow, so the new service state reaches the texts without a RefreshMenu
    // call.
    m_pTray->GetMenu()->popup(QPoint(20, 20));
    PumpEvents(50);
    EXPECT_EQ(Action(ID_SERVICE_ACTION)->text().toStdString(), "Start the service");
    Save(m_pTray->GetMenu()->grab(), "tray-menu-service-stopped");
    m_pTray->GetMenu()->hide();

    // The four icons, large and at tray sizes.
    const int ids[] = {IDI_LINK_UP, IDI_LINK_CHANGING, IDI_LINK_DOWN, IDI_SERVICE_STOPPED};
    // Each icon has a column 72 wide: the 64 pixel picture at 4, and below it 16, 22 and 24 pixels
    // at 4, 24 and 48, the last ending exactly at 72.
    QPixmap strip(4 * 72, 72 + 40);
    strip.fill(Qt::white);
    QPainter painter(&strip);
    for (int i = 0; i < 4; ++i)
    {
        QIcon icon = LoadTrayIcon(ids[i]);
        painter.drawPixmap(i * 72 + 4, 4, icon.pixmap(64, 64));
        painter.drawPixmap(i * 72 + 4, 76, icon.pixmap(16, 16));
        painter.drawPixmap(i * 72 + 24, 76, icon.pixmap(22, 22));
        painter.drawPixmap(i * 72 + 48, 76, icon.pixmap(24, 24));
    }
    // The painter must let go of the pixmap before Save reads it.
    painter.end();
    Save(strip, "tray-icons");

    CAboutCommMgr about;
    about.m_strVersion = "Halvendrix Console Communications Manager service\n\nVersion 7.31.001";
    ASSERT_TRUE(about.Create());
    PumpEvents(50);
    EXPECT_EQ(about.GetDlgItemText(IDC_ABOUT_TEXT).str(), about.m_strVersion.str());
    Save(about.grab(), "tray-about");
    about.DestroyWindow();
}

TEST(TrayProgramTest, ProgramEndsWhenNoNotificationAreaTakesItsIcon)
{
    TestRoot root;
    RecordInstallation(root);
    // With a tray present the icon could be taken and the program would run on until RunProgram
    // killed it and returned -2.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "this test needs a display without a tray";
    EXPECT_EQ(RunProgram({}), 1);
    std::string log =
        TestRoot::ReadFile(root / "opt/halvendrix/Logs/HalvendrixConsoleCommunicationManagerTray.log");
    EXPECT_NE(log.find("Version 7.31.001"), std::string::npos) << log;
    EXPECT_NE(log.find("The notification area did not take the icon"), std::string::npos) << log;
    EXPECT_EQ(log.find("iIconRes: "), std::string::npos) << "no state poll ran";
}

TEST(TrayProgramTest, SecondInstanceEndsAtOnce)
{
    TestRoot root;
    RecordInstallation(root);
    // Held by this process until the test ends, so the child finds the name in use.
    CServerInstanceMutex first(kTrayInstanceMutexName);
    ASSERT_EQ(first.m_dwLastError, 0u);
    EXPECT_EQ(RunProgram({}), 1);
    // The exit code is 1 here as well as without a notification area; only the log tells the two
    // reasons apart.
    std::string log =
        TestRoot::ReadFile(root / "opt/halvendrix/Logs/HalvendrixConsoleCommunicationManagerTray.log");
    EXPECT_NE(log.find("Another instance of the tray monitor runs"), std::string::npos) << log;
    EXPECT_EQ(log.find("szConfigFile: "), std::string::npos) << "nothing else was done";
}
