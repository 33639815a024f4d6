// Console authentication: CAuthConfiguration holds the copy of the user permissions that console
// logins are checked against (held by the console connection server), and the built-in
// administrator login of the administrator build is recognised here.
//
// A login names an extension and a password. The entry that decides is the first entry of the
// extension in the permission list: its password is compared, and its administrator right is the
// user's. Extensions are compared as texts, exactly and in full.
#pragma once

#include "CString.h"
#include "PVConfiguration.h"
#include "Sync.h"

#include <string>
#include <vector>

enum ELoginCheck
{
    LOGIN_ACCEPTED = 0,
    LOGIN_UNKNOWN_EXTENSION = 1,
    LOGIN_WRONG_PASSWORD = 2,
};

class CAuthConfiguration
{
public:
    // Starts from the given permissions (the console server's configuration's, or a test's).
    explicit CAuthConfiguration(const std::vector<CUserPermission>& permissions);
    virtual ~CAuthConfiguration();

    // Replaces the permission list by a copy of the configuration's list (after options were
    // saved). Duplicate extensions are logged: only the first entry of each counts.
    void LoadPermissions(const std::vector<CUserPermission>& permissions);

    bool IsValidUser(const CString& extension);
    // The password of the extension's entry; false (and an empty text) when there is none.
    bool GetPasswordForExtension(const CString& extension, CString& password);
    // The administrator right of the extension's entry; false when there is none.
    bool IsAdminUser(const CString& extension);
    // The whole check of a console login; bAdmin receives the right of the entry that was checked
    // (false unless the login is accepted).
    ELoginCheck CheckLogin(const CString& extension, const CString& password, bool& bAdmin);

private:
    // The extension's deciding entry, or null; called with the permission lock held.
    const CUserPermission* FindEntry(const CString& extension) const;

    std::vector<CUserPermission> m_permissions;
    CMutex m_permissionLock;
};

// The built-in administrator login is read once (LoadBuiltInAdminLogin, at start) and then again
// only when its file changed, which is looked at no more than once per check interval (a second
// by default; tests make it 0 to see every change at once).
void LoadBuiltInAdminLogin();
void SetBuiltInAdminLoginCheckInterval(unsigned nMs);
// True only for the built-in administrator login (the machine's setting, see
// BuiltInAdminLogin.h) coming from a loopback address of this machine: the administrator build
// runs beside the service. peerAddress is the console's address as text ("127.0.0.1", "::1").
bool IsBuiltInAdminLogin(const CString& userName, const CString& password, const std::string& peerAddress);
// True when the user name is the built-in administrator login's user name (for the lists of
// connected users, where no password is at hand).
bool IsBuiltInAdminUserName(const CString& userName);
// True for 127.0.0.0/8, ::1 and IPv4-mapped loopback addresses.
bool IsLoopbackAddress(const std::string& address);
