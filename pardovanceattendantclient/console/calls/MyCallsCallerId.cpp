// The caller ids of the lines, and the durations of the call links the lists' tooltips show.
#include "MyCalls.h"

#include "ConsoleStrings.h"
#include "ConsoleVocabulary.h"
#include "Logger.h"
#include "NumberingPlan.h"
#include "TextToInt.h"

#include <algorithm>

// Works out the call durations shown in tooltips and keeps caller ids in step across three places:
// the site's map by party, the line rows, and the list of current calls. A duration is read from
// the call time records, or from the own-call timing when this console's extension is one side of
// the link. Caller ids go into the map first and then to the line's row; the current calls are
// refreshed last because they read the map. Numbers are turned into display text separately,
// without changing what is stored.
CString CMyCalls::GetDurationStringCommon(int caller1, int caller2) const
{
    auto it = m_site.GetCallTimeRecords().find(caller1);
    if (it == m_site.GetCallTimeRecords().end())
        return "00:00";
    // The partner is compared only when caller2 is a valid extension or line. With caller1
    // recorded as talking to 205, asking about a valid 301 gives "00:00", while a caller2 of 0
    // skips the check and gives the running time.
    if ((IsValidExtension(caller2) || IsValidLine(caller2)) && it->second.partner != caller2)
        return "00:00";
    return FormatCallDuration(Now() - it->second.start);
}

namespace
{
CString WrapDuration(const CString& text)
{
    // A zero duration means no call was found, so the tooltip gets nothing at all instead of "
    // (00:00)".
    if (text.IsEmpty() || text == "00:00")
        return CString();
    return " (" + text + ")";
}
} // namespace

CString CMyCalls::GetDurationStringForExtension(const CExtensionData& data) const
{
    // A party in voice mail or parked is no longer talking to this console even if it is still
    // linked to it, so its time comes from the call records.
    const bool ownCall = data.m_status != ExtensionVoiceMail && data.m_status != ExtensionParked;
    if (data.m_url == MyExtension() && ownCall)
        return WrapDuration(GetDurationForMyCall(data.m_connectedTo));
    if (data.m_connectedTo == MyExtension() && ownCall)
        return WrapDuration(GetDurationForMyCall(data.m_url));
    return WrapDuration(GetDurationStringCommon(data.m_url, data.m_connectedTo));
}

CString CMyCalls::GetDurationStringForLine(const CLineData& data) const
{
    if (data.m_connectedTo == MyExtension() && data.m_status != LineParked && data.m_status != LineVoiceMail)
        return WrapDuration(GetDurationForMyCall(data.m_lineNumber));
    return WrapDuration(GetDurationStringCommon(data.m_lineNumber, data.m_connectedTo));
}

// ---- Caller id.

void CMyCalls::AddCallId(int party, const CString& name, const CString& number)
{
    // Overwrites any earlier entry for the party, empty texts included; UpdateCallId is the
    // variant that keeps what the map already has.
    m_site.GetCallerIdMap()[party] = CSiteModel::CallerIdEntry{name, number};
    int row = -1;
    if (IsValidLine(party) && m_site.GetLineType(party) != -1 && m_site.FindLineIndexFor(party, row))
    {
        CLineData record = m_site.GetLineData(row);
        if (IsValidLine(record.m_lineNumber))
        {
            record.m_callerName = name;
            record.m_callerNumber = number;
            m_site.SetLineData(row, record);
        }
        UpdateMyCallsWithCallIDInfo();
    }
}

// Tells whether AddCallId with the same arguments would change nothing. It mirrors that method's
// checks step by step, so a change to one needs the same change in the other.
bool CMyCalls::IsCallIdApplied(int party, const CString& name, const CString& number) const
{
    auto it = m_site.GetCallerIdMap().find(party);
    if (it == m_site.GetCallerIdMap().end() || it->second.name != name || it->second.number != number)
        return false;
    int row = -1;
    if (!IsValidLine(party) || m_site.GetLineType(party) == -1 || !m_site.FindLineIndexFor(party, row))
        return true; // AddCallId would change the map only
    CLineData record = m_site.GetLineData(row);
    if (IsValidLine(record.m_lineNumber) && (record.m_callerName != name || record.m_callerNumber != number))
        return false;
    // AddCallId gives every own call the caller id of its party again.
    for (int call = 0; call < m_listCurrentCalls.GetItemCount(); ++call)
    {
        CMyCallsRows::CallerId known;
        if (!CallerIdForMyCall(call, known))
            continue;
        const CMyCallsRows::CallerId& shown = m_listCurrentCalls.GetCallerId(call);
        // Empty known texts are skipped because TakeCallerId never writes them: a known {"",
        // "555"} matches a shown {"Ann", "555"}.
        if ((!known.name.IsEmpty() && shown.name != known.name) ||
            (!known.number.IsEmpty() && shown.number != known.number))
            return false;
    }
    return true;
}

void CMyCalls::UpdateCallId(int party, const CString& name, const CString& number)
{
    if (!IsValidLine(party))
        return;
    auto it = m_site.GetCallerIdMap().find(party);
    if (it == m_site.GetCallerIdMap().end())
    {
        AddCallId(party, name, number);
        return;
    }
    // Only gaps in the map are filled: a stored {"", "555"} updated with {"Ann", "777"} becomes
    // {"Ann", "555"}.
    if (it->second.name.IsEmpty())
        it->second.name = name;
    if (it->second.number.IsEmpty())
        it->second.number = number;
    int row = -1;
    if (m_site.GetLineType(party) != -1 && m_site.FindLineIndexFor(party, row))
    {
        CLineData record = m_site.GetLineData(row);
        if (IsValidLine(record.m_lineNumber))
        {
            record.m_callerName = name;
            record.m_callerNumber = number;
            m_site.SetLineData(row, record);
        }
    }
    // Runs even when the line has no row, since the current calls read the map entry that may just
    // have been filled.
    UpdateMyCallsWithCallIDInfo();
}

// Forgets the party's entry and blanks its line row. The current calls are not refreshed here, and
// a later refresh leaves their texts alone, as a party without an entry is skipped.
void CMyCalls::RemoveCallIdFor(int party)
{
    m_site.GetCallerIdMap().erase(party);
    int row = -1;
    if (m_site.FindLineIndexFor(party, row))
    {
        CLineData record = m_site.GetLineData(row);
        if (IsValidLine(record.m_lineNumber))
        {
            record.m_callerName = CString();
            record.m_callerNumber = CString();
            m_site.SetLineData(row, record);
        }
    }
}

// Looks up the caller id by the party stored as the row's item data; false means the map has none
// and caller is left untouched.
bool CMyCalls::CallerIdForMyCall(int row, CMyCallsRows::CallerId& caller) const
{
    auto it = m_site.GetCallerIdMap().find(m_listCurrentCalls.GetItemData(row));
    if (it == m_site.GetCallerIdMap().end())
        return false;
    std::string nameText = it->second.name.str();
    std::string numberText = it->second.number.str();
    // Carriage returns become spaces, so "Ann\rLee" reads "Ann Lee". IsCallIdApplied compares
    // against this same cleaned text; the raw one would never match the row.
    std::replace(nameText.begin(), nameText.end(), '\r', ' ');
    std::replace(numberText.begin(), numberText.end(), '\r', ' ');
    caller = {nameText, numberText};
    return true;
}

void CMyCalls::UpdateMyCallsWithCallIDInfo()
{
    for (int row = 0; row < m_listCurrentCalls.GetItemCount(); ++row)
    {
        CMyCallsRows::CallerId caller;
        if (CallerIdForMyCall(row, caller))
            TakeCallerId(row, caller);
    }
}

// Merges field by field: an empty known name or number keeps what the row already shows.
void CMyCalls::TakeCallerId(int row, const CMyCallsRows::CallerId& known)
{
    CMyCallsRows::CallerId caller = m_listCurrentCalls.GetCallerId(row);
    if (!known.name.IsEmpty())
        caller.name = known.name;
    if (!known.number.IsEmpty())
        caller.number = known.number;
    m_listCurrentCalls.SetCallerId(row, caller);
}

CString CMyCalls::CallerNumberText(const CString& number) const
{
    CString display = number;
    const int id = TextToInt(number.str());
    // Only a linked console swaps an internal id for its dial number. The first matching kind
    // wins, and an id without a dial number keeps the original text.
    if (m_shared.isLinked() && id != 0)
    {
        CString dial;
        if (IsValidLocalExtension(id))
            dial = m_site.GetSiteDirectory().GetLEXTDialNumber(id);
        else if (IsValidRemoteExtension(id))
            dial = m_site.GetSiteDirectory().GetREXTDialNumber(id);
        else if (IsValidRingGroup(id))
            dial = m_site.GetSiteDirectory().GetRGDialNumber(id);
        else if (IsValidGeneralMailbox(id))
            dial = m_site.GetSiteDirectory().GetGVMDialNumber(id);
        if (!dial.IsEmpty())
            display = dial;
    }
    return FormatCallerNumber(display);
}
