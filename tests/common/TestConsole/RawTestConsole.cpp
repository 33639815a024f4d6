/*
 * Plays a console on a bare socket, where the test decides on each byte sent. Connect comes first,
 * once per object: it opens the socket and the wake pipe and, when reading is wanted, starts
 * ReadLoop. That thread gathers bytes, decodes whole messages and stores them under m_mutex, and
 * the waiting methods sleep on m_changed until what they look for is there. Sending runs on the
 * caller's thread.
 */
#include "RawTestConsole.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// The byte in the pipe gets the reader out of a poll that has no time limit. The join comes before
// the closes, so the reader cannot use a descriptor that is already closed.
CRawTestConsole::~CRawTestConsole()
{
    if (m_wake[1] >= 0)
    {
        char stop = 1;
        (void)!write(m_wake[1], &stop, 1);
    }
    if (m_reader.joinable())
        m_reader.join();
    for (int fd : {m_fd, m_wake[0], m_wake[1]})
        if (fd >= 0)
            close(fd);
}

bool CRawTestConsole::Connect(int port, bool bRead, int nReceiveBuffer)
{
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    // Set before connect, because the buffer size has to be known when the connection is made to
    // take full effect.
    if (nReceiveBuffer > 0)
        setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &nReceiveBuffer, sizeof nReceiveBuffer);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(m_fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0)
        return false;
    // Limits how long a send may block, so SendBytes returns false instead of hanging when the
    // server has stopped reading.
    struct timeval timeout = {10, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (pipe2(m_wake, O_CLOEXEC) != 0)
        return false;
    if (bRead)
        m_reader = std::thread(&CRawTestConsole::ReadLoop, this);
    return true;
}

bool CRawTestConsole::SendBytes(const std::vector<uint8_t>& bytes)
{
    size_t nSent = 0;
    while (nSent < bytes.size())
    {
        // A send may take only part of the bytes, so the loop goes on from nSent. MSG_NOSIGNAL
        // makes a broken connection an error here rather than a SIGPIPE that ends the test
        // program.
        ssize_t n = send(m_fd, bytes.data() + nSent, bytes.size() - nSent, MSG_NOSIGNAL);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        nSent += static_cast<size_t>(n);
    }
    return true;
}

bool CRawTestConsole::Send(const CQWDMessage& message, bool bTrailer)
{
    return SendBytes(EncodeConsoleMessage(message, bTrailer));
}

void CRawTestConsole::Close()
{
    // Ends only the sending side: the reader still receives what the server sends afterwards, and
    // the descriptor stays open until the destructor.
    if (m_fd >= 0)
        shutdown(m_fd, SHUT_WR);
}

void CRawTestConsole::ReadLoop()
{
    std::vector<uint8_t> buffer;
    uint8_t chunk[65536];
    for (;;)
    {
        struct pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        // Looked at before the data, so destruction ends the thread even while the server keeps
        // sending. m_bClosed stays false on this way out, as the connection itself has not ended.
        if (fds[1].revents)
            return;
        ssize_t n = recv(m_fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        buffer.insert(buffer.end(), chunk, chunk + n);
        // One recv can bring several messages or a piece of one. Of 250 bytes with two messages of
        // 100, nUsed reaches 200 and the last 50 wait in the buffer for the next chunk.
        size_t nUsed = 0;
        for (;;)
        {
            CQWDMessage message;
            long nLength = DecodeServerMessage(buffer.data() + nUsed, buffer.size() - nUsed, message);
            if (nLength == 0)
                break;
            if (nLength < 0)
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_bUndecodable = true;
                // After bytes that are no message the next boundary is unknown, so all that is
                // buffered is dropped. The loop reads on and still notices the end of the
                // connection.
                nUsed = buffer.size();
                break;
            }
            nUsed += static_cast<size_t>(nLength);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_messages.push_back(message);
            m_changed.notify_all();
        }
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(nUsed));
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bClosed = true;
    m_changed.notify_all();
}

bool CRawTestConsole::WaitForMessage(long lId, CQWDMessage* pMessage, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    size_t nFound = 0;
    bool bFound = m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [&]
                                     {
                                         // The search starts after the last match, and messages
                                         // passed over are given up. With ids 5, 7, 5 a wait for 7
                                         // sets m_nNext to 2, and a wait for 5 then finds the last
                                         // one. A wait that times out leaves m_nNext alone.
                                         for (size_t i = m_nNext; i < m_messages.size(); ++i)
                                             if (m_messages[i].GetId() == lId)
                                             {
                                                 nFound = i;
                                                 return true;
                                             }
                                         return false;
                                     });
    if (!bFound)
        return false;
    if (pMessage)
        *pMessage = m_messages[nFound];
    m_nNext = nFound + 1;
    return true;
}

bool CRawTestConsole::WaitForClosed(int timeoutMs)
{
    if (!m_reader.joinable())
    {
        // Not reading: the end shows when a probe finds the connection closed or reset.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end)
        {
            // POLLRDHUP shows the server's end even while unread data fills the receive buffer,
            // and takes none of that data away. The 20 ms slices let the loop check its time
            // limit.
            struct pollfd fd = {m_fd, POLLRDHUP, 0};
            if (poll(&fd, 1, 20) > 0 && (fd.revents & (POLLRDHUP | POLLHUP | POLLERR)))
                return true;
        }
        return false;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_bClosed; });
}

bool CRawTestConsole::IsClosed()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bClosed;
}

std::vector<CQWDMessage> CRawTestConsole::Messages()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

bool CRawTestConsole::HadUndecodableBytes()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bUndecodable;
}
