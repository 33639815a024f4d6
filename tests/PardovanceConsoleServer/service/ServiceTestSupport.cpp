/*
 * Gives the service tests the paths of the programs under test, a prepared installation under a
 * test root, and child processes whose output and exit code can be checked. ChildProcess owns the
 * process id and the read end of a pipe; WaitExit, Running and Output share that state, and
 * Running is where an ended child is reaped. The tray functions run the helper program through
 * ChildProcess, so a test sees the published events as another process does. A test root must be
 * prepared before a daemon is started on it.
 */
#include "ServiceTestSupport.h"

#include "Logger.h"

#include "InstallPaths.h"
#include "LoopbackSockets.h"
#include "MachineSecrets.h"
#include "Registry.h"
#include "TrayEvents.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

std::string BuildDir()
{
    // The test programs are in build/tests, whatever the working folder.
    char path[4096];
    // readlink adds no terminating zero, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string exe = n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string("./tests/x");
    // Two cuts at the last slash: /x/build/tests/prog gives /x/build/tests, then /x/build.
    std::string tests = exe.substr(0, exe.find_last_of('/'));
    return tests.substr(0, tests.find_last_of('/'));
}

std::string DaemonPath()
{
    return BuildDir() + "/bin/HalvendrixConsoleCommunicationManager";
}

std::string HelperPath()
{
    return BuildDir() + "/tests/service_test_helper";
}

void RecordInstallation(const TestRoot& root)
{
    // An installation makes the machine's secrets (the built-in login, the scrambler key).
    CMachineSecretsReport report;
    std::string error;
    // A failure marks the test as failed but does not stop it; the registry entries are still
    // written.
    if (!MakeMachineSecrets(report, error))
        ADD_FAILURE() << error;
    std::string product = GetProductRegistryKeyPath().str();
    CRegistryStore::WriteString(HKEY_LOCAL_MACHINE, product + "Halvendrix Console Communication Manager",
                                "InstallDirectory", root / "opt/halvendrix/Communication Manager");
    CRegistryStore::WriteString(HKEY_LOCAL_MACHINE, product + "Halvendrix Console", "InstallDirectory",
                                root / "opt/halvendrix/Console");
}

void WriteServerConfig(const TestRoot& root, int serverPort, int pbxPort)
{
    // The configuration file lies in the folder recorded here, so a caller needs no
    // RecordInstallation of its own.
    RecordInstallation(root);
    // By default the PBX port is one that nothing listens on (not the well-known one, which a
    // machine that runs the system itself holds): the service stays disconnected.
    if (pbxPort == 0)
        pbxPort = FreePort();
    TestRoot::WriteFile(root / "opt/halvendrix/Communication Manager/ACServerConfig.xml",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<ACSConfig>\n"
                        "  <PardovanceHostIP>127.0.0.1</PardovanceHostIP>\n"
                        "  <PardovancePortNumber>" +
                            std::to_string(pbxPort) +
                            "</PardovancePortNumber>\n"
                            "  <ServerPortNumber>" +
                            std::to_string(serverPort) +
                            "</ServerPortNumber>\n"
                            "</ACSConfig>\n");
}

std::string DaemonLogPath(const TestRoot& root)
{
    return root / "opt/halvendrix/Logs/Communication Manager/HalvendrixConsoleCommunicationManager.log";
}

bool LogContains(const TestRoot& root, const std::string& text, int timeoutMs)
{
    // Any daemon process of the root: a second one beside the first writes files of its own.
    auto all = [&]
    {
        // Every call reads the logs afresh, because WaitFor repeats it while the daemons are still
        // writing.
        std::string logs;
        for (unsigned slot = 1; slot <= Logger::kLogSlots; ++slot)
            logs += TestRoot::ReadFile(root / ("opt/halvendrix/Logs/Communication Manager/" +
                                               Logger::SlotFileStem("HalvendrixConsoleCommunicationManager", slot) +
                                               ".log"));
        return logs;
    };
    return WaitFor([&] { return all().find(text) != std::string::npos; }, timeoutMs);
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& environment,
                           const std::string& workingDir, const std::string& errorFile)
{
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e)
    {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        // A variable named in the map is left out here and added below only with a non-empty
        // value, which is how an empty value removes it.
        if (!environment.count(name))
            envText.push_back(entry);
    }
    for (const auto& [name, value] : environment)
        if (!value.empty())
            envText.push_back(name + "=" + value);
    // The pointers are taken only once envText is complete: a vector that grows moves its strings
    // and would leave earlier pointers dangling. The same holds for argText and argv.
    std::vector<char*> envp;
    for (std::string& entry : envText)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::vector<std::string> argText{program};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argText)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    int out[2];
    // On failure m_pid and m_outFd stay -1, so Started() is false, Output() is empty and
    // WaitExit() returns false.
    if (pipe2(out, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The actions run in the child in the order added. This copy must precede the closing of
    // descriptors from 3 up, which takes the pipe's original write end with it.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (errorFile.empty())
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Nothing else this process holds goes to the child: a child left running after the test was
    // killed must not keep its files, locks and sockets.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // This follows the opening of errorFile, so a relative errorFile is resolved from this
    // process's folder, not from workingDir.
    if (!workingDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    // The child starts with default signal handling whatever this process does.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // A blocked signal stays blocked across exec, so without the empty mask a signal sent by
    // Signal() might never reach the child.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (posix_spawn(&m_pid, program.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0)
        m_pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    m_outFd = out[0];
    // Output() reads until nothing is left; on a blocking pipe it would hang while the child runs
    // silently.
    fcntl(m_outFd, F_SETFL, O_NONBLOCK);
}

ChildProcess::~ChildProcess()
{
    int code;
    if (m_pid > 0 && !m_bExited)
    {
        // WaitExit after the kill reaps the child, so no zombie outlives the object.
        kill(m_pid, SIGKILL);
        WaitExit(code, 5000);
    }
    if (m_outFd >= 0)
        close(m_outFd);
}

std::string ChildProcess::Output()
{
    char buffer[4096];
    for (;;)
    {
        ssize_t n = m_outFd >= 0 ? read(m_outFd, buffer, sizeof buffer) : 0;
        // Ends on an empty pipe, at end of file and on an error alike; what was read before is
        // kept in m_output.
        if (n <= 0)
            break;
        m_output.append(buffer, static_cast<size_t>(n));
    }
    return m_output;
}

bool ChildProcess::Running()
{
    // A reaped child must not be waited for again; its process id may already belong to another
    // process.
    if (m_pid <= 0 || m_bExited)
        return false;
    int status = 0;
    pid_t done = waitpid(m_pid, &status, WNOHANG);
    if (done == m_pid)
    {
        m_bExited = true;
        // A child killed by SIGKILL (9) is recorded as 137, one that returned 2 as 2.
        m_nExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

bool ChildProcess::WaitExit(int& exitCode, int timeoutMs)
{
    bool ended = WaitFor(
        [&]
        {
            // The pipe is drained during the wait, since a child that fills it would block on its
            // write and never end.
            Output();
            return !Running();
        },
        timeoutMs);
    // Picks up what the child wrote between the last drain and its end.
    Output();
    exitCode = m_nExitCode;
    // A child that never started is not running either, so m_bExited is needed to tell it from one
    // that ended; exitCode is then -1.
    return ended && m_bExited;
}

void ChildProcess::Signal(int signal)
{
    // Until it is reaped, an ended child keeps its process id, so the signal cannot hit a
    // stranger.
    if (m_pid > 0 && !m_bExited)
        kill(m_pid, signal);
}

std::string TrayEventStatesSeenOutside(const std::string& folder)
{
    // The helper prints one character per name in the order given, so passing the names by index
    // puts event i at position i of the result.
    std::vector<std::string> args{"events", folder};
    for (int i = 0; i < TRAY_EVENT_COUNT; ++i)
        args.push_back(GetTrayEventName(i));
    ChildProcess helper(HelperPath(), args, {});
    int code = -1;
    EXPECT_TRUE(helper.WaitExit(code));
    EXPECT_EQ(code, 0);
    std::string out = helper.Output();
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

std::string SendTrayRequestOutside(const std::string& folder, bool set, int event)
{
    ChildProcess helper(HelperPath(), {set ? "set" : "reset", folder, GetTrayEventName(event)}, {});
    int code = -1;
    // The exit code is not checked: the helper also returns 0 for a refused request, and the
    // answer is in its output.
    EXPECT_TRUE(helper.WaitExit(code));
    std::string out = helper.Output();
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

void SetTrayEventOutside(const std::string& folder, int event)
{
    // When the request is refused, the failure shows the reason next to the event's name.
    EXPECT_EQ(SendTrayRequestOutside(folder, true, event), "1") << GetTrayEventName(event);
}
