// Every command text that the Communications Manager sends to the box. Each sender builds its text,
// queues it and returns; the loop that serves the link writes it.
#include "CBoxConnector.h"

#include "BoxNumberingPlan.h"
#include "Logger.h"
#include "QuietDetailScope.h"

#include <climits>

namespace
{
// Decimal reading in the manner of the C run-time's atoi: leading blanks, one sign, digits up to
// the first other character, 0 without digits. Saturates instead of overflowing.
int ReadDecimal(const char* text)
{
    // Blanks are skipped first. The terminating zero is none of them, so an empty or all-blank
    // text stops here at its end and reads as 0.
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v')
        ++text;
    bool negative = false;
    // One sign at most is consumed. In "--5" the second minus is then no digit, so the loop below
    // ends at once and the result is 0.
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
    {
        value = value * 10 + (*text - '0');
        // The limit is tested after every digit, so value stays far below what a long long holds
        // however many digits follow. "2147483648" gives INT_MAX, and "-2147483648" gives INT_MIN,
        // which is also its exact value.
        if (value > INT_MAX)
            return negative ? INT_MIN : INT_MAX;
    }
    return static_cast<int>(negative ? -value : value);
}
} // namespace

// Common last step of the senders that need no flag beyond close-after-send and source. The result
// is that of QueueMessage: it tells about the queueing, and the box's answer arrives later through
// ProcessPVMessage. Senders that set m_bKeepAlive or m_bProbe build their request themselves.
bool CBoxConnector::QueueCommand(int messageId, const CString& text, bool bCloseAfterSend, uint64_t nSource)
{
    CPVMessageRequest request(messageId, text);
    request.m_bCloseAfterSend = bCloseAfterSend;
    request.m_nSource = nSource;
    return QueueMessage(std::move(request));
}

bool CBoxConnector::SendDialCommand(int extension, const CDialText& number, uint64_t nSource)
{
    PV_TRACE("CBoxConnector::SendDialCommand");
    CString text;
    // Extension 101 dialling 5551234 gives "AT|!C=101,D,5551234\r". The number goes into the text
    // just as CDialText holds it.
    text.Format("AT|!C=%d,D,%s\r", extension, number.GetString());
    return QueueCommand(PV_MSG_AT_COMMAND, text, false, nSource);
}

bool CBoxConnector::SendDialExternalCommand(int extension, const CDialText& number, uint64_t nSource)
{
    PV_TRACE("CBoxConnector::SendDialExternalCommand");
    CString text;
    // Differs from SendDialCommand in the verb alone, D2 instead of D. The caller decides which
    // one applies; nothing here looks at the number.
    text.Format("AT|!C=%d,D2,%s\r", extension, number.GetString());
    return QueueCommand(PV_MSG_AT_COMMAND, text, false, nSource);
}

bool CBoxConnector::SendFlashCommand(int extension, int number, uint64_t nSource)
{
    PV_TRACE("CBoxConnector::SendFlashCommand");
    CString text;
    // 0 stands for "no number" and leaves the digit out. Extension 101 gives "F" with 0 and "F2"
    // with 2, with no comma between the letter and the number.
    if (number == 0)
        text.Format("AT|!C=%d,F\r", extension);
    else
        text.Format("AT|!C=%d,F%d\r", extension, number);
    return QueueCommand(PV_MSG_AT_COMMAND, text, false, nSource);
}

bool CBoxConnector::SendHangupCommand(int extension, uint64_t nSource)
{
    PV_TRACE("CBoxConnector::SendHangupCommand");
    CString text;
    text.Format("AT|!C=%d,H\r", extension);
    return QueueCommand(PV_MSG_AT_COMMAND, text, false, nSource);
}

bool CBoxConnector::SendPickupCommand(int extension, int party, uint64_t nSource)
{
    PV_TRACE("CBoxConnector::SendPickupCommand");
    CString text;
    text.Format("AT|!C=%d,P,%d\r", extension, party);
    return QueueCommand(PV_MSG_AT_COMMAND, text, false, nSource);
}

// Decides between the two transfer verbs of SendBlindTransferCommand. Only the leading decimal
// value counts: "*200" is read as 200, and a text without leading digits as 0.
bool CBoxConnector::IsInternalTransferTarget(const CString& target)
{
    using namespace BoxNumberingPlan;
    const std::string& text = target.str();
    const char* start = text.c_str();
    if (text.find('*') != std::string::npos && !text.empty())
        ++start; // the first character is skipped, wherever the star stands
    int number = ReadDecimal(start);
    // The numbering plan is asked first, as it needs no site state. The lookup below runs only for
    // a number that is no extension, ring group or general mailbox.
    if (IsValidExtension(number) || IsValidRingGroup(number) || IsValidGeneralMailbox(number))
        return true;
    // Only the lookup's yes or no is used; url just receives its output. The number is written
    // anew from its value, so "0042" is looked up as "42". Without a site state the target counts
    // as external.
    int url = 0;
    return m_services.pSiteState &&
           m_services.pSiteState->GetURLForDialNumber(CString(std::to_string(number)), url);
}

// An internal target is sent with T, any other with TE. The test reads the target as a number, but
// the command carries the target's own text, so a leading star or zero is not lost.
bool CBoxConnector::SendBlindTransferCommand(int extension, const CDialText& target, uint64_t nSource)
{
    PV_TRACE("CBoxConnector::SendBlindTransferCommand");
    CString text;
    if (IsInternalTransferTarget(target.GetText()))
        text.Format("AT|!C=%d,T,%s\r", extension, target.GetString());
    else
        text.Format("AT|!C=%d,TE,%s\r", extension, target.GetString());
    return QueueCommand(PV_MSG_AT_COMMAND, text, false, nSource);
}

bool CBoxConnector::SendParkCommand(int extension, uint64_t nSource)
{
    PV_TRACE("CBoxConnector::SendParkCommand");
    CString text;
    text.Format("AT|!C=%d,PA\r", extension);
    return QueueCommand(PV_MSG_AT_COMMAND, text, false, nSource);
}

bool CBoxConnector::SendRedirectCommand(int extension, const CDialText& target, uint64_t nSource)
{
    PV_TRACE("CBoxConnector::SendRedirectCommand");
    CString text;
    text.Format("AT|!C=%d,RE,%s\r", extension, target.GetString());
    return QueueCommand(PV_MSG_AT_COMMAND, text, false, nSource);
}

bool CBoxConnector::SendUnparkCommand(int element1, int element2, uint64_t nSource)
{
    PV_TRACE("CBoxConnector::SendUnparkCommand");
    CString text;
    // element1 takes the place after "C=" where the other senders put the extension, and element2
    // follows the verb. Swapping them yields a well-formed command with another meaning.
    text.Format("AT|!C=%d,DP,%d\r", element1, element2);
    return QueueCommand(PV_MSG_AT_COMMAND, text, false, nSource);
}

bool CBoxConnector::SendTransferParkedCommand(int target, int parkSlot, uint64_t nSource)
{
    PV_TRACE("CBoxConnector::SendTransferParkedCommand");
    CString text;
    // The target of the transfer comes first and the park slot last, the same order as in the
    // parameters.
    text.Format("AT|!C=%d,TRP,%d\r", target, parkSlot);
    return QueueCommand(PV_MSG_AT_COMMAND, text, false, nSource);
}

bool CBoxConnector::SendForwardCommand(int source, int target, uint64_t nSource)
{
    PV_TRACE("CBoxConnector::SendForwardCommand");
    CString text;
    text.Format("AT|!C=%d,FRW,%d\r", source, target);
    return QueueCommand(PV_MSG_AT_COMMAND, text, false, nSource);
}

// Sent by ProcessPVACEvent once the AC channel reports that it is connected. It goes out under the
// AC message id, and its text has no closing "\r", unlike the AT commands.
bool CBoxConnector::SendACRedirectCommand()
{
    PV_TRACE("CBoxConnector::SendACRedirectCommand");
    CString text;
    text.Format("AC|REDIRECT %d", GetConfiguredPort());
    return QueueCommand(PV_MSG_AC_COMMAND, text);
}

bool CBoxConnector::SendDisableEventsCommand()
{
    PV_TRACE("CBoxConnector::SendDisableEventsCommand");
    return QueueCommand(PV_MSG_AT_COMMAND, "AT|!tx0\r");
}

bool CBoxConnector::SendEnableEventsCommand()
{
    PV_TRACE("CBoxConnector::SendEnableEventsCommand");
    // The member is read once, so both comparisons see the same value.
    // CheckIfOldFWACProtocolVersion sets -10 when the firmware banner arrives, so the firmware
    // replies should be handled before this command is built, or the choice rests on an earlier
    // value.
    int version = m_fwACProtocolVersion;
    if (version == -1 || version == -10)
        return QueueCommand(PV_MSG_AT_COMMAND, "AT|!tx27\r");
    return QueueCommand(PV_MSG_AT_COMMAND, "AT|!tx29\r");
}

bool CBoxConnector::SendLabelsRequestMessage()
{
    PV_TRACE("CBoxConnector::SendLabelsRequestMessage");
    return QueueCommand(PV_MSG_AT_COMMAND, "AT|T\r");
}

bool CBoxConnector::SendFirmwareVersionCommand()
{
    PV_TRACE("CBoxConnector::SendFirmwareVersionCommand");
    return QueueCommand(PV_MSG_AT_COMMAND, "AT|I3\r");
}

// The text is the same as that of the firmware query, so the banner that comes back does not tell
// which one it answers. HandleFirmwareVersionResponse decides by the ping send time, which is why
// OnPingTimer calls SetPingSent before this.
bool CBoxConnector::SendKeepAlive()
{
    CPVMessageRequest request(PV_MSG_AT_COMMAND, "AT|I3\r");
    request.m_bKeepAlive = true;
    return QueueMessage(std::move(request));
}

// A third use of the "I3" text. m_bProbe makes ProcessPVMessage discard the completed answer;
// without it the banner would be taken for a ping's answer or a new firmware version. The value of
// the probe lies in NoteAnswered, which runs when the answer arrives.
bool CBoxConnector::SendProbe()
{
    Logger::QuietScope quiet;
    CQuietDetailScope quietDetail;
    CPVMessageRequest request(PV_MSG_AT_COMMAND, "AT|I3\r");
    request.m_bKeepAlive = true;
    request.m_bProbe = true;
    return QueueMessage(std::move(request));
}

bool CBoxConnector::SendFirmwareACProtocolVersionCommand()
{
    PV_TRACE("CBoxConnector::SendFirmwareACProtocolVersionCommand");
    return QueueCommand(PV_MSG_AT_COMMAND, "AT|V?\r");
}

bool CBoxConnector::SendEnumerateBoxesCommand()
{
    PV_TRACE("CBoxConnector::SendEnumerateBoxesCommand");
    return QueueCommand(PV_MSG_AT_COMMAND, "AT|!TN\r");
}

bool CBoxConnector::SendNotificationRefreshCommand()
{
    // Sent every period whatever happens: it and its reply write no information lines.
    Logger::QuietScope quiet;
    PV_TRACE("CBoxConnector::SendNotificationRefreshCommand");
    // The request is built here and not through QueueCommand because it needs m_bKeepAlive.
    // ProcessPVResponse recognises its answer by "Status = ".
    CPVMessageRequest request(PV_MSG_AT_COMMAND, "AT|!TX?\r");
    request.m_bKeepAlive = true;
    return QueueMessage(std::move(request));
}

bool CBoxConnector::SendResetCommand(uint64_t nSource)
{
    PV_TRACE("CBoxConnector::SendResetCommand");
    // The one command here that asks for the link to be closed after sending. ResetBox uses the
    // result to decide whether to note a restart.
    return QueueCommand(PV_MSG_AT_COMMAND, "AT|!TW~N\r", true, nSource);
}
