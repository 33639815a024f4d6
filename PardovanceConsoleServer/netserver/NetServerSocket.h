// CNetServerSocket: one console's connection to the Communications Manager. It owns the accepted
// socket (non-blocking) and is served by the server's event loop (CNetEventLoop); it has no thread
// of its own.
//  - Receiving: the loop reads into its shared buffer; the connection cuts the bytes into messages
//    and hands each, in arrival order, to the dispatcher OnMessage on the loop thread. A console
//    message is decoded structurally (id, count, elements) only once it has fully arrived, and
//    must then be followed by the trailer 07 07 07; anything that cannot be read, or that is over
//    the limits of WireCodec.h, ends the connection. Only the beginning of a message that has not
//    fully arrived is kept by the connection.
//  - Sending, from any thread: a message's bytes (shared with the other consoles when one message
//    goes to many) are written at once while the socket has room; what does not fit waits in the
//    connection's bounded queue, which the loop writes with one writev of everything pending as
//    soon as the socket takes more. What the loop thread sends in one turn (the messages of a PBX
//    chunk, the answers to a console's requests) is gathered and written with one writev at the
//    end of the turn, before the loop waits again; a little at most (GatherLimit), the rest is
//    written on as it comes. Other threads' messages to a console with gathered bytes join them.
//    What the loop broadcasts in a turn comes as one buffer shared by the consoles at the end of
//    the turn (CNetUserManager) and is written at once; another thread's message meanwhile waits
//    on the loop behind it, and so do that connection's next ones. A queue that would grow over
//    its limit, or a write that makes no progress within the send time-out, ends the connection;
//    no other console ever waits for this one, and no sender ever blocks.
//  - A login that the server holds back (login guessing from the connection's address or for the
//    user it names) is answered later: the connection stops reading until its turn comes, and a
//    peer that closes meanwhile ends the connection and gives the turn back.
//
// Closing: CloseConnection is safe from any thread and acts once. An orderly close sends what is
// queued (the last words to the console, within a short time) and then ends the stream; an abrupt
// close (a failed or stalled peer, unreadable input) ends it at once. The loop thread closes the
// descriptor, exactly once; other threads only ask it to.
//
// The object is reference-counted (CRefCounted): the user registry holds the first reference, and
// the loop holds one while the connection is registered with it.
#pragma once

#include "CString.h"
#include "ConsoleProtocol.h"
#include "NetEventLoop.h"
#include "NetMessage.h"
#include "RefCounted.h"
#include "RefusalLog.h"
#include "Socket.h"
#include "WireCodec.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CNetServer;
class CNetUserManager;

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
    // Bytes a connection may have queued; a send that would pass it ends the connection. A single
    // message larger than the limit is taken when the queue is empty.
    size_t nMaxQueuedBytes = 8u << 20;
    // A console's share of its outbound queue: while more than this waits for it, what it sends is
    // not read, so the answers to its own requests are made only as fast as it takes them and the
    // rest of a flood waits in its own socket. Reading goes on once a quarter of it is left. At most
    // half of nMaxQueuedBytes counts.
    size_t nReadShareBytes = 256u << 10;
    // What chat and typing notices may fill of a console's outbound queue: a text for a console
    // whose queue would then hold more is refused to its sender, never queued, so that one user's
    // chat never gets another console disconnected. At most half of nMaxQueuedBytes counts.
    size_t nChatShareBytes = 1u << 20;
    // A console that goes on sending commands over its pace after they are refused is
    // disconnected: each refusal counts one, nFloodForgivenPerSecond are forgiven a second, and
    // more than nFloodRefusals ends the connection (0: never). A person never has a command
    // refused over the pace; a flood past this has sent thousands of commands in a few seconds.
    unsigned nFloodRefusals = 2000;
    unsigned nFloodForgivenPerSecond = 100;
    // How long an orderly close may take to send what is queued.
    unsigned nCloseFlushMs = 2000;
    // Messages of one connection handled in one turn of the loop: what a console sends beyond them
    // waits for the next turn, after every other connection's events.
    unsigned nMessagesPerTurn = 32;
    // Messages of all connections in one turn: shared out evenly among the connections that read
    // in the turn before, each at least one and at most nMessagesPerTurn, so a crowd of busy
    // consoles cannot make a turn long enough to hold back the events of the others.
    unsigned nMessagesPerTurnInAll = 256;
};

class CNetServerSocket : public CRefCounted, private CNetEventLoop::IHandler
{
public:
    // The server may be null (a connection on its own, in tests); the loop is then given here.
    // Without a loop of its own the connection is served by the server's.
    explicit CNetServerSocket(CNetServer* pServer, CNetEventLoop* pLoop = nullptr);
    ~CNetServerSocket() override;

    // Takes over the accepted socket: non-blocking, TCP keep-alive, no delay.
    void Attach(SOCKET hSocket, const std::string& strPeerAddress);
    const std::string& GetPeerAddress() const { return m_strPeerAddress; }

    void SetUserID(long lUserId) { m_userID = lUserId; }
    // The key of the user logged in on this connection (CNetServer::UserKeyOf; 0: none), whose
    // pace, share and log lines its requests draw on.
    void SetUserKey(uint64_t nUserKey) { m_nUserKey.store(nUserKey); }
    uint64_t GetUserKey() const { return m_nUserKey.load(); }
    long GetOwnUserID() const { return m_userID; }
    CNetServer* GetServer() const { return m_pServer; }
    // The registry of logged-in consoles, the server's (null without a server).
    CNetUserManager* GetUsers() const;

    // Registers the connection with the loop, which from then on reads it.
    bool StartListening();

    // Encodes one message and sends it to this console; a failure ends the connection.
    void SendMessage(CNetMessage& message);
    // Sends bytes encoded once for many consoles. False when the message was not taken (the
    // connection is closing, or it failed and is being closed). On the loop thread the bytes are
    // gathered with the rest of the turn's for one write at its end, unless bWriteNow (the turn is
    // ending): then they are written at once when nothing else waits.
    bool SendBytes(const CNetMessageBytes& bytes, long lMessageId, bool bWriteNow = false);
    // Builds a message from a record of the protocol catalogue and sends it.
    template <class Record> void SendRecord(const Record& record);
    // Bytes waiting for room in the socket.
    size_t GetQueuedBytes();
    // The most bytes a turn gathers for a console.
    static size_t GatherLimit();
    // Bytes waiting for a console over which it is not read (nReadShareBytes, within the bound).
    static size_t ReadShareBytes();
    // Bytes waiting for a console over which no chat is queued for it (nChatShareBytes, within
    // the bound).
    static size_t ChatShareBytes();
    // Who waits for the queue to drain: each has one call at a time, a later one in its place.
    enum class EQueueWaiter
    {
        Transfer, // the installer's next packets
        Presence, // the presence that a console behind missed
    };
    // Runs the call on the loop thread once the queue holds less than nBelowBytes (at once when it
    // already does): a long transfer sends its next part when the console has taken the last.
    void WhenQueueBelow(size_t nBelowBytes, std::function<void(CNetServerSocket&)> call,
                        EQueueWaiter eWaiter = EQueueWaiter::Transfer);

    // Stops the connection; bNotify tells the server (PostOnUserConnectionLost). Orderly unless
    // bAbrupt.
    void CloseConnection(bool bNotify) { CloseConnection(bNotify, false); }
    void CloseConnection(bool bNotify, bool bAbrupt);
    bool IsStopped() const { return m_bStopped.load(); }
    // True once the loop has let go of the connection's socket (or it never had it).
    bool HasEnded() const;

    // The dispatcher: runs on the loop thread only.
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
    // The offer has been answered (declined or aborted): later answers are not taken.
    void ClearUpdateOffer()
    {
        std::lock_guard<std::mutex> lock(m_offerMutex);
        m_updateOffer = CUpdateOffer();
    }
    int GetFailedLoginCount() const { return m_nFailedLogins; }

    // Whether the line about a refused or ignored request of this console is written now: one
    // per cause a minute once it has logged in; before, one in all, and of all the connections of
    // its address one per cause a minute (CRefusalLog). nLeftOut: the lines of the cause left out
    // since its last one, for CRefusalLog::LeftOutText.
    bool AdmitRefusalLine(std::string_view cause, uint64_t& nLeftOut);
    // The same gate for a line that tells what a login brought rather than what was refused (a
    // console of another version): one per cause a minute by user or by address, and before a
    // login it leaves the connection its one line for a refusal.
    bool AdmitNoticeLine(std::string_view cause, uint64_t& nLeftOut);
    CRefusalLog& GetRefusalLog() { return m_refusals; }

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
        FetchRefused, // one message refused without being decoded (a command or chat over the pace)
    };

    // CNetEventLoop::IHandler
    void OnEvents(uint32_t nEvents) override;
    void OnLoopEnded() override;
    // Writes what the turn gathered.
    void OnTurnEnd() override;
    // Goes on with what an earlier turn read and left for lack of its slice.
    void OnNextTurn() override;
    static CNetServerSocket* FromHandler(CNetEventLoop::IHandler* pHandler);
    // A call for the loop that runs the member on this connection while it is still served.
    std::function<void()> LoopCall(void (CNetServerSocket::*pMember)());

    // The receive side (loop thread).
    void ProcessPendingRead();
    // One read into the loop's buffer; the bytes read (0 when none waited), -1 when the connection
    // ended.
    ssize_t ReceiveMessage();
    // Cuts and dispatches every whole message of the bytes (with what the connection kept);
    // false when the pass ended at a message with id -1 or at input that is no message.
    bool ProcessReceived(const BYTE* pData, size_t nBytes, int& nDispatched);
    EFetch FetchNextMessage(const BYTE* pData, size_t nBytes, size_t& nLength, CNetMessage& message);
    // Takes one message from this turn's slice; false when the slice is spent.
    bool TakeFromSlice();
    void DispatchMessage(CNetMessage& message);
    // A whole message of nLength bytes at pData that is a command, chat text or typing notice of
    // a user over its pace is refused as it stands: true when it was (it is counted towards a
    // flood of what, "commands" or "chat").
    bool RefuseOverPace(const BYTE* pData, size_t nLength);
    // The chat text of a refused message of nMessageBytes at pData (without its trailer), to
    // return it to its sender; none when it cannot be read.
    std::optional<ConsoleProtocol::SPrivateMessage> ReadRefusedText(const BYTE* pData, size_t nMessageBytes);
    void CountFloodRefusal(const char* pszWhat);
    // The line of a logged-in console: one per cause a minute of its user's (of this connection's
    // without a user).
    bool AdmitUserLine(std::string_view cause, uint64_t& nLeftOut);
    void LogRead();
    // Holds the login back for the delay: reading stops until it has been answered.
    void HoldLogin(CNetMessage& message, unsigned nDelayMs);
    void AnswerHeldLogin();
    void RefuseLoginWhileOthersWait(const CString& strUser, int64_t nWaitMs);
    // A login over the pace of its address (strUser empty) or of its user: answered with the time
    // until the next one is taken, with a line a minute.
    void RefuseLoginOverPace(const CString& strUser, int64_t nWaitMs);
    void OnLoginDeadline();

    // The login cases of the dispatcher.
    void OnLogin(CNetMessage& message);
    void CountFailedLogin(const CString& strExt);
    // The login a login message gives, as a join: UserJoin, UserReJoin and LAUserJoin carry the
    // console's version, the extension and the password; the answer to a prompt the extension and
    // password alone. Missing elements stay empty.
    static ConsoleProtocol::SUserJoin ReadLogin(const CNetMessage& message);
    void OfferUpdate(const CString& strExt, const CString& strPwd);

    // The send side; the ...Locked functions run with m_mutex held.
    void HandleWritable();
    // Pauses reading when the outbound queue holds the read share or more; true when paused.
    bool PauseInputWhenQueueFull();
    // True when the console takes what is written and the queue may take nMoreBytes beyond its
    // bound (with m_mutex held).
    bool IsReadingLocked(size_t nMoreBytes);
    void LogInputPause(size_t nQueued);
    // The line of a write that failed (nError) or stalled (ETIMEDOUT), through the refusal log.
    void LogSendFailure(int nError);
    // Reading goes on once the queue is down to a quarter of the read share, with what waits read.
    void ResumeInputWhenQueueDrained();
    // Writes what is queued; false when the connection failed (nError says why).
    bool WritePendingLocked(int& nError);
    // Writes what the turn gathered; what the socket does not take waits for room. False when the
    // connection failed.
    bool WriteGatheredLocked(int& nError);
    // The queue has begun to wait for room: the send time-out runs from now.
    void BeginWaitingLocked();
    void UpdateInterestLocked();
    void ArmSendTimerLocked();
    void OnSendTimer();
    void OnCloseFlushTimer();
    void RunQueueCallbackIfDue();
    // Takes the connection out of the loop and closes the descriptor (loop thread).
    void Finish();
    void FinishLocked();
    void RequestFinish();

    CNetServer* m_pServer;
    CNetEventLoop* m_pLoop;
    std::string m_strPeerAddress;
    std::atomic<long> m_userID{0};
    std::atomic<uint64_t> m_nUserKey{0};
    std::atomic<bool> m_bStopped{false};

    // Receiving (loop thread only).
    // Bytes read and not yet handled, from m_nReceiveStart: messages left for the next turn, and
    // the beginning of a message that has not fully arrived.
    std::vector<BYTE> m_receiveBuffer;
    size_t m_nReceiveStart = 0;
    // Whole messages wait in m_receiveBuffer for the next turn: nothing more is read before them.
    bool m_bUnhandledLeft = false;
    uint64_t m_nSliceTurn = 0; // the loop's turn of m_nSliceLeft
    unsigned m_nSliceLeft = 0;
    CWireMessageScanner m_scanner{true};
    std::vector<CNetMessage> m_heldLogin; // a login answered later
    std::atomic<uint64_t> m_nHeldTicket{0}; // its turn with the server's throttle
    // Whether the console closed its end, asked by the throttle, outside the loop, when another
    // attempt of the same address and user comes while this one's login is held (a held login's
    // connection is not read, so the loop would see the close only after the answer).
    class CPeerCloseProbe
    {
    public:
        // INVALID_SOCKET once the descriptor is closed or about to be.
        void Set(SOCKET hSocket);
        bool PeerClosed();

    private:
        std::mutex m_mutex;
        SOCKET m_hSocket = INVALID_SOCKET;
    };
    std::shared_ptr<CPeerCloseProbe> m_pCloseProbe = std::make_shared<CPeerCloseProbe>();
    ssize_t m_nLastReadBytes = 0;
    // Commands refused over the pace: what counts towards a flood (thousandths, forgiven as time
    // passes), since when, and how many in all.
    int64_t m_nFloodMilli = 0;
    int64_t m_nFloodAtMs = 0;
    uint64_t m_nOverPaceRefused = 0;
    bool m_bReadLogged = false;

    // The socket, its registration and the sending side, guarded by m_mutex.
    std::mutex m_mutex;
    SOCKET m_hSocket = INVALID_SOCKET;
    CNetEventLoop::Token m_token = 0;
    uint32_t m_nInterest = 0;
    bool m_bFinished = false;
    std::atomic<bool> m_bEnded{true};
    std::deque<CQueuedMessage> m_queue;
    size_t m_nQueuedBytes = 0;
    // The queue holds only what this turn of the loop gathered, written at its end (nothing of it
    // was offered to the socket yet).
    bool m_bGathering = false;
    int64_t m_nLastProgressMs = 0;
    CNetEventLoop::TimerId m_sendTimer = 0;
    CNetEventLoop::TimerId m_loginTimer = 0;
    CNetEventLoop::TimerId m_closeTimer = 0;
    CNetEventLoop::TimerId m_heldTimer = 0;
    bool m_bClosing = false; // orderly: send what is queued, then end the stream
    bool m_bAbort = false;   // abrupt: end at once
    bool m_bResetOnClose = false;
    bool m_bFinishRequested = false;
    bool m_bHeld = false; // a login is held back: no reading meanwhile (written on the loop thread)
    // The console's outbound queue holds its read share or more: what it sends is not read until
    // a quarter of it is left, so a console that reads is slowed by its own requests and answers,
    // not dropped for them (set under m_mutex by any thread, cleared on the loop thread).
    std::atomic<bool> m_bInputPaused{false};
    std::atomic<bool> m_bInputPauseLogged{false}; // its first pause was logged
    // The socket took bytes of the queue since it last began (m_mutex): the console reads.
    bool m_bDrainedSinceQueued = false;
    // Messages of other threads that wait on the loop behind a turn's broadcast (SendBytes).
    std::atomic<int> m_nPostedSends{0};
    // The calls waiting for the queue to drain, one per EQueueWaiter (m_mutex).
    struct SQueueWait
    {
        size_t nBelowBytes = 0;
        std::function<void(CNetServerSocket&)> call;
    };
    std::array<SQueueWait, 2> m_queueWaits;

    // The lines about this console's refused requests (any thread).
    CRefusalLog m_refusals;

    // The login of this session (loop thread only).
    int m_nFailedLogins = 0;
    mutable std::mutex m_offerMutex;
    CUpdateOffer m_updateOffer;

public:
    // Index of the last installer packet sent, and packets left in the running burst (installer
    // transfer, loop thread only).
    int m_nCurrentPacket = 0;
    int m_nBurstPacketsLeft = 0;
    // The console missed presence changes while it was behind and waits to catch up (loop thread
    // only).
    bool m_bPresenceMissed = false;
};

template <class Record> void CNetServerSocket::SendRecord(const Record& record)
{
    CNetMessage message(Record::kId);
    ConsoleProtocol::Write(message, record);
    SendMessage(message);
}
