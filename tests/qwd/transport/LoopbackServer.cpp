/*
 * Plays one peer of a TCP connection for the tests. The constructor listens at once, so Port is
 * valid before any client connects, and a reader thread then accepts a single client and collects
 * its bytes. The test thread asks for a stop, pause or reset by setting a flag under the mutex and
 * writing to an eventfd that the reader polls beside its socket. The reader reports back through
 * the condition variable, on which the Wait methods sleep.
 */
#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

CLoopbackServer::CLoopbackServer(bool bAccept, int nBacklog) : m_bAccept(bAccept)
{
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free one; getsockname below reads back which it was.
    addr.sin_port = 0;
    if (bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(m_listenFd, nBacklog) != 0)
        throw std::runtime_error("loopback server cannot listen");
    socklen_t len = sizeof addr;
    getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_nPort = ntohs(addr.sin_port);
    // Non-blocking, so draining the counter cannot hold up the reader when nothing is pending.
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Without the thread nobody accepts, and connections stay in the listen queue.
    if (m_bAccept)
        m_thread = std::thread([this] { Run(); });
}

CLoopbackServer::~CLoopbackServer()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    // Without the wake the reader could sit in a poll that has no timeout and the join would never
    // return. The descriptors are closed only after the join, when the reader no longer uses them.
    Wake();
    if (m_thread.joinable())
        m_thread.join();
    if (m_clientFd >= 0)
        close(m_clientFd);
    close(m_listenFd);
    close(m_wakeFd);
}

// The eventfd adds up its writes, so several wakes before the next read count as one.
void CLoopbackServer::Wake()
{
    uint64_t one = 1;
    ssize_t n = write(m_wakeFd, &one, sizeof one);
    (void)n;
}

void CLoopbackServer::Run()
{
    // Accept one client.
    for (;;)
    {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        poll(fds, 2, -1);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_bStop)
                return;
        }
        if (fds[0].revents & POLLIN)
        {
            int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
            {
                int one = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                std::lock_guard<std::mutex> lock(m_mutex);
                m_clientFd = fd;
                m_cv.notify_all();
                break;
            }
        }
        if (fds[1].revents & POLLIN)
        {
            uint64_t count;
            ssize_t n = read(m_wakeFd, &count, sizeof count);
            (void)n;
        }
    }
    // Record what arrives until the end, a stop or a reset.
    for (;;)
    {
        bool bPaused;
        {
            // The flags are read again before every poll and the wake counter is drained after it.
            // A request that arrives between the two leaves the counter set, so the poll returns
            // at once.
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_bStop)
                return;
            if (m_bReset)
            {
                // Lingering for zero seconds makes close abort the connection with a reset instead
                // of ending it in order.
                linger lg{1, 0};
                setsockopt(m_clientFd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
                close(m_clientFd);
                m_clientFd = -1;
                m_bReset = false;
                m_bPeerClosed = true;
                m_cv.notify_all();
                return;
            }
            bPaused = m_bPaused;
        }
        // A paused (or finished) connection is left out of the poll: its state would wake it for ever.
        pollfd fds[2] = {{bPaused ? -1 : m_clientFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        poll(fds, 2, -1);
        if (fds[1].revents & POLLIN)
        {
            uint64_t count;
            ssize_t n = read(m_wakeFd, &count, sizeof count);
            (void)n;
        }
        if (!bPaused && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
        {
            uint8_t buf[65536];
            // Does not wait for data, so a poll result that proves empty cannot block the reader;
            // EAGAIN and EINTR simply lead to another round.
            ssize_t n = recv(m_clientFd, buf, sizeof buf, MSG_DONTWAIT);
            std::lock_guard<std::mutex> lock(m_mutex);
            if (n > 0)
            {
                m_received.insert(m_received.end(), buf, buf + n);
            }
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            {
                m_bPeerClosed = true;
                m_cv.notify_all();
                // Keep the descriptor for sends and resets; stop reading it.
                m_bPaused = true;
            }
            m_cv.notify_all();
        }
    }
}

bool CLoopbackServer::WaitForClient(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_clientFd >= 0; });
}

// The lock covers only the copy of the descriptor. Held during a blocking send it would stop the
// reader from storing what the client sends meanwhile. A connection that is gone gives false
// instead of a SIGPIPE.
bool CLoopbackServer::Send(const std::vector<uint8_t>& bytes)
{
    int fd;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        fd = m_clientFd;
    }
    size_t offset = 0;
    while (offset < bytes.size())
    {
        ssize_t n = send(fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        offset += static_cast<size_t>(n);
    }
    return true;
}

// Shuts down only the sending side, so bytes from the client are still recorded afterwards.
void CLoopbackServer::CloseClient()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_clientFd >= 0)
        shutdown(m_clientFd, SHUT_WR);
}

// The reader does the closing, so the descriptor does not vanish under its poll. The call returns
// when that is done, or after 10 seconds.
void CLoopbackServer::ResetClient()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bReset = true;
    }
    Wake();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_clientFd < 0; });
}

void CLoopbackServer::PauseReading(bool bPause)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bPaused = bPause;
    }
    Wake();
}

std::vector<uint8_t> CLoopbackServer::Received()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

bool CLoopbackServer::WaitForReceived(size_t nBytes, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [&] { return m_received.size() >= nBytes; });
}

bool CLoopbackServer::WaitForPeerClosed(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_bPeerClosed; });
}
