// The turn's broadcast: what one turn of the server's loop sends to every console is handed to each
// console as one shared buffer, in the order it was sent with everything else; a console whose
// queue overflows is dropped while the others get every message, and the buffer is let go once
// the consoles have written it.
#include "NetServerTestSupport.h"

#include "ConsoleProtocol.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
class TurnBroadcastTest : public NetServerFixture
{
protected:
    void TearDown() override
    {
        NetServerFixture::TearDown();
        for (int fd : peers)
            close(fd);
    }

    // A logged-in console of the server over loopback TCP; the console's end goes to *pPeer.
    long Connect(int* pPeer, const std::string& dialNumber, long url, int nSendBuffer = 0)
    {
        auto [accepted, peer] = TcpPair();
        if (nSendBuffer > 0)
            setsockopt(accepted, SOL_SOCKET, SO_SNDBUF, &nSendBuffer, sizeof nSendBuffer);
        auto* connection = new CNetServerSocket(server.get());
        connection->Attach(accepted, "127.0.0.1");
        long id = Users().AddUser(connection);
        connection->SetUserID(id);
        EXPECT_TRUE(connection->StartListening());
        Users().AddLoginInfo(id, dialNumber, url);
        Users().SetUserType(RegularUser, id);
        peers.push_back(peer);
        *pPeer = peer;
        return id;
    }

    // Runs the sends as one turn of the server's loop.
    void OneTurn(const std::function<void()>& sends) { server->GetEventLoop()->RunAndWait(sends); }

    // A status change whose URL marks the message.
    static CNetMessage Marked(int marker)
    {
        ConsoleProtocol::SExtensionStatusChanged changed;
        changed.entries.push_back({marker, 1});
        CNetMessage message(ExtensionStatusChanged);
        ConsoleProtocol::Write(message, changed);
        return message;
    }
    static std::vector<int> Markers(const std::vector<CQWDMessage>& messages)
    {
        std::vector<int> markers;
        for (const CQWDMessage& message : messages)
        {
            ConsoleProtocol::SExtensionStatusChanged changed;
            ConsoleProtocol::Read(message, changed);
            markers.push_back(changed.entries.empty() ? -1 : static_cast<int>(changed.entries[0].url));
        }
        return markers;
    }
    void ToAll(int marker)
    {
        CNetMessage message = Marked(marker);
        std::list<long> failed;
        EXPECT_TRUE(Users().SendMessageToAllUsers(message, failed));
    }

    std::vector<int> peers;
};
} // namespace

// Messages to one console, to all but some, and from another thread keep their place among the
// turn's broadcasts.
TEST_F(TurnBroadcastTest, EveryConsoleGetsItsMessagesInTheOrderTheyWereSent)
{
    int fds[3];
    long ids[3];
    for (int i = 0; i < 3; ++i)
        ids[i] = Connect(&fds[i], std::to_string(201 + i), 11001 + i);
    OneTurn(
        [&]
        {
            ToAll(1);
            ToAll(2);
            CNetMessage one = Marked(3);
            Users().SendMessage(ids[0], one);
            ToAll(4);
            CNetMessage allButOne = Marked(5);
            std::list<long> failed;
            Users().SendMessageToAllUsersExceptFor({ids[1]}, allButOne, failed);
            ToAll(6);
            // Another thread's message while the turn's broadcast waits comes after it.
            std::thread other(
                [&]
                {
                    CNetMessage late = Marked(7);
                    Users().SendMessage(ids[2], late);
                });
            other.join();
            ToAll(8);
        });
    const std::vector<std::vector<int>> expected = {
        {1, 2, 3, 4, 5, 6, 8},
        {1, 2, 4, 6, 8},
        {1, 2, 4, 5, 6, 8, 7},
    };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Markers(ReadMessages(fds[i], expected[static_cast<size_t>(i)].size(), 5000)),
                  expected[static_cast<size_t>(i)])
            << "console " << i;
}

// Turns that broadcast more than a connection's queue holds: the console that stopped reading is
// dropped, the one that reads gets every message, and once it has, no console holds a byte.
TEST_F(TurnBroadcastTest, AConsoleWithAFullQueueIsDroppedWhileTheOthersGetEveryBroadcast)
{
    CNetConnectionSettings settings;
    settings.nMaxQueuedBytes = 1 << 20;
    CNetServerSocket::SetSettings(settings);
    int stalled = -1;
    long stalledId = Connect(&stalled, "201", 11001, 16 * 1024);
    int reading = -1;
    long readingId = Connect(&reading, "202", 11002);
    CRefPtr<CNetServerSocket> dropped = Users().GetConnection(stalledId);
    CRefPtr<CNetServerSocket> kept = Users().GetConnection(readingId);

    ConsoleProtocol::SHoldQueueStatusInfo hold;
    hold.queues = CString(std::string(20000, 'h'));
    CNetMessage big(HoldQueueStatusInfo);
    ConsoleProtocol::Write(big, hold);
    size_t nReceived = 0;
    for (int turn = 0; turn < 100; ++turn)
    {
        OneTurn(
            [&]
            {
                for (int i = 0; i < 10; ++i)
                {
                    std::list<long> failed;
                    Users().SendMessageToAllUsers(big, failed);
                }
            });
        nReceived += ReadMessages(reading, 10, 10000).size();
    }
    EXPECT_EQ(nReceived, 1000u);
    EXPECT_TRUE(WaitFor([&] { return dropped->HasEnded(); }));
    EXPECT_EQ(dropped->GetQueuedBytes(), 0u);
    EXPECT_FALSE(kept->IsStopped());
    EXPECT_TRUE(WaitFor([&] { return kept->GetQueuedBytes() == 0; }));
    EXPECT_FALSE(Users().HasTurnBroadcast());
}

// A burst of updates that follow one another with nothing between them reaches the consoles as one
// status message while the extensions keep rising; an extension at or below the last one, or a
// change of another kind, begins the next message, so each message lists an extension once, in
// ascending order, and every change keeps its place.
TEST_F(TurnBroadcastTest, ABurstOfExtensionUpdatesGoesOutAsFewMessagesInTheirOrder)
{
    int fd = -1;
    Connect(&fd, "201", 11001);
    auto extensions = [](std::vector<std::pair<int32_t, int32_t>> entries)
    { return SiteChange::Any(SiteChange::ExtensionStatus{std::move(entries)}); };
    SiteChange::LineStatus line;
    line.lineNumber = 7;
    line.status = 2;
    const SiteChangeSet changes = {
        extensions({{11001, 1}, {11004, 2}}), extensions({{11005, 1}}), extensions({{11005, 2}}),
        extensions({{11002, 1}}),             SiteChange::Any(line),    extensions({{11003, 1}}),
        extensions({{11006, 2}, {11007, 1}}),
    };
    OneTurn([&] { server->OnSiteChanges(changes); });

    std::vector<std::string> seen;
    for (const CQWDMessage& message : ReadMessages(fd, 5, 5000))
    {
        std::string text;
        if (message.GetId() == ExtensionStatusChanged)
        {
            ConsoleProtocol::SExtensionStatusChanged changed;
            ConsoleProtocol::Read(message, changed);
            for (const auto& entry : changed.entries)
                text += std::to_string(static_cast<long>(entry.url)) + "=" + std::to_string(entry.status) + " ";
        }
        else
            text = "line " + std::to_string(message.GetId());
        seen.push_back(text);
    }
    const std::vector<std::string> expected = {
        "11001=1 11004=2 11005=1 ",
        "11005=2 ",
        "11002=1 ",
        "line " + std::to_string(LineStatusChanged),
        "11003=1 11006=2 11007=1 ",
    };
    EXPECT_EQ(seen, expected);
}
