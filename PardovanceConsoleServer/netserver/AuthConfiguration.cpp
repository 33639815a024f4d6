/*
 * Decides console logins along two separate paths. Extension logins are checked against a copy of
 * the permission list, guarded by m_permissionLock, in which FindEntry picks the first match. The
 * built-in administrator login comes from one process-wide cache with a mutex of its own, which
 * reads the file again only when its stat stamp has changed. LoadPermissions replaces the list,
 * and LoadBuiltInAdminLogin makes the cache look at its file at once.
 */
#include "AuthConfiguration.h"

#include "BuiltInAdminLogin.h"
#include "Logger.h"
#include "MachineSecrets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <sys/stat.h>

namespace
{
// Compares two texts in a time that does not depend on where they differ.
bool SameSecret(const CString& a, const CString& b)
{
    const std::string& x = a.str();
    const std::string& y = b.str();
    // Unequal lengths count as a difference from the start. The loop pads the shorter text with
    // zeros, so a text and the same text with a zero byte added would otherwise compare equal.
    unsigned char difference = x.size() == y.size() ? 0 : 1;
    size_t n = std::max(x.size(), y.size());
    // Runs to the end of the longer text and gathers differences with OR. Leaving at the first
    // mismatch would make the time show how many leading characters were right.
    for (size_t i = 0; i < n; ++i)
    {
        unsigned char cx = i < x.size() ? static_cast<unsigned char>(x[i]) : 0;
        unsigned char cy = i < y.size() ? static_cast<unsigned char>(y[i]) : 0;
        difference |= cx ^ cy;
    }
    return difference == 0;
}

// The built-in login as last read. The file is read at the first use and again only when it
// changed: whether it did is looked at (one stat of the file) at most once per check interval, so
// that a console's requests and logins never read a file. A problem with the setting is logged
// when it is new, not at every login attempt.
class CBuiltInLoginCache
{
public:
    CBuiltInAdminLogin Get(bool bForceCheck)
    {
        // Held through the stat and the read, so callers arriving together wait for one read and
        // then share its result.
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::string path = GetBuiltInAdminLoginPath();
        const int64_t nNow = NowMs();
        // With the default 1000 ms and a last check at 5000, a call at 5999 gets the cached login
        // and one at 6000 looks at the file. A changed path is looked at without waiting.
        const bool bDue = bForceCheck || !m_bLoaded || path != m_path || nNow - m_nLastCheckMs >= m_nCheckIntervalMs;
        if (!bDue)
            return m_login;
        m_nLastCheckMs = nNow;
        // The stamp is taken before the read. If the file changes in between, the new content is
        // kept under the old stamp and the next check reads it again; the other order could keep
        // old content under the new stamp.
        SStamp stamp = StampOf(path);
        if (m_bLoaded && path == m_path && stamp == m_stamp)
            return m_login;
        std::string error;
        m_login = ReadBuiltInAdminLogin(error);
        m_path = path;
        m_stamp = stamp;
        m_bLoaded = true;
        if (!error.empty() && error != m_lastError)
            PV_LOG_ERR << "Built-in administrator login: " << error;
        // A read without an error empties this, so a problem that goes away and comes back is
        // logged again.
        m_lastError = error;
        return m_login;
    }

    void SetCheckInterval(unsigned nMs)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nCheckIntervalMs = nMs;
    }

private:
    // What tells a changed file: its identity, size, times and mode (a missing file is all zero).
    struct SStamp
    {
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        int64_t mtimeNs = 0;
        int64_t ctimeNs = 0;
        mode_t mode = 0;
        // The errno of a failed stat, where the other fields stay zero. It makes a change from
        // "missing" (ENOENT) to "not reachable" (EACCES) count as a changed file.
        int error = 0;
        bool operator==(const SStamp&) const = default;
    };

    static SStamp StampOf(const std::string& path)
    {
        SStamp stamp;
        struct stat info;
        if (stat(path.c_str(), &info) != 0)
        {
            stamp.error = errno;
            return stamp;
        }
        stamp.dev = info.st_dev;
        stamp.ino = info.st_ino;
        stamp.size = info.st_size;
        // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005. Widening comes
        // before the multiplication so that it is done in 64 bits.
        stamp.mtimeNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        stamp.ctimeNs = static_cast<int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
        stamp.mode = info.st_mode;
        return stamp;
    }

    static int64_t NowMs()
    {
        // A steady clock, so setting the machine's time neither delays nor hastens the next check.
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    std::mutex m_mutex;
    bool m_bLoaded = false;
    std::string m_path;
    SStamp m_stamp;
    int64_t m_nLastCheckMs = 0;
    int64_t m_nCheckIntervalMs = 1000;
    CBuiltInAdminLogin m_login;
    std::string m_lastError;
};

CBuiltInLoginCache& BuiltInLoginCache()
{
    static CBuiltInLoginCache s_cache;
    return s_cache;
}

CBuiltInAdminLogin ReadLoginLoggingProblems()
{
    return BuiltInLoginCache().Get(false);
}
} // namespace

CAuthConfiguration::CAuthConfiguration(const std::vector<CUserPermission>& permissions)
{
    LoadPermissions(permissions);
}

CAuthConfiguration::~CAuthConfiguration() = default;

void CAuthConfiguration::LoadPermissions(const std::vector<CUserPermission>& permissions)
{
    PV_TRACE("CAuthConfiguration::LoadPermissions");
    // Duplicates are looked for in the caller's list before the lock is taken, so logins wait only
    // for the copy. They are only logged and stay in the list; FindEntry passes over them by
    // stopping at the first match.
    std::set<std::string> seen;
    for (const CUserPermission& user : permissions)
        if (!seen.insert(user.m_szExtension.str()).second)
            PV_LOG_ERR << "The extension " << user.m_szExtension
                       << " has more than one user entry: only the first one counts";
    CSingleLock lock(&m_permissionLock, true);
    m_permissions = permissions;
}

// The pointer leads into m_permissions and is good only until LoadPermissions replaces the list,
// so callers copy what they need before they release the lock.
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
    // One lock spans the look-up, the password and the right, so all come from the same entry even
    // if LoadPermissions runs meanwhile. Separate calls to GetPasswordForExtension and IsAdminUser
    // would not give that.
    CSingleLock lock(&m_permissionLock, true);
    bAdmin = false;
    const CUserPermission* user = FindEntry(extension);
    if (!user)
        return LOGIN_UNKNOWN_EXTENSION;
    if (!SameSecret(user->m_szPassword, password))
        return LOGIN_WRONG_PASSWORD;
    bAdmin = user->m_bAdminRights;
    return LOGIN_ACCEPTED;
}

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
    // Text that parses as neither kind, such as an empty text or a host name, counts as not
    // loopback.
    return false;
}

void LoadBuiltInAdminLogin()
{
    // Forcing skips only the check interval; a file whose stamp is unchanged is still not read
    // again.
    BuiltInLoginCache().Get(true);
}

void SetBuiltInAdminLoginCheckInterval(unsigned nMs)
{
    BuiltInLoginCache().SetCheckInterval(nMs);
}

bool IsBuiltInAdminUserName(const CString& userName)
{
    PV_TRACE("IsBuiltInAdminUserName");
    CBuiltInAdminLogin login = ReadLoginLoggingProblems();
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
    // Tested last, so the refusal is logged only when name and password were right and just the
    // address was not.
    if (!IsLoopbackAddress(peerAddress))
    {
        PV_LOG_ERR << "The built-in administrator login is accepted only from this machine; refused from "
                   << peerAddress;
        return false;
    }
    return true;
}
