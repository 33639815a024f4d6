// The built-in administrator login: the user name and password with which the administrator
// build logs in to the Communications Manager on the same machine. Both are a secret of the
// machine, the file "builtin-admin.conf" in the machine configuration folder (R/etc/halvendrix),
// readable only by root and the service's group (MachineSecrets.h):
//
//     # the built-in administrator login
//     UserName=<36 characters in GUID form>
//     Password=<36 characters in GUID form>
//
// The values are random, made per machine. Without the file there is no built-in login at all, and
// neither is there with a file that cannot be read, that lacks either line, or that still holds the
// values which were once compiled into the programs: those are public.
#pragma once

#include "CString.h"

#include <string>

struct CBuiltInAdminLogin
{
    // Why there is no login.
    enum EProblem
    {
        NoProblem,
        Missing,    // no file
        Unreadable, // the file cannot be read (most often: the account is not in the group)
        Incomplete, // a line or a value is missing
        Former,     // the public values of older versions
    };
    CString m_szUserName;
    CString m_szPassword;
    bool m_bValid = false; // false: no built-in login is accepted
    EProblem m_eProblem = Missing;
};

// The values that older versions compiled into every program. They are public, and refused.
inline constexpr const char* kFormerBuiltInAdminUserName = "5D1C3A77_9E02_4B8C_A6F1_0C4E2B9D7A31";
inline constexpr const char* kFormerBuiltInAdminPassword = "B84F0E26_3C7A_4D19_9B52_E7A1C60F8D4E";

// Reads the setting. error receives the reason when it gives no login, or a warning about the
// file's mode while the login is still valid.
CBuiltInAdminLogin ReadBuiltInAdminLogin(std::string& error);
