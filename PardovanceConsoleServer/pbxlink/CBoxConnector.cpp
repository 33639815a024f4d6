// The link's life: opening, closing, the listen loop and the cutting of the received stream into
// frames.
#include "CBoxConnector.h"

#include "DebugAsHex.h"
#include "Logger.h"
#include "ResourceManager.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
std::string Hex(long value)
{
    char text[32];
    snprintf(text, sizeof text, "%lx", value);
    return text;
}
} // namespace

CBoxConnector::CBoxConnector() : CBoxConnector(CBoxLinkServices::Global()) {}

CBoxConnector::CBoxConnector(const CBoxLinkServices& services, const CBoxLinkTimings& timings)
    : m_services(services), m_timings(timings)
{
    PV_TRACE("CBoxConnector::CBoxConnector");
    ResourceManager::InitInstance();
}

CBoxConnector::~CBoxConnector()
{
    PV_TRACE("CBoxConnector::~CBoxConnector");
    if (m_pListenThread)
    {
        m_evStopListening.SetEvent();
        PV_LOG << "Stop Listen Thread";
        StopThread(m_pListenThread, m_evStopListening);
        PV_LOG << "Stopped Listen Thread";
    }
    if (m_pNotificationRefreshThread)
    {
        PV_LOG << "Stop NotificationRefresh Thread";
        StopThread(m_pNotificationRefreshThread, m_evStopNotificationRefresh);
        PV_LOG << "Stopped NotificationRefresh Thread";
    }
    if (m_pPingThread)
    {
        PV_LOG << "Stop Ping Thread";
        StopThread(m_pPingThread, m_evStopPing);
        PV_LOG << "Stopped Ping Thread";
    }
    {
        // Every thread that used the socket has ended: the descriptor is closed here, once.
        CBoxSocketAccess access(m_csBoxSocket);
        if (m_boxSocket != BoxSocket::INVALID)
        {
            close(m_boxSocket);
            m_boxSocket = BoxSocket::INVALID;
        }
        m_bConnected = false;
    }
    ResourceManager::ExitInstance();
}

void CBoxConnector::StopThread(std::unique_ptr<std::thread>& thread, CEvent& stopEvent)
{
    stopEvent.SetEvent();
    m_wakeListen.Signal();
    if (thread->get_id() == std::this_thread::get_id())
    {
        // Deleting the connector from one of its own threads would destroy the object under it.
        PV_ASSERT_TEXT("CBoxConnector destroyed on one of its own threads");
        thread->detach();
    }
    else if (thread->joinable())
        thread->join();
    thread.reset();
}

bool CBoxConnector::StartThread(std::unique_ptr<std::thread>& thread, unsigned (*procedure)(void*))
{
    try
    {
        thread = std::make_unique<std::thread>(procedure, this);
        return true;
    }
    catch (const std::exception& e)
    {
        PV_TRACE("CBoxConnector::StartThread");
        PV_LOG_ERR << "thread creation failed: " << e.what();
        thread.reset();
        return false;
    }
}

void CBoxConnector::SetLastDisconnectReason(BoxConnectionClosingReason reason)
{
    if (m_services.pNetServer)
        m_services.pNetServer->SetLastDisconnectReason(reason);
}

void CBoxConnector::SetConnectionEvent(EConnectionEvent which)
{
    if (m_services.pService)
        if (CEvent* event = m_services.pService->GetConnectionEvent(which))
            event->SetEvent();
}

void CBoxConnector::ResetConnectionEvent(EConnectionEvent which)
{
    if (m_services.pService)
        if (CEvent* event = m_services.pService->GetConnectionEvent(which))
            event->ResetEvent();
}

ServerConnectionState CBoxConnector::GetServerState()
{
    return m_services.pService ? m_services.pService->GetServerState() : STATE_UNKNOWN;
}

bool CBoxConnector::OpenConnection(const CString& strServerAdr, long lPort)
{
    PV_TRACE("CBoxConnector::OpenConnection");
    PV_LOG << "strServerAdr: " << strServerAdr << ", lPort:" << lPort;

    if (m_pListenThread || m_pNotificationRefreshThread || m_pPingThread)
    {
        // One connector serves one connection.
        PV_LOG_ERR << "Connection already opened once by this connector";
        return false;
    }

    ResetConnectionEvent(EV_FIRMWARE_VERSION_RECEIVED);
    m_evPingReplyReceived.ResetEvent();
    ResetConnectionEvent(EV_STATUSES_INITIALISED);
    ResetConnectionEvent(EV_PBX_CONFIG_RECEIVED);
    ResetConnectionEvent(EV_AC_REPLY_RECEIVED);

    ResetConfigurationAcquiredVariables();
    m_bConnected = false;

    CBoxSocketAccess access(m_csBoxSocket);

    int socketError = 0;
    int fd = BoxSocket::CreateStream(socketError);

    in_addr address{};
    int resolveError = 0;
    if (!BoxSocket::ResolveIPv4(strServerAdr.str(), address, resolveError))
    {
        SetLastDisconnectReason(CR_INCORRECT_IP_OR_PORT);
        PV_LOG_ERR << "Cannot convert (" << strServerAdr << ") to valid address, error is 0x"
                   << Hex(resolveError);
        PV_LOG_ERR << "BoxConnectionClosingReason = CR_INCORRECT_IP_OR_PORT";
        if (fd != BoxSocket::INVALID)
            close(fd);
        return false;
    }

    if (fd == BoxSocket::INVALID)
    {
        SetLastDisconnectReason(CR_SOCKET_COMMUNICATION_ERROR);
        PV_LOG_ERR << "Error creating socket: 0x" << Hex(socketError);
        PV_LOG_ERR << "BoxConnectionClosingReason = CR_SOCKET_COMMUNICATION_ERROR";
        return false;
    }

    int connectError = 0;
    if (!BoxSocket::ConnectWithTimeout(fd, address, lPort, m_timings.dwConnectTimeoutMs, connectError))
    {
        SetLastDisconnectReason(CR_INCORRECT_IP_OR_PORT);
        PV_LOG_ERR << "Error connect: 0x" << Hex(connectError);
        PV_LOG_ERR << "BoxConnectionClosingReason = CR_INCORRECT_IP_OR_PORT";
        close(fd);
        return false;
    }
    BoxSocket::ConfigureLink(fd, m_timings.dwSendTimeoutMs);
    m_boxSocket = fd;

    PV_LOG << "Starting Listening thread";
    if (!StartThread(m_pListenThread, &CBoxConnector::staticListen))
    {
        PV_LOG_ERR << "Could not create listening thread";
        return false;
    }
    PV_LOG << "Listening thread created successfully";

    if (!StartThread(m_pNotificationRefreshThread, &CBoxConnector::NotificationRefreshThread))
    {
        PV_LOG_ERR << "Create NotificationRefreshThread failed";
        return false;
    }
    PV_LOG << "NotificationRefreshThread created successfully";

    if (!StartThread(m_pPingThread, &CBoxConnector::PingThread))
    {
        PV_LOG_ERR << "Create PingThread failed";
        return false;
    }
    PV_LOG << "PingThread created successfully";

    m_bConnected = true;
    return true;
}

void CBoxConnector::CloseConnection(bool bSilent, bool bAutoReconnect)
{
    PV_TRACE("CBoxConnector::CloseConnection");

    if (m_pListenThread)
    {
        PV_LOG << "m_evStopListening.SetEvent()";
        m_evStopListening.SetEvent();
        m_wakeListen.Signal();
    }
    else
        PV_LOG << "Listening thread already stopped";

    if (m_pNotificationRefreshThread)
    {
        PV_LOG << "Stop NotificationRefresh Thread";
        m_evStopNotificationRefresh.SetEvent();
    }
    else
        PV_LOG << "NotificationRefreshThread already stopped";

    if (m_pPingThread)
    {
        PV_LOG << "Stop Ping Thread";
        m_evStopPing.SetEvent();
    }
    else
        PV_LOG << "Ping Thread already stopped";

    {
        // The test and the shutdown are one step, so that two threads closing at once shut the
        // socket down once. The descriptor itself is closed by the destructor once the listen
        // thread has ended, so no thread ever uses a number that was closed under it.
        CBoxSocketAccess access(m_csBoxSocket);
        if (m_bConnected)
        {
            if (shutdown(m_boxSocket, SHUT_RDWR) != 0 && errno != ENOTCONN)
            {
                // The rest of the teardown still runs: the link is gone either way.
                PV_LOG_ERR << "Closesocket failed: 0x" << Hex(errno);
            }
            else
                PV_LOG << "Closed box socket";
            m_bConnected = false;
        }
    }

    SetConnectionEvent(EV_FIRMWARE_VERSION_RECEIVED);
    SetConnectionEvent(EV_AC_REPLY_RECEIVED);
    m_evPingReplyReceived.ResetEvent();
    SetConnectionEvent(EV_STATUSES_INITIALISED);
    SetConnectionEvent(EV_PBX_CONFIG_RECEIVED);

    ResetConfigurationAcquiredVariables();
    m_bWaitingForReply = false;
    m_messageQueue.EmptyQueue();

    if (!bSilent)
    {
        if (m_services.pNetServer)
            m_services.pNetServer->PostNotifyAllConnectedUsersOfConnectionLoss();
        PV_LOG << "PostNotifyAllConnectedUsersOfConnectionLoss";
    }

    if (m_services.pService)
        m_services.pService->SetServerState(STATE_DISCONNECTED);

    ResetExistingBoxes();
    ResetExistingBoxesStatuses();
    m_bFwIncorrect = true;

    if (m_services.pSiteState)
    {
        m_services.pSiteState->ResetStatuses();
        m_services.pSiteState->ResetAllStatusArrays();
    }

    if (bAutoReconnect)
    {
        if (m_services.pService)
        {
            m_services.pService->MarkAutoReconnect(true);
            m_services.pService->AsyncUninitializeServer();
        }
        if (m_services.pNetServer)
            m_services.pNetServer->PostSendServerConnectionEvent(SERVER_RECONNECTING);
        if (m_services.pService)
            m_services.pService->AsyncInitializeServer(true);
        if (m_services.pNetServer)
            m_services.pNetServer->MarkAllConnectedUsersAsPremature();
    }
}

unsigned CBoxConnector::staticListen(void* pConnector)
{
    PV_TRACE("CBoxConnector::staticListen");
    unsigned result = 0;
    if (auto* connector = static_cast<CBoxConnector*>(pConnector))
        result = static_cast<unsigned>(connector->Listen(&connector->m_evStopListening));
    PV_LOG << "static listen out";
    return result;
}

bool CBoxConnector::IsSocketReadable(int s)
{
    PV_TRACE("CBoxConnector::IsSocketReadable");
    int error = 0;
    bool readable = BoxSocket::IsReadable(s, 1, error);
    if (error != 0)
        PV_LOG_ERR << "Socket Error";
    return readable;
}

int CBoxConnector::PingCheckWaitMs()
{
    int64_t sent = GetPingSendTime();
    if (sent < 0)
        return -1;
    DWORD elapsed = m_timings.Now() - static_cast<DWORD>(sent);
    if (elapsed >= m_timings.dwPingReplyLimitMs)
        return -1; // already late: the next ping, or its answer, wakes the loop
    return static_cast<int>(m_timings.dwPingReplyLimitMs - elapsed) + 1;
}

int CBoxConnector::Listen(CEvent* pStopEvent)
{
    PV_TRACE("CBoxConnector::Listen");
    m_bWaitingForReply = false;
    std::vector<char> chunk(RECEIVE_CHUNK);

    while (!pStopEvent || WaitForSingleObject(*pStopEvent, 0) != WAIT_OBJECT_0)
    {
        // Send step: one request at a time, the next only after the box answered.
        if (!m_bWaitingForReply && m_messageQueue.IsMessageAvailable())
        {
            m_currentRequest = m_messageQueue.GetNextMessage();
            Logger::QuietScope quiet(m_currentRequest.m_bKeepAlive);
            CPVMessage message(m_currentRequest);
            PV_LOG << "<direction = TO_PBX> m_messageId: " << message.m_messageId
                   << ", m_messageLength: " << message.m_messageLength
                   << ", m_messageData: " << message.m_messageData;
            if (SendMessageToBox(message))
            {
                m_bWaitingForReply = true;
                if (m_currentRequest.m_bCloseAfterSend)
                {
                    PV_LOG_ERR << "Closing the link after sending " << m_currentRequest.m_messageData;
                    SetLastDisconnectReason(CR_SOCKET_COMMUNICATION_ERROR);
                    CloseConnection(false, true);
                }
            }
            else
                PV_LOG_ERR << "Sent command to PV failed : " << m_currentRequest.m_messageData;
        }

        // Ping check.
        if (!IsBoxStillThere() && GetUnconfirmedPingCount() > 2)
        {
            PV_LOG_ERR << "Box is no longer responding (CR_PING_FAILED)";
            SetLastDisconnectReason(CR_PING_FAILED);
            CloseConnection(false, true);
            return -1;
        }

        // Wait for data, a queued request, a stop request or the ping deadline. Nothing more to
        // write now means the loop may block.
        int fd;
        {
            CBoxSocketAccess access(m_csBoxSocket);
            fd = m_bConnected ? m_boxSocket : BoxSocket::INVALID;
        }
        bool bCanSend =
            !m_bWaitingForReply && m_messageQueue.IsMessageAvailable() && fd != BoxSocket::INVALID;
        int timeout = bCanSend ? 0 : PingCheckWaitMs();
        int frameWait = PartialFrameWaitMs();
        if (frameWait >= 0 && (timeout < 0 || frameWait < timeout))
            timeout = frameWait;
        bool bReadable = false, bWoken = false;
        int waitError = 0;
        if (!BoxSocket::WaitReadableOrWoken(fd, m_wakeListen, timeout, bReadable, bWoken, waitError))
        {
            PV_LOG_ERR << "select() failed";
            Sleep(1); // treated as no data; never a busy loop
        }
        if (!bReadable)
        {
            if (IsPartialFrameLate())
                return RemakeOutOfStepLink("a frame was not complete within the time limit");
            continue;
        }

        ssize_t received = 0;
        int receiveError = 0;
        {
            CBoxSocketAccess access(m_csBoxSocket);
            if (!m_bConnected)
                continue; // closed by this connector meanwhile: the stop event ends the loop
            received = recv(m_boxSocket, chunk.data(), chunk.size(), MSG_DONTWAIT);
            receiveError = received < 0 ? errno : 0;
        }
        if (received < 0)
        {
            if (receiveError == EAGAIN || receiveError == EWOULDBLOCK || receiveError == EINTR)
                continue;
            PV_LOG_ERR << "Socket error on receive: 0x" << Hex(receiveError);
            SetLastDisconnectReason(CR_SOCKET_COMMUNICATION_ERROR);
            CloseConnection(false, true);
            PV_LOG << "Thread received error";
            return -1;
        }
        if (received == 0)
        {
            PV_LOG_ERR << "Socket error on receive 0x" << Hex(receiveError)
                       << " (Size 0) The connection has been gracefully closed";
            SetLastDisconnectReason(CR_SOCKET_COMMUNICATION_ERROR);
            CloseConnection(false, true);
            PV_LOG << "Thread received zero";
            return -1;
        }
        bool inStep;
        {
            // The answer to a keep-alive writes no information lines. (Another frame that comes in
            // the same few milliseconds is quiet too; its error lines and its effects stay.)
            Logger::QuietScope quiet(m_bWaitingForReply && m_currentRequest.m_bKeepAlive);
            PV_LOG_DETAIL << "received data "
                          << DebugAsHex(static_cast<int>(received), reinterpret_cast<BYTE*>(chunk.data()));
            inStep = ProcessReceivedData(chunk.data(), static_cast<size_t>(received));
        }
        if (!inStep)
            return RemakeOutOfStepLink("a frame began with an id the PBX never sends");
        if (IsPartialFrameLate())
            return RemakeOutOfStepLink("a frame was not complete within the time limit");
    }
    PV_LOG << "Thread returning -1";
    return -1;
}

bool CBoxConnector::IsReceivedFrameId(int id)
{
    return id == PV_MSG_REPLY || id == PV_MSG_EVENT || id == PV_MSG_AC_EVENT;
}

int CBoxConnector::PartialFrameWaitMs()
{
    if (m_strReceiveBuffer.empty())
        return -1;
    DWORD elapsed = m_timings.Now() - m_dwPartialFrameSince;
    if (elapsed >= m_timings.dwFrameCompleteLimitMs)
        return 0;
    return static_cast<int>(m_timings.dwFrameCompleteLimitMs - elapsed) + 1;
}

bool CBoxConnector::IsPartialFrameLate()
{
    return !m_strReceiveBuffer.empty() && m_timings.Now() - m_dwPartialFrameSince >= m_timings.dwFrameCompleteLimitMs;
}

int CBoxConnector::RemakeOutOfStepLink(const char* why)
{
    PV_TRACE("CBoxConnector::RemakeOutOfStepLink");
    PV_LOG_ERR << "The stream from the PBX is out of step (" << why << ", " << m_strReceiveBuffer.size()
               << " bytes pending): the link is made again";
    m_strReceiveBuffer.clear();
    SetLastDisconnectReason(CR_SOCKET_COMMUNICATION_ERROR);
    CloseConnection(false, true);
    return -1;
}

bool CBoxConnector::ProcessReceivedData(const char* data, size_t length)
{
    PV_TRACE("CBoxConnector::ProcessReceivedData");
    // A frame left over from an earlier receive keeps the time of its first byte; one that begins
    // in this receive is timed from now.
    const bool bContinued = !m_strReceiveBuffer.empty();
    const DWORD now = m_timings.Now();
    m_strReceiveBuffer.append(data, length);
    size_t offset = 0;
    bool inStep = true;
    for (;;)
    {
        size_t available = m_strReceiveBuffer.size() - offset;
        const BYTE* start = reinterpret_cast<const BYTE*>(m_strReceiveBuffer.data()) + offset;
        if (available == 0)
            break;
        if (!IsReceivedFrameId(start[0]))
        {
            PV_LOG_ERR << "Received a frame with the unknown id " << static_cast<int>(start[0]);
            inStep = false;
            break;
        }
        if (available < static_cast<size_t>(CPVMessage::FRAME_HEADER_SIZE))
        {
            PV_LOG_DETAIL << "Received (" << available << "), waiting for more";
            break;
        }
        size_t frameSize = static_cast<size_t>(CPVMessage::PeekFrameSize(start, available));
        PV_LOG_DETAIL << "Received (" << available << "), checking...";
        if (available < frameSize)
        {
            PV_LOG_DETAIL << "Received (" << available << "), waiting for more";
            break;
        }
        PV_LOG_DETAIL << "Received (" << available << "), processing";
        try
        {
            CPVMessage message(start, static_cast<int>(frameSize));
            // One line per frame; its dump and fields are written at the detailed level only.
            PV_LOG << "<direction=FROM_PBX> m_messageId: " << message.m_messageId
                   << ", m_messageLength: " << message.m_messageLength
                   << ", m_messageData: " << Logger::Excerpt(message.m_messageData.str());
            ProcessPVMessage(message);
        }
        catch (const std::exception& e)
        {
            // Whatever the box sent, the listen thread goes on with the next frame.
            PV_LOG_ERR << "Dropped a frame that could not be handled: " << e.what();
        }
        offset += frameSize;
        size_t left = m_strReceiveBuffer.size() - offset;
        PV_LOG_DETAIL << "Left in a buffer :" << left << " bytes";
        if (left > 0 && left < static_cast<size_t>(CPVMessage::FRAME_HEADER_SIZE))
            PV_LOG_DETAIL << "Stop reading from buffer - length: " << left;
    }
    if (!inStep)
    {
        m_strReceiveBuffer.clear();
        return false;
    }
    m_strReceiveBuffer.erase(0, offset);
    if (!m_strReceiveBuffer.empty() && (!bContinued || offset > 0))
        m_dwPartialFrameSince = now;
    return true;
}
