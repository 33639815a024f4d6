// The firmware query, the AC channel and the per-unit ("box") tables.
//
// The banner is not parsed yet: a banner that is not a ping's answer only signals that it arrived.
#include "CBoxConnector.h"

#include "Logger.h"
#include "StringUtil.h"

#include <cstdlib>

void CBoxConnector::RetrieveFirmwareVersion()
{
    PV_TRACE("CBoxConnector::RetrieveFirmwareVersion");
    SendFirmwareACProtocolVersionCommand();
    SendFirmwareVersionCommand();
}

void CBoxConnector::HandleFirmwareVersionResponse(const CString& text)
{
    PV_TRACE("CBoxConnector::HandleFirmwareVersionResponse");
    if (GetPingSendTime() != -1)
    {
        // While a ping is outstanding any banner is its answer.
        m_evPingReplyReceived.SetEvent();
        return;
    }
    PV_LOG << "banner: " << text;
    SetConnectionEvent(EV_FIRMWARE_VERSION_RECEIVED);
}

void CBoxConnector::HandleFirmwareACProtocolVersionResponse(const CString& text)
{
    PV_TRACE("CBoxConnector::HandleFirmwareACProtocolVersionResponse");
    std::string reply = text.str();
    size_t end = reply.find("\r\n\r\nOK");
    if (end != std::string::npos)
        reply.erase(end);
    if (reply.compare(0, 10, "Version - ") != 0)
        return;
    std::string number = reply.substr(10);
    if (!number.empty())
    {
        char* end = nullptr;
        long value = std::strtol(number.c_str(), &end, 10);
        bool digits = end != number.c_str();
        m_fwACProtocolVersion =
            GetFWACProtocolVersion(digits && value >= -100 && value <= 100 ? static_cast<int>(value) : -1);
    }
}

FirmwareVersion CBoxConnector::GetFirmwareVersion() const
{
    FirmwareVersion version;
    version.major = m_fwMajor;
    version.minor = m_fwMinor;
    version.build = m_fwBuild;
    return version;
}

int CBoxConnector::GetFWACProtocolVersion(int version)
{
    return version >= 0 && version <= 9 ? version : -1;
}

void CBoxConnector::CheckIfOldFWACProtocolVersion()
{
    if (m_fwACProtocolVersion == -1 && m_fwMajor == 4 && m_fwMinor == 10 && m_fwBuild >= 29)
        m_fwACProtocolVersion = -10;
}

void CBoxConnector::ProcessPVACEvent(const CString& text)
{
    PV_TRACE("CBoxConnector::ProcessPVACEvent");
    PV_LOG << "messageString: " << text;
    if (text.Find("CONNECTED") >= 0)
        SendACRedirectCommand();
    else if (text.Find("BUSY") >= 0)
    {
    }
    else if (text.Find("REDIRECT") >= 0)
    {
        if (m_services.pService)
            m_services.pService->SetProxyMode(true);
        HandleRedirectedMessage(text);
        SetConnectionEvent(EV_AC_REPLY_RECEIVED);
    }
    else if (text.Find("OK") >= 0)
    {
        SetConnectionEvent(EV_AC_REPLY_RECEIVED);
        m_currentRequest = CPVMessageRequest();
        m_bWaitingForReply = false;
    }
    else
        PV_LOG_ERR << "Received unexpected ac event: " << text;
}

void CBoxConnector::HandleRedirectedMessage(const CString& text)
{
    PV_TRACE("CBoxConnector::HandleRedirectedMessage");
    PV_LOG << "redirect: " << text;
}

int CBoxConnector::GetConfiguredPort()
{
    PV_TRACE("CBoxConnector::GetConfiguredPort");
    if (!m_services.pService)
        return -1;
    try
    {
        return m_services.pService->GetServerPort();
    }
    catch (const std::exception& e)
    {
        PV_LOG_ERR << "Reading of the configuration file failed with error: " << e.what();
        return -1;
    }
}

void CBoxConnector::SetBoxAvailability(int box, bool bPresent)
{
    if (box >= 1 && box <= BOX_COUNT)
        m_boxPresent[box - 1] = bPresent;
}

void CBoxConnector::ResetExistingBoxes()
{
    for (auto& present : m_boxPresent)
        present = false;
}

bool CBoxConnector::WasBoxPresentAtConnectPoint(int box)
{
    return box >= 1 && box <= BOX_COUNT && m_boxPresent[box - 1];
}

void CBoxConnector::SetBoxStatusInitialised(int box)
{
    if (box >= 1 && box <= BOX_COUNT)
        m_boxStatusInitialised[box - 1] = true;
}

void CBoxConnector::SetBoxHoldStatusInitialised(int box)
{
    if (box >= 1 && box <= BOX_COUNT)
        m_boxHoldStatusInitialised[box - 1] = true;
}

void CBoxConnector::ResetExistingBoxesStatuses()
{
    for (int i = 0; i < BOX_COUNT; ++i)
    {
        m_boxStatusInitialised[i] = false;
        m_boxHoldStatusInitialised[i] = false;
    }
}

bool CBoxConnector::IsBoxStatusInitialised(int box)
{
    return box >= 1 && box <= BOX_COUNT && m_boxStatusInitialised[box - 1] && m_boxHoldStatusInitialised[box - 1];
}

bool CBoxConnector::CheckIfAllBoxStatusesAreInitialized()
{
    PV_TRACE("CBoxConnector::CheckIfAllBoxStatusesAreInitialized");
    bool result = false;
    for (int box = 1; box <= BOX_COUNT; ++box)
    {
        if (!WasBoxPresentAtConnectPoint(box))
            PV_LOG << "box " << box << " is not present";
        else if (IsBoxStatusInitialised(box))
        {
            PV_LOG << "box " << box << " is initialized and present";
            result = true;
        }
        else
        {
            PV_LOG << "box " << box << " is present but not initialised yet";
            m_bAllStatusesInitialised = false;
            return false;
        }
    }
    m_bAllStatusesInitialised = result;
    return result;
}

void CBoxConnector::ResetConfigurationAcquiredVariables()
{
    ResetExistingBoxesStatuses();
    m_bAllStatusesInitialised = false;
}

void CBoxConnector::HandleEnumerateBoxesResponse(const CString& text)
{
    PV_TRACE("CBoxConnector::HandleEnumerateBoxesResponse");
    PV_LOG << "reply: " << text;
    std::vector<std::string> lines = SplitString(text.str(), "\r\n");
    std::vector<std::string> sides = lines.size() > 1 ? SplitString(lines[1], "=") : std::vector<std::string>();
    std::vector<std::string> entries = sides.size() > 1 ? SplitString(sides[1], "|") : std::vector<std::string>();
    ResetExistingBoxes();
    if (entries.size() < BOX_COUNT)
    {
        PV_LOG_ERR << "malformed unit enumeration, no unit taken as present: " << text;
        return;
    }
    for (int box = 1; box <= BOX_COUNT; ++box)
        SetBoxAvailability(box, entries[box - 1] != "0");
}

void CBoxConnector::ProcessConfigChange()
{
    PV_TRACE("CBoxConnector::ProcessConfigChange");
    if (m_services.pService)
        m_services.pService->PostConfigurationChanged(0);
}

void CBoxConnector::ResetBox()
{
    PV_TRACE("CBoxConnector::ResetBox");
    SendResetCommand();
}
