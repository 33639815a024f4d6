// The channel between the service and the tray monitor, on real unix sockets and real files: what
// either end does with what the other account may write.
#include "TestRoot.h"
#include "TrayChannel.h"
#include "TrayRequestServer.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace
{
using TrayChannel::Op;
using TrayChannel::Request;

// A uid that is not this process's (nor root's).
uid_t OtherUid()
{
    return geteuid() == 65534 ? 65533 : 65534;
}

class TrayChannelTest : public ::testing::Test
{
protected:
    TestRoot root;
    std::string folder = root / "run/halvendrix";
    std::mutex mutex;
    std::vector<Request> taken;
    std::atomic<int64_t> now{0};

    std::unique_ptr<CTrayRequestServer> StartServer(CTrayRequestPeers peers = CTrayRequestPeers::OfThisMachine(),
                                                    CTrayRequestLimits limits = {}, bool fakeClock = false)
    {
        CTrayRequestServer::Clock clock;
        if (fakeClock)
            clock = [this] { return now.load(); };
        auto server = std::make_unique<CTrayRequestServer>(
            folder,
            [this](const Request& request)
            {
                std::lock_guard<std::mutex> lock(mutex);
                taken.push_back(request);
                return true;
            },
            peers, limits, clock);
        std::string error;
        EXPECT_TRUE(server->Start(error)) << error;
        return server;
    }

    // A raw connection to the socket, as any program of an allowed account may open one.
    int Connect()
    {
        struct sockaddr_un address;
        socklen_t length = 0;
        int dirFd = -1;
        EXPECT_TRUE(TrayChannel::SocketAddressFor(folder, address, length, dirFd));
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int result = connect(fd, reinterpret_cast<struct sockaddr*>(&address), length);
        if (dirFd >= 0)
            close(dirFd);
        EXPECT_EQ(result, 0) << strerror(errno);
        return fd;
    }

    static void SendBytes(int fd, const std::string& bytes)
    {
        ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }

    static std::string Encoded(Op op, int event, int times = 1)
    {
        auto bytes = TrayChannel::EncodeRequest({op, event});
        std::string one(reinterpret_cast<const char*>(bytes.data()), bytes.size()), all;
        for (int i = 0; i < times; ++i)
            all += one;
        return all;
    }

    // Waits until the server has turned its loop a few more times, so that work it would still do
    // for what was sent has been done.
    static void LetItTurn(CTrayRequestServer& server)
    {
        uint64_t turns = server.GetCounts().nTurns;
        EXPECT_TRUE(WaitFor([&] { return server.GetCounts().nTurns >= turns + 4; }));
    }

    std::string StatePath() { return folder + "/" + TrayChannel::kStateFileName; }
};
} // namespace

TEST_F(TrayChannelTest, OnlyTheTrayMonitorsOwnRequestsAreTaken)
{
    // Every request there is, one connection each at once: more than the account's everyday pace.
    CTrayRequestLimits limits;
    limits.nBurst = 100;
    auto server = StartServer(CTrayRequestPeers::OfThisMachine(), limits);
    // What the tray's menu and its daily restart ask for, and nothing else: the service's own
    // state (link, answer, exit) is never set from outside.
    const std::set<std::pair<int, int>> trayRequests = {
        {1, TRAY_SERVER_CONNECT_REQUEST},    {0, TRAY_SERVER_CONNECT_REQUEST},
        {1, TRAY_SERVER_DISCONNECT_REQUEST}, {0, TRAY_SERVER_DISCONNECT_REQUEST},
        {1, TRAY_REQUEST_ACTIVITY_STATE},    {0, TRAY_REQUEST_ACTIVITY_STATE},
        {1, TRAY_AUTO_RESTART},              {0, TRAY_AUTO_RESTART},
        {0, TRAY_ACTIVITY_STATE_DETERMINED}, {0, TRAY_ACTIVITY_PRESENT},
    };
    CTrayRequestClient client(folder, 5000);
    for (int event = 0; event <= TRAY_EVENT_COUNT; ++event)
        for (Op op : {Op::Reset, Op::Set})
        {
            Request request{op, event};
            std::string why;
            bool expected = trayRequests.count({static_cast<int>(op), event}) > 0;
            EXPECT_EQ(client.Send({request}, why), expected) << TrayChannel::Describe(request) << ": " << why;
            if (!expected)
            {
                EXPECT_NE(why.find("refused"), std::string::npos) << why;
            }
        }
    EXPECT_EQ(taken.size(), trayRequests.size());
    EXPECT_EQ(server->GetCounts().nRefused, 2u * (TRAY_EVENT_COUNT + 1) - trayRequests.size());
}

// The service's answer says whether each request was taken and, for one refused for its pace, when
// it may be asked again; the tray's client reads it as such, and the requests after a refused one
// are not sent on.
TEST_F(TrayChannelTest, TheAnswerSaysWhetherAndWhenToAskAgain)
{
    struct Case
    {
        const char* name;
        TrayChannel::Answer answer;
        bool taken;
        int retrySeconds;
    } cases[] = {
        {"taken", TrayChannel::Answer(true), true, 0},
        {"refused", TrayChannel::Answer(false), false, 0},
        {"refused for its pace", TrayChannel::Answer(false, 42), false, 42},
        {"refused for a long pace", TrayChannel::Answer(false, 600), false, 600},
        {"refused for longer than the answer holds", TrayChannel::Answer(false, 1 << 20), false, 65535},
    };
    for (const Case& c : cases)
    {
        auto server = std::make_unique<CTrayRequestServer>(folder, [&](const Request&) { return c.answer; });
        std::string error;
        ASSERT_TRUE(server->Start(error)) << error;
        std::string why;
        int retrySeconds = -1;
        EXPECT_EQ(CTrayRequestClient(folder, 5000)
                      .Send({{Op::Set, TRAY_AUTO_RESTART}, {Op::Reset, TRAY_AUTO_RESTART}}, why, &retrySeconds),
                  c.taken)
            << c.name << ": " << why;
        EXPECT_EQ(retrySeconds, c.retrySeconds) << c.name;
        if (!c.taken)
        {
            EXPECT_NE(why.find("refused set AUTO_RESTART"), std::string::npos) << c.name << ": " << why;
        }
        if (c.retrySeconds)
        {
            EXPECT_NE(why.find("asked again in " + std::to_string(c.retrySeconds) + " s"), std::string::npos)
                << c.name << ": " << why;
        }
    }
}

TEST_F(TrayChannelTest, MalformedBytesEndTheirConnectionAndTheNextClientIsServed)
{
    auto server = StartServer();
    struct Case
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"another protocol", "GET / HTTP/1.0\r\n\r\n"},
        {"unknown operation", std::string("HVTQ\x07\x00\x00\x00", 8)},
        {"reserved bytes", std::string("HVTQ\x01\x02\x01\x00", 8)},
        {"zeros", std::string(64, '\0')},
    };
    uint64_t malformed = 0;
    for (const Case& c : cases)
    {
        int fd = Connect();
        SendBytes(fd, c.bytes);
        char answer;
        EXPECT_LE(recv(fd, &answer, 1, 0), 0) << c.name << ": the connection is closed unanswered";
        close(fd);
        EXPECT_EQ(server->GetCounts().nMalformed, ++malformed) << c.name;
    }
    std::string why;
    EXPECT_TRUE(CTrayRequestClient(folder, 5000).Send({{Op::Set, TRAY_AUTO_RESTART}}, why)) << why;
    EXPECT_TRUE(taken.size() == 1 && taken[0].event == TRAY_AUTO_RESTART);
}

TEST_F(TrayChannelTest, ConnectionsThatHoldASlotAreClosedAndAnAccountHasFewSlots)
{
    CTrayRequestLimits limits;
    limits.nMaxConnectionsPerAccount = 2;
    limits.nIdleMs = 2000;
    auto server = StartServer(CTrayRequestPeers::OfThisMachine(), limits, true);
    int half = Connect();
    SendBytes(half, "HVT"); // half a request, then nothing
    int silent = Connect();
    ASSERT_TRUE(WaitFor([&] { return server->GetCounts().nWorkUnits >= 3; }));
    int third = Connect();
    char answer;
    EXPECT_EQ(recv(third, &answer, 1, 0), 0) << "a third connection of the account is closed";
    EXPECT_EQ(server->GetCounts().nPeersRefused, 1u);
    close(third);

    now += 2000;
    EXPECT_EQ(recv(half, &answer, 1, 0), 0);
    EXPECT_EQ(recv(silent, &answer, 1, 0), 0);
    EXPECT_EQ(server->GetCounts().nIdleClosed, 2u);
    close(half);
    close(silent);
    std::string why;
    EXPECT_TRUE(CTrayRequestClient(folder, 5000).Send({{Op::Set, TRAY_AUTO_RESTART}}, why)) << why;

    // A connection that keeps sending is closed after its share.
    int many = Connect();
    SendBytes(many, Encoded(Op::Set, TRAY_AUTO_RESTART, static_cast<int>(limits.nMaxRequestsPerConnection)));
    char answers[64];
    size_t got = 0;
    for (ssize_t n; (n = recv(many, answers + got, sizeof answers - got, 0)) > 0;)
        got += static_cast<size_t>(n);
    EXPECT_EQ(got, limits.nMaxRequestsPerConnection) << "all answered, then the connection is closed";
    close(many);
}

TEST_F(TrayChannelTest, RequestsOfAPeerThatHungUpAreNotServed)
{
    CTrayRequestLimits limits;
    limits.nBurst = 1;
    limits.nRatePerSecond = 1;
    auto server = StartServer(CTrayRequestPeers::OfThisMachine(), limits, true);
    int gone = Connect();
    ASSERT_TRUE(WaitFor([&] { return server->GetCounts().nWorkUnits == 1; })) << "accepted; the budget is spent";
    SendBytes(gone, Encoded(Op::Set, TRAY_AUTO_RESTART, 10));
    close(gone);
    now += 1000;
    ASSERT_TRUE(WaitFor([&] { return server->GetCounts().nHungUp == 1; }));
    EXPECT_EQ(server->GetCounts().nTaken, 0u) << "the answers would reach nobody";
    EXPECT_EQ(server->GetCounts().nWorkUnits, 1u);
}

TEST_F(TrayChannelTest, AFloodCostsTheBudgetAndNoMoreHoweverFastItComes)
{
    CTrayRequestLimits limits;
    limits.nBurst = 10;
    limits.nRatePerSecond = 5;
    limits.nMaxRequestsPerConnection = 1000;
    limits.nIdleMs = int64_t{1} << 40;
    auto server = StartServer(CTrayRequestPeers::OfThisMachine(), limits, true);
    // Two connections each put 200 whole requests in the socket at once; nobody reads the
    // answers until the end.
    const std::string flood = Encoded(Op::Set, TRAY_SERVER_DISCONNECT_REQUEST, 200);
    int first = Connect();
    int second = Connect();
    SendBytes(first, flood);
    SendBytes(second, flood);

    ASSERT_TRUE(WaitFor([&] { return server->GetCounts().nWorkUnits >= 10; }));
    LetItTurn(*server);
    EXPECT_EQ(server->GetCounts().nWorkUnits, 10u) << "the burst, then nothing until the budget refills";

    now += 1000; // one second: five more units
    ASSERT_TRUE(WaitFor([&] { return server->GetCounts().nWorkUnits >= 15; }));
    LetItTurn(*server);
    EXPECT_EQ(server->GetCounts().nWorkUnits, 15u);

    now += 3600 * 1000; // an hour: the budget holds no more than the burst
    ASSERT_TRUE(WaitFor([&] { return server->GetCounts().nWorkUnits >= 25; }));
    LetItTurn(*server);
    EXPECT_EQ(server->GetCounts().nWorkUnits, 25u);
    // Two accepts; every other unit read one whole request.
    EXPECT_EQ(server->GetCounts().nTaken, 23u);
    close(first);
    close(second);
}

namespace
{
// A process of its own that reaches the sockets of the folder as the account given (its group the
// one given) and runs the body with their addresses until it is ended (SIGKILL): the account's own
// socket first, then the shared one, then those of the other accounts named. The sockets are
// reached through the descriptor of their folder, past the test root's own folders.
class CPeerProcess
{
public:
    using Addresses = std::vector<struct sockaddr_un>;
    using Body = std::function<void(const Addresses& addresses)>;
    CPeerProcess(const std::string& folder, uid_t uid, gid_t gid, const Body& body,
                 const std::vector<uid_t>& others = {})
    {
        const int dirFd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        Addresses addresses;
        std::vector<std::string> names = {TrayChannel::AccountSocketName(uid), TrayChannel::kSocketName};
        for (uid_t other : others)
            names.push_back(TrayChannel::AccountSocketName(other));
        for (const std::string& name : names)
        {
            struct sockaddr_un address
            {
            };
            address.sun_family = AF_UNIX;
            snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/%s", dirFd, name.c_str());
            addresses.push_back(address);
        }
        m_pid = fork();
        if (m_pid == 0)
        {
            // The server's descriptors (its connections) are not kept open here: a connection it
            // closes ends for its peer.
            close_range(3, dirFd - 1, 0);
            close_range(dirFd + 1, ~0u, 0);
            if (uid != geteuid() && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
                _exit(2);
            body(addresses);
            _exit(0);
        }
        close(dirFd);
    }
    ~CPeerProcess()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    CPeerProcess(const CPeerProcess&) = delete;
    CPeerProcess& operator=(const CPeerProcess&) = delete;
    bool Started() const { return m_pid > 0; }

    // Connects to each socket in turn and closes again, as fast as it can.
    static void ConnectLoop(const Addresses& addresses)
    {
        for (size_t i = 0;; i = (i + 1) % addresses.size())
        {
            int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            (void)!connect(fd, reinterpret_cast<const struct sockaddr*>(&addresses[i]), sizeof addresses[i]);
            close(fd);
        }
    }
    // Holds two connections that send nothing (on its own socket and the shared one), and makes a
    // new one whenever one is closed.
    static void HoldTwo(const Addresses& addresses)
    {
        struct pollfd held[2] = {{-1, POLLIN, 0}, {-1, POLLIN, 0}};
        for (;;)
        {
            for (size_t i = 0; i < 2; ++i)
                if (held[i].fd < 0)
                {
                    held[i].fd = socket(AF_UNIX, SOCK_STREAM, 0);
                    if (connect(held[i].fd, reinterpret_cast<const struct sockaddr*>(&addresses[i]),
                                sizeof addresses[i]) != 0)
                        close(held[i].fd), held[i].fd = -1;
                }
            if (poll(held, 2, -1) <= 0)
                continue;
            for (struct pollfd& p : held)
            {
                char byte;
                if (p.fd >= 0 && p.revents && recv(p.fd, &byte, 1, 0) <= 0)
                    close(p.fd), p.fd = -1;
            }
        }
    }

private:
    pid_t m_pid = -1;
};
} // namespace

// Each account has a socket, a budget and a share of the connections of its own: accounts that
// hold all the connections they may, or connect again and again as fast as they can to every
// socket they can reach, keep out only their own further connections. Another account's
// connection finds room in its own socket's queue at once, whatever the others do, and its
// request is answered.
TEST_F(TrayChannelTest, AccountsThatHoldOrLoopHoldNoOtherAccountBack)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "other accounts need root";
    struct Case
    {
        const char* name;
        int accounts;
        bool hold; // each holds two connections, else connects again and again
        int requests;
    } cases[] = {
        {"four accounts each holding two connections", 4, true, 20},
        {"one account's connect loop", 1, false, 40},
        {"eight accounts' connect loops", 8, false, 40},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The other accounts are let in as members of the administrators' group; this process
        // (root) sends the requests.
        const gid_t adminGid = 65534;
        CTrayRequestPeers peers;
        peers.serviceUid = OtherUid();
        peers.ownUid = geteuid();
        peers.hasAdminGroup = true;
        peers.adminGid = adminGid;
        for (int i = 0; i < c.accounts; ++i)
            peers.accounts.push_back(OtherUid() - i);
        CTrayRequestLimits limits;
        limits.nBurst = 100; // this account's requests, a connection and a read each, fit in it
        auto server = StartServer(peers, limits);
        ASSERT_EQ(chmod(server->GetSocketPath().c_str(), 0666), 0);
        std::vector<std::unique_ptr<CPeerProcess>> others;
        for (int i = 0; i < c.accounts; ++i)
        {
            // Each loops on every socket there is: its own, the shared one, this account's and the
            // other accounts' (which it may not connect to).
            std::vector<uid_t> targets = {geteuid()};
            for (int j = 0; j < c.accounts; ++j)
                if (j != i)
                    targets.push_back(OtherUid() - j);
            others.push_back(std::make_unique<CPeerProcess>(
                folder, OtherUid() - i, adminGid, c.hold ? CPeerProcess::HoldTwo : CPeerProcess::ConnectLoop,
                targets));
            ASSERT_TRUE(others.back()->Started());
        }

        int through = 0;
        for (int i = 0; i < c.requests; ++i)
        {
            // Before each request every place is held again, or the loops went on past their pace.
            const uint64_t overPace = server->GetCounts().nOverPace;
            if (!WaitFor(
                    [&]
                    {
                        const CTrayRequestServer::Counts counts = server->GetCounts();
                        return c.hold ? counts.nHeld == limits.nMaxConnections : counts.nOverPace > overPace;
                    }))
            {
                const CTrayRequestServer::Counts counts = server->GetCounts();
                ADD_FAILURE() << "the other accounts stopped before request " << i << ": " << counts.nHeld
                              << " held, " << counts.nAccepted << " accepted, " << counts.nEvicted
                              << " evicted, " << counts.nOverPace << " over pace, " << counts.nPeersRefused
                              << " refused, " << counts.nIdleClosed << " idle, " << counts.nHungUp
                              << " hung up";
                break;
            }
            // A connection that does not wait: it is queued at once or not at all.
            int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            struct sockaddr_un address;
            socklen_t length = 0;
            int dirFd = -1;
            ASSERT_TRUE(TrayChannel::SocketAddressFor(folder, address, length, dirFd,
                                                      TrayChannel::AccountSocketName(geteuid())));
            const int connected = connect(fd, reinterpret_cast<struct sockaddr*>(&address), length);
            const int connectError = errno;
            if (dirFd >= 0)
                close(dirFd);
            if (connected != 0)
            {
                close(fd);
                ADD_FAILURE() << "request " << i << ": the account's own queue had no room: " << strerror(connectError);
                break;
            }
            SendBytes(fd, Encoded(Op::Set, TRAY_AUTO_RESTART));
            char answer = 0;
            struct pollfd p{fd, POLLIN, 0};
            EXPECT_TRUE(WaitFor([&] { return poll(&p, 1, 0) == 1; })) << "request " << i;
            EXPECT_EQ(recv(fd, &answer, 1, 0), 1) << "request " << i;
            close(fd);
            if (answer != TrayChannel::kAnswerTaken)
            {
                ADD_FAILURE() << "request " << i << " was not taken";
                break;
            }
            ++through;
        }
        EXPECT_EQ(through, c.requests);
        if (c.hold)
        {
            // The places were held: a request took one by closing a holder's. The count of places
            // held is read at the top of the server's turn, so it may still count the place the
            // last request had just left, before its holder took it again: a few requests find
            // that place free instead.
            const CTrayRequestServer::Counts counts = server->GetCounts();
            EXPECT_GE(counts.nEvicted * 2, static_cast<uint64_t>(c.requests))
                << counts.nEvicted << " evicted: most requests found every place held";
        }
    }
}

// An account's own socket lets in that account alone: another account (an administrator too)
// cannot connect to it, and so cannot fill its queue.
TEST_F(TrayChannelTest, AnAccountsOwnSocketLetsInThatAccountAlone)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "other accounts need root";
    const gid_t adminGid = 65534;
    const uid_t member = OtherUid(), another = OtherUid() - 1;
    CTrayRequestPeers peers;
    peers.serviceUid = 65500;
    peers.ownUid = geteuid();
    peers.hasAdminGroup = true;
    peers.adminGid = adminGid;
    peers.accounts = {member};
    auto server = StartServer(peers);
    ASSERT_EQ(chmod(server->GetSocketPath().c_str(), 0666), 0);
    struct Case
    {
        const char* name;
        uid_t uid;
        std::string socket;
        bool connects;
    } cases[] = {
        {"a member to its own", member, TrayChannel::AccountSocketName(member), true},
        {"a member to root's", member, TrayChannel::AccountSocketName(0), false},
        {"a member to the service's", member, TrayChannel::AccountSocketName(peers.serviceUid), false},
        {"another member to the first one's", another, TrayChannel::AccountSocketName(member), false},
        {"another member to the shared one", another, TrayChannel::kSocketName, true},
    };
    for (const Case& c : cases)
    {
        const int dirFd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        pid_t child = fork();
        if (child == 0)
        {
            struct sockaddr_un address{};
            address.sun_family = AF_UNIX;
            snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/%s", dirFd, c.socket.c_str());
            int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            bool ok = setgroups(0, nullptr) == 0 && setgid(adminGid) == 0 && setuid(c.uid) == 0;
            _exit(!ok ? 2 : connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0 ? 0 : 1);
        }
        close(dirFd);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << c.name;
        EXPECT_EQ(WEXITSTATUS(status) == 0, c.connects) << c.name;
    }
}

// The shared socket serves the accounts that use it in turn: however many connections one account
// has queued there past its pace, or however fast several accounts connect to it, another
// account's request is taken at once, with the clock standing still (so no rest of a socket ever
// ends).
TEST_F(TrayChannelTest, AnAccountsConnectionsOnTheSharedSocketHoldNoOtherAccountBack)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "other accounts need root";
    const gid_t adminGid = 65534;
    struct Case
    {
        const char* name;
        int accounts;
        bool queued; // each queues 40 connections with a request on each, else connects again and again
        int requests;
    } cases[] = {
        {"one account's 40 queued connections", 1, true, 5},
        {"eight accounts' connect loops", 8, false, 20},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTrayRequestPeers peers;
        peers.serviceUid = 65500;
        peers.ownUid = geteuid();
        peers.hasAdminGroup = true;
        peers.adminGid = adminGid;
        CTrayRequestLimits limits;
        limits.nRatePerSecond = 1;
        limits.nBurst = 4;
        limits.nOverPacePauseMs = 100;
        limits.nIdleMs = 1000000; // the clock's steps never make a connection idle
        {
            std::lock_guard<std::mutex> lock(mutex);
            taken.clear();
        }
        auto server = StartServer(peers, limits, true);
        ASSERT_EQ(chmod(server->GetSocketPath().c_str(), 0666), 0);
        std::vector<std::unique_ptr<CPeerProcess>> others;
        for (int i = 0; i < c.accounts; ++i)
        {
            // Their own sockets were not made (administrators who joined after the start).
            others.push_back(std::make_unique<CPeerProcess>(
                folder, OtherUid() - i, adminGid,
                [&c](const CPeerProcess::Addresses& addresses)
                {
                    if (!c.queued)
                        CPeerProcess::ConnectLoop({addresses[1]});
                    const auto request = TrayChannel::EncodeRequest({Op::Set, TRAY_SERVER_CONNECT_REQUEST});
                    for (int n = 0; n < 40; ++n)
                    {
                        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
                        if (connect(fd, reinterpret_cast<const struct sockaddr*>(&addresses[1]), sizeof addresses[1]) ==
                            0)
                            (void)!send(fd, request.data(), request.size(), MSG_NOSIGNAL);
                    }
                    for (;;)
                        pause();
                }));
            ASSERT_TRUE(others.back()->Started());
        }
        // The others are past their pace before the first request.
        ASSERT_TRUE(WaitFor([&] { return server->GetCounts().nOverPace >= static_cast<uint64_t>(c.accounts); }));
        int through = 0;
        for (int i = 0; i < c.requests; ++i)
        {
            // Time enough for this account's connection and request (and for as much of the
            // others'), and for a socket's rest to end.
            now += 2000;
            // The shared socket, as this account (root); a connection that finds its queue full
            // tries again.
            int fd = -1;
            WaitFor(
                [&]
                {
                    struct sockaddr_un address;
                    socklen_t length = 0;
                    int dirFd = -1;
                    TrayChannel::SocketAddressFor(folder, address, length, dirFd);
                    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                    const bool connected = connect(fd, reinterpret_cast<struct sockaddr*>(&address), length) == 0;
                    if (dirFd >= 0)
                        close(dirFd);
                    if (!connected)
                        close(fd), fd = -1;
                    return connected;
                },
                5000);
            if (fd < 0)
            {
                ADD_FAILURE() << "request " << i << ": the shared socket's queue stayed full";
                break;
            }
            SendBytes(fd, Encoded(Op::Set, TRAY_AUTO_RESTART));
            struct pollfd p{fd, POLLIN, 0};
            char answer = 0;
            if (WaitFor([&] { return poll(&p, 1, 0) == 1; }, 5000) && recv(fd, &answer, 1, 0) == 1 &&
                answer == TrayChannel::kAnswerTaken)
                ++through;
            close(fd);
            if (through <= i)
            {
                const CTrayRequestServer::Counts counts = server->GetCounts();
                ADD_FAILURE() << "request " << i << " was not answered (" << (answer ? answer : '-')
                              << "): " << counts.nAccepted << " connections taken, " << counts.nOverPace
                              << " over pace, " << counts.nPeersRefused << " refused, " << counts.nEvicted
                              << " evicted, " << counts.nHungUp << " hung up, " << counts.nIdleClosed << " idle";
                break;
            }
        }
        EXPECT_EQ(through, c.requests);
        // The others had their budget and no more.
        std::lock_guard<std::mutex> lock(mutex);
        const auto ofOthers = std::count_if(taken.begin(), taken.end(), [](const Request& r)
                                            { return r.event == TRAY_SERVER_CONNECT_REQUEST; });
        EXPECT_LE(ofOthers, static_cast<long>(limits.nBurst + 2 * c.requests) * c.accounts);
    }
}

// The tray's client uses its account's own socket, and the shared one where its account has none
// the service listens on.
TEST_F(TrayChannelTest, TheClientUsesItsAccountsSocketOrElseTheSharedOne)
{
    struct Case
    {
        const char* name;
        bool removeShared; // so that only the account's own socket serves
        std::function<void(const std::string& own)> spoil;
    } cases[] = {
        {"its own", true, [](const std::string&) {}},
        {"none of its own", false, [](const std::string& own) { ASSERT_EQ(unlink(own.c_str()), 0); }},
        {"one a former run left",
         false,
         [](const std::string& own)
         {
             ASSERT_EQ(unlink(own.c_str()), 0);
             int stale = socket(AF_UNIX, SOCK_STREAM, 0);
             struct sockaddr_un address{};
             address.sun_family = AF_UNIX;
             ASSERT_LT(own.size(), sizeof address.sun_path);
             memcpy(address.sun_path, own.c_str(), own.size() + 1);
             ASSERT_EQ(bind(stale, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
             close(stale);
         }},
    };
    for (const Case& c : cases)
    {
        auto server = StartServer();
        const std::string own = server->GetSocketPath(geteuid());
        struct stat st;
        ASSERT_EQ(lstat(own.c_str(), &st), 0) << c.name;
        EXPECT_EQ(st.st_mode & 0077, 0u) << c.name << ": the account's alone";
        c.spoil(own);
        if (c.removeShared)
        {
            ASSERT_EQ(unlink(server->GetSocketPath().c_str()), 0);
        }
        taken.clear();
        std::string why;
        EXPECT_TRUE(CTrayRequestClient(folder, 5000).Send({{Op::Set, TRAY_AUTO_RESTART}}, why)) << c.name << ": " << why;
        EXPECT_EQ(taken.size(), 1u) << c.name;
    }
}

// However fast the kernel queues an account's connections, its socket gives one of them a pause
// once the account is over its pace: with the clock standing still, none at all.
TEST_F(TrayChannelTest, AConnectLoopOverItsPaceCostsTheListenerOneAcceptAPause)
{
    CTrayRequestLimits limits;
    limits.nBurst = 10;
    limits.nRatePerSecond = 1;
    limits.nOverPacePauseMs = 100;
    auto server = StartServer(CTrayRequestPeers::OfThisMachine(), limits, true);
    // The loop on the account's own socket: each socket rests apart.
    CPeerProcess looper(folder, geteuid(), getegid(),
                        [](const CPeerProcess::Addresses& addresses) { CPeerProcess::ConnectLoop({addresses[0]}); });
    ASSERT_TRUE(looper.Started());
    ASSERT_TRUE(WaitFor([&] { return server->GetCounts().nOverPace == 1; }));
    for (int pause = 0; pause < 3; ++pause)
    {
        LetItTurn(*server);
        LetItTurn(*server);
        EXPECT_EQ(server->GetCounts().nAccepted, limits.nBurst + 1u + pause)
            << "the budget, then one a pause";
        EXPECT_EQ(server->GetCounts().nOverPace, 1u + pause);
        now += limits.nOverPacePauseMs;
        EXPECT_TRUE(WaitFor([&] { return server->GetCounts().nOverPace == 2u + pause; }));
    }
}

TEST_F(TrayChannelTest, APeerIsJudgedByTheCredentialsTheKernelGives)
{
    // The client is this process, or, run as root (whom every server takes), a child that has
    // become "nobody".
    const bool asRoot = geteuid() == 0;
    const uid_t clientUid = asRoot ? 65534 : geteuid();
    const gid_t clientGid = asRoot ? 65534 : getegid();
    const uid_t other = clientUid == 65533 ? 65532 : 65533;
    struct Case
    {
        const char* name;
        CTrayRequestPeers peers;
        bool allowed;
    } cases[] = {
        {"the service's account", {clientUid, other, false, 0}, true},
        {"the account the service runs as", {other, clientUid, false, 0}, true},
        {"a member of the administrators' group", {other, other, true, clientGid}, true},
        {"anybody else", {other, other, true, clientGid + 1000}, false},
        {"anybody where the group does not exist", {other, other, false, clientGid}, false},
    };
    for (const Case& c : cases)
    {
        auto server = StartServer(c.peers);
        bool taken = false;
        if (!asRoot)
        {
            std::string why;
            taken = CTrayRequestClient(folder, 5000).Send({{Op::Set, TRAY_AUTO_RESTART}}, why);
        }
        else
        {
            // The socket is opened to all here, so that the credentials alone decide; the
            // folder is reached through its descriptor, past the test root's own folders.
            ASSERT_EQ(chmod(server->GetSocketPath().c_str(), 0666), 0);
            int dirFd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            std::string request = Encoded(Op::Set, TRAY_AUTO_RESTART);
            pid_t child = fork();
            if (child == 0)
            {
                struct sockaddr_un address{};
                address.sun_family = AF_UNIX;
                snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/%s", dirFd,
                         TrayChannel::kSocketName);
                int fd = socket(AF_UNIX, SOCK_STREAM, 0);
                char answer = 0;
                bool ok = setgroups(0, nullptr) == 0 && setgid(clientGid) == 0 && setuid(clientUid) == 0 &&
                          connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0 &&
                          send(fd, request.data(), request.size(), MSG_NOSIGNAL) == 8 && recv(fd, &answer, 1, 0) == 1 &&
                          answer == TrayChannel::kAnswerTaken;
                _exit(ok ? 0 : 1);
            }
            close(dirFd);
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            taken = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        EXPECT_EQ(taken, c.allowed) << c.name;
        EXPECT_EQ(server->GetCounts().nPeersRefused, c.allowed ? 0u : 1u) << c.name;
    }
}

TEST_F(TrayChannelTest, TheSocketIsTheServicesAndGoesWithIt)
{
    auto server = StartServer();
    struct stat st;
    ASSERT_EQ(lstat(server->GetSocketPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0660u) << "no access for others";
    server->Stop();
    EXPECT_FALSE(std::filesystem::exists(server->GetSocketPath()));
    std::string why;
    EXPECT_FALSE(CTrayRequestClient(folder, 5000).Send({{Op::Set, TRAY_AUTO_RESTART}}, why));
    EXPECT_NE(why.find("does not run"), std::string::npos) << why;
}

// The run-time folder is the service's account's: where the service runs as another account
// (root), that account may put a link at a socket's name at any moment. The sockets are made where
// it cannot reach them and replace the link whole: the file the link points at keeps its mode,
// owner and (absent) access list, whichever step the link was put in before.
TEST_F(TrayChannelTest, ALinkAtASocketsNameIsReplacedAndNeverFollowed)
{
    const std::string victim = root / "victim";
    TestRoot::WriteFile(victim, "not the service's\n");
    ASSERT_EQ(chmod(victim.c_str(), 0604), 0);
    struct stat before;
    ASSERT_EQ(stat(victim.c_str(), &before), 0);
    CTrayRequestPeers peers = CTrayRequestPeers::OfThisMachine();
    peers.accounts = {OtherUid()}; // a socket of its own, opened to it by an access list or its owner
    for (const char* step : {"bind", "mode", "listen", "place", "every"})
    {
        SCOPED_TRACE(step);
        CTrayRequestServer server(folder, [](const Request&) { return true; }, peers);
        int planted = 0;
        server.SetBeforeEachStep(
            [&](const char* at, const std::string& name)
            {
                if (strcmp(step, "every") != 0 && strcmp(step, at) != 0)
                    return;
                // As that account would: a new link renamed over whatever has the name.
                const std::string link = folder + "/planting";
                unlink(link.c_str());
                ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
                ASSERT_EQ(rename(link.c_str(), (folder + "/" + name).c_str()), 0);
                ++planted;
            });
        std::string error;
        const bool started = server.Start(error);
        EXPECT_TRUE(started) << error;
        struct stat after;
        ASSERT_EQ(lstat(victim.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        char acl[64];
        EXPECT_LT(getxattr(victim.c_str(), "system.posix_acl_access", acl, sizeof acl), 0) << "an access list was set";
        if (!started)
            continue;
        EXPECT_GE(planted, 4) << "a link before that step of each socket";
        for (const std::string& path :
             {server.GetSocketPath(), server.GetSocketPath(geteuid()), server.GetSocketPath(OtherUid())})
        {
            ASSERT_EQ(lstat(path.c_str(), &after), 0) << path;
            EXPECT_TRUE(S_ISSOCK(after.st_mode)) << path << ": the link stayed";
        }
        EXPECT_EQ(TestRoot::ReadFile(victim), "not the service's\n");
        std::string why;
        EXPECT_TRUE(CTrayRequestClient(folder, 5000).Send({{Op::Set, TRAY_AUTO_RESTART}}, why)) << why;
        // Nothing is left of the folders the sockets were made in.
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            EXPECT_NE(entry.path().filename().string().rfind(".tray-requests.", 0), 0u) << entry.path();
        // Stopped, it removes its sockets, and only them: a link put in a socket's place stays.
        ASSERT_EQ(unlink(server.GetSocketPath().c_str()), 0);
        ASSERT_EQ(symlink(victim.c_str(), server.GetSocketPath().c_str()), 0);
        server.Stop();
        EXPECT_TRUE(std::filesystem::is_symlink(server.GetSocketPath()));
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(server.GetSocketPath(geteuid()))));
        unlink(server.GetSocketPath().c_str());
    }
}

TEST_F(TrayChannelTest, AServiceThatDoesNotAnswerHoldsTheTrayForItsTimeOnly)
{
    // A socket that takes connections and never reads them (what the service's account could
    // put in place of the service).
    struct sockaddr_un address;
    socklen_t length = 0;
    int dirFd = -1;
    ASSERT_TRUE(TrayChannel::SocketAddressFor(folder, address, length, dirFd));
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(bind(listener, reinterpret_cast<struct sockaddr*>(&address), length), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    std::string why;
    EXPECT_FALSE(CTrayRequestClient(folder, 50).Send({{Op::Set, TRAY_AUTO_RESTART}}, why));
    EXPECT_NE(why.find("in time"), std::string::npos) << why;

    // The connection of the first call is still in the queue: it is taken and dropped before the
    // next call, so that the next one is the one answered. Every wait for a connection is bounded:
    // a connection that never comes fails the test instead of holding it.
    auto acceptWithin = [listener](int ms)
    {
        struct pollfd ready{listener, POLLIN, 0};
        return poll(&ready, 1, ms) == 1 ? accept(listener, nullptr, nullptr) : -1;
    };
    const int stale = acceptWithin(10000);
    ASSERT_GE(stale, 0) << "the first call left its connection";
    close(stale);
    // One that answers what the tray does not understand.
    std::thread garbler(
        [&]
        {
            int fd = acceptWithin(10000);
            char request[TrayChannel::kRequestSize];
            if (fd >= 0 && recv(fd, request, sizeof request, MSG_WAITALL) == sizeof request)
                (void)!send(fd, "?", 1, MSG_NOSIGNAL);
            if (fd >= 0)
                close(fd);
        });
    EXPECT_FALSE(CTrayRequestClient(folder, 5000).Send({{Op::Set, TRAY_AUTO_RESTART}}, why));
    garbler.join();
    EXPECT_NE(why.find("malformed"), std::string::npos) << why;
    close(listener);
    if (dirFd >= 0)
        close(dirFd);
}

TEST_F(TrayChannelTest, TheStateFileIsReadOnlyWhenWholeAndNeverWaitedOn)
{
    TrayChannel::States published{};
    published[TRAY_SERVER_CONNECTED] = published[TRAY_GRACIOUS_EXIT] = true;
    const std::string whole = TrayChannel::EncodeStates(published);
    struct Case
    {
        const char* name;
        std::function<void()> make;
        TrayChannel::ReadResult result;
    } cases[] = {
        {"nothing published", [] {}, TrayChannel::ReadResult::Missing},
        {"whole", [&] { TestRoot::WriteFile(StatePath(), whole); }, TrayChannel::ReadResult::Read},
        {"truncated to nothing", [&] { TestRoot::WriteFile(StatePath(), ""); }, TrayChannel::ReadResult::Malformed},
        {"cut short", [&] { TestRoot::WriteFile(StatePath(), whole.substr(0, 20)); },
         TrayChannel::ReadResult::Malformed},
        {"grown", [&] { TestRoot::WriteFile(StatePath(), whole + std::string(1 << 20, 'x')); },
         TrayChannel::ReadResult::Malformed},
        {"garbled", [&] { TestRoot::WriteFile(StatePath(), std::string(whole.size(), '\x01')); },
         TrayChannel::ReadResult::Malformed},
        {"a state byte out of range",
         [&]
         {
             std::string bad = whole;
             bad[8] = 2;
             TestRoot::WriteFile(StatePath(), bad);
         },
         TrayChannel::ReadResult::Malformed},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(StatePath().c_str(), 0600), 0); }, TrayChannel::ReadResult::Malformed},
        {"a link to a whole file",
         [&]
         {
             TestRoot::WriteFile(folder + "/elsewhere", whole);
             ASSERT_EQ(symlink((folder + "/elsewhere").c_str(), StatePath().c_str()), 0);
         },
         TrayChannel::ReadResult::Malformed},
        {"a folder", [&] { std::filesystem::create_directory(StatePath()); }, TrayChannel::ReadResult::Malformed},
    };
    for (const Case& c : cases)
    {
        std::filesystem::remove_all(StatePath());
        c.make();
        TrayChannel::States states{};
        std::string why;
        EXPECT_EQ(TrayChannel::ReadStates(folder, states, why), c.result) << c.name;
        if (c.result == TrayChannel::ReadResult::Read)
        {
            EXPECT_EQ(states, published) << c.name;
        }
        if (c.result == TrayChannel::ReadResult::Malformed)
        {
            EXPECT_FALSE(why.empty()) << c.name;
        }
    }
}

TEST_F(TrayChannelTest, TheStateFileIsReplacedWholeForTheGroupToRead)
{
    TrayChannel::States states{};
    std::string error;
    ASSERT_TRUE(TrayChannel::WriteStates(folder, states, error)) << error;
    // A reader that holds the old file open keeps reading the old whole file.
    int old = open(StatePath().c_str(), O_RDONLY);
    states[TRAY_SERVER_IN_TRANSITION] = true;
    ASSERT_TRUE(TrayChannel::WriteStates(folder, states, error)) << error;
    std::string before(TrayChannel::kStateFileSize, '\0');
    EXPECT_EQ(pread(old, before.data(), before.size(), 0), static_cast<ssize_t>(before.size()));
    close(old);
    TrayChannel::States seen{};
    std::string why;
    ASSERT_TRUE(TrayChannel::DecodeStates(before, seen, why)) << why;
    EXPECT_FALSE(seen[TRAY_SERVER_IN_TRANSITION]);
    ASSERT_EQ(TrayChannel::ReadStates(folder, seen, why), TrayChannel::ReadResult::Read);
    EXPECT_TRUE(seen[TRAY_SERVER_IN_TRANSITION]);

    struct stat st;
    ASSERT_EQ(stat(StatePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files += entry.path().filename().string().rfind(TrayChannel::kStateFileName, 0) == 0;
    EXPECT_EQ(files, 1u) << "no temporary file is left";
}
