// What each program says to a person who starts it wrongly: a command line it does not take, or a
// machine it cannot run on. Every row runs the real program and checks its exit status and what it
// wrote on standard error (and, for the settings converter, on standard output).
#include "ServerInstanceMutex.h"
#include "ServiceTestSupport.h"
#include "TestRoot.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
struct ProgramRun
{
    int exitCode = -1; // 128 + n for signal n; -1 when it did not end in time
    std::string output;
    std::string errors;
};

// Runs the program to its end (at most timeoutMs) with this process's environment, the given
// variables replaced (an empty value removes one), and its two outputs in files of the root.
ProgramRun RunProgram(const TestRoot& root, const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& environment, int timeoutMs = 20000)
{
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry)
    {
        std::string text = *entry;
        size_t equals = text.find('=');
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : environment)
    {
        if (value.empty())
            variables.erase(name);
        else
            variables[name] = value;
    }
    std::vector<std::string> envTexts;
    for (const auto& [name, value] : variables)
        envTexts.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& text : envTexts)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> argTexts{program};
    argTexts.insert(argTexts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& text : argTexts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    const std::string outPath = root / "program.out";
    const std::string errPath = root / "program.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ProgramRun run;
    if (spawned != 0)
    {
        ADD_FAILURE() << "cannot start " << program;
        return run;
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > end)
        {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << program << " did not end within " << timeoutMs << " ms";
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (status != -1)
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.output = TestRoot::ReadFile(outPath);
    run.errors = TestRoot::ReadFile(errPath);
    return run;
}

bool Built(const std::string& program)
{
    return access(program.c_str(), X_OK) == 0;
}

struct Case
{
    const char* what;
    std::string program; // file name in build/bin
    std::vector<std::string> args;
    std::map<std::string, std::string> environment;
    int exitCode;
    std::string errors; // the whole of standard error; "*" at the end: a line that starts so
    std::string output = "";
};

class ProgramStart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RecordInstallation(root);
        WriteServerConfig(root, port);
        std::filesystem::create_directories(root / "xdg-runtime");
        chmod((root / "xdg-runtime").c_str(), 0700);
    }
    // What every program here is started with: this root, no service manager, no DNS-SD.
    std::map<std::string, std::string> Environment(std::map<std::string, std::string> extra = {})
    {
        extra.emplace("HALVENDRIX_ROOT", root.Path());
        extra.emplace("XDG_CONFIG_HOME", root / "home/.config");
        extra.emplace("XDG_RUNTIME_DIR", root / "xdg-runtime");
        extra.emplace("NOTIFY_SOCKET", "");
        extra.emplace("HALVENDRIX_PBX_SEARCH_MS", "0");
        extra.emplace("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + root / "no-bus");
        extra.emplace("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + root / "no-bus");
        return extra;
    }
    void Check(const Case& c)
    {
        SCOPED_TRACE(std::string(c.what) + ": " + c.program);
        std::string program = TestRoot::BinDir() + "/" + c.program;
        if (!Built(program))
            return; // a build without the windowed programs
        ProgramRun run = RunProgram(root, program, c.args, Environment(c.environment));
        EXPECT_EQ(run.exitCode, c.exitCode) << run.errors;
        if (!c.errors.empty() && c.errors.back() == '*')
        {
            std::string start = c.errors.substr(0, c.errors.size() - 1);
            EXPECT_EQ(run.errors.compare(0, start.size(), start), 0) << run.errors;
            EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << "one line: " << run.errors;
        }
        else
            EXPECT_EQ(run.errors, c.errors);
        EXPECT_EQ(run.output, c.output);
    }

    TestRoot root;
    int port = FreePort();
};

const char* const kDaemon = "HalvendrixConsoleCommunicationManager";
const char* const kConsole = "HalvendrixConsole";
const char* const kAdmin = "HalvendrixConsoleCommunicationManagerAdmin";
const char* const kTray = "HalvendrixConsoleCommunicationManagerTray";
} // namespace

TEST_F(ProgramStart, ACommandLineAProgramDoesNotTakeGetsItsUsageAndStatus2)
{
    const std::string daemonUsage = "usage: HalvendrixConsoleCommunicationManager [-install | -uninstall | --help]\n";
    const std::string siteUsage =
        "usage: siteconfig [--pbx HOST:PORT] [--server-port N] [--user EXT:PASSWORD[:admin]]...\n"
        "       siteconfig --machine-secrets\n"
        "       siteconfig --make-file FOLDER NAME SOURCE USER:GROUP MODE\n"
        "       siteconfig --make-folder FOLDER NAME USER:GROUP MODE\n"
        "       siteconfig --move-in SOURCE FOLDER NAME USER:GROUP MODE\n"
        "       siteconfig --help\n";
    const Case cases[] = {
        {"unknown switch", kDaemon, {"--verbose"}, {}, 2, daemonUsage},
        {"a switch in the wrong case", kDaemon, {"-INSTALL"}, {}, 2, daemonUsage},
        {"a second argument", kDaemon, {"-install", "now"}, {}, 2, daemonUsage},
        {"help and more", kDaemon, {"--help", "-install"}, {}, 2, daemonUsage},
        {"any argument", kConsole, {"--server=1.2.3.4"}, {}, 2, "usage: HalvendrixConsole [--help]\n"},
        {"any argument", kAdmin, {"-platform", "offscreen"}, {}, 2,
         "usage: HalvendrixConsoleCommunicationManagerAdmin [--help]\n"},
        {"any argument", kTray, {"--start"}, {}, 2, "usage: HalvendrixConsoleCommunicationManagerTray [--help]\n"},
        {"any argument", "SettingsPorter", {"--force"}, {}, 2, "usage: SettingsPorter [--help]\n"},
        {"unknown switch", "pbxsim", {"--bogus"}, {}, 2, "usage: pbxsim*"},
        {"unknown switch", "siteconfig", {"--verbose"}, {}, 2, "siteconfig: unknown argument --verbose\n" + siteUsage},
        {"a switch without its value", "siteconfig", {"--user"}, {}, 2, "siteconfig: --user needs a value\n" + siteUsage},
    };
    for (const Case& c : cases)
    {
        if (c.program == "pbxsim")
        {
            // The simulator's usage takes two lines; only its status and first line are checked.
            ProgramRun run = RunProgram(root, TestRoot::BinDir() + "/pbxsim", c.args, Environment());
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_EQ(run.errors.rfind("usage: pbxsim", 0), 0u) << run.errors;
            continue;
        }
        Check(c);
    }
}

TEST_F(ProgramStart, HelpTellsHowToStartEachProgramAndTouchesNothing)
{
    // Every program and script a person starts, without a display and with no log folder yet.
    std::filesystem::remove_all(root / "opt/halvendrix/Logs");
    const std::string scripts = TestRoot::SourceDir() + "/scripts/";
    struct HelpCase
    {
        std::string program; // a path, or a file name in build/bin
        std::vector<std::string> reads; // environment variables the text names
    } cases[] = {
        {kDaemon,
         {"HALVENDRIX_ROOT", "HALVENDRIX_PBX_SEARCH_MS", "HALVENDRIX_PBX_RETRY_MS", "HALVENDRIX_PBX_PROVEN_MS",
          "NOTIFY_SOCKET"}},
        {kConsole, {"HALVENDRIX_ROOT", "XDG_CONFIG_HOME", "ALLUSERSPROFILE", "DISPLAY"}},
        {kAdmin, {"HALVENDRIX_ROOT", "HALVENDRIX_SERVICE_MANAGER", "DISPLAY"}},
        {kTray, {"HALVENDRIX_ROOT", "HALVENDRIX_SERVICE_MANAGER", "DISPLAY"}},
        {"SettingsPorter", {"HALVENDRIX_ROOT", "ALLUSERSPROFILE"}},
        {"pbxsim", {}},
        {"siteconfig", {"HALVENDRIX_ROOT"}},
        {scripts + "make-root", {"HALVENDRIX_BIN"}},
        {scripts + "demo", {"HALVENDRIX_JOBS"}},
        {scripts + "test", {"HALVENDRIX_JOBS"}},
        {scripts + "fuzz", {"FUZZ_JOBS"}},
        {scripts + "configure", {}},
    };
    auto listing = [&]
    {
        std::vector<std::string> paths;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root.Path()))
            if (entry.path().filename() != "program.out" && entry.path().filename() != "program.err")
                paths.push_back(entry.path().string() + " " +
                                std::to_string(entry.is_regular_file() ? entry.file_size() : 0));
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    const std::vector<std::string> before = listing();
    for (const HelpCase& c : cases)
    {
        const std::string program = c.program[0] == '/' ? c.program : TestRoot::BinDir() + "/" + c.program;
        if (!Built(program))
            continue;
        const std::string name = std::filesystem::path(program).filename();
        for (const char* ask : {"--help", "-h"})
        {
            SCOPED_TRACE(name + " " + ask);
            ProgramRun run = RunProgram(root, program, {ask},
                                        Environment({{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}));
            EXPECT_EQ(run.exitCode, 0) << run.errors;
            EXPECT_EQ(run.errors, "");
            EXPECT_NE(run.output.find("usage: "), std::string::npos) << run.output;
            EXPECT_NE(run.output.find(name), std::string::npos) << run.output;
            for (const std::string& variable : c.reads)
                EXPECT_NE(run.output.find(variable), std::string::npos) << variable << "\n" << run.output;
        }
    }
    // No log, no folder, no file: the root is as it was.
    EXPECT_EQ(listing(), before);
}

TEST_F(ProgramStart, AWindowedProgramWithoutADisplaySaysSoInOneLine)
{
    const std::map<std::string, std::string> noDisplay{
        {"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
    // A display that nothing serves (no X server answers on this number).
    const std::map<std::string, std::string> deadDisplay{
        {"QT_QPA_PLATFORM", ""}, {"DISPLAY", ":4711"}, {"WAYLAND_DISPLAY", ""}};
    const std::string none =
        ": cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); start it in a "
        "desktop session\n";
    for (const char* program : {kConsole, kAdmin, kTray})
    {
        Check({"no display", program, {}, noDisplay, 1, program + none});
        Check({"a display nobody serves", program, {}, deadDisplay, 1,
               std::string(program) + ": cannot open a window: could not connect to display :4711\n"});
    }
    // A display without a notification area (offscreen has none): the tray monitor has nowhere
    // to show its icon.
    Check({"no notification area", kTray, {}, {{"QT_QPA_PLATFORM", "offscreen"}}, 1,
           std::string(kTray) +
               ": no notification area in this desktop session to show the icon in; start it in a desktop "
               "session with one\n"});
}

TEST_F(ProgramStart, TheDaemonSaysWhatKeepsItFromServingAndEndsWithAFailure)
{
    const std::string prefix = std::string(kDaemon) + ": ";
    {
        // Its console port is taken by another program.
        int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(taken, 1), 0);
        Check({"console port in use", kDaemon, {}, {}, 1,
               prefix + "cannot listen for consoles on port " + std::to_string(port) +
                   " (is another program using it?)\n"});
        close(taken);
    }
    {
        // Another instance holds the single-instance lock.
        CServerInstanceMutex first;
        ASSERT_TRUE(first.m_hMutex);
        Check({"second instance", kDaemon, {}, {}, 1,
               prefix + "another instance already runs on this machine (its lock is in " + root.Path() +
                   "/run/halvendrix)\n"});
    }
    {
        // A lock file it can neither use nor replace is named, and is no other instance.
        const std::string lock =
            root / "run/halvendrix/PardovanceConsoleServer_EABE67EA_0B77_4c5a_82E3_BD15D757A0AC.lock";
        std::filesystem::create_directories(lock + "/inside");
        Check({"unusable lock file", kDaemon, {}, {}, 1,
               prefix + "cannot create the single-instance lock: cannot use the lock file " + lock +
                   ": Is a directory\n"});
        std::filesystem::remove_all(lock);
    }
    // A configuration it cannot read is neither served with defaults nor overwritten.
    const std::string config = root / "opt/halvendrix/Communication Manager/ACServerConfig.xml";
    TestRoot::WriteFile(config, "<ACSConfig><ServerPortNumber>");
    Check({"unreadable configuration", kDaemon, {}, {}, 1,
           prefix + "Reading of the configuration file failed with error: *"});
    EXPECT_EQ(TestRoot::ReadFile(config), "<ACSConfig><ServerPortNumber>");
    // The line names the file.
    ProgramRun run = RunProgram(root, TestRoot::BinDir() + "/" + kDaemon, {}, Environment());
    EXPECT_NE(run.errors.find(config), std::string::npos) << run.errors;
}

// Run by root where another account may write the service's folders (here: the root folder), the
// options form of siteconfig reads and writes the options as the service's account, or refuses
// where that account does not exist: a link that account put at the options' name is never
// followed (here to a FIFO, which would hold it).
TEST_F(ProgramStart, SiteconfigRunByRootNeverFollowsALinkInTheServicesFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    if (getpwnam("halvendrix"))
        GTEST_SKIP() << "this machine has the service's account: siteconfig would run as it";
    const std::string config = root / "opt/halvendrix/Communication Manager/ACServerConfig.xml";
    const std::string fifo = root / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::remove(config);
    ASSERT_EQ(symlink(fifo.c_str(), config.c_str()), 0);
    ASSERT_EQ(chmod(root.Path().c_str(), 0777), 0);
    ProgramRun run = RunProgram(root, TestRoot::BinDir() + "/siteconfig", {"--server-port", "4000"}, Environment(), 5000);
    ASSERT_EQ(chmod(root.Path().c_str(), 0700), 0);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("siteconfig: started as root, and there is no account halvendrix to run as"),
              std::string::npos)
        << run.errors;
    EXPECT_TRUE(std::filesystem::is_symlink(config));
    // Under a root folder root alone may write (as scripts/make-root makes), root writes it.
    std::filesystem::remove(config);
    run = RunProgram(root, TestRoot::BinDir() + "/siteconfig", {"--server-port", "4000"}, Environment(), 5000);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(TestRoot::ReadFile(config).find("<ServerPortNumber>4000</ServerPortNumber>"), std::string::npos);
}

TEST_F(ProgramStart, TheSettingsConverterSaysWhetherItFoundAnything)
{
    Check({"no older console", "SettingsPorter", {}, {}, 3, "",
           "Looking for Software\\Pardovance Derezirad Izurezi 1.20\\Derezirad Izurezi Client\n"
           "nothing to convert: no settings of an older console version on this machine\n"});
}
