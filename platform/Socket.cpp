/*
 * Implements non-blocking IPv4 sockets whose events reach handler methods on the owning thread,
 * plus blocking send and receive with a time limit and a file-like wrapper on top. Create or
 * Attach enters the socket in a process-wide map by id and binds it to the calling thread; Attach,
 * Listen or a successful Connect makes it active, and Arm then asks a watcher to report events. A
 * report comes back with the id, is looked up in the map and ends in Notify, which runs the
 * handlers and arms the socket again. Failures leave their errno value in a per-thread variable
 * that GetLastError returns.
 */
#include "Socket.h"

#include "SocketNotifier.h"
#include "SocketWatcher.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <unordered_map>

namespace
{
// Successful calls do not reset this value, so it means something only right after a call on the
// same thread has failed.
thread_local int t_nLastError = 0;

int Fail(int error)
{
    t_nLastError = error;
    return SOCKET_ERROR;
}

BOOL FailBool(int error)
{
    t_nLastError = error;
    return FALSE;
}

// Ids count up from 1 and are not handed out twice, so a late notification for a destroyed socket
// finds no entry, where a pointer or descriptor number might by then belong to another socket.
std::atomic<uint64_t> g_nNextSocketId{1};

// Milliseconds left until the deadline (INFINITE for none), at least 0.
class CDeadline
{
public:
    explicit CDeadline(DWORD dwMilliseconds)
        : m_bInfinite(dwMilliseconds == INFINITE),
          m_end(std::chrono::steady_clock::now() +
                std::chrono::milliseconds(m_bInfinite ? 0 : dwMilliseconds))
    {
    }
    // Returns a value for poll: -1 waits without limit and 0 only looks. The cap at 0x7FFFFFFF
    // keeps a long wait from turning negative in the cast to int, which poll would take as no
    // limit. Fractions are cut off, so with 0.9 ms left the result is 0.
    int PollTimeout() const
    {
        if (m_bInfinite)
            return -1;
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_end - std::chrono::steady_clock::now());
        return left.count() > 0 ? static_cast<int>(std::min<int64_t>(left.count(), 0x7FFFFFFF)) : 0;
    }

private:
    // Must stay declared before m_end: members are initialized in this order, and the initializer
    // of m_end reads this flag.
    bool m_bInfinite;
    std::chrono::steady_clock::time_point m_end;
};

// Waits for the events on the descriptor; 1 ready, 0 time-out, -1 error (errno set).
int WaitFor(int fd, short events, const CDeadline& deadline)
{
    // A signal restarts the wait with the time still left, not the full time, because PollTimeout
    // is worked out again in each round. A result of 1 may also stand for an error or hang-up on
    // the descriptor, so callers learn the real outcome from the socket call that follows.
    for (;;)
    {
        pollfd p{fd, events, 0};
        int r = poll(&p, 1, deadline.PollTimeout());
        if (r < 0 && errno == EINTR)
            continue;
        return r;
    }
}

// Sets text and port only on success; the port is converted to host byte order.
bool AddressText(const sockaddr_in& addr, CString& text, UINT& port)
{
    char buf[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &addr.sin_addr, buf, sizeof buf))
        return false;
    text = buf;
    port = ntohs(addr.sin_port);
    return true;
}

int NewSocket(int type)
{
    // Both flags are set as the descriptor is made, so no program started from another thread can
    // inherit it in between. Being non-blocking is what lets Connect wait with its own deadline.
    return socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}
} // namespace

// The sockets of the process by id, and the message target on each owner thread that runs their
// notifications.
class CSocketDispatch : public CMessageTarget
{
public:
    // Gives the calling thread its own dispatch object, built on first use and destroyed when the
    // thread ends. A socket therefore gets its messages on the thread that called Create or
    // Attach.
    static HWND ForThisThread()
    {
        thread_local CSocketDispatch dispatch;
        return dispatch.CreateTarget();
    }

    static void Add(uint64_t nId, CAsyncSocket* pSocket)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Sockets()[nId] = pSocket;
    }

    static void Remove(uint64_t nId)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Sockets().erase(nId);
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // The message carries the id in wParam, the events in the low 16 bits of lParam and the
        // error above them: lParam 0x006F0001 gives events 1 and error 111.
        if (message == WM_SOCKET_NOTIFY)
            Run(static_cast<uint64_t>(wParam), static_cast<long>(lParam & 0xFFFF),
                static_cast<int>(lParam >> 16));
        return 0;
    }

    // Runs the socket's notification, unless the socket has gone.
    static void Run(uint64_t nId, long lEvents, int nErrorCode)
    {
        CAsyncSocket* pSocket = nullptr;
        {
            // The lock covers only the lookup. Handlers may create or close sockets, which locks
            // the same non-recursive mutex, so holding it during Notify would deadlock. The
            // pointer is used after the unlock, so a socket must be destroyed on the thread that
            // runs its notifications.
            std::lock_guard<std::mutex> lock(Mutex());
            auto it = Sockets().find(nId);
            if (it == Sockets().end())
                return;
            pSocket = it->second;
        }
        pSocket->Notify(lEvents, nErrorCode);
    }

private:
    static std::mutex& Mutex()
    {
        // The mutex and the map are allocated and not freed, so that sockets destroyed late in
        // process exit can still remove themselves.
        static std::mutex* m = new std::mutex();
        return *m;
    }
    static std::unordered_map<uint64_t, CAsyncSocket*>& Sockets()
    {
        static auto* sockets = new std::unordered_map<uint64_t, CAsyncSocket*>();
        return *sockets;
    }
};

// Runs the handlers directly on the calling thread with no message in between. Notify changes the
// socket's state without a lock, so the caller must be on the owner thread.
void RunSocketNotification(uint64_t nId, long lEvents, int nErrorCode)
{
    CSocketDispatch::Run(nId, lEvents, nErrorCode);
}

BOOL AfxSocketInit(void*)
{
    return TRUE;
}

int CAsyncSocket::GetLastError()
{
    return t_nLastError;
}

// The id belongs to the object, not the descriptor, and stays the same when the object is closed
// and created again.
CAsyncSocket::CAsyncSocket() : m_nId(g_nNextSocketId++) {}

CAsyncSocket::~CAsyncSocket()
{
    // The qualified name picks this class's Close, as the derived part of the object is already
    // destroyed here.
    CAsyncSocket::Close();
}

// Makes the descriptor and binds it only when a port or address is given; otherwise the system
// chooses them later. The object takes the descriptor after every step has succeeded, so a failed
// Create leaves it unchanged.
BOOL CAsyncSocket::Create(UINT nSocketPort, int nSocketType, long lEvent, const char* lpszSocketAddress)
{
    if (m_hSocket != INVALID_SOCKET)
        return FailBool(EISCONN);
    int fd = NewSocket(nSocketType);
    if (fd < 0)
        return FailBool(errno);
    if (nSocketPort != 0 || (lpszSocketAddress && *lpszSocketAddress))
    {
        int one = 1;
        // Lets a restarted server bind its port while old connections on it are still in
        // TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(nSocketPort));
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        if (lpszSocketAddress && *lpszSocketAddress &&
            inet_pton(AF_INET, lpszSocketAddress, &addr.sin_addr) != 1)
        {
            close(fd);
            return FailBool(EINVAL);
        }
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        {
            // The error is saved first because close may overwrite errno.
            int error = errno;
            close(fd);
            return FailBool(error);
        }
    }
    m_hSocket = fd;
    m_lEvent = lEvent;
    // An inactive socket is not watched. Listen or Connect activates it once there is something to
    // report.
    m_bActive = false;
    m_bListening = false;
    m_bCloseNotified = false;
    m_bEnded = false;
    Own();
    return TRUE;
}

// Takes over an existing, connected descriptor and starts watching it at once. When this fails the
// caller still owns the descriptor, which is why Accept closes it in that case.
BOOL CAsyncSocket::Attach(SOCKET hSocket, long lEvent)
{
    if (m_hSocket != INVALID_SOCKET || hSocket == INVALID_SOCKET)
        return FailBool(EINVAL);
    int flags = fcntl(hSocket, F_GETFL, 0);
    if (flags < 0 || fcntl(hSocket, F_SETFL, flags | O_NONBLOCK) != 0)
        return FailBool(errno);
    m_hSocket = hSocket;
    m_lEvent = lEvent;
    m_bActive = true;
    m_bListening = false;
    m_bCloseNotified = false;
    m_bEnded = false;
    Own();
    Arm();
    return TRUE;
}

void CAsyncSocket::Own()
{
    CSocketDispatch::Add(m_nId, this);
    m_hWndNotify = CSocketDispatch::ForThisThread();
    m_pWatcher = GetThreadSocketWatcher();
}

// Hands the descriptor to the caller without closing it. The watch and the map entry go first, so
// this object gets no more events for it; the descriptor stays non-blocking.
SOCKET CAsyncSocket::Detach()
{
    Disarm();
    CSocketDispatch::Remove(m_nId);
    SOCKET hSocket = m_hSocket;
    m_hSocket = INVALID_SOCKET;
    m_bActive = false;
    return hSocket;
}

BOOL CAsyncSocket::AsyncSelect(long lEvent)
{
    if (m_hSocket == INVALID_SOCKET)
        return FailBool(EBADF);
    m_lEvent = lEvent;
    // Inside a notification the new mask takes effect when the notification returns.
    if (m_nNotifyDepth == 0)
        Arm();
    return TRUE;
}

// Brings the watch in line with the current mask and state, and is called again after each
// notification. A connected socket with FD_READ and FD_CLOSE is polled for POLLIN and POLLRDHUP; a
// listening one with FD_ACCEPT for POLLIN alone. Once the end is marked nothing is watched until
// Create, Attach or Connect clears the mark.
void CAsyncSocket::Arm()
{
    if (m_hSocket == INVALID_SOCKET || !m_bActive || m_bEnded)
    {
        Disarm();
        return;
    }
    short pollEvents = 0;
    if (m_lEvent & (m_bListening ? FD_ACCEPT : FD_READ))
        pollEvents |= POLLIN;
    // Once OnClose has been called, POLLRDHUP is left out: the condition lasts and would be
    // reported over and over.
    if (!m_bListening && (m_lEvent & FD_CLOSE) && !m_bCloseNotified)
        pollEvents |= POLLRDHUP;
    if (pollEvents == 0)
    {
        Disarm();
        return;
    }
    // The owner thread's watcher takes the watch when it can; else the notifier thread does. Only
    // one of them watches the socket at a time.
    if (m_pWatcher && m_pWatcher->Watch(m_nId, m_hSocket, pollEvents, m_bListening, m_nReadPauseMs))
    {
        m_bWatcherWatches = true;
        if (m_bNotifierWatches)
        {
            CSocketNotifier::Instance().Unwatch(m_nId);
            m_bNotifierWatches = false;
        }
        return;
    }
    // The watcher has refused the socket, so a watch it took earlier is withdrawn before the
    // notifier gets it.
    if (m_bWatcherWatches)
    {
        m_pWatcher->Unwatch(m_nId);
        m_bWatcherWatches = false;
    }
    CSocketNotifier::Instance().Watch(m_nId, m_hSocket, pollEvents, m_bListening, m_hWndNotify);
    m_bNotifierWatches = true;
}

void CAsyncSocket::Disarm()
{
    if (m_bWatcherWatches)
    {
        m_pWatcher->Unwatch(m_nId);
        m_bWatcherWatches = false;
    }
    if (m_bNotifierWatches)
    {
        CSocketNotifier::Instance().Unwatch(m_nId);
        m_bNotifierWatches = false;
    }
}

BOOL CAsyncSocket::Listen(int nConnectionBacklog)
{
    if (m_hSocket == INVALID_SOCKET)
        return FailBool(EBADF);
    if (listen(m_hSocket, nConnectionBacklog) != 0)
        return FailBool(errno);
    m_bActive = true;
    // From here on POLLIN means a waiting connection, so Arm tests FD_ACCEPT instead of FD_READ.
    m_bListening = true;
    Arm();
    return TRUE;
}

BOOL CAsyncSocket::Accept(CAsyncSocket& rConnectedSocket, CString* pPeerAddress, UINT* pPeerPort)
{
    if (m_hSocket == INVALID_SOCKET || rConnectedSocket.m_hSocket != INVALID_SOCKET)
        return FailBool(EINVAL);
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    int fd = accept4(m_hSocket, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return FailBool(errno);
    if (pPeerAddress || pPeerPort)
    {
        CString text;
        UINT port = 0;
        AddressText(addr, text, port);
        if (pPeerAddress)
            *pPeerAddress = text;
        if (pPeerPort)
            *pPeerPort = port;
    }
    // The new socket inherits the listener's mask with FD_ACCEPT exchanged for FD_READ and
    // FD_CLOSE, so a listener that asked for FD_ACCEPT alone yields a connection watched for data
    // and close.
    long lEvent = (m_lEvent & ~FD_ACCEPT) | (m_lEvent & FD_ACCEPT ? FD_READ | FD_CLOSE : 0);
    if (!rConnectedSocket.Attach(fd, lEvent))
    {
        close(fd);
        return FALSE;
    }
    return TRUE;
}

// Blocks the caller until connected, failed or timed out, trying each address of the host in turn.
// After a failure the object still holds an open descriptor, and the error reported is the last
// one met.
BOOL CAsyncSocket::Connect(const char* lpszHostAddress, UINT nHostPort)
{
    if (m_hSocket == INVALID_SOCKET)
        return FailBool(EBADF);
    if (!lpszHostAddress || nHostPort > 65535)
        return FailBool(EINVAL);
    // One deadline serves all addresses. The name lookup uses up part of it but is not cut short
    // by it.
    CDeadline deadline(m_dwConnectTimeout);

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::string port = std::to_string(nHostPort);
    int rc = getaddrinfo(lpszHostAddress, port.c_str(), &hints, &list);
    if (rc != 0 || !list)
        return FailBool(rc == EAI_SYSTEM ? errno : EHOSTUNREACH);

    int error = ECONNREFUSED;
    bool bConnected = false;
    bool bFirst = true;
    for (addrinfo* ai = list; ai && !bConnected; ai = ai->ai_next)
    {
        if (!bFirst)
        {
            // A socket whose connect failed is not connected again: take a fresh descriptor.
            int fd = NewSocket(SOCK_STREAM);
            if (fd < 0)
            {
                error = errno;
                break;
            }
            // The old descriptor is closed only once its replacement exists, so m_hSocket stays
            // valid when no new one can be made.
            close(m_hSocket);
            m_hSocket = fd;
        }
        bFirst = false;
        if (connect(m_hSocket, ai->ai_addr, ai->ai_addrlen) == 0)
        {
            bConnected = true;
            break;
        }
        if (errno != EINPROGRESS)
        {
            error = errno;
            continue;
        }
        int r = WaitFor(m_hSocket, POLLOUT, deadline);
        // No time is left for the remaining addresses either, so the loop ends here, whereas other
        // errors go on to the next address.
        if (r == 0)
        {
            error = ETIMEDOUT;
            break;
        }
        if (r < 0)
        {
            error = errno;
            continue;
        }
        // Writable only means the attempt is over; SO_ERROR tells whether it succeeded, with 0 for
        // connected.
        int soError = 0;
        socklen_t len = sizeof soError;
        if (getsockopt(m_hSocket, SOL_SOCKET, SO_ERROR, &soError, &len) != 0)
            soError = errno;
        if (soError == 0)
            bConnected = true;
        else
            error = soError;
    }
    freeaddrinfo(list);
    if (!bConnected)
        return FailBool(error);
    m_bActive = true;
    m_bEnded = false;
    Arm();
    return TRUE;
}

// Returns at once with what is there, 0 when the peer has ended the stream, or SOCKET_ERROR with
// EWOULDBLOCK when nothing is waiting.
int CAsyncSocket::Receive(void* lpBuf, int nBufLen, int nFlags)
{
    if (m_hSocket == INVALID_SOCKET)
        return Fail(EBADF);
    for (;;)
    {
        ssize_t n = recv(m_hSocket, lpBuf, static_cast<size_t>(nBufLen), nFlags | MSG_DONTWAIT);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        return Fail(errno == EAGAIN ? EWOULDBLOCK : errno);
    }
}

int CAsyncSocket::Send(const void* lpBuf, int nBufLen, int nFlags)
{
    if (m_hSocket == INVALID_SOCKET)
        return Fail(EBADF);
    for (;;)
    {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; without it
        // SIGPIPE would by default end the process. The count returned may be less than nBufLen.
        ssize_t n =
            send(m_hSocket, lpBuf, static_cast<size_t>(nBufLen), nFlags | MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        return Fail(errno == EAGAIN ? EWOULDBLOCK : errno);
    }
}

BOOL CAsyncSocket::IOCtl(long lCommand, DWORD* lpArgument)
{
    if (m_hSocket == INVALID_SOCKET || !lpArgument)
        return FailBool(EBADF);
    if (lCommand != SOCKET_FIONREAD)
        return FailBool(EINVAL);
    // FIONREAD writes an int, so the count goes through a local one before it is converted to
    // DWORD.
    int waiting = 0;
    if (ioctl(m_hSocket, FIONREAD, &waiting) != 0)
        return FailBool(errno);
    *lpArgument = static_cast<DWORD>(waiting);
    return TRUE;
}

BOOL CAsyncSocket::GetSockName(CString& rSocketAddress, UINT& rSocketPort) const
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (m_hSocket == INVALID_SOCKET)
        return FailBool(EBADF);
    if (getsockname(m_hSocket, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return FailBool(errno);
    return AddressText(addr, rSocketAddress, rSocketPort) ? TRUE : FALSE;
}

BOOL CAsyncSocket::GetPeerName(CString& rPeerAddress, UINT& rPeerPort) const
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (m_hSocket == INVALID_SOCKET)
        return FailBool(EBADF);
    if (getpeername(m_hSocket, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return FailBool(errno);
    return AddressText(addr, rPeerAddress, rPeerPort) ? TRUE : FALSE;
}

BOOL CAsyncSocket::SetKeepAlive(bool bOn, int nIdleSeconds, int nIntervalSeconds, int nProbes)
{
    if (m_hSocket == INVALID_SOCKET)
        return FailBool(EBADF);
    int on = bOn ? 1 : 0;
    if (setsockopt(m_hSocket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0)
        return FailBool(errno);
    // The timings are set only when switching on. With 60 seconds idle, an interval of 10 and 3
    // probes, a silent peer is given up after about 60 + 3 * 10 = 90 seconds. If a timing is
    // refused, keep-alive itself stays on.
    if (bOn &&
        (setsockopt(m_hSocket, IPPROTO_TCP, TCP_KEEPIDLE, &nIdleSeconds, sizeof nIdleSeconds) != 0 ||
         setsockopt(m_hSocket, IPPROTO_TCP, TCP_KEEPINTVL, &nIntervalSeconds, sizeof nIntervalSeconds) != 0 ||
         setsockopt(m_hSocket, IPPROTO_TCP, TCP_KEEPCNT, &nProbes, sizeof nProbes) != 0))
        return FailBool(errno);
    return TRUE;
}

BOOL CAsyncSocket::SetNoDelay(bool bOn)
{
    if (m_hSocket == INVALID_SOCKET)
        return FailBool(EBADF);
    int on = bOn ? 1 : 0;
    if (setsockopt(m_hSocket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
        return FailBool(errno);
    return TRUE;
}

// Ends one or both directions of the connection but keeps the descriptor and its watch; Close is
// still needed.
BOOL CAsyncSocket::ShutDown(int nHow)
{
    if (m_hSocket == INVALID_SOCKET)
        return FailBool(EBADF);
    if (shutdown(m_hSocket, nHow) != 0)
        return FailBool(errno);
    return TRUE;
}

void CAsyncSocket::Close()
{
    if (m_hSocket == INVALID_SOCKET)
        return;
    // The notifier lets go of the descriptor before it is closed, so a number reused by a new
    // socket is never mistaken for this one.
    Disarm();
    // Notifications already queued for this id now find no entry and are ignored.
    CSocketDispatch::Remove(m_nId);
    close(m_hSocket);
    m_hSocket = INVALID_SOCKET;
    m_bActive = false;
    m_bListening = false;
}

void CAsyncSocket::OnReceive(int) {}
void CAsyncSocket::OnAccept(int) {}
void CAsyncSocket::OnClose(int) {}

// Lets a handler delete its own socket. Notify still uses the members after a handler returns, so
// during a notification the socket is only closed and marked, and Notify deletes it at the end.
// The socket must have been made with new.
void CAsyncSocket::DeleteSafely(CAsyncSocket* pSocket)
{
    if (!pSocket)
        return;
    if (pSocket->m_nNotifyDepth > 0)
    {
        pSocket->Close();
        pSocket->m_bDeletePending = true;
        return;
    }
    delete pSocket;
}

void CAsyncSocket::Notify(long lEvents, int nErrorCode)
{
    // A notification that arrives while another runs (a handler that pumps messages) is dropped:
    // the socket is watched again when the running one returns.
    if (m_nNotifyDepth > 0 || m_hSocket == INVALID_SOCKET)
        return;
    if (lEvents & SOCKET_NOTIFY_END)
        m_bEnded = true;
    // While the depth is above 0, AsyncSelect leaves the watch alone and DeleteSafely puts off the
    // delete.
    ++m_nNotifyDepth;
    try
    {
        // Reading comes before closing, so data that arrived with the end of the stream is offered
        // first. The later steps check the state and mask again because a handler may have closed
        // the socket, marked it for deletion or changed its mask.
        if ((lEvents & FD_READ) && (m_lEvent & FD_READ))
            OnReceive(nErrorCode);
        if (!m_bDeletePending && m_hSocket != INVALID_SOCKET && (lEvents & FD_ACCEPT) &&
            (m_lEvent & FD_ACCEPT))
            OnAccept(nErrorCode);
        if (!m_bDeletePending && m_hSocket != INVALID_SOCKET && (lEvents & FD_CLOSE) &&
            (m_lEvent & FD_CLOSE) && !m_bCloseNotified)
        {
            // Set before the call, so OnClose is not repeated for this connection even when the
            // handler throws.
            m_bCloseNotified = true;
            OnClose(nErrorCode);
        }
    }
    catch (...)
    {
        // A handler's exception must not unwind through the message pump of the owner thread.
    }
    // Also reached after an exception, since the catch swallows it; otherwise the depth would stay
    // above 0 and later notifications would be dropped.
    --m_nNotifyDepth;
    if (m_bDeletePending)
    {
        // No member may be touched after this, hence the immediate return.
        delete this;
        return;
    }
    // Puts a mask changed by a handler into effect and resumes watching; for a socket closed by a
    // handler it only disarms.
    Arm();
}

// Sends the whole buffer or fails, with one deadline for all of it. If Send takes 6 of 10 bytes,
// the next round offers 4 from offset 6. After a failure part of the data may already be sent and
// the count is not returned, so the call cannot simply be repeated.
int CSocket::SendAll(const void* lpBuf, int nBufLen)
{
    const BYTE* bytes = static_cast<const BYTE*>(lpBuf);
    CDeadline deadline(m_dwSendTimeout);
    int nSent = 0;
    while (nSent < nBufLen)
    {
        int n = Send(bytes + nSent, nBufLen - nSent);
        if (n > 0)
        {
            nSent += n;
            continue;
        }
        if (n == SOCKET_ERROR && GetLastError() != EWOULDBLOCK)
            return SOCKET_ERROR;
        int r = WaitFor(m_hSocket, POLLOUT, deadline);
        if (r == 0)
            return Fail(ETIMEDOUT);
        if (r < 0)
            return Fail(errno);
    }
    return nSent;
}

// Waits for data, then reads once, so it may return fewer bytes than asked for, or 0 when the peer
// has closed. A time of 0 only checks; INFINITE waits without limit.
int CSocket::ReceiveWait(void* lpBuf, int nBufLen, DWORD dwMilliseconds)
{
    if (m_hSocket == INVALID_SOCKET)
        return Fail(EBADF);
    int r = WaitFor(m_hSocket, POLLIN, CDeadline(dwMilliseconds));
    if (r == 0)
        return Fail(ETIMEDOUT);
    if (r < 0)
        return Fail(errno);
    return Receive(lpBuf, nBufLen);
}

CSocketFile::CSocketFile(CSocket* pSocket, BOOL) : m_pSocket(pSocket) {}

UINT CSocketFile::Read(void* lpBuf, UINT nCount)
{
    if (!m_pSocket || m_pSocket->m_hSocket == INVALID_SOCKET)
        throw CFileException(CFileException::genericException, EBADF, "the socket is closed");
    // A receive of no bytes would also return 0 and be taken below for the end of the stream.
    if (nCount == 0)
        return 0;
    int n = m_pSocket->Receive(lpBuf, static_cast<int>(std::min<UINT>(nCount, 0x7FFFFFFF)));
    if (n > 0)
        return static_cast<UINT>(n);
    if (n == 0)
        throw CFileException(CFileException::endOfFile, 0, "the peer closed the connection");
    int error = CAsyncSocket::GetLastError();
    // Here 0 means that nothing has arrived yet; the end of the stream is reported by an exception
    // instead.
    if (error == EWOULDBLOCK)
        return 0;
    throw CFileException(CFileException::genericException, error, "receive failed");
}

void CSocketFile::Write(const void* lpBuf, UINT nCount)
{
    if (!m_pSocket || m_pSocket->m_hSocket == INVALID_SOCKET)
        throw CFileException(CFileException::genericException, EBADF, "the socket is closed");
    const BYTE* bytes = static_cast<const BYTE*>(lpBuf);
    while (nCount > 0)
    {
        // SendAll counts in int, so large buffers are split: 0xC0000000 bytes go out as three
        // chunks of 0x40000000. Each chunk gets its own send timeout.
        int chunk = static_cast<int>(std::min<UINT>(nCount, 0x40000000));
        if (m_pSocket->SendAll(bytes, chunk) != chunk)
        {
            int error = CAsyncSocket::GetLastError();
            // A timeout is thrown as hardIO, so callers can tell it from other send errors.
            throw CFileException(error == ETIMEDOUT ? CFileException::hardIO
                                                    : CFileException::genericException,
                                 error, "send failed");
        }
        bytes += chunk;
        nCount -= static_cast<UINT>(chunk);
    }
}
