// The connection server on loopback: listening and its failure, the limit of 64 consoles, logins
// recorded with the extension's URL, an earlier session of the same extension logged out and
// without rights, connections that never log in and the lines they write, disconnections and
// shutdown.
#include "NetServerTestSupport.h"

#include "ConsoleProtocol.h"
#include "LoopbackSockets.h"

#include <algorithm>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ConsoleProtocol;

namespace
{
class NetServerTest : public NetServerFixture
{
protected:
    long IdOf(const std::string& ext) { return Users().GetUserIdFromDialNumber(ext); }

    // True when a request of the console reaches the dispatcher.
    bool Reaches(CTestConsole& console, long lUserId)
    {
        size_t before = server->Requests().size();
        console.Send(CQWDMessage(ConnectedUsersListRequest));
        return WaitFor(
            [&]
            {
                auto requests = server->Requests();
                for (size_t i = before; i < requests.size(); ++i)
                    if (requests[i].lUserId == lUserId)
                        return true;
                return false;
            },
            2000);
    }
};
} // namespace

TEST(NetServerListenTest, AListenFailureIsReportedAsAFailure)
{
    ProcessRoot();
    int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(taken, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    socklen_t length = sizeof address;
    getsockname(taken, reinterpret_cast<struct sockaddr*>(&address), &length);
    {
        CNetServer server(TestPermissions(), TestParts());
        EXPECT_FALSE(server.StartListening(ntohs(address.sin_port)));
        EXPECT_FALSE(server.IsStarted());
        EXPECT_FALSE(server.StartListening(70000));
        EXPECT_FALSE(server.IsStarted());
        EXPECT_TRUE(server.StartListening(0));
        EXPECT_TRUE(server.IsStarted());
    }
    close(taken);
    std::string log = ReadProcessLog();
    EXPECT_NE(log.find("Failed to bind socket: 0x62"), std::string::npos);
}

// Only logged-in consoles take the slots: a login beyond the maximum is refused and its connection
// closed while the others go on, connections that have not logged in do not count, an extension
// logging in again takes the place of its earlier session, and a slot that frees up takes a new
// console.
TEST_F(NetServerTest, OnlyLoggedInConsolesTakeTheSlots)
{
    CNetServerSettings settings;
    settings.nMaxConsoles = 2;
    server->SetSettings(settings);
    std::vector<std::unique_ptr<CRawTestConsole>> strangers;
    for (int i = 0; i < 4; ++i)
    {
        strangers.push_back(std::make_unique<CRawTestConsole>());
        ASSERT_TRUE(strangers.back()->Connect(port));
    }
    auto first = LoggedIn("201", "secret");
    auto second = LoggedIn("202", "pass202");
    ASSERT_TRUE(first && second);

    CRawTestConsole refused;
    ASSERT_TRUE(refused.Connect(port));
    SUserJoin join;
    join.version = kVersion;
    join.extension = "12345";
    join.password = "five";
    refused.SendRecord(join);
    EXPECT_TRUE(refused.WaitForClosed());
    EXPECT_EQ(IdOf("12345"), -1);
    EXPECT_TRUE(Reaches(*first, IdOf("201")));
    EXPECT_TRUE(Reaches(*second, IdOf("202")));
    EXPECT_NE(ReadProcessLog().find("(12345) is refused: the server holds its maximum of 2 consoles"),
              std::string::npos);

    auto again = LoggedIn("201", "secret");
    ASSERT_TRUE(again);
    EXPECT_TRUE(first->WaitForMessage(LogoutAfterRepeatAuthentication));

    second.reset();
    ASSERT_TRUE(WaitFor([&] { return Users().CountLoggedInUsersOtherThan("", -1) == 1; }));
    EXPECT_TRUE(LoggedIn("12345", "five"));
    for (auto& stranger : strangers)
        EXPECT_FALSE(stranger->IsClosed()) << "a connection before login waits apart";
}

// Connections that have not logged in are bounded per address and in all: the oldest of them makes
// room for a new one, so that strangers cannot keep a console out.
TEST_F(NetServerTest, ConnectionsBeforeLoginAreBoundedAndTheOldestMakesRoom)
{
    CNetServerSettings settings;
    settings.nMaxWaitingPerAddress = 3;
    settings.nMaxWaitingConnections = 5;
    server->SetSettings(settings);
    auto member = LoggedIn("201", "secret");
    ASSERT_TRUE(member);

    std::vector<int> fromTwo;
    for (int i = 0; i < 4; ++i)
        fromTwo.push_back(ConnectFrom("127.0.0.2", port));
    EXPECT_TRUE(WaitForEnd(fromTwo[0])) << "the oldest from the same address made room";
    std::vector<int> fromThree;
    for (int i = 0; i < 2; ++i)
        fromThree.push_back(ConnectFrom("127.0.0.3", port));
    int fromFour = ConnectFrom("127.0.0.4", port);
    EXPECT_TRUE(WaitForEnd(fromTwo[1])) << "the oldest of all made room";
    EXPECT_FALSE(WaitForEnd(fromTwo[2], 200));
    EXPECT_FALSE(WaitForEnd(fromThree[0], 0));
    EXPECT_FALSE(WaitForEnd(fromFour, 0));
    EXPECT_TRUE(member->IsConnected()) << "a logged-in console is no candidate";
    EXPECT_TRUE(LoggedIn("202", "pass202"));
    EXPECT_NE(ReadProcessLog().find("Too many connections have not logged in: closed 1 of them"), std::string::npos);
    for (int fd : fromTwo)
        close(fd);
    for (int fd : fromThree)
        close(fd);
    close(fromFour);
}

TEST_F(NetServerTest, LoginsAreRecordedWithTheExtensionsURL)
{
    site.SetResources({ResourceEntry("Reception", "11001", "201", RT_LEXT)});
    server->SetSiteState(&site);
    auto reception = LoggedIn("201", "secret");
    auto notAtThePbx = LoggedIn("12345", "five");
    ASSERT_TRUE(reception && notAtThePbx);
    long url = -1;
    EXPECT_TRUE(Users().GetURLForID(IdOf("201"), url));
    EXPECT_EQ(url, 11001);
    EXPECT_FALSE(Users().GetURLForID(IdOf("12345"), url)) << "an extension the PBX does not list has URL 0";
    EXPECT_EQ(Users().GetUserType(IdOf("12345")), RegularUser);
    EXPECT_EQ(Users().GetConnectedRegularUsersList(), "11001|0");
}

// The earlier session is told to log out, loses its login and its rights, and has to log in again
// in time like any new connection.
TEST_F(NetServerTest, ASecondLoginOfTheSameExtensionLogsTheFirstOut)
{
    CNetServerSettings settings;
    settings.nLoginTimeoutMs = 1500;
    server->SetSettings(settings);
    auto first = LoggedIn("201", "secret");
    ASSERT_TRUE(first);
    long firstId = IdOf("201");
    ASSERT_TRUE(Reaches(*first, firstId));

    auto second = LoggedIn("201", "secret");
    ASSERT_TRUE(second);
    EXPECT_TRUE(first->WaitForMessage(LogoutAfterRepeatAuthentication));
    EXPECT_TRUE(second->NoMessage(LogoutAfterRepeatAuthentication, 200));
    long secondId = IdOf("201");
    EXPECT_NE(secondId, firstId);
    EXPECT_EQ(Users().GetUserType(firstId), UnknownUser);
    EXPECT_EQ(Users().CountUsersWithDialNumber("201"), 1);
    EXPECT_FALSE(Reaches(*first, firstId)) << "the logged-out session has no rights";
    EXPECT_TRUE(Reaches(*second, secondId));

    EXPECT_TRUE(first->WaitForDisconnect()) << "and is closed when it does not log in again";
    EXPECT_TRUE(second->IsConnected());
}

TEST_F(NetServerTest, ConnectionsThatDoNotLogInInTimeAreClosed)
{
    CNetServerSettings settings;
    settings.nLoginTimeoutMs = 300;
    server->SetSettings(settings);
    auto member = LoggedIn("201", "secret");
    ASSERT_TRUE(member);
    CRawTestConsole idle;
    ASSERT_TRUE(idle.Connect(port));
    EXPECT_TRUE(idle.WaitForClosed());
    EXPECT_TRUE(member->IsConnected());
    EXPECT_TRUE(Reaches(*member, IdOf("201")));
    EXPECT_EQ(Users().GetUsersCount(), 1);
}

TEST_F(NetServerTest, ConsolesThatLeaveAreRemoved)
{
    auto console = LoggedIn("201", "secret");
    ASSERT_TRUE(console);
    ASSERT_EQ(Users().GetUsersCount(), 1);
    console->Close();
    EXPECT_TRUE(WaitFor([&] { return Users().GetUsersCount() == 0; }));
}

TEST_F(NetServerTest, DisconnectingAUser)
{
    auto console = LoggedIn("201", "secret");
    ASSERT_TRUE(console);
    CNetMessage message(ServerConnectionEvent);
    EXPECT_FALSE(server->SendMessageToUser(message, -1));
    EXPECT_TRUE(server->DisconnectUser(IdOf("201")));
    ASSERT_TRUE(console->WaitForDisconnect());
    EXPECT_EQ(console->GetDisconnectReason(), QWDDisconnectByServer);
    EXPECT_EQ(Users().GetUsersCount(), 0);
}

TEST_F(NetServerTest, StopTellsTheConsolesAndEndsEveryConnection)
{
    auto member = LoggedIn("201", "secret");
    ASSERT_TRUE(member);
    CRawTestConsole stranger;
    ASSERT_TRUE(stranger.Connect(port));
    ASSERT_TRUE(WaitFor([&] { return Users().GetUsersCount() == 2; }));
    server.reset();
    ASSERT_TRUE(member->WaitForDisconnect());
    EXPECT_EQ(member->GetDisconnectReason(), QWDDisconnectServerClosed);
    EXPECT_TRUE(stranger.WaitForClosed());
    EXPECT_TRUE(stranger.Messages().empty()) << "a connection that has not logged in is told nothing";
    EXPECT_EQ(Users().GetUsersCount(), 0);
    CRawTestConsole late;
    EXPECT_FALSE(late.Connect(port)) << "no longer listening";
}

// A console that stopped reading holds up neither the others nor the shutdown: the last words to
// it get a short time, not the send time-out.
TEST_F(NetServerTest, StopDoesNotWaitForAConsoleThatStoppedReading)
{
    CNetConnectionSettings settings;
    settings.nSendTimeoutMs = 600000;
    settings.nLongSendTimeoutMs = 600000;
    settings.nMaxQueuedBytes = 64u << 20;
    settings.nCloseFlushMs = 100;
    CNetServerSocket::SetSettings(settings);
    CRawTestConsole stalled;
    ASSERT_TRUE(stalled.Connect(port, false, 4096));
    SUserJoin join;
    join.version = kVersion;
    join.extension = "201";
    join.password = "secret";
    stalled.SendRecord(join);
    ASSERT_TRUE(WaitFor([&] { return Users().GetUserType(1) == RegularUser; }));
    auto reading = LoggedIn("202", "pass202");
    ASSERT_TRUE(reading);

    ConsoleProtocol::SHoldQueueStatusInfo queues;
    queues.queues = CString(std::string(1 << 20, 'h'));
    CNetMessage big(HoldQueueStatusInfo);
    ConsoleProtocol::Write(big, queues);
    for (int i = 0; i < 24; ++i)
        server->SendMessageToAllUsers(big);
    ConsoleProtocol::SServerConnectionEvent event;
    event.code = 2;
    CNetMessage last(ServerConnectionEvent);
    ConsoleProtocol::Write(last, event);
    server->SendMessageToAllUsers(last);
    EXPECT_TRUE(reading->WaitForMessage(ServerConnectionEvent, nullptr, 30000));
    server.reset();
    EXPECT_TRUE(reading->WaitForDisconnect());
    EXPECT_TRUE(stalled.WaitForClosed());
}

// Strangers that connect again and again from one address and send bytes that are no message
// write one line for the address, not one per connection; another address has its own line.
TEST_F(NetServerTest, ConnectionsBeforeLoginWriteALinePerCauseAndAddress)
{
    auto lines = [this]
    {
        const std::string log = ReadProcessLog();
        return std::count(log.begin(), log.end(), '\n');
    };
    auto strangers = [this](const std::string& address)
    {
        for (int i = 0; i < 5; ++i)
        {
            int fd = ConnectFrom(address, port);
            ASSERT_GE(fd, 0);
            const char junk[] = "\xff\xff\xff\x7f no message at all";
            ASSERT_EQ(send(fd, junk, sizeof junk - 1, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof junk - 1));
            EXPECT_TRUE(WaitForEnd(fd)) << "the connection is closed";
            close(fd);
        }
    };
    const auto before = lines();
    strangers("127.0.4.1");
    const auto afterFirst = lines();
    strangers("127.0.4.2");
    const auto afterSecond = lines();
    EXPECT_EQ(afterFirst - before, 1) << ReadProcessLog();
    EXPECT_EQ(afterSecond - afterFirst, 1) << ReadProcessLog();
}
