// A reply handed to a request's callback; created by the loop thread of the link, owned and deleted by the
// callback.
#pragma once

#include "CPVMessage.h"

#include <cstdint>

class CPVMessageResponse
{
public:
    explicit CPVMessageResponse(const CPVMessage& message)
        : m_messageId(message.m_messageId), m_messageLength(message.m_messageLength),
          m_messageData(message.m_messageData)
    {
    }

    int m_messageId;
    int m_messageLength;
    CString m_messageData;
    int m_nContextId = -1;
    uintptr_t m_pContextData = 0;
};
