/*
 * Holds an error text by value: an id is turned into its string when the exception is made, so
 * GetMessage does no lookup.
 */
#include "CPipeException.h"

#include "QwdStrings.h"

CPipeException::CPipeException(const CString& message) : m_strMessage(message)
{
}

CPipeException::CPipeException(UINT nStringId) : m_strMessage(QwdLoadString(nStringId))
{
}

CPipeException::CPipeException(const CPipeException& other) = default;

CPipeException& CPipeException::operator=(const CPipeException& other) = default;

CPipeException::~CPipeException() = default;

CString CPipeException::GetMessage() const
{
    return m_strMessage;
}
