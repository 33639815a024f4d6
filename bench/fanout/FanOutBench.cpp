// fanout-bench: the hot path of the Communications Manager measured end to end, beside two
// loopback fan-outs of the same message bytes in the same run.
//
//   PBX simulator (this process) -> Communications Manager (the real program) -> N consoles
//   sender (this process) -> one socket -> relay (one epoll thread) -> N sockets -> N consoles
//   bare sender (this process)   -> the same message bytes written to N sockets -> N consoles
//
// The relay has the daemon's hop (a socket in, N sockets out, one thread) and does nothing else
// with the bytes: it is what the daemon's figures are held against. The bare sender has no hop
// at all: it shows what the loopback and the consoles themselves cost.
//
// The consoles are scripted consoles in this process that decode every message as a console does.
// An event is one extension's status toggled on the simulated PBX (one ExtensionStatusChanged to
// every console); its latency runs from the moment the event is handed to the simulator (or to the
// relay's socket, or to the bare sender) to the moment each console has decoded its message. Per
// run it prints one line:
//
//   consoles, event rate, p50 and p99 latency of the daemon and the bare sender and the ratio of
//   the p99s, deliveries per second in a flood for both and their ratio, the daemon's resident
//   memory (and per console above its memory without consoles), its CPU time over an idle period,
//   its threads, the p50 and p99 time from a console's command (Flash) to the frame reaching the
//   PBX, the same through the relay (a console's socket, the relay's thread, the simulator's socket)
//   and the daemon's p99 over the relay's, the relay's p50 and p99 and the daemon's p99 over it, the relay's flood and the daemon's
//   over it, the CPU time per event at the event rate and in the flood (the daemon's process, the
//   relay's thread), and the bytes the daemon's log grew by per event.
//
// For each count of flooders (--flooders 1,8,61) below the console count less one, a line per run
// has that many consoles flood the daemon while the others are measured: their event p99 without a
// flood, while they flood call commands (Hangup) and while they flood ConnectedUsersListRequest
// (reading every answer), each flood's p99 over the quiet one, the commands lost and the command
// p50 and p99 of another console that sends ten a second during the command flood, the flooders
// the daemon disconnected, the daemon's memory growth in each flood and its memory after the
// floods against before them.
//
// Below the site's 64 consoles a relogin line has one user log in, send a burst of commands and
// close, again and again, while another console sends ten commands a second: the logins, the
// user's commands that reached the PBX beside what one long login may send, the other console's
// command p50 and p99 with and without the re-logins, and the daemon's log bytes a second in each.
//
// With --full-site, a last line gives the time a console takes to be admitted to that site (the
// largest one: 4 units, 512 extensions, every line), from its UserJoin to its InitialLoadFinished,
// with its own simulator and daemon.
//
//   fanout-bench --root R --program PATH [--consoles 1,10,50] [--rate 200] [--seconds 10]
//                [--flood 20000] [--idle-seconds 10] [--daemon-env NAME=VALUE] [--full-site SITE]
//                [--flooders 1,8,61]
//
// R is a runtime root made by scripts/make-root; PATH the Communications Manager program.
#include "BenchProcess.h"
#include "CPbxSimulator.h"
#include "CScriptedConsole.h"
#include "ProcessFigures.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace
{
using namespace BenchProcess;
using Clock = std::chrono::steady_clock;

int64_t Nanos(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

struct Options
{
    std::string root;
    std::string program;
    std::vector<int> consoles{50};
    int rate = 200;
    int seconds = 10;
    int flood = 20000; // a flood of tenths of a second: one of milliseconds measures mostly its start and end
    int floodRounds = 5; // each path's flood rate is the median of this many
    int idleSeconds = 10;
    // The counts of flooding consoles, each with a line of its own.
    std::vector<int> flooders{1, 8, 61};
    // One more NAME=VALUE for the daemon's environment (to try allocator settings, for example).
    std::string daemonEnv = "FANOUT_BENCH=1";
    // The site whose admission is timed (none: not timed).
    std::string fullSite;
    // A perf control FIFO (perf record --control=fifo:PATH -D -1) and the flood it records:
    // "cm" (the daemon's) or "relay". perf records that flood alone (at each console count), from
    // its first event to its last delivery.
    std::string perfControl;
    std::string perfFlood;
};

constexpr const char* kPassword = "bench-password";
// The daemon's bounds that the figures are held against: the consoles of a site, and a user's
// command pace (a burst, then so many a second).
constexpr int kSiteConsoles = 64;
constexpr int kCommandBurst = 50;
constexpr int kCommandPace = 20;
// The commands the re-logging user sends after each login.
constexpr int kReloginBurst = 50;

// ---- The events and their matching on the consoles' side -----------------------------------------

// Event k toggles extension 11001 + k % E. A console takes its messages in order, so the next
// message about that extension from where it stands is the event's.
class CEventLog
{
public:
    CEventLog(int nEvents, int nExtensions)
        : m_times(static_cast<size_t>(nEvents)), m_nExtensions(nExtensions)
    {
        for (auto& t : m_times)
            t.store(0);
    }
    int Count() const { return static_cast<int>(m_times.size()); }
    int UrlOf(int k) const { return 11001 + k % m_nExtensions; }
    void Stamp(int k) { m_times[static_cast<size_t>(k)].store(Nanos(Clock::now())); }
    int64_t TimeOf(int k) const { return m_times[static_cast<size_t>(k)].load(); }
    int Extensions() const { return m_nExtensions; }

private:
    std::vector<std::atomic<int64_t>> m_times;
    int m_nExtensions;
};

class CMatcher
{
public:
    explicit CMatcher(const CEventLog* log) : m_log(log) {}
    void OnStatus(int url, int64_t now)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const int window = m_log->Extensions();
        for (int k = m_next; k < m_log->Count() && k < m_next + window; ++k)
        {
            if (m_log->UrlOf(k) != url)
                continue;
            int64_t sent = m_log->TimeOf(k);
            if (sent == 0)
                return; // a status that no event of this run made
            m_latencies.push_back(now - sent);
            m_last = now;
            m_next = k + 1;
            return;
        }
    }
    int Matched()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_next;
    }
    std::vector<int64_t> Latencies()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_latencies;
    }
    int64_t Last()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_last;
    }

private:
    std::mutex m_mutex;
    const CEventLog* m_log;
    int m_next = 0;
    int64_t m_last = 0;
    std::vector<int64_t> m_latencies;
};

// A console whose ExtensionStatusChanged messages go to the matcher of the current run.
class CBenchConsole
{
public:
    CBenchConsole()
    {
        m_console.SetKeepMessages(false);
        m_console.SetObserver(
            [this](const CNetMessage& message, CScriptedConsole::Clock::time_point at)
            {
                if (message.GetId() == InitialLoadFinished)
                    m_bLoaded = true;
                if (message.GetId() == ServerProvisioningData)
                    m_bProvisioned = true;
                if (message.GetId() == InvalidUserName || message.GetId() == JoinDeniedTimedDisconnectInProgress)
                    m_bRefused = true;
                if (message.GetId() != ExtensionStatusChanged)
                    return;
                std::shared_ptr<CMatcher> matcher = Matcher();
                if (!matcher)
                    return;
                ConsoleProtocol::SExtensionStatusChanged changed;
                ConsoleProtocol::Read(message, changed);
                for (const auto& entry : changed.entries)
                    matcher->OnStatus(entry.url, Nanos(at));
            });
    }
    CScriptedConsole& Console() { return m_console; }
    void SetMatcher(std::shared_ptr<CMatcher> matcher)
    {
        std::lock_guard<std::mutex> lock(m_matcherMutex);
        m_matcher = std::move(matcher);
    }
    std::shared_ptr<CMatcher> Matcher()
    {
        std::lock_guard<std::mutex> lock(m_matcherMutex);
        return m_matcher;
    }
    std::atomic<bool> m_bLoaded{false};
    std::atomic<bool> m_bProvisioned{false};
    std::atomic<bool> m_bRefused{false};

private:
    std::mutex m_matcherMutex;
    std::shared_ptr<CMatcher> m_matcher;
    CScriptedConsole m_console;
};

// ---- The bare fan-out and the relay ------------------------------------------------------------

// A listening socket on a free loopback port; what it accepts has Nagle switched off, as the
// daemon's console sockets have.
class CLoopbackListener
{
public:
    ~CLoopbackListener()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool Listen()
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_fd, SOMAXCONN) != 0 ||
            getsockname(m_fd, reinterpret_cast<struct sockaddr*>(&address), &length) != 0)
            return false;
        m_port = ntohs(address.sin_port);
        return true;
    }
    int Fd() const { return m_fd; }
    int Port() const { return m_port; }
    // The next connection (-1 when none could be taken); flags as for accept4.
    int Accept(int flags = 0) const
    {
        int fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | flags);
        if (fd >= 0)
            NoDelay(fd);
        return fd;
    }
    static void NoDelay(int fd)
    {
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Every byte to the socket (blocking); false when the peer is gone.
bool SendAll(int fd, const BYTE* bytes, size_t size)
{
    size_t sent = 0;
    while (sent < size)
    {
        ssize_t n = send(fd, bytes + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0)
        {
            if (n < 0 && errno == EINTR)
                continue;
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

// The bench's own thread writes the message bytes straight to every console socket: no hop.
class CBareFanOut
{
public:
    ~CBareFanOut()
    {
        for (int fd : m_peers)
            close(fd);
    }
    bool Listen() { return m_listener.Listen(); }
    int Port() const { return m_listener.Port(); }
    bool Accept()
    {
        int fd = m_listener.Accept();
        if (fd < 0)
            return false;
        m_peers.push_back(fd);
        return true;
    }
    // The same bytes to every socket.
    void Send(const std::vector<BYTE>& bytes, size_t nPeers)
    {
        for (size_t i = 0; i < nPeers && i < m_peers.size(); ++i)
            SendAll(m_peers[i], bytes.data(), bytes.size());
    }

private:
    CLoopbackListener m_listener;
    std::vector<int> m_peers;
};

// The same bytes with the daemon's hop: one thread on epoll reads them from one loopback socket
// and writes them to every console socket (non-blocking; what a console does not take at once is
// kept for it and sent when its socket has room). The relay accepts its consoles on its own thread
// too. It parses nothing: it is the least that a server with a socket in and N sockets out does,
// the floor that the daemon's fan-out is held against. Its socket in is a connection to a PBX
// simulator of its own, which the bench hands the bytes to as it hands the daemon's simulator its
// events: both paths take the simulator's own thread wake-up and send.
// The way back is the daemon's command path's shape: what a console writes is read by the same
// thread and written to the simulator's socket as it is (the console writes the PBX frame itself).
class CRelay
{
public:
    ~CRelay()
    {
        Stop();
        for (Peer& peer : m_peers)
            if (peer.fd >= 0)
                close(peer.fd);
        for (int fd : {m_input, m_wake, m_epoll})
            if (fd >= 0)
                close(fd);
    }
    // Connects to the sender on the loopback port and starts the thread.
    bool Start(int senderPort)
    {
        if (!m_consoles.Listen())
            return false;
        m_input = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(senderPort));
        if (m_input < 0 ||
            connect(m_input, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0 ||
            fcntl(m_input, F_SETFL, fcntl(m_input, F_GETFL) | O_NONBLOCK) != 0)
            return false;
        CLoopbackListener::NoDelay(m_input);
        m_epoll = epoll_create1(EPOLL_CLOEXEC);
        m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_input < 0 || m_epoll < 0 || m_wake < 0 || !Watch(m_wake, EPOLLIN, kWake, EPOLL_CTL_ADD) ||
            !Watch(m_consoles.Fd(), EPOLLIN, kListener, EPOLL_CTL_ADD) ||
            !Watch(m_input, EPOLLIN, kInput, EPOLL_CTL_ADD))
            return false;
        m_thread = std::thread([this] { Loop(); });
        return true;
    }
    void Stop()
    {
        if (!m_thread.joinable())
            return;
        uint64_t one = 1;
        ssize_t ignored = write(m_wake, &one, sizeof one);
        (void)ignored;
        m_thread.join();
    }
    int ConsolePort() const { return m_consoles.Port(); }
    // The CPU time the relay thread has used so far.
    int64_t CpuNanos()
    {
        clockid_t clock;
        struct timespec used = {};
        if (!m_thread.joinable() || pthread_getcpuclockid(m_thread.native_handle(), &clock) != 0 ||
            clock_gettime(clock, &used) != 0)
            return 0;
        return static_cast<int64_t>(used.tv_sec) * 1000000000 + used.tv_nsec;
    }
    // The consoles the relay thread has accepted.
    int Consoles() const { return m_nPeers.load(); }

private:
    // Past this much kept for one console, the relay reads no more until it has gone out.
    static constexpr size_t kPendingLimit = 1 << 20;
    enum : uint64_t
    {
        kWake,
        kListener,
        kInput,
        kFirstPeer
    };
    struct Peer
    {
        int fd = -1;
        std::vector<BYTE> pending;
        size_t sent = 0; // of pending
    };
    // What the consoles wrote and the simulator's socket has not taken yet.
    std::vector<BYTE> m_toSim;

    bool Watch(int fd, uint32_t events, uint64_t tag, int op)
    {
        struct epoll_event event = {};
        event.events = events;
        event.data.u64 = tag;
        return epoll_ctl(m_epoll, op, fd, &event) == 0;
    }
    void Drop(Peer& peer)
    {
        epoll_ctl(m_epoll, EPOLL_CTL_DEL, peer.fd, nullptr);
        close(peer.fd);
        peer.fd = -1;
        peer.pending.clear();
        peer.sent = 0;
    }
    // Writes what the console has not taken yet; false when the socket is gone.
    static bool Flush(Peer& peer)
    {
        while (peer.sent < peer.pending.size())
        {
            ssize_t n = send(peer.fd, peer.pending.data() + peer.sent, peer.pending.size() - peer.sent,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            if (n <= 0)
                return false;
            peer.sent += static_cast<size_t>(n);
        }
        if (peer.sent == peer.pending.size() || peer.sent > kPendingLimit)
        {
            peer.pending.erase(peer.pending.begin(),
                               peer.pending.begin() + static_cast<ptrdiff_t>(peer.sent));
            peer.sent = 0;
        }
        return true;
    }
    void Broadcast(const BYTE* bytes, size_t size)
    {
        for (size_t i = 0; i < m_peers.size(); ++i)
        {
            Peer& peer = m_peers[i];
            if (peer.fd < 0)
                continue;
            const bool bWasEmpty = peer.pending.empty();
            peer.pending.insert(peer.pending.end(), bytes, bytes + size);
            if (bWasEmpty) // else its socket is watched for room already
            {
                if (!Flush(peer))
                {
                    Drop(peer);
                    continue;
                }
                if (!peer.pending.empty())
                    Watch(peer.fd, EPOLLIN | EPOLLOUT, kFirstPeer + i, EPOLL_CTL_MOD);
            }
            if (peer.pending.size() - peer.sent > kPendingLimit && !m_bPaused)
            {
                m_bPaused = true;
                WatchInput();
            }
        }
    }
    void ResumeWhenDrained()
    {
        if (!m_bPaused)
            return;
        for (const Peer& peer : m_peers)
            if (peer.fd >= 0 && peer.pending.size() - peer.sent > kPendingLimit)
                return;
        m_bPaused = false;
        WatchInput();
    }
    // The simulator's socket is read unless a console is too far behind, and watched for room while
    // the consoles' bytes wait for it.
    void WatchInput()
    {
        const uint32_t events = (m_bPaused ? 0u : uint32_t{EPOLLIN}) | (m_toSim.empty() ? 0u : uint32_t{EPOLLOUT});
        Watch(m_input, events, kInput, EPOLL_CTL_MOD);
    }
    // Writes the consoles' bytes to the simulator's socket as far as it takes them.
    void FlushToSim()
    {
        const bool bWasWaiting = !m_toSim.empty();
        size_t sent = 0;
        while (sent < m_toSim.size())
        {
            ssize_t n = send(m_input, m_toSim.data() + sent, m_toSim.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
        m_toSim.erase(m_toSim.begin(), m_toSim.begin() + static_cast<ptrdiff_t>(sent));
        if (bWasWaiting != !m_toSim.empty())
            WatchInput();
    }
    // A console's bytes go to the simulator as they are; false when the console is gone.
    bool ReadPeer(Peer& peer, std::vector<BYTE>& buffer)
    {
        ssize_t got = recv(peer.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return true;
        if (got <= 0)
            return false;
        // Past the limit a console's bytes are dropped: nothing it writes is measured then.
        if (m_toSim.size() < kPendingLimit)
        {
            const bool bWasEmpty = m_toSim.empty();
            m_toSim.insert(m_toSim.end(), buffer.data(), buffer.data() + got);
            if (bWasEmpty)
                FlushToSim();
        }
        return true;
    }
    void Loop()
    {
        std::vector<BYTE> buffer(64 * 1024);
        struct epoll_event events[64];
        for (;;)
        {
            int n = epoll_wait(m_epoll, events, 64, -1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return;
            for (int e = 0; e < n; ++e)
            {
                const uint64_t tag = events[e].data.u64;
                if (tag == kWake)
                    return;
                if (tag == kListener)
                {
                    int fd = m_consoles.Accept(SOCK_NONBLOCK);
                    if (fd < 0)
                        continue;
                    m_peers.push_back({fd, {}, 0});
                    // Watched for what it writes, and for room only while something waits for it.
                    Watch(fd, EPOLLIN, kFirstPeer + m_peers.size() - 1, EPOLL_CTL_ADD);
                    m_nPeers.fetch_add(1);
                }
                else if (tag == kInput)
                {
                    if (events[e].events & EPOLLOUT)
                        FlushToSim();
                    if (!(events[e].events & (EPOLLIN | EPOLLERR | EPOLLHUP)))
                        continue;
                    ssize_t got = read(m_input, buffer.data(), buffer.size());
                    if (got > 0)
                        Broadcast(buffer.data(), static_cast<size_t>(got));
                    else if (got == 0 || (errno != EAGAIN && errno != EINTR))
                        epoll_ctl(m_epoll, EPOLL_CTL_DEL, m_input, nullptr);
                }
                else
                {
                    Peer& peer = m_peers[tag - kFirstPeer];
                    if (peer.fd < 0)
                        continue;
                    const uint32_t ready = events[e].events;
                    if ((ready & EPOLLIN) && !ReadPeer(peer, buffer))
                        Drop(peer);
                    else if ((ready & (EPOLLERR | EPOLLHUP)) || ((ready & EPOLLOUT) && !Flush(peer)))
                        Drop(peer);
                    else if ((ready & EPOLLOUT) && peer.pending.empty())
                        Watch(peer.fd, EPOLLIN, tag, EPOLL_CTL_MOD);
                    ResumeWhenDrained();
                }
            }
        }
    }

    CLoopbackListener m_consoles;
    int m_input = -1;
    int m_epoll = -1;
    int m_wake = -1;
    bool m_bPaused = false;
    std::vector<Peer> m_peers; // the relay thread's alone once it runs
    std::atomic<int> m_nPeers{0};
    std::thread m_thread;
};

std::vector<BYTE> StatusBytes(int url, int status)
{
    ConsoleProtocol::SExtensionStatusChanged changed;
    changed.entries.push_back({url, status});
    CNetMessage message(changed.kId);
    ConsoleProtocol::Write(message, changed);
    return *EncodeNetMessage(message);
}

// ---- Measuring ---------------------------------------------------------------------------------

struct Measured
{
    double p50Ms = 0;
    double p99Ms = 0;
    double deliveriesPerSecond = 0;
    bool complete = true;
    int lost = 0; // commands that did not reach the PBX
};

// Has drive(log, start) stamp and send nEvents, waits for every console to have matched them, and
// measures. Only the consoles from index first on are measured.
Measured Measure(std::vector<std::unique_ptr<CBenchConsole>>& consoles, size_t nConsoles, int nEvents,
                 int nExtensions, const std::function<void(CEventLog&, Clock::time_point)>& drive, size_t first)
{
    auto log = std::make_shared<CEventLog>(nEvents, nExtensions);
    std::vector<std::shared_ptr<CMatcher>> matchers;
    for (size_t i = first; i < nConsoles; ++i)
    {
        matchers.push_back(std::make_shared<CMatcher>(log.get()));
        consoles[i]->SetMatcher(matchers.back());
    }
    Clock::time_point start = Clock::now();
    drive(*log, start);
    Measured measured;
    measured.complete = WaitUntil(
        [&]
        {
            for (auto& matcher : matchers)
                if (matcher->Matched() < nEvents)
                    return false;
            return true;
        },
        60000);
    std::vector<int64_t> all;
    int64_t last = 0;
    for (auto& matcher : matchers)
    {
        std::vector<int64_t> latencies = matcher->Latencies();
        all.insert(all.end(), latencies.begin(), latencies.end());
        last = std::max(last, matcher->Last());
    }
    for (size_t i = first; i < nConsoles; ++i)
        consoles[i]->SetMatcher(nullptr);
    measured.p50Ms = PercentileMs(all, 0.50);
    measured.p99Ms = PercentileMs(all, 0.99);
    double seconds = static_cast<double>(last - Nanos(start)) / 1e9;
    measured.deliveriesPerSecond = seconds > 0 ? static_cast<double>(all.size()) / seconds : 0;
    return measured;
}

// Runs nEvents through inject(k) at the rate (0: as fast as possible), and measures.
Measured Run(std::vector<std::unique_ptr<CBenchConsole>>& consoles, size_t nConsoles, int nEvents,
             int nExtensions, int rate, const std::function<void(int)>& inject, size_t first = 0)
{
    return Measure(consoles, nConsoles, nEvents, nExtensions,
                   [&](CEventLog& log, Clock::time_point start)
                   {
                       for (int k = 0; k < nEvents; ++k)
                       {
                           if (rate > 0)
                               std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * k / rate));
                           log.Stamp(k);
                           inject(k);
                       }
                   },
                   first);
}

// A flood: every event, made beforehand, is handed to send at once, and the sender writes them
// one by one as fast as its socket takes them; what is measured is how fast the path behind it
// delivers them.
Measured Flood(std::vector<std::unique_ptr<CBenchConsole>>& consoles, size_t nConsoles, int nExtensions,
               const std::vector<std::string>& events, const std::function<void(const std::string&)>& send)
{
    const int nEvents = static_cast<int>(events.size());
    return Measure(consoles, nConsoles, nEvents, nExtensions,
                   [&](CEventLog& log, Clock::time_point)
                   {
                       for (int k = 0; k < nEvents; ++k)
                           log.Stamp(k);
                       for (const std::string& event : events)
                           send(event);
                   },
                   0);
}

// The configuration of a site whose users 1001... (nUsers of them) share one password.
std::string Configuration(int pbxPort, int serverPort, int nUsers)
{
    std::string config = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ACSConfig>\n"
                         "  <PardovanceHostIP>127.0.0.1</PardovanceHostIP>\n  <PardovancePortNumber>" +
                         std::to_string(pbxPort) + "</PardovancePortNumber>\n  <ServerPortNumber>" +
                         std::to_string(serverPort) + "</ServerPortNumber>\n  <UserPermissions>\n";
    for (int i = 1; i <= nUsers; ++i)
        config += "    <UserPermission><Extension>" + std::to_string(1000 + i) + "</Extension><Password>" +
                  kPassword + "</Password></UserPermission>\n";
    config += "  </UserPermissions>\n</ACSConfig>\n";
    return config;
}

pid_t StartDaemon(const Options& options)
{
    return Spawn(options.program,
                 {"HALVENDRIX_ROOT=" + options.root, "XDG_CONFIG_HOME=" + options.root + "/home/.config",
                  "NOTIFY_SOCKET=", "HALVENDRIX_PBX_SEARCH_MS=0", NoAdvertisement(options.root), options.daemonEnv})
        .pid;
}

// Logs in as user 1000 + index and waits for the loads; false when that did not happen in time. A
// login the daemon turns away (a user whose logins it paces, or a console over the site's count
// while the connection it replaces still closes) is tried again a second later, for up to 90 s.
bool LogIn(CBenchConsole& console, int serverPort, int index)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(90);
    while (Clock::now() < deadline)
    {
        for (int attempt = 0; attempt < 200 && !console.Console().Connect("127.0.0.1", serverPort); ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        console.m_bRefused = false;
        ConsoleProtocol::SUserJoin join;
        join.version = "7.31.1";
        join.extension = std::to_string(1000 + index).c_str();
        join.password = kPassword;
        console.Console().SendRecord(join);
        WaitUntil([&] { return console.m_bLoaded.load() || console.m_bRefused.load() || !console.Console().IsConnected(); },
                  30000);
        if (console.m_bLoaded.load())
            return true;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return false;
}

// A console's command to the PBX, timed from the console's send to the frame's arrival at the
// simulator: nCommands Flash commands on the extension at the rate, each sent by send(). What has
// not arrived waitMs after the last send counts as lost. also sees every frame the simulator gets
// meanwhile, and beforeUnobserve runs once the wait is over, while it still does.
Measured TimeCommands(const std::function<void()>& send, CPbxSimulator& sim, int extensionUrl, int nCommands,
                      int rate, int waitMs = 30000, const std::function<void(const CSimFrame&)>& also = {},
                      const std::function<void()>& beforeUnobserve = {})
{
    const std::string prefix = "AT|!C=" + std::to_string(extensionUrl) + ",F";
    std::vector<std::atomic<int64_t>> arrivals(static_cast<size_t>(nCommands));
    for (auto& arrival : arrivals)
        arrival.store(0);
    std::atomic<int> nArrived{0};
    sim.SetFrameObserver(
        [&](const CSimFrame& frame, Clock::time_point at)
        {
            if (also)
                also(frame);
            if (frame.text.rfind(prefix, 0) != 0)
                return;
            int k = nArrived.fetch_add(1);
            if (k < nCommands)
                arrivals[static_cast<size_t>(k)].store(Nanos(at));
        });
    std::vector<int64_t> sent(static_cast<size_t>(nCommands), 0);
    Clock::time_point start = Clock::now();
    for (int k = 0; k < nCommands; ++k)
    {
        std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * k / rate));
        sent[static_cast<size_t>(k)] = Nanos(Clock::now());
        send();
    }
    Measured measured;
    measured.complete = WaitUntil([&] { return nArrived.load() >= nCommands; }, waitMs);
    if (beforeUnobserve)
        beforeUnobserve();
    sim.SetFrameObserver(nullptr);
    std::vector<int64_t> latencies;
    for (int k = 0; k < nCommands; ++k)
        if (int64_t at = arrivals[static_cast<size_t>(k)].load())
            latencies.push_back(at - sent[static_cast<size_t>(k)]);
    measured.lost = nCommands - static_cast<int>(latencies.size());
    measured.p50Ms = PercentileMs(latencies, 0.50);
    measured.p99Ms = PercentileMs(latencies, 0.99);
    return measured;
}

// The daemon's command path: the console sends Flash, the daemon writes its frame to the PBX.
Measured TimeCommands(CBenchConsole& console, CPbxSimulator& sim, int extensionUrl, int nCommands, int rate,
                      int waitMs = 30000, const std::function<void(const CSimFrame&)>& also = {},
                      const std::function<void()>& beforeUnobserve = {})
{
    ConsoleProtocol::SCommandFlash flash;
    flash.extension = extensionUrl;
    flash.digit = 0;
    return TimeCommands([&] { console.Console().SendRecord(flash); }, sim, extensionUrl, nCommands, rate, waitMs,
                        also, beforeUnobserve);
}

// The same with the last nSenders consoles sending in turn: the daemon paces each console's
// commands (20 a second after a burst), so a higher rate is spread over several consoles.
Measured TimeCommands(std::vector<std::unique_ptr<CBenchConsole>>& consoles, size_t nSenders, CPbxSimulator& sim,
                      int extensionUrl, int nCommands, int rate)
{
    ConsoleProtocol::SCommandFlash flash;
    flash.extension = extensionUrl;
    flash.digit = 0;
    size_t next = 0;
    return TimeCommands([&] { consoles[consoles.size() - 1 - next++ % nSenders]->Console().SendRecord(flash); },
                        sim, extensionUrl, nCommands, rate);
}

// The relay's way back: the console writes the frame the daemon would write for Flash, the relay
// passes it to its simulator as it is.
Measured TimeRelayCommands(CBenchConsole& console, CPbxSimulator& sim, int extensionUrl, int nCommands, int rate)
{
    const std::string frame = EncodeSimFrame(SIM_AT_COMMAND, "AT|!C=" + std::to_string(extensionUrl) + ",F\r");
    return TimeCommands([&] { console.Console().SendRaw(frame); }, sim, extensionUrl, nCommands, rate);
}

// One console sends the bytes (a block of messages) again and again, as fast as the daemon reads
// them, until it is stopped; the bytes it sent are counted.
class CFlooder
{
public:
    CFlooder(CScriptedConsole& console, std::string bytes) : m_console(console), m_bytes(std::move(bytes))
    {
        m_thread = std::thread(
            [this]
            {
                while (!m_bStop.load() && m_console.SendRaw(m_bytes))
                    m_nSent += static_cast<long long>(m_bytes.size());
            });
    }
    ~CFlooder() { Stop(); }
    long long Stop()
    {
        m_bStop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_nSent.load();
    }

private:
    CScriptedConsole& m_console;
    std::string m_bytes;
    std::atomic<bool> m_bStop{false};
    std::atomic<long long> m_nSent{0};
    std::thread m_thread;
};

template <class Record> std::string FloodBytes(const Record& record, size_t nMessages)
{
    CNetMessage message(Record::kId);
    ConsoleProtocol::Write(message, record);
    CNetMessageBytes bytes = EncodeNetMessage(message);
    const std::string one = std::string(bytes->begin(), bytes->end()) + "\x07\x07\x07";
    std::string block;
    block.reserve(one.size() * nMessages);
    for (size_t i = 0; i < nMessages; ++i)
        block += one;
    return block;
}

// One user (1000 + index) logs in, waits for its loads, sends a burst of Flash commands for its own
// extension and closes, again and again on a thread of its own, until the time is up.
class CRelogins
{
public:
    CRelogins(int serverPort, int index, int burst) : m_serverPort(serverPort), m_index(index)
    {
        ConsoleProtocol::SCommandFlash flash;
        flash.extension = 11000 + index;
        flash.digit = 0;
        m_burst = FloodBytes(flash, static_cast<size_t>(burst)) +
                  FloodBytes(ConsoleProtocol::SConnectedUsersListRequest(), 1);
        m_nBurst = burst;
    }
    ~CRelogins() { Join(); }
    void Start(std::chrono::milliseconds duration)
    {
        const Clock::time_point end = Clock::now() + duration;
        m_thread = std::thread(
            [this, end]
            {
                while (Clock::now() < end)
                {
                    CScriptedConsole console;
                    if (!console.Connect("127.0.0.1", m_serverPort))
                    {
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        continue;
                    }
                    const long lAnswer =
                        console.Login(std::to_string(1000 + m_index).c_str(), kPassword, "7.31.1", 2000);
                    // Commands count from the end of the login's loads on.
                    if (lAnswer == ServerProvisioningData && console.WaitForMessage(InitialLoadFinished, 2000))
                    {
                        ++m_nLogins;
                        // The answer to the request behind the burst tells that the daemon has
                        // read it: a close with unread answers would reset the connection, and
                        // the daemon would drop what it had not read yet.
                        const size_t from = console.Count();
                        if (console.SendRaw(m_burst))
                            m_nSent += m_nBurst;
                        console.WaitForMessage(ConnectedUsersListResponse, 1000, nullptr, from);
                    }
                    else
                        ++m_nRefused;
                    console.Close();
                }
            });
    }
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    long long Logins() const { return m_nLogins.load(); }
    long long Refused() const { return m_nRefused.load(); }
    long long CommandsSent() const { return m_nSent.load(); }

private:
    int m_serverPort;
    int m_index;
    std::string m_burst;
    int m_nBurst = 0;
    std::atomic<long long> m_nLogins{0};
    std::atomic<long long> m_nRefused{0};
    std::atomic<long long> m_nSent{0};
    std::thread m_thread;
};

// The time a console takes from its UserJoin to its InitialLoadFinished on the site, with its own
// simulator and daemon (the root's configuration is written anew for it).
bool TimeFullSiteAdmission(const Options& options, int nLogins, std::vector<double>& admissionsMs)
{
    CSimSite simSite = CSimSite::Default();
    std::string error;
    if (!simSite.LoadFromFile(options.fullSite, error))
    {
        fprintf(stderr, "fanout-bench: %s: %s\n", options.fullSite.c_str(), error.c_str());
        return false;
    }
    CPbxSimulator sim(simSite);
    if (!sim.Start(error))
    {
        fprintf(stderr, "fanout-bench: %s: %s\n", options.fullSite.c_str(), error.c_str());
        return false;
    }
    const int serverPort = FreePort();
    WriteFile(options.root + "/opt/halvendrix/Communication Manager/ACServerConfig.xml",
              Configuration(sim.Port(), serverPort, 128));
    pid_t daemon = StartDaemon(options);
    if (daemon <= 0)
        return false;
    bool bOk = true;
    {
        // The first login waits for the PBX link and the site's resource list.
        CBenchConsole probe;
        bOk = LogIn(probe, serverPort, 128);
    }
    for (int i = 0; bOk && i < nLogins; ++i)
    {
        CBenchConsole console;
        for (int attempt = 0; attempt < 200 && !console.Console().Connect("127.0.0.1", serverPort); ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ConsoleProtocol::SUserJoin join;
        join.version = "7.31.1";
        join.extension = std::to_string(1001 + i).c_str();
        join.password = kPassword;
        Clock::time_point start = Clock::now();
        console.Console().SendRecord(join);
        bOk = WaitUntil([&] { return console.m_bLoaded.load(); }, 30000);
        admissionsMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    Stop(daemon);
    sim.Stop();
    return bOk;
}

bool ParseList(const std::string& text, std::vector<int>& values)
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

// Switches a perf record that listens on the control FIFO on ("enable") or off ("disable") when
// the flood is the one asked for. The FIFO's reader is perf: without it the command is reported
// and the run goes on unrecorded.
void PerfControl(const Options& options, const char* flood, const char* command)
{
    if (options.perfControl.empty() || options.perfFlood != flood)
        return;
    const int fd = open(options.perfControl.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    const std::string line = std::string(command) + "\n";
    if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        fprintf(stderr, "fanout-bench: the perf control %s did not take \"%s\"\n", options.perfControl.c_str(), command);
    if (fd >= 0)
        close(fd);
}

void Usage()
{
    fprintf(stderr,
            "usage: fanout-bench --root R --program PATH [--consoles 1,10,50] [--rate 200] [--seconds 10]\n"
            "                    [--flood 20000] [--flood-rounds 5] [--idle-seconds 10] [--daemon-env NAME=VALUE]\n"
            "                    [--full-site SITE] [--flooders 1,8,61] [--perf-control FIFO --perf-flood cm|relay]\n");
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
        else if (arg == "--program")
            options.program = value;
        else if (arg == "--consoles")
            ok = ParseList(value, options.consoles);
        else if (arg == "--rate")
            ok = (options.rate = std::atoi(value.c_str())) > 0;
        else if (arg == "--seconds")
            ok = (options.seconds = std::atoi(value.c_str())) > 0;
        else if (arg == "--flood")
            ok = (options.flood = std::atoi(value.c_str())) > 0;
        else if (arg == "--flood-rounds")
            ok = (options.floodRounds = std::atoi(value.c_str())) > 0;
        else if (arg == "--idle-seconds")
            ok = (options.idleSeconds = std::atoi(value.c_str())) > 0;
        else if (arg == "--flooders")
            ok = ParseList(value, options.flooders);
        else if (arg == "--full-site")
            options.fullSite = value;
        else if (arg == "--daemon-env")
            ok = (options.daemonEnv = value).find('=') != std::string::npos;
        else if (arg == "--perf-control")
            options.perfControl = value;
        else if (arg == "--perf-flood")
            ok = (options.perfFlood = value) == "cm" || value == "relay";
        else
            ok = false;
        if (!ok || value.empty())
        {
            Usage();
            return 2;
        }
        ++i;
    }
    if (options.root.empty() || options.program.empty() || options.perfControl.empty() != options.perfFlood.empty())
    {
        Usage();
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    std::sort(options.consoles.begin(), options.consoles.end());
    const int maxConsoles = options.consoles.back();
    if (maxConsoles > 127)
    {
        fprintf(stderr, "fanout-bench: at most 127 consoles (one unit of extensions)\n");
        return 2;
    }
    const int nExtensions = std::max(maxConsoles + 1, 8);

    // The site: one unit with an extension per console (and one for the probe), one line.
    std::string site = "unit 1\nfirmware 7 20 5\nprotocol 3\n";
    for (int i = 1; i <= nExtensions; ++i)
    {
        char line[96];
        snprintf(line, sizeof line, "extension %d %d Sip 8B%02d Desk %d\n", 11000 + i, 1000 + i, i % 100, i);
        site += line;
    }
    site += "line 11 Trunk 1\npark 500 509\n";
    std::string sitePath = options.root + "/bench.site";
    WriteFile(sitePath, site);
    CSimSite simSite = CSimSite::Default();
    std::string error;
    if (!simSite.LoadFromFile(sitePath, error))
    {
        fprintf(stderr, "fanout-bench: %s\n", error.c_str());
        return 1;
    }
    CPbxSimulator sim(simSite);
    if (!sim.Start(error))
    {
        fprintf(stderr, "fanout-bench: %s\n", error.c_str());
        return 1;
    }

    const int serverPort = FreePort();
    WriteFile(options.root + "/opt/halvendrix/Communication Manager/ACServerConfig.xml",
              Configuration(sim.Port(), serverPort, nExtensions));
    pid_t daemon = StartDaemon(options);
    if (daemon <= 0)
    {
        fprintf(stderr, "fanout-bench: cannot start %s\n", options.program.c_str());
        return 1;
    }
    auto stopDaemon = [&] { Stop(daemon); };

    // A probe logs in on the last extension and leaves once the site is loaded: the daemon holds
    // the PBX link from then on.
    auto logIn = [&](CBenchConsole& console, int index) { return LogIn(console, serverPort, index); };
    {
        CBenchConsole probe;
        if (!logIn(probe, nExtensions))
        {
            fprintf(stderr, "fanout-bench: the Communications Manager did not serve the site\n");
            stopDaemon();
            return 1;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long baseKiB = ResidentKiB(daemon);

    std::vector<std::unique_ptr<CBenchConsole>> consoles;
    CBareFanOut bare;
    if (!bare.Listen())
    {
        fprintf(stderr, "fanout-bench: no bare listening socket\n");
        stopDaemon();
        return 1;
    }
    std::vector<std::unique_ptr<CBenchConsole>> bareConsoles;
    // The relay's sender: a simulator that sends what it is handed as it is, and nothing else.
    CPbxSimulatorOptions senderOptions;
    senderOptions.bSendConnected = false;
    CPbxSimulator relaySender(CSimSite::Default(), senderOptions);
    // It takes the relayed commands without answering: an answer would reach the relay's consoles.
    relaySender.SetAnswerCommands(false);
    CRelay relay;
    if (!relaySender.Start(error) || !relay.Start(relaySender.Port()) ||
        !WaitUntil([&] { return relaySender.ConnectionCount() == 1; }, 5000))
    {
        fprintf(stderr, "fanout-bench: the relay could not start\n");
        stopDaemon();
        return 1;
    }
    std::vector<std::unique_ptr<CBenchConsole>> relayConsoles;

    // The DND state of each extension on the simulator, toggled by every event.
    std::vector<bool> dnd(static_cast<size_t>(nExtensions) + 1, false);
    // Event k on the simulated box: its status packet goes into events.
    auto dndEvent = [&](int k, CSimPbx& pbx, std::vector<std::string>& events, std::string& e)
    {
        int url = 11001 + k % nExtensions;
        bool on = !dnd[static_cast<size_t>(k % nExtensions)];
        dnd[static_cast<size_t>(k % nExtensions)] = on;
        return pbx.SetDnd(url, on, events, e);
    };
    auto injectPbx = [&](int k)
    {
        std::string ignored;
        sim.Run([&](CSimPbx& pbx, std::vector<std::string>& events, std::string& e)
                { return dndEvent(k, pbx, events, e); },
                ignored);
    };

    int exitCode = 0;
    for (int nConsoles : options.consoles)
    {
        // Memory per console: what this batch of logins added.
        const long beforeKiB = consoles.empty() ? baseKiB : ResidentKiB(daemon);
        const int nBefore = static_cast<int>(consoles.size());
        while (static_cast<int>(consoles.size()) < nConsoles)
        {
            consoles.push_back(std::make_unique<CBenchConsole>());
            if (!logIn(*consoles.back(), static_cast<int>(consoles.size())))
            {
                fprintf(stderr, "fanout-bench: console %zu could not log in\n", consoles.size());
                stopDaemon();
                return 1;
            }
            bareConsoles.push_back(std::make_unique<CBenchConsole>());
            if (!bareConsoles.back()->Console().Connect("127.0.0.1", bare.Port()) || !bare.Accept())
            {
                fprintf(stderr, "fanout-bench: bare console %zu could not connect\n", bareConsoles.size());
                stopDaemon();
                return 1;
            }
            relayConsoles.push_back(std::make_unique<CBenchConsole>());
            if (!relayConsoles.back()->Console().Connect("127.0.0.1", relay.ConsolePort()) ||
                !WaitUntil([&] { return relay.Consoles() == static_cast<int>(relayConsoles.size()); }, 5000))
            {
                fprintf(stderr, "fanout-bench: relay console %zu could not connect\n", relayConsoles.size());
                stopDaemon();
                return 1;
            }
        }
        // Settle: presence broadcasts of the logins have gone out.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const long loggedInKiB = ResidentKiB(daemon);
        const long nThreads = ProcStatusNumber(daemon, "Threads");
        const size_t n = static_cast<size_t>(nConsoles);
        const int nEvents = options.rate * options.seconds;
        const std::string logs = options.root + "/opt/halvendrix/Logs/Communication Manager"; // the daemon's own folder

        const long long logBefore = FolderBytes(logs);
        const int64_t cmCpuBefore = CpuNanos(daemon);
        Measured cm = Run(consoles, n, nEvents, nExtensions, options.rate, injectPbx);
        const int64_t cmCpu = CpuNanos(daemon) - cmCpuBefore;
        const long long logGrowth = FolderBytes(logs) - logBefore;
        // The message of event k as the daemon sends it.
        auto eventText = [&](int k)
        {
            std::vector<BYTE> bytes = StatusBytes(11001 + k % nExtensions, (k / nExtensions) % 2 ? 2 : 11);
            return std::string(bytes.begin(), bytes.end());
        };
        auto injectRelay = [&](int k) { relaySender.SendRaw(eventText(k)); };
        const int64_t relayCpuBefore = relay.CpuNanos();
        Measured relayRun = Run(relayConsoles, n, nEvents, nExtensions, options.rate, injectRelay);
        const int64_t relayCpu = relay.CpuNanos() - relayCpuBefore;
        // The floods: the daemon's and the relay's senders get their events made beforehand (the
        // simulated box's own work on them is neither path's) and write them one by one, as fast
        // as each path takes them. They go in rounds, the daemon's and the relay's in turn, and
        // each rate is the median of its rounds: a flood lasts a tenth of a second, which a passing
        // load on the machine can slow by half, and in turns both paths meet the same loads.
        std::vector<std::string> relayFloodEvents;
        for (int k = 0; k < options.flood; ++k)
            relayFloodEvents.push_back(eventText(k));
        std::vector<double> cmRates;
        std::vector<double> relayRates;
        bool bFloodsComplete = true;
        int64_t cmFloodCpu = 0;
        int64_t relayFloodCpu = 0;
        for (int round = 0; round < options.floodRounds; ++round)
        {
            // Each round toggles every extension on again, so every event is a change.
            std::vector<std::string> floodEvents;
            std::string ignored;
            sim.Run(
                [&](CSimPbx& pbx, std::vector<std::string>&, std::string& e)
                {
                    for (int k = 0; k < options.flood; ++k)
                        if (!dndEvent(k, pbx, floodEvents, e))
                            return false;
                    return true;
                },
                ignored);
            const int64_t cmFloodCpuBefore = CpuNanos(daemon);
            PerfControl(options, "cm", "enable");
            const Measured cmFlood = Flood(consoles, n, nExtensions, floodEvents,
                                           [&](const std::string& text) { sim.SendEvent(text); });
            PerfControl(options, "cm", "disable");
            cmFloodCpu += CpuNanos(daemon) - cmFloodCpuBefore;
            const int64_t relayFloodCpuBefore = relay.CpuNanos();
            PerfControl(options, "relay", "enable");
            const Measured relayFlood = Flood(relayConsoles, n, nExtensions, relayFloodEvents,
                                              [&](const std::string& bytes) { relaySender.SendRaw(bytes); });
            PerfControl(options, "relay", "disable");
            relayFloodCpu += relay.CpuNanos() - relayFloodCpuBefore;
            bFloodsComplete = bFloodsComplete && cmFlood.complete && relayFlood.complete;
            cmRates.push_back(cmFlood.deliveriesPerSecond);
            relayRates.push_back(relayFlood.deliveriesPerSecond);
        }
        const int nFloodEvents = std::max(1, options.flood * options.floodRounds);
        const double cmFloodRate = Median(cmRates);
        const double relayFloodRate = Median(relayRates);
        auto injectBare = [&](int k)
        {
            const std::string text = eventText(k);
            bare.Send(std::vector<BYTE>(text.begin(), text.end()), n);
        };
        Measured bareRun = Run(bareConsoles, n, nEvents, nExtensions, options.rate, injectBare);
        Measured bareFlood = Run(bareConsoles, n, options.flood, nExtensions, 0, injectBare);

        const long rssKiB = ResidentKiB(daemon);
        const int64_t cpuBefore = CpuNanos(daemon);
        std::this_thread::sleep_for(std::chrono::seconds(options.idleSeconds));
        const int64_t cpuAfter = CpuNanos(daemon);
        // 100 commands a second, from up to 10 consoles in turn (each within its pace); fewer with
        // fewer consoles.
        const size_t nSenders = std::min<size_t>(n, 10);
        const int commandRate = std::min(100, 15 * static_cast<int>(nSenders));
        const int nCommands = 3 * commandRate;
        const int64_t cmdCpuBefore = CpuNanos(daemon);
        Measured command = TimeCommands(consoles, nSenders, sim, 11001, nCommands, commandRate);
        const int64_t cmdCpu = CpuNanos(daemon) - cmdCpuBefore;
        const int64_t relayCmdCpuBefore = relay.CpuNanos();
        Measured relayCommand = TimeRelayCommands(*relayConsoles[0], relaySender, 11001, nCommands, commandRate);
        const int64_t relayCmdCpu = relay.CpuNanos() - relayCmdCpuBefore;

        const bool complete = cm.complete && bFloodsComplete && relayRun.complete &&
                              bareRun.complete && bareFlood.complete && command.complete &&
                              relayCommand.complete;
        auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
        printf("consoles=%d rate=%d/s cm_p50=%.3fms cm_p99=%.3fms bare_p50=%.3fms bare_p99=%.3fms "
               "p99_ratio=%.2f flood_cm=%.0f/s flood_bare=%.0f/s flood_ratio=%.2f rss=%.1fMiB "
               "rss_per_console=%.0fKiB rss_after_runs=%.1fMiB idle_cpu_%ds=%.2fms threads=%ld "
               "cmd_p50=%.0fus cmd_p99=%.0fus cmd_relay_p50=%.0fus cmd_relay_p99=%.0fus cmd_p99_ratio=%.2f "
               "cmd_cpu_cm=%.1fus cmd_cpu_relay=%.1fus "
               "relay_p50=%.3fms relay_p99=%.3fms relay_p99_ratio=%.2f "
               "flood_relay=%.0f/s relay_flood_ratio=%.2f event_cpu_cm=%.1fus event_cpu_relay=%.1fus "
               "flood_cpu_cm=%.1fus flood_cpu_relay=%.1fus "
               "log_bytes_per_event=%.0f%s\n",
               nConsoles, options.rate, cm.p50Ms, cm.p99Ms, bareRun.p50Ms, bareRun.p99Ms,
               ratio(cm.p99Ms, bareRun.p99Ms), cmFloodRate, bareFlood.deliveriesPerSecond,
               ratio(cmFloodRate, bareFlood.deliveriesPerSecond),
               static_cast<double>(loggedInKiB) / 1024.0,
               static_cast<double>(loggedInKiB - beforeKiB) / std::max(1, nConsoles - nBefore),
               static_cast<double>(rssKiB) / 1024.0, options.idleSeconds,
               static_cast<double>(cpuAfter - cpuBefore) / 1e6, nThreads, command.p50Ms * 1000.0,
               command.p99Ms * 1000.0, relayCommand.p50Ms * 1000.0, relayCommand.p99Ms * 1000.0,
               ratio(command.p99Ms, relayCommand.p99Ms), static_cast<double>(cmdCpu) / 1e3 / nCommands,
               static_cast<double>(relayCmdCpu) / 1e3 / nCommands, relayRun.p50Ms, relayRun.p99Ms, ratio(cm.p99Ms, relayRun.p99Ms),
               relayFloodRate, ratio(cmFloodRate, relayFloodRate),
               static_cast<double>(cmCpu) / 1e3 / std::max(1, nEvents),
               static_cast<double>(relayCpu) / 1e3 / std::max(1, nEvents),
               static_cast<double>(cmFloodCpu) / 1e3 / nFloodEvents,
               static_cast<double>(relayFloodCpu) / 1e3 / nFloodEvents,
               static_cast<double>(logGrowth) / std::max(1, nEvents), complete ? "" : " INCOMPLETE");
        fflush(stdout);
        if (!complete)
            exitCode = 1;

        // The first consoles flood the daemon while the others are measured: with call commands
        // for their own extension (Hangup), and with ConnectedUsersListRequest, reading every
        // answer. The others' event p99 in each is held against the same consoles' p99 without a
        // flood, and the daemon's memory after the floods against its memory before them.
        for (int nFlooders : options.flooders)
        {
            if (nFlooders < 1 || nFlooders + 1 >= nConsoles)
                continue;
            const size_t first = static_cast<size_t>(nFlooders);
            Measured quiet = Run(consoles, n, nEvents, nExtensions, options.rate, injectPbx, first);
            const long floodRssBeforeKiB = ResidentKiB(daemon);
            auto flood = [&](const std::string& bytes)
            {
                std::vector<std::unique_ptr<CFlooder>> floods;
                for (size_t i = 0; i < first; ++i)
                    floods.push_back(std::make_unique<CFlooder>(consoles[i]->Console(), bytes));
                return floods;
            };
            auto stop = [](std::vector<std::unique_ptr<CFlooder>>& floods)
            {
                long long sent = 0;
                for (auto& flooder : floods)
                    sent += flooder->Stop();
                return sent;
            };
            // The flooders the daemon disconnected make way for fresh consoles of the same users
            // (whose logins it may pace): the next flood has as many flooders.
            auto replaceDisconnected = [&]
            {
                int nDisconnected = 0;
                for (size_t i = 0; i < first; ++i)
                {
                    if (consoles[i]->Console().IsConnected())
                        continue;
                    ++nDisconnected;
                    consoles[i]->Console().Close();
                    consoles[i] = std::make_unique<CBenchConsole>();
                    if (!logIn(*consoles[i], static_cast<int>(i) + 1))
                        fprintf(stderr, "fanout-bench: console %zu could not log in again\n", i + 1);
                }
                return nDisconnected;
            };
            ConsoleProtocol::SCommandHangup hangup;
            hangup.extension = 11001;
            auto commandFloods = flood(FloodBytes(hangup, 1024));
            // Meanwhile another console sends a command ten times a second (half its pace), each
            // timed to its frame at the PBX; what has not reached the PBX 10 s after the last is lost.
            const int nTimedCommands = 10 * options.seconds;
            Measured commandDelay;
            std::thread commander(
                [&]
                {
                    commandDelay =
                        TimeCommands(*consoles[first], sim, 11001 + nFlooders, nTimedCommands, 10, 10000);
                });
            Measured underCommands = Run(consoles, n, nEvents, nExtensions, options.rate, injectPbx, first);
            commander.join();
            const long commandRssKiB = ResidentKiB(daemon);
            const long long commandBytes = stop(commandFloods);
            const int nCommandDisconnected = replaceDisconnected();
            auto requestFloods = flood(FloodBytes(ConsoleProtocol::SConnectedUsersListRequest(), 1024));
            Measured underRequests = Run(consoles, n, nEvents, nExtensions, options.rate, injectPbx, first);
            const long requestRssKiB = ResidentKiB(daemon);
            const long long requestBytes = stop(requestFloods);
            // After the floods: the others' events once more, then the memory.
            Measured after = Run(consoles, n, nEvents / 4, nExtensions, options.rate, injectPbx, first);
            const long afterRssKiB = ResidentKiB(daemon);
            int nRequestDisconnected = 0;
            for (size_t i = 0; i < first; ++i)
                nRequestDisconnected += consoles[i]->Console().IsConnected() ? 0 : 1;
            // What the flooders had sent and the daemon has not read yet (in their sockets) would
            // be answered for a long while: they make way for fresh consoles for the next runs.
            bool floodersBack = true;
            for (size_t i = 0; i < first; ++i)
            {
                consoles[i]->Console().Close();
                consoles[i] = std::make_unique<CBenchConsole>();
                if (!logIn(*consoles[i], static_cast<int>(i) + 1))
                {
                    fprintf(stderr, "fanout-bench: console %zu could not log in again\n", i + 1);
                    floodersBack = false;
                }
            }
            const bool floodComplete = quiet.complete && underCommands.complete && underRequests.complete &&
                                       after.complete && floodersBack;
            printf("flooding_console consoles=%d flooders=%d quiet_p99=%.3fms command_flood_p99=%.3fms "
                   "command_flood_ratio=%.2f request_flood_p99=%.3fms request_flood_ratio=%.2f "
                   "command_flood_cmd_lost=%d/%d command_flood_cmd_p50=%.1fms command_flood_cmd_p99=%.1fms "
                   "command_flood_disconnected=%d request_flood_disconnected=%d "
                   "command_flood_rss_growth=%.1fMiB request_flood_rss_growth=%.1fMiB rss_after_floods=%+.1fMiB "
                   "command_flood_sent=%.1fMB request_flood_sent=%.1fMB%s\n",
                   nConsoles, nFlooders, quiet.p99Ms, underCommands.p99Ms, ratio(underCommands.p99Ms, quiet.p99Ms),
                   underRequests.p99Ms, ratio(underRequests.p99Ms, quiet.p99Ms), commandDelay.lost, nTimedCommands,
                   commandDelay.p50Ms, commandDelay.p99Ms, nCommandDisconnected, nRequestDisconnected,
                   static_cast<double>(commandRssKiB - floodRssBeforeKiB) / 1024.0,
                   static_cast<double>(requestRssKiB - floodRssBeforeKiB) / 1024.0,
                   static_cast<double>(afterRssKiB - floodRssBeforeKiB) / 1024.0,
                   static_cast<double>(commandBytes) / 1e6, static_cast<double>(requestBytes) / 1e6,
                   floodComplete ? "" : " INCOMPLETE");
            fflush(stdout);
            if (!floodComplete)
                exitCode = 1;
        }

        // One user logs in, sends a burst of commands and closes, again and again, while another
        // console sends ten commands a second; beside it the same console's commands without it.
        // The re-logging user needs a place of its own among the site's consoles.
        if (nConsoles >= 2 && nConsoles < kSiteConsoles)
        {
            CBenchConsole& other = *consoles[n - 1];
            const int otherUrl = 11001 + nConsoles - 1;
            const int nTimedCommands = 10 * options.seconds;
            const long long quietLogBefore = FolderBytes(logs);
            const Clock::time_point quietStart = Clock::now();
            Measured quietCommands = TimeCommands(other, sim, otherUrl, nTimedCommands, 10, 10000);
            const double quietSeconds = std::chrono::duration<double>(Clock::now() - quietStart).count();
            const long long quietLogBytes = FolderBytes(logs) - quietLogBefore;

            const int reloginIndex = nExtensions; // the probe's user, logged in by nobody else
            const std::string reloginPrefix = "AT|!C=" + std::to_string(11000 + reloginIndex) + ",F";
            std::atomic<long long> nAtPbx{0};
            CRelogins relogins(serverPort, reloginIndex, kReloginBurst);
            const long long logBefore = FolderBytes(logs);
            const Clock::time_point reloginStart = Clock::now();
            double reloginSeconds = 0;
            long long reloginLogBytes = 0;
            relogins.Start(std::chrono::seconds(options.seconds));
            Measured underRelogins = TimeCommands(
                other, sim, otherUrl, nTimedCommands, 10, 10000,
                [&](const CSimFrame& frame)
                {
                    if (frame.text.rfind(reloginPrefix, 0) == 0)
                        nAtPbx.fetch_add(1);
                },
                [&]
                {
                    relogins.Join();
                    reloginSeconds = std::chrono::duration<double>(Clock::now() - reloginStart).count();
                    reloginLogBytes = FolderBytes(logs) - logBefore;
                    // What the daemon still had queued of the last bursts reaches the PBX.
                    std::this_thread::sleep_for(std::chrono::seconds(2));
                });
            printf("relogin consoles=%d seconds=%d logins=%lld refused=%lld burst=%d commands_sent=%lld "
                   "commands_at_pbx=%lld one_login_allowance=%d quiet_cmd_p50=%.1fms quiet_cmd_p99=%.1fms "
                   "relogin_cmd_p50=%.1fms relogin_cmd_p99=%.1fms relogin_cmd_lost=%d/%d "
                   "quiet_log_bytes_per_s=%.0f relogin_log_bytes_per_s=%.0f%s\n",
                   nConsoles, options.seconds, relogins.Logins(), relogins.Refused(), kReloginBurst,
                   relogins.CommandsSent(), nAtPbx.load(), kCommandBurst + kCommandPace * options.seconds,
                   quietCommands.p50Ms, quietCommands.p99Ms, underRelogins.p50Ms, underRelogins.p99Ms,
                   underRelogins.lost, nTimedCommands, static_cast<double>(quietLogBytes) / std::max(0.001, quietSeconds),
                   static_cast<double>(reloginLogBytes) / std::max(0.001, reloginSeconds),
                   quietCommands.complete ? "" : " INCOMPLETE");
            fflush(stdout);
            if (!quietCommands.complete)
                exitCode = 1;
        }
    }

    for (auto& console : consoles)
        console->Console().Close();
    for (auto& console : bareConsoles)
        console->Console().Close();
    relay.Stop();
    relaySender.Stop();
    for (auto& console : relayConsoles)
        console->Console().Close();
    stopDaemon();
    sim.Stop();

    if (!options.fullSite.empty())
    {
        std::vector<double> admissionsMs;
        bool bAdmitted = TimeFullSiteAdmission(options, 5, admissionsMs);
        std::sort(admissionsMs.begin(), admissionsMs.end());
        printf("full_site=%s admission_p50=%.1fms admission_max=%.1fms%s\n", options.fullSite.c_str(),
               admissionsMs.empty() ? 0.0 : admissionsMs[admissionsMs.size() / 2],
               admissionsMs.empty() ? 0.0 : admissionsMs.back(), bAdmitted ? "" : " INCOMPLETE");
        if (!bAdmitted)
            exitCode = 1;
    }
    return exitCode;
}
