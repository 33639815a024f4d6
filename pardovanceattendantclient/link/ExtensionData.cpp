/*
 * Starts an extension record with zero numbers and false flags, copies it member by member, and
 * can wipe its call fields alone.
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

// Leaves m_status, m_online, m_nDialNumber and m_url untouched, so the record keeps its identity
// and state between calls.
void CExtensionData::ResetCallInfo()
{
    m_callerNumber.Empty();
    m_callerName.Empty();
    m_connectedTo = 0;
    m_callType = 0;
    m_lineInUse = 0;
    m_bCallFlag = false;
}
