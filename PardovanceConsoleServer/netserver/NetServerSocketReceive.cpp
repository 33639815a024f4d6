// The receive side of a console connection: the receive thread, the cutting of the byte stream
// into messages and their dispatch in arrival order.
#include "NetServerSocket.h"

#include "Archive.h"
#include "File.h"
#include "Logger.h"
#include "NetServer.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
constexpr size_t RECEIVE_CHUNK_BYTES = 50000;
}

void CNetServerSocket::ReceiveLoop()
{
    PV_TRACE("CNetServerSocket::staticListen");
    m_receiveThreadId = std::this_thread::get_id();
    m_receiveChunk.resize(RECEIVE_CHUNK_BYTES);
    while (!m_bStopped.load())
    {
        struct pollfd fds[2] = {{m_hSocket, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        int nReady = poll(fds, 2, ComputePollTimeout());
        if (nReady < 0)
        {
            if (errno == EINTR)
                continue;
            PV_LOG_ERR << "Socket error: " << GetSelectErrorName(errno);
            CloseConnection(true, true);
            break;
        }
        if (fds[1].revents & POLLIN)
        {
            uint64_t value = 0;
            (void)!read(m_wakeFd, &value, sizeof value);
        }
        if (m_bStopped.load())
            break;
        if (fds[0].revents & POLLNVAL)
        {
            PV_LOG_ERR << "Socket error: " << GetSelectErrorName(EBADF);
            CloseConnection(true, true);
            break;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
        {
            PV_LOG << "Socket has got something for us...";
            ProcessPendingRead();
        }
        CheckLoginDeadline();
    }
    m_nRunningThreads--;
    Release();
}

void CNetServerSocket::ProcessPendingRead()
{
    PV_TRACE("CNetServerSocket::ProcessPendingRead");
    std::vector<CNetMessage> messages;
    bool bStoppedBefore = m_bStopped.load();
    bool bResult = GetAllAvailableMessage(messages);
    // Messages collected before the peer went away are still handled; once this side has closed
    // the connection while handling one, the rest are not.
    bool bStoppedWhileReading = !bStoppedBefore && m_bStopped.load();
    if (!messages.empty())
    {
        PV_LOG << "Number of messages: " << messages.size();
        for (CNetMessage& message : messages)
        {
            if (m_bStopped.load() && !bStoppedWhileReading)
                break;
            DispatchMessage(message);
        }
    }
    if (!bResult)
    {
        PV_LOG << "disconnecting client " << 0;
        if (m_pServer)
            m_pServer->DisconnectUser(m_userID);
    }
}

bool CNetServerSocket::GetAllAvailableMessage(std::vector<CNetMessage>& messages)
{
    PV_TRACE("CNetServerSocket::GetAllAvailableMessage");
    bool bAlive = ReceiveMessage();
    for (;;)
    {
        CNetMessage message;
        message.SetId(-1);
        EFetch fetch = FetchNextMessage(message);
        if (fetch == FetchNone)
            break;
        if (fetch == FetchInvalid)
        {
            // The stream is never read on from the middle of a message.
            CloseConnection(true, true);
            return !messages.empty();
        }
        // A message with id -1 ends the pass.
        if (message.GetId() == -1)
            return !messages.empty();
        messages.push_back(std::move(message));
    }
    return bAlive || !messages.empty();
}

bool CNetServerSocket::ReceiveMessage()
{
    PV_TRACE("CNetServerSocket::ReceiveMessage");
    ssize_t nReceived = recv(m_hSocket, m_receiveChunk.data(), m_receiveChunk.size(), 0);
    if (nReceived < 0)
    {
        int nError = errno;
        if (nError == EAGAIN || nError == EWOULDBLOCK || nError == EINTR)
            return true;
        PV_LOG << "received size is (" << nReceived << ")";
        PV_LOG_ERR << "Socket error on receive.";
        CloseConnection(true, true);
        return false;
    }
    PV_LOG << "received size is (" << nReceived << ")";
    if (nReceived == 0)
    {
        PV_LOG << "The connection has been gracefully closed.";
        CloseConnection(true, true);
        return false;
    }
    m_receiveBuffer.insert(m_receiveBuffer.end(), m_receiveChunk.data(), m_receiveChunk.data() + nReceived);
    return true;
}

CNetServerSocket::EFetch CNetServerSocket::GetNextMessageToProcess(std::vector<BYTE>& message)
{
    size_t nAvailable = m_receiveBuffer.size() - m_nReceiveOffset;
    if (nAvailable == 0)
    {
        m_receiveBuffer.clear();
        m_nReceiveOffset = 0;
        return FetchNone;
    }
    const BYTE* pStart = m_receiveBuffer.data() + m_nReceiveOffset;
    switch (m_scanner.Scan(pStart, nAvailable))
    {
    case CWireMessageScanner::NeedMore:
        // Keep only the beginning of the incomplete message.
        if (m_nReceiveOffset > 0)
        {
            m_receiveBuffer.erase(m_receiveBuffer.begin(),
                                  m_receiveBuffer.begin() + static_cast<ptrdiff_t>(m_nReceiveOffset));
            m_nReceiveOffset = 0;
        }
        return FetchNone;
    case CWireMessageScanner::Invalid:
        PV_LOG_ERR << "User " << m_userID << " sent bytes that are no message: " << m_scanner.GetError();
        return FetchInvalid;
    case CWireMessageScanner::Complete:
        break;
    }
    size_t nLength = m_scanner.GetMessageLength();
    m_scanner.Reset();
    message.assign(pStart, pStart + (nLength - WIRE_TRAILER_BYTES));
    m_nReceiveOffset += nLength;
    if (m_nReceiveOffset == m_receiveBuffer.size())
    {
        m_receiveBuffer.clear();
        m_nReceiveOffset = 0;
    }
    return FetchMessage;
}

CNetServerSocket::EFetch CNetServerSocket::FetchNextMessage(CNetMessage& message)
{
    std::vector<BYTE> bytes;
    EFetch fetch = GetNextMessageToProcess(bytes);
    if (fetch != FetchMessage)
        return fetch;
    try
    {
        CMemFile file(bytes.data(), bytes.size());
        CArchive ar(&file, CArchive::load, 4096);
        message.Serialize(ar, m_scanner.GetLimits());
        size_t nConsumed = file.GetPosition() - ar.GetBufferedSize();
        if (nConsumed != bytes.size())
        {
            PV_LOG_ERR << "The message from user " << m_userID << " decoded to " << nConsumed << " of "
                       << bytes.size() << " bytes";
            return FetchInvalid;
        }
    }
    catch (const std::exception& e)
    {
        PV_LOG_ERR << "The message from user " << m_userID << " cannot be decoded: " << e.what();
        return FetchInvalid;
    }
    return FetchMessage;
}

void CNetServerSocket::DispatchMessage(CNetMessage& message)
{
    try
    {
        OnMessage(message);
    }
    catch (const std::exception& e)
    {
        PV_LOG_ERR << "Handling message " << message.GetId() << " of user " << m_userID
                   << " failed: " << e.what();
    }
    catch (...)
    {
        PV_LOG_ERR << "Handling message " << message.GetId() << " of user " << m_userID << " failed";
    }
}
