/*
 * Takes the service application through start-up, controls, stop and teardown, with its
 * configuration, update store and system support replaced by one recording object. The fixture
 * hands that object and a factory for recording console servers to the application, and all of
 * them write to one log, so that a test can compare the order of calls across them. The tray
 * events, the lock file and the pid file are checked as other processes would find them, under a
 * temporary root. Separate tests cover argument splitting, host addresses, the memory handler and
 * the real configuration document.
 */
#include "InstallPaths.h"
#include "Logger.h"
#include "BasicServerConfiguration.h"
#include "ServerInstanceMutex.h"
#include "ServiceAppFixture.h"
#include "ServiceTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace
{
using Calls = std::vector<std::string>;

// Tries to take the lock without waiting, through a descriptor of its own. A flock lock belongs to
// the open file and not to the process, so the attempt fails even when the holder is this same
// process. A missing file counts as not held and is not created by the look.
bool LockFileIsHeld(const std::string& runtimeDir)
{
    std::string path = runtimeDir + "/PardovanceConsoleServer_EABE67EA_0B77_4c5a_82E3_BD15D757A0AC.lock";
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    // Closing also gives back the lock if the attempt got it, so the check leaves nothing locked.
    close(fd);
    return held;
}

// Configuration, installer store and system support that record what start-up asks of them.
class RecordingParts : public IServerConfigurationAccess, public IConsoleUpdateSource, public ISystemSupport
{
public:
    RecordingParts(std::shared_ptr<CallLog> log, std::string runtimeDir)
        : m_log(std::move(log)), m_runtimeDir(std::move(runtimeDir))
    {
    }
    void InitInstance() override { m_log->Add("init"); }
    bool PopulateFromFile(const CString& name, CString& error) override
    {
        m_log->Add("populate " + name.str());
        // Set on success too; the return value alone tells the caller whether the read failed.
        error = "unreadable";
        return readable;
    }
    void SetServerIPs(const std::vector<CString>& addresses) override
    {
        m_log->Add("serverIPs " + std::to_string(addresses.size()));
    }
    bool SaveToFile(const CString& name, CString&) override
    {
        // The lock is looked at during the save itself, so the entry proves that the instance lock
        // was held at that moment and not merely at some time during start-up.
        m_log->Add("save " + name.str() + (LockFileIsHeld(m_runtimeDir) ? " under lock" : " WITHOUT LOCK"));
        return true;
    }
    CString GetHostIP() override { return "127.0.0.1"; }
    int GetPort() override { return 6063; }
    int GetServerPort() override { return 0; }
    std::vector<std::string> FetchFileUpdateNames() override
    {
        return {"HalvendrixConsole7.31.001.deb", "HalvendrixConsole_Only_7.31.001.deb"};
    }
    std::vector<std::string> GetUpdates() override { return updates; }
    std::string GetFullPathForUpdates() override { return "/updates/"; }
    bool LoadFileIntoMemory(const CString& path) override
    {
        m_log->Add("load " + path.str());
        return true;
    }
    void SetUpdateMode() override { m_log->Add("updateMode"); }
    void InstallCrashFilter(bool quiet) override { m_log->Add(quiet ? "crashFilter(quiet)" : "crashFilter"); }
    void DescribeSystem(CString& version, CString& sp) override
    {
        version = "TestOS";
        sp = "";
    }

    // Both are set by a test before InitInstance: false makes the read fail, and an empty list of
    // updates offers nothing to load.
    bool readable = true;
    std::vector<std::string> updates;

private:
    std::shared_ptr<CallLog> m_log;
    std::string m_runtimeDir;
};

class ServiceAppTest : public ::testing::Test
{
protected:
    ServiceAppTest()
    {
        // A service manager such as systemd passes this variable on to its children. Left set,
        // status reports made under test could reach the manager that started the tests.
        unsetenv("NOTIFY_SOCKET");
        parts.configuration = recording;
        parts.updates = recording;
        parts.system = recording;
        // The factory holds its own reference to the log, so it does not depend on the fixture's
        // member when the application calls it.
        parts.createConsoleServer = [log = log](CServerServiceApp&)
        { return std::make_unique<RecordingConsoleServer>(log, false); };
    }

    TestRoot root;
    std::string runtimeDir = root / "run/halvendrix";
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    // Made from log and runtimeDir, so it has to stay declared after both: members are initialised
    // in the order of their declaration.
    std::shared_ptr<RecordingParts> recording = std::make_shared<RecordingParts>(log, runtimeDir);
    CServerServiceParts parts;
};
} // namespace

TEST(ServiceArguments, CommandLineTextIsSplitAtBlanksAndTabsUpToTheLimit)
{
    TestRoot root;
    CServerServiceApp app;
    // Leading, trailing and repeated separators give no empty arguments. Each call replaces the
    // list of the one before, as the empty text below shows.
    app.SaveArguments("  -install \t second\t\tthird  ");
    EXPECT_EQ(app.GetArguments(), (std::vector<CString>{"-install", "second", "third"}));
    app.SaveArguments("");
    EXPECT_TRUE(app.GetArguments().empty());
    app.SaveArguments(static_cast<const char*>(nullptr));
    EXPECT_TRUE(app.GetArguments().empty());

    std::string many;
    for (int i = 0; i < 300; ++i)
        many += "a" + std::to_string(i) + " ";
    app.SaveArguments(many.c_str());
    // Of the 300 words a0 to a299 the first 259 are kept, so the last one is a258; the rest are
    // dropped without an error.
    ASSERT_EQ(app.GetArguments().size(), 259u);
    EXPECT_EQ(app.GetArguments().back(), "a258");
}

TEST_F(ServiceAppTest, StartUpRunsInOrderWithTheLockBeforeAnythingShared)
{
    // The wanted names are the two 7.31.001 packages. The first entry here is another version and
    // the second differs in case; the third is the one loaded, although the fourth is wanted as
    // well.
    recording->updates = {"HalvendrixConsole7.31.002.deb", "halvendrixconsole7.31.001.deb",
                          "HalvendrixConsole_Only_7.31.001.deb", "HalvendrixConsole7.31.001.deb"};
    {
        CServerServiceApp app(parts);
        app.SetCommandLine(0, nullptr);
        ASSERT_TRUE(app.InitInstance());
        Calls calls = log->Take();
        Calls expected{"crashFilter(quiet)",
                       "init",
                       "init",
                       "load /updates/HalvendrixConsole_Only_7.31.001.deb",
                       "updateMode",
                       "populate ACServerConfig.xml"};
        // Two more than the fixed part, so that the entries 6 and 7 read below exist. Calls after
        // those are not checked.
        ASSERT_GE(calls.size(), expected.size() + 2);
        EXPECT_EQ(Calls(calls.begin(), calls.begin() + 6), expected);
        // The number of addresses depends on the machine, so just the start of the entry is
        // compared.
        EXPECT_EQ(calls[6].rfind("serverIPs ", 0), 0u);
        EXPECT_EQ(calls[7], "save ACServerConfig.xml under lock");

        EXPECT_EQ(app.GetConnection().GetServerState(), STATE_DISCONNECTED);
        // One character for each tray event, '0' for one that is not set: start-up publishes all
        // ten as clear.
        EXPECT_EQ(TrayEventStatesSeenOutside(runtimeDir), "0000000000");
        EXPECT_TRUE(LockFileIsHeld(runtimeDir));
        EXPECT_EQ(TestRoot::ReadFile(runtimeDir + "/HalvendrixConsoleCommunicationManager.pid"),
                  std::to_string(getpid()) + "\n");

        EXPECT_EQ(app.ExitInstance(), 0);
        EXPECT_EQ(app.GetTrayEvent(TRAY_GRACIOUS_EXIT), nullptr);
    }
    // Read once the application is destroyed: its own event object is already gone after
    // ExitInstance, but the published state still shows the gracious exit to other processes.
    EXPECT_EQ(TrayEventStatesSeenOutside(runtimeDir)[TRAY_GRACIOUS_EXIT], '1');
    EXPECT_FALSE(LockFileIsHeld(runtimeDir));
    EXPECT_FALSE(std::filesystem::exists(runtimeDir + "/HalvendrixConsoleCommunicationManager.pid"));
}

TEST_F(ServiceAppTest, UnreadableConfigurationIsNotRewrittenNorServedAndNoUpdateMeansNoUpdateMode)
{
    recording->readable = false;
    recording->updates = {"HalvendrixConsole7.31.002.deb"};
    CServerServiceApp app(parts);
    CString path = "unchanged";
    // Asked before start-up. The one package on offer has another version than the wanted names,
    // so the answer is no and the caller's path keeps its value.
    EXPECT_FALSE(app.IsUpdateAvailable(path));
    EXPECT_EQ(path, "unchanged");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "HalvendrixConsoleCommunicationManager: Reading of the configuration file failed with error: "
              "unreadable (" +
                  GetFullPathForConfigFile("ACServerConfig.xml").str() + ")\n");
    // The sequence ends with the failed read: no addresses are set and no save follows, so a file
    // that could not be read is not overwritten with other values.
    EXPECT_EQ(log->Take(), (Calls{"crashFilter(quiet)", "init", "init", "populate ACServerConfig.xml"}));
    // The failed start is remembered and becomes the exit code; after a successful start the same
    // call returns 0.
    EXPECT_EQ(app.ExitInstance(), 1);
    EXPECT_FALSE(std::filesystem::exists(runtimeDir + "/HalvendrixConsoleCommunicationManager.pid"));
}

TEST_F(ServiceAppTest, AMissingConfigurationIsSaidOnStandardErrorAndInTheLogWithTheDefaultsItRunsOn)
{
    RecordInstallation(root); // the file's folder is the root's
    const std::string path = GetFullPathForConfigFile("ACServerConfig.xml").str();
    // The address and both ports come from the recording object's getters, which stand for the
    // defaults here.
    const std::string said = "HalvendrixConsoleCommunicationManager: the configuration file " + path +
                             " was missing; it was made with the defaults, on which the service runs: PBX "
                             "127.0.0.1:6063, consoles on port 0\n";
    // The log of this test's root (the logger keeps the file of the first test's root otherwise).
    Logger::Instance().SetFileRules(nullptr);
    {
        // Makes sure that the path lies under the temporary root before the test relies on the
        // file being absent and later writes it.
        ASSERT_EQ(path.rfind(root.Path(), 0), 0u) << path;
        ASSERT_FALSE(std::filesystem::exists(path));
        CServerServiceApp app(parts);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(app.InitInstance());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), said);
        EXPECT_EQ(app.ExitInstance(), 0);
    }
    // Lines that the logger has not written yet must be in the file before it is read.
    Logger::Instance().Flush();
    EXPECT_NE(TestRoot::ReadFile(Logger::Instance().CurrentPath()).find(path + " was missing; it was made with the defaults"),
              std::string::npos);

    // A file that is there is read without a word.
    TestRoot::WriteFile(path, "<ACSConfig/>");
    // The recorded save writes no file, so the first start left the path empty and the test had to
    // make the file itself. Its content does not matter, since the recorded read does not open it.
    CServerServiceApp app(parts);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(app.ExitInstance(), 0);
}

TEST_F(ServiceAppTest, SecondInstanceStopsBeforeTouchingAnythingShared)
{
    // Takes the instance lock first, as a running service would, and holds it until the test ends.
    CServerInstanceMutex first;
    ASSERT_TRUE(first.m_hMutex);
    CServerServiceApp app(parts);
    EXPECT_FALSE(app.InitInstance());
    EXPECT_TRUE(app.IsAnotherInstance());
    EXPECT_EQ(app.ExitInstance(), 1);
    // Other entries are allowed, since some calls come before the lock is tried; what must not
    // appear is a save.
    for (const std::string& call : log->Take())
        EXPECT_EQ(call.find("save"), std::string::npos) << "configuration rewritten by a second instance";
    EXPECT_EQ(TrayEventStatesSeenOutside(runtimeDir), "----------") << "tray events touched";
    EXPECT_FALSE(std::filesystem::exists(runtimeDir + "/HalvendrixConsoleCommunicationManager.pid"));
}

TEST_F(ServiceAppTest, FinalTeardownTellsConsolesOfAPlannedRestartAndDestroysTheServer)
{
    RecordingApp app(log, parts);
    app.CreateTrayEvents();
    ASSERT_TRUE(app.StartTrayWatch());

    app.GetConnection().UnInitializeServer(false, false);
    app.GetConnection().UnInitializeServer(true, false);
    EXPECT_TRUE(log->Take().empty()) << "nothing to tear down";

    app.SetConsoleServer(std::make_unique<RecordingConsoleServer>(log, false));
    app.GetConnection().UnInitializeServer(true, true);
    EXPECT_TRUE(log->Take().empty()) << "a system shutdown leaves it to the later call";
    EXPECT_TRUE(app.HasConsoleServer());

    // Asked for from outside, as the tray does. The teardown turns it into the planned flag,
    // "shuttingDown(1)", and clears the event, so the second teardown below says
    // "shuttingDown(0)".
    SetTrayEventOutside(runtimeDir, TRAY_AUTO_RESTART);
    // Starts from a connected link, so that STATE_DISCONNECTED afterwards is a change made by the
    // teardown.
    app.GetConnection().GetLinkState().SetState(STATE_CONNECTED);
    app.GetConnection().UnInitializeServer(true, false);
    EXPECT_EQ(log->Take(), (Calls{"shuttingDown(1)", "destroyed"}));
    EXPECT_FALSE(app.HasConsoleServer());
    EXPECT_EQ(app.GetConnection().GetServerState(), STATE_DISCONNECTED);
    EXPECT_EQ(TrayEventStatesSeenOutside(runtimeDir)[TRAY_AUTO_RESTART], '0');

    app.SetConsoleServer(std::make_unique<RecordingConsoleServer>(log, false));
    app.GetConnection().UnInitializeServer(true, false);
    EXPECT_EQ(log->Take(), (Calls{"shuttingDown(0)", "destroyed"}));
}

TEST_F(ServiceAppTest, AStopAskedForBeforeRunServiceIsKept)
{
    RecordingApp app(log, parts);
    // The request comes before the service's loop exists. If RunService cleared it on entry, the
    // thread would go on running and the wait below would run out.
    app.StopRunning();
    std::atomic<bool> done{false};
    std::thread service(
        [&]
        {
            app.RunService();
            done = true;
        });
    EXPECT_TRUE(WaitFor([&] { return done.load(); }));
    service.join();
    // An early stop does not skip the normal course: the server still listens, on the configured
    // port 0, the link setup is still queued, and then the consoles are told and the server is
    // destroyed.
    EXPECT_EQ(log->Take(), (Calls{"listen(0)", "init(0)", "shuttingDown(0)", "destroyed"}));
    SERVICE_STATUS status = app.GetServiceStatus();
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
    EXPECT_EQ(status.dwControlsAccepted, 0u);
}

TEST_F(ServiceAppTest, ControlsReportStopPendingAndStopOnlyForStopAndShutdown)
{
    RecordingApp app(log, parts);
    app.ReportStatus(SERVICE_RUNNING);
    // The control function is static and is given no object, so it has to find the application by
    // itself.
    CServerServiceApp::service_ctrl(SERVICE_CONTROL_INTERROGATE);
    CServerServiceApp::service_ctrl(200);
    EXPECT_EQ(app.GetServiceStatus().dwCurrentState, SERVICE_RUNNING) << "no report for other controls";

    CServerServiceApp::service_ctrl(SERVICE_CONTROL_SHUTDOWN);
    EXPECT_EQ(app.GetServiceStatus().dwCurrentState, SERVICE_STOP_PENDING);
    // The hint is in milliseconds. This first report still carries the ordinary 3 seconds; the
    // next one, with the shutdown flag set, asks for 1250 seconds.
    EXPECT_EQ(app.GetServiceStatus().dwWaitHint, 3000u) << "the flag is set after this report";
    app.ReportStatus(SERVICE_STOP_PENDING);
    EXPECT_EQ(app.GetServiceStatus().dwWaitHint, 1250000u);

    CServerServiceApp::service_ctrl(SERVICE_CONTROL_STOP);
    app.ReportStatus(SERVICE_STOP_PENDING);
    EXPECT_EQ(app.GetServiceStatus().dwWaitHint, 3000u) << "a stop control clears the shutdown flag";
    // Both controls asked for a stop: RunService ends at once.
    std::thread service([&] { app.RunService(); });
    service.join();
    EXPECT_EQ(app.GetServiceStatus().dwCurrentState, SERVICE_STOPPED);
}

TEST(ServiceHostAddresses, AreTheInterfacesIPv4AddressesWithoutLoopback)
{
    // The entry put in beforehand must be gone afterwards: the list is replaced, not added to.
    std::vector<CString> addresses{"stale"};
    CServerServiceApp::GetHostIPs(addresses);
    for (const CString& address : addresses)
    {
        struct in_addr parsed;
        ASSERT_EQ(inet_pton(AF_INET, address, &parsed), 1) << address;
        // Comparing the first four characters covers the whole 127.x.x.x range and not just
        // 127.0.0.1. A machine without other interfaces gives an empty list, which passes.
        EXPECT_NE(address.Left(4), "127.") << "loopback is not a server address";
    }
    EXPECT_EQ(std::count(addresses.begin(), addresses.end(), CString("stale")), 0);
}

TEST(ServiceMemory, DepletionLogsAndEndsWithExitCodeOne)
{
#ifdef HALVENDRIX_SANITIZED
    GTEST_SKIP() << "a sanitizer's allocator ends the process itself";
#else
    TestRoot root;
    // Runs in a child process because running out of memory ends the process. The root in its
    // environment puts its log where the test reads it.
    ChildProcess helper(HelperPath(), {"exhaust-memory"}, {{"HALVENDRIX_ROOT", root.Path()}});
    int code = -1;
    ASSERT_TRUE(helper.WaitExit(code));
    EXPECT_EQ(code, 1);
    std::string log = TestRoot::ReadFile(root / "opt/halvendrix/Logs/service_test_helper.log");
    EXPECT_NE(log.find("[LOG_ERR]"), std::string::npos);
    EXPECT_NE(log.find("Pardovance Lormane Console Communications Manager is experiencing memory deplition"),
              std::string::npos)
        << log;
#endif
}

TEST(ServiceMemory, HandlerKeepsAReserveAndPutsThePreviousHandlerBack)
{
    std::new_handler before = std::get_new_handler();
    {
        CPVMemoryExHandler handler;
        // The reserve is held from construction on, before the handler is installed by the call
        // below.
        EXPECT_TRUE(CPVMemoryExHandler::IsReserveHeld());
        handler.SetPVACMemoryHandler();
        EXPECT_EQ(std::get_new_handler(), &PVACMemoryDepletionHandler);
    }
    // Leaving the block destroyed the object, which undoes both: the handler found before is back
    // and the reserve is released.
    EXPECT_EQ(std::get_new_handler(), before);
    EXPECT_FALSE(CPVMemoryExHandler::IsReserveHeld());
}

TEST(BasicServerConfiguration, ReadsAndRewritesTheDocument)
{
    TestRoot root;
    // The first port is the one for consoles, the second the PBX's, as the reads below show.
    WriteServerConfig(root, 6200, 6063);
    CBasicServerConfiguration configuration;
    CString error;
    ASSERT_TRUE(configuration.PopulateFromFile("ACServerConfig.xml", error)) << error;
    EXPECT_EQ(configuration.GetServerPort(), 6200);
    EXPECT_EQ(configuration.GetPort(), 6063);
    EXPECT_EQ(configuration.GetHostIP(), "127.0.0.1");

    configuration.SetServerIPs({"192.0.2.7", "198.51.100.1"});
    ASSERT_TRUE(configuration.SaveToFile("ACServerConfig.xml", error)) << error;
    // A fresh object, so the values compared come from the saved file and not from memory. The
    // console port must survive although just the addresses were changed.
    CBasicServerConfiguration reread;
    ASSERT_TRUE(reread.PopulateFromFile("ACServerConfig.xml", error)) << error;
    EXPECT_EQ(reread.GetServerIPs(), (std::vector<CString>{"192.0.2.7", "198.51.100.1"}));
    EXPECT_EQ(reread.GetServerPort(), 6200);

    // Well-formed XML with the wrong root element: it is refused with an error text, and the
    // values read before stay as they were.
    TestRoot::WriteFile(root / "opt/halvendrix/Communication Manager/ACServerConfig.xml", "<Other/>");
    EXPECT_FALSE(reread.PopulateFromFile("ACServerConfig.xml", error));
    EXPECT_FALSE(error.IsEmpty());
    EXPECT_EQ(reread.GetServerPort(), 6200) << "a failed read keeps the values";
}
