// Routing of every frame received from the box: replies are collected until complete and then
// routed by their text, events by their text, AC events to the AC channel.
#include "CBoxConnector.h"

#include "Logger.h"

#include <utility>

// A reply is complete when its final line is OK or ERROR. The match must reach the end of the
// text: "\r\nOK" has its match at 0 and 0 + 4 is its size, while "\r\nOK\r\n" has size 6 and stays
// incomplete.
bool CBoxConnector::IsReplyComplete(const std::string& text)
{
    size_t ok = text.find("\r\nOK");
    if (ok != std::string::npos && ok + 4 == text.size())
        return true;
    size_t error = text.find("\r\nERROR");
    return error != std::string::npos && error + 7 == text.size();
}

void CBoxConnector::ProcessPVMessage(CPVMessage& message)
{
    PV_TRACE("CBoxConnector::ProcessPVMessage");
    PV_LOG_DETAIL << "message.m_messageId: " << message.m_messageId
           << ", message.m_messageLength: " << message.m_messageLength
           << ", message.m_messageData: " << message.m_messageData;

    switch (message.m_messageId)
    {
    // Frames with the ids of our own commands are ignored without an error line, unlike the
    // unknown ids in the default case.
    case PV_MSG_AT_COMMAND:
    case PV_MSG_AC_COMMAND:
        break;
    case PV_MSG_REPLY:
        // Only the first frame of an awaited reply gets here, since the flag is cleared below
        // after each reply frame. The probe mark is copied into its own member because
        // m_currentRequest may be gone before the last frame arrives.
        if (m_bWaitingForReply)
        {
            NoteAnswered();
            m_bProbeReply = m_currentRequest.m_bProbe;
        }
        m_strReplyBuffer += message.m_messageData;
        // Such a request gets the frame handed on at once, without waiting for a closing OK or
        // ERROR. The buffer is emptied so that this text does not become the start of the next
        // reply.
        if (m_bWaitingForReply && m_currentRequest.m_bNotifyResponse)
        {
            SendResponseNotification(message);
            m_currentRequest = CPVMessageRequest();
            m_strReplyBuffer.Empty();
        }
        else if (IsReplyComplete(m_strReplyBuffer.str()))
        {
            // The text is copied out and the buffer emptied before the reply is handled.
            // m_currentRequest stays untouched on this path, because LogCommandReply still reads
            // the command and its source from it.
            CString reply = m_strReplyBuffer;
            m_strReplyBuffer.Empty();
            // The probe's answer has done its work (NoteAnswered): it is no firmware banner and
            // answers no ping.
            if (!std::exchange(m_bProbeReply, false))
                ProcessPVResponse(reply);
        }
        else
        {
            // More frames are to come. The request is given up already, while the collected text
            // and m_bProbeReply stay for the next frame.
            m_currentRequest = CPVMessageRequest();
            // Bounds the memory a never-ending reply can take. Completeness was tested first, so a
            // long reply that does end is still handled.
            if (static_cast<size_t>(m_strReplyBuffer.GetLength()) > MAX_REPLY_BUFFER)
            {
                PV_LOG_ERR << "Reply of " << m_strReplyBuffer.GetLength()
                           << " bytes never completed, dropped";
                m_strReplyBuffer.Empty();
                // The mark goes with the text it belonged to; left set, it would make the next
                // complete reply vanish unhandled.
                m_bProbeReply = false;
            }
        }
        m_bWaitingForReply = false;
        break;
    case PV_MSG_EVENT:
        ProcessPVEvent(message.m_messageData);
        break;
    case PV_MSG_AC_EVENT:
        ProcessPVACEvent(message.m_messageData);
        break;
    default:
        PV_LOG_ERR << "Got unwanted message Id: " << message.m_messageId;
        break;
    }
}

// The prefixes are tested before the search for "CONFIG CHANGE", so a status report containing
// those words remains a status report. A text shorter than a prefix simply does not match.
CBoxConnector::EEventKind CBoxConnector::KindOfEvent(const std::string& s)
{
    if (s.compare(0, 7, "STATUS=") == 0)
        return EEventKind::Status;
    if (s.compare(0, 5, "LINE=") == 0 || s.compare(0, 3, "CID") == 0)
        return EEventKind::CallerId;
    if (s.compare(0, 11, "HOLDSTATUS=") == 0)
        return EEventKind::HoldStatus;
    if (s.find("CONFIG CHANGE") != std::string::npos)
        return EEventKind::ConfigChange;
    return EEventKind::Unknown;
}

// Uses the same classification as ProcessPVEvent, so the two cannot disagree about an event.
// Configuration changes and unknown texts are excluded, as is every frame that is not an event.
bool CBoxConnector::OnlyPublishes(const CPVMessage& message)
{
    if (message.m_messageId != PV_MSG_EVENT)
        return false;
    const EEventKind kind = KindOfEvent(message.m_messageData.str());
    return kind == EEventKind::Status || kind == EEventKind::CallerId || kind == EEventKind::HoldStatus;
}

void CBoxConnector::ProcessPVEvent(const CString& text)
{
    PV_TRACE("CBoxConnector::ProcessPVEvent");
    const std::string& s = text.str();
    switch (KindOfEvent(s))
    {
    case EEventKind::Status:
        ProcessStatusData(s);
        break;
    case EEventKind::CallerId:
        ProcessCallerID(text);
        break;
    case EEventKind::HoldStatus:
        // 11 is the length of "HOLDSTATUS=", so the parser gets only what follows the equals sign.
        // The status and caller-ID handlers receive the whole text instead.
        ProcessHoldStatus(CString(s.substr(11)));
        break;
    case EEventKind::ConfigChange:
        ProcessConfigChange();
        break;
    case EEventKind::Unknown:
        PV_LOG_ERR << "Got unknown message: " << text;
        break;
    }
}

void CBoxConnector::ProcessPVResponse(const CString& text)
{
    PV_TRACE("CBoxConnector::ProcessPVResponse");
    // The answer to a console's command is one line, with the command and the console.
    const bool bConsoleCommand = IsAwaitingConsoleReply();
    const std::string& s = text.str();
    // The resource list writes its own line; its text is a dump.
    if (bConsoleCommand || s.compare(0, 4, "EXT:") == 0)
        PV_LOG_DETAIL << "Got PVResponse: " << text;
    else
        PV_LOG << "Got PVResponse: " << text;
    // The first match wins, so the order matters: a reply containing ERROR is logged as an error
    // even if it also holds a text tested further down. A plain OK is compared as a whole, since
    // replies with content can end in OK too.
    if (s.compare(0, 4, "EXT:") == 0)
        HandleListResourcesResponse(text);
    else if (s == "\r\nOK" || s == "\r\n\r\nOK")
    {
        if (bConsoleCommand)
            LogCommandReply(false, "Got response: ", text);
        else
            PV_LOG << "Got response: " << text;
    }
    else if (s.find("Status = ") != std::string::npos)
        PV_LOG << "Got response to the notification refresh command: " << text;
    else if (s.find("ERROR") != std::string::npos)
    {
        if (bConsoleCommand)
            LogCommandReply(true, "Got error response: ", text);
        else
            PV_LOG_ERR << "Got error response: " << text;
    }
    else if (s.find("Silverquent Pardovance Copyright") != std::string::npos)
        HandleFirmwareVersionResponse(text);
    else if (s.find("Version - ") != std::string::npos)
        HandleFirmwareACProtocolVersionResponse(text);
    else if (s.find("Found Network=") != std::string::npos)
        HandleEnumerateBoxesResponse(text);
    else if (bConsoleCommand)
        LogCommandReply(true, "Got unknown response: ", text);
    else
        PV_LOG_ERR << "Got unknown response: " << text;
}

void CBoxConnector::LogCommandReply(bool bError, const char* pszWhat, const CString& reply)
{
    // The line is the reply's, and names the function that handles replies.
    [[maybe_unused]] static constexpr const char* pvFunctionName = "CBoxConnector::ProcessPVResponse";
    uint64_t nLeftOut = 0;
    const std::string source = std::to_string(m_currentRequest.m_nSource);
    // Lines are admitted per source. A refused one still reaches the detail log, and nLeftOut lets
    // a later admitted line say how many were left out.
    if (!m_commandLines.Admit(source, nLeftOut))
    {
        PV_LOG_DETAIL << pszWhat << reply;
        return;
    }
    std::string command = m_currentRequest.m_messageData.str();
    // The closing "\r" is part of the command as sent and would break the quoted text in the log
    // line.
    if (!command.empty() && command.back() == '\r')
        command.pop_back();
    // For a hang-up of extension 101 by source 7 the tail reads: to "AT|!C=101,H" of user 7. The
    // part in parentheses appears only when lines were left out.
    const std::string tail = " to \"" + Logger::Excerpt(command) + "\" of user " + source +
                             (nLeftOut > 0 ? " (" + std::to_string(nLeftOut) +
                                                 " more commands of the user left out of the log since)"
                                           : std::string());
    if (bError)
        PV_LOG_ERR << pszWhat << Logger::Excerpt(reply.str()) << tail;
    else
        PV_LOG << pszWhat << Logger::Excerpt(reply.str()) << tail;
}
