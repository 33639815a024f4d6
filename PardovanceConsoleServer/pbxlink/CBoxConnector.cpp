// The link's life: opening, closing, the listen loop and the cutting of the received stream into
// frames.
#include "CBoxConnector.h"

#include "DebugAsHex.h"
#include "Logger.h"
#include "QuietDetailScope.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/epoll.h>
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

CBoxConnector::CBoxConnector(const CBoxLinkServices& services, const CBoxLinkTimings& timings)
    : m_services(services), m_timings(timings)
{
    PV_TRACE("CBoxConnector::CBoxConnector");
    m_messageQueue.SetLimits(timings.queueLimits);
    m_messageQueue.SetClock(timings.paceClock);
}

CBoxConnector::~CBoxConnector()
{
    PV_TRACE("CBoxConnector::~CBoxConnector");
    if (CNetEventLoop* pLoop = m_pLoop.load())
    {
        PV_LOG << "Stop serving the PBX link";
        if (m_pOwnLoop && pLoop->IsLoopThread())
            PV_ASSERT_TEXT("CBoxConnector destroyed on its own loop thread");
        // Once this call has run on the loop, the loop holds nothing of the connector: the calls
        // handed to it earlier have run, the timers are cancelled and the socket is out of its set.
        pLoop->RunAndWait([this] { StopServing(); });
        if (m_pOwnLoop)
            m_pOwnLoop->Stop();
        PV_LOG << "Stopped serving the PBX link";
    }
    {
        // Nothing serves the socket any more: the descriptor is closed here, once.
        CBoxSocketAccess access(m_csBoxSocket);
        if (m_boxSocket != BoxSocket::INVALID)
        {
            close(m_boxSocket);
            m_boxSocket = BoxSocket::INVALID;
        }
        m_bConnected = false;
    }
    // The resources and the relationship table were those of this link.
    if (m_services.pSiteState)
        m_services.pSiteState->ForgetLinkState();
}

ServerConnectionState CBoxConnector::GetLinkState()
{
    return m_services.pLinkState ? m_services.pLinkState->GetState() : STATE_UNKNOWN;
}

bool CBoxConnector::OpenConnection(const CString& strServerAdr, long lPort,
                                   BoxConnectionClosingReason* pFailure)
{
    PV_TRACE("CBoxConnector::OpenConnection");
    PV_LOG << "strServerAdr: " << strServerAdr << ", lPort:" << lPort;

    if (m_bEverOpened)
    {
        // One connector serves one connection.
        PV_LOG_ERR << "Connection already opened once by this connector";
        return false;
    }

    m_evPingReplyReceived.ResetEvent();

    ResetConfigurationAcquiredVariables();
    m_bConnected = false;

    std::optional<BoxConnectionClosingReason> failure;
    {
        CBoxSocketAccess access(m_csBoxSocket);
        failure = [&]() -> std::optional<BoxConnectionClosingReason>
        {
            int socketError = 0;
            int fd = BoxSocket::CreateStream(socketError);

            in_addr address{};
            int resolveError = 0;
            if (!BoxSocket::ResolveIPv4(strServerAdr.str(), address, resolveError))
            {
                PV_LOG_ERR << "Cannot convert (" << strServerAdr << ") to valid address, error is 0x"
                           << Hex(resolveError);
                PV_LOG_ERR << "BoxConnectionClosingReason = CR_INCORRECT_IP_OR_PORT";
                if (fd != BoxSocket::INVALID)
                    close(fd);
                return CR_INCORRECT_IP_OR_PORT;
            }

            if (fd == BoxSocket::INVALID)
            {
                PV_LOG_ERR << "Error creating socket: 0x" << Hex(socketError);
                PV_LOG_ERR << "BoxConnectionClosingReason = CR_SOCKET_COMMUNICATION_ERROR";
                return CR_SOCKET_COMMUNICATION_ERROR;
            }

            int connectError = 0;
            if (!BoxSocket::ConnectWithTimeout(fd, address, lPort, m_timings.dwConnectTimeoutMs, connectError))
            {
                PV_LOG_ERR << "Error connect: 0x" << Hex(connectError);
                PV_LOG_ERR << "BoxConnectionClosingReason = CR_INCORRECT_IP_OR_PORT";
                close(fd);
                return CR_INCORRECT_IP_OR_PORT;
            }
            BoxSocket::ConfigureLink(fd, m_timings.dwSendTimeoutMs);
            int modeError = 0;
            if (!BoxSocket::SetNonBlocking(fd, modeError))
            {
                PV_LOG_ERR << "Error creating socket: 0x" << Hex(modeError);
                PV_LOG_ERR << "BoxConnectionClosingReason = CR_SOCKET_COMMUNICATION_ERROR";
                close(fd);
                return CR_SOCKET_COMMUNICATION_ERROR;
            }
            m_boxSocket = fd;
            return std::nullopt;
        }();
        if (!failure)
            return ServeOpenedSocketLocked();
    }
    if (pFailure)
        *pFailure = *failure;
    return false;
}

bool CBoxConnector::ServeOpenedSocketLocked()
{
    const int fd = m_boxSocket;

    // The consoles' loop serves the link when it runs; otherwise the connector runs its own.
    CNetEventLoop* pLoop = m_services.pLoop;
    if (!pLoop || !pLoop->IsRunning())
    {
        m_pOwnLoop = std::make_unique<CNetEventLoop>();
        if (!m_pOwnLoop->Start())
        {
            PV_LOG_ERR << "Could not create listening thread";
            m_pOwnLoop.reset();
            return false;
        }
        pLoop = m_pOwnLoop.get();
    }
    m_pLoop = pLoop;
    m_bEverOpened = true;
    // Open before the loop sees the socket; the loop first reads it after this function returned
    // (it takes the socket lock held here).
    m_bConnected = true;
    bool bPosted = pLoop->Post(
        [this, fd]
        {
            CNetEventLoop* pServing = m_pLoop.load();
            if (!m_bConnected)
                return; // closed before the loop took it
            CNetEventLoop::Token token = pServing->Add(fd, EPOLLIN, this);
            if (token == 0)
            {
                PV_LOG_ERR << "The event loop cannot serve the PBX link";
                CloseLostLink(CR_SOCKET_COMMUNICATION_ERROR);
                return;
            }
            m_token = token;
            const int64_t now = CNetEventLoop::NowMs();
            m_pingTimer = pServing->AddTimer(now + m_timings.dwPingPeriodMs, [this] { OnPingTimer(); });
            m_refreshTimer = pServing->AddTimer(now + m_timings.dwNotificationRefreshPeriodMs,
                                                [this] { OnRefreshTimer(); });
            ArmProbeTimer();
            SendStep();
        });
    if (!bPosted)
    {
        m_bConnected = false;
        PV_LOG_ERR << "Could not create listening thread";
        return false;
    }
    PV_LOG << "The PBX link is served by the event loop";
    return true;
}

void CBoxConnector::CloseConnection()
{
    PV_TRACE("CBoxConnector::CloseConnection");
    Close(false);
}

void CBoxConnector::CloseLostLink(BoxConnectionClosingReason reason)
{
    PV_TRACE("CBoxConnector::CloseLostLink");
    if (m_services.pEvents)
        m_services.pEvents->OnLinkLost(reason);
    Close(true);
}

void CBoxConnector::Close(bool bLost)
{
    if (m_pLoop.load())
    {
        PV_LOG << "Stop serving the PBX link";
        RunOnLoop([this] { StopServing(); });
    }
    else
        PV_LOG << "Listening thread already stopped";

    {
        // The test and the shutdown are one step, so that two threads closing at once shut the
        // socket down once. The descriptor itself is closed by the destructor once the loop no
        // longer serves it, so nothing ever uses a number that was closed under it.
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

    m_evPingReplyReceived.ResetEvent();
    ResetConfigurationAcquiredVariables();
    m_bWaitingForReply = false;
    m_messageQueue.EmptyQueue();

    ResetExistingBoxes();
    ResetExistingBoxesStatuses();
    m_bFwIncorrect = true;

    {
        CBoxSocketAccess dispatch(m_csDispatch);
        m_bClosed = true;
        if (m_services.pSiteState)
        {
            m_services.pSiteState->ResetStatuses(GetLastHeardMs());
            m_services.pSiteState->ResetAllStatusArrays();
        }
    }

    // Told last: what the connection does next (a new attempt among it) finds this link closed
    // and the site state reset.
    if (m_services.pEvents)
        m_services.pEvents->OnLinkClosed(bLost);
}

std::optional<int64_t> CBoxConnector::GetLastHeardMs() const
{
    const int64_t heard = m_lastHeardMs.load();
    return heard < 0 ? std::nullopt : std::optional<int64_t>(heard);
}

int64_t CBoxLinkTimings::SteadyMs() const
{
    return steadyMsClock ? steadyMsClock() : CNetEventLoop::NowMs();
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

// ---- Serving the link on the event loop ---------------------------------------------------------

void CBoxConnector::RunOnLoop(std::function<void()> call)
{
    CNetEventLoop* pLoop = m_pLoop.load();
    if (!pLoop)
        return;
    if (pLoop->IsLoopThread())
        call();
    else
        pLoop->Post(std::move(call));
}

void CBoxConnector::PostToLoop(std::function<void()> call)
{
    if (CNetEventLoop* pLoop = m_pLoop.load())
        pLoop->Post(std::move(call));
}

void CBoxConnector::CancelTimer(CNetEventLoop::TimerId& id)
{
    if (id != 0)
        if (CNetEventLoop* pLoop = m_pLoop.load())
            pLoop->CancelTimer(id);
    id = 0;
}

void CBoxConnector::StopServing()
{
    CNetEventLoop* pLoop = m_pLoop.load();
    CNetEventLoop::Token token = m_token.exchange(0);
    if (pLoop && token != 0)
    {
        int fd;
        {
            CBoxSocketAccess access(m_csBoxSocket);
            fd = m_boxSocket;
        }
        pLoop->Remove(fd, token);
    }
    for (CNetEventLoop::TimerId* timer :
         {&m_pingTimer, &m_refreshTimer, &m_pingCheckTimer, &m_frameTimer, &m_sendTimer, &m_probeTimer})
        CancelTimer(*timer);
    m_outBuffer.clear();
    m_bWantWrite = false;
    m_bCloseWhenWritten = false;
}

void CBoxConnector::OnLoopEnded()
{
    // The loop ended under the link (it has forgotten it and drops its timers): nothing serves
    // the socket any more, and whoever ends the connector closes it.
    PV_LOG_ERR << "The event loop serving the PBX link ended";
    m_token = 0;
    m_pingTimer = m_refreshTimer = m_pingCheckTimer = m_frameTimer = m_sendTimer = m_probeTimer = 0;
    m_outBuffer.clear();
}

void CBoxConnector::OnEvents(uint32_t nEvents)
{
    if ((nEvents & EPOLLOUT) && !FlushOutput())
        return;
    if (nEvents & (EPOLLIN | EPOLLHUP | EPOLLERR))
    {
        // A box that sends faster than one receive a turn takes is read on within the turn, a few
        // receives at most: a flood of events then reaches the consoles in fewer, larger writes,
        // and the consoles' own requests still get their turn within a few milliseconds.
        bool bFull = true;
        for (int nReceive = 0; bFull && nReceive < RECEIVES_PER_TURN; ++nReceive)
            if (!ReceiveStep(bFull))
                return;
    }
    SendStep();
    if (!IsServed() || !CheckPing())
        return;
    ArmFrameTimer();
}

void CBoxConnector::WatchWritable(bool bWant)
{
    if (m_bWantWrite == bWant || !IsServed())
        return;
    m_bWantWrite = bWant;
    int fd;
    {
        CBoxSocketAccess access(m_csBoxSocket);
        fd = m_boxSocket;
    }
    m_pLoop.load()->Modify(fd, m_token.load(), EPOLLIN | (bWant ? EPOLLOUT : 0u));
}

void CBoxConnector::SendStep()
{
    // One request at a time, the next only after the box answered.
    if (m_bInSendStep || !IsServed() || m_bWaitingForReply || !m_messageQueue.IsMessageAvailable())
        return;
    m_bInSendStep = true;
    m_currentRequest = m_messageQueue.GetNextMessage();
    Logger::QuietScope quiet(m_currentRequest.m_bKeepAlive);
    CQuietDetailScope quietDetail(m_currentRequest.m_bProbe);
    CPVMessage message(m_currentRequest);
    // A console's command writes its one line with the reply; the link's own requests write theirs now.
    if (m_currentRequest.m_nSource != CMessageQueue::LINK_SOURCE)
        PV_LOG_DETAIL << "<direction = TO_PBX> m_messageId: " << message.m_messageId
                      << ", m_messageLength: " << message.m_messageLength
                      << ", m_messageData: " << message.m_messageData;
    else
        PV_LOG << "<direction = TO_PBX> m_messageId: " << message.m_messageId
               << ", m_messageLength: " << message.m_messageLength
               << ", m_messageData: " << message.m_messageData;
    // Awaiting the reply from the moment the request is handed to the socket: a close while it is
    // written (a close-after-send request, three failed attempts) clears it again.
    m_bWaitingForReply = true;
    m_requestSentMs = m_timings.SteadyMs();
    m_bCloseWhenWritten = m_currentRequest.m_bCloseAfterSend;
    if (!SendMessageToBox(message))
    {
        m_bWaitingForReply = false;
        m_bCloseWhenWritten = false;
        PV_LOG_ERR << "Sent command to PV failed : " << m_currentRequest.m_messageData;
    }
    m_bInSendStep = false;
}

bool CBoxConnector::ReceiveStep(bool& bFull)
{
    bFull = false;
    PV_TRACE("CBoxConnector::ReceiveStep");
    CNetEventLoop* pLoop = m_pLoop.load();
    char* chunk = reinterpret_cast<char*>(pLoop->ReadBuffer());
    const size_t chunkSize = std::min<size_t>(RECEIVE_CHUNK, pLoop->ReadBufferSize());
    ssize_t received = 0;
    int receiveError = 0;
    {
        CBoxSocketAccess access(m_csBoxSocket);
        if (m_bConnected)
        {
            received = recv(m_boxSocket, chunk, chunkSize, MSG_DONTWAIT);
            receiveError = received < 0 ? errno : 0;
        }
    }
    if (!m_bConnected)
    {
        // Closed by another thread meanwhile: the link leaves the loop without another word.
        StopServing();
        return false;
    }
    if (received < 0)
    {
        if (receiveError == EAGAIN || receiveError == EWOULDBLOCK || receiveError == EINTR)
            return true;
        PV_LOG_ERR << "Socket error on receive: 0x" << Hex(receiveError);
        CloseLostLink(CR_SOCKET_COMMUNICATION_ERROR);
        PV_LOG << "Thread received error";
        return false;
    }
    if (received == 0)
    {
        // An orderly end proves only that what the PBX wrote arrived, not that it reported every
        // change (reports it held back are lost with the link): it notes no time (GetLastHeardMs).
        PV_LOG_ERR << "Socket error on receive 0x" << Hex(receiveError)
                   << " (Size 0) The connection has been gracefully closed";
        CloseLostLink(CR_SOCKET_COMMUNICATION_ERROR);
        PV_LOG << "Thread received zero";
        return false;
    }
    bFull = static_cast<size_t>(received) == chunkSize;
    bool inStep;
    {
        // The answer to a keep-alive writes no information lines. (Another frame that comes in
        // the same few milliseconds is quiet too; its error lines and its effects stay.)
        // The probe's answer is not even dumped: it comes several times a second while calls
        // are up.
        Logger::QuietScope quiet(m_bWaitingForReply && m_currentRequest.m_bKeepAlive &&
                                 !m_currentRequest.m_bProbe);
        {
            CQuietDetailScope probe(m_bWaitingForReply && m_currentRequest.m_bProbe);
            PV_LOG_DETAIL << "received data "
                          << DebugAsHex(static_cast<int>(received), reinterpret_cast<BYTE*>(chunk));
        }
        inStep = ProcessReceivedData(chunk, static_cast<size_t>(received));
        // A report may have brought a call up: the probe wakes for it (it sleeps while none is).
        if (!m_probeTimer && IsProbeDue())
            ArmProbeTimer();
    }
    if (!inStep)
    {
        RemakeOutOfStepLink("a frame began with an id the PBX never sends");
        return false;
    }
    if (IsPartialFrameLate())
    {
        RemakeOutOfStepLink("a frame was not complete within the time limit");
        return false;
    }
    // A handler may have closed the link.
    return IsServed();
}

bool CBoxConnector::CheckPing()
{
    if (!IsBoxStillThere() && GetUnconfirmedPingCount() > 2)
    {
        PV_LOG_ERR << "Box is no longer responding (CR_PING_FAILED)";
        CloseLostLink(CR_PING_FAILED);
        return false;
    }
    return true;
}

void CBoxConnector::ArmPingCheck()
{
    CancelTimer(m_pingCheckTimer);
    int wait = PingCheckWaitMs();
    if (wait < 0 || !IsServed())
        return;
    m_pingCheckTimer = m_pLoop.load()->AddTimer(CNetEventLoop::NowMs() + wait,
                                                [this]
                                                {
                                                    m_pingCheckTimer = 0;
                                                    if (IsServed())
                                                        CheckPing();
                                                });
}

void CBoxConnector::ArmFrameTimer()
{
    int wait = PartialFrameWaitMs();
    if (wait < 0)
    {
        CancelTimer(m_frameTimer);
        return;
    }
    if (m_frameTimer != 0 || !IsServed())
        return; // armed for the frame that is still incomplete
    m_frameTimer = m_pLoop.load()->AddTimer(CNetEventLoop::NowMs() + wait, [this] { OnFrameTimer(); });
}

void CBoxConnector::OnFrameTimer()
{
    m_frameTimer = 0;
    if (!IsServed())
        return;
    if (IsPartialFrameLate())
        RemakeOutOfStepLink("a frame was not complete within the time limit");
    else
        ArmFrameTimer();
}

int CBoxConnector::PingCheckWaitMs()
{
    int64_t sent = GetPingSendTime();
    if (sent < 0)
        return -1;
    DWORD elapsed = m_timings.Now() - static_cast<DWORD>(sent);
    if (elapsed >= m_timings.dwPingReplyLimitMs)
        return -1; // already late: the next ping, or its answer, is checked on arrival
    return static_cast<int>(m_timings.dwPingReplyLimitMs - elapsed) + 1;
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
    return !m_strReceiveBuffer.empty() &&
           m_timings.Now() - m_dwPartialFrameSince >= m_timings.dwFrameCompleteLimitMs;
}

void CBoxConnector::RemakeOutOfStepLink(const char* why)
{
    PV_TRACE("CBoxConnector::RemakeOutOfStepLink");
    PV_LOG_ERR << "The stream from the PBX is out of step (" << why << ", " << m_strReceiveBuffer.size()
               << " bytes pending): the link is made again";
    m_strReceiveBuffer.clear();
    CloseLostLink(CR_SOCKET_COMMUNICATION_ERROR);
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
    CBoxSocketAccess dispatch(m_csDispatch);
    // The events of this receive that only publish are published together; anything else is
    // handled after what came before it has gone out.
    struct CBatch
    {
        ISiteStateLink* pSite;
        bool bOpen = false;
        void Open()
        {
            if (pSite && !bOpen)
                pSite->BeginPublicationBatch();
            bOpen = pSite != nullptr;
        }
        void Close()
        {
            if (bOpen)
                pSite->EndPublicationBatch();
            bOpen = false;
        }
        ~CBatch() { Close(); }
    } batch{m_services.pSiteState};
    for (;;)
    {
        if (m_bClosed)
            break; // closed meanwhile: what is left belongs to no link
        size_t available = m_strReceiveBuffer.size() - offset;
        const BYTE* start = reinterpret_cast<const BYTE*>(m_strReceiveBuffer.data()) + offset;
        if (available == 0)
            break;
        // The frames of the probe's answer write no line.
        const bool bProbeAnswer =
            start[0] == PV_MSG_REPLY && (m_bWaitingForReply ? m_currentRequest.m_bProbe : m_bProbeReply);
        Logger::QuietScope probeLines(bProbeAnswer);
        CQuietDetailScope probeDetail(bProbeAnswer);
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
            // One line per frame; its dump and fields are written at the detailed level only. The
            // reply to a console's command is told in the command's line (ProcessPVResponse).
            if (message.m_messageId == PV_MSG_REPLY && IsAwaitingConsoleReply())
                PV_LOG_DETAIL << "<direction=FROM_PBX> m_messageId: " << message.m_messageId
                              << ", m_messageLength: " << message.m_messageLength
                              << ", m_messageData: " << Logger::ExcerptOf(message.m_messageData.str());
            else
                PV_LOG << "<direction=FROM_PBX> m_messageId: " << message.m_messageId
                       << ", m_messageLength: " << message.m_messageLength
                       << ", m_messageData: " << Logger::ExcerptOf(message.m_messageData.str());
            if (OnlyPublishes(message))
                batch.Open();
            else
                batch.Close();
            ProcessPVMessage(message);
        }
        catch (const std::exception& e)
        {
            // Whatever the box sent, the link goes on with the next frame.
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
