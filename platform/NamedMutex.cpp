#include "NamedMutex.h"

#include "NamedObject.h"
#include "RuntimeRoot.h"
#include "ServiceAccount.h"
#include "WinError.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{
// True when /proc/locks lists an flock on the file; unknown (false, ok false) when it cannot be
// read.
bool ListedInProcLocks(const struct stat& st, bool& ok)
{
    std::ifstream locks("/proc/locks");
    ok = locks.is_open();
    std::string line;
    while (std::getline(locks, line))
    {
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiters are marked "->".
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, where;
        fields >> number >> kind;
        if (kind == "->" || kind != "FLOCK")
            continue;
        fields >> mode >> access >> pid >> where;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3)
            continue;
        if (inode == st.st_ino && major == major(st.st_dev) && minor == minor(st.st_dev))
            return true;
    }
    return false;
}

// An account whose held lock file is one of our own instances: this process's, root's (a program
// started by hand as root) and the service's user's.
bool IsTrustedOwner(uid_t uid)
{
    uid_t service;
    return uid == geteuid() || uid == 0 || (ServiceAccount::LookupUser(service) && uid == service);
}

// Removes the file at path when it is still the one described by seen; false when it is not, or
// when this process may not remove it.
bool RemoveIfSame(const std::string& path, const struct stat& seen)
{
    struct stat now;
    if (lstat(path.c_str(), &now) != 0 || now.st_ino != seen.st_ino || now.st_dev != seen.st_dev)
        return false;
    return unlink(path.c_str()) == 0;
}
} // namespace

CNamedMutex::CNamedMutex(const std::string& name, const std::string& folder, mode_t mode)
{
    m_path = NamedObject::PathForName(name, ".lock", folder);
    if (m_path.empty())
    {
        m_dwLastError = ERROR_INVALID_PARAMETER;
        return;
    }
    if (folder.empty())
        NamedObject::EnsureRuntimeDir();
    else if (folder == RuntimeRoot::TrayDir())
        NamedObject::EnsureTrayDir();
    else
        RuntimeRoot::EnsureDirectory(folder, 0770);

    // A holder removes the file when it releases it, and a file that is not ours is replaced where
    // we may: whoever opened the old file in between finds it gone after locking and tries again.
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        // Not blocking: a FIFO planted under the name must not hold the opener.
        int fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode);
        struct stat st;
        if (fd < 0)
        {
            int error = errno;
            if (error != EACCES && error != EPERM && error != ELOOP && error != EISDIR)
                {
                    Fail(error);
                    return;
                }
            // A file this process may not open (another account's, a link, a folder).
            if (lstat(m_path.c_str(), &st) != 0)
            {
                if (errno == ENOENT)
                    continue;
                {
                    Fail(error);
                    return;
                }
            }
            bool known = false;
            bool held = ListedInProcLocks(st, known);
            if (held && IsTrustedOwner(st.st_uid))
            {
                m_dwLastError = ERROR_ALREADY_EXISTS;
                return;
            }
            if (known && RemoveIfSame(m_path, st))
                continue;
            if (held)
            {
                m_dwLastError = ERROR_ALREADY_EXISTS;
                return;
            }
            {
                Fail(error);
                return;
            }
        }
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        {
            int error = errno ? errno : EINVAL;
            close(fd);
            if (lstat(m_path.c_str(), &st) == 0 && RemoveIfSame(m_path, st))
                continue;
            {
                Fail(error);
                return;
            }
        }
        // A file of another account's, or one with another name elsewhere (a hard link put under
        // the name, to any file of this account's): never re-moded, replaced below.
        bool foreign = st.st_uid != geteuid() || st.st_nlink != 1;
        if (!foreign)
            NamedObject::ApplyPermissions(fd, mode);
        if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        {
            int error = errno;
            close(fd);
            if (error != EWOULDBLOCK)
                {
                    Fail(error);
                    return;
                }
            // Held: by one of our instances, or by another account on a file of its own.
            if (!IsTrustedOwner(st.st_uid) && RemoveIfSame(m_path, st))
                continue;
            m_dwLastError = ERROR_ALREADY_EXISTS;
            return;
        }
        // Held by us now. Another account's file is replaced by one of our own where we may
        // (nobody else can be removing it meanwhile: that takes this very lock).
        if (foreign && RemoveIfSame(m_path, st))
        {
            close(fd);
            continue;
        }
        struct stat current;
        if (stat(m_path.c_str(), &current) == 0 && st.st_ino == current.st_ino && st.st_dev == current.st_dev)
        {
            m_fd = fd;
            m_dwLastError = 0;
            return;
        }
        close(fd);
    }
    Fail(EAGAIN);
}

void CNamedMutex::Fail(int error)
{
    m_dwLastError = ERROR_ACCESS_DENIED;
    m_errorText = "cannot use the lock file " + m_path + ": " + std::strerror(error);
}

CNamedMutex::~CNamedMutex()
{
    Release();
}

void CNamedMutex::Release()
{
    if (m_fd < 0)
        return;
    // Removed while still held, so that nobody takes the old file after us.
    unlink(m_path.c_str());
    close(m_fd);
    m_fd = -1;
}

bool CNamedMutex::IsHeldByAnyone(const std::string& name, const std::string& folder)
{
    std::string path = NamedObject::PathForName(name, ".lock", folder);
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return false;
    bool ok = false;
    bool held = ListedInProcLocks(st, ok);
    if (ok)
        return held;
    // Without /proc/locks: a shared lock that cannot be had means somebody holds it.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == EACCES; // not ours to open: counted as held, as the creator's check does
    held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}
