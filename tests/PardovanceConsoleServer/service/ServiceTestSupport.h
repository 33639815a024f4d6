// What the service tests share: the programs under test, child processes with their own
// environment, free ports, and the tray events as a second process sees them.
#pragma once

#include "LoopbackSockets.h"
#include "TestRoot.h"

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

// The build folder (with bin/ and tests/), found from the running test program.
std::string BuildDir();
std::string DaemonPath();
std::string HelperPath();

// Records the installation folders in the root's registry (the configuration file is found through
// them) and makes the machine's secrets, as an installation does. The root must be the current one.
void RecordInstallation(const TestRoot& root);
// Writes an "ACServerConfig.xml" that names the server port.
void WriteServerConfig(const TestRoot& root, int serverPort, int pbxPort = 0);
// The daemon's log file under the root.
std::string DaemonLogPath(const TestRoot& root);
// Whether the log of a daemon process of the root (the first's, or one that ran beside it) holds
// the text within the time.
bool LogContains(const TestRoot& root, const std::string& text, int timeoutMs = 10000);

class ChildProcess
{
public:
    // Starts the program with the arguments; the environment is this process's, with the
    // given variables replaced (an empty value removes the variable). Its standard error goes to
    // errorFile when one is given, else nowhere.
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& environment, const std::string& workingDir = "",
                 const std::string& errorFile = "");
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    bool Started() const { return m_pid > 0; }
    // True when the process ended within the time; exitCode gets its status (128 + n for signal n).
    bool WaitExit(int& exitCode, int timeoutMs = 15000);
    bool Running();
    void Signal(int signal);
    // Everything it wrote to standard output so far (after it ended: all of it).
    std::string Output();

private:
    pid_t m_pid = -1;
    int m_outFd = -1;
    bool m_bExited = false;
    int m_nExitCode = -1;
    std::string m_output;
};

// The states of the ten tray events, in the order of ETrayEvent, as read by another process:
// "1" set, "0" reset, "-" missing.
std::string TrayEventStatesSeenOutside(const std::string& folder);
// Asks the service of the run-time folder to set (or reset) the tray event, from another process
// as the tray monitor does: "1" when it was taken, else the reason.
std::string SendTrayRequestOutside(const std::string& folder, bool set, int event);
// Sets the tray event from another process; the service is expected to take it.
void SetTrayEventOutside(const std::string& folder, int event);
