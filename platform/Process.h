// Processes: the running executable's path and name, starting programs without waiting for
// them, and the list of running processes, all from /proc and posix_spawn.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace Process
{
// Full path of the running executable ("" when /proc cannot tell). A path whose file was
// replaced while the program runs is given without the kernel's " (deleted)" mark.
std::string ExecutablePath();
// The file name of the running executable ("" when unknown).
std::string ExecutableName();

// Starts argv[0] with the given arguments and does not wait for it: stdin comes from /dev/null,
// the program runs in its own session, the environment and current folder are the caller's. With
// searchPath, argv[0] is looked up in PATH. Returns the process id, or -1 with error set to the
// errno of the failure (for example ENOENT when the program does not exist). Finished programs
// started this way are reaped on the next call, so none stays a zombie for long.
pid_t SpawnDetached(const std::vector<std::string>& argv, bool searchPath, int* error = nullptr);
// Reaps the finished programs started with SpawnDetached.
void ReapSpawned();
// As SpawnDetached, but the caller reaps the program (TryReap, or a ChildWatch in a windowed
// program), so that it learns how the program ended.
pid_t SpawnOwned(const std::vector<std::string>& argv, bool searchPath, int* error = nullptr);
// Reaps the program started with SpawnOwned when it has ended: true with its exit status (128 +
// the signal when a signal ended it, -1 when it was reaped elsewhere); false while it runs.
bool TryReap(pid_t pid, int& exitStatus);

struct ProcessEntry
{
    pid_t pid = 0;
    std::string name; // executable file name (or the command name when the executable is hidden)
    std::string path; // executable path, "" when this process may not read it
};

// Every running process.
std::vector<ProcessEntry> List();
// The processes whose executable name equals name, compared without regard to case.
std::vector<ProcessEntry> FindByName(const std::string& name);
bool IsRunning(pid_t pid);
} // namespace Process
