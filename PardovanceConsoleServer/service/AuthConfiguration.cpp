/*
 * Answers login questions from two sources: the list of user permissions kept in memory, and the
 * built-in administrator login, which is read again at each question. Loading replaces the whole
 * list under m_permissionLock, and each query holds that lock while it searches and copies out
 * what it needs. Extension logins are decided by the list alone. The built-in login also needs a
 * peer address on this machine.
 */
#include "AuthConfiguration.h"

#include "BuiltInAdminLogin.h"
#include "Logger.h"
#include "ServerConfiguration.h"

#include <arpa/inet.h>
#include <cstring>
#include <mutex>
#include <set>

namespace
{
// Compares two texts in a time that does not depend on where they differ.
bool SameSecret(const CString& a, const CString& b)
{
    const std::string& x = a.str();
    const std::string& y = b.str();
    // Unequal lengths count as a difference from the start. Missing bytes are read as 0 below, so
    // otherwise a text and the same text with a zero byte appended would compare equal.
    unsigned char difference = x.size() == y.size() ? 0 : 1;
    size_t n = std::max(x.size(), y.size());
    for (size_t i = 0; i < n; ++i)
    {
        unsigned char cx = i < x.size() ? static_cast<unsigned char>(x[i]) : 0;
        unsigned char cy = i < y.size() ? static_cast<unsigned char>(y[i]) : 0;
        // The OR keeps every differing bit, so later equal bytes cannot hide an earlier mismatch:
        // 'a' (0x61) against 'c' (0x63) leaves 0x02. Leaving the loop early would make the time
        // depend on the position.
        difference |= cx ^ cy;
    }
    return difference == 0;
}

// Reads the built-in login; a problem with the setting is logged when it is new, not at every
// login attempt.
CBuiltInAdminLogin ReadLoginLoggingProblems()
{
    static std::mutex s_mutex;
    static std::string s_lastError;
    std::string error;
    CBuiltInAdminLogin login = ReadBuiltInAdminLogin(error);
    // The setting is read before the lock is taken: the mutex guards only the remembered error
    // text.
    std::lock_guard<std::mutex> lock(s_mutex);
    if (!error.empty() && error != s_lastError)
        PV_LOG_ERR << "Built-in administrator login: " << error;
    // A good read stores an empty text, so the same problem is logged again if it returns later.
    s_lastError = error;
    return login;
}
} // namespace

CAuthConfiguration::CAuthConfiguration()
{
    LoadPermissions();
}

CAuthConfiguration::CAuthConfiguration(const std::vector<CUserPermission>& permissions)
{
    LoadPermissions(permissions);
}

CAuthConfiguration::~CAuthConfiguration() = default;

void CAuthConfiguration::LoadPermissions()
{
    PV_TRACE("CAuthConfiguration::LoadPermissions");
    std::vector<CUserPermission> permissions;
    // The configuration lock and the permission lock are never held together.
    if (CServerConfiguration* configuration = CServerConfiguration::Instance())
        permissions = configuration->GetPermissions();
    LoadPermissions(permissions);
}

void CAuthConfiguration::LoadPermissions(const std::vector<CUserPermission>& permissions)
{
    PV_TRACE("CAuthConfiguration::LoadPermissions");
    // This pass only reports duplicates. They stay in the list, and FindEntry makes the first one
    // count by stopping there.
    std::set<std::string> seen;
    for (const CUserPermission& user : permissions)
        if (!seen.insert(user.m_szExtension.str()).second)
            PV_LOG_ERR << "The extension " << user.m_szExtension
                       << " has more than one user entry: only the first one counts";
    CSingleLock lock(&m_permissionLock, true);
    m_permissions = permissions;
}

// The caller must hold m_permissionLock for as long as it uses the result: the pointer leads into
// m_permissions, which a reload replaces.
const CUserPermission* CAuthConfiguration::FindEntry(const CString& extension) const
{
    for (const CUserPermission& user : m_permissions)
        if (user.m_szExtension == extension)
            return &user;
    return nullptr;
}

bool CAuthConfiguration::IsValidUser(const CString& extension)
{
    CSingleLock lock(&m_permissionLock, true);
    return FindEntry(extension) != nullptr;
}

bool CAuthConfiguration::GetPasswordForExtension(const CString& extension, CString& password)
{
    CSingleLock lock(&m_permissionLock, true);
    // Cleared first, so an unknown extension never leaves the caller with an earlier password. An
    // entry may itself have an empty password, so only the return value tells the two cases apart.
    password = CString();
    const CUserPermission* user = FindEntry(extension);
    if (!user)
        return false;
    password = user->m_szPassword;
    return true;
}

bool CAuthConfiguration::IsAdminUser(const CString& extension)
{
    CSingleLock lock(&m_permissionLock, true);
    const CUserPermission* user = FindEntry(extension);
    return user && user->m_bAdminRights;
}

ELoginCheck CAuthConfiguration::CheckLogin(const CString& extension, const CString& password, bool& bAdmin)
{
    CSingleLock lock(&m_permissionLock, true);
    // Set before any check, so both failure answers leave it false. Password and rights are read
    // under one lock and so come from the same loaded list.
    bAdmin = false;
    const CUserPermission* user = FindEntry(extension);
    if (!user)
        return LOGIN_UNKNOWN_EXTENSION;
    if (!SameSecret(user->m_szPassword, password))
        return LOGIN_WRONG_PASSWORD;
    bAdmin = user->m_bAdminRights;
    return LOGIN_ACCEPTED;
}

// Takes numeric addresses only; inet_pton resolves no names, so "localhost" gives false.
bool IsLoopbackAddress(const std::string& address)
{
    struct in_addr v4;
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    struct in6_addr v6;
    if (inet_pton(AF_INET6, address.c_str(), &v6) == 1)
    {
        if (IN6_IS_ADDR_LOOPBACK(&v6))
            return true;
        if (IN6_IS_ADDR_V4MAPPED(&v6))
            return v6.s6_addr[12] == 127;
    }
    return false;
}

bool IsBuiltInAdminUserName(const CString& userName)
{
    PV_TRACE("IsBuiltInAdminUserName");
    CBuiltInAdminLogin login = ReadLoginLoggingProblems();
    // Validity is tested first, so an unusable setting matches no user name.
    return login.m_bValid && userName == login.m_szUserName;
}

bool IsBuiltInAdminLogin(const CString& userName, const CString& password, const std::string& peerAddress)
{
    PV_TRACE("IsBuiltInAdminLogin");
    CBuiltInAdminLogin login = ReadLoginLoggingProblems();
    if (!login.m_bValid || userName != login.m_szUserName)
        return false;
    if (!SameSecret(password, login.m_szPassword))
        return false;
    // Checked last, so the refusal is logged only when name and password were both right.
    if (!IsLoopbackAddress(peerAddress))
    {
        PV_LOG_ERR << "The built-in administrator login is accepted only from this machine; refused from "
                   << peerAddress;
        return false;
    }
    return true;
}
