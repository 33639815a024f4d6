// One call between two parties, as consoles receive it. The console server fills, copies and
// stores these records; the PBX link provides the type.
#pragma once

#include "CString.h"

#include <cstdint>

class CCallInfo
{
public:
    CCallInfo() = default;
    CCallInfo(const CCallInfo&) = default;
    CCallInfo& operator=(const CCallInfo&) = default;
    virtual ~CCallInfo() = default;

    // "CallInfo caller1: '0' caller2: '0' status: '0' CID no: '' CID name: '' conn type: '0'
    // active: '0' holdQueueActive: '0' initiator: '0'"
    CString Dump() const;

    int32_t m_caller1 = 0;
    int32_t m_caller2 = 0;
    int32_t m_status = 0; // ERelationshipStatus
    CString m_cidNumber;
    CString m_cidName;
    int32_t m_connectionType = 0; // ECallType
    bool m_bActive = false;
    bool m_bHoldQueueActive = false;
    int32_t m_initiator = 0;
    // The call's identity (SiteChange::CallSide::callId); a call with an outside line reports its
    // line's call identity instead while the line has one.
    CString m_callId;
};
