// The main window's record of one extension, ring group or other resource: identity and state,
// plus the call the extension is in.
#pragma once

#include "CString.h"

class CExtensionData
{
public:
    CExtensionData();
    CExtensionData(const CExtensionData& other);
    CExtensionData& operator=(const CExtensionData& other);
    virtual ~CExtensionData();
    // Every field equal.
    bool operator==(const CExtensionData& other) const;
    bool operator!=(const CExtensionData& other) const { return !(*this == other); }

    // Clears the call part (caller texts, connected party, call type, line, call flag); the
    // identity and state part stays.
    void ResetCallInfo();

    // Call part.
    int m_lineInUse;
    int m_callType;
    int m_connectedTo;
    CString m_callerNumber;
    CString m_callerName;
    // Identity and state part. The status is the site table's, filled in when the site model hands
    // a record out; the records it stores carry none.
    int m_status;
    bool m_online;
    CString m_name;
    int m_nDialNumber;
    bool m_bCallFlag;
    int m_url;
};
