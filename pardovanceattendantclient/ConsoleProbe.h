// A measuring probe for the console's benchmark, switched on by the environment variable
// HALVENDRIX_CONSOLE_PROBE=1 (the normal console has none). It talks to the benchmark driver over
// the console's standard input and output, one line each:
//
//   written by the probe:   login <ns>              a UserJoin went out (CLOCK_MONOTONIC)
//                           shown <ns> rows=<n>     the first paint of an extension list holding the
//                                                   loaded site
//                           lateness n=<n> p50=<us> p99=<us> max=<us> sampler_cpu=<us>
//                                                   (answer to "report"; sampler_cpu is the CPU
//                                                   time of the probe's own sampling thread while
//                                                   it measured: the measure's cost, not the
//                                                   console's)
//   read by the probe:      sample                  start measuring the GUI thread's lateness
//                           report                  stop, and write the lateness line
//                           windows                 write the map of the shown windows
//                                                   (WindowMapProbe.h)
//                           calls                   write the own calls and the park orbits as the
//                                                   window holds them (read on the GUI thread), one
//                                                   tab-separated line each:
//     calls <wall ms> loaded=<0|1> pbx=<0|1> reconnecting=<0|1> rows=<n> orbits=<m> logwaiting=<k>
//     row <party> <type> <name> <number> <status> <duration>      Current Calls, in their order
//     orbit <slot> <party> <name> <number> <duration>             Park Orbits as its window shows
//                                                                 it, in the window's order (the
//                                                                 party the console's park map
//                                                                 has in the slot, 0: none)
//     tile <extension> <party> <tooltip>                          each extension's tile: the party
//                                                                 its call is with, and its tooltip
//     line <line> <tooltip>                                       each line's tooltip, in the
//                                                                 lines' order
//     end
//   (the wall clock of the console when it read them, ms since 1970; loaded: the site is loaded,
//   pbx: the Communications Manager holds its PBX link, reconnecting: the console is reconnecting
//   to the Communications Manager, logwaiting: the call-log entries the console handed to its
//   writer's thread that are not in the database file yet; tabs and line ends inside a text are
//   written as blanks, except that a tooltip's lines are joined by "|")
//
// The lateness is how late a zero-length single-shot timer, started every 10 ms from the probe's own
// thread, fires on the GUI thread: how long the GUI thread keeps an event waiting.
#pragma once

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CConsoleModel;
class CProbeChannel;
class CUnparkDialog;

class CConsoleProbe : public QObject
{
public:
    // Null unless the environment asks for a probe.
    static std::unique_ptr<CConsoleProbe> CreateFromEnvironment(CConsoleModel& model);

    explicit CConsoleProbe(CConsoleModel& model);
    ~CConsoleProbe() override;
    CConsoleProbe(const CConsoleProbe&) = delete;
    CConsoleProbe& operator=(const CConsoleProbe&) = delete;

    static int64_t MonotonicNs();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnCommand(const std::string& command);
    // The "calls" answer; on the GUI thread.
    std::string DescribeCalls() const;
    void SamplerLoop();
    void WriteLine(const std::string& line);
    std::string Report();
    // The CPU time the sampling thread has used.
    int64_t SamplerCpuNs();

    CConsoleModel& m_model;
    bool m_bShown = false;
    std::mutex m_mutex; // guards the samples and the sampling state
    std::condition_variable m_wake;
    std::vector<int64_t> m_samples;
    std::atomic<bool> m_bSampling{false};
    std::atomic<bool> m_bStop{false};
    int64_t m_nSamplerCpuAtStart = 0;
    std::thread m_sampler;
    std::unique_ptr<CProbeChannel> m_pChannel;
    // Park Orbits as the window shows it, made at the first "calls" (on the GUI thread).
    mutable std::unique_ptr<CUnparkDialog> m_pOrbits;
};
