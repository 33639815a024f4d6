// The caller-ID events of the simulated box.
//
// An incoming call on a line is announced after its ringing status, in one of three forms:
//   - "LINE=<line>\r\nMESG=<hex>" carrying an on-hook data message in the single-message format
//     (SDMF: type 04, length, eight date and time characters, the number or "O"/"P" for an
//     unavailable or private number, checksum) or the multiple-message format (MDMF: type 80,
//     length, parameters 01 date and time, 02 number or 04 reason, 07 name or 08 reason,
//     checksum), each byte as two upper-case hexadecimal digits;
//   - "CID(0) Box = <b> Line = <l> Name = "<name>" Number = "<number>"\r", the older form, where a
//     two-digit line n is box n / 10 and line n % 10 and a PRI channel 901-1232 is box n / 100 and
//     line n % 100.
// A call placed on a line is announced as "LINE=<line>\r\nOUTGOING=<digits>\r\n"; the outgoing
// form has room for a two-digit line id only, so PRI channels use the CID form with the name
// "OUTGOING".
//
// The number "P" stands for a private number and an empty number for an unavailable one; the same
// holds for names in the multiple-message format.
#pragma once

#include <string>

enum ESimCallerIdFormat
{
    SIM_CID_NONE, // no caller-ID events
    SIM_CID_SDMF,
    SIM_CID_MDMF,
    SIM_CID_V0, // the "CID(0)" form
};

class CSimCallerId
{
public:
    // "none", "sdmf", "mdmf" or "cid".
    static bool ParseFormat(const std::string& text, ESimCallerIdFormat& format);
    static const char* FormatName(ESimCallerIdFormat format);

    // Month, day, hour and minute of the local time, "MMDDhhmm".
    static std::string DateTimeNow();

    // The message bytes: type, length, body and checksum (the two's complement of the byte sum).
    static std::string SdmfMessage(const std::string& dateTime, const std::string& number);
    static std::string MdmfMessage(const std::string& dateTime, const std::string& number,
                                   const std::string& name);
    static std::string Hex(const std::string& bytes);

    // The event announcing an incoming call on a line; empty for SIM_CID_NONE.
    static std::string IncomingEvent(int line, ESimCallerIdFormat format, const std::string& number,
                                     const std::string& name, const std::string& dateTime);
    // The number and name as the incoming event of that form writes them: the number or the reason
    // "O" (unavailable) or "P" (private) for the single- and multiple-message forms, the name or
    // its reason for the multiple-message form (the single-message form has none), both without
    // quotes in the CID form; empty for SIM_CID_NONE.
    static void SentTexts(ESimCallerIdFormat format, const std::string& number, const std::string& name,
                          std::string& sentNumber, std::string& sentName);
    // The event announcing a call placed on a line.
    static std::string OutgoingEvent(int line, const std::string& digits);
    // The "CID(0)" form for a line.
    static std::string CidEvent(int line, const std::string& number, const std::string& name);
};
