/*
 * Produces the duration and caller-id texts of the window's lists from the site model, the hold
 * queues and the rows of the own calls. A duration is sought in the hold queues or park map first,
 * then in the own call's row, then in the call time records. A received caller id goes through
 * AsReceived, is kept in the model and is then copied to the own rows. NoteDialledParty has to run
 * before the PBX reports an outbound call, or the name is not found for it.
 */
#include "CallTexts.h"

#include "ConsoleStrings.h"
#include "ConsoleVocabulary.h"
#include "Logger.h"
#include "NumberingPlan.h"
#include "TextUtil.h"
#include "TextToInt.h"

#include <algorithm>

CCallTexts::CCallTexts(CSiteModel& site, CMyCallsRows& rows, SOwn own)
    : m_site(site), m_listCurrentCalls(rows), m_own(std::move(own))
{
}

// Reads the text already in the duration column instead of computing it, so other lists show the
// same time as the own calls list.
CString CCallTexts::GetDurationForMyCall(int party) const
{
    int row = m_listCurrentCalls.FindItemByData(party);
    return row < 0 ? CString("00:00") : m_listCurrentCalls.GetItemText(row, CMyCallsRows::ColumnDuration);
}

CString CCallTexts::GetDurationStringCommon(int caller1, int caller2) const
{
    auto it = m_site.GetCallTimeRecords().find(caller1);
    if (it == m_site.GetCallTimeRecords().end())
        return "00:00";
    // The partner is compared only when caller2 is an extension or a line. With 0 or another value
    // there, the record's time is used whoever the partner is; with a valid but different partner
    // the record belongs to another call.
    if ((IsValidExtension(caller2) || IsValidLine(caller2)) && it->second.partner != caller2)
        return "00:00";
    return FormatCallDuration(Now() - it->second.start);
}

namespace
{
CString WrapDuration(const CString& text)
{
    // "00:00" doubles as the mark for no known duration, so it is shown as nothing, while "01:05"
    // becomes " (01:05)".
    if (text.IsEmpty() || text == "00:00")
        return CString();
    return " (" + text + ")";
}
} // namespace

bool CCallTexts::GetHoldDuration(int party, CString& text) const
{
    // On false the text is left untouched, and the duration methods go on to their next source.
    if (!m_own.holdQueues)
        return false;
    const HoldQueueMap& queues = m_own.holdQueues();
    int holder = 0;
    HoldQueueEntry held;
    if (!FindHoldQueueOwner(party, holder, queues) || !FindExistingHoldQueueEntry(holder, party, held, queues))
        return false;
    text = WrapDuration(FormatCallDuration(Now() - held.since));
    return true;
}

bool CCallTexts::GetParkDuration(int party, CString& text) const
{
    for (const auto& [slot, parked] : m_site.GetParkMap())
        if (parked.party == party && IsValidParkSlot(slot))
        {
            // A park time later than Now() would give a negative duration; it is counted as 0.
            text = WrapDuration(FormatCallDuration(std::max<int64_t>(Now() - parked.since, 0)));
            return true;
        }
    return false;
}

int CCallTexts::HolderOf(int party) const
{
    if (!m_own.holdQueues)
        return 0;
    const HoldQueueMap& queues = m_own.holdQueues();
    int holder = 0;
    HoldQueueEntry held;
    // A party that is merely queued is not held by anyone, so it gives 0 although an entry exists.
    if (!FindHoldQueueOwner(party, holder, queues) || !FindExistingHoldQueueEntry(holder, party, held, queues) ||
        held.queued)
        return 0;
    return holder;
}

int CCallTexts::HeldBy(int holder) const
{
    if (!m_own.holdQueues)
        return 0;
    const HoldQueueMap& queues = m_own.holdQueues();
    auto it = queues.find(holder);
    if (it == queues.end())
        return 0;
    const HoldQueueEntry* latest = nullptr;
    // The comparison with >= lets the later entry in the queue win a tie: of two parties held
    // since the same moment, the second one is returned.
    for (const HoldQueueEntry& entry : it->second)
        if (!entry.queued && (latest == nullptr || entry.since >= latest->since))
            latest = &entry;
    return latest ? latest->number : 0;
}

CString CCallTexts::GetDurationStringForExtension(const CExtensionData& data) const
{
    // A held party counts its hold, on every console alike.
    CString hold;
    if (data.m_status == ExtensionHolding && GetHoldDuration(data.m_url, hold))
        return hold;
    // A parked one counts its wait in the slot: the park ended its link to the party that parked it.
    if (data.m_status == ExtensionParked && GetParkDuration(data.m_url, hold))
        return hold;
    // A call in voicemail or parked is not timed from the own list's row, even when the own
    // extension is on one side; it goes on to the call time records.
    const bool ownCall = data.m_status != ExtensionVoiceMail && data.m_status != ExtensionParked;
    if (data.m_url == MyExtension() && ownCall)
        return WrapDuration(GetDurationForMyCall(data.m_connectedTo));
    if (data.m_connectedTo == MyExtension() && ownCall)
        return WrapDuration(GetDurationForMyCall(data.m_url));
    return WrapDuration(GetDurationStringCommon(data.m_url, data.m_connectedTo));
}

CString CCallTexts::GetDurationStringForLine(const CLineData& data) const
{
    CString hold;
    if (data.m_status == LineHolding && GetHoldDuration(data.m_lineNumber, hold))
        return hold;
    if (data.m_status == LineParked && GetParkDuration(data.m_lineNumber, hold))
        return hold;
    if (data.m_connectedTo == MyExtension() && data.m_status != LineParked && data.m_status != LineVoiceMail)
        return WrapDuration(GetDurationForMyCall(data.m_lineNumber));
    return WrapDuration(GetDurationStringCommon(data.m_lineNumber, data.m_connectedTo));
}

// ---- Caller id.

void CCallTexts::NoteDialledParty(const CString& dialString, const CString& name)
{
    const std::string digits = ExtractDigits(dialString.str());
    if (digits.empty())
        return;
    // Any earlier entry for the same digits goes first, so a number dialled again moves to the end
    // as the newest. With an empty name the removal is all that happens, and an old name cannot
    // stick to the number.
    std::erase_if(m_dialledParties, [&](const auto& dialled) { return dialled.first == digits; });
    if (name.IsEmpty())
        return;
    // New entries are appended, so the front one is the oldest and makes room when the list is
    // full.
    if (m_dialledParties.size() >= kMaxDialledParties)
        m_dialledParties.erase(m_dialledParties.begin());
    m_dialledParties.emplace_back(digits, name);
}

CMyCallsRows::CallerId CCallTexts::AsReceived(const CString& name, const CString& number) const
{
    // The PBX names a call placed on a line "<outbound>" and gives the digits dialled, a hunt
    // group's access code first when the call went out through one.
    if (name != "<outbound>")
        return {name, number};
    const std::string digits = ExtractDigits(number.str());
    if (digits.empty())
        return {name, number};
    CMyCallsRows::CallerId caller{name, number};
    const std::string dialled = WithoutAccessCode(digits);
    // The number is replaced only when an access code was cut off; otherwise it keeps its received
    // formatting. With a hunt group 9, "95550100" becomes "5550100".
    if (dialled.size() != digits.size())
        caller.number = CString(dialled);
    const CString party = DialledPartyName(caller.number);
    if (!party.IsEmpty())
        caller.name = party;
    return caller;
}

std::string CCallTexts::WithoutAccessCode(const std::string& digits) const
{
    // The longest access code of a hunt group that leaves digits to dial.
    size_t code = 0;
    for (const CSiteDirectory::ResourceEntry& group : m_site.GetSiteDirectory().HuntGroups())
    {
        // With groups 9 and 91, "915550100" loses "91". The text "91" alone loses only the "9",
        // because a code must leave at least one digit.
        const std::string access = std::to_string(group.nNumber);
        if (group.nNumber > 0 && access.size() > code && digits.size() > access.size() && digits.starts_with(access))
            code = access.size();
    }
    return digits.substr(code);
}

CString CCallTexts::DialledPartyName(const CString& number) const
{
    const std::string dialled = WithoutAccessCode(ExtractDigits(number.str()));
    if (dialled.empty())
        return CString();
    // Searched from the newest entry back. Both sides are compared without access code, so a
    // number noted with the code is found when reported without it, and the reverse.
    for (auto it = m_dialledParties.rbegin(); it != m_dialledParties.rend(); ++it)
        if (WithoutAccessCode(it->first) == dialled)
            return it->second;
    return CString();
}

void CCallTexts::AddCallId(int party, const CString& name, const CString& number)
{
    KeepCallId(party, AsReceived(name, number));
}

void CCallTexts::KeepCallId(int party, const CMyCallsRows::CallerId& caller)
{
    // The rows are refreshed only when SetCallerId returns true.
    if (m_site.SetCallerId(party, caller.name, caller.number))
        UpdateMyCallsWithCallIDInfo();
}

bool CCallTexts::IsCallIdApplied(int party, const CString& receivedName, const CString& receivedNumber) const
{
    // The same translation as in AddCallId: the kept entry holds the translated id, so comparing
    // the raw "<outbound>" would miss a party whose name was found.
    const CMyCallsRows::CallerId received = AsReceived(receivedName, receivedNumber);
    const CString& name = received.name;
    const CString& number = received.number;
    const CSiteModel::CallerIdEntry* kept = m_site.FindCallerId(party);
    if (!kept || kept->name != name || kept->number != number)
        return false;
    int row = -1;
    if (!IsValidLine(party) || m_site.GetLineType(party) == -1 || !m_site.FindLineIndexFor(party, row))
        return true; // AddCallId would change the map only
    // AddCallId gives every own call the caller id of its party again.
    for (int call = 0; call < m_listCurrentCalls.GetItemCount(); ++call)
    {
        CMyCallsRows::CallerId known;
        if (!CallerIdForMyCall(call, known))
            continue;
        // An empty known name or number is not compared, because TakeCallerId does not simply copy
        // an empty field to the row. A difference there must not count as not applied.
        const CMyCallsRows::CallerId& shown = m_listCurrentCalls.GetCallerId(call);
        if ((!known.name.IsEmpty() && shown.name != known.name) ||
            (!known.number.IsEmpty() && shown.number != known.number))
            return false;
    }
    return true;
}

void CCallTexts::UpdateCallId(int party, const CString& name, const CString& number)
{
    if (!IsValidLine(party))
        return;
    const CMyCallsRows::CallerId received = AsReceived(name, number);
    // When FillCallerId returns false, KeepCallId stores the id and refreshes the rows itself;
    // otherwise the refresh is done here.
    if (!m_site.FillCallerId(party, received.name, received.number))
    {
        KeepCallId(party, received);
        return;
    }
    UpdateMyCallsWithCallIDInfo();
}

void CCallTexts::RemoveCallIdFor(int party)
{
    m_site.RemoveCallerId(party);
}

bool CCallTexts::CallerIdForMyCall(int row, CMyCallsRows::CallerId& caller) const
{
    const CSiteModel::CallerIdEntry* kept = m_site.FindCallerId(m_listCurrentCalls.GetItemData(row));
    if (!kept)
        return false;
    // Carriage returns become spaces in these copies only; the kept entry is unchanged.
    // IsCallIdApplied reads through this method as well, so it compares the rows with the same
    // cleaned text.
    std::string nameText = kept->name.str();
    std::string numberText = kept->number.str();
    std::replace(nameText.begin(), nameText.end(), '\r', ' ');
    std::replace(numberText.begin(), numberText.end(), '\r', ' ');
    caller = {nameText, numberText};
    return true;
}

void CCallTexts::UpdateMyCallsWithCallIDInfo()
{
    for (int row = 0; row < m_listCurrentCalls.GetItemCount(); ++row)
    {
        CMyCallsRows::CallerId caller;
        if (CallerIdForMyCall(row, caller))
            TakeCallerId(row, caller);
    }
}

void CCallTexts::TakeCallerId(int row, const CMyCallsRows::CallerId& known)
{
    // Starts from what the row shows, so an empty known field normally leaves the old value. If
    // the row shows "Sales" with 201 and 305 arrives without a name, the number counts as another
    // caller's and "Sales" is cleared.
    CMyCallsRows::CallerId caller = m_listCurrentCalls.GetCallerId(row);
    // Another number than the row's is another caller: the row shows that caller's name, or none,
    // never the previous caller's.
    if (IsAnotherPhoneNumber(known.number.str(), caller.number.str()))
        caller.name = known.name;
    if (!known.name.IsEmpty())
        caller.name = known.name;
    if (!known.number.IsEmpty())
        caller.number = known.number;
    m_listCurrentCalls.SetCallerId(row, caller);
}

CString CCallTexts::CallerNumberText(const CString& number) const
{
    CString display = number;
    // The id is replaced by its dial number only while linked and when the directory has one;
    // otherwise the number is formatted as it came.
    const int id = TextToInt(number.str());
    if (m_own.isLinked() && id != 0)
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

bool CCallTexts::CallerOf(int party, CString& name, CString& number) const
{
    // For a party that is neither line nor extension, or has no entry, name and number stay as
    // passed in. The result tests those same strings, so callers must pass them empty.
    if (IsValidLine(party))
    {
        if (const CSiteModel::CallerIdEntry* kept = m_site.FindCallerId(party))
        {
            name = kept->name;
            number = kept->number;
        }
    }
    else if (IsValidExtension(party))
    {
        CExtensionData record = m_site.GetExtensionMapData(0, party);
        // The record's own m_url shows whether a usable record came back. Once it did, number is
        // filled, so the result is true even for an extension without a name.
        if (IsValidExtension(record.m_url))
        {
            name = record.m_name;
            number.Format("%d", record.m_nDialNumber);
        }
    }
    return !name.IsEmpty() || !number.IsEmpty();
}
