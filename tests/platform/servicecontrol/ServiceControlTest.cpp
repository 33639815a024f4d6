/*
 * Tests two ways of controlling a service, one through systemctl and one through pid files. The
 * systemd tests point the control at shell scripts that log their arguments and answer from
 * environment variables, so a test sets variables, calls the control and then looks at the log and
 * the unit folder. The unit file tests look only at generated text and at whether a bad
 * specification is refused. The pid file tests use this very process and a small script as the
 * service, because a running state there needs a live process of the right program.
 */
#include "ServiceControl.h"
#include "ServiceAccount.h"
#include "TestRoot.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A temporary folder with stand-ins for systemctl and useradd that record how they were called.
// What "systemctl show" answers and what "systemctl enable" returns come from the environment.
class FakeSystemd
{
public:
    FakeSystemd()
    {
        unitDir = root / "units";
        std::filesystem::create_directories(unitDir);
        // Both scripts carry this path in their text, so it has to be set before they are written.
        log = root / "calls.log";
        systemctl = root / "systemctl";
        useradd = root / "useradd";
        TestRoot::WriteFile(systemctl,
                            "#!/bin/sh\n"
                            "echo \"systemctl $*\" >> '" +
                                log +
                                "'\n"
                                "case \"$1\" in\n"
                                "show) printf 'LoadState=%s\\nActiveState=%s\\n' \"${FAKE_LOAD:-loaded}\" "
                                "\"${FAKE_ACTIVE:-inactive}\" ;;\n"
                                "enable) exit \"${FAKE_ENABLE_RC:-0}\" ;;\n"
                                "esac\n"
                                "exit 0\n");
        TestRoot::WriteFile(useradd, "#!/bin/sh\necho \"useradd $*\" >> '" + log + "'\n");
        // The control runs both files as programs, so they need the execute bit.
        chmod(systemctl.c_str(), 0755);
        chmod(useradd.c_str(), 0755);
        settings.unitDir = unitDir;
        settings.systemctl = systemctl;
        settings.useradd = useradd;
        settings.useSystemd = true;
    }
    ~FakeSystemd()
    {
        for (const char* name : {"FAKE_LOAD", "FAKE_ACTIVE", "FAKE_ENABLE_RC"})
            unsetenv(name);
    }
    std::string Calls() const { return TestRoot::ReadFile(log); }

    TestRoot root;
    std::string unitDir, log, systemctl, useradd;
    CServiceControlSettings settings;
};

// A valid starting point that tests copy and then change, so a different outcome can be traced to
// the change. The name also becomes the name of the unit file, with .service added.
CServiceInstallSpec Spec()
{
    CServiceInstallSpec spec;
    spec.name = "HalvendrixConsoleCommunicationManager";
    spec.description = "Halvendrix Console Communication Manager";
    spec.executable = "/opt/halvendrix/bin/HalvendrixConsoleCommunicationManager";
    spec.user = "halvendrix";
    spec.group = "halvendrix";
    return spec;
}
} // namespace

TEST(ServiceControlUnitFile, DescribesANotifyServiceRunAsTheServiceUser)
{
    CServiceInstallSpec spec = Spec();
    spec.runtimeDirectory = "halvendrix";
    std::string text;
    ASSERT_TRUE(CSystemdServiceControl::UnitFileText(spec, text));
    // The lines are looked up one by one, so their order and any further lines do not matter. The
    // newline at the end of each keeps a longer value from matching.
    for (const char* line : {"Description=Halvendrix Console Communication Manager\n", "Type=notify\n",
                             "ExecStart=\"/opt/halvendrix/bin/HalvendrixConsoleCommunicationManager\"\n",
                             "Restart=on-failure\n", "User=halvendrix\n", "Group=halvendrix\n",
                             "RuntimeDirectory=halvendrix\n", "RuntimeDirectoryMode=0755\n",
                             "RuntimeDirectoryPreserve=yes\n", "WantedBy=multi-user.target\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

TEST(ServiceControlUnitFile, ValuesAreEscapedOrRefused)
{
    CServiceInstallSpec spec = Spec();
    // The path holds two double quotes, a percent sign, a dollar sign and a backslash. Quotes and
    // backslash gain a backslash in the unit, while the other two are doubled: 100% becomes 100%%
    // and $HOME becomes $$HOME, since systemd would otherwise expand them.
    spec.executable = "/srv/my \"site\"/100%/$HOME\\bin/prog";
    spec.environment = {{"HALVENDRIX_ROOT", "/srv/a b/%h"}};
    std::string text;
    ASSERT_TRUE(CSystemdServiceControl::UnitFileText(spec, text));
    EXPECT_NE(text.find("ExecStart=\"/srv/my \\\"site\\\"/100%%/$$HOME\\\\bin/prog\"\n"), std::string::npos)
        << text;
    // Name and value stand inside one pair of quotes, so the blank in /srv/a b does not split the
    // assignment in two.
    EXPECT_NE(text.find("Environment=\"HALVENDRIX_ROOT=/srv/a b/%%h\"\n"), std::string::npos) << text;

    // Each entry changes a valid specification so that it must be refused. A newline let through
    // would begin a directive of its own in the unit, such as ExecStartPre or User, and the
    // address family entry packs two families into one item.
    struct Bad
    {
        const char* what;
        void (*spoil)(CServiceInstallSpec&);
    } bad[] = {
        {"newline in the path", [](CServiceInstallSpec& s) { s.executable = "/a\nExecStartPre=/bin/evil"; }},
        {"relative path", [](CServiceInstallSpec& s) { s.executable = "prog"; }},
        {"user with blank", [](CServiceInstallSpec& s) { s.user = "root\nUser=x"; }},
        {"environment name",
         [](CServiceInstallSpec& s) {
             s.environment = {{"A=B", "c"}};
         }},
        {"runtime folder", [](CServiceInstallSpec& s) { s.runtimeDirectory = "../etc"; }},
        {"supplementary group", [](CServiceInstallSpec& s) { s.supplementaryGroups = {"a\nUser=root"}; }},
        {"address family",
         [](CServiceInstallSpec& s)
         {
             s.sandboxed = true;
             s.addressFamilies = {"AF_INET AF_PACKET"};
         }},
        {"relative writable folder",
         [](CServiceInstallSpec& s)
         {
             s.sandboxed = true;
             s.writablePaths = {"var/lib"};
         }},
    };
    for (const Bad& b : bad)
    {
        // Every entry spoils a fresh copy, so a refusal cannot stem from an earlier entry.
        CServiceInstallSpec spoilt = Spec();
        b.spoil(spoilt);
        EXPECT_FALSE(CSystemdServiceControl::UnitFileText(spoilt, text)) << b.what;
    }
}

// A sandboxed unit: the file system read-only but for the folders named (each may be missing,
// quoted, with "%" escaped); without folders the file system is left as it is.
TEST(ServiceControlUnitFile, ASandboxedUnitWritesOnlyItsFolders)
{
    CServiceInstallSpec spec = Spec();
    spec.sandboxed = true;
    spec.addressFamilies = {"AF_INET", "AF_UNIX"};
    std::string text;
    ASSERT_TRUE(CSystemdServiceControl::UnitFileText(spec, text));
    for (const char* line : {"NoNewPrivileges=yes\n", "RestrictAddressFamilies=AF_INET AF_UNIX\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    // The key is searched for without a value, so any setting of it would fail the test.
    EXPECT_EQ(text.find("ProtectSystem="), std::string::npos) << text;

    spec.writablePaths = {"/srv/the data/100%", "/run/x"};
    ASSERT_TRUE(CSystemdServiceControl::UnitFileText(spec, text));
    // The minus before a path tells systemd to skip it when it does not exist. Without it, a
    // missing folder would keep the service from starting.
    for (const char* line : {"ProtectSystem=strict\n", "PrivateTmp=yes\n", "ProtectHome=yes\n",
                             "ReadWritePaths=\"-/srv/the data/100%%\"\n", "ReadWritePaths=\"-/run/x\"\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
}

TEST(ServiceControlSystemd, InstallWritesAndEnablesUninstallStopsDisablesAndRemoves)
{
    FakeSystemd fake;
    CSystemdServiceControl control(fake.settings);
    std::string error;
    ASSERT_TRUE(control.Install(Spec(), error)) << error;
    std::string unit = fake.unitDir + "/HalvendrixConsoleCommunicationManager.service";
    EXPECT_NE(TestRoot::ReadFile(unit).find("Type=notify"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(unit.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    std::string calls = fake.Calls();
    // Matching both log lines as one string also checks their order: the reload comes directly
    // before the enable, with no other call between them.
    EXPECT_NE(
        calls.find(
            "systemctl daemon-reload\nsystemctl enable HalvendrixConsoleCommunicationManager.service\n"),
        std::string::npos)
        << calls;
    uid_t uid;
    if (!ServiceAccount::LookupUser(uid))
    {
        EXPECT_NE(calls.find("useradd --system"), std::string::npos) << calls;
    }

    DWORD state = 0;
    EXPECT_TRUE(control.Query("HalvendrixConsoleCommunicationManager", state));
    EXPECT_EQ(state, SERVICE_STOPPED);

    ASSERT_TRUE(control.Uninstall("HalvendrixConsoleCommunicationManager", error)) << error;
    EXPECT_FALSE(std::filesystem::exists(unit));
    // The scripts only append to the log, so it is read again to pick up the calls of the
    // uninstall after those of the install.
    calls = fake.Calls();
    EXPECT_NE(calls.find("systemctl stop --no-block HalvendrixConsoleCommunicationManager.service"),
              std::string::npos);
    EXPECT_NE(calls.find("systemctl disable HalvendrixConsoleCommunicationManager.service"),
              std::string::npos);

    EXPECT_FALSE(control.Uninstall("HalvendrixConsoleCommunicationManager", error))
        << "not installed any more";
}

TEST(ServiceControlSystemd, FailedEnableLeavesNoUnitBehind)
{
    FakeSystemd fake;
    // Only enable fails while the other commands still succeed, so the install has to undo its own
    // work and name the failed step in the error text.
    setenv("FAKE_ENABLE_RC", "1", 1);
    CSystemdServiceControl control(fake.settings);
    std::string error;
    EXPECT_FALSE(control.Install(Spec(), error));
    EXPECT_NE(error.find("enable"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(fake.unitDir + "/HalvendrixConsoleCommunicationManager.service"));
}

TEST(ServiceControlSystemd, QueryMapsUnitStates)
{
    FakeSystemd fake;
    CSystemdServiceControl control(fake.settings);
    // The state in a row counts only when found is true, so the 0 in the last row is never
    // compared. A failed unit is still installed and is reported as stopped, while one that is not
    // found makes the query itself return false.
    struct Case
    {
        const char* load;
        const char* active;
        bool found;
        DWORD state;
    } cases[] = {
        {"loaded", "active", true, SERVICE_RUNNING},
        {"loaded", "activating", true, SERVICE_START_PENDING},
        {"loaded", "deactivating", true, SERVICE_STOP_PENDING},
        {"loaded", "failed", true, SERVICE_STOPPED},
        {"not-found", "inactive", false, 0},
    };
    for (const Case& c : cases)
    {
        // Each row overwrites the values of the one before, and the destructor of fake removes the
        // last ones.
        setenv("FAKE_LOAD", c.load, 1);
        setenv("FAKE_ACTIVE", c.active, 1);
        DWORD state = 0;
        EXPECT_EQ(control.Query("x", state), c.found) << c.active;
        if (c.found)
        {
            EXPECT_EQ(state, c.state) << c.active;
        }
    }
    // The copy keeps the other settings, so the program that cannot be run is the only cause of
    // the failures below.
    CServiceControlSettings missing = fake.settings;
    missing.systemctl = fake.root / "no-such-program";
    CSystemdServiceControl broken(missing);
    DWORD state = 0;
    EXPECT_FALSE(broken.Query("x", state));
    EXPECT_FALSE(broken.Start("x"));
}

TEST(ServiceControlPidFile, QueryTrustsOnlyALiveProcessOfThatProgram)
{
    TestRoot root;
    CServiceControlSettings settings;
    settings.programDir = root / "bin";
    settings.runtimeDir = root / "run/halvendrix";
    // An empty file is enough for the service to count as installed, as the query only has to find
    // a program of that name.
    TestRoot::WriteFile(settings.programDir + "/Service", "");
    CPidFileServiceControl control(settings);
    DWORD state = 0;

    EXPECT_FALSE(control.Query("Missing", state)) << "no such program: not installed";
    // From the program folder this path leads back to the existing file, so it is refused for its
    // form and not because nothing is there.
    EXPECT_FALSE(control.Query("../bin/Service", state));
    ASSERT_TRUE(control.Query("Service", state));
    EXPECT_EQ(state, SERVICE_STOPPED) << "no pid file";

    // A pid file naming a live process of another program (this test) does not count.
    TestRoot::WriteFile(control.PidFilePath("Service"), std::to_string(getpid()) + "\n");
    ASSERT_TRUE(control.Query("Service", state));
    EXPECT_EQ(state, SERVICE_STOPPED);
    EXPECT_TRUE(control.Stop("Service", 100)) << "nothing to stop, and this test was not signalled";

    // Text that holds no number gives pid 0, which stands for no running process.
    TestRoot::WriteFile(control.PidFilePath("Service"), "garbage");
    EXPECT_EQ(control.RunningPid("Service"), 0);

    char self[4096];
    // readlink adds no terminating zero, so the string is built from the returned length. The
    // test's own file name then serves as the service name, because getpid() is sure to be a live
    // process of that program.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    std::string name = std::filesystem::path(std::string(self, static_cast<size_t>(n))).filename();
    EXPECT_TRUE(CPidFileServiceControl::IsProcessOf(getpid(), name));

    EXPECT_TRUE(CPidFileServiceControl::WriteOwnPidFile(settings.runtimeDir, name));
    EXPECT_EQ(TestRoot::ReadFile(settings.runtimeDir + "/" + name + ".pid"), std::to_string(getpid()) + "\n");
    // Started but not yet serving, then serving.
    TestRoot::WriteFile(settings.programDir + "/" + name, "");
    CPidFileServiceControl own(settings);
    ASSERT_TRUE(own.Query(name, state));
    EXPECT_EQ(state, SERVICE_START_PENDING);
    EXPECT_FALSE(own.Start(name)) << "a starting service is not started again";
    // A pid on its own reads as start pending. The second line, running, makes the same live
    // process count as a running service.
    EXPECT_TRUE(CPidFileServiceControl::MarkOwnPidFileRunning(settings.runtimeDir, name));
    EXPECT_EQ(TestRoot::ReadFile(settings.runtimeDir + "/" + name + ".pid"),
              std::to_string(getpid()) + "\nrunning\n");
    ASSERT_TRUE(own.Query(name, state));
    EXPECT_EQ(state, SERVICE_RUNNING);
    CPidFileServiceControl::RemoveOwnPidFile(settings.runtimeDir, name);
    EXPECT_FALSE(std::filesystem::exists(settings.runtimeDir + "/" + name + ".pid"));
}

TEST(ServiceControlPidFile, AStartedProgramKeepsNoneOfTheStartersFiles)
{
    TestRoot root;
    CServiceControlSettings settings;
    settings.programDir = root / "bin";
    settings.runtimeDir = root / "run";
    std::filesystem::create_directories(settings.runtimeDir);
    std::string listing = root / "fds";
    // The "service" lists its open descriptors and ends.
    TestRoot::WriteFile(settings.programDir + "/Lister",
                        "#!/bin/sh\nls /proc/$$/fd > '" + listing + ".tmp' && mv '" + listing + ".tmp' '" + listing + "'\n");
    ASSERT_EQ(chmod((settings.programDir + "/Lister").c_str(), 0755), 0);

    // A descriptor of the starter's that is not close-on-exec, like a lock a test run holds.
    int held = open("/dev/null", O_RDONLY);
    ASSERT_GE(held, 0);
    // A fixed, high number can be searched for in the list. The copy made by dup2 has no
    // close-on-exec flag, so it would pass into the program unless the start closes it.
    ASSERT_EQ(dup2(held, 77), 77);
    close(held);

    CPidFileServiceControl control(settings);
    EXPECT_TRUE(control.Start("Lister"));
    close(77);
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(listing); }));
    // The newline put in front lets the first entry match as a whole line too, and whole lines
    // keep 77 from matching 177. Finding 0 shows that the list was filled, which gives the absence
    // of 77 its meaning.
    std::string fds = "\n" + TestRoot::ReadFile(listing);
    EXPECT_NE(fds.find("\n0\n"), std::string::npos) << fds;
    EXPECT_EQ(fds.find("\n77\n"), std::string::npos) << "the starter's descriptor reached the program: " << fds;
}
