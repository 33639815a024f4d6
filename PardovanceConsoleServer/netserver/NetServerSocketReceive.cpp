// The receive side of a console connection on the loop thread: reads through the loop's shared
// buffer, the cutting of the byte stream into messages, their dispatch in arrival order, and the
// logins that are answered later.
#include "NetServerSocket.h"

#include "Archive.h"
#include "File.h"
#include "Logger.h"
#include "NetServer.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>

namespace
{
// Reads of one connection per turn of the loop, so that one busy console cannot hold up the others.
constexpr int MAX_READS_PER_TURN = 4;

bool IsLoginMessage(long lId)
{
    return lId == UserJoin || lId == UserReJoin || lId == LAUserJoin || lId == InitialExtensionLoadPromptResponse;
}
} // namespace

void CNetServerSocket::OnEvents(uint32_t nEvents)
{
    CRefPtr<CNetServerSocket> self = CRefPtr<CNetServerSocket>::Share(this);
    bool bReading = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bFinished)
            return;
        bReading = (m_nInterest & EPOLLIN) != 0;
    }
    if (nEvents & EPOLLOUT)
    {
        HandleWritable();
        if (m_bEnded.load())
            return;
    }
    if (!(nEvents & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP)))
        return;
    if (bReading)
        ProcessPendingRead();
    else if (nEvents & (EPOLLHUP | EPOLLERR | EPOLLRDHUP))
    {
        // The peer is gone while the connection does not read (closing, or a login held back).
        uint64_t nLeftOut = 0;
        if (!m_bStopped.load() && AdmitRefusalLine("closed", nLeftOut))
            PV_LOG << "The connection has been gracefully closed." << CRefusalLog::LeftOutText(nLeftOut);
        CloseConnection(true, true);
    }
}

void CNetServerSocket::OnNextTurn()
{
    CRefPtr<CNetServerSocket> self = CRefPtr<CNetServerSocket>::Share(this);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bFinished || !(m_nInterest & EPOLLIN))
            return;
    }
    ProcessPendingRead();
}

bool CNetServerSocket::TakeFromSlice()
{
    const uint64_t nTurn = m_pLoop->Turn();
    if (m_nSliceTurn != nTurn)
    {
        // The turn's messages are shared among the connections that read in the turn before.
        m_nSliceTurn = nTurn;
        const CNetConnectionSettings settings = GetSettings();
        const unsigned nReaders = m_pLoop->JoinTurnReaders();
        m_nSliceLeft = std::clamp(settings.nMessagesPerTurnInAll / nReaders, 1u,
                                  std::max(1u, settings.nMessagesPerTurn));
    }
    if (m_nSliceLeft == 0)
        return false;
    --m_nSliceLeft;
    return true;
}

void CNetServerSocket::ProcessPendingRead()
{
    PV_TRACE("CNetServerSocket::ProcessPendingRead");
    int nDispatched = 0;
    // What an earlier turn read and left goes first; nothing more is read while some of it waits.
    if (m_bUnhandledLeft)
    {
        if (m_bStopped.load() || m_bHeld || m_bInputPaused)
            return;
        // These continue the pass of the read that brought them.
        int nContinued = 1;
        if (!ProcessReceived(nullptr, 0, nContinued) || m_bUnhandledLeft)
            return;
    }
    for (int nRead = 0; nRead < MAX_READS_PER_TURN; ++nRead)
    {
        if (m_bStopped.load() || m_bHeld || m_bInputPaused)
            return;
        // A connection that had its slice reads on in the next turn (the socket stays readable).
        if (m_nSliceTurn == m_pLoop->Turn() && m_nSliceLeft == 0)
            return;
        ssize_t nReceived = ReceiveMessage();
        if (nReceived < 0)
        {
            // The connection ended; without a message in this pass the server also disconnects it.
            if (nDispatched == 0)
            {
                PV_LOG_DETAIL << "disconnecting client " << 0;
                if (m_pServer)
                    m_pServer->DisconnectUser(m_userID);
            }
            return;
        }
        if (nReceived == 0)
            return;
        if (!ProcessReceived(m_pLoop->ReadBuffer(), static_cast<size_t>(nReceived), nDispatched) ||
            m_bUnhandledLeft)
            return;
        if (static_cast<size_t>(nReceived) < m_pLoop->ReadBufferSize())
            return; // the socket is read empty
    }
}

ssize_t CNetServerSocket::ReceiveMessage()
{
    PV_TRACE("CNetServerSocket::ReceiveMessage");
    for (;;)
    {
        ssize_t nReceived = recv(m_hSocket, m_pLoop->ReadBuffer(), m_pLoop->ReadBufferSize(), 0);
        if (nReceived > 0)
        {
            m_nLastReadBytes = nReceived;
            m_bReadLogged = false;
            return nReceived;
        }
        if (nReceived < 0)
        {
            int nError = errno;
            if (nError == EINTR)
                continue;
            if (nError == EAGAIN || nError == EWOULDBLOCK)
                return 0;
            // A connection reset before its login is what strangers can repeat at will: its lines
            // are counted by address.
            uint64_t nLeftOut = 0;
            if (AdmitRefusalLine("socket error", nLeftOut))
            {
                PV_LOG << "received size is (" << nReceived << ")";
                PV_LOG_ERR << "Socket error on receive." << CRefusalLog::LeftOutText(nLeftOut);
            }
        }
        else
            PV_LOG_DETAIL << "The connection has been gracefully closed.";
        CloseConnection(true, true);
        return -1;
    }
}

bool CNetServerSocket::ProcessReceived(const BYTE* pData, size_t nBytes, int& nDispatched)
{
    // The bytes are read where they are, in the loop's buffer, unless the beginning of a message
    // waits in the connection's own.
    const bool bOwn = m_receiveBuffer.size() > m_nReceiveStart;
    if (bOwn && nBytes > 0)
    {
        m_receiveBuffer.erase(m_receiveBuffer.begin(),
                              m_receiveBuffer.begin() + static_cast<ptrdiff_t>(m_nReceiveStart));
        m_nReceiveStart = 0;
        m_receiveBuffer.insert(m_receiveBuffer.end(), pData, pData + nBytes);
    }
    const BYTE* pStart = bOwn ? m_receiveBuffer.data() + m_nReceiveStart : pData;
    const size_t nTotal = bOwn ? m_receiveBuffer.size() - m_nReceiveStart : nBytes;
    size_t nOffset = 0;
    bool bGoOn = true;
    bool bSliceSpent = false;
    while (nOffset < nTotal && !m_bStopped.load() && !m_bHeld && !m_bInputPaused)
    {
        // One console's burst is handled a slice a turn, between the other connections' events.
        if (!TakeFromSlice())
        {
            bSliceSpent = true;
            break;
        }
        size_t nLength = 0;
        CNetMessage message;
        EFetch fetch = FetchNextMessage(pStart + nOffset, nTotal - nOffset, nLength, message);
        if (fetch == FetchNone)
            break;
        if (fetch == FetchInvalid)
        {
            // The stream is never read on from the middle of a message.
            CloseConnection(true, true);
            nOffset = nTotal;
            bGoOn = false;
            break;
        }
        nOffset += nLength;
        if (fetch == FetchRefused)
        {
            ++nDispatched;
            continue;
        }
        if (message.GetId() == -1)
        {
            // A message with id -1 ends the pass; first in it, it ends the connection.
            if (nDispatched == 0)
            {
                uint64_t nLeftOut = 0;
                if (AdmitRefusalLine("disconnect", nLeftOut))
                    PV_LOG << "disconnecting client " << 0 << CRefusalLog::LeftOutText(nLeftOut);
                if (m_pServer)
                    m_pServer->DisconnectUser(m_userID);
            }
            bGoOn = false;
            break;
        }
        ++nDispatched;
        DispatchMessage(message);
        PauseInputWhenQueueFull();
    }
    // What is left stays: messages for the next turn, the beginning of one that has not fully
    // arrived.
    if (bOwn)
        m_nReceiveStart += nOffset;
    else if (nOffset < nTotal)
    {
        m_receiveBuffer.assign(pStart + nOffset, pStart + nTotal);
        m_nReceiveStart = 0;
    }
    if (m_nReceiveStart >= m_receiveBuffer.size())
    {
        m_receiveBuffer.clear();
        m_receiveBuffer.shrink_to_fit();
        m_nReceiveStart = 0;
    }
    m_bUnhandledLeft = bSliceSpent && bGoOn && !m_receiveBuffer.empty();
    if (m_bUnhandledLeft)
    {
        CNetEventLoop::Token token = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            token = m_token;
        }
        m_pLoop->CallNextTurn(token);
    }
    return bGoOn;
}

CNetServerSocket::EFetch CNetServerSocket::FetchNextMessage(const BYTE* pData, size_t nBytes, size_t& nLength,
                                                           CNetMessage& message)
{
    // Unreadable input ends the connection: its one line goes through the refusal log, so that a
    // connection that has not logged in writes one line in all.
    uint64_t nLeftOutIgnored = 0;
    switch (m_scanner.Scan(pData, nBytes))
    {
    case CWireMessageScanner::NeedMore:
        return FetchNone;
    case CWireMessageScanner::Invalid:
        if (AdmitRefusalLine("unreadable input", nLeftOutIgnored))
            PV_LOG_ERR << "User " << m_userID << " sent bytes that are no message: " << m_scanner.GetError();
        return FetchInvalid;
    case CWireMessageScanner::Complete:
        break;
    }
    nLength = m_scanner.GetMessageLength();
    m_scanner.Reset();
    if (RefuseOverPace(pData, nLength))
        return FetchRefused;
    const size_t nMessageBytes = nLength - WIRE_TRAILER_BYTES;
    try
    {
        CMemFile file(pData, nMessageBytes);
        CArchive ar(&file, CArchive::load, 4096);
        message.SetId(-1);
        message.Serialize(ar, m_scanner.GetLimits());
        size_t nConsumed = file.GetPosition() - ar.GetBufferedSize();
        if (nConsumed != nMessageBytes)
        {
            if (AdmitRefusalLine("unreadable input", nLeftOutIgnored))
                PV_LOG_ERR << "The message from user " << m_userID << " decoded to " << nConsumed << " of "
                           << nMessageBytes << " bytes";
            return FetchInvalid;
        }
    }
    catch (const std::exception& e)
    {
        if (AdmitRefusalLine("unreadable input", nLeftOutIgnored))
            PV_LOG_ERR << "The message from user " << m_userID << " cannot be decoded: " << e.what();
        return FetchInvalid;
    }
    return FetchMessage;
}

bool CNetServerSocket::RefuseOverPace(const BYTE* pData, size_t nLength)
{
    // Only a logged-in user's commands to the PBX, its chat and its presence changes, known by the
    // id at the head of the message.
    const uint64_t nUserKey = m_nUserKey.load(std::memory_order_relaxed);
    if (nUserKey == 0 || !m_pServer || nLength < WIRE_HEADER_BYTES)
        return false;
    const int32_t nId = static_cast<int32_t>(static_cast<uint32_t>(pData[0]) | static_cast<uint32_t>(pData[1]) << 8 |
                                             static_cast<uint32_t>(pData[2]) << 16 |
                                             static_cast<uint32_t>(pData[3]) << 24);
    const char* pszWhat = nullptr;
    if (nId == Command && m_pServer->RefuseCommandOverPace(nUserKey))
        pszWhat = "commands";
    else if (nId == PrivateMessage &&
             m_pServer->RefuseChatOverPace(*this, nId, nLength - WIRE_TRAILER_BYTES,
                                           [&] { return ReadRefusedText(pData, nLength - WIRE_TRAILER_BYTES); }))
        pszWhat = "chat";
    else if ((nId == TypingNotification || nId == EndOfTypingNotification) &&
             m_pServer->RefuseChatOverPace(*this, nId, nLength - WIRE_TRAILER_BYTES))
        pszWhat = "chat";
    else if (nId == OnlineStatusNotification &&
             m_pServer->RefuseChatOverPace(*this, nId, nLength - WIRE_TRAILER_BYTES))
        pszWhat = "presence changes";
    if (!pszWhat)
        return false;
    CountFloodRefusal(pszWhat);
    return true;
}

std::optional<ConsoleProtocol::SPrivateMessage> CNetServerSocket::ReadRefusedText(const BYTE* pData,
                                                                                 size_t nMessageBytes)
{
    // Read as any message is, within the same limits; one that cannot be read returns nothing.
    try
    {
        CNetMessage message;
        CMemFile file(pData, nMessageBytes);
        CArchive ar(&file, CArchive::load, 4096);
        message.SetId(-1);
        message.Serialize(ar, m_scanner.GetLimits());
        if (file.GetPosition() - ar.GetBufferedSize() != nMessageBytes || message.GetId() != PrivateMessage)
            return std::nullopt;
        ConsoleProtocol::SPrivateMessage text;
        ConsoleProtocol::Read(message, text);
        return text;
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
}

void CNetServerSocket::CountFloodRefusal(const char* pszWhat)
{
    ++m_nOverPaceRefused;
    const CNetConnectionSettings settings = GetSettings();
    if (settings.nFloodRefusals == 0 || m_bStopped.load())
        return;
    const int64_t nNowMs = CNetEventLoop::NowMs();
    const int64_t nForgiven = std::max<int64_t>(0, nNowMs - m_nFloodAtMs) * settings.nFloodForgivenPerSecond;
    m_nFloodMilli = std::max<int64_t>(0, m_nFloodMilli - nForgiven) + 1000;
    m_nFloodAtMs = std::max(m_nFloodAtMs, nNowMs);
    if (m_nFloodMilli > static_cast<int64_t>(settings.nFloodRefusals) * 1000)
        m_pServer->DisconnectForFlood(*this, m_nOverPaceRefused, pszWhat);
}

void CNetServerSocket::DispatchMessage(CNetMessage& message)
{
    const long lId = message.GetId();
    // Login guessing from this address or for this user is slowed: the answer comes after the
    // server's delay.
    if (IsLoginMessage(lId) && m_pServer)
    {
        // Logins from one address come at most at its pace, whoever they name.
        if (const int64_t nWaitMs = m_pServer->TakeLoginFromAddress(m_strPeerAddress))
        {
            RefuseLoginOverPace(CString(), nWaitMs);
            return;
        }
        CLoginThrottle::Ticket ticket = 0;
        const CString strUser = ReadLogin(message).extension;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pCloseProbe->Set(m_hSocket);
        }
        int64_t nWaitMs = 0;
        int64_t nDelayMs =
            m_pServer->GetLoginDelay(m_strPeerAddress, strUser, ticket,
                                     [probe = m_pCloseProbe] { return probe->PeerClosed(); }, nWaitMs);
        if (nDelayMs == CLoginThrottle::kQueueFull)
        {
            RefuseLoginWhileOthersWait(strUser, nWaitMs);
            return;
        }
        if (nDelayMs > 0)
        {
            m_nHeldTicket = ticket;
            HoldLogin(message, static_cast<unsigned>(nDelayMs));
            return;
        }
        m_pServer->ReleaseLoginTicket(ticket, true);
    }
    try
    {
        OnMessage(message);
    }
    catch (const std::exception& e)
    {
        PV_LOG_ERR << "Handling message " << lId << " of user " << m_userID << " failed: " << e.what();
    }
    catch (...)
    {
        PV_LOG_ERR << "Handling message " << lId << " of user " << m_userID << " failed";
    }
}

// A read that brought a message the dispatcher takes up is logged once; keep-alives and what a
// stranger may not send yet leave no line.
void CNetServerSocket::LogRead()
{
    if (m_bReadLogged)
        return;
    m_bReadLogged = true;
    PV_LOG_DETAIL << "Socket has got something for us...";
    PV_LOG_DETAIL << "received size is (" << m_nLastReadBytes << ")";
}

void CNetServerSocket::HoldLogin(CNetMessage& message, unsigned nDelayMs)
{
    m_heldLogin.clear();
    m_heldLogin.push_back(std::move(message));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bHeld = true;
    UpdateInterestLocked();
    if (m_heldTimer != 0)
        m_pLoop->CancelTimer(m_heldTimer);
    m_heldTimer =
        m_pLoop->AddTimer(CNetEventLoop::NowMs() + nDelayMs, LoopCall(&CNetServerSocket::AnswerHeldLogin));
}

// As many attempts of this address and user as may wait are held: this one is not tried, so it is
// neither a failure nor a guess; the console is told to come back when the last of them has been
// answered, as a login over its pace is.
void CNetServerSocket::RefuseLoginWhileOthersWait(const CString& strUser, int64_t nWaitMs)
{
    ConsoleProtocol::SJoinDeniedTimedDisconnectInProgress denied;
    denied.timeoutSeconds = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(1, (nWaitMs + 999) / 1000),
                                                                   INT32_MAX));
    denied.reason = static_cast<int32_t>(ConsoleProtocol::EJoinDeniedReason::OthersWaiting);
    uint64_t nLeftOut = 0;
    if (AdmitRefusalLine("login while others wait", nLeftOut))
        PV_LOG_ERR << "User " << m_userID << ": login attempts from " << m_strPeerAddress << " for user " << strUser
                   << " wait their turns already: this one is not tried and is told to come back in "
                   << denied.timeoutSeconds << " s" << CRefusalLog::LeftOutText(nLeftOut);
    SendRecord(denied);
}

void CNetServerSocket::CPeerCloseProbe::Set(SOCKET hSocket)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hSocket = hSocket;
}

bool CNetServerSocket::CPeerCloseProbe::PeerClosed()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_hSocket == INVALID_SOCKET)
        return true;
    // The console's end of the stream, or a reset, is reported even while what it sent before is
    // still unread.
    pollfd poller{m_hSocket, POLLRDHUP, 0};
    return poll(&poller, 1, 0) > 0 && (poller.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void CNetServerSocket::AnswerHeldLogin()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_heldTimer = 0;
        m_bHeld = false;
    }
    std::vector<CNetMessage> held;
    held.swap(m_heldLogin);
    // A turn given back meanwhile, because a later attempt of the same address and user found this
    // console's end closed, is not tried: the console left, and trying it would be a guess beyond
    // the pace.
    if (m_pServer && !m_pServer->ReleaseLoginTicket(m_nHeldTicket.exchange(0), true))
    {
        PV_LOG_DETAIL << "User " << m_userID << ": the held login from " << m_strPeerAddress
                      << " gave its turn back when its connection closed: it is not tried";
        RequestFinish();
        return;
    }
    for (CNetMessage& message : held)
    {
        if (m_bStopped.load())
            return;
        try
        {
            OnMessage(message);
        }
        catch (const std::exception& e)
        {
            PV_LOG_ERR << "Handling message " << message.GetId() << " of user " << m_userID
                       << " failed: " << e.what();
        }
    }
    // What arrived behind the login follows it, and reading goes on.
    int nDispatched = 1;
    if (!m_bStopped.load() && !m_bHeld && !m_receiveBuffer.empty())
        ProcessReceived(nullptr, 0, nDispatched);
    std::lock_guard<std::mutex> lock(m_mutex);
    UpdateInterestLocked();
}
