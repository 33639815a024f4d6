// Queueing requests, writing them to the box, and handing replies to the requester.
#include "CBoxConnector.h"

#include "CPVMessageResponse.h"
#include "DebugAsHex.h"
#include "Logger.h"

#include <cerrno>
#include <string>

namespace
{
std::string Hex(long value)
{
    char text[32];
    snprintf(text, sizeof text, "%lx", value);
    return text;
}
} // namespace

bool CBoxConnector::QueueMessage(CPVMessageRequest request)
{
    PV_TRACE("CBoxConnector::QueueMessage");
    if (request.m_messageData.GetLength() > CPVMessage::MAX_PAYLOAD_LENGTH)
    {
        PV_LOG_ERR << "Request of " << request.m_messageData.GetLength()
                   << " bytes does not fit one frame, not queued";
        return false;
    }
    const uint64_t nSource = request.m_nSource;
    const CString strText = request.m_messageData;
    std::optional<CPVMessageRequest> evicted;
    CMessageQueue::EAdded added = m_messageQueue.AddMessage(std::move(request), &evicted);
    if (added != CMessageQueue::Added)
    {
        LogRefusal(nSource, added, strText);
        return false;
    }
    // A console over its share of the full queue gave way to one within it: its newest command is
    // dropped as if refused (a console command has no answer to fail).
    if (evicted)
        LogRefusal(evicted->m_nSource, CMessageQueue::OverTotal, evicted->m_messageData);
    // The link's own request goes out now on the loop thread (a handler of the link); from
    // elsewhere the loop is asked to send it. A console's command comes through the link's lock
    // (CBoxLink) and is only queued by this call: the loop sends it after the call returned, so
    // that a send that fails, which closes the link and changes its state, never runs under that
    // lock. A link that is not open keeps the request queued.
    if (nSource == CMessageQueue::LINK_SOURCE)
        RunOnLoop([this] { SendStep(); });
    else
        PostToLoop([this] { SendStep(); });
    return true;
}

bool CBoxConnector::RefuseIfOverPace(uint64_t nSource)
{
    if (!m_messageQueue.IsOverPace(nSource))
        return false;
    // A refusal builds nothing: the line, once a minute, names no command.
    static const CString kAnyCommand("a command");
    LogRefusal(nSource, CMessageQueue::OverPace, kAnyCommand);
    return true;
}

void CBoxConnector::LogRefusal(uint64_t nSource, CMessageQueue::EAdded why, const CString& strText)
{
    // A console that repeats its commands faster than the box takes them writes one line a
    // minute, not one per command.
    uint64_t nLeftOut = 0;
    if (!m_messageQueue.NoteRefusal(nSource, CNetEventLoop::NowMs(), nLeftOut))
        return;
    const CMessageQueue::SLimits limits = m_messageQueue.GetLimits();
    std::string text = strText.str();
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    std::string who;
    if (nSource == CMessageQueue::LINK_SOURCE)
        who = "The link has " + std::to_string(limits.nLink) + " requests waiting for the PBX";
    else if (why == CMessageQueue::OverShare)
        who = "User " + std::to_string(nSource) + " has " + std::to_string(limits.nPerConsole) +
              " commands waiting for the PBX";
    else if (why == CMessageQueue::OverPace)
        who = "User " + std::to_string(nSource) + " sends commands faster than " +
              std::to_string(limits.nPacePerSecond) + " a second (" + std::to_string(limits.nPaceBurst) +
              " at once)";
    else
        who = "The consoles have " + std::to_string(limits.nConsoles) + " commands waiting for the PBX, user " +
              std::to_string(nSource) + " more than its share";
    PV_LOG_ERR << who << ": " << text << " is refused"
               << (nLeftOut > 0 ? " (" + std::to_string(nLeftOut) + " more refused since the previous line)"
                                : std::string());
}

bool CBoxConnector::SendMessageToBox(CPVMessage& message)
{
    PV_TRACE("CBoxConnector::SendMessageToBox");
    {
        CSingleLock sendLock(&m_sendLock, true);
        // The queue's and the socket's lines of a request are for the detailed level: the
        // request's frame has its line already.
        PV_LOG_DETAIL << "message.m_messageId: " << message.m_messageId
                      << ", m_messageLength: " << message.m_messageLength
                      << ", m_messageData: " << message.m_messageData;

        if (!m_bConnected)
        {
            PV_LOG_ERR << "Not connected => not sending message";
            return false;
        }
        if (!m_outBuffer.empty())
        {
            PV_LOG_ERR << "The previous request is still being written, not sending message";
            return false;
        }

        std::vector<BYTE> frame;
        if (!message.WriteToBuffer(frame))
        {
            PV_LOG_ERR << "Message of " << message.m_messageData.GetLength()
                       << " bytes does not fit one frame, not sent";
            return false;
        }
        m_outBuffer.assign(frame.begin(), frame.end());
        m_strOutText = message.m_messageData;
        m_nSendFailures = 0;
    }
    // Written with the lock released: a write that fails closes the link, which changes its
    // state, whose observer takes locks of its own.
    return FlushOutput();
}

bool CBoxConnector::FlushOutput()
{
    PV_TRACE("CBoxConnector::FlushOutput");
    // Every byte of the frame is written: what the socket does not take now goes when it drains,
    // so the box never sees half a frame followed by the next one. Three failed attempts end the
    // link.
    const int attempts = 3;
    while (!m_outBuffer.empty())
    {
        int fd;
        {
            CBoxSocketAccess access(m_csBoxSocket);
            fd = m_bConnected ? m_boxSocket : BoxSocket::INVALID;
        }
        if (fd == BoxSocket::INVALID)
        {
            m_outBuffer.clear();
            return false;
        }
        int error = 0;
        ssize_t n = BoxSocket::SendSome(fd, m_outBuffer.data(), m_outBuffer.size(), error);
        PV_LOG_DETAIL << "Sending to PBX "
                      << DebugAsHex(static_cast<int>(m_outBuffer.size()),
                                    reinterpret_cast<const BYTE*>(m_outBuffer.data()))
                      << " (" << (m_nSendFailures + 1) << " of " << attempts << ")";
        if (n > 0)
        {
            m_outBuffer.erase(0, static_cast<size_t>(n));
            CancelTimer(m_sendTimer);
            continue;
        }
        if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK))
        {
            // The socket is full: the rest goes when it has room, within the send time-out.
            WatchWritable(true);
            if (m_sendTimer == 0 && IsServed())
                m_sendTimer = m_pLoop.load()->AddTimer(CNetEventLoop::NowMs() + m_timings.dwSendTimeoutMs,
                                                       [this] { OnSendTimer(); });
            return true;
        }
        PV_LOG_ERR << "Error on send to PBX 0x" << Hex(error) << " (nSentLength=" << -1
                   << ", nToSendLength=" << m_outBuffer.size() << ")";
        if (++m_nSendFailures >= attempts)
        {
            m_outBuffer.clear();
            CloseLostLink(CR_SOCKET_COMMUNICATION_ERROR);
            return false;
        }
    }
    WatchWritable(false);
    CancelTimer(m_sendTimer);
    PV_LOG_DETAIL << "Send \"" << m_strOutText << "\" OK";
    if (m_bCloseWhenWritten)
    {
        m_bCloseWhenWritten = false;
        PV_LOG_ERR << "Closing the link after sending " << m_strOutText;
        CloseLostLink(CR_SOCKET_COMMUNICATION_ERROR);
    }
    return true;
}

void CBoxConnector::OnSendTimer()
{
    m_sendTimer = 0;
    if (m_outBuffer.empty() || !IsServed())
        return;
    // The socket took nothing for a whole send time-out: one failed attempt.
    PV_LOG_ERR << "Error on send to PBX 0x" << Hex(EAGAIN) << " (nSentLength=" << -1
               << ", nToSendLength=" << m_outBuffer.size() << ")";
    if (++m_nSendFailures >= 3)
    {
        m_outBuffer.clear();
        CloseLostLink(CR_SOCKET_COMMUNICATION_ERROR);
        return;
    }
    m_sendTimer = m_pLoop.load()->AddTimer(CNetEventLoop::NowMs() + m_timings.dwSendTimeoutMs,
                                           [this] { OnSendTimer(); });
}

void CBoxConnector::SendResponseNotification(CPVMessage& reply)
{
    PV_TRACE("CBoxConnector::SendResponseNotification");
    auto* response = new CPVMessageResponse(reply);
    response->m_nContextId = m_currentRequest.m_nContextId;
    response->m_pContextData = m_currentRequest.m_pContextData;
    PV_RESPONSE_CALLBACK callback = m_currentRequest.m_pfnResponseCallback;
    if (!callback)
    {
        delete response;
        PV_LOG_ERR << "no response callback";
        return;
    }
    if (m_currentRequest.m_bCallDirectly)
    {
        callback(reinterpret_cast<uintptr_t>(response));
        return;
    }
    std::shared_ptr<CApcQueue> requester = m_currentRequest.m_hRequesterThread;
    if (!requester || requester->IsClosed())
    {
        delete response;
        PV_LOG << "failed to call response notification APC, thread no longer valid";
        return;
    }
    uintptr_t argument = reinterpret_cast<uintptr_t>(response);
    if (!QueueUserAPC([callback, argument] { callback(argument); }, requester))
    {
        delete response;
        PV_LOG << "failed to call response notification APC";
    }
}
