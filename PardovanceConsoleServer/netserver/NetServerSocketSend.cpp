// The sending side of a console connection: what a turn of the loop sends gathered into one write
// at its end, direct writes from other threads while the socket has room, the bounded queue for
// the rest, written by the loop, and the send time-out.
#include "NetServerSocket.h"

#include "Logger.h"
#include "NetUserManager.h"
#include "QWDMessageIDs.h"

#include <algorithm>
#include <cerrno>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>

namespace
{
// The time-out for the message at the head of the queue.
unsigned SendTimeoutFor(long lId, size_t nBytes, const CNetConnectionSettings& settings)
{
    if (lId == FileTransferPacket || lId == FileTransferFinished || nBytes > 1000)
        return settings.nLongSendTimeoutMs;
    return settings.nSendTimeoutMs;
}

constexpr size_t MAX_IOVECS = 64;
// What one turn of the loop gathers for a console before it writes it anyway.
constexpr size_t kGatherBytes = 64 * 1024;
// A console whose socket took bytes this recently is reading.
constexpr int64_t kReadingWindowMs = 1000;

bool WouldBlock(int nError)
{
    return nError == EAGAIN || nError == EWOULDBLOCK || nError == EINTR;
}
} // namespace

void CNetServerSocket::SendMessage(CNetMessage& message)
{
    PV_TRACE("CNetServerSocket::SendMessage");
    long lId = message.GetId();
    // Per-console lines only at the detailed level: a console may ask for answers at will.
    if (lId >= 0 && lId <= 100)
        PV_LOG_DETAIL << "msg.GetId(): " << GetMessageIDName(lId);
    PV_LOG_DETAIL << "m_userID: " << m_userID;
    CNetMessageBytes bytes;
    try
    {
        bytes = EncodeNetMessage(message);
    }
    catch (const std::exception& e)
    {
        PV_LOG_ERR << "failed reading from archive value is " << 0 << " (" << e.what() << ")";
        return;
    }
    if (!bytes || bytes->empty())
    {
        PV_LOG_ERR << "failed reading from archive value is " << 0;
        return;
    }
    PV_LOG_DETAIL << "nToSendLength: " << bytes->size();
    SendBytes(bytes, lId);
}

bool CNetServerSocket::SendBytes(const CNetMessageBytes& bytes, long lMessageId, bool bWriteNow)
{
    if (!bytes || bytes->empty())
        return false;
    // What this turn of the loop broadcast and has not yet handed out goes first: on the loop it
    // is handed out now, and another thread's message follows it through the loop (and so do that
    // connection's next ones until those have been taken).
    CNetUserManager* pUsers = GetUsers();
    if (m_pLoop->IsLoopThread())
    {
        if (pUsers)
            pUsers->FlushTurnBroadcast();
    }
    else if (pUsers && (pUsers->HasTurnBroadcast() || m_nPostedSends.load() > 0) && !m_bStopped.load())
    {
        CRefPtr<CNetServerSocket> self = CRefPtr<CNetServerSocket>::Share(this);
        m_nPostedSends.fetch_add(1);
        if (m_pLoop->Post(
                [self, bytes, lMessageId]
                {
                    self->SendBytes(bytes, lMessageId);
                    self->m_nPostedSends.fetch_sub(1);
                }))
            return true;
        m_nPostedSends.fetch_sub(1);
    }
    const size_t nSize = bytes->size();
    int nError = 0;
    size_t nQueued = 0;
    bool bPaused = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bClosing || m_bAbort || m_bFinished || m_hSocket == INVALID_SOCKET)
        {
            nError = -1;
        }
        else if (m_bGathering && m_nQueuedBytes + nSize > GatherLimit() && !WriteGatheredLocked(nError))
        {
            // What the turn gathered goes out before it would grow past its share; the write failed.
        }
        else if (m_bGathering)
        {
            // Behind what the turn gathered, and written with it.
            m_queue.push_back(CQueuedMessage{bytes, lMessageId, 0});
            m_nQueuedBytes += nSize;
            return true;
        }
        else if (!bWriteNow && m_queue.empty() && nSize <= GatherLimit() && m_token != 0 && m_pLoop->IsLoopThread())
        {
            // Nothing waits and the loop is in a turn: the bytes are written with whatever else the
            // turn has for this console, in one write at its end.
            m_queue.push_back(CQueuedMessage{bytes, lMessageId, 0});
            m_nQueuedBytes = nSize;
            m_bGathering = true;
            m_pLoop->CallAtTurnEnd(m_token);
            return true;
        }
        else if (m_queue.empty())
        {
            // Nothing waits: the bytes go to the socket at once, as far as it takes them.
            ssize_t nSent = send(m_hSocket, bytes->data(), nSize, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (nSent == static_cast<ssize_t>(nSize))
                return true;
            if (nSent < 0 && !WouldBlock(errno))
                nError = errno;
            else
            {
                size_t nOffset = nSent > 0 ? static_cast<size_t>(nSent) : 0;
                m_queue.push_back(CQueuedMessage{bytes, lMessageId, nOffset});
                m_nQueuedBytes = nSize - nOffset;
                BeginWaitingLocked();
                return true;
            }
        }
        else if (m_nQueuedBytes + nSize > GetSettings().nMaxQueuedBytes && !IsReadingLocked(nSize))
        {
            nQueued = m_nQueuedBytes;
            m_bResetOnClose = true;
        }
        else
        {
            m_queue.push_back(CQueuedMessage{bytes, lMessageId, 0});
            m_nQueuedBytes += nSize;
            // Its share waits: the console's own requests wait for it to catch up.
            if (m_nQueuedBytes < ReadShareBytes() || m_bInputPaused.exchange(true))
                return true;
            UpdateInterestLocked();
            nQueued = m_nQueuedBytes;
            bPaused = true;
        }
    }
    if (bPaused)
    {
        // The line is written without the lock: the refusal log asks the registry about the user.
        LogInputPause(nQueued);
        return true;
    }
    uint64_t nLeftOut = 0;
    if (nError == -1)
    {
        if (AdmitRefusalLine("message to a closing connection", nLeftOut))
            PV_LOG << "The connection of user " << m_userID << " is closing: " << GetMessageIDName(lMessageId)
                   << " is not sent" << CRefusalLog::LeftOutText(nLeftOut);
        return false;
    }
    if (nError != 0)
        LogSendFailure(nError);
    else if (AdmitRefusalLine("outbound queue full", nLeftOut))
        PV_LOG_ERR << "The outbound queue of user " << m_userID << " is full (" << nQueued
                   << " bytes waiting): the console does not read, disconnecting it"
                   << CRefusalLog::LeftOutText(nLeftOut);
    CloseConnection(true, true);
    return false;
}

void CNetServerSocket::LogSendFailure(int nError)
{
    // A peer makes its connection's writes fail at will (a reset, a console that stops reading):
    // one line per cause a minute, as for a failed read.
    uint64_t nLeftOut = 0;
    if (AdmitRefusalLine(nError == ETIMEDOUT ? "send time-out" : "socket error", nLeftOut))
        PV_LOG_ERR << GetSendErrorText(nError) << CRefusalLog::LeftOutText(nLeftOut);
}

size_t CNetServerSocket::GatherLimit()
{
    // Half the read share at most, so that what a turn gathers never counts as a console falling
    // behind.
    return std::min(kGatherBytes, ReadShareBytes() / 2);
}

size_t CNetServerSocket::ReadShareBytes()
{
    const CNetConnectionSettings settings = GetSettings();
    return std::max<size_t>(1, std::min(settings.nReadShareBytes, settings.nMaxQueuedBytes / 2));
}

size_t CNetServerSocket::ChatShareBytes()
{
    const CNetConnectionSettings settings = GetSettings();
    return std::min(settings.nChatShareBytes, settings.nMaxQueuedBytes / 2);
}

void CNetServerSocket::BeginWaitingLocked()
{
    m_nLastProgressMs = CNetEventLoop::NowMs();
    m_bDrainedSinceQueued = false;
    UpdateInterestLocked();
    ArmSendTimerLocked();
}

bool CNetServerSocket::WriteGatheredLocked(int& nError)
{
    if (!m_bGathering)
        return true;
    m_bGathering = false;
    if (!WritePendingLocked(nError))
        return false;
    // What the socket did not take waits for room, as a direct write's rest does.
    if (m_queue.empty())
        UpdateInterestLocked();
    else
        BeginWaitingLocked();
    return true;
}

void CNetServerSocket::OnTurnEnd()
{
    CRefPtr<CNetServerSocket> self = CRefPtr<CNetServerSocket>::Share(this);
    HandleWritable();
}

size_t CNetServerSocket::GetQueuedBytes()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nQueuedBytes;
}

void CNetServerSocket::WhenQueueBelow(size_t nBelowBytes, std::function<void(CNetServerSocket&)> call,
                                      EQueueWaiter eWaiter)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bFinished || m_token == 0)
            return;
        SQueueWait& wait = m_queueWaits[static_cast<size_t>(eWaiter)];
        wait.call = std::move(call);
        wait.nBelowBytes = nBelowBytes;
        if (m_nQueuedBytes >= nBelowBytes)
            return; // the loop calls it when enough has been written
    }
    m_pLoop->Post(LoopCall(&CNetServerSocket::RunQueueCallbackIfDue));
}

void CNetServerSocket::RunQueueCallbackIfDue()
{
    std::array<std::function<void(CNetServerSocket&)>, std::tuple_size_v<decltype(m_queueWaits)>> due;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (size_t i = 0; i < m_queueWaits.size(); ++i)
            if (m_queueWaits[i].call && m_nQueuedBytes < m_queueWaits[i].nBelowBytes)
                due[i].swap(m_queueWaits[i].call);
    }
    for (auto& call : due)
        if (call && !m_bStopped.load())
            call(*this);
}

// The interest of the loop in the socket: readable while the connection reads, writable while
// something waits for room.
void CNetServerSocket::UpdateInterestLocked()
{
    if (m_token == 0 || m_bFinished)
        return;
    uint32_t nInterest = 0;
    if (!m_bClosing && !m_bAbort && !m_bHeld && !m_bInputPaused)
        nInterest |= EPOLLIN;
    // A login held back, or a console behind with its answers, does not read, but learns of a
    // peer that closes.
    if ((m_bHeld || m_bInputPaused) && !m_bClosing && !m_bAbort)
        nInterest |= EPOLLRDHUP;
    if (!m_queue.empty())
        nInterest |= EPOLLOUT;
    if (nInterest != m_nInterest && m_pLoop->Modify(m_hSocket, m_token, nInterest))
        m_nInterest = nInterest;
}

void CNetServerSocket::ArmSendTimerLocked()
{
    if (m_sendTimer != 0 || m_token == 0 || m_queue.empty())
        return;
    const CQueuedMessage& head = m_queue.front();
    unsigned nTimeoutMs = SendTimeoutFor(head.lId, head.bytes->size(), GetSettings());
    m_sendTimer = m_pLoop->AddTimer(m_nLastProgressMs + nTimeoutMs, LoopCall(&CNetServerSocket::OnSendTimer));
}

void CNetServerSocket::OnSendTimer()
{
    bool bClosing = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sendTimer = 0;
        // What the turn gathered has not been written yet: its wait begins at the end of the turn.
        if (m_queue.empty() || m_bGathering || m_bFinished)
            return;
        const CQueuedMessage& head = m_queue.front();
        unsigned nTimeoutMs = SendTimeoutFor(head.lId, head.bytes->size(), GetSettings());
        if (CNetEventLoop::NowMs() - m_nLastProgressMs < static_cast<int64_t>(nTimeoutMs))
        {
            // Writes went on since the timer was set: it waits from the last one.
            ArmSendTimerLocked();
            return;
        }
        m_bResetOnClose = true;
        bClosing = m_bClosing;
        if (bClosing)
            m_bAbort = true;
    }
    LogSendFailure(ETIMEDOUT);
    if (bClosing)
        Finish();
    else
        CloseConnection(true, true);
}

void CNetServerSocket::OnCloseFlushTimer()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closeTimer = 0;
        if (!m_queue.empty())
            m_bResetOnClose = true; // an orderly close that could not deliver its last messages
    }
    Finish();
}

void CNetServerSocket::HandleWritable()
{
    int nError = 0;
    bool bFailed = false;
    bool bDone = false;
    bool bWasClosing = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bFinished || m_hSocket == INVALID_SOCKET)
            return;
        bFailed = m_bGathering ? !WriteGatheredLocked(nError) : !WritePendingLocked(nError);
        bWasClosing = m_bClosing;
        bDone = !bFailed && m_queue.empty() && m_bClosing;
        if (bFailed && m_bClosing)
            m_bAbort = true;
        UpdateInterestLocked();
    }
    if (bFailed)
    {
        if (bWasClosing)
            Finish();
        else
        {
            LogSendFailure(nError);
            CloseConnection(true, true);
        }
        return;
    }
    if (bDone)
    {
        Finish();
        return;
    }
    ResumeInputWhenQueueDrained();
    RunQueueCallbackIfDue();
}

bool CNetServerSocket::IsReadingLocked(size_t nMoreBytes)
{
    // A console whose socket took bytes of the queue within the last second reads: it is behind
    // with answers, mostly to its own requests (which wait meanwhile), and gets room up to twice
    // the bound. One that took nothing since its queue began does not read.
    const size_t nCeiling = 2 * GetSettings().nMaxQueuedBytes;
    return m_bDrainedSinceQueued && CNetEventLoop::NowMs() - m_nLastProgressMs < kReadingWindowMs &&
           m_nQueuedBytes + nMoreBytes <= nCeiling;
}

bool CNetServerSocket::PauseInputWhenQueueFull()
{
    size_t nQueued = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_nQueuedBytes < ReadShareBytes())
            return false;
        m_bInputPaused = true;
        UpdateInterestLocked();
        nQueued = m_nQueuedBytes;
    }
    LogInputPause(nQueued);
    return true;
}

void CNetServerSocket::LogInputPause(size_t nQueued)
{
    // Once a connection, since the console may fall behind again and again, and once per minute
    // of its user's (or its address's) connections.
    uint64_t nLeftOut = 0;
    if (!m_bInputPauseLogged.exchange(true) && AdmitRefusalLine("behind with its answers", nLeftOut))
        PV_LOG << "User " << m_userID << " is behind with its answers (" << nQueued
               << " bytes waiting): what it sends is read once it has taken them"
               << CRefusalLog::LeftOutText(nLeftOut);
}

void CNetServerSocket::ResumeInputWhenQueueDrained()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_bInputPaused || m_nQueuedBytes > ReadShareBytes() / 4)
            return;
        m_bInputPaused = false;
        UpdateInterestLocked();
    }
    // What was read before the pause and not yet handled goes first.
    int nDispatched = 1;
    if (!m_bStopped.load() && !m_bHeld && !m_receiveBuffer.empty())
        ProcessReceived(nullptr, 0, nDispatched);
}

// Writes the queue until it is empty or the socket is full; with the lock held. False when the
// connection failed.
bool CNetServerSocket::WritePendingLocked(int& nError)
{
    while (!m_queue.empty())
    {
        struct iovec iov[MAX_IOVECS];
        size_t nIov = 0;
        for (const CQueuedMessage& queued : m_queue)
        {
            if (nIov == MAX_IOVECS)
                break;
            iov[nIov].iov_base = const_cast<BYTE*>(queued.bytes->data() + queued.nOffset);
            iov[nIov].iov_len = queued.bytes->size() - queued.nOffset;
            ++nIov;
        }
        struct msghdr header = {};
        header.msg_iov = iov;
        header.msg_iovlen = nIov;
        ssize_t nSent = sendmsg(m_hSocket, &header, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (nSent < 0)
        {
            if (errno == EINTR)
                continue;
            if (WouldBlock(errno))
                return true; // the loop writes on when the socket takes more
            nError = errno;
            return false;
        }
        m_nLastProgressMs = CNetEventLoop::NowMs();
        if (nSent > 0)
            m_bDrainedSinceQueued = true;
        size_t nLeft = static_cast<size_t>(nSent);
        m_nQueuedBytes -= std::min(m_nQueuedBytes, nLeft);
        while (nLeft > 0 && !m_queue.empty())
        {
            CQueuedMessage& queued = m_queue.front();
            size_t nRest = queued.bytes->size() - queued.nOffset;
            if (nLeft < nRest)
            {
                queued.nOffset += nLeft;
                break;
            }
            nLeft -= nRest;
            m_queue.pop_front();
        }
    }
    return true;
}
