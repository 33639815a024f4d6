// Caller-ID events of the PBX: the incoming form "LINE=<id>\r\nMESG=<hex>" carrying an SDMF or
// MDMF on-hook data message, the outgoing form "LINE=<id>...OUTGOING=<digits>", and the
// version-0 CID form "CID(0)...Box = ...Line = ...Name = "..."...Number = "..."".
#pragma once

#include "CString.h"
#include "CallerIdInfo.h"

#include <string_view>

// The value of the first two characters as hexadecimal digits; reading stops at the first
// character that is no hexadecimal digit ("4x" gives 4, "x4" and "" give 0).
int HexPairToInt(std::string_view text);

// Cuts the text before its first character that is not a digit, a blank or "-".
void TruncateAtNonDialChar(CString& text);

// Parses the version-0 CID form. True when it yields a valid line id of the numbering plan; the
// outputs hold whatever was read when a marker is missing. The name comes without its padding
// blanks (a name of blanks only is empty).
bool ExtractCallerIDInfoV0(const CString& szCallerID, int& nLineID, CString& szNumber, CString& szName);

class CCallerIdParser
{
public:
    // Decodes an SDMF or MDMF message written as hexadecimal digit pairs into the number (which it
    // replaces) and the name (which it appends to). Pieces end in "\r" as the PBX's forms do;
    // ClearUpValue removes them. A caller's name comes without its padding blanks, and one of
    // blanks only counts as no name. nLine is only logged. Data shorter than its length bytes
    // announce ends where it ends, and zero bytes are never copied into a text.
    static void ParseCallerID(const CString& sData, int nLine, CString& sPhoneNum, CString& sCallerID);

    // Removes every carriage return and line feed.
    static void ClearUpValue(CString& value);

    // Turns one caller-ID event into the record to store. False when the event stores nothing
    // (malformed, another form, or a CID version other than 0). A record whose event carries no
    // name gets a placeholder (CallerIdInfo): "<inbound>" for the single-data-message format,
    // which has no name field, and "Unavailable" for a message whose name field is empty or blank.
    static bool ParseEvent(const CString& szCallerID, CallerIdInfo& info);

    // Inserts the dashes of a North American number: 7 digits 3-4, 8 digits 1-3-4, 10 digits 3-3-4,
    // 11 digits 1-3-3-4; other lengths unchanged.
    static std::string InsertDashes(const std::string& digits);
};
