#include "TrayRequestServer.h"

#include "Logger.h"
#include "ServiceAccount.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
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
// The shared socket's queue is emptied at each turn (see Run), so it may be long: a burst of one
// account's connections leaves room for another's.
constexpr int kSharedListenBacklog = 128;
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

// The path of a name in a folder opened as dirFd, through the process's own view of its
// descriptors: it reaches that very folder whatever becomes of the folder's names meanwhile.
std::string ThroughFolder(int dirFd, const std::string& name)
{
    return "/proc/self/fd/" + std::to_string(dirFd) + "/" + name;
}

// The prefix of the folders of this process's own in which sockets are made before they are put
// in place.
const std::string kMakingPrefix = std::string(".") + TrayChannel::kSocketName + ".";

// Opens the socket file named in a folder of this process's alone to its owner and the account
// alone: mode 0600 and an access list that adds the account (written by its owner, which needs no
// privilege). Where the file system keeps no access lists, root gives the file to the account
// instead.
bool OpenToAccountOnly(int dirFd, const std::string& name, uid_t account, std::string& error)
{
    if (fchmodat(dirFd, name.c_str(), 0600, 0) != 0)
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
    if (lsetxattr(ThroughFolder(dirFd, name).c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0) == 0)
        return true;
    const int aclError = errno;
    if (geteuid() == 0 && fchownat(dirFd, name.c_str(), account, static_cast<gid_t>(-1), AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    error = std::string("cannot open it to the account: ") + strerror(aclError);
    return false;
}

// Opens the socket file named in a folder of this process's alone to the administrators' group
// (where it exists): mode 0660.
bool OpenToAdministrators(int dirFd, const std::string& name, std::string& error)
{
    gid_t admin;
    if (ServiceAccount::LookupGroup(ServiceAccount::kAdminGroupName, admin))
        (void)!fchownat(dirFd, name.c_str(), static_cast<uid_t>(-1), admin, AT_SYMLINK_NOFOLLOW);
    if (fchmodat(dirFd, name.c_str(), 0660, 0) == 0)
        return true;
    error = std::string("cannot set its mode: ") + strerror(errno);
    return false;
}

// A listing of the folder open as fd, through a descriptor of its own (closed with the listing).
DIR* ListFolder(int fd)
{
    const int copy = dup(fd);
    if (copy < 0)
        return nullptr;
    DIR* dir = fdopendir(copy);
    if (!dir)
        close(copy);
    return dir;
}

// Removes a folder of this process's own in which a socket was being made, with what is in it,
// while the name still names the folder opened as dirFd.
void RemoveMakingFolder(int folderFd, const std::string& name, int dirFd)
{
    if (DIR* dir = ListFolder(dirFd))
    {
        std::vector<std::string> names;
        while (struct dirent* entry = readdir(dir))
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0 && names.size() < 16)
                names.push_back(entry->d_name);
        for (const std::string& inside : names)
            unlinkat(dirFd, inside.c_str(), 0);
        closedir(dir);
    }
    struct stat opened, named;
    if (fstat(dirFd, &opened) == 0 && fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
        unlinkat(folderFd, name.c_str(), AT_REMOVEDIR);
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

bool CTrayRequestServer::MakeListener(Listener& listener, uid_t account, std::string& error)
{
    const std::string& name = listener.name;
    auto before = [&](const char* step)
    {
        if (m_beforeStep)
            m_beforeStep(step, name);
    };
    auto failed = [&](const std::string& why)
    {
        error = "cannot make the socket " + m_folder + "/" + name + ": " + why;
        return false;
    };
    // A folder of this process's own (mode 0700): what is made in it nobody else can reach,
    // replace or rename until it is put in place.
    std::string making = ThroughFolder(m_folderFd, kMakingPrefix + "XXXXXX");
    if (!mkdtemp(making.data()))
        return failed(std::string("cannot make a folder for it: ") + strerror(errno));
    const std::string makingName = making.substr(making.find_last_of('/') + 1);
    const int dirFd = openat(m_folderFd, makingName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (dirFd < 0 || fstat(dirFd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 07777) != 0700)
    {
        // Another account of the folder put something of its own in its place: left alone.
        if (dirFd >= 0)
            close(dirFd);
        return failed("the folder made for it was replaced");
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    struct sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = ThroughFolder(dirFd, name);
    std::string why;
    bool ok = fd >= 0 && path.size() < sizeof address.sun_path;
    if (ok)
    {
        memcpy(address.sun_path, path.c_str(), path.size() + 1);
        before("bind");
        ok = bind(fd, reinterpret_cast<struct sockaddr*>(&address),
                  static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + path.size() + 1)) == 0;
    }
    if (ok)
    {
        // Reachable by the administrators' group, or by the account alone; the credentials are
        // checked all the same.
        before("mode");
        ok = listener.shared ? OpenToAdministrators(dirFd, name, why) : OpenToAccountOnly(dirFd, name, account, why);
    }
    if (ok)
    {
        before("listen");
        ok = listen(fd, listener.shared ? kSharedListenBacklog : kListenBacklog) == 0 &&
             fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }
    if (ok)
    {
        // A rename replaces whatever has the name (a former run's socket, or a link another
        // account put there), never following it.
        before("place");
        ok = renameat(dirFd, name.c_str(), m_folderFd, name.c_str()) == 0;
    }
    if (!ok && why.empty())
        why = strerror(errno);
    RemoveMakingFolder(m_folderFd, makingName, dirFd);
    close(dirFd);
    if (!ok)
    {
        if (fd >= 0)
            close(fd);
        return failed(why);
    }
    listener.fd = fd;
    listener.dev = st.st_dev;
    listener.ino = st.st_ino;
    return true;
}

void CTrayRequestServer::RemoveListeners()
{
    for (Listener& listener : m_listeners)
    {
        if (listener.fd >= 0)
            close(listener.fd);
        // Only the socket this run made: another may have taken its name since.
        struct stat st;
        if (m_folderFd >= 0 && fstatat(m_folderFd, listener.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            st.st_dev == listener.dev && st.st_ino == listener.ino)
            unlinkat(m_folderFd, listener.name.c_str(), 0);
    }
    m_listeners.clear();
    if (m_folderFd >= 0)
        close(m_folderFd), m_folderFd = -1;
}

void CTrayRequestServer::RemoveLeftovers()
{
    // The sockets of the accounts' own that a former run made and this one may not make again
    // (an account that left the group) are removed: the tray of such an account finds none. So
    // are the folders of sockets a former run did not finish making. Nothing but a socket of the
    // name's form, or a folder of this account's, is touched.
    DIR* dir = ListFolder(m_folderFd);
    if (!dir)
        return;
    const std::string prefix = std::string(TrayChannel::kSocketName) + ".";
    std::vector<std::string> stale;
    while (struct dirent* entry = readdir(dir))
    {
        const std::string entryName = entry->d_name;
        if ((entryName.rfind(prefix, 0) == 0 || entryName.rfind(kMakingPrefix, 0) == 0) && stale.size() < 4096)
            stale.push_back(entryName);
    }
    closedir(dir);
    for (const std::string& entryName : stale)
    {
        struct stat st;
        if (fstatat(m_folderFd, entryName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISSOCK(st.st_mode) && entryName.rfind(prefix, 0) == 0)
            unlinkat(m_folderFd, entryName.c_str(), 0);
        else if (S_ISDIR(st.st_mode) && st.st_uid == geteuid() && entryName.rfind(kMakingPrefix, 0) == 0)
        {
            const int making = openat(m_folderFd, entryName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            struct stat opened;
            if (making >= 0 && fstat(making, &opened) == 0 && opened.st_uid == geteuid())
                RemoveMakingFolder(m_folderFd, entryName, making);
            if (making >= 0)
                close(making);
        }
    }
}

bool CTrayRequestServer::Start(std::string& error)
{
    Stop();
    m_bStop = false;
    m_folderFd = open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folderFd < 0)
    {
        error = "cannot open the folder " + m_folder + ": " + strerror(errno);
        return false;
    }
    Listener shared;
    shared.name = TrayChannel::kSocketName;
    shared.shared = true;
    if (!MakeListener(shared, 0, error))
    {
        RemoveListeners();
        return false;
    }
    m_listeners.push_back(shared);
    RemoveLeftovers();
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
        if (MakeListener(own, account, why))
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

bool CTrayRequestServer::Accept(Listener& listener, std::vector<Connection>& connections, std::vector<int>& toClose,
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
        return false;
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
        return true;
    }
    // The account's budget first: a connection over it costs nothing more, and its socket rests
    // before the next, so that a connect loop cannot keep this thread busy.
    if (!m_budgets.Take(credentials.uid, now))
    {
        ++m_nOverPace; // counted before the peer can see the close
        close(fd);
        // An account's own socket rests, which holds back that account alone. The shared one
        // never does: its queue is emptied at each turn and its connections are told apart by
        // their credentials, so that one account's connections over their pace cost another
        // account's nothing but the accept and close of each.
        if (!listener.shared)
            listener.pausedUntilMs = now + m_limits.nOverPacePauseMs;
        uint64_t leftOut = 0;
        if (m_refusals.Admit("over pace", now, leftOut))
            PV_LOG_ERR << "A tray request connection from uid " << credentials.uid
                       << " was closed: its account connects faster than its pace"
                       << CRefusalLog::LeftOutText(leftOut);
        return true;
    }
    if (!IsAllowed(credentials.uid, credentials.gid, PeerGroups(fd)))
    {
        ++m_nPeersRefused; // counted before the peer can see the close
        close(fd);
        LogRefusal("peer " + std::to_string(credentials.uid),
                   "A tray request connection from uid " + std::to_string(credentials.uid) + " (pid " +
                       std::to_string(credentials.pid) +
                       ") was closed: neither root, the service's account nor an administrator");
        return true;
    }
    auto heldBy = [&](uid_t uid)
    {
        return static_cast<size_t>(std::count_if(connections.begin(), connections.end(),
                                                 [&](const Connection& c) { return c.uid == uid; }));
    };
    if (heldBy(credentials.uid) >= m_limits.nMaxConnectionsPerAccount ||
        connections.size() >= std::max<size_t>(1, m_limits.nMaxConnections))
    {
        // The connections whose peers have hung up give up their places first (their hang-up is
        // otherwise seen only at the next turn).
        std::vector<struct pollfd> held;
        for (const Connection& c : connections)
            held.push_back({c.fd, POLLRDHUP, 0});
        if (poll(held.data(), held.size(), 0) > 0)
            for (const struct pollfd& p : held)
                if (p.revents & (POLLRDHUP | POLLHUP | POLLERR))
                {
                    ++m_nHungUp;
                    toClose.push_back(p.fd);
                    connections.erase(std::find_if(connections.begin(), connections.end(),
                                                   [&](const Connection& c) { return c.fd == p.fd; }));
                }
    }
    const size_t ofAccount = heldBy(credentials.uid);
    if (ofAccount >= m_limits.nMaxConnectionsPerAccount)
    {
        ++m_nPeersRefused; // counted before the peer can see the close
        close(fd);
        LogRefusal("busy " + std::to_string(credentials.uid),
                   "A tray request connection from uid " + std::to_string(credentials.uid) + " was closed: it holds " +
                       std::to_string(ofAccount) + " connections already");
        return true;
    }
    if (connections.size() >= std::max<size_t>(1, m_limits.nMaxConnections))
    {
        // All places are held: a place is given up by an account that has spent its budget (its
        // connections are not read until it refills), or by one that holds more than this one
        // does, unless that account acted little lately and this one did not (an account that
        // loops never takes the place of a quiet one). Of those, the one that has spent its
        // budget, else the one that acted much lately, else the one that holds the most gives up
        // its oldest; else the new connection is the one closed.
        const bool quietNewcomer = m_budgets.HasMostOfItsBurst(credentials.uid, now);
        auto most = connections.end();
        size_t mostHeld = 0;
        int mostRank = 0;
        for (auto it = connections.begin(); it != connections.end(); ++it)
        {
            const size_t held = heldBy(it->uid);
            const bool spent = it->uid != credentials.uid && m_budgets.WaitMs(it->uid, now) > 0;
            const bool quiet = m_budgets.HasMostOfItsBurst(it->uid, now);
            if (!spent && !(held > ofAccount && (quietNewcomer || !quiet)))
                continue;
            const int rank = spent ? 2 : quiet ? 0 : 1;
            // The first found of an account is its oldest.
            if (most == connections.end() || rank > mostRank || (rank == mostRank && held > mostHeld))
                most = it, mostHeld = held, mostRank = rank;
        }
        if (most == connections.end())
        {
            ++m_nPeersRefused; // counted before the peer can see the close
            close(fd);
            LogRefusal("full", "A tray request connection from uid " + std::to_string(credentials.uid) +
                                   " was closed: every place is held by accounts that hold no more than it");
            return true;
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
    return true;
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
        // One connection of each account's own socket a turn, so that no account's queue waits on
        // another's; the shared socket's whole queue (up to its length), as it holds several
        // accounts' connections: each is judged by its account's budget and share at once, so a
        // connection waits there behind no other account's.
        for (size_t i = 0; i < listening.size(); ++i)
            if (fds[1 + i].revents)
                for (int taken = 0; Accept(*listening[i], connections, toClose, now) && listening[i]->shared &&
                                    ++taken < kSharedListenBacklog;)
                {
                }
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
