// scripts/make-root: a runtime root with console users, in which the real Communications Manager
// (against the PBX simulator) lets those users log in with their passwords.
#include "CPbxSimulator.h"
#include "CScriptedConsole.h"
#include "MachineSecrets.h"
#include "MachineSecretsSupport.h"
#include "PasswordScrambler.h"
#include "ServiceTestSupport.h"
#include "TestRoot.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace
{
// Runs scripts/make-root with the arguments; its exit status, and standard error in errors.
int MakeRoot(const std::vector<std::string>& args, std::string* errors = nullptr)
{
    std::string command = "'" + TestRoot::SourceDir() + "/scripts/make-root'";
    for (const std::string& arg : args)
        command += " '" + arg + "'";
    const std::string errorFile = std::filesystem::temp_directory_path() / ("make-root-" + std::to_string(getpid()));
    command = "HALVENDRIX_BIN='" + TestRoot::BinDir() + "' " + command + " >/dev/null 2>'" + errorFile + "'";
    int status = std::system(command.c_str());
    if (errors)
        *errors = TestRoot::ReadFile(errorFile);
    std::filesystem::remove(errorFile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

CSimSite SmallOffice()
{
    CSimSite site = CSimSite::Default();
    std::string error;
    if (!site.LoadFromFile(TestRoot::SourceDir() + "/tools/pbxsim/sites/small-office.site", error))
        ADD_FAILURE() << error;
    return site;
}
} // namespace

TEST(MakeRoot, ItsUsersLogInWithTheirPasswords)
{
    TestRoot root;
    CPbxSimulator sim(SmallOffice());
    std::string error;
    ASSERT_TRUE(sim.Start(error)) << error;
    const int port = FreePort();
    ASSERT_EQ(MakeRoot({root.Path(), "--pbx", "127.0.0.1:" + std::to_string(sim.Port()), "--server-port",
                        std::to_string(port), "--user", "201:Head_Desk 1:admin", "--user", "202:plain2"}),
              0);

    // Stored as the Communications Manager stores them: scrambled, readable by owner and group.
    const std::string config = root / "opt/halvendrix/Communication Manager/ACServerConfig.xml";
    std::string file = TestRoot::ReadFile(config);
    std::string scrambled = ScrambledWithMachineKey("plain2");
    EXPECT_NE(file.find("<Password>" + scrambled + "</Password>"), std::string::npos) << file;
    EXPECT_EQ(file.find("plain2"), std::string::npos) << file;
    struct stat info;
    ASSERT_EQ(stat(config.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    ChildProcess daemon(DaemonPath(), {},
                        {{"HALVENDRIX_ROOT", root.Path()},
                         {"XDG_CONFIG_HOME", root / "home/.config"},
                         {"NOTIFY_SOCKET", ""},
                         {"HALVENDRIX_PBX_SEARCH_MS", "0"},
                         {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + root / "no-bus"}});
    ASSERT_TRUE(daemon.Started());
    ASSERT_TRUE(LogContains(root, "Listening for consoles on port " + std::to_string(port)));
    // One line on standard output says where it serves.
    const std::string serving = "HalvendrixConsoleCommunicationManager: serving consoles on port " +
                                std::to_string(port) + "; PBX 127.0.0.1:" + std::to_string(sim.Port()) + "\n";
    EXPECT_TRUE(WaitFor([&] { return daemon.Output() == serving; })) << daemon.Output();
    struct Login
    {
        const char* extension;
        const char* password;
        bool admitted;
    } logins[] = {{"201", "Head_Desk 1", true}, {"202", "plain2", true}, {"202", "Head_Desk 1", false}};
    for (const Login& login : logins)
    {
        SCOPED_TRACE(std::string(login.extension) + " / " + login.password);
        CScriptedConsole console;
        ASSERT_TRUE(console.Connect("127.0.0.1", port));
        long last = console.Login(login.extension, login.password);
        EXPECT_EQ(last == ServerProvisioningData, login.admitted) << "last message " << last;
    }
    daemon.Signal(SIGTERM);
    int code = -1;
    EXPECT_TRUE(daemon.WaitExit(code));
    EXPECT_EQ(code, 0);
}

TEST(MakeRoot, BadArgumentsChangeNothing)
{
    TestRoot root;
    ASSERT_EQ(MakeRoot({root.Path(), "--user", "201:first_1"}), 0);
    const std::string config = root / "opt/halvendrix/Communication Manager/ACServerConfig.xml";
    const std::string before = TestRoot::ReadFile(config);
    struct Case
    {
        std::vector<std::string> args;
        const char* errors; // the start of what it says
    } cases[] = {
        {{}, "usage: scripts/make-root ROOT"},
        {{"--user", "201:x"}, "usage: scripts/make-root ROOT"},
        {{root.Path(), "--user"}, "usage: scripts/make-root ROOT"},
        {{root.Path(), "--colour", "blue"}, "usage: scripts/make-root ROOT"},
        {{root.Path(), "--user", "201"}, "siteconfig: --user takes EXT:PASSWORD or EXT:PASSWORD:admin"},
        {{root.Path(), "--user", "20x:pw"}, "siteconfig: the extension of --user is a number"},
        {{root.Path(), "--user", "201:pass-word"}, "siteconfig: the password of --user 201 takes"},
        {{root.Path(), "--user", "201:pw:boss"}, "siteconfig: --user takes EXT:PASSWORD or EXT:PASSWORD:admin"},
        {{root.Path(), "--pbx", "pbx;rm:6063"}, "siteconfig: --pbx takes HOST:PORT"},
        {{root.Path(), "--server-port", "70000"}, "siteconfig: --server-port takes a port from 1 to 65535"},
    };
    for (const Case& c : cases)
    {
        std::string errors;
        EXPECT_EQ(MakeRoot(c.args, &errors), 2) << errors;
        EXPECT_EQ(errors.rfind(c.errors, 0), 0u) << errors;
        EXPECT_EQ(TestRoot::ReadFile(config), before);
    }

    // A configuration that cannot be read is left as it is.
    TestRoot::WriteFile(config, "<ACSConfig><broken>");
    std::string errors;
    EXPECT_EQ(MakeRoot({root.Path(), "--user", "202:pw"}, &errors), 1);
    EXPECT_NE(errors.find("siteconfig: " + config + ": "), std::string::npos) << errors;
    EXPECT_EQ(TestRoot::ReadFile(config), "<ACSConfig><broken>");
}

TEST(MakeRoot, AFailedRunLeavesNothingBehind)
{
    TestRoot root;
    // A root it was to make, folders above it included, is gone again.
    const std::string fresh = root / "new/site";
    std::string errors;
    EXPECT_EQ(MakeRoot({fresh, "--user", "205"}, &errors), 2);
    EXPECT_NE(errors.find("siteconfig: --user takes EXT:PASSWORD"), std::string::npos) << errors;
    EXPECT_FALSE(std::filesystem::exists(root / "new"));

    // In a folder that was there, only what the run added goes.
    const std::string old = root / "old";
    TestRoot::WriteFile(old + "/keep.txt", "mine");
    EXPECT_EQ(MakeRoot({old, "--user", "205"}), 2);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(old))
        left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(TestRoot::ReadFile(old + "/keep.txt"), "mine");
}

// The machine's secrets: random for each root, readable by owner and group only, kept when make-root
// runs again; a built-in login that holds the public values of older versions is replaced.
TEST(MakeRoot, MakesTheMachinesSecretsAndReplacesTheLoginOfOlderVersions)
{
    TestRoot first;
    ASSERT_EQ(MakeRoot({first.Path()}), 0);
    const std::string login = TestRoot::ReadFile(GetBuiltInAdminLoginPath());
    const std::string key = TestRoot::ReadFile(GetScramblerKeyPath());
    const CBuiltInAdminLogin made = TestBuiltInLogin();
    for (const std::string& path :
         {GetBuiltInAdminLoginPath(), GetScramblerKeyPath(), GetScramblerKeyPath(EScramblerKey::Console)})
    {
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_mode & 0777, 0640u) << path;
    }
    EXPECT_EQ(made.m_szUserName.GetLength(), 36);
    EXPECT_EQ(made.m_szPassword.GetLength(), 36);

    // Again on the same root: both kept.
    ASSERT_EQ(MakeRoot({first.Path()}), 0);
    EXPECT_EQ(TestRoot::ReadFile(GetBuiltInAdminLoginPath()), login);
    EXPECT_EQ(TestRoot::ReadFile(GetScramblerKeyPath()), key);

    // A root made by an older version holds the public values: they are replaced, the key stays.
    TestRoot::WriteFile(GetBuiltInAdminLoginPath(), std::string("UserName=") + kFormerBuiltInAdminUserName +
                                                        "\nPassword=" + kFormerBuiltInAdminPassword + "\n");
    std::string errors;
    ASSERT_EQ(MakeRoot({first.Path()}, &errors), 0) << errors;
    EXPECT_NE(errors.find("replaced by a new one"), std::string::npos) << errors;
    const CBuiltInAdminLogin replaced = TestBuiltInLogin();
    EXPECT_NE(replaced.m_szPassword, kFormerBuiltInAdminPassword);
    EXPECT_NE(replaced.m_szPassword, made.m_szPassword);
    EXPECT_EQ(TestRoot::ReadFile(GetScramblerKeyPath()), key);

    // Another root has other secrets.
    TestRoot second;
    ASSERT_EQ(MakeRoot({second.Path()}), 0);
    EXPECT_NE(TestBuiltInLogin().m_szPassword, replaced.m_szPassword);
    EXPECT_NE(TestRoot::ReadFile(GetScramblerKeyPath()), key);
}

// The run-time folders as an installed machine has them (tmpfiles.d makes those): the service's own
// folder that nobody else writes, and in it the tray folder that the service and the administrators
// share and in which nobody removes or replaces another account's file.
TEST(MakeRoot, TheRunFoldersAreTheServicesAndTheTrayFolderIsStickyAsInstalled)
{
    TestRoot root;
    const std::string fresh = root / "site";
    ASSERT_EQ(MakeRoot({fresh}), 0);
    struct Case
    {
        std::string folder;
        mode_t mode;
        const char* tmpfilesLine;
    } cases[] = {
        {fresh + "/run/halvendrix", 0755, "d /run/halvendrix 0755 halvendrix halvendrix -\n"},
        {fresh + "/run/halvendrix/tray", 03770, "d /run/halvendrix/tray 3770 halvendrix halvendrix-admin -\n"},
    };
    const std::string tmpfiles = TestRoot::ReadFile(TestRoot::SourceDir() + "/packaging/tmpfiles.conf");
    for (const Case& c : cases)
    {
        struct stat info;
        ASSERT_EQ(lstat(c.folder.c_str(), &info), 0) << c.folder;
        EXPECT_TRUE(S_ISDIR(info.st_mode)) << c.folder;
        EXPECT_EQ(info.st_mode & 07777, c.mode) << c.folder;
        EXPECT_NE(tmpfiles.find(c.tmpfilesLine), std::string::npos) << c.tmpfilesLine << tmpfiles;
    }
}
