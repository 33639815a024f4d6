// The administrator build end to end, offscreen: the console's main window in wizard mode, driven
// by synthesized input, against the real Communications Manager (started by the build itself
// through the pid-file supervisor when it is stopped) and the PBX simulator's small office.
#include "CTreePropSheet.h"
#include "CListCtrl.h"
#include "CUserProperties.h"
#include "ClientSettings.h"
#include "ConsoleTestSupport.h"
#include "ConsoleVocabulary.h"
#include "E2ESupport.h"
#include "MachineSecretsSupport.h"
#include "PVConfiguration.h"
#include "PardovanceAttendantClientDlg.h"
#include "PasswordScrambler.h"
#include "QwdTheme.h"
#include "QtTestSupport.h"
#include "ServerInstanceMutex.h"
#include "ServiceControl.h"
#include "UserDataAccessManager.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <chrono>
#include <filesystem>
#include <csignal>

using namespace ConsoleProtocol;

namespace
{
const char* const kService = "HalvendrixConsoleCommunicationManager";

// Steps played from the event loop, whichever modal loop runs: each step is tried on every tick
// until it returns true; then the next one runs. A step must not itself run a modal window (its
// timer does not fire again until the step returns): it posts the input that opens one. A script
// that does not end in time fails.
class CInputScript
{
public:
    using Step = std::function<bool()>;
    CInputScript(std::vector<std::pair<std::string, Step>> steps, int timeoutMs)
        : m_steps(std::move(steps)), m_deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
        m_timer.start(20);
    }
    bool Done() const { return m_next >= m_steps.size(); }
    // After the windows have ended: the step due then (the program's end) is tried once more.
    void Finish()
    {
        m_timer.stop();
        if (!Done() && !m_bTimedOut && m_steps[m_next].second())
            ++m_next;
    }
    bool TimedOut() const { return m_bTimedOut; }
    std::string Pending() const { return Done() ? "" : m_steps[m_next].first; }
    // Called on every tick before the step (to watch the windows).
    std::function<void()> watch;
    // Called once when the time is up.
    std::function<void()> onTimeout;

private:
    void Tick()
    {
        if (watch)
            watch();
        if (Done())
            return;
        if (std::chrono::steady_clock::now() > m_deadline)
        {
            m_timer.stop();
            m_bTimedOut = true;
            if (onTimeout)
                onTimeout();
            return;
        }
        // A step may open a modal window: the ticks inside it go on with the later steps. A step
        // that is not done yet is tried again on a later tick.
        size_t current = m_next;
        m_next = current + 1;
        bool done = m_steps[current].second();
        if (!done && m_next == current + 1)
            m_next = current;
    }
    std::vector<std::pair<std::string, Step>> m_steps;
    std::chrono::steady_clock::time_point m_deadline;
    QTimer m_timer;
    size_t m_next = 0;
    bool m_bTimedOut = false;
};

// Waits until every thread of the process has stopped (a stop signal takes effect a little later).
bool WaitUntilStopped(pid_t pid)
{
    return WaitFor(
        [pid]
        {
            std::error_code error;
            bool any = false;
            for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
            {
                std::string stat = TestRoot::ReadFile(task.path().string() + "/stat");
                size_t close = stat.rfind(')');
                if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'T')
                    return false;
                any = true;
            }
            return any;
        },
        5000);
}

void Click(QPushButton* button)
{
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

// The administrator build's window: the console's main window with wizard mode on, as the build's
// application object makes it.
class AdminBuild : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The Communications Manager that the build starts inherits this process's environment.
        unsetenv("NOTIFY_SOCKET");
        setenv("HALVENDRIX_PBX_SEARCH_MS", "0", 1);
        // It does not advertise itself beside the tests that look for the advertisement.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + m_site.root / "no-bus").c_str(), 1);
        SetMessageBoxHook(
            [this](const MessageBoxRequest& request)
            {
                m_boxes.push_back(request.text);
                return (request.type & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
            });
        m_settings.programDir = TestRoot::BinDir();
        m_settings.runtimeDir = m_site.root / "run/halvendrix";
        m_control = std::make_unique<CPidFileServiceControl>(m_settings);
    }
    void TearDown() override
    {
        // The Communications Manager that the build started (not one the site started).
        if (int pid = m_control->RunningPid(kService); pid && !m_site.daemon)
            if (!m_control->Stop(kService, 15000))
                kill(pid, SIGKILL);
        m_window.reset();
        SetMessageBoxHook(nullptr);
        SetQuitMessageHandler(nullptr);
    }

    // The window, with the service layer of this machine pointed at the programs of the build.
    void MakeWindow(CConsoleTimings timings, CConsoleModel::LinkFactory factory = {})
    {
        m_window = std::make_unique<CPardovanceAttendantClientDlg>(timings, std::move(factory));
        m_window->SetWizardMode();
        CLocalServerStart::ServiceControl control;
        control.isServerRunning = [] { return CServerInstanceMutex::IsHeldByAnotherProcess(); };
        control.getServiceState = [this]
        {
            DWORD state = 0;
            return m_control->Query(kService, state) ? static_cast<int>(state) : -1;
        };
        control.startService = [this] { return m_control->Start(kService); };
        control.isPortUsable = [](int port) { return CLocalServerStart::IsPortUsable(port); };
        control.startWaitMs = 20000;
        m_window->GetModel().GetLink().GetLocalServer().SetServiceControl(control);
        // The program ends on its quit message; here that ends the open windows' loops instead of
        // the application's.
        SetQuitMessageHandler(
            [this](int)
            {
                ++m_nQuits;
                m_quitAt = std::chrono::steady_clock::now();
                for (QWidget* window : QApplication::topLevelWidgets())
                    if (auto* dialog = dynamic_cast<CDialog*>(window);
                        dialog && dialog != m_window.get() && dialog->isVisible())
                        dialog->EndDialog(IDCANCEL);
                m_window->EndDialog(IDOK);
            });
    }
    // Watches that the main window never reaches the screen.
    void Watch()
    {
        QWindow* handle = m_window->windowHandle();
        if (m_window->isVisible() || (handle && (handle->isVisible() || handle->isExposed())))
            m_bMainWindowOnScreen = true;
    }
    void RunScript(std::vector<std::pair<std::string, CInputScript::Step>> steps, int timeoutMs = 30000)
    {
        CInputScript script(std::move(steps), timeoutMs);
        script.watch = [this] { Watch(); };
        script.onTimeout = [this] { m_window->GetModel().GetLink().RequestExit(); };
        m_window->DoModal();
        script.Finish();
        EXPECT_TRUE(script.Done()) << "the script stopped at: " << script.Pending();
        EXPECT_FALSE(script.TimedOut());
    }
    CTreePropSheet* Sheet() { return FindShownWindow<CTreePropSheet>(); }
    // Opens "User Permissions" and finds the unchecked row of the extension (its text's start);
    // false until the page lists it.
    bool FindUserRow(const CString& start, CListCtrl*& list, int& row)
    {
        CTreePropSheet* sheet = Sheet();
        if (!sheet)
            return false;
        auto* tree = sheet->findChild<QTreeWidget*>("SheetTree");
        QTreeWidgetItem* item = tree->topLevelItem(1);
        if (sheet->GetActiveIndex() != 1)
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
        list = sheet->GetPage(1)->findChild<CListCtrl*>();
        if (!list)
            return false;
        for (int i = 0; i < list->GetItemCount(); ++i)
            if (list->GetItemText(i, 0).Left(start.GetLength()) == start)
                row = i;
        if (row < 0)
        {
            // The PBX link may have come up after the log-in: the page's Refresh loads it.
            auto* refresh = static_cast<QPushButton*>(sheet->GetPage(1)->GetDlgItem(1129));
            if (refresh && refresh->isEnabled())
                QTest::mouseClick(refresh, Qt::LeftButton);
            return false;
        }
        EXPECT_FALSE(list->GetCheck(row));
        return true;
    }
    std::string ConfigurationPath() { return m_site.ConfigurationPath(); }

    CSiteUnderTest m_site;
    LinkLog m_links;
    CServiceControlSettings m_settings;
    std::unique_ptr<CPidFileServiceControl> m_control;
    std::unique_ptr<CPardovanceAttendantClientDlg> m_window;
    std::vector<CString> m_boxes;
    int m_nQuits = 0;
    std::chrono::steady_clock::time_point m_quitAt;
    bool m_bMainWindowOnScreen = false;
};
} // namespace

TEST_F(AdminBuild, StartsTheStoppedManagerAndAUserItAddsLogsIn)
{
    DWORD state = 0;
    ASSERT_TRUE(m_control->Query(kService, state));
    ASSERT_EQ(state, SERVICE_STOPPED);
    MakeWindow(CConsoleTimings());

    const char* const password = "Ledger_205";
    CListCtrl* list = nullptr;
    int row = -1;
    bool taskbarEntryBeforeOk = false, taskbarEntryAfterOk = true;
    RunScript({
        {"the options sheet opens as a window of its own",
         [&]
         {
             CTreePropSheet* sheet = Sheet();
             if (!sheet)
                 return false;
             EXPECT_EQ(sheet->parentWidget(), nullptr);
             EXPECT_EQ(sheet->windowType(), Qt::Window);
             taskbarEntryBeforeOk = sheet->HasAppWindow();
             EXPECT_EQ(sheet->windowTitle(), "Halvendrix Console Communications Manager Administration");
             return true;
         }},
        {"User Permissions lists the site's extensions", [&] { return FindUserRow("205 ", list, row); }},
        {"checking 205 asks for its password",
         [&]
         {
             // The check opens the properties modally: outside this step, so that the script's
             // ticks go on inside that window.
             QTimer::singleShot(0, list,
                                [&]
                                {
                                    list->setCurrentItem(list->topLevelItem(row));
                                    QTest::keyClick(list, Qt::Key_Space);
                                });
             return true;
         }},
        {"the password is typed and taken",
         [&]
         {
             auto* properties = FindShownWindow<CUserProperties>();
             if (!properties)
                 return false;
             auto* edit = static_cast<QLineEdit*>(properties->GetDlgItem(1133));
             QTest::keyClicks(edit, password);
             Click(static_cast<QPushButton*>(properties->GetDlgItem(IDOK)));
             return true;
         }},
        {"205 is a standard user, and OK saves",
         [&]
         {
             if (FindShownWindow<CUserProperties>())
                 return false;
             EXPECT_TRUE(list->GetCheck(row));
             EXPECT_EQ(list->GetItemText(row, 1), "Standard User");
             Sheet()->grab().save(QString::fromStdString(ScreenshotFolder() + "/admin-user-permissions.png"));
             Click(Sheet()->GetButton(IDOK));
             // The entry goes before the save is sent (the save is posted, not yet sent).
             taskbarEntryAfterOk = Sheet() && Sheet()->HasAppWindow();
             return true;
         }},
        {"the program ends once the options are saved", [&] { return m_nQuits > 0; }},
    });

    EXPECT_FALSE(m_bMainWindowOnScreen) << "the main window was shown";
    EXPECT_TRUE(taskbarEntryBeforeOk);
    EXPECT_FALSE(taskbarEntryAfterOk);
    EXPECT_TRUE(m_window->GetModel().GetLink().IsExiting());
    EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();

    // The build started the Communications Manager and logged in with the built-in login.
    ASSERT_TRUE(m_control->Query(kService, state));
    EXPECT_EQ(state, SERVICE_RUNNING);
    EXPECT_TRUE(LogContains(m_site.root, TestBuiltInLogin().m_szUserName.str())) << m_site.Log();

    // The new user is in the file, its password scrambled.
    ASSERT_TRUE(PollUntil([&] { return TestRoot::ReadFile(ConfigurationPath()).find("\"205\"") != std::string::npos; },
                          10000));
    std::string file = TestRoot::ReadFile(ConfigurationPath());
    std::string scrambled = ScrambledWithMachineKey(password);
    EXPECT_NE(file.find("<fileVersion>1</fileVersion>"), std::string::npos) << file;
    EXPECT_NE(file.find("<Password>" + scrambled + "</Password>"), std::string::npos) << file;
    EXPECT_EQ(file.find(password), std::string::npos) << "a password in clear";
    CPVConfiguration read;
    read.PopulateFromFile(CString(ConfigurationPath()), false);
    bool found = false;
    for (const CUserPermission& user : read.GetPermissions())
        if (user.m_szExtension == "205")
        {
            found = true;
            EXPECT_EQ(user.m_szPassword, password);
            EXPECT_FALSE(user.m_bAdminRights);
        }
    EXPECT_TRUE(found);

    // A console now logs in as 205.
    std::unique_ptr<CScriptedConsole> console = m_site.Connect();
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->Login("205", password), ServerProvisioningData);
}

// A console user the build adds needs a password: one saved without would log in with an empty one.
TEST_F(AdminBuild, ANewUserWithoutAPasswordIsNotSaved)
{
    ASSERT_TRUE(m_site.Start()) << m_site.Log();
    const std::string before = TestRoot::ReadFile(ConfigurationPath());
    MakeWindow(CConsoleTimings());
    CListCtrl* list = nullptr;
    int row = -1;
    RunScript({
        {"User Permissions lists the site's extensions", [&] { return FindUserRow("205 ", list, row); }},
        {"checking 205 asks for its password",
         [&]
         {
             QTimer::singleShot(0, list,
                                [&]
                                {
                                    list->setCurrentItem(list->topLevelItem(row));
                                    QTest::keyClick(list, Qt::Key_Space);
                                });
             return true;
         }},
        {"OK without a password is refused, and the user is not added",
         [&]
         {
             auto* properties = FindShownWindow<CUserProperties>();
             if (!properties)
                 return false;
             EXPECT_EQ(static_cast<QLineEdit*>(properties->GetDlgItem(1133))->placeholderText(), "required");
             Click(static_cast<QPushButton*>(properties->GetDlgItem(IDOK)));
             EXPECT_EQ(m_boxes, (std::vector<CString>{"A new console user needs a password."}));
             EXPECT_NE(FindShownWindow<CUserProperties>(), nullptr) << "the dialog stays";
             // Typing goes on in the password field, not on the OK button that was clicked.
             EXPECT_EQ(properties->focusWidget(), properties->GetDlgItem(1133));
             Click(static_cast<QPushButton*>(properties->GetDlgItem(IDCANCEL)));
             return true;
         }},
        {"Check All adds users without passwords, which OK does not save",
         [&]
         {
             if (FindShownWindow<CUserProperties>())
                 return false;
             EXPECT_FALSE(list->GetCheck(row));
             Click(static_cast<QPushButton*>(Sheet()->GetPage(1)->GetDlgItem(1130)));
             EXPECT_TRUE(list->GetCheck(row));
             m_boxes.clear();
             Click(Sheet()->GetButton(IDOK));
             return true;
         }},
        {"the build says why and keeps the sheet open",
         [&]
         {
             if (m_boxes.empty())
                 return false;
             EXPECT_EQ(m_boxes[0].Left(66), "A new console user needs a password before the options can be save");
             EXPECT_NE(m_boxes[0].Find("205"), -1) << m_boxes[0];
             EXPECT_EQ(m_nQuits, 0);
             EXPECT_NE(Sheet(), nullptr);
             Click(Sheet()->GetButton(IDCANCEL));
             return true;
         }},
        {"Cancel ends the program", [&] { return m_nQuits > 0; }},
    });
    EXPECT_EQ(TestRoot::ReadFile(ConfigurationPath()), before) << "nothing was saved";
}

TEST_F(AdminBuild, CancelEndsTheProgramAndChangesNothing)
{
    ASSERT_TRUE(m_site.Start()) << m_site.Log();
    const std::string before = TestRoot::ReadFile(ConfigurationPath());
    MakeWindow(CConsoleTimings());
    RunScript({
        {"the options sheet opens", [&] { return Sheet() != nullptr; }},
        {"Cancel",
         [&]
         {
             Click(Sheet()->GetButton(IDCANCEL));
             // The sheet stays until the program ends.
             EXPECT_NE(Sheet(), nullptr);
             return true;
         }},
        {"the program ends on the answer", [&] { return m_nQuits > 0; }},
    });
    EXPECT_FALSE(m_bMainWindowOnScreen);
    EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
    EXPECT_EQ(TestRoot::ReadFile(ConfigurationPath()), before);
    EXPECT_EQ(m_control->RunningPid(kService), m_site.daemon->Pid()) << "the build started no other one";
}

TEST_F(AdminBuild, AManagerThatStopsAnsweringEndsTheProgramAfterTheReplyTime)
{
    ASSERT_TRUE(m_site.Start()) << m_site.Log();
    CConsoleTimings timings;
    timings.optionsReplyMs = 400;
    MakeWindow(timings);
    std::chrono::steady_clock::time_point cancelledAt;
    RunScript({
        {"the options sheet opens", [&] { return Sheet() != nullptr; }},
        {"the Communications Manager hangs; Cancel",
         [&]
         {
             m_site.daemon->Signal(SIGSTOP);
             EXPECT_TRUE(WaitUntilStopped(m_site.daemon->Pid()));
             cancelledAt = std::chrono::steady_clock::now();
             Click(Sheet()->GetButton(IDCANCEL));
             return true;
         }},
        {"the program ends", [&] { return m_nQuits > 0; }},
    });
    m_site.daemon->Signal(SIGCONT);
    // Window timers may fire a little early (coarse timers).
    EXPECT_GE(m_quitAt - cancelledAt, std::chrono::milliseconds(360));
    EXPECT_FALSE(m_bMainWindowOnScreen);
}

TEST_F(AdminBuild, AnOptionsRequestWithoutAnswerEndsTheProgramAfterTheReplyTime)
{
    // A server that takes the log-in and then never answers (a link that records what is sent).
    LinkLog& links = m_links;
    CConsoleTimings timings;
    timings.optionsReplyMs = 300;
    MakeWindow(timings, [&links](IComlinkOwner* owner) { return std::make_unique<CFakeLink>(owner, &links); });
    // The build sees the Communications Manager running.
    CLocalServerStart::ServiceControl control;
    control.isServerRunning = [] { return true; };
    control.getServiceState = [] { return 4; };
    control.startService = [] { return false; };
    control.isPortUsable = [](int) { return false; };
    m_window->GetModel().GetLink().GetLocalServer().SetServiceControl(control);

    auto sent = [&links](long id)
    {
        for (const CQWDMessage& message : links.sent)
            if (message.GetId() == id)
                return true;
        return false;
    };
    std::chrono::steady_clock::time_point requestedAt;
    RunScript({
        {"the build logs in with the built-in login",
         [&]
         {
             if (!sent(UserJoin))
                 return false;
             CString user;
             for (const CQWDMessage& message : links.sent)
                 if (message.GetId() == UserJoin)
                     user = ReadAs<ConsoleProtocol::SUserJoin>(message).extension;
             EXPECT_EQ(user, TestBuiltInLogin().m_szUserName);
             EXPECT_EQ(links.opens.at(0).first, "localhost");
             CQWDMessage provisioning =
                 MessageOf(SServerProvisioningData{.administrator = 1, .serverState = STATE_CONNECTED});
             m_window->GetModel().GetLink().GetComLink()->OnMessage(provisioning);
             return true;
         }},
        {"the options are requested by themselves",
         [&]
         {
             if (!sent(ServerOptionsRequest))
                 return false;
             requestedAt = std::chrono::steady_clock::now();
             return true;
         }},
        {"no answer: the program ends", [&] { return m_nQuits > 0; }},
    });
    EXPECT_GE(m_quitAt - requestedAt, std::chrono::milliseconds(250));
    EXPECT_EQ(Sheet(), nullptr);
    EXPECT_FALSE(m_bMainWindowOnScreen);
}

TEST(AdminBuildIcons, TheAdministrationProgramShowsItsOwnSetOfIcons)
{
    const QImage console = QwdTheme::WindowIcon().pixmap(32).toImage();
    QwdTheme::UseAdministrationIcons(true);
    const QIcon admin = QwdTheme::WindowIcon();
    QwdTheme::UseAdministrationIcons(false);
    for (int size : {32, 64, 128})
        EXPECT_FALSE(admin.pixmap(size).isNull()) << size;
    EXPECT_NE(admin.pixmap(32).toImage(), console);
    EXPECT_EQ(QwdTheme::WindowIcon().pixmap(32).toImage(), console);
}
