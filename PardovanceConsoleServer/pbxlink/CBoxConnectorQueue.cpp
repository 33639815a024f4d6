// Queueing requests, writing them to the box, and handing replies to the requester.
#include "CBoxConnector.h"

#include "CPVMessageResponse.h"
#include "DebugAsHex.h"
#include "Logger.h"

#include <cerrno>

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
    m_messageQueue.AddMessage(std::move(request));
    m_wakeListen.Signal();
    return true;
}

bool CBoxConnector::SendMessageToBox(CPVMessage& message)
{
    PV_TRACE("CBoxConnector::SendMessageToBox");
    CSingleLock sendLock(&m_sendLock, true);
    PV_LOG << "message.m_messageId: " << message.m_messageId
           << ", m_messageLength: " << message.m_messageLength
           << ", m_messageData: " << message.m_messageData;

    int fd;
    {
        CBoxSocketAccess access(m_csBoxSocket);
        fd = m_bConnected ? m_boxSocket : BoxSocket::INVALID;
    }
    if (fd == BoxSocket::INVALID)
    {
        PV_LOG_ERR << "Not connected => not sending message";
        return false;
    }

    std::vector<BYTE> frame;
    if (!message.WriteToBuffer(frame))
    {
        PV_LOG_ERR << "Message of " << message.m_messageData.GetLength()
                   << " bytes does not fit one frame, not sent";
        return false;
    }

    // Every byte of the frame is written: a short write goes on with the rest, so the box never
    // sees half a frame followed by the next one. Three failed writes end the link.
    const int attempts = 3;
    int failures = 0;
    size_t sent = 0;
    while (sent < frame.size())
    {
        int error = 0;
        ssize_t n = BoxSocket::SendSome(fd, frame.data() + sent, frame.size() - sent, error);
        PV_LOG << "Sending to PBX " << DebugAsHex(static_cast<int>(frame.size() - sent), frame.data() + sent)
               << " (" << (failures + 1) << " of " << attempts << ")";
        if (n <= 0)
        {
            PV_LOG_ERR << "Error on send to PBX 0x" << Hex(error) << " (nSentLength=" << -1
                       << ", nToSendLength=" << frame.size() << ")";
            if (++failures >= attempts)
            {
                SetLastDisconnectReason(CR_SOCKET_COMMUNICATION_ERROR);
                CloseConnection(false, true);
                return false;
            }
            continue;
        }
        sent += static_cast<size_t>(n);
    }
    PV_LOG << "Send \"" << message.m_messageData << "\" OK";
    return true;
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
