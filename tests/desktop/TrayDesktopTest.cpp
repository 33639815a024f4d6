// The tray monitor used as a person uses it: its icon in a freedesktop notification area (trayer)
// on a desktop of its own, its menu opened with the right button through the X server, and its
// entries run against the real Communications Manager, which it starts and stops through the
// pid-file service control.
#include "ConsoleOnDesktop.h"
#include "ServiceControl.h"

#include <chrono>
#include <csignal>
#include <thread>

namespace
{
const char* const kService = "HalvendrixConsoleCommunicationManager";

class TrayOnDesktop : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(desktop.Start(TestWindowManager())) << desktop.Error();
        ASSERT_TRUE(desktop.StartNotificationArea()) << desktop.Error();
        site = std::make_unique<CSiteUnderTest>();
        ASSERT_TRUE(site->Start()) << site->Log();
        // The programs the monitor starts (the Communications Manager) inherit its environment.
        ASSERT_TRUE(tray.Start(TestRoot::BinDir() + "/HalvendrixConsoleCommunicationManagerTray", desktop.Display(),
                               {"HALVENDRIX_ROOT=" + site->root.Path(),
                                "XDG_CONFIG_HOME=" + site->root / "home/.config",
                                "HALVENDRIX_SERVICE_MANAGER=pidfile", "HALVENDRIX_TRAY_PROBE=1",
                                "HALVENDRIX_PBX_SEARCH_MS=0", "NOTIFY_SOCKET="},
                               site->root / "tray-stderr.txt"));
    }

    void TearDown() override
    {
        if (HasFailure())
            SaveFailureScreenshot(desktop);
        tray.Stop();
        // A Communications Manager the monitor started is no child of this test: ended by its pid.
        if (site)
            if (const int pid = Service().RunningPid(kService); pid > 0 && !(site->daemon && site->daemon->Running()))
                kill(pid, SIGTERM);
        site.reset();
    }

    CPidFileServiceControl Service()
    {
        CServiceControlSettings settings;
        settings.programDir = TestRoot::BinDir();
        settings.runtimeDir = site->root / "run/halvendrix";
        return CPidFileServiceControl(settings);
    }
    bool ServiceRuns()
    {
        DWORD state = 0;
        return Service().Query(kService, state) && state == SERVICE_RUNNING;
    }

    // Opens the icon's menu with one right click and chooses the item.
    void Choose(const std::string& text)
    {
        ChooseInTrayMenu(desktop, tray, text);
        if (HasFatalFailure())
            ADD_FAILURE() << TrayLog();
    }

    bool WaitForMap(const std::function<bool(const WindowMap&)>& condition, WindowMap* last = nullptr,
                    int timeoutMs = 30000)
    {
        return WaitForProgramMap(tray, condition, last, timeoutMs);
    }

    std::string TrayLog()
    {
        const std::string text =
            TestRoot::ReadFile(site->root / "opt/halvendrix/Logs/HalvendrixConsoleCommunicationManagerTray.log");
        return "tray log (end):\n" + text.substr(text.size() > 4000 ? text.size() - 4000 : 0);
    }

    XDesktop desktop;
    std::unique_ptr<CSiteUnderTest> site;
    CProbedProgram tray;
};
} // namespace

TEST_F(TrayOnDesktop, TheMenuOpensOnTheIconAndItsEntriesWorkAgainstTheCommunicationsManager)
{
    // The icon sits in the notification area: embedded there, not a window of its own.
    std::optional<MapWindow> icon;
    ASSERT_TRUE(WaitForMap([&](const WindowMap& map) { return (icon = map.Window("QSystemTrayIconSys")).has_value(); }))
        << TrayLog();
    EXPECT_EQ(desktop.WmState(icon->id), 0) << "the icon is a window of its own, not in the notification area";

    // The PBX: disconnected and connected again from the menu.
    ASSERT_TRUE(site->WaitForConnectedToPbx());
    Choose("Disconnect from the phone system");
    ASSERT_TRUE(CPbxSimulator::WaitUntil([&] { return site->IsSettledDisconnected(); }, 30000)) << site->Log();
    Choose("Connect to the phone system");
    ASSERT_TRUE(CPbxSimulator::WaitUntil([&] { return site->IsConnectedToPbx(); }, 30000)) << site->Log();

    // The Communications Manager: stopped, then started again by the monitor.
    const int before = Service().RunningPid(kService);
    ASSERT_GT(before, 0);
    Choose("Stop the service");
    ASSERT_TRUE(CPbxSimulator::WaitUntil([&] { return Service().RunningPid(kService) == 0; }, 30000)) << TrayLog();
    Choose("Start the service");
    ASSERT_TRUE(CPbxSimulator::WaitUntil([&] { return ServiceRuns(); }, 30000)) << TrayLog();
    EXPECT_NE(Service().RunningPid(kService), before);
    EXPECT_TRUE(CPbxSimulator::WaitUntil([&] { return site->IsConnectedToPbx(); }, 30000)) << "the new one did not "
                                                                                               "reach the PBX";

}
