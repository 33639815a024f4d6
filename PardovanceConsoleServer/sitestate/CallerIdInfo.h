// The caller ID of one line, as the PBX link stores it with the console server.
#pragma once

#include "CString.h"

#include <cstdint>
#include <string>

class CallerIdInfo
{
public:
    CallerIdInfo() = default;
    CallerIdInfo(int32_t lineId, const CString& number, const CString& label)
        : m_nPhoneID(lineId), m_szNumber(number), m_szLabel(label), m_bIncoming(true)
    {
    }

    // The texts the PBX link stores for a field an event did not carry: no number or name in an
    // incoming call's message, the name of a call placed on the line, no name at all in a message.
    static constexpr const char* kInbound = "<inbound>";
    static constexpr const char* kOutbound = "<outbound>";
    static constexpr const char* kNoName = "Unavailable";
    // True for such a text, and for one that is empty or blank.
    static bool IsPlaceholder(const CString& text)
    {
        const std::string& value = text.str();
        return value.find_first_not_of(" \t\r\n") == std::string::npos || value == kInbound || value == kOutbound ||
               value == kNoName;
    }

    int32_t m_nPhoneID = 0; // line id of the numbering plan
    CString m_szNumber;     // caller number, or a placeholder text
    CString m_szLabel;      // caller name or description, or a placeholder text
    bool m_bIncoming = true;
};
