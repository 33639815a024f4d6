// Sockets of the GUI thread watched by the Qt event loop, on 127.0.0.1: notifications on the GUI
// thread straight from the loop, every byte before the end of a stream, sockets closed or deleted
// inside their own notification, watches the loop cannot serve (from another thread, for the end
// of a stream alone) handed to the notifier thread, and event loops run inside a notification.
#include "QtTestApplication.h"
#include "Socket.h"
#include "SocketWatcher.h"
#include "WindowMessages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
bool OnGuiThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Passes every watch on to the GUI thread's watcher and counts the ones it took and refused.
class CCountingWatcher : public ISocketWatcher
{
public:
    explicit CCountingWatcher(std::shared_ptr<ISocketWatcher> pInner) : m_pInner(std::move(pInner)) {}
    bool Watch(uint64_t nId, int fd, short pollEvents, bool bListening, unsigned nReadPauseMs) override
    {
        bool bTaken = m_pInner->Watch(nId, fd, pollEvents, bListening, nReadPauseMs);
        ++(bTaken ? m_nTaken : m_nRefused);
        return bTaken;
    }
    void Unwatch(uint64_t nId) override { m_pInner->Unwatch(nId); }

    std::atomic<int> m_nTaken{0};
    std::atomic<int> m_nRefused{0};

private:
    std::shared_ptr<ISocketWatcher> m_pInner;
};

class CGuiSocket : public CSocket
{
public:
    std::string m_data;
    int m_nReceives = 0;
    int m_nCloses = 0;
    int m_nAccepts = 0;
    size_t m_nBytesAtClose = 0;
    bool m_bAllOnGuiThread = true;
    int m_nDepth = 0;
    int m_nMaxDepth = 0;
    bool* m_pDeleted = nullptr;
    // Replaces the read of a receive notification.
    std::function<void(CGuiSocket&)> m_onReceive;
    // Takes a waiting connection from a listener.
    std::function<void(CGuiSocket&)> m_onAccept;

    ~CGuiSocket() override
    {
        if (m_pDeleted)
            *m_pDeleted = true;
    }

    // One receive of at most 4 KiB, so that a long stream takes many notifications.
    void ReadSome()
    {
        char buf[4096];
        int n = Receive(buf, sizeof buf);
        if (n > 0)
            m_data.append(buf, static_cast<size_t>(n));
    }

protected:
    void OnReceive(int) override
    {
        ++m_nReceives;
        m_bAllOnGuiThread = m_bAllOnGuiThread && OnGuiThread();
        m_nMaxDepth = std::max(m_nMaxDepth, ++m_nDepth);
        if (m_onReceive)
            m_onReceive(*this);
        else
            ReadSome();
        --m_nDepth;
    }
    void OnClose(int) override
    {
        ++m_nCloses;
        m_nBytesAtClose = m_data.size();
        m_bAllOnGuiThread = m_bAllOnGuiThread && OnGuiThread();
    }
    void OnAccept(int) override
    {
        ++m_nAccepts;
        m_bAllOnGuiThread = m_bAllOnGuiThread && OnGuiThread();
        if (m_onAccept)
            m_onAccept(*this);
    }
};

// Counts the activations of socket notifiers on the GUI thread: a level-triggered notifier left
// on for bytes nobody reads fires on every turn of the loop.
class CActivationCounter : public QObject
{
public:
    CActivationCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~CActivationCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::SockAct)
            ++m_nActivations;
        return false;
    }
    int m_nActivations = 0;
};

// A listener on the GUI thread that accepts inside its notification, and a plain blocking peer
// connected to it.
struct CConnection
{
    CGuiSocket listener;
    CGuiSocket* pAccepted = nullptr;
    int peer = -1;

    CConnection()
    {
        EXPECT_TRUE(listener.Create(0, SOCK_STREAM, FD_ACCEPT, "127.0.0.1"));
        EXPECT_TRUE(listener.Listen());
        listener.m_onAccept = [this](CGuiSocket& self)
        {
            auto* pSocket = new CGuiSocket();
            EXPECT_TRUE(self.Accept(*pSocket));
            pAccepted = pSocket;
        };
        CString address;
        UINT nPort = 0;
        listener.GetSockName(address, nPort);
        peer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(nPort));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(peer, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_TRUE(PumpUntil([&] { return pAccepted != nullptr; }));
    }
    ~CConnection()
    {
        CAsyncSocket::DeleteSafely(pAccepted);
        if (peer >= 0)
            close(peer);
    }

    void Send(const std::string& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size())
        {
            ssize_t n = send(peer, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            ASSERT_GT(n, 0);
            sent += static_cast<size_t>(n);
        }
    }

    // True when the peer sees the end of the stream within 5 s.
    bool PeerSeesTheEnd()
    {
        pollfd p{peer, POLLIN, 0};
        char ch;
        return poll(&p, 1, 5000) == 1 && recv(peer, &ch, 1, 0) == 0;
    }
};

class GuiSocketWatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The GUI thread's message pump, made with its first window, installs the Qt watcher.
        UnregisterGuiWindow(RegisterGuiWindow([](UINT, WPARAM, LPARAM) { return LRESULT(0); }));
        m_pGuiWatcher = GetThreadSocketWatcher();
        ASSERT_TRUE(m_pGuiWatcher);
        m_pWatcher = std::make_shared<CCountingWatcher>(m_pGuiWatcher);
        SetThreadSocketWatcher(m_pWatcher);
    }
    void TearDown() override { SetThreadSocketWatcher(m_pGuiWatcher); }

    std::shared_ptr<ISocketWatcher> m_pGuiWatcher;
    std::shared_ptr<CCountingWatcher> m_pWatcher;
};
} // namespace

TEST_F(GuiSocketWatch, AcceptsAndReadsRunOnTheGuiThreadFromItsEventLoop)
{
    CConnection connection;
    EXPECT_EQ(connection.listener.m_nAccepts, 1);
    // Every send after the previous one was read is a notification of its own: each read
    // watches the socket again.
    for (const char* part : {"a", "b", "c"})
    {
        connection.Send(part);
        ASSERT_TRUE(PumpUntil([&] { return connection.pAccepted->m_data.ends_with(part); })) << part;
    }
    EXPECT_EQ(connection.pAccepted->m_data, "abc");
    EXPECT_TRUE(connection.listener.m_bAllOnGuiThread);
    EXPECT_TRUE(connection.pAccepted->m_bAllOnGuiThread);
    EXPECT_GT(m_pWatcher->m_nTaken, 0);
    EXPECT_EQ(m_pWatcher->m_nRefused, 0) << "no socket of the GUI thread needs the notifier thread";
}

TEST_F(GuiSocketWatch, AReadPauseGathersWhatFollowsARead)
{
    CConnection connection;
    CGuiSocket& accepted = *connection.pAccepted;
    constexpr int kPauseMs = 300;
    accepted.SetReadPause(kPauseMs);
    connection.Send("a");
    ASSERT_TRUE(PumpUntil([&] { return accepted.m_data == "a"; }));
    const auto firstRead = std::chrono::steady_clock::now();
    // Two sends right after the read wait out the pause and are read in one notification.
    connection.Send("b");
    connection.Send("c");
    ASSERT_TRUE(PumpUntil([&] { return accepted.m_data == "abc"; }));
    const auto waited = std::chrono::steady_clock::now() - firstRead;
    EXPECT_EQ(accepted.m_nReceives, 2);
    // The coarse timer may end a pause up to 5 % early.
    EXPECT_GE(waited, std::chrono::milliseconds(kPauseMs * 9 / 10));
    EXPECT_TRUE(accepted.m_bAllOnGuiThread);
}

TEST_F(GuiSocketWatch, BytesANotificationLeftAreReadOnDespiteAReadPause)
{
    CConnection connection;
    CGuiSocket& accepted = *connection.pAccepted;
    // Far longer than the wait below: a pause taken here would fail the test.
    accepted.SetReadPause(60000);
    // Bytes for several reads of 4 KiB, all there before the first of them.
    const std::string payload(5 * 4096 + 1, 'x');
    connection.Send(payload);
    ASSERT_TRUE(PumpUntil([&] { return accepted.m_data.size() == payload.size(); }));
    EXPECT_EQ(accepted.m_nReceives, 6);
}

TEST_F(GuiSocketWatch, EveryByteIsReadBeforeTheEndIsNotifiedOnce)
{
    CConnection connection;
    std::string payload(300000, '\0');
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>('a' + i % 26);
    // The peer writes from a thread of its own: more than the socket buffers hold.
    std::thread writer(
        [&]
        {
            connection.Send(payload);
            shutdown(connection.peer, SHUT_WR);
        });
    bool bEnded = PumpUntil([&] { return connection.pAccepted->m_nCloses > 0; }, 10000);
    writer.join();
    ASSERT_TRUE(bEnded);
    CGuiSocket& accepted = *connection.pAccepted;
    EXPECT_EQ(accepted.m_nBytesAtClose, payload.size()) << "the end came before the last bytes";
    EXPECT_TRUE(accepted.m_data == payload);
    EXPECT_GT(accepted.m_nReceives, 1);
    int receives = accepted.m_nReceives;
    PumpEvents(50);
    EXPECT_EQ(accepted.m_nCloses, 1);
    EXPECT_EQ(accepted.m_nReceives, receives) << "an ended stream is not notified again";
    EXPECT_TRUE(accepted.m_bAllOnGuiThread);
}

TEST_F(GuiSocketWatch, ASocketClosedOrDeletedInItsOwnNotificationIsLeftAlone)
{
    struct CCase
    {
        const char* name;
        bool bDelete;
    };
    for (const CCase& c : {CCase{"closed", false}, CCase{"deleted", true}})
    {
        SCOPED_TRACE(c.name);
        std::vector<int> oldDescriptors;
        {
            CConnection connection;
            CGuiSocket* pAccepted = connection.pAccepted;
            oldDescriptors = {static_cast<int>(connection.listener.m_hSocket), connection.peer,
                              static_cast<int>(pAccepted->m_hSocket)};
            bool bDeleted = false;
            pAccepted->m_pDeleted = &bDeleted;
            pAccepted->m_onReceive = [&](CGuiSocket& self)
            {
                self.ReadSome();
                if (c.bDelete)
                    CAsyncSocket::DeleteSafely(&self);
                else
                    self.Close();
            };
            if (c.bDelete)
                connection.pAccepted = nullptr;
            connection.Send("xyz");
            ASSERT_TRUE(PumpUntil([&] { return bDeleted || pAccepted->m_hSocket == INVALID_SOCKET; }));
            EXPECT_TRUE(connection.PeerSeesTheEnd());
            if (!c.bDelete)
            {
                connection.Send("more");
                PumpEvents(50);
                EXPECT_EQ(pAccepted->m_nReceives, 1) << "a closed socket is not notified";
                pAccepted->m_pDeleted = nullptr;
            }
        }
        // The descriptor number comes back for a new socket, which hears only its own bytes.
        CConnection next;
        EXPECT_NE(std::find(oldDescriptors.begin(), oldDescriptors.end(),
                            static_cast<int>(next.pAccepted->m_hSocket)),
                  oldDescriptors.end());
        PumpEvents(50);
        EXPECT_EQ(next.pAccepted->m_nReceives, 0);
        next.Send("new");
        ASSERT_TRUE(PumpUntil([&] { return next.pAccepted->m_data == "new"; }));
    }
}

TEST_F(GuiSocketWatch, WatchesFromAnotherThreadGoToTheNotifierThread)
{
    CConnection connection;
    CGuiSocket& accepted = *connection.pAccepted;
    // Switched off from another thread: the Qt watch ends without the GUI thread's help.
    std::thread([&] { accepted.AsyncSelect(0); }).join();
    connection.Send("x");
    PumpEvents(50);
    EXPECT_EQ(accepted.m_nReceives, 0) << "no watch, no notification";

    // Watched from another thread: the notifier thread takes it, the GUI thread still runs it.
    const int refusedBefore = m_pWatcher->m_nRefused;
    std::thread([&] { accepted.AsyncSelect(FD_READ | FD_CLOSE); }).join();
    EXPECT_EQ(m_pWatcher->m_nRefused, refusedBefore + 1);
    ASSERT_TRUE(PumpUntil([&] { return accepted.m_data == "x"; }));
    // Its next watch, from its own notification, is the Qt loop's again.
    connection.Send("y");
    ASSERT_TRUE(PumpUntil([&] { return accepted.m_data == "xy"; }));
    shutdown(connection.peer, SHUT_WR);
    ASSERT_TRUE(PumpUntil([&] { return accepted.m_nCloses == 1; }));
    EXPECT_TRUE(accepted.m_bAllOnGuiThread);
    EXPECT_EQ(m_pWatcher->m_nRefused, refusedBefore + 1);
}

TEST_F(GuiSocketWatch, AWatchForTheEndAloneGoesToTheNotifierThread)
{
    // A read notifier would fire for the unread bytes for ever; the notifier thread watches for
    // the end alone.
    CConnection connection;
    CGuiSocket& accepted = *connection.pAccepted;
    accepted.AsyncSelect(FD_CLOSE);
    EXPECT_EQ(m_pWatcher->m_nRefused, 1);
    CActivationCounter counter;
    connection.Send("unread");
    PumpEvents(50);
    EXPECT_LE(counter.m_nActivations, 1) << "a notifier fires for the unread bytes";
    shutdown(connection.peer, SHUT_WR);
    ASSERT_TRUE(PumpUntil([&] { return accepted.m_nCloses == 1; }));
    EXPECT_EQ(accepted.m_nReceives, 0);
    EXPECT_TRUE(accepted.m_bAllOnGuiThread);
}

TEST_F(GuiSocketWatch, AnEventLoopInsideANotificationServesOtherSocketsButNotItsOwn)
{
    CConnection busy;
    CConnection other;
    bool bNested = false;
    busy.pAccepted->m_onReceive = [&](CGuiSocket& self)
    {
        if (!bNested)
        {
            // A modal loop: the other socket is served, this one is not notified again though
            // its bytes wait unread.
            bNested = true;
            other.Send("ping");
            EXPECT_TRUE(PumpUntil([&] { return other.pAccepted->m_data == "ping"; }));
            busy.Send("2");
            CActivationCounter counter;
            PumpEvents(50);
            EXPECT_LE(counter.m_nActivations, 2) << "the unwatched socket's notifier keeps firing";
        }
        self.ReadSome();
    };
    busy.Send("1");
    ASSERT_TRUE(PumpUntil([&] { return busy.pAccepted->m_data == "12"; }));
    EXPECT_EQ(busy.pAccepted->m_nMaxDepth, 1) << "no notification inside its own";
    busy.Send("3");
    ASSERT_TRUE(PumpUntil([&] { return busy.pAccepted->m_data == "123"; }));
}
