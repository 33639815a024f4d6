// The texts of the link negotiation: the firmware banner and the AC protocol version, the unit
// enumeration and the events of the AC channel. Pure functions; the connector applies the
// results.
#pragma once

#include "CString.h"
#include "FirmwareVersion.h"

#include <array>

class CBoxReplies
{
public:
    // The oldest firmware this system supports.
    static constexpr int kSupportedMajor = 7;
    static constexpr int kSupportedMinor = 20;

    // Reads major, minor and build from a banner reply ("...Silverquent Pardovance Copyright
    // 2011, V7.20f05ab-C(1234) - NAME\r\n\r\nOK"); fields that cannot be read stay 0.
    static FirmwareVersion ParseFirmwareBanner(const CString& reply);

    // True for 7.20 and every later version: major and minor are compared together, so 8.05
    // passes and 6.40 does not.
    static bool IsSupportedFirmwareVersion(const FirmwareVersion& version);

    // n for 0 to 9, -1 for any other number.
    static int GetFWACProtocolVersion(int n);

    // The answer to "AT|V?": "Version - n". True when the reply sets a value (then in version):
    // the reply must start with "Version - " and have text after it; 0-9 give themselves, any
    // other number or no digits -1.
    static bool ParseACProtocolVersion(const CString& reply, int& version);

    // The old-protocol rule: no version reported and a banner of 4.10 build 29 or later.
    static bool IsOldFWACProtocol(int acProtocolVersion, const FirmwareVersion& version);

    enum EACEvent
    {
        AC_CONNECTED,
        AC_BUSY,
        AC_REDIRECT,
        AC_OK,
        AC_UNEXPECTED
    };
    // The first rule that matches, in this order: "CONNECTED", "BUSY", "REDIRECT", "OK".
    static EACEvent ClassifyACEvent(const CString& text);

    // "REDIRECT <address> <port>": piece 1 and piece 2 of the text split at blanks. False (with
    // an empty address and port 0) when the text has fewer than three pieces.
    static bool ParseRedirect(const CString& text, CString& address, int& port);

    // The answer to "AT|!TN": "\r\nFound Network=a|b|c|d\r\n\r\nOK". Entry i tells unit i+1;
    // an entry that is exactly "0" means absent. False (all units absent) when the reply has no
    // second line, no "=" or fewer than four entries.
    static bool ParseEnumeration(const CString& reply, std::array<bool, 4>& present);
};
