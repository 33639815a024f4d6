/*
 * Starts and stops the processes a benchmark measures and samples them from outside, through /proc
 * and the CPU clock. Spawn returns the pid that the sampling functions and Stop take, and with
 * pipes also two descriptors that the caller closes. Stop reaps the child too, so figures must be
 * taken before it. The port choice, the polling wait and the statistics stand on their own.
 */
#include "BenchProcess.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <ctime>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace BenchProcess
{
std::string NoAdvertisement(const std::string& root)
{
    return "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + root + "/no-bus";
}

Child Spawn(const std::string& program, const std::vector<std::string>& env, bool pipes,
            const std::string& errorFile, const std::vector<std::string>& args)
{
    // The given variables replace the inherited ones of the same name (the first of a name wins).
    auto named = [&env](const std::string& entry)
    {
        // The "=" stays in the name, so HOME=/a does not replace HOMEPAGE=/b.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        for (const std::string& given : env)
            if (given.compare(0, name.size(), name) == 0)
                return true;
        return false;
    };
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e)
        if (!named(*e))
            envText.push_back(*e);
    envText.insert(envText.end(), env.begin(), env.end());
    std::vector<char*> envp;
    // These pointers refer to the strings in envText, which must not grow or change from here
    // until the spawn.
    for (std::string& entry : envText)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText{program};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argText)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int toChild[2] = {-1, -1};
    int fromChild[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Close-on-exec keeps the pipes' own descriptors out of the program, where a second write end
    // of its input would hide end-of-file; the dup2 copies on 0 and 1 lose the flag and stay open.
    if (pipes && pipe2(toChild, O_CLOEXEC) == 0 && pipe2(fromChild, O_CLOEXEC) == 0)
    {
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    }
    else
    {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    if (errorFile.empty())
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    Child child;
    if (posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The child has its copies by now. A write end kept here would stop reads from child.out ever
    // reaching end-of-file.
    for (int fd : {toChild[0], fromChild[1]})
        if (fd >= 0)
            close(fd);
    child.in = toChild[1];
    child.out = fromChild[0];
    return child;
}

// The pid must be one that Spawn really started: to kill, -1 means every process this one may
// signal. waitpid returns 0 only while the child runs, so the 300 rounds of 50 ms end early once
// it has gone.
void Stop(pid_t pid)
{
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 300 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        SleepMs(50);
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
}

int64_t ThreadRuns(pid_t pid, pid_t tid)
{
    // The line holds time on a CPU, time waiting for one and the number of runs; the first two are
    // read only to reach the third.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat");
    int64_t onCpu = 0, waiting = 0, runs = -1;
    if (stat >> onCpu >> waiting >> runs)
        return runs;
    return -1;
}

long ResidentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // A line such as "VmRSS:    5120 kB" gives 5120: atol skips the blanks after the six-character
    // label and stops at the unit.
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

int64_t CpuNanos(pid_t pid)
{
    // The process's CPU clock counts the threads that have ended too, as /proc's per-thread
    // figures do not.
    clockid_t clock = 0;
    timespec used = {};
    if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &used) == 0)
        return static_cast<int64_t>(used.tv_sec) * 1000000000 + used.tv_nsec;
    std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return -1;
    int64_t total = 0;
    while (struct dirent* entry = readdir(dir))
    {
        if (entry->d_name[0] == '.')
            continue;
        // A thread that ended since the listing has no file to read and adds nothing.
        std::ifstream stat(folder + "/" + entry->d_name + "/schedstat");
        int64_t onCpu = 0;
        if (stat >> onCpu)
            total += onCpu;
    }
    closedir(dir);
    return total;
}

int FreePort()
{
    // Below the ephemeral range: no outgoing connection (of the programs started here, of
    // anything else on the machine) takes the port between this choice and its use.
    static std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(getpid()));
    std::uniform_int_distribution<int> range(20000, 32000);
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        const int port = range(random);
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        // A successful bind is the test; the socket is closed unused, so the port is free, not
        // reserved, on return.
        const bool free = bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (free)
            return port;
    }
    return 0;
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the clock, so it runs at least once even with a time-out of
    // 0.
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        SleepMs(2);
    }
    return true;
}

double PercentileMs(std::vector<int64_t> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Adding 0.5 rounds to the nearest rank: for 200 values and p = 0.99, 0.99 * 199 + 0.5 =
    // 197.51 gives index 197, the 198th smallest.
    size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return static_cast<double>(values[std::min(index, values.size() - 1)]) / 1e6;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    // For 1, 2, 3, 4 middle is 2, so values[1] and values[2] give 2.5.
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}
} // namespace BenchProcess
