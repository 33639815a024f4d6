// Sockets on 127.0.0.1: notifications on the owner thread, the end of a stream notified once,
// deleting a socket inside its own notification, failed connects, sends to a vanished peer, the
// socket stream of an archive, and readiness watched again after each read and on reused
// descriptors.
#include "Socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
template <class Condition> bool PumpUntil(Condition condition, int timeoutMs = 10000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        PumpMessages(20);
    }
    return true;
}

class CRecordingSocket : public CSocket
{
public:
    std::string m_data;
    int m_nReceives = 0;
    int m_nCloses = 0;
    int m_nAccepts = 0;
    bool m_bEnd = false;
    DWORD m_thread = 0;
    bool m_bDeleteOnReceive = false;
    bool* m_pDeleted = nullptr;
    ~CRecordingSocket() override
    {
        if (m_pDeleted)
            *m_pDeleted = true;
    }

protected:
    void OnReceive(int) override
    {
        ++m_nReceives;
        m_thread = GetCurrentThreadId();
        char buf[256];
        int n = Receive(buf, sizeof buf);
        if (n > 0)
            m_data.append(buf, static_cast<size_t>(n));
        else if (n == 0)
            m_bEnd = true;
        if (m_bDeleteOnReceive)
            DeleteSafely(this);
    }
    void OnClose(int) override { ++m_nCloses; }
    void OnAccept(int) override { ++m_nAccepts; }
};

struct CPair
{
    CRecordingSocket listener;
    CRecordingSocket* pAccepted = new CRecordingSocket();
    CSocket client;
    UINT nPort = 0;

    CPair()
    {
        EXPECT_TRUE(listener.Create(0, SOCK_STREAM, FD_ACCEPT, "127.0.0.1"));
        EXPECT_TRUE(listener.Listen());
        CString address;
        listener.GetSockName(address, nPort);
        EXPECT_TRUE(client.Create());
        EXPECT_TRUE(client.Connect("127.0.0.1", nPort));
        EXPECT_TRUE(PumpUntil([&] { return listener.m_nAccepts > 0; }));
        EXPECT_TRUE(listener.Accept(*pAccepted));
    }
    ~CPair() { CAsyncSocket::DeleteSafely(pAccepted); }
};
} // namespace

TEST(Socket, NotificationsRunOnTheOwnerThreadAndTheEndComesOnce)
{
    CPair pair;
    ASSERT_EQ(pair.client.SendAll("hello", 5), 5);
    ASSERT_TRUE(PumpUntil([&] { return pair.pAccepted->m_data == "hello"; }));
    EXPECT_EQ(pair.pAccepted->m_thread, GetCurrentThreadId());

    pair.client.ShutDown(SHUT_WR);
    ASSERT_TRUE(PumpUntil([&] { return pair.pAccepted->m_bEnd && pair.pAccepted->m_nCloses == 1; }));
    int receives = pair.pAccepted->m_nReceives;
    for (int i = 0; i < 5; ++i)
        PumpMessages(10);
    EXPECT_EQ(pair.pAccepted->m_nReceives, receives) << "an ended stream is not notified again";
    EXPECT_EQ(pair.pAccepted->m_nCloses, 1);
}

TEST(Socket, ASocketMayBeDeletedInsideItsOwnNotification)
{
    CPair pair;
    bool bDeleted = false;
    CRecordingSocket* pAccepted = pair.pAccepted;
    pair.pAccepted = nullptr;
    pAccepted->m_bDeleteOnReceive = true;
    pAccepted->m_pDeleted = &bDeleted;
    ASSERT_EQ(pair.client.SendAll("x", 1), 1);
    ASSERT_TRUE(PumpUntil([&] { return bDeleted; }));
    // The peer sees the connection closed.
    char ch;
    EXPECT_EQ(pair.client.ReceiveWait(&ch, 1, 5000), 0);
}

TEST(Socket, ConnectFailuresAndSendsToAVanishedPeer)
{
    CSocket refused;
    ASSERT_TRUE(refused.Create());
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    EXPECT_FALSE(refused.Connect("127.0.0.1", ntohs(addr.sin_port)));
    EXPECT_EQ(CAsyncSocket::GetLastError(), ECONNREFUSED);

    CPair pair;
    pair.client.SetKeepAlive(true, 60, 10, 6);
    int value = 0;
    len = sizeof value;
    getsockopt(pair.client.m_hSocket, SOL_SOCKET, SO_KEEPALIVE, &value, &len);
    EXPECT_EQ(value, 1);
    getsockopt(pair.client.m_hSocket, IPPROTO_TCP, TCP_KEEPIDLE, &value, &len);
    EXPECT_EQ(value, 60);

    // The peer resets; sends fail with an error instead of a SIGPIPE.
    linger lg{1, 0};
    setsockopt(pair.pAccepted->m_hSocket, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    pair.pAccepted->Close();
    int result = 0;
    for (int i = 0; i < 100 && result != SOCKET_ERROR; ++i)
        result = pair.client.SendAll("data", 4);
    EXPECT_EQ(result, SOCKET_ERROR);
}

TEST(Socket, TheSocketStreamOfAnArchive)
{
    CPair pair;
    CSocketFile file(pair.pAccepted);
    char buf[16];
    EXPECT_EQ(file.Read(buf, sizeof buf), 0u) << "nothing waiting: no wait";
    CSocketFile out(&pair.client);
    out.Write("abc", 3);
    ASSERT_TRUE(PumpUntil([&] { return !pair.pAccepted->m_data.empty(); })) << "the notification reads it";
    EXPECT_EQ(pair.pAccepted->m_data, "abc");
    pair.pAccepted->AsyncSelect(0);
    out.Write("de", 2);
    pair.client.ShutDown(SHUT_WR);
    DWORD waiting = 0;
    for (int i = 0; i < 1000 && waiting < 2; ++i)
    {
        pair.pAccepted->IOCtl(SOCKET_FIONREAD, &waiting);
        if (waiting < 2)
            std::this_thread::yield();
    }
    EXPECT_EQ(file.Read(buf, sizeof buf), 2u);
    try
    {
        file.Read(buf, sizeof buf);
        ADD_FAILURE() << "the end of the stream raises";
    }
    catch (const CFileException& e)
    {
        EXPECT_EQ(e.m_cause, CFileException::endOfFile);
    }
}

TEST(Socket, EachReadinessIsNotifiedAgainAndAReusedDescriptorServesItsNewSocketOnly)
{
    std::vector<int> oldDescriptors;
    {
        CPair first;
        // Every send after the previous one was read comes as a notification of its own: reading
        // watches the socket again.
        for (const char* part : {"a", "b", "c"})
        {
            ASSERT_EQ(first.client.SendAll(part, 1), 1);
            ASSERT_TRUE(PumpUntil(
                [&]
                { return !first.pAccepted->m_data.empty() && first.pAccepted->m_data.back() == part[0]; }))
                << part;
        }
        EXPECT_EQ(first.pAccepted->m_data, "abc");
        oldDescriptors = {static_cast<int>(first.listener.m_hSocket),
                          static_cast<int>(first.client.m_hSocket),
                          static_cast<int>(first.pAccepted->m_hSocket)};
        // Unread data at the close: the closed socket must not be reported after it is gone.
        ASSERT_EQ(first.client.SendAll("zz", 2), 2);
    }
    CPair second;
    // The lowest free descriptors come back, so the new sockets usually sit on the old numbers; a
    // descriptor another thread of the process opened or closed meanwhile can shift them, and then
    // this is a plain new socket, which must not be told of the old one's data either.
    const bool reused = std::find(oldDescriptors.begin(), oldDescriptors.end(),
                                  static_cast<int>(second.pAccepted->m_hSocket)) != oldDescriptors.end();
    SCOPED_TRACE(reused ? "the new socket reuses an old descriptor" : "the new socket has a descriptor of its own");
    for (int i = 0; i < 5; ++i)
        PumpMessages(10);
    EXPECT_EQ(second.pAccepted->m_nReceives, 0) << "nothing was sent to the new socket";
    ASSERT_EQ(second.client.SendAll("new", 3), 3);
    ASSERT_TRUE(PumpUntil([&] { return second.pAccepted->m_data == "new"; }));
}
