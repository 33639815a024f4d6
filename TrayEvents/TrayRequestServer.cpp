#include "TrayRequestServer.h"

#include "Logger.h"
#include "ServiceAccount.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

// Opens the socket file to its owner and the account alone: mode 0600 and an access list that
// adds the account (written by its owner, which needs no privilege). Where the file system keeps
// no access lists, root gives the file to the account instead.
bool OpenToAccountOnly(const std::string& path, uid_t account, std::string& error)
{
    if (chmod(path.c_str(), 0600) != 0)
    {
        error = std::string("cannot set its mode: ") + strerror(errno);
        return false;
    }
    if (account == 0 || account == geteuid())
        return true; // root passes every check; the owner is the account
    // The access list as the kernel reads it: a version, then entries of a tag, the permissions
    // and an id, little-endian, in the order of their tags.
    constexpr uint32_t kUndefinedId = 0xffffffffu;
    const struct
    {
        uint16_t tag;
        uint16_t perm;
        uint32_t id;
    } entries[] = {
        {0x01, 6, kUndefinedId}, // the owner: read and write
        {0x02, 6, account},      // the account: read and write
        {0x04, 0, kUndefinedId}, // the file's group: nothing
        {0x10, 6, kUndefinedId}, // the mask
        {0x20, 0, kUndefinedId}, // the others: nothing
    };
    std::vector<unsigned char> bytes;
    auto put = [&bytes](uint32_t value, int size)
    {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
    };
    put(2, 4);
    for (const auto& entry : entries)
        put(entry.tag, 2), put(entry.perm, 2), put(entry.id, 4);
    if (setxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0) == 0)
        return true;
    const int aclError = errno;
    if (geteuid() == 0 && lchown(path.c_str(), account, static_cast<gid_t>(-1)) == 0)
        return true;
    error = std::string("cannot open it to the account: ") + strerror(aclError);
    return false;
}

// The accounts the account database names as members of the group, or whose own group it is
// (at most limit of them).
std::vector<uid_t> GroupMembers(gid_t gid, size_t limit)
{
    std::vector<uid_t> members;
    std::vector<char> buffer(65536);
    struct group entry;
    struct group* found = nullptr;
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        for (char** name = found->gr_mem; *name && members.size() < limit; ++name)
        {
            std::vector<char> userBuffer(16384);
            struct passwd user;
            struct passwd* person = nullptr;
            if (getpwnam_r(*name, &user, userBuffer.data(), userBuffer.size(), &person) == 0 && person)
                members.push_back(person->pw_uid);
        }
    // The accounts whose own group it is: a bounded walk of the local database.
    std::vector<char> userBuffer(16384);
    struct passwd user;
    struct passwd* person = nullptr;
    setpwent();
    for (size_t seen = 0; seen < 65536 && members.size() < limit &&
                          getpwent_r(&user, userBuffer.data(), userBuffer.size(), &person) == 0 && person;
         ++seen)
        if (person->pw_gid == gid)
            members.push_back(person->pw_uid);
    endpwent();
    return members;
}
} // namespace

CTrayRequestPeers CTrayRequestPeers::OfThisMachine()
{
    CTrayRequestPeers peers;
    uid_t service;
    peers.ownUid = geteuid();
    peers.serviceUid = ServiceAccount::LookupUser(service) ? service : peers.ownUid;
    peers.hasAdminGroup = ServiceAccount::LookupGroup(ServiceAccount::kAdminGroupName, peers.adminGid);
    if (peers.hasAdminGroup)
        peers.accounts = GroupMembers(peers.adminGid, CTrayRequestLimits().nMaxAccountSockets);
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

std::string CTrayRequestServer::GetSocketPath(uid_t account) const
{
    return m_folder + "/" + TrayChannel::AccountSocketName(account);
}

int CTrayRequestServer::MakeListener(const std::string& name, bool shared, uid_t account, std::string& error)
{
    struct sockaddr_un address;
    socklen_t length = 0;
    int dirFd = -1;
    if (!TrayChannel::SocketAddressFor(m_folder, address, length, dirFd, name))
    {
        error = "cannot open the folder " + m_folder + ": " + strerror(errno);
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    bool ok = fd >= 0;
    // The folder is the service's own: a socket there is one a former run of it left.
    if (ok)
        unlink(address.sun_path);
    ok = ok && bind(fd, reinterpret_cast<struct sockaddr*>(&address), length) == 0;
    int savedErrno = errno;
    std::string why;
    if (ok && shared)
    {
        // Reachable by the administrators' group; the credentials are checked all the same.
        ok = ServiceAccount::ShareWithGroup(address.sun_path, 0660, ServiceAccount::kAdminGroupName);
        savedErrno = errno;
    }
    else if (ok && !OpenToAccountOnly(address.sun_path, account, why))
        ok = false;
    ok = ok && listen(fd, kListenBacklog) == 0;
    if (!ok && why.empty())
        why = strerror(errno ? errno : savedErrno);
    if (!ok && fd >= 0)
    {
        close(fd);
        fd = -1;
        unlink(address.sun_path);
    }
    if (dirFd >= 0)
        close(dirFd);
    if (!ok)
        error = "cannot make the socket " + m_folder + "/" + name + ": " + why;
    return fd;
}

void CTrayRequestServer::RemoveListeners()
{
    for (Listener& listener : m_listeners)
    {
        if (listener.fd >= 0)
            close(listener.fd);
        struct sockaddr_un address;
        socklen_t length = 0;
        int dirFd = -1;
        if (TrayChannel::SocketAddressFor(m_folder, address, length, dirFd, listener.name))
            unlink(address.sun_path);
        if (dirFd >= 0)
            close(dirFd);
    }
    m_listeners.clear();
}

bool CTrayRequestServer::Start(std::string& error)
{
    Stop();
    m_bStop = false;
    Listener shared;
    shared.name = TrayChannel::kSocketName;
    shared.fd = MakeListener(shared.name, true, 0, error);
    if (shared.fd < 0)
        return false;
    m_listeners.push_back(shared);
    // The sockets of the accounts' own that a former run made and this one may not make again
    // (an account that left the group) are removed: the tray of such an account finds none.
    if (DIR* dir = opendir(m_folder.c_str()))
    {
        const std::string prefix = std::string(TrayChannel::kSocketName) + ".";
        std::vector<std::string> stale;
        while (struct dirent* entry = readdir(dir))
            if (std::string(entry->d_name).rfind(prefix, 0) == 0 && stale.size() < 4096)
                stale.push_back(entry->d_name);
        for (const std::string& name : stale)
            unlinkat(dirfd(dir), name.c_str(), 0);
        closedir(dir);
    }
    std::vector<uid_t> accounts = {0, m_peers.serviceUid, m_peers.ownUid};
    for (uid_t account : m_peers.accounts)
        if (std::find(accounts.begin(), accounts.end(), account) == accounts.end())
            accounts.push_back(account);
    if (accounts.size() > m_limits.nMaxAccountSockets)
    {
        PV_LOG_ERR << accounts.size() - m_limits.nMaxAccountSockets
                   << " administrators get no tray request socket of their own (at most "
                   << m_limits.nMaxAccountSockets << " are made): their trays use the shared one";
        accounts.resize(m_limits.nMaxAccountSockets);
    }
    for (uid_t account : accounts)
    {
        Listener own;
        own.name = TrayChannel::AccountSocketName(account);
        std::string why;
        own.fd = MakeListener(own.name, false, account, why);
        if (own.fd >= 0)
            m_listeners.push_back(own);
        else
            PV_LOG_ERR << "uid " << account << " gets no tray request socket of its own (" << why
                       << "): its tray uses the shared one";
    }
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        error = std::string("cannot make the wake-up pipe: ") + strerror(errno);
        Stop();
        return false;
    }
    m_budgets.SetRate(m_limits.nRatePerSecond, m_limits.nBurst);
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
    RemoveListeners();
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

void CTrayRequestServer::Accept(Listener& listener, std::vector<Connection>& connections, std::vector<int>& toClose,
                                int64_t now)
{
    int fd = accept4(listener.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
    {
        // A queue that stays readable while nothing can be taken from it (no descriptor left)
        // would turn the loop without end: the socket rests as after a refusal.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
        {
            listener.pausedUntilMs = now + m_limits.nOverPacePauseMs;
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
    // The account's budget first: a connection over it costs nothing more, and its socket rests
    // before the next, so that a connect loop cannot keep this thread busy.
    if (!m_budgets.Take(credentials.uid, now))
    {
        ++m_nOverPace; // counted before the peer can see the close
        close(fd);
        listener.pausedUntilMs = now + m_limits.nOverPacePauseMs;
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
    TrayChannel::Answer result;
    if (!TrayChannel::IsTrayRequest(request))
        LogRefusal("refused " + TrayChannel::Describe(request),
                   "A tray request from " + who + " was refused: " + TrayChannel::Describe(request) +
                       " is not a request of the tray monitor");
    else if (!(result = m_handler ? m_handler(request) : TrayChannel::Answer()).taken)
        LogRefusal("not taken " + TrayChannel::Describe(request),
                   "A tray request from " + who + " was not taken: " + TrayChannel::Describe(request));
    ++(result.taken ? m_nTaken : m_nRefused);
    unsigned char answer[3] = {result.taken ? TrayChannel::kAnswerTaken : TrayChannel::kAnswerRefused, 0, 0};
    size_t length = 1;
    if (!result.taken && result.retrySeconds > 0)
    {
        const int seconds = std::min(result.retrySeconds, 65535);
        answer[0] = TrayChannel::kAnswerPaced;
        answer[1] = static_cast<unsigned char>(seconds >> 8);
        answer[2] = static_cast<unsigned char>(seconds & 0xff);
        length = 3;
    }
    // A peer that does not read its answers fills its own buffer: it is closed, nothing waits.
    return send(connection.fd, answer, length, MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(length) &&
           ++connection.served < m_limits.nMaxRequestsPerConnection;
}

void CTrayRequestServer::Run()
{
    std::vector<Connection> connections;
    std::vector<struct pollfd> fds;
    std::vector<Listener*> listening;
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
        // A socket rests after a connection over its account's pace; a full table still listens,
        // as a new connection may take the place of another account's.
        listening.clear();
        int64_t pausedWaitMs = -1;
        for (Listener& listener : m_listeners)
        {
            if (now >= listener.pausedUntilMs)
            {
                listening.push_back(&listener);
                fds.push_back({listener.fd, POLLIN, 0});
            }
            else if (pausedWaitMs < 0 || listener.pausedUntilMs - now < pausedWaitMs)
                pausedWaitMs = listener.pausedUntilMs - now;
        }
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
        if (pausedWaitMs >= 0)
            budgetWaitMs = budgetWaitMs < 0 ? pausedWaitMs : std::min(budgetWaitMs, pausedWaitMs);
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
        std::vector<int> toClose;
        // One connection of each socket a turn, so that no account's queue waits on another's.
        for (size_t i = 0; i < listening.size(); ++i)
            if (fds[1 + i].revents)
                Accept(*listening[i], connections, toClose, now);
        const size_t first = 1 + listening.size();
        // The descriptors polled are the connections before this turn's accepts, in order (one
        // that an accept made room with is no longer among them).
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
