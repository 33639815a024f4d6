// TCP sockets over POSIX: CAsyncSocket delivers readiness notifications (OnReceive, OnAccept,
// OnClose) on the thread that created the socket, through that thread's message queue
// (MessageRouting.h), so the thread must pump its messages; on a thread that installed a socket
// watcher (SocketWatcher.h: the GUI thread) its own event loop watches the socket and runs the
// notifications directly. CSocket adds connect with a time-out
// and sends that wait, with a time-out, until every byte is taken; CSocketFile is the stream an
// archive reads and writes over a CSocket.
//
// Notifications are level-triggered and re-armed after each one returns: a socket that still has
// unread bytes is notified again, and one at the end of its stream (Receive returns 0) is
// notified until it is read, closed or its read notifications are switched off. A notification
// carries an error code (errno) when the socket failed. While a notification runs, the socket
// gets no other one; DeleteSafely defers deleting a socket until its running notification has
// returned. Descriptors are closed by the socket's owner only, after the notifier has stopped
// watching them; other threads may ShutDown a socket to end its blocking calls.
//
// Sends never raise SIGPIPE (MSG_NOSIGNAL).
#pragma once

#include "CString.h"
#include "File.h"
#include "MessageRouting.h"
#include "WinTypes.h"

#include <cstdint>
#include <memory>
#include <sys/socket.h>

typedef int SOCKET;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

// Notification mask bits of AsyncSelect. Read, accept and close are delivered; the others are
// accepted in the mask and never delivered.
constexpr long FD_READ = 0x01;
constexpr long FD_WRITE = 0x02;
constexpr long FD_OOB = 0x04;
constexpr long FD_ACCEPT = 0x08;
constexpr long FD_CONNECT = 0x10;
constexpr long FD_CLOSE = 0x20;
constexpr long FD_ALL_EVENTS = 0x3F;

// FIONREAD for IOCtl: the number of bytes waiting to be read.
constexpr long SOCKET_FIONREAD = 0x541B;

// Socket support for the process. Always succeeds here; kept for the programs that call it.
BOOL AfxSocketInit(void* lpwsaData = nullptr);

class ISocketWatcher;

class CAsyncSocket
{
public:
    CAsyncSocket();
    // Closes the socket.
    virtual ~CAsyncSocket();
    CAsyncSocket(const CAsyncSocket&) = delete;
    CAsyncSocket& operator=(const CAsyncSocket&) = delete;

    // Creates an IPv4 socket (SOCK_STREAM or SOCK_DGRAM) bound to the port (0: any) and address
    // (null: any), with the notification mask. The mask takes effect once the socket is connected
    // or listening.
    BOOL Create(UINT nSocketPort = 0, int nSocketType = SOCK_STREAM, long lEvent = FD_ALL_EVENTS,
                const char* lpszSocketAddress = nullptr);
    // Takes over a connected descriptor (one from Accept of a raw listener, for example).
    BOOL Attach(SOCKET hSocket, long lEvent = FD_ALL_EVENTS);
    // Gives the descriptor up without closing it; notifications stop.
    SOCKET Detach();

    // Sets the notification mask (0 switches notifications off).
    BOOL AsyncSelect(long lEvent = FD_ALL_EVENTS);

    BOOL Listen(int nConnectionBacklog = SOMAXCONN);
    // Accepts one waiting connection into rConnectedSocket (which must not hold a socket); the
    // new socket's notifications run on the calling thread.
    BOOL Accept(CAsyncSocket& rConnectedSocket, CString* pPeerAddress = nullptr, UINT* pPeerPort = nullptr);
    // Connects to the dotted address or host name and waits at most the connect time-out.
    BOOL Connect(const char* lpszHostAddress, UINT nHostPort);

    // One receive that does not wait: the byte count, 0 at the end of the stream, SOCKET_ERROR
    // with GetLastError() EWOULDBLOCK when nothing is waiting.
    int Receive(void* lpBuf, int nBufLen, int nFlags = 0);
    // One send that does not wait: the number of bytes taken, or SOCKET_ERROR.
    int Send(const void* lpBuf, int nBufLen, int nFlags = 0);

    BOOL IOCtl(long lCommand, DWORD* lpArgument);
    // The local (GetSockName) or remote (GetPeerName) address as dotted text, and the port.
    BOOL GetSockName(CString& rSocketAddress, UINT& rSocketPort) const;
    BOOL GetPeerName(CString& rPeerAddress, UINT& rPeerPort) const;
    // TCP keep-alive: the first probe after nIdleSeconds of silence, then every nIntervalSeconds,
    // and the connection fails after nProbes unanswered ones.
    BOOL SetKeepAlive(bool bOn = true, int nIdleSeconds = 60, int nIntervalSeconds = 10, int nProbes = 6);
    BOOL SetNoDelay(bool bOn = true);
    // Ends sending (SHUT_WR), receiving (SHUT_RD) or both (SHUT_RDWR); safe from any thread.
    BOOL ShutDown(int nHow = SHUT_WR);
    // Stops the notifications and closes the descriptor. Call on the owner thread.
    virtual void Close();

    // After a receive notification that left nothing to read, the next one comes no sooner than
    // this many milliseconds later (0, the default: as soon as bytes arrive), so that a steady
    // stream is read in a few larger pieces instead of many small ones; bytes a notification left
    // are read on at once. Kept by the owner thread's own event loop (the GUI thread's); a socket
    // watched by the notifier thread is notified at once.
    void SetReadPause(unsigned nMilliseconds) { m_nReadPauseMs = nMilliseconds; }

    // Connect time-out in milliseconds (default 15000; INFINITE waits as long as the system does).
    void SetConnectTimeout(DWORD dwMilliseconds) { m_dwConnectTimeout = dwMilliseconds; }
    DWORD GetConnectTimeout() const { return m_dwConnectTimeout; }

    // The error (errno) of the calling thread's last failed socket call.
    static int GetLastError();

    // Deletes the socket now, or, when it is inside one of its notifications, closes it at once
    // and deletes it when the notification has returned.
    static void DeleteSafely(CAsyncSocket* pSocket);
    bool IsInNotification() const { return m_nNotifyDepth > 0; }

    SOCKET m_hSocket = INVALID_SOCKET;

protected:
    virtual void OnReceive(int nErrorCode);
    virtual void OnAccept(int nErrorCode);
    virtual void OnClose(int nErrorCode);

private:
    friend class CSocketDispatch;

    // Takes the descriptor for notifications on the calling thread (its owner).
    void Own();
    // Watches the descriptor for the mask when it is connected or listening.
    void Arm();
    void Disarm();
    // Runs one notification (events are FD_ bits).
    void Notify(long lEvents, int nErrorCode);

    uint64_t m_nId;
    HWND m_hWndNotify = nullptr; // the owner thread's notification target
    // The owner thread's socket watcher, if it has one, and which of the two watches now.
    std::shared_ptr<ISocketWatcher> m_pWatcher;
    bool m_bWatcherWatches = false;
    unsigned m_nReadPauseMs = 0;
    bool m_bNotifierWatches = false;
    long m_lEvent = 0;
    bool m_bActive = false; // connected or listening
    bool m_bListening = false;
    bool m_bCloseNotified = false;
    bool m_bEnded = false; // the stream ended or failed: no more notifications
    int m_nNotifyDepth = 0;
    bool m_bDeletePending = false;
    DWORD m_dwConnectTimeout = 15000;
};

class CSocket : public CAsyncSocket
{
public:
    // Sends every byte, waiting for the socket to take them, at most the send time-out in all.
    // Returns nBufLen, or SOCKET_ERROR (GetLastError() ETIMEDOUT after the time-out).
    int SendAll(const void* lpBuf, int nBufLen);
    // Waits at most dwMilliseconds for bytes and receives what is waiting: the byte count, 0 at
    // the end of the stream, SOCKET_ERROR on failure or time-out (ETIMEDOUT).
    int ReceiveWait(void* lpBuf, int nBufLen, DWORD dwMilliseconds);
    // Nothing here blocks inside a message loop, so there is no call to cancel.
    void CancelBlockingCall() {}

    // Send time-out in milliseconds (default 60000; INFINITE waits for ever).
    void SetSendTimeout(DWORD dwMilliseconds) { m_dwSendTimeout = dwMilliseconds; }
    DWORD GetSendTimeout() const { return m_dwSendTimeout; }

private:
    DWORD m_dwSendTimeout = 60000;
};

// The stream of a CSocket for an archive. Write sends every byte (CSocket::SendAll) or raises
// CFileException. Read never waits: it returns the bytes waiting now, 0 when none are, and raises
// CFileException(endOfFile) once the peer has closed the stream, or another CFileException when
// the socket failed.
class CSocketFile : public CFile
{
public:
    explicit CSocketFile(CSocket* pSocket, BOOL bArchiveCompatible = TRUE);

    UINT Read(void* lpBuf, UINT nCount) override;
    void Write(const void* lpBuf, UINT nCount) override;

private:
    CSocket* m_pSocket;
};
