/*
 * Implements a plain value record that starts zeroed, copies member by member and compares by
 * content. Copying follows the member list by itself, but a new field must be added by hand to the
 * constructor, to operator== and, if it describes a call, to ResetCallInfo.
 */
#include "ExtensionData.h"

CExtensionData::CExtensionData()
    : m_lineInUse(0), m_callType(0), m_connectedTo(0), m_status(0), m_online(false), m_nDialNumber(0),
      m_bCallFlag(false), m_url(0)
{
}

CExtensionData::CExtensionData(const CExtensionData& other) = default;

CExtensionData& CExtensionData::operator=(const CExtensionData& other) = default;

CExtensionData::~CExtensionData() = default;

bool CExtensionData::operator==(const CExtensionData& other) const
{
    return m_lineInUse == other.m_lineInUse && m_callType == other.m_callType &&
           m_connectedTo == other.m_connectedTo && m_callerNumber == other.m_callerNumber &&
           m_callerName == other.m_callerName && m_status == other.m_status && m_online == other.m_online &&
           m_name == other.m_name && m_nDialNumber == other.m_nDialNumber && m_bCallFlag == other.m_bCallFlag &&
           m_url == other.m_url;
}

void CExtensionData::ResetCallInfo()
{
    m_callerNumber.Empty();
    m_callerName.Empty();
    m_connectedTo = 0;
    m_callType = 0;
    m_lineInUse = 0;
    // Cleared with the call although it is declared among the identity fields; m_status and
    // m_online stay.
    m_bCallFlag = false;
}
