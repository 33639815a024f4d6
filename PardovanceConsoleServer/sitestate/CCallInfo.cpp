/*
 * Renders a call record as one line of text, with status and connection type as plain numbers;
 * m_callId is left out.
 */
#include "CCallInfo.h"

#include <sstream>

CString CCallInfo::Dump() const
{
    std::ostringstream text;
    text << "CallInfo caller1: '" << m_caller1 << "' caller2: '" << m_caller2 << "' status: '" << m_status
         << "' CID no: '" << m_cidNumber << "' CID name: '" << m_cidName << "' conn type: '"
         << m_connectionType << "' active: '" << (m_bActive ? 1 : 0) << "' holdQueueActive: '"
         << (m_bHoldQueueActive ? 1 : 0) << "' initiator: '" << m_initiator << "'";
    return CString(text.str());
}
