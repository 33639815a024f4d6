#include "NetServerSocket.h"

#include "Logger.h"
#include "NetServer.h"
#include "NetUserManager.h"

#include <boost/regex.hpp>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// The receive buffer of a console's socket (the kernel doubles it for its own bookkeeping).
constexpr size_t kReceiveBufferBytes = 256 * 1024;

// The settings of every connection, read on every send.
std::atomic<unsigned> g_nSendTimeoutMs{CNetConnectionSettings().nSendTimeoutMs};
std::atomic<unsigned> g_nLongSendTimeoutMs{CNetConnectionSettings().nLongSendTimeoutMs};
std::atomic<size_t> g_nMaxQueuedBytes{CNetConnectionSettings().nMaxQueuedBytes};
std::atomic<unsigned> g_nCloseFlushMs{CNetConnectionSettings().nCloseFlushMs};
std::atomic<size_t> g_nReadShareBytes{CNetConnectionSettings().nReadShareBytes};
std::atomic<unsigned> g_nMessagesPerTurn{CNetConnectionSettings().nMessagesPerTurn};
std::atomic<unsigned> g_nMessagesPerTurnInAll{CNetConnectionSettings().nMessagesPerTurnInAll};
std::atomic<unsigned> g_nFloodRefusals{CNetConnectionSettings().nFloodRefusals};
std::atomic<unsigned> g_nFloodForgivenPerSecond{CNetConnectionSettings().nFloodForgivenPerSecond};
} // namespace

void CNetServerSocket::SetSettings(const CNetConnectionSettings& settings)
{
    g_nSendTimeoutMs = settings.nSendTimeoutMs;
    g_nLongSendTimeoutMs = settings.nLongSendTimeoutMs;
    g_nMaxQueuedBytes = settings.nMaxQueuedBytes;
    g_nCloseFlushMs = settings.nCloseFlushMs;
    g_nReadShareBytes = settings.nReadShareBytes;
    g_nMessagesPerTurn = settings.nMessagesPerTurn;
    g_nMessagesPerTurnInAll = settings.nMessagesPerTurnInAll;
    g_nFloodRefusals = settings.nFloodRefusals;
    g_nFloodForgivenPerSecond = settings.nFloodForgivenPerSecond;
}

CNetConnectionSettings CNetServerSocket::GetSettings()
{
    CNetConnectionSettings settings;
    settings.nSendTimeoutMs = g_nSendTimeoutMs.load();
    settings.nLongSendTimeoutMs = g_nLongSendTimeoutMs.load();
    settings.nMaxQueuedBytes = g_nMaxQueuedBytes.load();
    settings.nCloseFlushMs = g_nCloseFlushMs.load();
    settings.nReadShareBytes = g_nReadShareBytes.load();
    settings.nMessagesPerTurn = g_nMessagesPerTurn.load();
    settings.nMessagesPerTurnInAll = g_nMessagesPerTurnInAll.load();
    settings.nFloodRefusals = g_nFloodRefusals.load();
    settings.nFloodForgivenPerSecond = g_nFloodForgivenPerSecond.load();
    return settings;
}

CNetServerSocket::CNetServerSocket(CNetServer* pServer, CNetEventLoop* pLoop)
    : m_pServer(pServer), m_pLoop(pLoop ? pLoop : (pServer ? pServer->GetEventLoop() : nullptr))
{
    PV_TRACE("CNetServerSocket::CNetServerSocket");
    if (m_pServer)
    {
        m_pServer->OnConnectionCreated();
        m_refusals.SetPeriod(m_pServer->GetSettings().nLogLinePeriodMs);
    }
}

CNetServerSocket::~CNetServerSocket()
{
    PV_TRACE("CNetServerSocket::~CNetServerSocket");
    // The steps of a connection's life are detailed lines: anyone may open and close connections
    // at will, and the log keeps its history.
    if (!m_bStopped.exchange(true))
        PV_LOG_DETAIL << "Stop Listening thread";
    else
        PV_LOG_DETAIL << "Listening thread already stopped";
    m_pCloseProbe->Set(INVALID_SOCKET);
    // A connection that never reached the loop still holds its descriptor.
    if (m_hSocket != INVALID_SOCKET)
        close(m_hSocket);
    m_hSocket = INVALID_SOCKET;
    if (m_pServer)
        m_pServer->OnConnectionDestroyed();
}

void CNetServerSocket::OnFinalRelease()
{
    delete this;
}

CNetServerSocket* CNetServerSocket::FromHandler(CNetEventLoop::IHandler* pHandler)
{
    return static_cast<CNetServerSocket*>(pHandler);
}

std::function<void()> CNetServerSocket::LoopCall(void (CNetServerSocket::*pMember)())
{
    CNetEventLoop* pLoop = m_pLoop;
    CNetEventLoop::Token token = m_token;
    return [pLoop, token, pMember]
    {
        CNetEventLoop::IHandler* pHandler = pLoop->Find(token);
        if (!pHandler)
            return; // the connection has left the loop
        CNetServerSocket* pConnection = FromHandler(pHandler);
        CRefPtr<CNetServerSocket> self = CRefPtr<CNetServerSocket>::Share(pConnection);
        (pConnection->*pMember)();
    };
}

void CNetServerSocket::Attach(SOCKET hSocket, const std::string& strPeerAddress)
{
    PV_TRACE("CNetServerSocket::Attach");
    m_hSocket = hSocket;
    m_strPeerAddress = strPeerAddress;
    if (hSocket == INVALID_SOCKET)
        return;
    int flags = fcntl(hSocket, F_GETFL, 0);
    if (flags >= 0)
        fcntl(hSocket, F_SETFL, flags | O_NONBLOCK);
    int on = 1;
    setsockopt(hSocket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    int idle = 60, interval = 10, probes = 6;
    setsockopt(hSocket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(hSocket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(hSocket, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    setsockopt(hSocket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // What a console sends waits in its socket until the loop reads it, a slice a turn: a fixed
    // receive buffer (the kernel would grow it to megabytes for a console that sends without end)
    // keeps a flood's backlog small, so the flood ends soon after the console stops and its next
    // request is read. It stays well above a loopback segment, so that the window never stalls.
    int receiveBytes = static_cast<int>(kReceiveBufferBytes);
    setsockopt(hSocket, SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof receiveBytes);
}

bool CNetServerSocket::StartListening()
{
    PV_TRACE("CNetServerSocket::StartListening");
    bool bRegistered = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pLoop && m_hSocket != INVALID_SOCKET && m_token == 0 && !m_bFinished && !m_bStopped.load())
        {
            m_nInterest = EPOLLIN;
            // Events wait for this lock, so the connection is complete before its first event.
            m_token = m_pLoop->Add(m_hSocket, m_nInterest, this);
            bRegistered = m_token != 0;
            if (bRegistered)
            {
                // The loop's reference, from registration until the loop lets go of the socket.
                AddRef();
                m_bEnded = false;
            }
            else
                m_nInterest = 0;
        }
    }
    if (!bRegistered)
    {
        PV_LOG_DETAIL << "Create Listening thread failed.";
        return false;
    }
    PV_LOG_DETAIL << "Listening thread created successfully.";
    return true;
}

bool CNetServerSocket::HasEnded() const
{
    return m_bEnded.load();
}

CUpdateOffer CNetServerSocket::GetUpdateOffer() const
{
    std::lock_guard<std::mutex> lock(m_offerMutex);
    return m_updateOffer;
}

// ---- Closing --------------------------------------------------------------------------------------

void CNetServerSocket::CloseConnection(bool bNotify, bool bAbrupt)
{
    PV_TRACE("CNetServerSocket::CloseConnection");
    if (m_bStopped.exchange(true))
    {
        PV_LOG_DETAIL << "Listening thread already stopped";
        if (bAbrupt)
        {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_bAbort = true;
            }
            RequestFinish();
        }
        return;
    }
    PV_LOG_DETAIL << "Stop Listening thread";
    bool bFinishNow = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bClosing = true;
        if (bAbrupt)
            m_bAbort = true;
        // An orderly close sends what is queued first, for a short time at most.
        bFinishNow = m_bAbort || m_queue.empty() || m_token == 0;
        if (!bFinishNow && m_closeTimer == 0)
            m_closeTimer = m_pLoop->AddTimer(CNetEventLoop::NowMs() + g_nCloseFlushMs.load(),
                                             LoopCall(&CNetServerSocket::OnCloseFlushTimer));
        UpdateInterestLocked();
    }
    if (bFinishNow)
        RequestFinish();
    if (bNotify && m_pServer)
        m_pServer->PostOnUserConnectionLost(m_userID);
}

void CNetServerSocket::RequestFinish()
{
    CNetEventLoop::Token token = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bFinished || m_bFinishRequested)
            return;
        if (m_token == 0)
        {
            // Never served by the loop: the peer sees the end now, the destructor closes.
            if (m_hSocket != INVALID_SOCKET)
                shutdown(m_hSocket, SHUT_RDWR);
            return;
        }
        m_bFinishRequested = true;
        token = m_token;
    }
    // The loop thread closes, after the event it may be handling for this connection.
    CNetEventLoop* pLoop = m_pLoop;
    pLoop->Post(
        [pLoop, token]
        {
            if (CNetEventLoop::IHandler* pHandler = pLoop->Find(token))
            {
                CNetServerSocket* pConnection = FromHandler(pHandler);
                CRefPtr<CNetServerSocket> self = CRefPtr<CNetServerSocket>::Share(pConnection);
                pConnection->Finish();
            }
        });
}

void CNetServerSocket::Finish()
{
    decltype(m_queueWaits) dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bFinished)
            return;
        m_bFinished = true;
        for (CNetEventLoop::TimerId* timer : {&m_sendTimer, &m_loginTimer, &m_closeTimer, &m_heldTimer})
        {
            if (m_pLoop)
                m_pLoop->CancelTimer(*timer);
            *timer = 0;
        }
        if (m_token != 0)
            m_pLoop->Remove(m_hSocket, m_token);
        if (m_hSocket != INVALID_SOCKET)
        {
            // What the turn gathered before the close goes out first, as a direct write would have.
            if (m_bGathering)
            {
                int nIgnored = 0;
                m_bGathering = false;
                WritePendingLocked(nIgnored);
            }
            if (m_bResetOnClose || (m_bAbort && !m_queue.empty()))
            {
                // The console did not take what was sent: the rest is dropped with a reset.
                struct linger reset = {1, 0};
                setsockopt(m_hSocket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            }
            else
            {
                // The end of the stream after the last message. What the console sent meanwhile
                // is read away first, so that the close does not reset the connection.
                shutdown(m_hSocket, SHUT_WR);
                BYTE discard[4096];
                for (int i = 0; i < 16 && recv(m_hSocket, discard, sizeof discard, MSG_DONTWAIT) > 0; ++i)
                {
                }
            }
            // The one close of the descriptor.
            m_pCloseProbe->Set(INVALID_SOCKET);
            close(m_hSocket);
            m_hSocket = INVALID_SOCKET;
        }
        m_queue.clear();
        m_nQueuedBytes = 0;
        m_bGathering = false;
        dropped.swap(m_queueWaits);
        m_nInterest = 0;
        m_bEnded = true;
    }
    m_bStopped = true;
    // What this console's refused requests left out of the log since their last lines, in one line;
    // a line a peer can cause with every connection it closes, so it goes through the refusal log
    // as well (the user's log keeps its counts for the next line of each cause).
    const std::string leftOut = m_refusals.TakeLeftOutSummary();
    uint64_t nLeftOut = 0;
    if (!leftOut.empty() && AdmitRefusalLine("closed with lines left out", nLeftOut))
        PV_LOG_ERR << "User " << m_userID << " closed with refused requests left out of the log: " << leftOut
                   << CRefusalLog::LeftOutText(nLeftOut);
    // A login still held gives its turn back: it is never answered.
    if (m_pServer)
        m_pServer->ReleaseLoginTicket(m_nHeldTicket.exchange(0), false);
    // The loop's reference; the caller holds one of its own for the rest of its call.
    Release();
}

void CNetServerSocket::OnLoopEnded()
{
    CRefPtr<CNetServerSocket> self = CRefPtr<CNetServerSocket>::Share(this);
    Finish();
}

// ---- Login deadline -------------------------------------------------------------------------------

void CNetServerSocket::ArmLoginDeadline(unsigned nMilliseconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_loginTimer != 0)
        m_pLoop->CancelTimer(m_loginTimer);
    m_loginTimer = 0;
    if (nMilliseconds == 0 || m_token == 0 || m_bFinished)
        return;
    m_loginTimer = m_pLoop->AddTimer(CNetEventLoop::NowMs() + nMilliseconds,
                                     LoopCall(&CNetServerSocket::OnLoginDeadline));
}

void CNetServerSocket::DisarmLoginDeadline()
{
    ArmLoginDeadline(0);
}

void CNetServerSocket::OnLoginDeadline()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_loginTimer = 0;
    }
    if (m_bStopped.load() || IsLoggedIn())
        return;
    uint64_t nLeftOut = 0;
    if (AdmitRefusalLine("login deadline", nLeftOut))
        PV_LOG_ERR << "User " << m_userID << " has not logged in in time: closing the connection";
    CloseConnection(true, false);
}

CNetUserManager* CNetServerSocket::GetUsers() const
{
    return m_pServer ? m_pServer->GetUsers() : nullptr;
}

bool CNetServerSocket::IsLoggedIn() const
{
    CNetUserManager* pUsers = GetUsers();
    return pUsers && pUsers->GetUserType(m_userID) == RegularUser;
}

bool CNetServerSocket::AdmitRefusalLine(std::string_view cause, uint64_t& nLeftOut)
{
    if (IsLoggedIn())
        return AdmitUserLine(cause, nLeftOut);
    // Before a login: one line of the connection in all, and of all the address's connections one
    // per cause a minute, so that strangers who connect again and again write a few lines a minute.
    if (!m_refusals.AdmitOnce(nLeftOut))
        return false;
    return !m_pServer || m_pServer->AdmitLineBeforeLogin(m_strPeerAddress, cause, nLeftOut);
}

bool CNetServerSocket::AdmitNoticeLine(std::string_view cause, uint64_t& nLeftOut)
{
    if (IsLoggedIn())
        return AdmitUserLine(cause, nLeftOut);
    return !m_pServer || m_pServer->AdmitLineBeforeLogin(m_strPeerAddress, cause, nLeftOut);
}

bool CNetServerSocket::AdmitUserLine(std::string_view cause, uint64_t& nLeftOut)
{
    // A console's lines are its user's: logging in again brings no new allowance.
    const uint64_t nUserKey = m_nUserKey.load();
    if (m_pServer && nUserKey != 0)
    {
        if (m_pServer->AdmitUserLine(nUserKey, cause, nLeftOut))
            return true;
        // What this console left out is told when it closes.
        m_refusals.CountLeftOut(cause);
        return false;
    }
    return m_refusals.Admit(cause, nLeftOut);
}

// ---- Names ----------------------------------------------------------------------------------------

bool CNetServerSocket::IsValidUserName(const CString& strName)
{
    PV_TRACE("CNetServerSocket::IsValidUserName");
    static const boost::regex rule("[1-8][0-9]{2,4}", boost::regex::perl);
    try
    {
        return boost::regex_match(strName.str(), rule);
    }
    catch (const std::exception&)
    {
        return false;
    }
}

long CNetServerSocket::GetUserID(int nExtension)
{
    PV_TRACE("CNetServerSocket::GetUserID");
    CString strDialNumber;
    strDialNumber.Format("%d", nExtension);
    CNetUserManager* pUsers = GetUsers();
    return pUsers ? pUsers->GetUserIdFromDialNumber(strDialNumber.str()) : -1;
}

const char* CNetServerSocket::GetSelectErrorName(int nError)
{
    switch (nError)
    {
    case EINTR:
        return "WSAEINTR";
    case EFAULT:
        return "WSAEFAULT";
    case EINVAL:
        return "WSAEINVAL";
    case EINPROGRESS:
        return "WSAEINPROGRESS";
    case EBADF:
    case ENOTSOCK:
        return "WSAENOTSOCK";
    case ENETDOWN:
        return "WSAENETDOWN";
    default:
        return "unknown";
    }
}

CString CNetServerSocket::GetSendErrorText(int nError)
{
    switch (nError)
    {
    case ENETDOWN:
        return "socket error, Network is down";
    case ENETUNREACH:
        return "socket error, Network is unreachable";
    case ECONNRESET:
        return "socket error, Connection reset by peer";
    case ENOTCONN:
        return "socket error, Socket is not connected";
    case EPIPE:
    case ESHUTDOWN:
        return "socket error, Cannot send/receive after socket shutdown";
    case EAGAIN:
    case ETIMEDOUT:
        return "socket error, error code = 10060";
    default:
    {
        CString text;
        text.Format("socket error, error code = %d", nError);
        return text;
    }
    }
}
