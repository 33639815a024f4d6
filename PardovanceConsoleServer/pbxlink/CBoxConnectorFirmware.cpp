// The firmware query, the AC channel and the per-unit ("box") tables.
#include "CBoxConnector.h"

#include "BoxReplies.h"
#include "Logger.h"

// Both queries are only queued here; the answers come back through ProcessPVResponse. The protocol
// version is asked first because the banner's handler judges the protocol with it, and a protocol
// answer arriving afterwards could overwrite the -10 set there.
void CBoxConnector::RetrieveFirmwareVersion()
{
    PV_TRACE("CBoxConnector::RetrieveFirmwareVersion");
    SendFirmwareACProtocolVersionCommand();
    SendFirmwareVersionCommand();
}

void CBoxConnector::HandleFirmwareVersionResponse(const CString& text)
{
    PV_TRACE("CBoxConnector::HandleFirmwareVersionResponse");
    // In this case the banner changes no version and reports no firmware event, so a firmware
    // query answered during a ping brings no result of its own.
    if (GetPingSendTime() != -1)
    {
        // While a ping is outstanding any banner is its answer.
        m_evPingReplyReceived.SetEvent();
        return;
    }
    const FirmwareVersion version = CBoxReplies::ParseFirmwareBanner(text);
    // The three numbers must be stored before the check below, which reads them back through
    // GetFirmwareVersion.
    m_fwMajor = version.major;
    m_fwMinor = version.minor;
    m_fwBuild = version.build;
    CheckIfOldFWACProtocolVersion();

    if (CBoxReplies::IsSupportedFirmwareVersion(version))
    {
        m_bFwIncorrect = false;
    }
    else
    {
        m_bFwIncorrect = true;
        PV_LOG << "The F/W support configuration file does not indicate support for F/W version "
               << version.major << "." << version.minor << "." << version.build;
        if (m_services.pEvents)
            m_services.pEvents->OnFirmwareRefused(version);
    }
    // Reported for a refused version as well, and only after m_bFwIncorrect has its new value.
    ReportReply(EV_FIRMWARE_VERSION_RECEIVED);
}

void CBoxConnector::HandleFirmwareACProtocolVersionResponse(const CString& text)
{
    PV_TRACE("CBoxConnector::HandleFirmwareACProtocolVersionResponse");
    int version = -1;
    // An answer that cannot be parsed leaves the previous protocol version in place.
    if (CBoxReplies::ParseACProtocolVersion(text, version))
        m_fwACProtocolVersion = version;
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
    return CBoxReplies::GetFWACProtocolVersion(version);
}

// Replaces the protocol version by the marker -10 when the firmware is an old one.
// SendEnableEventsCommand then chooses "!tx27" instead of "!tx29".
void CBoxConnector::CheckIfOldFWACProtocolVersion()
{
    if (CBoxReplies::IsOldFWACProtocol(m_fwACProtocolVersion, GetFirmwareVersion()))
        m_fwACProtocolVersion = -10;
}

void CBoxConnector::ProcessPVACEvent(const CString& text)
{
    PV_TRACE("CBoxConnector::ProcessPVACEvent");
    PV_LOG << "messageString: " << text;
    switch (CBoxReplies::ClassifyACEvent(text))
    {
    case CBoxReplies::AC_CONNECTED:
        SendACRedirectCommand();
        break;
    case CBoxReplies::AC_BUSY:
        // The negotiation stays unanswered; the connection sequence gives up after its wait.
        break;
    case CBoxReplies::AC_REDIRECT:
        // The new address is handed on before the reply is reported, so it is already known when
        // the wait for the AC reply ends.
        HandleRedirectedMessage(text);
        ReportReply(EV_AC_REPLY_RECEIVED);
        break;
    case CBoxReplies::AC_OK:
        ReportReply(EV_AC_REPLY_RECEIVED);
        // This answer comes as an AC event and does not pass the reply branch of ProcessPVMessage,
        // so the outstanding request is ended here. Otherwise the link would go on counting as
        // waiting for a reply.
        m_currentRequest = CPVMessageRequest();
        m_bWaitingForReply = false;
        break;
    case CBoxReplies::AC_UNEXPECTED:
        PV_LOG_ERR << "Received unexpected ac event: " << text;
        break;
    }
}

void CBoxConnector::HandleRedirectedMessage(const CString& text)
{
    PV_TRACE("CBoxConnector::HandleRedirectedMessage");
    CString address;
    int port = 0;
    // A redirect without address or port still ends the attempt; the values are then empty and 0.
    CBoxReplies::ParseRedirect(text, address, port);
    if (m_services.pEvents)
        m_services.pEvents->OnRedirected(address, port);
}

int CBoxConnector::GetConfiguredPort()
{
    PV_TRACE("CBoxConnector::GetConfiguredPort");
    // -1 means that no port could be read, either because no reader was supplied or because it
    // threw a standard exception, which is logged and goes no further.
    if (!m_services.serverPort)
        return -1;
    try
    {
        return m_services.serverPort();
    }
    catch (const std::exception& e)
    {
        PV_LOG_ERR << "Reading of the configuration file failed with error: " << e.what();
        return -1;
    }
}

// Units are numbered from 1 and the tables from 0, so unit 1 is entry 0. A number outside 1 to
// BOX_COUNT is ignored, here and in the two setters for the statuses.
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
    // The range test stands first, so the table is never read with a bad index; an unknown unit
    // counts as absent.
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

// A unit is ready only when both its status and its hold status have been marked; one of them
// alone is not enough.
bool CBoxConnector::IsBoxStatusInitialised(int box)
{
    return box >= 1 && box <= BOX_COUNT && m_boxStatusInitialised[box - 1] &&
           m_boxHoldStatusInitialised[box - 1];
}

// Absent units are passed over, and the first present unit that is not ready ends the search with
// false. With unit 1 ready and the others absent the result is true; with no unit present it stays
// false. The result is also kept in m_bAllStatusesInitialised, on which ProcessHoldStatus and the
// probe depend.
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

// Forgets which statuses have arrived but keeps which units are present, so the same units must
// report again before the statuses count as complete.
void CBoxConnector::ResetConfigurationAcquiredVariables()
{
    ResetExistingBoxesStatuses();
    m_bAllStatusesInitialised = false;
}

void CBoxConnector::HandleEnumerateBoxesResponse(const CString& text)
{
    PV_TRACE("CBoxConnector::HandleEnumerateBoxesResponse");
    PV_LOG << "reply: " << text;
    // Starts with every unit absent, so a unit the parser does not mark is recorded as absent
    // below.
    std::array<bool, BOX_COUNT> present{};
    // A malformed reply marks every unit absent (logged by the parser).
    CBoxReplies::ParseEnumeration(text, present);
    ResetExistingBoxes();
    for (int box = 1; box <= BOX_COUNT; ++box)
        SetBoxAvailability(box, present[box - 1]);
}

void CBoxConnector::ProcessConfigChange()
{
    PV_TRACE("CBoxConnector::ProcessConfigChange");
    if (m_services.pEvents)
        m_services.pEvents->OnConfigurationChanged();
}

void CBoxConnector::ResetBox(uint64_t nSource)
{
    PV_TRACE("CBoxConnector::ResetBox");
    // The command is queued first, and the restart is noted only if that succeeded. Without a site
    // state the box is still reset, but nothing is noted.
    if (SendResetCommand(nSource) && m_services.pSiteState)
        m_services.pSiteState->NotePbxRestart();
}
