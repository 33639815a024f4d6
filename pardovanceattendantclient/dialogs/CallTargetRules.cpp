/*
 * Holds the rules for numbers and call targets that the dialogs share, without any window. A typed
 * number is mostly looked up in the site directory first, and the numbering plan then judges the
 * URL found, not the typed text. The functions keep no state, and those that fill reference
 * parameters report by their return value whether a target or dial string was made.
 */
#include "CallTargetRules.h"

#include "CFilteredEdit.h"
#include "NumberingPlan.h"

#include <boost/regex.hpp>

#include <climits>
#include <cstdio>

namespace CallTargetRules
{
bool IsValidHuntGroupText(const CString& text)
{
    return CFilteredEdit::Matches(text, kHuntGroupPattern);
}

bool IsValidInternalTransferTarget(const CSiteDirectory* directory, const CString& text)
{
    int url = directory ? directory->GetURLForDialNumber(text) : 0;
    if (IsValidExtension(url) || IsValidRingGroup(url))
        return true;
    // A text the directory does not resolve to an extension or ring group still passes as *3 and
    // two digits, such as *305.
    return CFilteredEdit::Matches(text, "\\*3[0-9]{2}");
}

bool MakeExternalTransferTarget(const CString& huntGroup, const CString& number, CString& target)
{
    // On failure target is left untouched. Hunt group 9 with an accepted number 5551234 gives
    // 95551234.
    if (huntGroup.IsEmpty() || number.IsEmpty() || !CFilteredEdit::Matches(number, kOutsideNumberFilter))
        return false;
    target = huntGroup + number;
    return true;
}

ETransferKind TransferKind(bool bBlind, int nCallParty, int nCallState)
{
    if (!bBlind)
        return ETransferKind::Screened;
    // A line's status counts from its own list: 9 is a held line, 10 a parked one.
    const bool bLine = IsValidLine(nCallParty);
    // The same number means different things by party: a blind transfer in state 9 is Held for a
    // line but Parked for any other party, whose held state is 5. Unset values of -1 end as Blind.
    if (bLine ? nCallState == 9 : nCallState == 5)
        return ETransferKind::Held;
    if (bLine ? nCallState == 10 : nCallState == 9 || nCallState == 10)
        return ETransferKind::Parked;
    return ETransferKind::Blind;
}

// Reads digits up to the first other character: 42a7 gives 42, while an empty text or one that
// starts with a letter gives 0. The value is capped at INT_MAX after each digit, so a long row of
// digits cannot overflow.
int LeadingNumber(const CString& text)
{
    long long value = 0;
    for (int i = 0; i < text.GetLength(); ++i)
    {
        char c = text.GetString()[i];
        if (c < '0' || c > '9')
            break;
        value = std::min<long long>(value * 10 + (c - '0'), INT_MAX);
    }
    return static_cast<int>(value);
}

bool IsValidVoicemailTarget(const CSiteDirectory* directory, int nNumber)
{
    if (!directory)
        return false;
    // The number goes back to text for the lookup, so zeros typed in front are gone by now.
    int url = directory->GetURLForDialNumber(CString(std::to_string(nNumber)));
    return IsValidExtension(url) || IsValidGeneralMailbox(url);
}

PageCheck MakePageDialString(const CSiteDirectory* directory, int nKind, const CString& text,
                             CString& dialString, CString& message)
{
    // Kind 2 is answered first because it needs neither a number nor the directory.
    if (nKind == 2)
    {
        dialString = "*0";
        return PageCheck::Accepted;
    }
    if (text.IsEmpty())
    {
        message = "Please fill all data.";
        return PageCheck::Empty;
    }
    int url = directory ? directory->GetURLForDialNumber(text) : 0;
    char buffer[160];
    // Kind 0 wants a ring group and any other kind a local extension. The typed text, not the URL,
    // goes behind the prefix: ring group 200 dials *85200.
    if (nKind == 0)
    {
        if (IsValidRingGroup(url))
        {
            dialString = CString("*85") + text;
            return PageCheck::Accepted;
        }
        std::snprintf(buffer, sizeof buffer,
                      "Extension %d is not a valid ring group. Please check and try again.",
                      LeadingNumber(text));
    }
    else
    {
        if (IsValidLocalExtension(url))
        {
            dialString = CString("*84") + text;
            return PageCheck::Accepted;
        }
        std::snprintf(buffer, sizeof buffer,
                      "Extension %d is not a valid extension for paging. Please check and try again.",
                      LeadingNumber(text));
    }
    message = buffer;
    return PageCheck::Invalid;
}

std::vector<PartyRow> BuildPartyRows(int nKinds, const CSiteDirectory& directory)
{
    std::vector<PartyRow> rows;
    // The URL of these entries is text, so it is turned into a number before the numbering plan
    // can judge it.
    auto id = [](const CSiteDirectory::ResourceEntry& e) { return LeadingNumber(e.szURL); };
    auto add = [&rows](const CSiteDirectory::ResourceEntry& e) {
        rows.push_back({CString(std::to_string(e.nNumber)), e.szName});
    };
    // The kinds are bits and can be combined; the order of these blocks fixes the order of the
    // rows. Local extensions have their own entry type, so they fill the row directly instead of
    // through add, and those with status 12 or 13 are left out.
    if (nKinds & kPartyLocal)
        for (const auto& e : directory.Extensions())
            if (IsValidLocalExtension(e.nExtensionURL) && e.nStatus != 12 && e.nStatus != 13)
                rows.push_back({e.displayNumber, e.userName});
    if (nKinds & kPartyRemote)
        for (const auto& e : directory.RemoteExtensions())
            if (IsValidRemoteExtension(id(e)))
                add(e);
    if (nKinds & kPartyRingGroup)
        for (const auto& e : directory.RingGroups())
            if (IsValidRingGroup(id(e)))
                add(e);
    // Hunt groups are judged by nNumber, unlike the other resources, which are judged by their
    // URL.
    if (nKinds & kPartyHuntGroup)
        for (const auto& e : directory.HuntGroups())
            if (IsValidHuntGroup(e.nNumber))
                add(e);
    if (nKinds & kPartyMailbox)
        for (const auto& e : directory.GeneralMailboxes())
            if (IsValidGeneralMailbox(id(e)))
                add(e);
    return rows;
}

CString FormatParkedDuration(long long seconds)
{
    // A clock that lags behind the parking time would give a negative duration; it shows as 00:00.
    if (seconds < 0)
        seconds = 0;
    long long hours = seconds / 3600;
    int minutes = static_cast<int>((seconds / 60) % 60);
    int secs = static_cast<int>(seconds % 60);
    char buffer[48];
    // Hours appear only from the first full hour: 3599 seconds give 59:59 and 3600 give 01:00:00.
    if (hours > 0)
        std::snprintf(buffer, sizeof buffer, "%02lld:%02d:%02d", hours, minutes, secs);
    else
        std::snprintf(buffer, sizeof buffer, "%02d:%02d", minutes, secs);
    return CString(buffer);
}
} // namespace CallTargetRules
