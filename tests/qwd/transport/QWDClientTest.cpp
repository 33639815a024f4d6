// The client connection against a scripted server on 127.0.0.1: connect and close, messages back
// to back and split, the transport messages, pings, every disconnect reason, and input over the
// limits, which ends the connection without taking the memory it announces.
#include "QWDClient.h"
#include "AllocationWatch.h"
#include "Archive.h"
#include "LoopbackServer.h"
#include "QWDMessagePump.h"
#include "TestRoot.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
using Bytes = std::vector<uint8_t>;

// The library logs into this root's Logs folder.
TestRoot g_root;

// A client that records what it is told, in order, and then passes it on to an optional handler,
// so one test can check the record while another acts from inside the notification.
class CTestClient : public CQWDClient
{
public:
    // The connection is closed here and not left to the base class: once this destructor has
    // finished, virtual calls no longer reach the overrides below.
    ~CTestClient() override
    {
        CloseConnection(true);
        CleanUp();
    }

    void OnMessage(CQWDMessage& message) override
    {
        // Recorded before the handler runs, so a handler can tell the first message by a list size
        // of 1.
        m_messages.push_back(message);
        // A copy: the handler may delete this client.
        auto handler = m_onMessage;
        if (handler)
            handler(message);
    }
    void OnDisconnect(QWDClientDisconnection eReason) override
    {
        m_disconnects.push_back(eReason);
        // Copied for the same reason as in OnMessage: deleting the client destroys m_onDisconnect,
        // and the function must outlive its own call.
        auto handler = m_onDisconnect;
        if (handler)
            handler(eReason);
    }

    // Also waits until the server has accepted. Before that the server has no client descriptor,
    // and a Send right after connecting would fail.
    bool Connect(CLoopbackServer& server, bool bQuiet = true)
    {
        return OpenConnection("127.0.0.1", server.Port(), bQuiet) && server.WaitForClient();
    }

    std::vector<CQWDMessage> m_messages;
    std::vector<QWDClientDisconnection> m_disconnects;
    std::vector<long> m_pings;
    std::function<void(CQWDMessage&)> m_onMessage;
    std::function<void(QWDClientDisconnection)> m_onDisconnect;
    // With this set, pings are timed by m_dwTick instead of the real clock, so a test can choose
    // both ends of the interval.
    bool m_bFakeTick = false;
    DWORD m_dwTick = 0;

protected:
    void OnPing(long lMilliseconds) override { m_pings.push_back(lMilliseconds); }
    DWORD GetPingTickCount() const override
    {
        return m_bFakeTick ? m_dwTick : CQWDClient::GetPingTickCount();
    }
};

// Runs the library's messages on this thread until the condition holds.
template <class Condition> bool PumpUntil(Condition condition, int timeoutMs = 10000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before anything is pumped, so one that already holds returns without
    // running a message.
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QWDPumpMessages(20);
    }
    return true;
}

// Gives the client a chance to do something it should not: runs whatever is already queued.
void PumpAWhile()
{
    for (int i = 0; i < 5; ++i)
        QWDPumpMessages(10);
}

// The bytes of a message as the server sends it. A client ends each message with 07 07 07, which
// the server's form does not have, so the last three bytes of the stored form are dropped. The
// parameter is a copy, so constants and temporaries can be passed.
Bytes ServerForm(CQWDMessage message)
{
    CMemFile file;
    {
        // The inner scope destroys the archive before the file gives up its bytes, so nothing the
        // archive may still hold back is missing from them.
        CArchive ar(&file, CArchive::store);
        message.Serialize(ar);
    }
    Bytes bytes = file.Detach();
    bytes.resize(bytes.size() - 3);
    return bytes;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Binds to port 0 to learn a port that is free at the moment, then closes the socket without ever
// listening on it, so that a connect to it is refused.
int ClosedPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

std::string LogText()
{
    char exe[4096];
    // readlink does not terminate its result, so the string is built from the returned length. The
    // log file is named after the running executable; if the link cannot be read the name is
    // empty.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string name = n > 0 ? std::string(exe, static_cast<size_t>(n)) : "";
    name = name.substr(name.find_last_of('/') + 1);
    return TestRoot::ReadFile(g_root / ("opt/halvendrix/Logs/" + name + ".log"));
}
} // namespace

TEST(QWDClient, ConnectingToAClosedPortFailsWithoutADisconnect)
{
    CTestClient client;
    int port = ClosedPort();
    EXPECT_FALSE(client.OpenConnection("127.0.0.1", port, false));
    EXPECT_FALSE(client.IsConnected());
    // Names under .invalid are reserved and never resolve, so this fails in the lookup, before any
    // connect.
    EXPECT_FALSE(client.OpenConnection("no-such-host.invalid", port, true));
    // 70000 is above 65535. Cut down to 16 bits it would become 4464 and might reach some other
    // service, so it must be refused as it is.
    EXPECT_FALSE(client.OpenConnection("127.0.0.1", 70000, true));
    // OnDisconnect belongs to connections that were established; a failed opening is reported by
    // the return value alone.
    EXPECT_TRUE(client.m_disconnects.empty());
    std::string expected = "trying to connect client to 127.0.0.1 port " + std::to_string(port);
    // The log is read repeatedly, since its lines may reach the file after OpenConnection has
    // returned.
    EXPECT_TRUE(WaitFor(
        [&]
        {
            std::string log = LogText();
            return log.find(expected) != std::string::npos &&
                   log.find("connection failed") != std::string::npos;
        }));
}

TEST(QWDClient, AnOrderlyCloseTellsTheServerAndTheClientCanReconnect)
{
    CLoopbackServer server;
    CTestClient client;
    ASSERT_TRUE(client.Connect(server, false));
    EXPECT_TRUE(client.IsConnected());

    client.CloseConnection(false);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.m_disconnects, std::vector<QWDClientDisconnection>{QWDDisconnectLocal});
    ASSERT_TRUE(server.WaitForPeerClosed());
    // The layout is a 4-byte little-endian id, here -4, a 4-byte count of elements, here 0, and
    // the three closing bytes. A client message without elements is therefore 11 bytes long.
    EXPECT_EQ(ToHex(server.Received()), "FC FF FF FF 00 00 00 00 07 07 07");

    // Closing an unconnected client sends and calls nothing; cleaning up twice is harmless.
    client.CloseConnection(false);
    client.CleanUp();
    client.CleanUp();
    EXPECT_EQ(client.m_disconnects.size(), 1u);

    // A new server is needed because each one accepts a single client; the client object is the
    // same, which is the point of the test.
    CLoopbackServer second;
    ASSERT_TRUE(client.Connect(second));
    EXPECT_TRUE(client.IsConnected());
    client.CloseConnection(true);
    EXPECT_FALSE(client.IsConnected());
    // A quiet close still calls OnDisconnect; it is quiet only towards the server.
    EXPECT_EQ(client.m_disconnects.size(), 2u);
    ASSERT_TRUE(second.WaitForPeerClosed());
    EXPECT_TRUE(second.Received().empty()) << "a quiet close sends nothing";
}

TEST(QWDClient, OpeningOverAConnectionClosesItFirst)
{
    CLoopbackServer first, second;
    CTestClient client;
    ASSERT_TRUE(client.Connect(first));
    // Opening while connected closes the old connection as a local disconnect. The first server
    // still gets the closing message, although that connection was opened with the quiet flag.
    ASSERT_TRUE(client.OpenConnection("127.0.0.1", second.Port(), false));
    EXPECT_EQ(client.m_disconnects, std::vector<QWDClientDisconnection>{QWDDisconnectLocal});
    ASSERT_TRUE(first.WaitForPeerClosed());
    EXPECT_EQ(ToHex(first.Received()), "FC FF FF FF 00 00 00 00 07 07 07");
    EXPECT_TRUE(second.WaitForClient());
    EXPECT_TRUE(client.IsConnected());
}

TEST(QWDClient, ReceivesMessagesBackToBackAndSplit)
{
    CLoopbackServer server;
    CTestClient client;
    ASSERT_TRUE(client.Connect(server));

    CQWDMessage first(ExtensionStatusChanged);
    first.Add(1);
    first.Add(11001L);
    first.Add(3);
    CQWDMessage second(CallerId);
    second.Add(CString("Reception"));
    // 400 characters do not fit the one-byte length that short texts use, so this text also covers
    // the longer length form.
    second.Add(CString(std::string(400, '5')));
    second.Add(21001);
    second.Add(1);
    CQWDMessage third(InitialLoadFinished);
    // All three go out in a single buffer, so the client must find the borders itself from the
    // element counts and lengths.
    ASSERT_TRUE(server.Send(Cat({ServerForm(first), ServerForm(second), ServerForm(third)})));
    ASSERT_TRUE(PumpUntil([&] { return client.m_messages.size() == 3; }));
    EXPECT_EQ(client.m_messages[0].GetId(), ExtensionStatusChanged);
    long url = 0;
    // Positions count from 0, so 1 is the second element, 11001.
    client.m_messages[0].GetAt(1, url);
    EXPECT_EQ(url, 11001);
    CString number;
    client.m_messages[1].GetAt(1, number);
    EXPECT_EQ(number.GetLength(), 400);
    EXPECT_EQ(client.m_messages[2].GetNbElements(), 0);

    // A message whose second half comes later is handed out once, whole.
    Bytes split = Cat({ServerForm(third), ServerForm(second)});
    // The cut lies 200 bytes into the second message. Its header and first text take 19 bytes and
    // the prefix of the long text 4 more, so the cut falls inside the 400 characters.
    size_t firstPart = ServerForm(third).size() + 200;
    ASSERT_TRUE(server.Send(Bytes(split.begin(), split.begin() + static_cast<long>(firstPart))));
    ASSERT_TRUE(PumpUntil([&] { return client.m_messages.size() == 4; }));
    // Gives the half message a chance to be handed out too early; the count must remain at 4.
    PumpAWhile();
    EXPECT_EQ(client.m_messages.size(), 4u);
    ASSERT_TRUE(server.Send(Bytes(split.begin() + static_cast<long>(firstPart), split.end())));
    ASSERT_TRUE(PumpUntil([&] { return client.m_messages.size() == 5; }));
    // Comparing the stored form of both messages covers the id and every element in one check,
    // including the text that was cut.
    EXPECT_EQ(ToHex(ServerForm(client.m_messages[4])), ToHex(ServerForm(second)));
    EXPECT_TRUE(client.IsConnected());
    EXPECT_TRUE(client.m_disconnects.empty());
}

TEST(QWDClient, TransportMessagesEndTheConnectionOrReachTheOwner)
{
    struct Case
    {
        long id;
        bool bEnds;
        QWDClientDisconnection eReason;
    };
    // The first two ids end the connection, each with its own reason. The third is passed to the
    // owner like an application message, so its reason is not looked at.
    const Case cases[] = {
        {QWDServerClose, true, QWDDisconnectServerClosed},
        {QWDServerDisconnectClient, true, QWDDisconnectByServer},
        {QWDClientDisconnect, false, QWDDisconnectLocal},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        CLoopbackServer server;
        CTestClient client;
        ASSERT_TRUE(client.Connect(server));
        // An application message right behind the transport message.
        ASSERT_TRUE(
            server.Send(Cat({ServerForm(CQWDMessage(c.id)), ServerForm(CQWDMessage(IsServerAlive))})));
        if (c.bEnds)
        {
            ASSERT_TRUE(PumpUntil([&] { return !client.m_disconnects.empty(); }));
            // The application message was sent in the same buffer, so it may already have been
            // read. Pumping on shows that it is dropped once the end has been reported.
            PumpAWhile();
            EXPECT_EQ(client.m_disconnects, std::vector<QWDClientDisconnection>{c.eReason});
            EXPECT_FALSE(client.IsConnected());
            EXPECT_TRUE(client.m_messages.empty()) << "nothing after the end reaches the owner";
            EXPECT_TRUE(server.WaitForPeerClosed());
        }
        else
        {
            // Both messages must arrive and in the order sent, with the connection still open.
            ASSERT_TRUE(PumpUntil([&] { return client.m_messages.size() == 2; }));
            EXPECT_EQ(client.m_messages[0].GetId(), QWDClientDisconnect);
            EXPECT_TRUE(client.IsConnected());
        }
    }
}

TEST(QWDClient, PingClientIsEchoedByteForByte)
{
    CLoopbackServer server;
    CTestClient client;
    ASSERT_TRUE(client.Connect(server));
    // The header announces four elements: a number of 8 bytes (42), the text "ok", a buffer of 2
    // bytes and another 8-byte value. The buffer holds 07 07, which must come back as data and not
    // be taken for the closing bytes.
    Bytes ping = Hex("FD FF FF FF 04 00 00 00"
                     "05 2A 00 00 00 00 00 00 00"
                     "0A 02 6F 6B"
                     "0B 02 00 00 00 07 07"
                     "0C 01 02 03 04 05 06 07 08");
    ASSERT_TRUE(server.Send(ping));
    // The echo differs from the ping only in the three closing bytes that a client adds to what it
    // sends.
    Bytes expected = Cat({ping, Hex("07 07 07")});
    ASSERT_TRUE(PumpUntil([&] { return server.Received().size() >= expected.size(); }));
    EXPECT_EQ(ToHex(server.Received()), ToHex(expected));
    EXPECT_TRUE(client.m_messages.empty());
}

TEST(QWDClient, PingTimes)
{
    CLoopbackServer server;
    CTestClient client;
    ASSERT_TRUE(client.Connect(server));
    client.m_bFakeTick = true;

    // Every byte of the tick is different, so a wrong byte order would show. It is sent as 78 56
    // 34 12, widened to 8 bytes with zeros.
    client.m_dwTick = 0x12345678;
    EXPECT_TRUE(client.PingServer());
    Bytes sent = Hex("FE FF FF FF 01 00 00 00 07 78 56 34 12 00 00 00 00 07 07 07");
    ASSERT_TRUE(server.WaitForReceived(sent.size()));
    EXPECT_EQ(ToHex(server.Received()), ToHex(sent));

    struct Case
    {
        DWORD dwNow;
        bool bElement;
        long lSent;
        long lExpected;
    };
    // The result is the present tick minus the one that was sent: 1000 - 960 = 40. In the second
    // row the tick wraps from 0xFFFFFFF0 to 0x18, which is 16 + 24 = 40, and the sent value
    // arrives as -16, so the subtraction has to be made in 32 bits.
    const Case cases[] = {
        {1000, true, 960, 40},
        {0x18, true, static_cast<long>(static_cast<int32_t>(0xFFFFFFF0u)), 40}, // across the wrap-around
        {1000, false, 0, 1000},                                                 // no element: 0 was sent
    };
    for (const Case& c : cases)
    {
        // Set before the pong is sent, because the client reads the tick when it handles the
        // message.
        client.m_dwTick = c.dwNow;
        CQWDMessage pong(QWDPingServer);
        if (c.bElement)
            pong.Add(c.lSent);
        size_t before = client.m_pings.size();
        ASSERT_TRUE(server.Send(ServerForm(pong)));
        ASSERT_TRUE(PumpUntil([&] { return client.m_pings.size() == before + 1; }));
        EXPECT_EQ(client.m_pings.back(), c.lExpected);
    }
    // The answers go to OnPing alone and do not show up among the owner's messages.
    EXPECT_TRUE(client.m_messages.empty());
}

TEST(QWDClient, TheEndOfTheStreamOrUnreadableDataIsAReceiveError)
{
    // One message with five texts of 1 MiB, each with an 8-byte prefix in front. Any single text
    // is below the limit of 4 MiB, but together they are over 5 MiB, so the sum has to be checked
    // and not just each element.
    Bytes bigText = Hex("01 00 00 00 05 00 00 00");
    for (int i = 0; i < 5; ++i)
    {
        Bytes element = Hex("0A FF FF FF 00 00 10 00");
        element.resize(element.size() + (1u << 20), 'a');
        bigText.insert(bigText.end(), element.begin(), element.end());
    }
    struct Case
    {
        const char* name;
        std::function<void(CLoopbackServer&)> act;
        bool bOverLimit;
    };
    // Three rows end the stream, one of them after 2 bytes of the first of two elements. The next
    // three send only a header that announces a huge size, so the client must judge the number
    // itself without waiting for the data. The last row really sends more than is allowed.
    const Case cases[] = {
        {"server closes", [](CLoopbackServer& s) { s.CloseClient(); }, false},
        {"server resets", [](CLoopbackServer& s) { s.ResetClient(); }, false},
        {"server closes inside a message",
         [](CLoopbackServer& s)
         {
             s.Send(Hex("01 00 00 00 02 00 00 00 05 01"));
             s.CloseClient();
         },
         false},
        {"element count 2^31-1", [](CLoopbackServer& s) { s.Send(Hex("01 00 00 00 FF FF FF 7F")); }, true},
        {"text of 2^31-1 bytes",
         [](CLoopbackServer& s) { s.Send(Hex("01 00 00 00 01 00 00 00 0A FF FF FF FF FF FF 7F")); }, true},
        {"buffer of 4 GiB - 1",
         [](CLoopbackServer& s) { s.Send(Hex("01 00 00 00 01 00 00 00 0B FF FF FF FF")); }, true},
        {"message over 4 MiB", [&](CLoopbackServer& s) { s.Send(bigText); }, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CLoopbackServer server;
        CTestClient client;
        ASSERT_TRUE(client.Connect(server));
        // Created after connecting, so it measures what reading the input costs and not the setup.
        CAllocationWatch watch;
        // The server's sends may block while the client is not reading: they run beside the pump.
        std::thread actor([&] { c.act(server); });
        // The outcome is kept and the thread joined before anything is asserted. A failed ASSERT
        // returns from the test, and destroying a thread that has not been joined would end the
        // whole program.
        bool bEnded = PumpUntil([&] { return !client.m_disconnects.empty(); });
        actor.join();
        ASSERT_TRUE(bEnded);
        PumpAWhile();
        EXPECT_EQ(client.m_disconnects, std::vector<QWDClientDisconnection>{QWDDisconnectReceiveError});
        EXPECT_FALSE(client.IsConnected());
        EXPECT_TRUE(client.m_messages.empty());
        if (c.bOverLimit && CAllocationWatch::Supported())
        {
            // The bounds are 8 MiB for one allocation and 512 MiB for the growth in total. The
            // announced sizes start at about 2 GiB, so reserving memory for one of them would
            // break the first bound.
            EXPECT_LT(watch.LargestNew(), 8u << 20);
            EXPECT_LT(watch.PeakGrowth(), 512u << 20);
        }
    }
}

TEST(QWDClient, SendErrors)
{
    CQWDMessage alive(IsServerAlive);
    for (bool bCloseOnError : {true, false})
    {
        SCOPED_TRACE(bCloseOnError);
        CLoopbackServer server;
        CTestClient client;
        ASSERT_TRUE(client.Connect(server));
        // Returns once the server side is closed, so the reset is under way before the first send.
        server.ResetClient();
        // No pumping: the failure is met by the send, not by a receive notification.
        int result = TRUE;
        // A send can still succeed while the reset has not been noticed, so it is repeated until
        // one fails; 1000 attempts bound the loop.
        for (int i = 0; i < 1000 && result; ++i)
            result = client.SendMessageToServer(alive, bCloseOnError);
        EXPECT_FALSE(result);
        if (bCloseOnError)
        {
            EXPECT_EQ(client.m_disconnects, std::vector<QWDClientDisconnection>{QWDDisconnectSendError});
            EXPECT_FALSE(client.IsConnected());
            EXPECT_FALSE(client.SendMessageToServer(alive, true)) << "unconnected";
        }
        else
        {
            // Without the close flag a failed send changes nothing: the client still counts as
            // connected. The loss is reported later, when pumping lets the receiving side see it,
            // and so with the receive reason.
            EXPECT_TRUE(client.m_disconnects.empty());
            EXPECT_TRUE(client.IsConnected());
            ASSERT_TRUE(PumpUntil([&] { return !client.m_disconnects.empty(); }));
            EXPECT_EQ(client.m_disconnects, std::vector<QWDClientDisconnection>{QWDDisconnectReceiveError});
        }
    }
}

TEST(QWDClient, ASendThatStallsTimesOut)
{
    CLoopbackServer server;
    // Paused before the client connects, so the server does not read a single byte and whatever is
    // sent stays in the socket buffers.
    server.PauseReading(true);
    CTestClient client;
    // The first value limits connecting and the second sending, in milliseconds. Only the send
    // limit is short here.
    client.SetTimeouts(15000, 200);
    ASSERT_TRUE(client.Connect(server));
    // 32 MiB is meant to be far more than the socket buffers of both ends take, so the send stalls
    // part of the way and has to give up after 200 ms.
    std::vector<unsigned char> block(32u << 20, 0x5A);
    CQWDMessage big(FileTransferPacket);
    big.Add(block.data(), static_cast<unsigned int>(block.size()));
    EXPECT_FALSE(client.SendMessageToServer(big, true));
    EXPECT_EQ(client.m_disconnects, std::vector<QWDClientDisconnection>{QWDDisconnectSendError});
}

TEST(QWDClient, ConnectTimesOut)
{
    // A listener that never accepts, with its queue filled: further connects get no answer.
    CLoopbackServer silent(false, 0);
    std::vector<int> fillers;
    // The extra connects are non-blocking, so they can sit unanswered in the queue without holding
    // up the test itself.
    for (int i = 0; i < 4; ++i)
    {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(silent.Port()));
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers.push_back(fd);
    }
    CTestClient client;
    client.SetTimeouts(300, 1000);
    auto start = std::chrono::steady_clock::now();
    int opened = client.OpenConnection("127.0.0.1", silent.Port(), true);
    auto took = std::chrono::steady_clock::now() - start;
    // Closed before the possible skip below, which returns from the test and would leave the
    // descriptors open.
    for (int fd : fillers)
        close(fd);
    // How many connects a full queue still completes is up to the kernel. If this one went
    // through, there is no timeout to measure, so the test is skipped and not failed.
    if (opened)
        GTEST_SKIP() << "this kernel completed a connect beyond the listen queue";
    EXPECT_FALSE(client.IsConnected());
    // The limit is 300 ms; 5 seconds leaves room for a loaded machine and still tells the client's
    // own limit from a much longer wait in the system.
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_TRUE(client.m_disconnects.empty());
}

TEST(QWDClient, HandlersMayCloseThrowOrDeleteTheClient)
{
    CQWDMessage alive(IsServerAlive);
    // Two messages in one buffer: whatever the handler does with the first one, the second has
    // probably been received already and waits behind it.
    Bytes two = Cat({ServerForm(alive), ServerForm(alive)});
    {
        // Closing inside OnMessage stops the messages behind it.
        CLoopbackServer server;
        CTestClient client;
        ASSERT_TRUE(client.Connect(server));
        client.m_onMessage = [&](CQWDMessage&) { client.CloseConnection(true); };
        ASSERT_TRUE(server.Send(two));
        ASSERT_TRUE(PumpUntil([&] { return !client.m_disconnects.empty(); }));
        PumpAWhile();
        EXPECT_EQ(client.m_messages.size(), 1u);
        EXPECT_EQ(client.m_disconnects, std::vector<QWDClientDisconnection>{QWDDisconnectLocal});
    }
    {
        // An exception from OnMessage is logged and the next message still comes.
        CLoopbackServer server;
        CTestClient client;
        ASSERT_TRUE(client.Connect(server));
        // Only the first message throws. OnMessage stores it before calling the handler, so it
        // counts as well and the total reaches 2.
        client.m_onMessage = [&](CQWDMessage&)
        {
            if (client.m_messages.size() == 1)
                throw std::runtime_error("handler failed");
        };
        ASSERT_TRUE(server.Send(two));
        ASSERT_TRUE(PumpUntil([&] { return client.m_messages.size() == 2; }));
        EXPECT_TRUE(client.IsConnected());
    }
    {
        // The owner may delete the client when it learns of the end, inside the notification.
        CLoopbackServer server;
        // A plain pointer, since the handler deletes the object while the client's own code is
        // still on the call stack.
        auto* client = new CTestClient();
        ASSERT_TRUE(client->Connect(server));
        std::atomic<bool> bDeleted{false};
        client->m_onDisconnect = [&](QWDClientDisconnection)
        {
            // The flag is set after the delete. This works because OnDisconnect runs a copy of the
            // function, so the captured references outlive the client.
            delete client;
            bDeleted = true;
        };
        // Two more messages follow the closing one, so the client must stop working through its
        // data when the notification returns and not touch its members again.
        ASSERT_TRUE(server.Send(Cat({ServerForm(CQWDMessage(QWDServerClose)), two})));
        ASSERT_TRUE(PumpUntil([&] { return bDeleted.load(); }));
        // Keeps pumping so that a notification still queued for the deleted client would be run
        // here and show itself.
        PumpAWhile();
    }
    {
        // And it may reconnect from OnMessage: the old connection's bytes stop there.
        CLoopbackServer server, other;
        CTestClient client;
        ASSERT_TRUE(client.Connect(server));
        client.m_onMessage = [&](CQWDMessage&)
        {
            // Limited to the first message, so a second one that got through would raise the count
            // below instead of opening yet another connection.
            if (client.m_messages.size() == 1)
                client.OpenConnection("127.0.0.1", other.Port(), true);
        };
        ASSERT_TRUE(server.Send(two));
        ASSERT_TRUE(PumpUntil([&] { return !client.m_disconnects.empty(); }));
        PumpAWhile();
        EXPECT_EQ(client.m_messages.size(), 1u);
        // The reported disconnect belongs to the replaced connection; the new one is open and has
        // taken nothing over from the old one's data.
        EXPECT_TRUE(client.IsConnected());
        EXPECT_TRUE(other.WaitForClient());
    }
}

TEST(QWDClient, LocalAddressAndUser)
{
    CTestClient client;
    // Recognisable values show that a failed call leaves both arguments as they were.
    CString address("untouched");
    long port = -7;
    EXPECT_FALSE(client.GetIpAndPort(address, port));
    EXPECT_EQ(address, "untouched");
    EXPECT_EQ(port, -7);

    CLoopbackServer server;
    ASSERT_TRUE(client.Connect(server));
    EXPECT_TRUE(client.GetIpAndPort(address, port));
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_GT(port, 0);
    // The port is that of the client's own end, which the system chose, and not the one it
    // connected to.
    EXPECT_NE(port, server.Port());

    setenv("USERNAME", "alice", 1);
    setenv("USERDOMAIN", "corp", 1);
    CString user, domain;
    // Whether an authenticated user is found depends on the machine, so both results are accepted.
    // On success neither name may be empty; otherwise the names must be the ones from the
    // environment.
    if (client.GetAuthenticatedUserAndDomain(user, domain))
    {
        EXPECT_FALSE(user.IsEmpty());
        EXPECT_FALSE(domain.IsEmpty());
    }
    else
    {
        EXPECT_EQ(user, "alice");
        EXPECT_EQ(domain, "corp");
    }
    // The environment belongs to the whole process, so the names are removed again for the tests
    // that follow.
    unsetenv("USERNAME");
    unsetenv("USERDOMAIN");
}

TEST(QWDClient, AWakeHookAnnouncesNotificationsToAnotherEventLoop)
{
    CLoopbackServer server;
    CTestClient client;
    ASSERT_TRUE(client.Connect(server));
    // Static, so the pointer held by the hook stays valid even if a failed ASSERT leaves the test
    // with the hook still set. Atomic, because the hook may be called from another thread.
    static std::atomic<int> wakes{0};
    // The initial value is applied only once per process; this makes a repeated run of the test
    // start from 0 as well.
    wakes = 0;
    QWDSetMessageWakeHook([](void* context) { static_cast<std::atomic<int>*>(context)->fetch_add(1); },
                          &wakes);
    ASSERT_TRUE(server.Send(ServerForm(CQWDMessage(IsServerAlive))));
    // Waits without pumping. The hook must fire for a waiting notification although the message
    // itself has not been delivered.
    EXPECT_TRUE(WaitFor([&] { return wakes.load() > 0; }));
    EXPECT_TRUE(client.m_messages.empty()) << "nothing runs until the thread pumps";
    EXPECT_GE(QWDPumpMessages(0), 1);
    EXPECT_EQ(client.m_messages.size(), 1u);
    // Takes the hook out again, or later tests would go on counting into this one's variable.
    QWDSetMessageWakeHook(nullptr, nullptr);
}

TEST(QWDClient, ARepeatedSendGoesOutWholeBetweenTheOwnersMessagesUntilTheConnectionIsLost)
{
    CLoopbackServer server;
    CTestClient client;
    ASSERT_TRUE(client.Connect(server));
    std::atomic<int> failures{0};
    // Returning true takes the failure, after which it is not offered again.
    auto counted = [&]
    {
        ++failures;
        return true;
    };
    CQWDMessage alive(IsServerAlive);
    // A period of 1 ms makes it likely that a repeated message falls due while one of the owner's
    // is only partly sent.
    client.StartRepeatedSend(alive, 1, counted);

    // The owner's own messages, each larger than a socket buffer takes at once, go out meanwhile.
    std::vector<unsigned char> block(256 * 1024, 0x5A);
    CQWDMessage big(FileTransferPacket);
    big.Add(block.data(), static_cast<unsigned int>(block.size()));
    // Client messages as they appear on the wire: the server's form plus the three closing bytes.
    Bytes bigForm = Cat({ServerForm(big), {7, 7, 7}});
    Bytes aliveForm = Cat({ServerForm(alive), {7, 7, 7}});
    constexpr size_t kBig = 20;
    for (size_t i = 0; i < kBig; ++i)
        ASSERT_TRUE(client.SendMessageToServer(big, true));
    // Stopped before the count, so the received data comes to an end and can be compared with what
    // was sent.
    client.StopRepeatedSend();

    // Every message arrives whole: the repeated ones fall only between the owner's.
    size_t bigs = 0, alives = 0;
    bool cut = false;
    ASSERT_TRUE(WaitFor(
        [&]
        {
            // Each attempt takes a fresh copy and counts again from its first byte, so the
            // counters never mix two attempts.
            Bytes received = server.Received();
            size_t at = 0;
            bigs = alives = 0;
            auto startsWith = [&](const Bytes& form)
            {
                // The length is checked first, so a message that has only partly arrived does not
                // match and nothing is read past the end.
                return received.size() - at >= form.size() &&
                       std::equal(form.begin(), form.end(), received.begin() + at);
            };
            while (at < received.size())
            {
                if (startsWith(aliveForm))
                    at += aliveForm.size(), ++alives;
                else if (startsWith(bigForm))
                    at += bigForm.size(), ++bigs;
                else
                    break;
            }
            // A remainder that matches neither form may simply be incomplete. Once it is at least
            // as long as the larger form that excuse is gone, and the bytes of two messages must
            // have been mixed.
            cut = at < received.size() && received.size() - at >= bigForm.size();
            return cut || (at == received.size() && bigs == kBig);
        }));
    EXPECT_FALSE(cut) << "a message was cut by another";
    EXPECT_EQ(bigs, kBig);
    EXPECT_GE(alives, 1u);
    // While the connection lasted, the callback must not have been called at all.
    EXPECT_EQ(failures.load(), 0);

    // The server goes: the next period reports it, once, and the sends end.
    client.StartRepeatedSend(alive, 1, counted);
    server.CloseClient();
    ASSERT_TRUE(PumpUntil([&] { return failures.load() > 0; }));
    PumpAWhile();
    // The failure was taken on the first call, so the periods that pass during the extra pumping
    // add nothing.
    EXPECT_EQ(failures.load(), 1);
}

TEST(QWDClient, ARepeatedSendWithoutAConnectionFailsUntilTakenAndOneStoppedSendsNothing)
{
    CTestClient unconnected;
    std::atomic<int> failures{0};
    CQWDMessage alive(IsServerAlive);
    // The failure is offered again until it is taken.
    unconnected.StartRepeatedSend(alive, 1, [&] { return ++failures == 3; });
    ASSERT_TRUE(WaitFor([&] { return failures.load() == 3; }));
    unconnected.StopRepeatedSend();
    // Read again after stopping: a callback that ran on after being taken would have gone past 3.
    EXPECT_EQ(failures.load(), 3);
    // Set to a known value of its own, so the last check of the test shows that the second
    // callback was never called.
    failures = 1;
    auto counted = [&]
    {
        ++failures;
        return true;
    };

    // Stopping does not wait for the period; a client that ends stops its repetition itself.
    CLoopbackServer server;
    {
        CTestClient client;
        ASSERT_TRUE(client.Connect(server));
        // The period is 600000 ms, ten minutes. If stopping waited for it to pass, the test would
        // visibly hang here.
        client.StartRepeatedSend(alive, 600000, counted);
        client.StopRepeatedSend();
        // Left running on purpose: the end of the scope destroys the client, which has to end the
        // repetition without help from its owner.
        client.StartRepeatedSend(alive, 600000, counted);
    }
    ASSERT_TRUE(server.WaitForPeerClosed());
    // Neither the first message of a repetition nor a farewell was sent: the period never ran out,
    // and the test client closes quietly when it is destroyed.
    EXPECT_TRUE(server.Received().empty());
    EXPECT_EQ(failures.load(), 1);
}
