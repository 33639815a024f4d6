// The monitor's logic against the real Communications Manager, run under the pid-file service
// control in a temporary root: the monitor starts and stops it, reads the state it writes into the
// shared events, asks it to connect and disconnect, restarts it daily and after it was killed.
#include "LoopbackSockets.h"
#include "MachineSecretsSupport.h"
#include "Process.h"
#include "RuntimeRoot.h"
#include "TrayResource.h"
#include "TraySystemPorts.h"
#include "TrayTestSupport.h"

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
const char* const kName = "HalvendrixConsoleCommunicationManager";

// Only the processes of this test's root: other tests run Communications Managers of their own
// at the same time, and those must not count as "the service's program still runs".
class CRootProcessTable : public ITrayProcessTable
{
public:
    explicit CRootProcessTable(std::string root) : m_root("HALVENDRIX_ROOT=" + std::move(root)) {}
    bool IsProcessRunning(const CString& exeName) override
    {
        CString name = exeName;
        if (name.Right(4) == ".exe")
            name = name.Left(name.GetLength() - 4);
        for (const Process::ProcessEntry& entry : Process::FindByName(name.str()))
        {
            std::ifstream environ("/proc/" + std::to_string(entry.pid) + "/environ", std::ios::binary);
            for (std::string variable; std::getline(environ, variable, '\0');)
                if (variable == m_root)
                    return true;
        }
        return false;
    }

private:
    std::string m_root;
};

class TrayServiceTest : public ::testing::Test
{
protected:
    TrayServiceTest()
    {
        unsetenv("NOTIFY_SOCKET"); // the service runs as a plain program here
        SetTimeZone("UTC0");
        RecordInstallation(m_root);
        m_settings.programDir = TestRoot::BinDir();
        m_settings.runtimeDir = RuntimeRoot::RuntimeDir();
        m_settings.useSystemd = false;
    }

    ~TrayServiceTest() override
    {
        if (m_pApp)
            m_pApp->ExitInstance();
        // Ends the service this test started, by its pid.
        CPidFileServiceControl control(m_settings);
        if (!control.Stop(kName, 10000))
            if (int pid = control.RunningPid(kName))
                kill(pid, SIGKILL);
        unsetenv("TZ");
        tzset();
    }

    void StartMonitor(const CRestartSettings& restart = {}, const CTrayTimings& timings = {},
                      std::shared_ptr<ITrayProgramStarter> programStarter = nullptr)
    {
        WriteConfig(m_root, restart, m_port);
        CTrayEnvironment environment;
        environment.serviceControl = std::make_shared<CTraySystemServiceControl>(m_settings);
        environment.processTable = std::make_shared<CRootProcessTable>(m_root.Path());
        environment.programStarter = programStarter ? programStarter : std::make_shared<CFakeProgramStarter>();
        environment.clock = std::make_shared<CTraySystemClock>();
        environment.strProgramFolder = TestRoot::BinDir();
        environment.timings = timings;
        m_pApp = std::make_unique<CAttendantConsoleServerTrayApp>(environment);
        auto log = m_windowLog;
        ASSERT_TRUE(m_pApp->InitInstance([log] { return std::make_unique<CFakeIconWindow>(log, true); }));
    }

    // Runs the monitor's poll, as its timer does, until the condition holds.
    template <class Condition> bool PollUntil(Condition condition, int timeoutMs = 15000)
    {
        return WaitFor(
            [&]
            {
                m_pApp->UpdateServerState();
                return condition();
            },
            timeoutMs);
    }

    std::string Tip() { return m_pApp->GetToolTip().str(); }
    int Pid() { return CPidFileServiceControl(m_settings).RunningPid(kName); }
    std::string ServiceLog()
    {
        return TestRoot::ReadFile(m_root / "opt/halvendrix/Logs/Communication Manager/HalvendrixConsoleCommunicationManager.log");
    }
    bool ServiceLogged(const std::string& text)
    {
        return WaitFor([&] { return ServiceLog().find(text) != std::string::npos; });
    }
    // The event as the service published it: '1' set, '0' clear, '-' nothing published.
    char Outside(ETrayEvent event)
    {
        TrayChannel::States states{};
        std::string why;
        TrayChannel::ReadResult result = TrayChannel::ReadStates("", states, why);
        if (result != TrayChannel::ReadResult::Read)
            return '-';
        return states[event] ? '1' : '0';
    }

    TestRoot m_root;
    int m_port = FreePort();
    CServiceControlSettings m_settings;
    std::shared_ptr<std::vector<std::string>> m_windowLog = std::make_shared<std::vector<std::string>>();
    std::unique_ptr<CAttendantConsoleServerTrayApp> m_pApp;
};

const std::string kTip = "Halvendrix Console Communications Manager ";
} // namespace

TEST_F(TrayServiceTest, StartsTheServiceReadsItsStateAndSendsItRequests)
{
    // The state a service left behind when it ended without cleaning up.
    TrayChannel::States stale{};
    stale[TRAY_SERVER_CONNECTED] = stale[TRAY_SERVER_IN_TRANSITION] = true;
    std::string error;
    ASSERT_TRUE(TrayChannel::WriteStates("", stale, error)) << error;
    StartMonitor();
    EXPECT_EQ(Tip(), kTip + "stopped");
    EXPECT_EQ(m_pApp->GetIconRes(), IDI_SERVICE_STOPPED);

    m_pApp->OnServiceCommand();
    ASSERT_TRUE(PollUntil([&] { return Tip() == kTip + "running, disconnected"; })) << Tip() << "\n"
                                                                                    << ServiceLog();
    EXPECT_EQ(m_pApp->GetIconRes(), IDI_LINK_DOWN) << "the service wrote its own state over the stale one";
    EXPECT_EQ(m_pApp->GetServiceActionMenuText().str(), "Stop the service");
    EXPECT_EQ(m_pApp->GetConnectivityActionMenuText().str(), "Connect to the phone system");

    // Connect: the service takes the request and resets the event.
    m_pApp->OnConnectivityCommand();
    EXPECT_TRUE(ServiceLogged("The tray monitor asks for a connection to the PBX")) << ServiceLog();
    EXPECT_TRUE(WaitFor([&] { return Outside(TRAY_SERVER_DISCONNECT_REQUEST) == '0'; }));

    m_pApp->ChangeConnectionState(false);
    EXPECT_TRUE(ServiceLogged("The tray monitor asks for a disconnection from the PBX")) << ServiceLog();
    EXPECT_TRUE(WaitFor([&] { return Outside(TRAY_SERVER_CONNECT_REQUEST) == '0'; }));

    // Stop from the menu: an orderly exit, which the crash rule leaves alone.
    m_pApp->OnServiceCommand();
    ASSERT_TRUE(PollUntil([&] { return Tip() == kTip + "stopped"; })) << Tip();
    EXPECT_EQ(Outside(TRAY_GRACIOUS_EXIT), '1');
    PollUntil([] { return false; }, 1500);
    EXPECT_EQ(Pid(), 0) << "not started again";
    EXPECT_EQ(ServiceLog().find("ServerShuttingDown 1"), std::string::npos) << "not announced as a restart";
}

TEST_F(TrayServiceTest, KilledServiceIsStartedAgain)
{
    StartMonitor();
    m_pApp->OnServiceCommand();
    ASSERT_TRUE(PollUntil([&] { return Tip() == kTip + "running, disconnected"; })) << Tip();
    int first = Pid();
    ASSERT_GT(first, 0);

    kill(first, SIGKILL);
    ASSERT_TRUE(PollUntil([&] { return Pid() != 0 && Pid() != first; })) << Tip();
    EXPECT_TRUE(PollUntil([&] { return Tip() == kTip + "running, disconnected"; })) << Tip();
    EXPECT_EQ(Outside(TRAY_GRACIOUS_EXIT), '0') << "reset by the new instance";
}

TEST_F(TrayServiceTest, DailyRestartAsksTheServiceAboutCallsAndRestartsIt)
{
    // The service started first finds its configuration already there, with the test's own port.
    WriteConfig(m_root, {}, m_port);
    ASSERT_TRUE(CPidFileServiceControl(m_settings).Start(kName));
    ASSERT_TRUE(WaitFor([&] { return Pid() != 0; }));
    ASSERT_TRUE(ServiceLogged("Starting server")) << ServiceLog();
    int first = Pid();

    // The restart time is a few seconds from now; it stays due for two seconds.
    time_t soon = time(nullptr) + 3;
    struct tm local;
    localtime_r(&soon, &local);
    char when[16];
    strftime(when, sizeof when, "%H:%M:%S", &local);
    CRestartSettings restart;
    restart.when = when;
    CTrayTimings timings;
    timings.restartWindowSeconds = 2;
    StartMonitor(restart, timings);
    EXPECT_TRUE(m_pApp->IsServerStartedAtStartUp());

    ASSERT_TRUE(PollUntil([&] { return m_pApp->GetRestartState() == Restarting; })) << ServiceLog();
    ASSERT_TRUE(PollUntil([&] { return m_pApp->GetRestartState() == Checking; })) << ServiceLog();
    EXPECT_NE(Pid(), 0);
    EXPECT_NE(Pid(), first);
    EXPECT_NE(ServiceLog().find("ServerShuttingDown 1"), std::string::npos)
        << "consoles heard of the planned restart";
    EXPECT_EQ(m_pApp->GetRestartTime(), soon + 86400);
    EXPECT_EQ(Outside(TRAY_AUTO_RESTART), '0') << "taken by the service";
}

TEST_F(TrayServiceTest, ConfigurationOpensTheAdministratorBuildOnTheRunningService)
{
    const std::string admin = TestRoot::BinDir() + "/HalvendrixConsoleCommunicationManagerAdmin";
    if (access(admin.c_str(), X_OK) != 0)
        GTEST_SKIP() << "a build without the windowed programs";
    // The administrator build that the command starts inherits this environment: no display, and
    // the Communications Manager it finds is this test's.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    StartMonitor({}, {}, std::make_shared<CTraySystemProgramStarter>());
    m_pApp->OnServiceCommand();
    ASSERT_TRUE(PollUntil([&] { return Tip() == kTip + "running, disconnected"; })) << Tip();
    auto configurationEnabled = [&]
    {
        for (const CTrayMenuItem& item : m_pApp->GetTrayMenu())
            if (item.nID == ID_CONFIGURATION)
                return item.bEnabled;
        return false;
    };
    EXPECT_TRUE(configurationEnabled());

    m_pApp->OnConfigurationCommand();
    // It runs, logs in on this machine with the built-in administrator login, and while it runs
    // the command is grayed.
    CRootProcessTable processes(m_root.Path());
    ASSERT_TRUE(WaitFor([&] { return processes.IsProcessRunning("HalvendrixConsoleCommunicationManagerAdmin.exe"); }));
    EXPECT_TRUE(ServiceLogged(TestBuiltInLogin().m_szUserName.str())) << ServiceLog();
    EXPECT_FALSE(configurationEnabled());
    const std::string adminLog = m_root / "opt/halvendrix/Logs/HalvendrixConsoleCommunicationManagerAdmin.log";
    EXPECT_TRUE(WaitFor([&] {
        return TestRoot::ReadFile(adminLog).find("Version (Communications Manager Admin) ") != std::string::npos;
    })) << TestRoot::ReadFile(adminLog);

    // Ended (as the session's end does), it gives the command back.
    for (const Process::ProcessEntry& entry : Process::FindByName("HalvendrixConsoleCommunicationManagerAdmin"))
    {
        std::ifstream environ("/proc/" + std::to_string(entry.pid) + "/environ", std::ios::binary);
        for (std::string variable; std::getline(environ, variable, '\0');)
            if (variable == "HALVENDRIX_ROOT=" + m_root.Path())
                kill(entry.pid, SIGTERM);
    }
    EXPECT_TRUE(WaitFor([&] { return !processes.IsProcessRunning("HalvendrixConsoleCommunicationManagerAdmin.exe"); }));
    EXPECT_TRUE(configurationEnabled());
    // The monitor's poll reaps it: no ended program stays behind as a zombie.
    EXPECT_TRUE(PollUntil([] { return UnreapedChildren() == 0; })) << UnreapedChildren();
}
