// The main window's record of one line (CO line, VoIP line or PRI channel) and its caller id.
#pragma once

#include "CString.h"

class CLineData
{
public:
    CLineData();
    CLineData(const CLineData& other);
    CLineData& operator=(const CLineData& other);
    virtual ~CLineData();
    // Every field equal.
    bool operator==(const CLineData& other) const;
    bool operator!=(const CLineData& other) const { return !(*this == other); }

    // Empties the caller texts and sets the status to 0; everything else stays.
    void ResetCallerInfo();
    // The line's number within its kind, as shown in "Line %d", "VoIP %d" and "PRI %d".
    int GetDisplayNumber() const;

    CString m_linePhoneNumber;
    // The site table's status, filled in when the site model hands a record out; the records it
    // stores carry none.
    int m_status;
    int m_bInbound;
    int m_lineNumber;
    int m_connectedTo;
    int m_lineType; // 0 CO line, 1 VoIP line, 2 PRI channel
    CString m_callerNumber;
    CString m_callerName;
};
