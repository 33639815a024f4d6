#include "TrayRequestServer.h"

#include "Logger.h"
#include "ServiceAccount.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

struct CTrayRequestServer::Connection
{
    int fd = -1;
    uid_t uid = 0;
    pid_t pid = 0;
    int64_t lastWholeMs = 0; // when it connected or last sent a whole request
    unsigned char buffer[TrayChannel::kRequestSize] = {};
    size_t have = 0;
    uint32_t served = 0;
};

namespace
{
constexpr int kListenBacklog = 16;
// With an account's budget spent, the thread looks again at least this often, so that an injected
// clock that moves on is noticed.
constexpr int kLongestBudgetWaitMs = 50;
// A peer of a kernel that cannot say its supplementary groups is judged by its own group alone.
constexpr size_t kMaxPeerGroups = 256;

std::vector<gid_t> PeerGroups(int fd)
{
    std::vector<gid_t> groups(kMaxPeerGroups);
    socklen_t length = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) != 0)
        return {};
    groups.resize(length / sizeof(gid_t));
    return groups;
}
} // namespace

CTrayRequestPeers CTrayRequestPeers::OfThisMachine()
{
    CTrayRequestPeers peers;
    uid_t service;
    peers.ownUid = geteuid();
    peers.serviceUid = ServiceAccount::LookupUser(service) ? service : peers.ownUid;
    peers.hasAdminGroup = ServiceAccount::LookupGroup(ServiceAccount::kAdminGroupName, peers.adminGid);
    return peers;
}

CTrayRequestServer::CTrayRequestServer(std::string folder, Handler handler, Peers peers, Limits limits, Clock clock)
    : m_folder(folder.empty() ? TrayChannel::DefaultFolder() : std::move(folder)), m_handler(std::move(handler)),
      m_peers(peers), m_limits(limits), m_clock(std::move(clock)), m_refusals(m_clock)
{
}

CTrayRequestServer::~CTrayRequestServer()
{
    Stop();
}

int64_t CTrayRequestServer::Now() const
{
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string CTrayRequestServer::GetSocketPath() const
{
    return m_folder + "/" + TrayChannel::kSocketName;
}

bool CTrayRequestServer::Start(std::string& error)
{
    Stop();
    m_bStop = false;
    struct sockaddr_un address;
    socklen_t length = 0;
    int dirFd = -1;
    if (!TrayChannel::SocketAddressFor(m_folder, address, length, dirFd))
    {
        error = "cannot open the folder " + m_folder + ": " + strerror(errno);
        return false;
    }
    m_listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    bool ok = m_listenFd >= 0;
    // The folder is the service's own: a socket there is one a former run of it left.
    if (ok)
        unlink(address.sun_path);
    ok = ok && bind(m_listenFd, reinterpret_cast<struct sockaddr*>(&address), length) == 0;
    // Reachable by the administrators' group; the credentials are checked all the same.
    ok = ok && ServiceAccount::ShareWithGroup(address.sun_path, 0660, ServiceAccount::kAdminGroupName);
    ok = ok && listen(m_listenFd, kListenBacklog) == 0;
    ok = ok && pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) == 0;
    int savedErrno = errno;
    if (dirFd >= 0)
        close(dirFd);
    if (!ok)
    {
        error = "cannot make the socket " + GetSocketPath() + ": " + strerror(savedErrno);
        Stop();
        return false;
    }
    m_budgets.SetRate(m_limits.nRatePerSecond, m_limits.nBurst);
    m_nListenPausedUntilMs = 0;
    try
    {
        m_thread = std::thread([this] { Run(); });
    }
    catch (const std::system_error& e)
    {
        error = std::string("cannot start the thread: ") + e.what();
        Stop();
        return false;
    }
    return true;
}

void CTrayRequestServer::Stop()
{
    m_bStop = true;
    if (m_thread.joinable())
    {
        char byte = 1;
        (void)!write(m_wake[1], &byte, 1);
        m_thread.join();
    }
    for (int& fd : m_wake)
        if (fd >= 0)
            close(fd), fd = -1;
    if (m_listenFd >= 0)
    {
        close(m_listenFd);
        m_listenFd = -1;
        struct sockaddr_un address;
        socklen_t length = 0;
        int dirFd = -1;
        if (TrayChannel::SocketAddressFor(m_folder, address, length, dirFd))
            unlink(address.sun_path);
        if (dirFd >= 0)
            close(dirFd);
    }
}

CTrayRequestServer::Counts CTrayRequestServer::GetCounts() const
{
    Counts counts;
    counts.nTaken = m_nTaken;
    counts.nRefused = m_nRefused;
    counts.nMalformed = m_nMalformed;
    counts.nAccepted = m_nAccepted;
    counts.nOverPace = m_nOverPace;
    counts.nPeersRefused = m_nPeersRefused;
    counts.nEvicted = m_nEvicted;
    counts.nHeld = m_nHeld;
    counts.nIdleClosed = m_nIdleClosed;
    counts.nHungUp = m_nHungUp;
    counts.nWorkUnits = m_nWorkUnits;
    counts.nTurns = m_nTurns;
    return counts;
}

bool CTrayRequestServer::IsAllowed(uid_t uid, gid_t gid, const std::vector<gid_t>& groups) const
{
    if (uid == 0 || uid == m_peers.serviceUid || uid == m_peers.ownUid)
        return true;
    if (!m_peers.hasAdminGroup)
        return false;
    return gid == m_peers.adminGid || std::find(groups.begin(), groups.end(), m_peers.adminGid) != groups.end();
}

void CTrayRequestServer::LogRefusal(const std::string& cause, const std::string& text)
{
    uint64_t leftOut = 0;
    if (m_refusals.Admit(cause, leftOut))
        PV_LOG_ERR << text << CRefusalLog::LeftOutText(leftOut);
}

void CTrayRequestServer::Accept(std::vector<Connection>& connections, std::vector<int>& toClose, int64_t now)
{
    int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
    {
        // A queue that stays readable while nothing can be taken from it (no descriptor left)
        // would turn the loop without end: the listener rests as after a refusal.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
        {
            m_nListenPausedUntilMs = now + m_limits.nOverPacePauseMs;
            LogRefusal("accept",
                       std::string("A tray request connection could not be taken: ") + strerror(errno));
        }
        return;
    }
    ++m_nAccepted;
    ++m_nWorkUnits;
    struct ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
    {
        ++m_nPeersRefused; // counted before the peer can see the close
        close(fd);
        LogRefusal("credentials", "A tray request connection without credentials was closed");
        return;
    }
    // The account's budget first: a connection over it costs nothing more, and the listener rests
    // before the next, so that a connect loop cannot keep this thread busy.
    if (!m_budgets.Take(credentials.uid, now))
    {
        ++m_nOverPace; // counted before the peer can see the close
        close(fd);
        m_nListenPausedUntilMs = now + m_limits.nOverPacePauseMs;
        uint64_t leftOut = 0;
        if (m_refusals.Admit("over pace", now, leftOut))
            PV_LOG_ERR << "A tray request connection from uid " << credentials.uid
                       << " was closed: its account connects faster than its pace"
                       << CRefusalLog::LeftOutText(leftOut);
        return;
    }
    if (!IsAllowed(credentials.uid, credentials.gid, PeerGroups(fd)))
    {
        ++m_nPeersRefused; // counted before the peer can see the close
        close(fd);
        LogRefusal("peer " + std::to_string(credentials.uid),
                   "A tray request connection from uid " + std::to_string(credentials.uid) + " (pid " +
                       std::to_string(credentials.pid) +
                       ") was closed: neither root, the service's account nor an administrator");
        return;
    }
    auto heldBy = [&](uid_t uid)
    {
        return static_cast<size_t>(std::count_if(connections.begin(), connections.end(),
                                                 [&](const Connection& c) { return c.uid == uid; }));
    };
    const size_t ofAccount = heldBy(credentials.uid);
    if (ofAccount >= m_limits.nMaxConnectionsPerAccount)
    {
        ++m_nPeersRefused; // counted before the peer can see the close
        close(fd);
        LogRefusal("busy " + std::to_string(credentials.uid),
                   "A tray request connection from uid " + std::to_string(credentials.uid) + " was closed: it holds " +
                       std::to_string(ofAccount) + " connections already");
        return;
    }
    if (connections.size() >= std::max<size_t>(1, m_limits.nMaxConnections))
    {
        // All places are held: the account that holds the most gives up its oldest, when it holds
        // more than this one does; else the new connection is the one closed.
        auto most = connections.end();
        size_t mostHeld = 0;
        for (auto it = connections.begin(); it != connections.end(); ++it)
        {
            const size_t held = heldBy(it->uid);
            if (held > mostHeld)
                most = it, mostHeld = held; // the first found of an account is its oldest
        }
        if (most == connections.end() || mostHeld <= ofAccount)
        {
            ++m_nPeersRefused; // counted before the peer can see the close
            close(fd);
            LogRefusal("full", "A tray request connection from uid " + std::to_string(credentials.uid) +
                                   " was closed: every place is held by accounts that hold no more than it");
            return;
        }
        ++m_nEvicted;
        LogRefusal("evicted " + std::to_string(most->uid),
                   "A tray request connection of uid " + std::to_string(most->uid) +
                       " was closed to make room for uid " + std::to_string(credentials.uid) + ": it holds " +
                       std::to_string(mostHeld) + " connections");
        toClose.push_back(most->fd);
        connections.erase(most);
    }
    Connection connection;
    connection.fd = fd;
    connection.uid = credentials.uid;
    connection.pid = credentials.pid;
    connection.lastWholeMs = now;
    connections.push_back(connection);
}

bool CTrayRequestServer::Serve(Connection& connection, int64_t now)
{
    ssize_t n = recv(connection.fd, connection.buffer + connection.have, sizeof connection.buffer - connection.have, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    if (n <= 0)
        return false; // closed by the peer, or broken
    connection.have += static_cast<size_t>(n);
    if (connection.have < sizeof connection.buffer)
        return true;
    connection.have = 0;
    connection.lastWholeMs = now;
    const std::string who = "uid " + std::to_string(connection.uid) + " (pid " + std::to_string(connection.pid) + ")";
    TrayChannel::Request request;
    std::string why;
    if (!TrayChannel::DecodeRequest(connection.buffer, sizeof connection.buffer, request, why))
    {
        ++m_nMalformed;
        LogRefusal("malformed", "A malformed tray request from " + who + " was ignored (" + why +
                                    "); its connection is closed");
        return false;
    }
    bool taken = false;
    if (!TrayChannel::IsTrayRequest(request))
        LogRefusal("refused " + TrayChannel::Describe(request),
                   "A tray request from " + who + " was refused: " + TrayChannel::Describe(request) +
                       " is not a request of the tray monitor");
    else if (!(taken = m_handler && m_handler(request)))
        LogRefusal("not taken " + TrayChannel::Describe(request),
                   "A tray request from " + who + " was not taken: " + TrayChannel::Describe(request));
    ++(taken ? m_nTaken : m_nRefused);
    unsigned char answer = taken ? TrayChannel::kAnswerTaken : TrayChannel::kAnswerRefused;
    // A peer that does not read its answers fills its own buffer: it is closed, nothing waits.
    return send(connection.fd, &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1 &&
           ++connection.served < m_limits.nMaxRequestsPerConnection;
}

void CTrayRequestServer::Run()
{
    std::vector<Connection> connections;
    std::vector<struct pollfd> fds;
    while (!m_bStop)
    {
        m_nHeld = connections.size();
        ++m_nTurns;
        int64_t now = Now();
        // Connections that hold a slot without sending whole requests give it up.
        for (auto it = connections.begin(); it != connections.end();)
        {
            if (now - it->lastWholeMs >= m_limits.nIdleMs)
            {
                ++m_nIdleClosed;
                close(it->fd);
                it = connections.erase(it);
            }
            else
                ++it;
        }
        fds.clear();
        fds.push_back({m_wake[0], POLLIN, 0});
        // The listener rests after a connection over its account's pace; a full table still
        // listens, as a new connection may take the place of another account's.
        const bool listening = now >= m_nListenPausedUntilMs;
        if (listening)
            fds.push_back({m_listenFd, POLLIN, 0});
        // A connection whose account has spent its budget is not read until it refills.
        int64_t budgetWaitMs = -1;
        for (const Connection& connection : connections)
        {
            const int64_t waitMs = m_budgets.WaitMs(connection.uid, now);
            if (waitMs == 0)
                fds.push_back({connection.fd, POLLIN | POLLRDHUP, 0});
            else if (budgetWaitMs < 0 || waitMs < budgetWaitMs)
                budgetWaitMs = waitMs;
        }

        int timeout = -1;
        if (!connections.empty())
        {
            int64_t oldest = now;
            for (const Connection& connection : connections)
                oldest = std::min(oldest, connection.lastWholeMs);
            timeout = static_cast<int>(std::clamp<int64_t>(oldest + m_limits.nIdleMs - now, 1, m_limits.nIdleMs));
            if (m_clock)
                timeout = std::min(timeout, kLongestBudgetWaitMs);
        }
        if (!listening)
            budgetWaitMs = budgetWaitMs < 0 ? m_nListenPausedUntilMs - now
                                            : std::min(budgetWaitMs, m_nListenPausedUntilMs - now);
        if (budgetWaitMs >= 0)
        {
            const int wait = static_cast<int>(std::clamp<int64_t>(budgetWaitMs, 1, kLongestBudgetWaitMs));
            timeout = timeout < 0 ? wait : std::min(timeout, wait);
        }
        int ready = poll(fds.data(), fds.size(), timeout);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0 || m_bStop)
            continue;
        if (fds[0].revents)
        {
            char drain[16];
            while (read(m_wake[0], drain, sizeof drain) > 0)
            {
            }
        }
        now = Now();
        size_t first = 1;
        std::vector<int> toClose;
        if (listening)
        {
            if (fds[1].revents)
                Accept(connections, toClose, now);
            first = 2;
        }
        // The descriptors polled are the connections before this turn's accept, in order (one
        // that the accept made room with is no longer among them).
        for (size_t i = first; i < fds.size(); ++i)
        {
            if (!fds[i].revents)
                continue;
            auto it = std::find_if(connections.begin(), connections.end(),
                                   [&](const Connection& c) { return c.fd == fds[i].fd; });
            if (it == connections.end())
                continue;
            if (fds[i].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))
            {
                ++m_nHungUp;
                toClose.push_back(it->fd);
                continue;
            }
            // Another connection of the account may have spent its last unit in this turn.
            if (!m_budgets.Take(it->uid, now))
                continue;
            ++m_nWorkUnits;
            if (!Serve(*it, now))
                toClose.push_back(it->fd);
        }
        for (int fd : toClose)
        {
            close(fd);
            // Still listed unless the accept already took it out.
            connections.erase(std::remove_if(connections.begin(), connections.end(),
                                             [fd](const Connection& c) { return c.fd == fd; }),
                              connections.end());
        }
    }
    for (Connection& connection : connections)
        close(connection.fd);
}
