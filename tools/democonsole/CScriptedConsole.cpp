/*
 * Plays a console over a loopback TCP connection. Connect starts a thread in ReaderLoop, which
 * cuts the byte stream into messages; Deliver shows each to the observer, stores it in m_messages
 * if messages are kept, and wakes the waiting callers through m_changed. Login and the Wait
 * methods work by searching that stored list. m_mutex guards the list, the observer and the
 * reading and keeping switches, while m_sendMutex keeps concurrent sends apart. Close and Reset
 * both go through End, which joins the thread before the socket is closed.
 */
#include "CScriptedConsole.h"

#include "Archive.h"
#include "File.h"
#include "WireCodec.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

CScriptedConsole::CScriptedConsole() = default;

CScriptedConsole::~CScriptedConsole()
{
    Close();
}

bool CScriptedConsole::Connect(const std::string& address, int port, int timeoutMs)
{
    // An earlier reader has to be joined first: assigning a new thread to m_reader while it is
    // joinable would terminate the program.
    Close();
    struct sockaddr_in peer = {};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1 ||
        (ntohl(peer.sin_addr.s_addr) >> 24) != 127)
        return false; // loopback only
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // Set before connecting because TCP settles its window scaling in the handshake.
    if (m_nReceiveBuffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &m_nReceiveBuffer, sizeof m_nReceiveBuffer);
    if (!m_strSource.empty())
    {
        struct sockaddr_in source = {};
        source.sin_family = AF_INET;
        if (inet_pton(AF_INET, m_strSource.c_str(), &source.sin_addr) != 1 ||
            (ntohl(source.sin_addr.s_addr) >> 24) != 127 ||
            bind(fd, reinterpret_cast<struct sockaddr*>(&source), sizeof source) != 0)
        {
            close(fd);
            return false;
        }
    }
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&peer), sizeof peer) != 0)
    {
        if (errno != EINPROGRESS)
        {
            close(fd);
            return false;
        }
        // The socket is non-blocking so that poll can bound the wait. Poll also reports a failed
        // attempt as ready, so SO_ERROR has to tell whether the connection stands.
        struct pollfd wait = {fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        if (poll(&wait, 1, timeoutMs) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 ||
            error != 0)
        {
            close(fd);
            return false;
        }
    }
    // Back to blocking mode, since ReaderLoop and SendRaw take an error such as EAGAIN for the end
    // of the connection.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) & ~O_NONBLOCK);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    m_fd = fd;
    // The flags are reset before the thread starts: End leaves m_bClosing set, and a reader that
    // saw it would stop at once.
    m_bEnded = false;
    m_bClosing = false;
    m_bConnected = true;
    m_reader = std::thread(&CScriptedConsole::ReaderLoop, this);
    return true;
}

void CScriptedConsole::Close()
{
    End(false);
}

void CScriptedConsole::Reset()
{
    End(true);
}

// Does nothing without a connection, so repeated calls do no harm. It must not run on the reading
// thread, and so not from an observer, because that thread would then join itself.
void CScriptedConsole::End(bool bReset)
{
    if (m_fd < 0)
        return;
    // A paused reader sleeps on m_changed. Setting the flag before taking the mutex means the
    // reader either sees it in its check or is already waiting when notified.
    m_bClosing = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bReading = true;
    }
    m_changed.notify_all();
    if (bReset)
    {
        // No lingering: the close sends a reset. Shutting down the reading side alone sends
        // nothing and wakes the reader.
        struct linger reset = {1, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        shutdown(m_fd, SHUT_RD);
    }
    else
        shutdown(m_fd, SHUT_RDWR);
    if (m_reader.joinable())
        m_reader.join();
    // Closed only after the join, so the reader cannot receive on a descriptor number the system
    // has given to another file.
    close(m_fd);
    m_fd = -1;
    m_bConnected = false;
}

bool CScriptedConsole::IsConnected() const
{
    // When the peer ends the connection the reader sets m_bEnded, but m_bConnected stays true
    // until End runs, so both are needed.
    return m_bConnected.load() && !m_bEnded.load();
}

bool CScriptedConsole::WaitForEnd(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_bEnded.load(); });
}

bool CScriptedConsole::Send(const CNetMessage& message)
{
    CNetMessageBytes bytes = EncodeNetMessage(message);
    std::string wire(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // The trailer goes out in the same SendRaw call, so another thread's message cannot come
    // between it and its own message.
    wire.append(WIRE_TRAILER_BYTES, static_cast<char>(WIRE_TRAILER_BYTE));
    return SendRaw(wire);
}

bool CScriptedConsole::SendRaw(const std::string& bytes)
{
    // Held over the whole loop, as send may take only part of the bytes. On a false return some of
    // them may already have gone out.
    std::lock_guard<std::mutex> lock(m_sendMutex);
    if (m_fd < 0)
        return false;
    size_t sent = 0;
    while (sent < bytes.size())
    {
        ssize_t n = send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// A pause takes effect before the next recv; one already blocked still delivers the data it gets.
void CScriptedConsole::SetReading(bool bReading)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bReading = bReading;
    }
    m_changed.notify_all();
}

void CScriptedConsole::SetReceiveBufferSize(int bytes)
{
    m_nReceiveBuffer = bytes;
    if (m_fd >= 0)
        setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

void CScriptedConsole::SetObserver(Observer observer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_observer = std::move(observer);
}

void CScriptedConsole::SetKeepMessages(bool bKeep)
{
    // While keeping is off, the counts, Login and the message waits see nothing new; the observer
    // still gets each message.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bKeep = bKeep;
}

std::vector<CNetMessage> CScriptedConsole::Messages() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

std::vector<long> CScriptedConsole::MessageIds() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<long> ids;
    for (const CNetMessage& message : m_messages)
        ids.push_back(message.GetId());
    return ids;
}

size_t CScriptedConsole::Count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages.size();
}

size_t CScriptedConsole::Count(long lId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = 0;
    for (const CNetMessage& message : m_messages)
        if (message.GetId() == lId)
            ++n;
    return n;
}

void CScriptedConsole::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.clear();
}

// Searches from index from onward: with ids 7, 9, 7 and from 1, a wait for 7 gives index 2.
// Passing the index found plus one looks for the next.
bool CScriptedConsole::WaitForMessage(long lId, int timeoutMs, CNetMessage* pMessage, size_t from,
                                      size_t* pIndex)
{
    return WaitUntil(
        [&](const std::vector<CNetMessage>& messages)
        {
            for (size_t i = from; i < messages.size(); ++i)
                if (messages[i].GetId() == lId)
                {
                    if (pMessage)
                        *pMessage = messages[i];
                    if (pIndex)
                        *pIndex = i;
                    return true;
                }
            return false;
        },
        timeoutMs);
}

bool CScriptedConsole::WaitUntil(const std::function<bool(const std::vector<CNetMessage>&)>& condition,
                                 int timeoutMs)
{
    // The condition runs with m_mutex held, so it must use the list it is given and not call Count
    // or Messages, which lock the same mutex. It is tested before the first wait, so a message
    // already there returns at once.
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return condition(m_messages); });
}

long CScriptedConsole::Login(const CString& extension, const CString& password, const CString& version,
                             int timeoutMs)
{
    // Taken before sending, so that an answer left from an earlier login is not mistaken for this
    // one.
    size_t from = Count();
    ConsoleProtocol::SUserJoin join;
    join.version = version;
    join.extension = extension;
    join.password = password;
    if (!SendRecord(join))
        return -1;
    // Stays -1 when no login answer comes in time, the same value as for a failed send.
    long lLast = -1;
    WaitUntil(
        [&](const std::vector<CNetMessage>& messages)
        {
            for (size_t i = from; i < messages.size(); ++i)
            {
                switch (messages[i].GetId())
                {
                case ServerProvisioningData:
                case InitialExtensionLoadPrompt:
                case RepeatInitialExtensionLoadPromptExtension:
                case RepeatInitialExtensionLoadPromptPassword:
                case InvalidUserName:
                case JoinDeniedTimedDisconnectInProgress:
                case IncompatibleClientVersion:
                case SoftwareUpdateNeeded:
                    lLast = messages[i].GetId();
                    return true;
                default:
                    break;
                }
            }
            return false;
        },
        timeoutMs);
    return lLast;
}

void CScriptedConsole::Deliver(CNetMessage& message)
{
    Clock::time_point now = Clock::now();
    Observer observer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        observer = m_observer;
    }
    // Called without the mutex, so the observer may use methods that lock it. It runs before the
    // message is stored, so a caller woken by a kept message knows the observer has finished with
    // it.
    if (observer)
        observer(message, now);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bKeep)
            m_messages.push_back(std::move(message));
    }
    m_changed.notify_all();
}

void CScriptedConsole::ReaderLoop()
{
    CWireMessageScanner scanner(false);
    // Bytes before offset are already delivered; those after it may end in part of a message,
    // which waits for the next recv.
    std::vector<BYTE> buffer;
    size_t offset = 0;
    std::vector<BYTE> chunk(64 * 1024);
    for (;;)
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_bReading || m_bClosing.load(); });
        }
        if (m_bClosing.load())
            break;
        ssize_t n = recv(m_fd, chunk.data(), chunk.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        buffer.insert(buffer.end(), chunk.data(), chunk.data() + n);
        bool bBroken = false;
        for (;;)
        {
            const BYTE* start = buffer.data() + offset;
            size_t available = buffer.size() - offset;
            if (available == 0)
                break;
            CWireMessageScanner::EResult result = scanner.Scan(start, available);
            if (result == CWireMessageScanner::NeedMore)
                break;
            if (result == CWireMessageScanner::Invalid)
            {
                bBroken = true;
                break;
            }
            // Read before Reset, which readies the scanner for the next message.
            size_t length = scanner.GetMessageLength();
            scanner.Reset();
            CNetMessage message;
            try
            {
                CMemFile file(start, length);
                CArchive ar(&file, CArchive::load, 4096);
                message.Serialize(ar, scanner.GetLimits());
            }
            catch (const std::exception&)
            {
                bBroken = true;
                break;
            }
            offset += length;
            Deliver(message);
        }
        if (bBroken)
            break;
        if (offset == buffer.size())
        {
            buffer.clear();
            offset = 0;
        }
        else if (offset > 1 << 20)
        {
            // Moves the rest to the front only once more than 1048576 bytes are used up: at offset
            // 1200000 of 1500000, the last 300000 bytes move. Smaller offsets are left, to save
            // copying after each recv.
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(offset));
            offset = 0;
        }
    }
    // Set before the mutex is taken, so that WaitForEnd either sees it in its test or is already
    // waiting for the notification. The socket itself stays open until End.
    m_bEnded = true;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_changed.notify_all();
}
