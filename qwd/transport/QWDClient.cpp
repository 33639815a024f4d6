#include "QWDClient.h"

#include "Archive.h"
#include "ConsoleProtocol.h"
#include "Logger.h"
#include "QWDClientSocket.h"
#include "Socket.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// Bytes taken from the socket per receive notification; what is left brings the next one.
constexpr UINT RECEIVE_CHUNK = 64 * 1024;
constexpr int ARCHIVE_BUFFER = 4096;
// After a read, what the server sends within this many milliseconds is read in one go: a busy
// site's stream of changes then costs the console one wake-up, one layout and one paint per
// pause, not one for every few messages. Below what a person can see; a lone message after a
// quiet spell is read at once.
constexpr unsigned RECEIVE_PAUSE_MS = 20;
} // namespace

struct CQWDClient::SSending
{
    // Held for each message written to the socket, and while the socket comes and goes.
    std::mutex sendMutex;
    CSocket* pSocket = nullptr; // the open connection's socket, under sendMutex

    // The repeated send.
    std::mutex controlMutex;
    std::condition_variable wake;
    bool bStop = false;
    std::thread thread;

    void Repeat(std::vector<BYTE> bytes, std::chrono::milliseconds period, std::function<bool()> onFailure)
    {
        const int nBytes = static_cast<int>(bytes.size());
        bool bFailed = false;
        std::unique_lock<std::mutex> control(controlMutex);
        while (!wake.wait_for(control, period, [this] { return bStop; }))
        {
            control.unlock();
            if (!bFailed)
            {
                std::lock_guard<std::mutex> send(sendMutex);
                bFailed = !pSocket || pSocket->SendAll(bytes.data(), nBytes) != nBytes;
            }
            // A failure that could not be handed over is offered again a period later.
            if (bFailed && (!onFailure || onFailure()))
                return;
            control.lock();
        }
    }

    void Stop()
    {
        {
            std::lock_guard<std::mutex> control(controlMutex);
            bStop = true;
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
        bStop = false;
    }
};

CQWDClient::CQWDClient() : m_pSending(std::make_unique<SSending>()), m_pAlive(std::make_shared<bool>(true)) {}

CQWDClient::~CQWDClient()
{
    *m_pAlive = false;
    StopRepeatedSend();
    CleanUp();
}

void CQWDClient::StartRepeatedSend(CQWDMessage& message, DWORD dwPeriodMs, std::function<bool()> onFailure)
{
    PV_TRACE("CQWDClient::StartRepeatedSend");
    StopRepeatedSend();
    m_pSending->thread = std::thread(&SSending::Repeat, m_pSending.get(), message.Encode(),
                                     std::chrono::milliseconds(dwPeriodMs), std::move(onFailure));
}

void CQWDClient::StopRepeatedSend()
{
    m_pSending->Stop();
}

int CQWDClient::IsConnected() const
{
    PV_TRACE("CQWDClient::IsConnected");
    return m_pSocket != nullptr ? TRUE : FALSE;
}

void CQWDClient::SetTimeouts(DWORD dwConnectMs, DWORD dwSendMs)
{
    PV_TRACE("CQWDClient::SetTimeouts");
    m_dwConnectTimeout = dwConnectMs;
    m_dwSendTimeout = dwSendMs;
}

int CQWDClient::OpenConnection(const CString& strAddress, long lPort, bool bQuiet)
{
    PV_TRACE("CQWDClient::OpenConnection");
    PV_LOG << "trying to connect client to " << strAddress << " port " << lPort;
    CloseConnection(bQuiet);

    if (!AfxSocketInit())
    {
        CleanUp();
        return FALSE;
    }
    // What is built from here on belongs to the new connection.
    m_bCleanedUp = false;
    ++m_nConnection;
    m_scanner.Reset();

    m_pSocket = new CQWDClientSocket(this);
    m_pSocket->SetConnectTimeout(m_dwConnectTimeout);
    m_pSocket->SetSendTimeout(m_dwSendTimeout);
    m_pSocket->SetReadPause(RECEIVE_PAUSE_MS);
    if (lPort < 0 || lPort > 65535 || !m_pSocket->Create(0, SOCK_STREAM, FD_ALL_EVENTS) ||
        !m_pSocket->Connect(strAddress, static_cast<UINT>(lPort)))
    {
        PV_LOG << "connection failed";
        CleanUp();
        return FALSE;
    }
    // A server that vanishes without a word is noticed by the keep-alive probes.
    m_pSocket->SetKeepAlive(true);
    m_pSocket->SetNoDelay(true);

    try
    {
        m_pFile = new CSocketFile(m_pSocket, TRUE);
        m_pArchiveIn = new CArchive(m_pFile, CArchive::load, ARCHIVE_BUFFER);
        m_pArchiveOut = new CArchive(m_pFile, CArchive::store, ARCHIVE_BUFFER);
        std::lock_guard<std::mutex> send(m_pSending->sendMutex);
        m_pSending->pSocket = m_pSocket;
    }
    catch (const CArchiveException& e)
    {
        PV_LOG_ERR << "An CArchiveException was caught: " << e.m_cause;
        CleanUp();
        return FALSE;
    }
    catch (const CFileException& e)
    {
        PV_LOG_ERR << "An CFileException was caught: " << e.m_cause;
        CleanUp();
        return FALSE;
    }
    catch (...)
    {
        PV_LOG_ERR << "An unknown exception was caught";
        CleanUp();
        return FALSE;
    }
    return TRUE;
}

void CQWDClient::CloseConnection(bool bQuiet)
{
    PV_TRACE("CQWDClient::CloseConnection");
    std::shared_ptr<bool> alive = m_pAlive;
    try
    {
        if (IsConnected())
        {
            if (!bQuiet)
            {
                CQWDMessage message(QWDClientDisconnect);
                SendMessageToServer(message, true);
                if (!*alive)
                    return;
            }
            CloseConnection(QWDDisconnectLocal);
        }
    }
    catch (const std::exception& e)
    {
        PV_LOG_ERR << "An exception was caught while closing the connection: " << e.what();
    }
    catch (...)
    {
        PV_LOG_ERR << "An unknown exception was caught while closing the connection";
    }
}

void CQWDClient::CloseConnection(QWDClientDisconnection eReason)
{
    PV_TRACE("CQWDClient::CloseConnection");
    bool bHadSocket = m_pSocket != nullptr;
    CleanUp();
    if (bHadSocket)
        OnDisconnect(eReason);
}

void CQWDClient::CleanUp()
{
    PV_TRACE("CQWDClient::CleanUp");
    if (m_bCleanedUp)
        return;
    m_bCleanedUp = true;
    // Each step on its own: one that fails leaves its pointer and the next one still runs.
    try
    {
        std::lock_guard<std::mutex> send(m_pSending->sendMutex);
        m_pSending->pSocket = nullptr;
        delete m_pArchiveOut; // writes what it still holds
        m_pArchiveOut = nullptr;
    }
    catch (...)
    {
    }
    try
    {
        delete m_pArchiveIn;
        m_pArchiveIn = nullptr;
    }
    catch (...)
    {
    }
    try
    {
        delete m_pFile;
        m_pFile = nullptr;
    }
    catch (...)
    {
    }
    try
    {
        if (m_pSocket)
        {
            m_pSocket->CancelBlockingCall();
            m_pSocket->m_pClient = nullptr;
            m_pSocket->Close();
            // When the connection ends inside the socket's own receive notification, the socket
            // is freed once that notification has returned.
            CAsyncSocket::DeleteSafely(m_pSocket);
            m_pSocket = nullptr;
        }
    }
    catch (...)
    {
    }
}

int CQWDClient::SendMessageToServer(CQWDMessage& message, bool bCloseOnError)
{
    PV_TRACE("CQWDClient::SendMessageToServer");
    if (!IsConnected())
        return FALSE;
    CString strName;
    try
    {
        strName = GetMessageIDName(message.GetId());
        if (!m_pArchiveOut)
        {
            PV_LOG_ERR << "MessageID: " << strName << " (failure - m_pArchiveOut is NULL)";
            return FALSE;
        }
        PV_LOG << "MessageID: " << strName;
        std::lock_guard<std::mutex> send(m_pSending->sendMutex);
        message.Serialize(*m_pArchiveOut);
        m_pArchiveOut->Flush();
        return TRUE;
    }
    catch (const CFileException& e)
    {
        PV_LOG_ERR << "MessageID: " << strName << " (CFileException failure)";
        PV_LOG_ERR << e.what();
        if (m_pArchiveOut)
            m_pArchiveOut->Abort();
        if (bCloseOnError)
            CloseConnection(QWDDisconnectSendError);
        return FALSE;
    }
    catch (...)
    {
        PV_LOG_ERR << "MessageID: " << strName << " (general failure)";
        // A message written only in part is not sent after the next one.
        if (m_pArchiveOut)
            m_pArchiveOut->Abort();
        return FALSE;
    }
}

int CQWDClient::PingServer()
{
    PV_TRACE("CQWDClient::PingServer");
    ConsoleProtocol::SPingServer ping;
    ping.tickCount = static_cast<int32_t>(GetPingTickCount());
    CQWDMessage message(ping.kId);
    ConsoleProtocol::Write(message, ping);
    return SendMessageToServer(message, true);
}

DWORD CQWDClient::GetPingTickCount() const
{
    return GetTickCount();
}

void CQWDClient::OnPing(long)
{
    PV_TRACE("CQWDClient::OnPing");
}

void CQWDClient::FailReceive()
{
    if (m_pArchiveOut)
        m_pArchiveOut->Abort();
    CloseConnection(QWDDisconnectReceiveError);
}

void CQWDClient::ProcessPendingRead(long lErrorCode)
{
    PV_TRACE("CQWDClient::ProcessPendingRead");
    if (lErrorCode != 0)
    {
        PV_LOG_ERR << "The connection failed, error " << lErrorCode;
        FailReceive();
        return;
    }
    if (!m_pArchiveIn)
        return;

    std::shared_ptr<bool> alive = m_pAlive;
    const uint64_t nConnection = m_nConnection;
    // False once a handler has closed the connection, opened another one, or destroyed the client.
    auto bSameConnection = [&] { return *alive && m_nConnection == nConnection && m_pArchiveIn != nullptr; };

    try
    {
        m_pArchiveIn->FillBuffer(RECEIVE_CHUNK);
    }
    catch (const CFileException& e)
    {
        if (e.m_cause == CFileException::endOfFile)
            PV_LOG << "The server closed the connection";
        PV_LOG_ERR << "An CFileException was caught: " << e.m_cause;
        FailReceive();
        return;
    }
    catch (...)
    {
        PV_LOG_ERR << "An unknown exception was caught";
        FailReceive();
        return;
    }

    // One message object serves every message of this call.
    CQWDMessage message;
    while (bSameConnection() && !m_pArchiveIn->IsBufferEmpty())
    {
        // Decoding: any failure leaves the stream in the middle of a message, so it ends the
        // connection.
        CWireMessageScanner::EResult result = CWireMessageScanner::NeedMore;
        try
        {
            result = WireReadMessage(*m_pArchiveIn, m_scanner, message);
        }
        catch (const CArchiveException& e)
        {
            PV_LOG_ERR << "An CArchiveException was caught: " << e.m_cause << " (" << e.what() << ")";
            FailReceive();
            return;
        }
        catch (const CFileException& e)
        {
            PV_LOG_ERR << "An CFileException was caught: " << e.m_cause;
            FailReceive();
            return;
        }
        catch (...)
        {
            PV_LOG_ERR << "An unknown exception was caught";
            FailReceive();
            return;
        }
        if (result == CWireMessageScanner::NeedMore)
            break;
        if (result == CWireMessageScanner::Invalid)
        {
            PV_LOG_ERR << "The data from the server cannot be read: " << m_scanner.GetError();
            FailReceive();
            return;
        }

        // Handling: the stream stands at the next message, so only a broken socket ends it.
        try
        {
            TranslateMessage(message);
        }
        catch (const CFileException& e)
        {
            if (!bSameConnection())
                return;
            PV_LOG_ERR << "An CFileException was caught: " << e.m_cause;
            FailReceive();
            return;
        }
        catch (...)
        {
            if (!*alive)
                return;
            PV_LOG_ERR << "An unknown exception was caught";
        }
    }
}

void CQWDClient::TranslateMessage(CQWDMessage& message)
{
    switch (message.GetId())
    {
    case QWDServerDisconnectClient:
        CloseConnection(QWDDisconnectByServer);
        break;
    case QWDPingClient:
        SendMessageToServer(message, true);
        break;
    case QWDPingServer:
    {
        ConsoleProtocol::SPingServer ping;
        ConsoleProtocol::Read(message, ping);
        // 32-bit ticks: the difference is right across the wrap-around.
        DWORD dwElapsed = GetPingTickCount() - static_cast<DWORD>(ping.tickCount.value);
        OnPing(static_cast<LONG>(dwElapsed));
        break;
    }
    case QWDServerClose:
        CloseConnection(QWDDisconnectServerClosed);
        break;
    default:
        OnMessage(message);
        break;
    }
}

int CQWDClient::GetIpAndPort(CString& strAddress, long& lPort) const
{
    PV_TRACE("CQWDClient::GetIpAndPort");
    if (!m_pSocket)
        return FALSE;
    CString strLocal;
    UINT nPort = 0;
    if (!m_pSocket->GetSockName(strLocal, nPort))
    {
        lPort = 0;
        return FALSE;
    }
    strAddress = strLocal;
    lPort = static_cast<long>(nPort);
    return TRUE;
}

bool CQWDClient::GetAuthenticatedUserAndDomain(CString& strUser, CString& strDomain)
{
    PV_TRACE("CQWDClient::GetAuthenticatedUserAndDomain");
    strUser.Empty();
    strDomain.Empty();
    bool bResult = false;

    // The account of the process and the DNS domain of the host, when the host has one.
    CString strAccount;
    long nSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(nSize > 0 ? static_cast<size_t>(nSize) : 16384);
    passwd entry{};
    passwd* pEntry = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &pEntry) == 0 && pEntry &&
        pEntry->pw_name)
        strAccount = pEntry->pw_name;
    char host[256] = {};
    CString strHostDomain;
    if (gethostname(host, sizeof host - 1) == 0)
    {
        CString strHost(host);
        int dot = strHost.Find('.');
        if (dot > 0)
            strHostDomain = strHost.Mid(dot + 1);
    }
    if (!strAccount.IsEmpty() && !strHostDomain.IsEmpty())
    {
        strDomain = strHostDomain;
        strUser = strAccount;
        bResult = true;
    }

    if (strUser.IsEmpty() && strDomain.IsEmpty())
    {
        if (const char* user = std::getenv("USERNAME"))
            strUser = user;
        else if (const char* login = std::getenv("USER"))
            strUser = login;
        if (const char* domain = std::getenv("USERDOMAIN"))
            strDomain = domain;
    }
    return bResult;
}
