#include "NamedMutex.h"

#include "NamedObject.h"
#include "WinError.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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
} // namespace

CNamedMutex::CNamedMutex(const std::string& name)
{
    m_path = NamedObject::PathForName(name, ".lock");
    if (m_path.empty())
    {
        m_dwLastError = ERROR_INVALID_PARAMETER;
        return;
    }
    NamedObject::EnsureRuntimeDir();
    // A holder removes the file when it releases it: whoever opened the old file in between
    // finds it gone after locking and tries again with the new one.
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        int fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0660);
        if (fd < 0 && (errno == EACCES || errno == EPERM))
            fd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
        {
            m_dwLastError = ERROR_ACCESS_DENIED;
            return;
        }
        NamedObject::ApplyPermissions(fd);
        if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        {
            int error = errno;
            close(fd);
            m_dwLastError = error == EWOULDBLOCK ? ERROR_ALREADY_EXISTS : ERROR_ACCESS_DENIED;
            return;
        }
        struct stat held, current;
        if (fstat(fd, &held) == 0 && stat(m_path.c_str(), &current) == 0 && held.st_ino == current.st_ino &&
            held.st_dev == current.st_dev)
        {
            m_fd = fd;
            m_dwLastError = 0;
            return;
        }
        close(fd);
    }
    m_dwLastError = ERROR_ACCESS_DENIED;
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

bool CNamedMutex::IsHeldByAnyone(const std::string& name)
{
    std::string path = NamedObject::PathForName(name, ".lock");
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
