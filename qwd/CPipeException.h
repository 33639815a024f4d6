// The error of a sound pipe: a message text for the user.
#pragma once

#include "CString.h"
#include "WinTypes.h"

class CPipeException
{
public:
    explicit CPipeException(const CString& message);
    // The message is the library's string with that id.
    explicit CPipeException(UINT nStringId);
    CPipeException(const CPipeException& other);
    CPipeException& operator=(const CPipeException& other);
    virtual ~CPipeException();

    CString GetMessage() const;

private:
    CString m_strMessage;
};
