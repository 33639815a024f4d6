// One console user of the Communications Manager's options: the extension that is the login
// name, the password (empty unless an administrator typed a new one) and the administrator right.
#pragma once

#include "CString.h"

class CUser
{
public:
    CUser() = default;
    CUser(const CString& name, const CString& password, bool administrator)
        : m_name(name), m_password(password), m_bAdministrator(administrator)
    {
    }

    CString GetName() const { return m_name; }
    CString GetPassword() const { return m_password; }
    bool IsAdmin() const { return m_bAdministrator; }
    void SetPassword(const CString& password) { m_password = password; }

private:
    CString m_name;
    CString m_password;
    bool m_bAdministrator = false;
};
