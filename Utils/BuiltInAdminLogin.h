// The built-in administrator login: the user name and password with which the administrator
// build logs in to the Communications Manager on the same machine. Both are a setting of the
// machine, the file "builtin-admin.conf" in the machine configuration folder (R/etc/halvendrix),
// readable only by root and the service's group:
//
//     # the built-in administrator login
//     UserName=5D1C3A77_9E02_4B8C_A6F1_0C4E2B9D7A31
//     Password=B84F0E26_3C7A_4D19_9B52_E7A1C60F8D4E
//
// Without the file both take their default values (the values above). A file that exists but
// cannot be read, or that lacks either line, gives no login at all, so that a changed secret never
// falls back to the well-known default.
#pragma once

#include "CString.h"

#include <string>

struct CBuiltInAdminLogin
{
    CString m_szUserName;
    CString m_szPassword;
    bool m_bValid = false; // false: no built-in login is accepted
};

inline constexpr const char* kBuiltInAdminDefaultUserName = "5D1C3A77_9E02_4B8C_A6F1_0C4E2B9D7A31";
inline constexpr const char* kBuiltInAdminDefaultPassword = "B84F0E26_3C7A_4D19_9B52_E7A1C60F8D4E";
// The file mode the setting is written with (scripts/make-root, the installation).
inline constexpr unsigned kBuiltInAdminFileMode = 0640;

// The path of the setting file under the runtime root.
std::string GetBuiltInAdminLoginPath();
// Reads the setting. error receives the reason when the file exists but gives no login, or a
// warning about the file's mode while the login is still valid.
CBuiltInAdminLogin ReadBuiltInAdminLogin(std::string& error);
