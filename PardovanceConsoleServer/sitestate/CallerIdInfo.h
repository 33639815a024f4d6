// The caller ID of one line, as the PBX link stores it with the console server.
#pragma once

#include "CString.h"

#include <cstdint>

class CallerIdInfo
{
public:
    CallerIdInfo() = default;
    CallerIdInfo(int32_t lineId, const CString& number, const CString& label)
        : m_nPhoneID(lineId), m_szNumber(number), m_szLabel(label), m_bIncoming(true)
    {
    }

    int32_t m_nPhoneID = 0; // line id of the numbering plan
    CString m_szNumber;     // caller number, or a placeholder text
    CString m_szLabel;      // caller name or description, or a placeholder text
    bool m_bIncoming = true;
};
