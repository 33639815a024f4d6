#include "NetServerSocket.h"

#include "ConnectionReaper.h"
#include "Logger.h"
#include "NetServer.h"
#include "NetUserManager.h"

#include <boost/regex.hpp>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
std::mutex g_settingsMutex;
CNetConnectionSettings g_settings;

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

void CNetServerSocket::SetSettings(const CNetConnectionSettings& settings)
{
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    g_settings = settings;
}

CNetConnectionSettings CNetServerSocket::GetSettings()
{
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    return g_settings;
}

CNetServerSocket::CNetServerSocket(CNetServer* pServer) : m_pServer(pServer)
{
    PV_TRACE("CNetServerSocket::CNetServerSocket");
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_writerWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_pServer)
        m_pServer->OnConnectionCreated();
}

CNetServerSocket::~CNetServerSocket()
{
    PV_TRACE("CNetServerSocket::~CNetServerSocket");
    if (!m_bStopped.exchange(true))
    {
        PV_LOG << "Stop Listening thread";
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            m_bWriterStop = true;
            m_bAbort = true;
        }
        m_writerWake.notify_all();
        m_roomFreed.notify_all();
        Wake();
        ShutDownSocket();
    }
    else
        PV_LOG << "Listening thread already stopped";

    for (std::thread* thread : {&m_receiveThread, &m_writerThread})
    {
        if (!thread->joinable())
            continue;
        if (thread->get_id() == std::this_thread::get_id())
            thread->detach(); // only when the process ends and the reaper no longer runs
        else
            thread->join();
    }
    // The one close of the descriptor: both threads have ended.
    if (m_hSocket != INVALID_SOCKET)
    {
        if (m_bResetOnClose.load())
        {
            struct linger reset = {1, 0};
            setsockopt(m_hSocket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        close(m_hSocket);
    }
    m_hSocket = INVALID_SOCKET;
    for (int* fd : {&m_wakeFd, &m_writerWakeFd})
    {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    if (m_pServer)
        m_pServer->OnConnectionDestroyed();
}

void CNetServerSocket::OnFinalRelease()
{
    std::thread::id self = std::this_thread::get_id();
    if (self == m_receiveThreadId.load() || self == m_writerThreadId.load())
    {
        // A thread cannot join itself: the reaper deletes the connection.
        CConnectionReaper::Instance().Reap([this] { delete this; });
        return;
    }
    delete this;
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
}

bool CNetServerSocket::StartListening(bool bProxy)
{
    PV_TRACE("CNetServerSocket::StartListening");
    if (m_hSocket == INVALID_SOCKET || m_wakeFd < 0 || m_writerWakeFd < 0 || m_receiveThread.joinable())
    {
        PV_LOG_ERR << "Create Listening thread failed.";
        return false;
    }
    // Each thread holds a reference from its creation until its loop ends.
    AddRef();
    m_nRunningThreads++;
    m_bWriterStarted = true;
    try
    {
        m_writerThread = std::thread(&CNetServerSocket::WriterLoop, this);
    }
    catch (const std::exception&)
    {
        m_bWriterStarted = false;
        m_nRunningThreads--;
        Release();
        PV_LOG_ERR << "Create Listening thread failed.";
        return false;
    }
    AddRef();
    m_nRunningThreads++;
    try
    {
        m_receiveThread = std::thread(&CNetServerSocket::ReceiveLoop, this);
    }
    catch (const std::exception&)
    {
        m_nRunningThreads--;
        Release();
        CloseConnection(false, true);
        PV_LOG_ERR << "Create Listening thread failed.";
        return false;
    }
    PV_LOG << "Listening thread created successfully.";
    if (bProxy)
    {
        m_bProxy = true;
        PV_LOG << "Created and connected the proxy.";
    }
    return true;
}

bool CNetServerSocket::HasEnded() const
{
    return m_nRunningThreads.load() == 0;
}

void CNetServerSocket::Wake()
{
    uint64_t one = 1;
    for (int fd : {m_wakeFd, m_writerWakeFd})
        if (fd >= 0)
            (void)!write(fd, &one, sizeof one);
}

CUpdateOffer CNetServerSocket::GetUpdateOffer() const
{
    std::lock_guard<std::mutex> lock(m_offerMutex);
    return m_updateOffer;
}

void CNetServerSocket::ShutDownSocket()
{
    if (m_hSocket != INVALID_SOCKET && !m_bShutDown.exchange(true))
        shutdown(m_hSocket, SHUT_RDWR);
}

void CNetServerSocket::CloseConnection(bool bNotify, bool bAbrupt)
{
    PV_TRACE("CNetServerSocket::CloseConnection");
    if (m_bStopped.exchange(true))
    {
        PV_LOG << "Listening thread already stopped";
        if (bAbrupt)
        {
            {
                std::lock_guard<std::mutex> lock(m_queueMutex);
                m_bAbort = true;
            }
            m_writerWake.notify_all();
            ShutDownSocket();
        }
        return;
    }
    PV_LOG << "Stop Listening thread";
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_bWriterStop = true;
        if (bAbrupt)
            m_bAbort = true;
    }
    m_writerWake.notify_all();
    m_roomFreed.notify_all();
    Wake();
    // An orderly close leaves the end of the stream to the writer, after the queued messages.
    if (bAbrupt || !m_bWriterStarted.load())
        ShutDownSocket();
    if (bNotify && m_pServer)
        m_pServer->PostOnUserConnectionLost(m_userID);
}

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
    CNetUserManager* pUsers = CNetUserManager::Instance();
    return pUsers ? pUsers->GetUserIdFromDialNumber(strDialNumber.str()) : -1;
}

void CNetServerSocket::ArmLoginDeadline(unsigned nMilliseconds)
{
    m_nLoginDeadlineMs = nMilliseconds == 0 ? 0 : NowMs() + static_cast<int64_t>(nMilliseconds);
    Wake();
}

void CNetServerSocket::DisarmLoginDeadline()
{
    m_nLoginDeadlineMs = 0;
}

bool CNetServerSocket::IsLoggedIn() const
{
    CNetUserManager* pUsers = CNetUserManager::Instance();
    return pUsers && pUsers->GetUserType(m_userID) == RegularUser;
}

int CNetServerSocket::ComputePollTimeout()
{
    int64_t deadline = m_nLoginDeadlineMs.load();
    if (deadline == 0)
        return -1;
    int64_t left = deadline - NowMs();
    if (left <= 0)
        return 0;
    return left > 60000 ? 60000 : static_cast<int>(left);
}

void CNetServerSocket::CheckLoginDeadline()
{
    int64_t deadline = m_nLoginDeadlineMs.load();
    if (deadline == 0 || NowMs() < deadline)
        return;
    m_nLoginDeadlineMs = 0;
    if (IsLoggedIn())
        return;
    PV_LOG_ERR << "User " << m_userID << " has not logged in in time: closing the connection";
    CloseConnection(true, false);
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
