// The exception thrown by reading and writing the configuration document: one message text.
#pragma once

#include "CString.h"

class CPVConfigException
{
public:
    explicit CPVConfigException(const CString& message) : m_szMessage(message) {}
    CString GetMessage() const { return m_szMessage; }

private:
    CString m_szMessage;
};
