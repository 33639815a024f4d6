// The sending side of a console connection: the bounded outbound queue and its writer thread.
#include "NetServerSocket.h"

#include "Logger.h"
#include "QWDMessageIDs.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

// The time-out for the message at the head of the queue.
unsigned SendTimeoutFor(long lId, size_t nBytes, const CNetConnectionSettings& settings)
{
    if (lId == FileTransferPacket || lId == FileTransferFinished || nBytes > 1000)
        return settings.nLongSendTimeoutMs;
    return settings.nSendTimeoutMs;
}

constexpr size_t MAX_IOVECS = 256;
} // namespace

void CNetServerSocket::SendMessage(CNetMessage& message)
{
    PV_TRACE("CNetServerSocket::SendMessage");
    long lId = message.GetId();
    if (lId >= 0 && lId <= 100)
        PV_LOG << "msg.GetId(): " << GetMessageIDName(lId);
    PV_LOG << "m_userID: " << m_userID;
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
    PV_LOG << "nToSendLength: " << bytes->size();
    // A reply on the connection's own thread waits for room: this console holds up only itself.
    bool bOwnThread = std::this_thread::get_id() == m_receiveThreadId.load();
    SendBytes(bytes, lId, bOwnThread);
}

bool CNetServerSocket::SendBytes(const CNetMessageBytes& bytes, long lMessageId, bool bWaitForRoom)
{
    if (!bytes || bytes->empty())
        return false;
    const CNetConnectionSettings settings = GetSettings();
    const size_t nSize = bytes->size();
    std::unique_lock<std::mutex> lock(m_queueMutex);
    for (;;)
    {
        if (m_bWriterStop || m_bAbort)
        {
            lock.unlock();
            PV_LOG << "The connection of user " << m_userID << " is closing: " << GetMessageIDName(lMessageId)
                   << " is not sent";
            return false;
        }
        if (m_nQueuedBytes == 0 || m_nQueuedBytes + nSize <= settings.nMaxQueuedBytes)
            break;
        if (!bWaitForRoom)
        {
            size_t nQueued = m_nQueuedBytes;
            lock.unlock();
            PV_LOG_ERR << "The outbound queue of user " << m_userID << " is full (" << nQueued
                       << " bytes waiting): the console does not read, disconnecting it";
            m_bResetOnClose = true;
            CloseConnection(true, true);
            return false;
        }
        m_roomFreed.wait(lock);
    }
    m_queue.push_back(CQueuedMessage{bytes, lMessageId, 0});
    m_nQueuedBytes += nSize;
    lock.unlock();
    m_writerWake.notify_one();
    return true;
}

void CNetServerSocket::WriterLoop()
{
    PV_TRACE("CNetServerSocket::WriterLoop");
    m_writerThreadId = std::this_thread::get_id();
    {
        std::unique_lock<std::mutex> lock(m_queueMutex);
        for (;;)
        {
            m_writerWake.wait(lock, [this] { return m_bAbort || m_bWriterStop || !m_queue.empty(); });
            if (m_bAbort || m_queue.empty())
                break; // stopped, with nothing (more) to send
            if (!WritePending(lock))
                break;
        }
        if (!m_queue.empty())
            m_bResetOnClose = true;
        m_queue.clear();
        m_nQueuedBytes = 0;
    }
    m_roomFreed.notify_all();
    // The end of the stream, after the last queued message of an orderly close.
    ShutDownSocket();
    m_nRunningThreads--;
    Release();
}

// Writes the queue until it is empty; called and returning with the lock held. False when the
// connection ended.
bool CNetServerSocket::WritePending(std::unique_lock<std::mutex>& lock)
{
    const CNetConnectionSettings settings = GetSettings();
    Clock::time_point lastProgress = Clock::now();
    Clock::time_point closeDeadline = Clock::time_point::max();
    while (!m_queue.empty())
    {
        if (m_bAbort)
            return false;
        if (m_bWriterStop && closeDeadline == Clock::time_point::max())
            closeDeadline = Clock::now() + std::chrono::milliseconds(settings.nCloseFlushMs);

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
        const CQueuedMessage& head = m_queue.front();
        unsigned nTimeoutMs = SendTimeoutFor(head.lId, head.bytes->size(), settings);
        lock.unlock();

        struct msghdr header = {};
        header.msg_iov = iov;
        header.msg_iovlen = nIov;
        ssize_t nSent = sendmsg(m_hSocket, &header, MSG_NOSIGNAL | MSG_DONTWAIT);
        int nError = nSent < 0 ? errno : 0;
        if (nSent < 0 && (nError == EAGAIN || nError == EWOULDBLOCK || nError == EINTR))
        {
            // Wait for room in the socket, at most until the time-out since the last progress.
            Clock::time_point deadline =
                std::min(lastProgress + std::chrono::milliseconds(nTimeoutMs), closeDeadline);
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
            {
                PV_LOG_ERR << GetSendErrorText(ETIMEDOUT);
                m_bResetOnClose = true;
                lock.lock();
                if (m_bWriterStop && Clock::now() >= closeDeadline)
                    return false; // an orderly close that could not deliver its last messages
                lock.unlock();
                CloseConnection(true, true);
                lock.lock();
                return false;
            }
            struct pollfd fds[2] = {{m_hSocket, POLLOUT, 0}, {m_writerWakeFd, POLLIN, 0}};
            poll(fds, 2, static_cast<int>(std::min<long long>(left, INT_MAX)));
            if (fds[1].revents & POLLIN)
            {
                uint64_t value = 0;
                (void)!read(m_writerWakeFd, &value, sizeof value);
            }
            lock.lock();
            continue;
        }
        if (nSent < 0)
        {
            lock.lock();
            if (m_bAbort)
                return false; // closed meanwhile: the socket was shut down
            lock.unlock();
            PV_LOG_ERR << GetSendErrorText(nError);
            CloseConnection(true, true);
            lock.lock();
            return false;
        }

        lock.lock();
        lastProgress = Clock::now();
        size_t nLeft = static_cast<size_t>(nSent);
        m_nQueuedBytes -= std::min(m_nQueuedBytes, nLeft);
        while (nLeft > 0 && !m_queue.empty())
        {
            CQueuedMessage& queued = m_queue.front();
            size_t nRest = queued.bytes->size() - queued.nOffset;
            if (nLeft < nRest)
            {
                queued.nOffset += nLeft;
                nLeft = 0;
                break;
            }
            nLeft -= nRest;
            m_queue.pop_front();
            PV_LOG << "sent";
        }
        m_roomFreed.notify_all();
    }
    return true;
}
