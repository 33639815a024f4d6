// The checks and texts of the call dialogs, without windows: which typed numbers a transfer,
// voicemail transfer or page accepts, what they become, and which parties a browse list shows.
#pragma once

#include "CString.h"
#include "CallWindowsHost.h"
#include "SiteDirectory.h"
#include "WinTypes.h"

#include <ctime>
#include <string>
#include <vector>

namespace CallTargetRules
{
// The internal number edit of the transfer dialog: an optional star, then digits.
constexpr const char* kInternalNumberFilter = "[\\*]?[0-9]{0,}";
// The outside number: digits, "*" and "#", short enough that a hunt group and the number stay
// within the 32 characters a dial text may have.
constexpr int kOutsideNumberLength = 30;
constexpr const char* kOutsideNumberFilter = "[0-9*#]{0,30}";
// Hunt-group texts 81-88 and 9.
constexpr const char* kHuntGroupPattern = "(8([1-8]{1}))|(([9]{1}){1})";

bool IsValidHuntGroupText(const CString& text);

// A transfer to a typed internal number: an extension, a ring group or a feature code *3nn.
bool IsValidInternalTransferTarget(const CSiteDirectory* directory, const CString& text);
// A transfer to an outside number: a hunt group chosen and a number typed. The target is the two
// texts joined.
bool MakeExternalTransferTarget(const CString& huntGroup, const CString& number, CString& target);
// How a chosen target is carried out: blind transfers by the status of the call's party (an
// extension: 5 held, 9 or 10 parked; a line: 9 held, 10 parked), screened ones as such.
ETransferKind TransferKind(bool bBlind, int nCallParty, int nCallState);

// The leading decimal digits of a text as a number (0 when there are none; saturates).
int LeadingNumber(const CString& text);
// A voicemail transfer to a typed number: an extension or a general mailbox.
bool IsValidVoicemailTarget(const CSiteDirectory* directory, int nNumber);

// A page: kind 0 ring group, 1 intercom, 2 overhead. On success the dial string; otherwise the
// message to show (empty text: nothing was typed).
enum class PageCheck
{
    Accepted,
    Empty,
    Invalid
};
PageCheck MakePageDialString(const CSiteDirectory* directory, int nKind, const CString& text,
                             CString& dialString, CString& message);

// The browse list's kinds.
constexpr int kPartyLocal = 1;
constexpr int kPartyRemote = 2;
constexpr int kPartyRingGroup = 4;
constexpr int kPartyMailbox = 8;
constexpr int kPartyHuntGroup = 16;

struct PartyRow
{
    CString number;
    CString name;
};
// The rows of the kinds in the browse list's order: local extensions (not the unregistered or
// inactive ones), remote extensions, ring groups, hunt groups, general mailboxes.
std::vector<PartyRow> BuildPartyRows(int nKinds, const CSiteDirectory& directory);

// How long a call has been parked: MM:SS, or H...:MM:SS from the first hour on.
CString FormatParkedDuration(long long seconds);
} // namespace CallTargetRules
