// What the end-to-end benchmark drivers share: starting the programs they measure, reading a
// process's memory and CPU time from /proc, free loopback ports, waits and percentiles.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace BenchProcess
{
// A started program. With pipes, in is our end of its standard input and out of its standard
// output; without, both are /dev/null on its side and -1 here.
struct Child
{
    pid_t pid = -1;
    int in = -1;
    int out = -1;
};

// Starts the program with the arguments and this process's environment plus env ("NAME=VALUE",
// replacing an inherited variable of the same name); its standard error goes to errorFile
// (appended; /dev/null when empty).
Child Spawn(const std::string& program, const std::vector<std::string>& env, bool pipes = false,
            const std::string& errorFile = "", const std::vector<std::string>& args = {});
// The variable that keeps a measured Communications Manager off the machine's system bus, so that it
// does not advertise itself beside one that runs there (one service name per machine).
std::string NoAdvertisement(const std::string& root);
// SIGTERM, up to 15 s for the end, then SIGKILL.
void Stop(pid_t pid);

long ResidentKiB(pid_t pid);
// How often the thread has been put on a CPU (its wake-ups while it sleeps between them); -1
// when unknown.
int64_t ThreadRuns(pid_t pid, pid_t tid);
// CPU time of every thread of the process, in nanoseconds.
int64_t CpuNanos(pid_t pid);

// A loopback port nothing listens on, below the ephemeral range; 0 when none was found.
int FreePort();
void WriteFile(const std::string& path, const std::string& text);
void SleepMs(int ms);
// Waits until the condition holds (polled every 2 ms); false on time-out.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs);
// The p-th percentile (0..1) of the values, in milliseconds when they are nanoseconds.
double PercentileMs(std::vector<int64_t> values, double p);
// The middle value (the mean of the two middle ones of an even count); 0 for none.
double Median(std::vector<double> values);
} // namespace BenchProcess
