/*
 * Copies and compares the record of one line, and works out the number shown for it from its id
 * and kind alone.
 */
#include "LineData.h"

CLineData::CLineData() : m_status(0), m_bInbound(0), m_lineNumber(0), m_connectedTo(0), m_lineType(0) {}

CLineData::CLineData(const CLineData& other) = default;

CLineData& CLineData::operator=(const CLineData& other) = default;

CLineData::~CLineData() = default;

bool CLineData::operator==(const CLineData& other) const
{
    return m_linePhoneNumber == other.m_linePhoneNumber && m_status == other.m_status &&
           m_bInbound == other.m_bInbound && m_lineNumber == other.m_lineNumber &&
           m_connectedTo == other.m_connectedTo && m_lineType == other.m_lineType &&
           m_callerNumber == other.m_callerNumber && m_callerName == other.m_callerName;
}

void CLineData::ResetCallerInfo()
{
    m_callerNumber.Empty();
    m_callerName.Empty();
    m_status = 0;
}

// Each case removes the ids left unused between blocks; the id is not checked against the ranges
// of its kind. VoIP id 61 becomes 21, then 21 - 2 * 2 - 8 = 9. PRI id 1001 becomes 201, then 201 -
// 68 * 2 - 32 = 33.
int CLineData::GetDisplayNumber() const
{
    int n = m_lineNumber;
    switch (m_lineType)
    {
    case 1: // VoIP ids 51..88 count like the CO ids 11..48
        n -= 40;
        [[fallthrough]];
    case 0: // blocks of eight ids per ten: 11..18 -> 1..8, 21..28 -> 9..16, ...
        return n - 2 * (n / 10) - 8;
    case 2: // PRI blocks of 32 channels per hundred: 901..932 -> 1..32, 1001..1032 -> 33..64, ...
        n -= 800;
        return n - 68 * (n / 100) - 32;
    default:
        return m_lineNumber;
    }
}
