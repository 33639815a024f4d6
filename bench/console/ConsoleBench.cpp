// console-bench: the operator's console on a busy site, end to end.
//
//   PBX simulator (this process, the largest site) -> Communications Manager (the real program)
//     -> the real console (HalvendrixConsole, offscreen, signed in by itself, with its probe on)
//     -> and an observer console in this process that counts the status changes
//
// Each run starts a fresh console, waits until it shows the site, drives the simulator at a rate
// of status changes with one mix of events, and ends the console with SIGTERM. The rate is held
// by the observer's count: an event goes to the simulator only while fewer changes than the rate
// asks for have reached the observer. Mixes:
//   onoff   do-not-disturb switched on and off on extensions picked at random
//   calls   incoming calls with caller id ring an extension, are answered and hung up; about 66
//           calls are up at any time (each new caller id makes the Communications Manager send the
//           caller id of every active line again)
// One line per run:
//   mix, changes per second (as the observer counted them), the console's CPU time as % of a core
//   with the probe's sampling off, then over a second window of the same traffic with the sampling
//   on (less the probe's sampling thread, whose own share follows as probe_cpu),
//   p50/p99/max lateness of the GUI thread, resident memory before and after, time from the
//   console's start (and from its login) to the site shown, log bytes per change, CPU time over
//   the idle seconds after the run, and the time from SIGTERM to the console's end.
//
//   console-bench --root R --cm PATH --console PATH --site FILE [--mixes onoff,calls]
//                 [--rates 50,200] [--seconds 20] [--lateness-seconds 5] [--idle-seconds 10]
#include "BenchProcess.h"
#include "CPbxSimulator.h"
#include "CScriptedConsole.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <poll.h>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using namespace BenchProcess;
using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "bench-password";
constexpr int kConsoleUrl = 11001; // the console's extension (dial number 1001)
constexpr int kObserverUrl = 11002;
constexpr size_t kActiveCalls = 66;
// The targets: the call mix at 200 changes a second, % of one core; the idle console's CPU time
// per 10 s.
constexpr double kCallMixCpuPercent = 3.0;
constexpr double kIdleCpuMsPer10s = 1.0;

struct Options
{
    std::string root;
    std::string cm;
    std::string console;
    std::string site;
    std::vector<std::string> mixes{"onoff", "calls"};
    std::vector<int> rates{50, 200};
    int seconds = 20;
    int idleSeconds = 10;
    int latenessSeconds = 5;
};

int64_t MonotonicNs()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The console's log file: its size, and which file it is (a roll-over renames it and starts a new
// one).
struct LogMark
{
    int64_t size = 0;
    ino_t inode = 0;
};

LogMark MarkLog(const std::string& folder)
{
    LogMark mark;
    struct stat info = {};
    if (stat((folder + "/HalvendrixConsole.log").c_str(), &info) == 0)
    {
        mark.size = info.st_size;
        mark.inode = info.st_ino;
    }
    return mark;
}

// Bytes written between the marks; across one roll-over, the rest of the old file counts too.
int64_t LogBytesBetween(const std::string& folder, const LogMark& before, const LogMark& after)
{
    if (after.inode == before.inode)
        return after.size - before.size;
    struct stat rolled = {};
    int64_t rest = 0;
    if (stat((folder + "/HalvendrixConsole(1).log").c_str(), &rolled) == 0 && rolled.st_ino == before.inode)
        rest = rolled.st_size - before.size;
    return rest + after.size;
}

// The probe's lines from the console's stdout.
class CProbeReader
{
public:
    explicit CProbeReader(int fd) : m_fd(fd) {}
    // The next line that starts with the word, within the time; empty on time-out or end.
    std::string WaitFor(const std::string& word, int timeoutMs)
    {
        auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;)
        {
            size_t eol;
            while ((eol = m_buffer.find('\n')) != std::string::npos)
            {
                std::string line = m_buffer.substr(0, eol);
                m_buffer.erase(0, eol + 1);
                if (line.rfind(word + " ", 0) == 0)
                    return line;
            }
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
            if (left <= 0)
                return "";
            pollfd p = {m_fd, POLLIN, 0};
            if (poll(&p, 1, left) <= 0)
                continue;
            char chunk[512];
            ssize_t n = read(m_fd, chunk, sizeof chunk);
            if (n <= 0)
                return "";
            m_buffer.append(chunk, static_cast<size_t>(n));
        }
    }

private:
    int m_fd;
    std::string m_buffer;
};

// A value "key=<number>" of a probe line.
int64_t Field(const std::string& line, const std::string& key)
{
    size_t at = line.find(key + "=");
    return at == std::string::npos ? 0 : std::atoll(line.c_str() + at + key.size() + 1);
}

// The observer: counts status changes and watches the console user's presence.
class CObserver
{
public:
    CObserver()
    {
        m_console.SetKeepMessages(false);
        m_console.SetObserver(
            [this](const CNetMessage& message, CScriptedConsole::Clock::time_point)
            {
                switch (message.GetId())
                {
                case InitialLoadFinished:
                    m_bLoaded = true;
                    break;
                case ExtensionStatusChanged:
                {
                    ConsoleProtocol::SExtensionStatusChanged changed;
                    ConsoleProtocol::Read(message, changed);
                    m_changes += static_cast<int64_t>(changed.entries.size());
                    break;
                }
                case LineStatusChanged:
                    ++m_changes;
                    break;
                case CallerId:
                    ++m_callerIds;
                    break;
                case OnlineStatus:
                {
                    ConsoleProtocol::SOnlineStatus status;
                    ConsoleProtocol::Read(message, status);
                    if (std::atoi(status.url.GetString()) == kConsoleUrl)
                        m_consoleOnline = status.online;
                    break;
                }
                default:
                    break;
                }
            });
    }
    CScriptedConsole& Console() { return m_console; }
    std::atomic<bool> m_bLoaded{false};
    std::atomic<int64_t> m_changes{0};
    std::atomic<int64_t> m_callerIds{0};
    std::atomic<int> m_consoleOnline{-1};

private:
    CScriptedConsole m_console;
};

// ---- The mixes ---------------------------------------------------------------------------------

class CTraffic
{
public:
    CTraffic(CPbxSimulator& sim, const CSimSite& site) : m_sim(sim), m_random(25)
    {
        for (const CSimResource* r : site.OfKind(CSimResource::LocalExtension))
            if (r->id != kConsoleUrl && r->id != kObserverUrl)
                m_extensions.push_back({r->id, r->dial});
        for (const CSimResource* r : site.OfKind(CSimResource::Line))
            m_lines.push_back(r->id);
    }

    // One event of the mix.
    void Step(const std::string& mix)
    {
        if (mix == "calls")
            CallStep();
        else
            OnOffStep();
    }

    // Back to a quiet site: every call ends, every extension is free again.
    void Quiet()
    {
        for (const Call& call : m_calls)
            Do([&](CSimPbx& pbx, std::vector<std::string>& events, std::string& e)
               { return pbx.Hangup(call.line, events, e); });
        m_calls.clear();
        m_busy.clear();
        m_busyLines.clear();
        for (int url : m_dnd)
            Do([&](CSimPbx& pbx, std::vector<std::string>& events, std::string& e)
               { return pbx.SetDnd(url, false, events, e); });
        m_dnd.clear();
    }

private:
    struct Extension
    {
        int url;
        std::string dial;
    };
    struct Call
    {
        int line = 0;
        int extension = 0;
        bool answered = false;
    };

    bool Do(const std::function<bool(CSimPbx&, std::vector<std::string>&, std::string&)>& operation)
    {
        std::string error;
        return m_sim.Run(operation, error);
    }

    void OnOffStep()
    {
        const Extension& extension = m_extensions[m_random() % m_extensions.size()];
        bool on = !m_dnd.count(extension.url);
        if (on)
            m_dnd.insert(extension.url);
        else
            m_dnd.erase(extension.url);
        Do([&](CSimPbx& pbx, std::vector<std::string>& events, std::string& e)
           { return pbx.SetDnd(extension.url, on, events, e); });
    }

    void CallStep()
    {
        // Answer a ringing call first, then keep about kActiveCalls calls up.
        for (Call& call : m_calls)
        {
            if (call.answered)
                continue;
            call.answered = true;
            Do([&](CSimPbx& pbx, std::vector<std::string>& events, std::string& e)
               { return pbx.Answer(call.extension, events, e); });
            return;
        }
        if (m_calls.size() >= kActiveCalls)
        {
            Call oldest = m_calls.front();
            m_calls.pop_front();
            m_busy.erase(oldest.extension);
            m_busyLines.erase(oldest.line);
            Do([&](CSimPbx& pbx, std::vector<std::string>& events, std::string& e)
               { return pbx.Hangup(oldest.extension, events, e); });
            return;
        }
        Call call;
        for (int attempt = 0; attempt < 64 && !call.line; ++attempt)
        {
            int line = m_lines[m_random() % m_lines.size()];
            if (!m_busyLines.count(line))
                call.line = line;
        }
        const Extension* target = nullptr;
        for (int attempt = 0; attempt < 64 && !target; ++attempt)
        {
            const Extension& candidate = m_extensions[m_random() % m_extensions.size()];
            if (!m_busy.count(candidate.url) && !m_dnd.count(candidate.url))
                target = &candidate;
        }
        if (!call.line || !target)
            return;
        call.extension = target->url;
        char number[16];
        snprintf(number, sizeof number, "555%07u", static_cast<unsigned>(m_random() % 10000000));
        std::string name = "Caller " + std::to_string(++m_nCalls);
        bool placed = Do([&](CSimPbx& pbx, std::vector<std::string>& events, std::string& e)
                         { return pbx.IncomingCall(call.line, target->dial, number, name, events, e); });
        if (!placed)
            return;
        m_busy.insert(call.extension);
        m_busyLines.insert(call.line);
        m_calls.push_back(call);
    }

    CPbxSimulator& m_sim;
    std::mt19937 m_random;
    std::vector<Extension> m_extensions;
    std::vector<int> m_lines;
    std::set<int> m_dnd;
    std::deque<Call> m_calls;
    std::set<int> m_busy;
    std::set<int> m_busyLines;
    int m_nCalls = 0;
};

bool ParseInts(const std::string& text, std::vector<int>& values)
{
    values.clear();
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
    {
        int value = std::atoi(item.c_str());
        if (value <= 0)
            return false;
        values.push_back(value);
    }
    return !values.empty();
}

bool ParseMixes(const std::string& text, std::vector<std::string>& values)
{
    values.clear();
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
    {
        if (item != "onoff" && item != "calls")
            return false;
        values.push_back(item);
    }
    return !values.empty();
}

void Usage()
{
    fprintf(stderr, "usage: console-bench --root R --cm PATH --console PATH --site FILE [--mixes onoff,calls]\n"
                    "                     [--rates 50,200] [--seconds 20] [--lateness-seconds 5]\n"
                    "                     [--idle-seconds 10]\n");
}

std::string ClientSettingsText(int serverPort)
{
    // The older layout, whose login texts are plain; the console scrambles them when it saves.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<ACClientSettings>\n"
           "  <connection><port>" +
           std::to_string(serverPort) +
           "</port><server>127.0.0.1</server></connection>\n"
           "  <authentication><rememberUser>1</rememberUser><savePassword>1</savePassword>"
           "<autoSignIn>1</autoSignIn><autoSignInIgnoreOnce>0</autoSignInIgnoreOnce></authentication>\n"
           "  <display><minimizeToTray>0</minimizeToTray></display>\n"
           "  <chat><availableForChat>1</availableForChat></chat>\n"
           "  <customFields><value1>1001</value1><value2>" +
           std::string(kPassword) + "</value2></customFields>\n</ACClientSettings>\n";
}
} // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        std::string value = i + 1 < argc ? argv[i + 1] : "";
        bool ok = true;
        if (arg == "--root")
            options.root = value;
        else if (arg == "--cm")
            options.cm = value;
        else if (arg == "--console")
            options.console = value;
        else if (arg == "--site")
            options.site = value;
        else if (arg == "--mixes")
            ok = ParseMixes(value, options.mixes);
        else if (arg == "--rates")
            ok = ParseInts(value, options.rates);
        else if (arg == "--seconds")
            ok = (options.seconds = std::atoi(value.c_str())) > 0;
        else if (arg == "--lateness-seconds")
            ok = (options.latenessSeconds = std::atoi(value.c_str())) > 0;
        else if (arg == "--idle-seconds")
            ok = (options.idleSeconds = std::atoi(value.c_str())) > 0;
        else
            ok = false;
        if (!ok || value.empty())
        {
            Usage();
            return 2;
        }
        ++i;
    }
    if (options.root.empty() || options.cm.empty() || options.console.empty() || options.site.empty())
    {
        Usage();
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);

    CSimSite site = CSimSite::Default();
    std::string error;
    if (!site.LoadFromFile(options.site, error))
    {
        fprintf(stderr, "console-bench: %s\n", error.c_str());
        return 1;
    }
    CPbxSimulator sim(site);
    if (!sim.Start(error))
    {
        fprintf(stderr, "console-bench: %s\n", error.c_str());
        return 1;
    }

    const int serverPort = FreePort();
    std::string config = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ACSConfig>\n"
                         "  <PardovanceHostIP>127.0.0.1</PardovanceHostIP>\n  <PardovancePortNumber>" +
                         std::to_string(sim.Port()) + "</PardovancePortNumber>\n  <ServerPortNumber>" +
                         std::to_string(serverPort) + "</ServerPortNumber>\n  <UserPermissions>\n";
    for (const char* extension : {"1001", "1002"})
        config += "    <UserPermission><Extension>" + std::string(extension) + "</Extension><Password>" +
                  kPassword + "</Password></UserPermission>\n";
    config += "  </UserPermissions>\n</ACSConfig>\n";
    WriteFile(options.root + "/opt/halvendrix/Communication Manager/ACServerConfig.xml", config);
    const std::string errors = options.root + "/bench-stderr.txt";
    const std::string logs = options.root + "/opt/halvendrix/Logs";

    Child cm = Spawn(options.cm,
                     {"HALVENDRIX_ROOT=" + options.root, "XDG_CONFIG_HOME=" + options.root + "/home/.config",
                      "NOTIFY_SOCKET=", "HALVENDRIX_PBX_SEARCH_MS=0", NoAdvertisement(options.root)},
                     false, errors);
    if (cm.pid <= 0)
    {
        fprintf(stderr, "console-bench: cannot start %s\n", options.cm.c_str());
        return 1;
    }

    CObserver observer;
    for (int attempt = 0; attempt < 200 && !observer.Console().Connect("127.0.0.1", serverPort); ++attempt)
        SleepMs(50);
    ConsoleProtocol::SUserJoin join;
    join.version = "7.31.1";
    join.extension = "1002";
    join.password = kPassword;
    observer.Console().SendRecord(join);
    if (!WaitUntil([&] { return observer.m_bLoaded.load(); }, 60000))
    {
        fprintf(stderr, "console-bench: the Communications Manager did not serve the site\n");
        Stop(cm.pid);
        return 1;
    }

    CTraffic traffic(sim, site);
    int exitCode = 0;
    for (const std::string& mix : options.mixes)
    {
        for (int rate : options.rates)
        {
            WriteFile(options.root + "/var/lib/halvendrix/clientSettings.xml", ClientSettingsText(serverPort));
            const int64_t started = MonotonicNs();
            Child console = Spawn(options.console,
                                  {"HALVENDRIX_ROOT=" + options.root,
                                   "XDG_CONFIG_HOME=" + options.root + "/home/.config",
                                   "QT_QPA_PLATFORM=offscreen", "HALVENDRIX_CONSOLE_PROBE=1"},
                                  true, errors);
            if (console.pid <= 0)
            {
                fprintf(stderr, "console-bench: cannot start %s\n", options.console.c_str());
                exitCode = 1;
                break;
            }
            CProbeReader probe(console.out);
            auto command = [&](const char* text) { (void)!write(console.in, text, std::strlen(text)); };
            std::string login = probe.WaitFor("login", 60000);
            std::string shown = login.empty() ? "" : probe.WaitFor("shown", 60000);
            if (shown.empty())
            {
                fprintf(stderr, "console-bench: the console did not show the site (see %s)\n", errors.c_str());
                Stop(console.pid);
                exitCode = 1;
                break;
            }
            const int64_t shownNs = std::atoll(shown.c_str() + 6);
            const int64_t loginNs = std::atoll(login.c_str() + 6);
            WaitUntil([&] { return observer.m_consoleOnline.load() == 1; }, 10000);
            SleepMs(1500);

            // The traffic: first the CPU window, with the probe's sampling off (its posted timers
            // wake the GUI thread a hundred times a second, a cost of the measure and not of the
            // console), then the lateness window, the same traffic with the sampling on.
            const long rssBefore = ResidentKiB(console.pid);
            const LogMark logBefore = MarkLog(logs);
            const int64_t changesBefore = observer.m_changes.load();
            const int64_t callerIdsBefore = observer.m_callerIds.load();
            long rssMinute = -1;
            const auto trafficStart = Clock::now();
            // Drives the mix at the rate for the seconds given; the changes counted from the
            // window's start hold the rate.
            auto drive = [&](int windowSeconds)
            {
                const int64_t windowChangesBefore = observer.m_changes.load();
                const auto start = Clock::now();
                const auto end = start + std::chrono::seconds(windowSeconds);
                while (Clock::now() < end)
                {
                    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
                    if (rssMinute < 0 && Clock::now() - trafficStart >= std::chrono::seconds(60))
                        rssMinute = ResidentKiB(console.pid);
                    const int64_t counted = observer.m_changes.load() - windowChangesBefore;
                    if (static_cast<double>(counted) >= elapsed * rate)
                    {
                        SleepMs(1);
                        continue;
                    }
                    traffic.Step(mix);
                    // What this event changes reaches the observer before the next is decided.
                    WaitUntil([&] { return observer.m_changes.load() - windowChangesBefore > counted; }, 50);
                }
            };
            const int64_t cpuBefore = CpuNanos(console.pid);
            drive(options.seconds);
            const double seconds = std::chrono::duration<double>(Clock::now() - trafficStart).count();
            const int64_t changes = observer.m_changes.load() - changesBefore;
            const int64_t callerIds = observer.m_callerIds.load() - callerIdsBefore;
            // The console's share of the last events, then the measure.
            SleepMs(200);
            const int64_t cpuAfter = CpuNanos(console.pid);
            const double wall = std::chrono::duration<double>(Clock::now() - trafficStart).count();

            command("sample\n");
            const int64_t sampledCpuBefore = CpuNanos(console.pid);
            const auto sampledStart = Clock::now();
            drive(options.latenessSeconds);
            SleepMs(200);
            command("report\n");
            std::string lateness = probe.WaitFor("lateness", 10000);
            const int64_t sampledCpuAfter = CpuNanos(console.pid);
            const double sampledWall = std::chrono::duration<double>(Clock::now() - sampledStart).count();
            const long rssAfter = ResidentKiB(console.pid);
            SleepMs(1600); // the logger writes about once a second
            const LogMark logAfter = MarkLog(logs);

            // Back to a quiet site, then the idle console.
            traffic.Quiet();
            SleepMs(2000);
            const int64_t idleBefore = CpuNanos(console.pid);
            const int64_t guiRunsBefore = ThreadRuns(console.pid, console.pid);
            SleepMs(options.idleSeconds * 1000);
            const int64_t idleAfter = CpuNanos(console.pid);
            const int64_t guiWakeUps = ThreadRuns(console.pid, console.pid) - guiRunsBefore;

            // The end: SIGTERM, and the console's normal exit sequence.
            observer.m_consoleOnline = -1;
            const int64_t termAt = MonotonicNs();
            kill(console.pid, SIGTERM);
            int status = 0;
            pid_t ended = 0;
            while ((ended = waitpid(console.pid, &status, WNOHANG)) == 0 && MonotonicNs() - termAt < 30000000000LL)
                SleepMs(1);
            const double exitMs = static_cast<double>(MonotonicNs() - termAt) / 1e6;
            if (ended == 0)
            {
                kill(console.pid, SIGKILL);
                waitpid(console.pid, &status, 0);
            }
            const bool offlineSeen = WaitUntil([&] { return observer.m_consoleOnline.load() == 0; }, 2000);
            close(console.in);
            close(console.out);

            // The probe's sampling thread is the measure's cost, not the console's: it is left out.
            const int64_t samplerNs = Field(lateness, "sampler_cpu") * 1000;
            const double cpuPercent = 100.0 * static_cast<double>(cpuAfter - cpuBefore) / (wall * 1e9);
            const double sampledCpuPercent =
                100.0 * static_cast<double>(sampledCpuAfter - sampledCpuBefore - samplerNs) / (sampledWall * 1e9);
            const double samplerPercent = 100.0 * static_cast<double>(samplerNs) / (sampledWall * 1e9);
            const int64_t allChanges = observer.m_changes.load() - changesBefore;
            const double idleMs = static_cast<double>(idleAfter - idleBefore) / 1e6;
            const double shownFromStart = static_cast<double>(shownNs - started) / 1e6;
            const double shownFromLogin = static_cast<double>(shownNs - loginNs) / 1e6;
            const double logPerChange =
                allChanges > 0 ? static_cast<double>(LogBytesBetween(logs, logBefore, logAfter)) /
                                     static_cast<double>(allChanges)
                            : 0.0;
            std::string missed;
            if (mix == "calls" && rate >= 200 && cpuPercent > kCallMixCpuPercent)
                missed += " cpu";
            if (idleMs * 10.0 / options.idleSeconds >= kIdleCpuMsPer10s)
                missed += " idle";
            // Asleep: the keep-alive goes out from a thread of its own, and nothing wakes the GUI thread.
            if (guiWakeUps > 0)
                missed += " wake-ups";
            if (shownFromLogin > 300.0)
                missed += " shown";
            if (exitMs > 500.0)
                missed += " exit";
            printf("mix=%s rate=%d/s changes=%.0f/s callerids=%.0f/s cpu=%.1f%% cpu_sampled=%.1f%% probe_cpu=%.1f%% gui_p50=%.2fms "
                   "gui_p99=%.2fms "
                   "gui_max=%.1fms rss_before=%.1fMiB rss_after=%.1fMiB%s shown_from_start=%.0fms "
                   "shown_from_login=%.0fms log_per_change=%.0fB idle_cpu_%ds=%.2fms idle_wakeups=%lld exit=%.0fms%s targets=%s\n",
                   mix.c_str(), rate, static_cast<double>(changes) / seconds,
                   static_cast<double>(callerIds) / seconds, cpuPercent, sampledCpuPercent, samplerPercent,
                   static_cast<double>(Field(lateness, "p50")) / 1000.0,
                   static_cast<double>(Field(lateness, "p99")) / 1000.0,
                   static_cast<double>(Field(lateness, "max")) / 1000.0, rssBefore / 1024.0, rssAfter / 1024.0,
                   rssMinute > 0 ? (" rss_60s=" + std::to_string(rssMinute / 1024) + "MiB").c_str() : "",
                   shownFromStart, shownFromLogin, logPerChange, options.idleSeconds, idleMs,
                   static_cast<long long>(guiWakeUps), exitMs,
                   offlineSeen ? "" : " OFFLINE-NOT-SEEN", missed.empty() ? "met" : ("missed:" + missed).c_str());
            fflush(stdout);
        }
        if (exitCode != 0)
            break;
    }

    observer.Console().Close();
    Stop(cm.pid);
    sim.Stop();
    return exitCode;
}
