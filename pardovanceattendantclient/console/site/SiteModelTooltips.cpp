// CSiteModel: the tooltip texts of the extension and line rows.
#include "SiteModel.h"

#include "CACChatClient.h"

#include "ConsoleStrings.h"
#include "ConsoleVocabulary.h"
#include "Logger.h"
#include "NumberingPlan.h"
#include "TextToInt.h"

// Builds the tooltip texts of extension and line rows from their records, the directory, the
// caller id map and the call each party is in. Extension texts come from told calls when there are
// any and from the inferred calls otherwise; line texts reach the same choice through
// CallPartnerOf, GetParker, HolderOf and their like. Small helpers supply the shared pieces, such
// as a party's name, the orbit and the clock, and return empty text when they have nothing to add,
// so callers can append them unconditionally.
CString CSiteModel::InfoTipExt(int row) const
{
    const CRowList& list = GetExtensionList();
    if (!list.HasRows() || !m_bInitialLoadFinished)
        return CString();
    const int view = ViewTab();
    int url = 0;
    FindExtForIndex(view, row, url);
    CExtensionData record = GetExtensionMapData(view, url);
    CString text;
    // Extensions get the full call text and ring groups just dial number and name; any other id
    // leaves the tooltip empty.
    if (IsValidExtension(record.m_url))
        text = ShowExtensionToolTips(row);
    else if (IsValidRingGroup(record.m_url))
        text.Format("(%d) %s", record.m_nDialNumber, record.m_name.GetString());
    return text;
}

CString CSiteModel::ShowExtensionToolTips(int row) const
{
    return ExtensionToolTip(GetExtensionData(ViewTab(), row));
}

CString CSiteModel::ExtensionToolTipOf(int url) const
{
    return IsValidExtension(url) ? ExtensionToolTip(GetExtensionMapData(ViewTab(), url)) : CString();
}

// Picks the text by the role of the party's told call: no call gives the idle text, a holder gets
// its held party's text, and the other roles get a partner line followed by a status line.
CString CSiteModel::ExtensionToolTip(const CExtensionData& record) const
{
    if (!IsValidExtension(record.m_url))
        return CString();
    PV_LOG << ", m_url: " << record.m_url << ", m_callerName: " << record.m_callerName
           << ", m_callerNumber: " << record.m_callerNumber << ", m_connectedTo: " << record.m_connectedTo;
    CString idle;
    // Dial number 201 with the name Reception gives "(201) Reception".
    idle.Format("(%d) %s", record.m_nDialNumber, record.m_name.GetString());
    // Without told calls, the inferred ones.
    if (!RecordsTold())
        return m_inferred.ExtensionToolTip(record, idle);
    const PartyCall* call = PartyCallOf(record.m_url);
    if (!call)
        return idle;
    const int other = call->other;
    const CString clock = PartyCallClock(record.m_url);
    // An extension that holds a call and talks in no other tells the call it holds, as its held
    // party reads.
    if (call->role == PartyCallHolding)
        return HeldPartyText(other, PartyCallClock(other));
    const CString status = TooltipStatusText(record, other);
    // Only a parked call carries an orbit; in other roles the slot is not read.
    const bool parked = call->role == PartyCallParkedBy;
    const CString orbit = parked ? OrbitText(call->slot) : CString();
    // An extension recorded as parked or held by itself falls through to the unknown caller
    // instead of naming itself. A line as partner returns early, because LinePartnerText already
    // writes its own status and clock.
    CString text;
    // A parked or held extension waits in a call with its parker or holder; a queued one is held by
    // no one yet.
    if (parked || call->role == PartyCallHeldBy || call->role == PartyCallQueuedAt)
        text = call->role != PartyCallQueuedAt && IsValidExtension(other) && other != record.m_url
                   ? CString(parked ? "Parked by: " : "Held by: ") + ExtensionTooltipName(other)
                   : "Connected to: " + CString(kUnknownCaller);
    else if (IsValidExtension(other))
        text = "Connected to: " + ExtensionTooltipName(other);
    else if (IsValidLine(other))
        return LinePartnerText(other, status, clock);
    else
        text = "Connected to: " + CString(kUnknownCaller);
    // Orbit and clock bring their own leading space: slot 3 after 42 seconds ends the line with "
    // at orbit 3 (00:42)".
    text += "\n" + CString("Status: ") + status + orbit + clock;
    PV_LOG << text;
    return text;
}

// Uses the extension's own status unless that reads "Not Active"; then the partner's status from
// the directory stands in. The test is on the displayed wording, so changing that wording changes
// this choice too.
CString CSiteModel::TooltipStatusText(const CExtensionData& record, int other) const
{
    const CString status = ::GetExtensionStatusTextForTooltip(record.m_status);
    if (status == "Not Active" && IsValidExtension(other))
        return ::GetExtensionStatusTextForTooltip(m_siteDirectory.ExtensionStatus(other));
    if (status == "Not Active" && IsValidLine(other))
        return GetLineStatusTextForTooltip(m_siteDirectory.LineStatus(other));
    return status;
}

// Describes the call from the held party's side, with that party's status and the clock passed in.
// An id that is neither extension nor line gives empty text, and the holder's tooltip is then
// empty as well.
CString CSiteModel::HeldPartyText(int held, const CString& clock) const
{
    if (IsValidExtension(held))
        return "Connected to: " + ExtensionTooltipName(held) + "\n" + "Status: " +
               ::GetExtensionStatusTextForTooltip(m_siteDirectory.ExtensionStatus(held)) + clock;
    if (IsValidLine(held))
        return LinePartnerText(held, GetLineStatusTextForTooltip(m_siteDirectory.LineStatus(held)), clock);
    return CString();
}

// Takes the clock from the record in the line's row; a line without a row gets no clock.
CString CSiteModel::LinePartnerText(int line, const CString& status) const
{
    int lineRow = -1;
    return LinePartnerText(line, status,
                           FindLineIndexFor(line, lineRow) ? LineCallDuration(GetLineData(lineRow)) : CString());
}

CString CSiteModel::LinePartnerText(int line, const CString& status, const CString& clock) const
{
    CString name;
    CString number;
    // The caller comes from the caller id map and the line's own details from its row. Either may
    // be missing, and the text is still built with that part left blank or worded by CallerWords.
    auto it = m_callerIdMap.find(line);
    if (it != m_callerIdMap.end())
    {
        name = it->second.name;
        number = it->second.number;
    }
    CString lineText;
    CString phone;
    int lineRow = -1;
    if (FindLineIndexFor(line, lineRow))
    {
        CLineData data = GetLineData(lineRow);
        lineText.Format(IsValidVoIPLine(line) ? "VoIP %d - " : "Line %d - ", data.GetDisplayNumber());
        phone = data.m_linePhoneNumber;
    }
    return "Connected to: " + CallerWordsText(CallerWords(name, number), " ") + "\n" + "Line used: " + lineText +
           phone + "\n" + "Status: " + status + clock;
}

CString CSiteModel::ShowLineToolTips(int row) const
{
    CLineData record = GetLineData(row);
    if (!IsValidLine(record.m_lineNumber))
        return CString();
    PV_LOG << "m_bInbound; " << record.m_bInbound << ", m_lineType: " << record.m_lineType
           << ", m_connectedTo: " << record.m_connectedTo << ", m_callerName: " << record.m_callerName
           << ", m_callerNumber: " << record.m_callerNumber << ", m_lineNumber: " << record.m_lineNumber
           << ", m_linePhoneNumber: " << record.m_linePhoneNumber << ", m_status: " << record.m_status;
    const bool callInfo = LineStatusIncludesCallInfo(record.m_status);
    CString text;
    // A line with neither call information in its status nor a valid party in m_connectedTo is
    // described as having no call.
    if (IsValidExtension(record.m_connectedTo) || callInfo || IsValidLine(record.m_connectedTo))
    {
        // Full details need a status that carries call information or a VoIP line as partner; a
        // line merely linked to an extension or another line shows its phone number alone.
        if (callInfo || IsValidVoIPLine(record.m_connectedTo))
            text = FormatLineStatusInfo(record);
        else
            text = record.m_linePhoneNumber;
    }
    else
        text = LineWithoutCallText(record);
    PV_LOG << text;
    return text;
}

CString CSiteModel::LineWithoutCallText(const CLineData& record)
{
    // Points into the record's own string, so it must not be used after the record changes. The
    // loaded texts for available and inactive lines serve as format strings and must take an
    // integer and then a string.
    const char* phone = record.m_linePhoneNumber.IsEmpty() ? " " : record.m_linePhoneNumber.GetString();
    CString text;
    // Depends on the numeric order of the line statuses: every value up to LineOnHook counts as
    // free. Above it the inbound mark is tested first, so it wins over the inactive wording.
    if (record.m_status <= LineOnHook)
    {
        if (record.m_lineType == 1)
            text.Format("VoIP %d", record.GetDisplayNumber());
        else
            text.Format(ConsoleLoadString(IDS_LINE_AVAILABLE).GetString(), record.GetDisplayNumber(), phone);
    }
    else if (record.m_bInbound)
        text = ConsoleLoadString(IDS_INBOUND_CALL);
    else if (record.m_status == LineNotRegistered || record.m_status == LineNotActive)
        text.Format(ConsoleLoadString(IDS_LINE_INACTIVE).GetString(), record.GetDisplayNumber(), phone);
    else
        text = ConsoleLoadString(IDS_OUTBOUND_CALL);
    return text;
}

// The name falls back to the dial number and then to the URL id, and the tail from dial number to
// URL id. For id 105, name Reception and dial number 201 give "Reception - 201"; without a dial
// number it is "Reception - 105", and with neither, "105 - 105".
CString CSiteModel::ExtensionTooltipName(int url) const
{
    const CString dial = m_siteDirectory.GetDialNumberForURL(url);
    CString name = GetExtensionName(url);
    if (name.IsEmpty())
    {
        if (dial.IsEmpty())
            name.Format("%d", url);
        else
            name = dial;
    }
    CString tail;
    if (dial.IsEmpty())
        tail.Format(" - %d", url);
    else
        tail = " - " + dial;
    return name + tail;
}

CString CSiteModel::MailboxTooltipName(int url) const
{
    if (!IsValidGeneralMailbox(url))
        return ExtensionTooltipName(url);
    CString label;
    CString dial = m_siteDirectory.GetDialNumberForURL(url);
    CString id;
    id.Format("%d", url);
    // Directory ids are text, hence the comparison with the formatted id. The loop runs to the
    // end, so the last matching entry supplies the label.
    for (const CSiteDirectory::ResourceEntry& entry : m_siteDirectory.GeneralMailboxes())
        if (entry.szURL == id)
            label = entry.szName;
    // Without a dial number the id takes its place: label Sales and id 900 give "Sales - 900", and
    // no label gives just "900".
    if (dial.IsEmpty())
        dial = id;
    return label.IsEmpty() ? dial : label + " - " + dial;
}

// Writes the caller line, then at most one line chosen by the status, then status, orbit and
// clock. A line whose status reads "Not Active" gets only its phone number.
CString CSiteModel::FormatLineStatusInfo(const CLineData& data) const
{
    const CString status = GetLineStatusTextForTooltip(data.m_status);
    if (status == "Not Active")
        return data.m_linePhoneNumber;
    CString text = LineCallerText(data);

    // Used only in the last branch below; with told calls it is 0 unless the line is talking or
    // ringing.
    const int partner = CallPartnerOf(data.m_lineNumber);
    if (data.m_status == LineParked)
    {
        // A parked call names its caller, and who parked it where known.
        if (const int parker = GetParker(data.m_lineNumber); IsValidExtension(parker))
            text += "Parked by: " + ExtensionTooltipName(parker) + "\n";
    }
    else if (data.m_status == LineVoiceMail)
    {
        // A call in a mailbox is connected to no one: it names the mailbox where known, never the
        // party it talked with before (who may have sent it to another's mailbox).
        if (const int mailbox = GetMailboxOf(data.m_lineNumber); mailbox != 0)
            text += "In the mailbox of: " + MailboxTooltipName(mailbox) + "\n";
    }
    else if (data.m_status == LineHolding)
    {
        // A held call talks with no one: it names its caller and who holds it, where known.
        if (const int holder = HolderOf(data.m_lineNumber); IsValidExtension(holder))
            text += "Held by: " + ExtensionTooltipName(holder) + "\n";
    }
    else if (data.m_status != LinePlayingOGM)
    {
        // The label is written even when no partner is known, leaving it without a name. A line
        // playing its OGM skips this part altogether.
        text += "Connected to: ";
        if (IsValidExtension(partner))
            text += ExtensionTooltipName(partner);
        else if (IsValidLine(partner))
            text += LinePartyName(partner);
        text += "\n";
    }
    text += "Status: " + status;
    if (data.m_status == LineParked)
        text += OrbitText(ParkSlotOf(data.m_lineNumber));
    text += LineCallDuration(data);
    return text;
}

CString CSiteModel::LineCallerText(const CLineData& data) const
{
    // A line that knows no caller of its own and is connected to another line names that line's.
    CString lookedUpName;
    CString lookedUpNumber;
    // The connected line is asked only when both fields are empty, so a line with just a number is
    // never given another caller's name.
    if (IsValidLine(data.m_connectedTo) && data.m_callerName.IsEmpty() && data.m_callerNumber.IsEmpty())
        GetCallerLineName(data.m_connectedTo, lookedUpName, lookedUpNumber);
    const CString name = !data.m_callerName.IsEmpty() ? data.m_callerName : lookedUpName;
    const CString number = !data.m_callerNumber.IsEmpty() ? data.m_callerNumber : lookedUpNumber;
    return "Caller: " + CallerWordsText(CallerWords(name, number), " - ") + "\n";
}

CString CSiteModel::LinePartyName(int line) const
{
    // A line has no dial number: it is named by its own number and its name.
    CString partyText;
    partyText.Format("%d", line);
    CString lineName;
    GetLineName(line, lineName);
    return partyText + " - " + lineName;
}

CString CSiteModel::OrbitText(int slot)
{
    CString orbit;
    // An invalid slot, as when the orbit is not known, adds nothing to the status line.
    if (IsValidParkSlot(slot))
        orbit.Format(" at orbit %d", slot);
    return orbit;
}

CString CSiteModel::LineCallDuration(const CLineData& data) const
{
    // With told calls the clock is empty when the line has no call or its duration still reads
    // "00:00".
    return RecordsTold() ? PartyCallClock(data.m_lineNumber) : m_inferred.LineClock(data);
}
