/*
 * Starts programs in sessions of their own, collects their exit statuses and looks up processes
 * through /proc. Both spawn calls go through SpawnOwned; SpawnDetached also puts the pid on a list
 * guarded by a mutex, and the next spawn or ReapSpawned call drops the ended ones from it. A pid
 * from SpawnOwned itself is not listed, so its caller collects it with TryReap. FindByName filters
 * List, which reads /proc afresh at each call.
 */
#include "Process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
std::string ReadLink(const std::string& path)
{
    char buffer[4096];
    ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return std::string();
    std::string target(buffer, static_cast<size_t>(n));
    // The kernel adds this to the link once the running program's file was removed or replaced, as
    // an upgrade may do: "/opt/a (deleted)" still yields "/opt/a".
    const std::string deleted = " (deleted)";
    if (target.size() > deleted.size() &&
        target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0)
        target.erase(target.size() - deleted.size());
    return target;
}

std::string BaseName(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Fold(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Never destroyed: programs may be started from code that runs at exit.
std::mutex& SpawnMutex()
{
    static std::mutex& m = *new std::mutex;
    return m;
}

std::vector<pid_t>& Spawned()
{
    static std::vector<pid_t>& children = *new std::vector<pid_t>;
    return children;
}
} // namespace

namespace Process
{
std::string ExecutablePath()
{
    return ReadLink("/proc/self/exe");
}

std::string ExecutableName()
{
    return BaseName(ExecutablePath());
}

void ReapSpawned()
{
    std::lock_guard<std::mutex> lock(SpawnMutex());
    std::erase_if(Spawned(),
                  [](pid_t pid)
                  {
                      // Waits for one listed pid, not for -1, which could take the status of a
                      // child that TryReap is to report. 0 means still running and keeps the
                      // entry; ECHILD means there is no such child left to wait for.
                      pid_t r = waitpid(pid, nullptr, WNOHANG);
                      return r == pid || (r < 0 && errno == ECHILD);
                  });
}

pid_t SpawnDetached(const std::vector<std::string>& argv, bool searchPath, int* error)
{
    pid_t pid = SpawnOwned(argv, searchPath, error);
    if (pid > 0)
    {
        // Locked only after SpawnOwned has returned: that call takes the same mutex in
        // ReapSpawned, and it is not recursive.
        std::lock_guard<std::mutex> lock(SpawnMutex());
        Spawned().push_back(pid);
    }
    return pid;
}

bool TryReap(pid_t pid, int& exitStatus)
{
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == 0)
        return false;
    if (r < 0)
    {
        // Interrupted: exitStatus stays untouched and the caller asks again. Any other error, such
        // as ECHILD, counts as ended with status -1.
        if (errno == EINTR)
            return false;
        exitStatus = -1;
        return true;
    }
    // exit(3) gives 3; death by SIGKILL (9) gives 128 + 9 = 137, as shells report it. The child is
    // reaped now and its pid may be reused, so it must not be signalled or waited for again.
    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    return true;
}

pid_t SpawnOwned(const std::vector<std::string>& argv, bool searchPath, int* error)
{
    ReapSpawned();
    if (argv.empty() || argv[0].empty())
    {
        if (error)
            *error = EINVAL;
        return -1;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_init(&attr);
    // Its own session, and the default signal state whatever this process blocks or ignores.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    // Both calls return the error number instead of setting errno, hence rc is what the caller
    // gets.
    int rc = searchPath ? posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ)
                        : posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
    {
        if (error)
            *error = rc;
        return -1;
    }
    return pid;
}

std::vector<ProcessEntry> List()
{
    std::vector<ProcessEntry> entries;
    DIR* dir = opendir("/proc");
    if (!dir)
        return entries;
    while (dirent* entry = readdir(dir))
    {
        const char* name = entry->d_name;
        if (!std::all_of(name, name + strlen(name), [](char c) { return c >= '0' && c <= '9'; }) || !*name)
            continue;
        ProcessEntry process;
        process.pid = static_cast<pid_t>(std::stol(name));
        std::string base = std::string("/proc/") + name;
        process.path = ReadLink(base + "/exe");
        if (!process.path.empty())
            process.name = BaseName(process.path);
        else
        {
            // Another user's process: its command line is readable, its executable link is not.
            std::ifstream cmdline(base + "/cmdline", std::ios::binary);
            std::string argv0;
            // Arguments end in NUL bytes, so this reads the first one only.
            std::getline(cmdline, argv0, '\0');
            if (!argv0.empty())
                process.name = BaseName(argv0);
            else
            {
                std::ifstream comm(base + "/comm"); // kernel threads, zombies
                std::getline(comm, process.name);
            }
        }
        if (!process.name.empty())
            entries.push_back(process);
    }
    closedir(dir);
    return entries;
}

std::vector<ProcessEntry> FindByName(const std::string& name)
{
    std::vector<ProcessEntry> found;
    std::string wanted = Fold(name);
    for (const ProcessEntry& entry : List())
        if (Fold(entry.name) == wanted)
            found.push_back(entry);
    return found;
}

bool IsRunning(pid_t pid)
{
    // kill takes 0 and negative numbers as process groups, not as one process.
    if (pid <= 0)
        return false;
    // Signal 0 only tests; EPERM means the process exists but this account may not signal it.
    if (kill(pid, 0) != 0 && errno != EPERM)
        return false;
    // A zombie has ended; only its exit status is left.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The name in parentheses may itself hold spaces or ")", so the last one counts: in "12 (a) b)
    // Z 1" the state is two characters after it. A line that could not be read counts as running.
    size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}
} // namespace Process
