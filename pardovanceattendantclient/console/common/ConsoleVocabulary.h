// Small pure look-ups of the console main window: which statuses carry a call, the status texts of
// the tooltips, the icon group of an extension status, and the converters that bring enumerated
// values from the server into their known range.
#pragma once

#include "CString.h"
#include "ServerConnectionState.h"
#include "StatusVocabularies.h"

#include <cstdint>

// Icon groups of the local-extension icons: a row's image key is the group base plus the URL id.
enum EExtensionIconGroup : int
{
    ICON_GROUP_RINGING = 10000,
    ICON_GROUP_ON_HOOK = 20000,
    ICON_GROUP_BUSY = 30000,
    ICON_GROUP_HOLDING = 40000,
    ICON_GROUP_VOICEMAIL = 50000,
    ICON_GROUP_DND = 60000,
    ICON_GROUP_INACTIVE = 70000,
};

// Images of the lines list.
enum ELineImage : int
{
    LINE_IMAGE_IDLE = 0,
    LINE_IMAGE_RINGING_A = 1,
    LINE_IMAGE_RINGING_B = 2,
    LINE_IMAGE_BUSY = 3,
    LINE_IMAGE_NOT_REGISTERED = 4,
};

bool ExtensionStatusIncludesCallInfo(int status);
bool LineStatusIncludesCallInfo(int status);
// "Not Active" for every status without a text of its own.
CString GetExtensionStatusTextForTooltip(int status);
CString GetLineStatusTextForTooltip(int status);
// The icon group of the status, 0 for Unknown, Invalid, 15 and 16.
int ExtensionStatusGroupBase(int status);

// Converters of values read from server messages.
int ToServerConnectionState(int value);      // 0-4 kept, anything else -1
int ToBoxConnectionClosingReason(int value); // 1-14 kept, anything else 0
int ToReconnectionState(int value);          // 0-2 kept, anything else -1
int ToServerConnectionEvent(int value);      // 1-2 kept, anything else 0
int ToUserType(int value);                   // 0-2 kept, anything else 3
int ToUpdateRequirement(int value);          // 1-2 kept, anything else 0
// Whether the Communications Manager is taken as connected to the PBX in a reported state: true
// for connected and disconnecting, false for unknown, disconnected and connecting; *unchanged is
// set for acting-as-proxy, which leaves the caller's flag as it was.
bool ServerStateMeansConnected(int state, bool* unchanged);
// Closing reasons after which the Communications Manager reconnects by itself.
bool IsReconnectReason(int reason);

// Relationship-status and call-type names as the list of own calls shows them.
CString RelationshipStatusText(int status);
CString CallTypeText(int type);

// A call's duration as the list of own calls shows it: "mm:ss", or "h:mm:ss" from one hour on.
CString FormatCallDuration(int64_t seconds);
// A caller's number as the console shows it everywhere (the own calls, the tooltips, the park
// orbits). A text of digits and blanks, dashes, dots or brackets is grouped by its digits the
// North-American way, however it was punctuated: 6 or 7 digits "555-1234", 10 digits
// "(613) 555-1234", 11 digits beginning with 1 "1-(613) 555-1234", digits beginning with 011
// "(011) 4477..."; a number of other length, and any text with another character (a name, a
// placeholder, "+"), stays as it is.
CString FormatCallerNumber(const CString& display);

// Who a caller is, in plain words, the same in Current Calls, on a tile and on a line: the name
// and the number the console knows, without the link's stand-ins for what a caller id did not
// carry ("<inbound>", "<outbound>", "Unavailable") and without its reasons (" Private number",
// " Number unavailable", " Name unavailable", " Private name"), blanks and line breaks tidied.
// When neither is known the name says why: "Private number" for a caller who withheld the
// number, else "Unknown caller". The number is as received (the caller shows it grouped).
// The words for a caller of whom nothing is known.
extern const char* const kUnknownCaller;
struct SCallerWords
{
    CString name;
    CString number;
};
SCallerWords CallerWords(const CString& name, const CString& number);
// The words on one line: the name, the separator and the number (grouped), or the one that is
// known.
CString CallerWordsText(const SCallerWords& words, const char* separator);
