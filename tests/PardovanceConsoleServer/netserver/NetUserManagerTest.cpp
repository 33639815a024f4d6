// The user registry: ids, the send rule by user type, login lookups, user lists, premature users by
// id, queued sends in order, and the fan-out: one encoding shared by every console, and a console
// that stops reading dropped while the others keep receiving.
#include "NetServerTestSupport.h"

#include "BuiltInAdminLogin.h"
#include "ConsoleProtocol.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Tests the registry without a server: connections are made by hand over loopback pairs and served
// by the fixture's own event loop. A login is written straight into the registry, with no password
// exchanged.
class NetUserManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ProcessRoot();
        CNetServerSocket::SetSettings(CNetConnectionSettings());
        owned = std::make_unique<CNetUserManager>();
        users = owned.get();
        // The loop already runs when the registry gets it, so queued sends and connections have a
        // thread to work on from the start.
        ASSERT_TRUE(loop.Start());
        users->SetLoop(&loop);
    }
    void TearDown() override
    {
        // The registry goes first, while the loop it points to still runs; then the loop stops,
        // and the consoles' ends are closed last.
        owned.reset();
        loop.Stop();
        for (int fd : peers)
            close(fd);
        CNetServerSocket::SetSettings(CNetConnectionSettings());
    }

    // A registered connection over loopback TCP; the console's end of it goes to *pPeer.
    long Connect(int* pPeer = nullptr, int nSendBuffer = 0)
    {
        auto [accepted, peer] = TcpPair();
        // A small send buffer makes the kernel take little for a console that does not read, so
        // the connection's own queue starts to fill early.
        if (nSendBuffer > 0)
            setsockopt(accepted, SOL_SOCKET, SO_SNDBUF, &nSendBuffer, sizeof nSendBuffer);
        auto* connection = new CNetServerSocket(nullptr, &loop);
        connection->Attach(accepted, "127.0.0.1");
        // The id comes from the registry and is given to the connection before it starts
        // listening, so nothing is read from the console while the connection has no id.
        long id = users->AddUser(connection);
        connection->SetUserID(id);
        EXPECT_TRUE(connection->StartListening());
        peers.push_back(peer);
        if (pPeer)
            *pPeer = peer;
        return id;
    }

    // A login has two parts, the extension with its URL and the user type. The type opens the way
    // for ordinary messages, so a test that leaves it out gets only login-phase ones.
    void LogIn(long id, const std::string& dialNumber, long url)
    {
        users->AddLoginInfo(id, dialNumber, url);
        users->SetUserType(RegularUser, id);
    }

    // A connection event with its code.
    static CNetMessage Event(int code)
    {
        ConsoleProtocol::SServerConnectionEvent event;
        event.code = code;
        CNetMessage message(ServerConnectionEvent);
        ConsoleProtocol::Write(message, event);
        return message;
    }
    // A hold-queue report of the given length.
    static CNetMessage HoldQueues(size_t length)
    {
        ConsoleProtocol::SHoldQueueStatusInfo hold;
        hold.queues = CString(std::string(length, 'h'));
        CNetMessage message(HoldQueueStatusInfo);
        ConsoleProtocol::Write(message, hold);
        return message;
    }
    // The reverse of Event: reads the code back, so that a test can tell which of several like
    // messages arrived.
    template <class M> static int EventCode(const M& message)
    {
        ConsoleProtocol::SServerConnectionEvent event;
        ConsoleProtocol::Read(message, event);
        return event.code;
    }

    CNetEventLoop loop;
    std::unique_ptr<CNetUserManager> owned;
    // Plain alias of owned for the tests, valid until TearDown resets the owner.
    CNetUserManager* users = nullptr;
    // The consoles' ends of the pairs. TearDown closes them, so a test must not close one itself.
    std::vector<int> peers;
};
} // namespace

TEST_F(NetUserManagerTest, IdsGrowAndAreNeverReused)
{
    EXPECT_EQ(users->AddUser(nullptr), 1);
    EXPECT_EQ(users->AddUser(nullptr), 2);
    EXPECT_TRUE(users->RemoveUser(1));
    // Id 1 is free again here, yet the next user gets 3: a late reference to a departed user
    // cannot hit a newer one.
    EXPECT_EQ(users->AddUser(nullptr), 3);
    EXPECT_FALSE(users->RemoveUser(1));
    EXPECT_FALSE(users->RemoveUser(0));
    EXPECT_EQ(users->GetUserIds(), (std::vector<long>{2, 3}));
    // An unknown id yields a record with id 0, which is no user's id since counting starts at 1.
    // Other tests use this to see that a user is gone.
    EXPECT_EQ(users->GetUserFromId(7).m_lId, 0);
}

TEST_F(NetUserManagerTest, ConnectionsThatHaveNotLoggedInGetOnlyLoginPhaseMessages)
{
    int peer = -1;
    long id = Connect(&peer);
    ConsoleProtocol::SExtensionStatusChanged changed;
    changed.entries = {{11001, 1}};
    CNetMessage status(ExtensionStatusChanged);
    ConsoleProtocol::Write(status, changed);
    CNetMessage invalid(InvalidUserName);
    EXPECT_EQ(users->SendMessage(id, status), 1) << "held back, and still a success";
    EXPECT_EQ(users->SendMessage(id, invalid), 1);
    // The status was sent first, so finding InvalidUserName at the front shows that the status
    // never went onto the wire.
    auto received = ReadMessages(peer, 1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].GetId(), InvalidUserName);

    LogIn(id, "201", 11001);
    // The same message to the same connection now passes; only the login and user type have
    // changed.
    EXPECT_EQ(users->SendMessage(id, status), 1);
    received = ReadMessages(peer, 1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].GetId(), ExtensionStatusChanged);

    // A record without a connection fails and is removed.
    long without = users->AddUser(nullptr);
    LogIn(without, "203", 11003);
    EXPECT_EQ(users->SendMessage(without, status), 0);
    EXPECT_EQ(users->GetUserFromId(without).m_lId, 0);
    EXPECT_EQ(users->SendMessage(999, status), 0) << "an unknown id";
}

TEST_F(NetUserManagerTest, LoginLookupsAndLists)
{
    long first = users->AddUser(nullptr);
    long second = users->AddUser(nullptr);
    long third = users->AddUser(nullptr);
    long stranger = users->AddUser(nullptr);
    LogIn(first, "201", 11001);
    LogIn(second, "205", 12005);
    LogIn(third, "201", 11001);

    // Two records share extension 201 and URL 11001. The lookup by URL finds the lower id, the
    // lookup by dial number the higher one, and the list of ids runs from newest to oldest.
    EXPECT_EQ(users->GetUserIdFromURL(11001), first) << "the earlier of two";
    EXPECT_EQ(users->GetUserIdFromDialNumber("201"), third) << "the later of two";
    EXPECT_EQ(users->GetUserIdsWithDialNumber("201"), (std::vector<long>{third, first}));
    EXPECT_EQ(users->CountUsersWithDialNumber("201"), 2);
    EXPECT_EQ(users->GetUserIdFromURL(11009), -1);
    long url = -1;
    // A failed lookup still writes its output: url goes from -1 to 0 here, and the dial number
    // below from "x" to empty.
    EXPECT_FALSE(users->GetURLForID(stranger, url));
    EXPECT_EQ(url, 0);
    CString dial("x");
    EXPECT_FALSE(users->GetDialNumberForID(stranger, dial));
    EXPECT_EQ(dial, "");

    // The URLs stand in the order of the ids, and an extension logged in twice is listed twice.
    EXPECT_EQ(users->GetConnectedRegularUsersList(), "11001|12005|11001");
    // Logging out undoes both parts of LogIn; the record itself stays in the registry.
    users->RemoveLoginInfo(third);
    users->SetUserType(UnknownUser, third);
    EXPECT_EQ(users->GetConnectedRegularUsersList(), "11001|12005");
    long admin = users->AddUser(nullptr);
    // The administrator has URL 0, so the list names it by its login name instead of a number.
    const std::string adminName = BuiltInLogin().m_szUserName.str();
    LogIn(admin, adminName, 0);
    EXPECT_EQ(users->GetConnectedRegularUsersList(), "11001|12005|" + adminName);
    EXPECT_EQ(users->GetConnectedTSPUsersList(), "");
}

// Only consoles that logged in wait for their loads: a connection that has not logged in is no
// console. (Every connection was marked, and each logged "Extension not found" at the link's return.)
TEST_F(NetUserManagerTest, PrematureUsersAreNamedById)
{
    long a = users->AddUser(nullptr);
    long b = users->AddUser(nullptr);
    long stranger = users->AddUser(nullptr);
    LogIn(a, "201", 11001);
    LogIn(b, "202", 11002);
    users->AddPrematureUser(b);
    EXPECT_EQ(users->GetPrematureUsers(), (std::vector<long>{b}));
    users->MarkAllConnectedUsersAsPremature();
    std::vector<long> premature = users->GetPrematureUsers();
    // The user b was marked already and still appears once, and a comes before it although it was
    // marked later.
    EXPECT_EQ(premature, (std::vector<long>{a, b}));
    EXPECT_FALSE(users->IsPrematureUser(stranger));
    // One logged out meanwhile waits for nothing.
    users->AddPrematureUser(stranger);
    EXPECT_EQ(users->GetPrematureUsers(), (std::vector<long>{a, b}));
    // A user that leaves meanwhile is simply no longer there.
    users->RemoveUser(a);
    // The list was taken before a left, so this also unmarks an id that no longer exists, which
    // must do no harm.
    for (long id : premature)
        users->UnmarkPrematureUser(id);
    EXPECT_TRUE(users->GetPrematureUsers().empty());
    EXPECT_FALSE(users->IsPrematureUser(b));
}

TEST_F(NetUserManagerTest, QueuedSendsArriveInOrder)
{
    int peer = -1;
    long id = Connect(&peer);
    LogIn(id, "201", 11001);
    for (int i = 0; i < 200; ++i)
    {
        CNetMessage message = Event(i);
        // Odd codes go to the one user and even codes to all. Both ways must share one queue
        // order, or the codes would not arrive as 0, 1, 2 up to 199.
        if (i % 2)
            users->PostSendMessageToUser(id, message);
        else
            users->PostSendMessageToAllUsers(message);
    }
    auto received = ReadMessages(peer, 200);
    ASSERT_EQ(received.size(), 200u);
    for (int i = 0; i < 200; ++i)
    {
        EXPECT_EQ(EventCode(received[static_cast<size_t>(i)]), i);
    }
}

TEST_F(NetUserManagerTest, BroadcastsReachEveryoneButTheExcluded)
{
    int peers3[3];
    long ids[3];
    for (int i = 0; i < 3; ++i)
    {
        ids[i] = Connect(&peers3[i]);
        LogIn(ids[i], std::to_string(201 + i), 11001 + i);
    }
    CNetMessage first = Event(1);
    std::list<long> failed;
    EXPECT_TRUE(users->SendMessageToAllUsersExceptFor({ids[1]}, first, failed));
    CNetMessage second = Event(2);
    EXPECT_TRUE(users->SendMessageToAllUsers(second, failed));
    EXPECT_TRUE(failed.empty());
    for (int i = 0; i < 3; ++i)
    {
        // The excluded console is asked for one message and must get code 2. Had the first event
        // reached it, either the count or the code would be wrong.
        auto received = ReadMessages(peers3[i], i == 1 ? 1 : 2, 5000);
        ASSERT_EQ(received.size(), i == 1 ? 1u : 2u) << i;
        EXPECT_EQ(EventCode(received.back()), 2);
    }
}

// A console that stops reading fills its own queue and is dropped; the others get every message,
// and no broadcast waits for the stalled console.
TEST_F(NetUserManagerTest, AConsoleThatStopsReadingIsDroppedAndTheOthersKeepReceiving)
{
    CNetConnectionSettings settings;
    // The limit is 1,048,576 bytes, which about 52 of the 20,000-character reports fill. The 1000
    // sent below come to some 20 MB, far more than queue and socket buffers take for a console
    // that never reads.
    settings.nMaxQueuedBytes = 1 << 20;
    CNetServerSocket::SetSettings(settings);
    int stalled = -1;
    long stalledId = Connect(&stalled, 16 * 1024);
    LogIn(stalledId, "201", 11001);
    int reading = -1;
    long readingId = Connect(&reading);
    LogIn(readingId, "202", 11002);
    // Held from before the drop, so that its state can still be asked once the registry has let
    // the connection go.
    CRefPtr<CNetServerSocket> dropped = users->GetConnection(stalledId);

    CNetMessage big = HoldQueues(20000);
    size_t nReceived = 0;
    for (int round = 0; round < 100; ++round)
    {
        // Ten reports are about 200,000 bytes, well under the limit, and they are read before the
        // next ten. The reading console therefore never comes near being dropped itself.
        for (int i = 0; i < 10; ++i)
        {
            std::list<long> failed;
            users->SendMessageToAllUsers(big, failed);
        }
        nReceived += ReadMessages(reading, 10, 10000).size();
    }
    // 100 rounds of 10 messages: the reading console missed none while the other one stalled and
    // was dropped.
    EXPECT_EQ(nReceived, 1000u);
    EXPECT_TRUE(WaitFor([&] { return dropped->IsStopped(); }));
    EXPECT_FALSE(users->GetConnection(readingId)->IsStopped());
}

// A console whose socket takes nothing for longer than the send time-out is dropped.
TEST_F(NetUserManagerTest, AStalledWriteEndsTheConnection)
{
    CNetConnectionSettings settings;
    settings.nSendTimeoutMs = 200;
    settings.nLongSendTimeoutMs = 200;
    // The 16 messages of 1 MiB stay far below this limit of 64 MiB, so a full queue cannot be what
    // ends the connection; only the 200 ms time-out can.
    settings.nMaxQueuedBytes = 64u << 20;
    CNetServerSocket::SetSettings(settings);
    int stalled = -1;
    long id = Connect(&stalled, 16 * 1024);
    LogIn(id, "201", 11001);
    CRefPtr<CNetServerSocket> connection = users->GetConnection(id);
    CNetMessage big = HoldQueues(1 << 20);
    for (int i = 0; i < 16; ++i)
        users->SendMessage(id, big);
    // Being stopped and having ended are separate states, so the test waits for each in turn.
    EXPECT_TRUE(WaitFor([&] { return connection->IsStopped(); }));
    EXPECT_TRUE(WaitFor([&] { return connection->HasEnded(); }));
}

TEST_F(NetUserManagerTest, RemovingAUserClosesItsConnectionAfterItsLastMessages)
{
    int peer = -1;
    long id = Connect(&peer);
    LogIn(id, "201", 11001);
    CNetMessage goodbye(QWDServerDisconnectClient);
    // The message is queued before the removal, which must let it go out and not discard it with
    // the connection.
    users->SendMessage(id, goodbye);
    EXPECT_TRUE(users->RemoveUser(id));
    // Asks for two although one is expected, so that the read goes on past the message until the
    // stream ends or five seconds are over.
    auto received = ReadMessages(peer, 2, 5000);
    ASSERT_EQ(received.size(), 1u) << "the queued message is delivered, then the stream ends";
    EXPECT_EQ(received[0].GetId(), QWDServerDisconnectClient);
}
