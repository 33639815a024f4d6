// CNetServerSocket: one console's connection to the Communications Manager. It owns the accepted
// socket and two threads of its own:
//  - the receive thread waits for bytes, cuts them into messages and hands each, in arrival order,
//    to the dispatcher OnMessage. A console message is decoded structurally (id, count, elements)
//    and must then be followed by the trailer 07 07 07; anything that cannot be read, or that is
//    over the limits of WireCodec.h, ends the connection.
//  - the writer thread drains the connection's outbound queue: every send only queues the
//    message's bytes (shared with the other consoles when one message goes to many), and the
//    writer writes whatever is pending in one call. A queue that grows over its limit, or a write
//    that makes no progress within the send time-out, ends the connection; no other console ever
//    waits for this one. A reply that the receive thread sends to its own console waits for room
//    in the queue instead (the console that does not read only holds up its own requests).
//
// Closing: CloseConnection is safe from any thread and acts once. An orderly close lets the writer
// send what is queued (the last words to the console, within a short time) and then ends the
// stream; an abrupt close (a failed or stalled peer, unreadable input) ends it at once. Other
// threads only shut the socket down; the descriptor is closed exactly once, by the destructor,
// after both threads have ended.
//
// The object is reference-counted (CRefCounted): the user registry holds the first reference, and
// each thread holds one while it runs.
#pragma once

#include "CString.h"
#include "ConsoleProtocol.h"
#include "NetMessage.h"
#include "RefCounted.h"
#include "Socket.h"
#include "WireCodec.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CNetServer;

// What a connection remembers of the update it was offered in this session (SoftwareUpdateNeeded):
// only such a connection may answer with SoftwareUpdateNeededResponse or AbortTransfer, the server
// decides whether the update was mandatory, and a console that declines or aborts is admitted
// only when the credentials of the join that brought the offer were valid.
struct CUpdateOffer
{
    bool m_bOffered = false;
    int m_nUpdateMode = 0;
    bool m_bCredentialsValid = false;
    CString m_strExtension;
    bool m_bAdministrator = false;
};

// How the sending side of every connection behaves.
struct CNetConnectionSettings
{
    // A write that makes no progress for this long ends the connection: installer packets,
    // FileTransferFinished and messages over 1000 bytes get the long time-out.
    unsigned nSendTimeoutMs = 30000;
    unsigned nLongSendTimeoutMs = 120000;
    // Bytes a connection may have queued; a send from another thread that would pass it ends the
    // connection. A single message larger than the limit is taken when the queue is empty.
    size_t nMaxQueuedBytes = 8u << 20;
    // How long an orderly close may take to send what is queued.
    unsigned nCloseFlushMs = 2000;
};

class CNetServerSocket : public CRefCounted
{
public:
    // The server may be null (a connection on its own, in tests).
    explicit CNetServerSocket(CNetServer* pServer);
    ~CNetServerSocket() override;

    // Takes over the accepted socket: non-blocking, TCP keep-alive, no delay.
    void Attach(SOCKET hSocket, const std::string& strPeerAddress);
    const std::string& GetPeerAddress() const { return m_strPeerAddress; }
    SOCKET GetSocket() const { return m_hSocket; }

    void SetUserID(long lUserId) { m_userID = lUserId; }
    long GetOwnUserID() const { return m_userID; }
    CNetServer* GetServer() const { return m_pServer; }

    // Starts the receive and writer threads.
    bool StartListening(bool bProxy);

    // Encodes and queues one message to this console; a failure ends the connection.
    void SendMessage(CNetMessage& message);
    // Queues bytes encoded once for many consoles. bWaitForRoom: wait while the queue is full
    // instead of ending the connection. False when the message was not queued.
    bool SendBytes(const CNetMessageBytes& bytes, long lMessageId, bool bWaitForRoom = false);
    // Builds a message from a record of the protocol catalogue and sends it.
    template <class Record> void SendRecord(const Record& record);

    // Stops the connection; bNotify tells the server (PostOnUserConnectionLost). Orderly unless
    // bAbrupt.
    void CloseConnection(bool bNotify) { CloseConnection(bNotify, false); }
    void CloseConnection(bool bNotify, bool bAbrupt);
    bool IsStopped() const { return m_bStopped.load(); }
    // True once both threads have ended (or never ran).
    bool HasEnded() const;

    // The dispatcher: runs on the receive thread only.
    void OnMessage(CNetMessage& message);

    // A login name: a digit 1 to 8 followed by two to four digits.
    static bool IsValidUserName(const CString& strName);
    // The user id of the console logged in with that dial number, -1 when none.
    long GetUserID(int nExtension);

    // A connection that has not logged in by the deadline is closed; 0 disarms the deadline.
    void ArmLoginDeadline(unsigned nMilliseconds);
    void DisarmLoginDeadline();
    bool IsLoggedIn() const;

    CUpdateOffer GetUpdateOffer() const;
    int GetFailedLoginCount() const { return m_nFailedLogins; }

    static void SetSettings(const CNetConnectionSettings& settings);
    static CNetConnectionSettings GetSettings();

    // Names for the log of a socket error number, as the system of the consoles reports them.
    static CString GetSendErrorText(int nError);
    static const char* GetSelectErrorName(int nError);

protected:
    void OnFinalRelease() override;

private:
    struct CQueuedMessage
    {
        CNetMessageBytes bytes;
        long lId = 0;
        size_t nOffset = 0;
    };

    enum EFetch
    {
        FetchNone,    // no complete message buffered
        FetchMessage, // one message decoded
        FetchInvalid, // the stream cannot be read on
    };

    void ReceiveLoop();
    void WriterLoop();
    int ComputePollTimeout();
    void CheckLoginDeadline();
    void Wake();

    // The receive chain.
    void ProcessPendingRead();
    // Collects the complete messages; false when the connection failed in the pass.
    bool GetAllAvailableMessage(std::vector<CNetMessage>& messages);
    // One read from the socket into the receive buffer; false when the connection ended.
    bool ReceiveMessage();
    EFetch FetchNextMessage(CNetMessage& message);
    // Cuts the next whole message (its bytes without the trailer) off the receive buffer.
    EFetch GetNextMessageToProcess(std::vector<BYTE>& message);
    void DispatchMessage(CNetMessage& message);

    // The login cases of the dispatcher.
    void OnLogin(CNetMessage& message);
    void CountFailedLogin();
    void OfferUpdate(const CString& strExt, const CString& strPwd);

    // Writing.
    bool WritePending(std::unique_lock<std::mutex>& lock);
    void ShutDownSocket();

    CNetServer* m_pServer;
    SOCKET m_hSocket = INVALID_SOCKET;
    std::string m_strPeerAddress;
    int m_wakeFd = -1;       // wakes the receive thread
    int m_writerWakeFd = -1; // wakes the writer from its wait for room in the socket
    std::atomic<long> m_userID{0};
    std::atomic<bool> m_bStopped{false};
    bool m_bProxy = false;
    std::atomic<bool> m_bShutDown{false};
    // The console did not take what was sent: the close resets the connection and drops the rest.
    std::atomic<bool> m_bResetOnClose{false};

    std::thread m_receiveThread;
    std::thread m_writerThread;
    std::atomic<std::thread::id> m_receiveThreadId{};
    std::atomic<std::thread::id> m_writerThreadId{};
    std::atomic<int> m_nRunningThreads{0};
    std::atomic<bool> m_bWriterStarted{false};

    // Receiving.
    std::vector<BYTE> m_receiveBuffer;
    size_t m_nReceiveOffset = 0;
    CWireMessageScanner m_scanner{true};
    std::vector<BYTE> m_receiveChunk;
    std::atomic<int64_t> m_nLoginDeadlineMs{0};

    // Sending, guarded by m_queueMutex.
    std::mutex m_queueMutex;
    std::condition_variable m_writerWake;
    std::condition_variable m_roomFreed;
    std::deque<CQueuedMessage> m_queue;
    size_t m_nQueuedBytes = 0;
    bool m_bWriterStop = false;
    bool m_bAbort = false;

    // The login of this session (receive thread only).
    int m_nFailedLogins = 0;
    mutable std::mutex m_offerMutex;
    CUpdateOffer m_updateOffer;

public:
    // Index of the last installer packet sent (installer transfer).
    int m_nCurrentPacket = 0;
};

template <class Record> void CNetServerSocket::SendRecord(const Record& record)
{
    CNetMessage message(Record::kId);
    ConsoleProtocol::Write(message, record);
    SendMessage(message);
}
