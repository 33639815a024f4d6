#include "NamedObject.h"

#include "NamedEvent.h"
#include "RuntimeRoot.h"
#include "ServiceAccount.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NamedObject
{
std::string PathForName(const std::string& name, const std::string& suffix, const std::string& folder)
{
    std::string safe = CNamedEvent::FileSafeName(name);
    if (safe.empty())
        return std::string();
    return (folder.empty() ? RuntimeRoot::RuntimeDir() : folder) + "/" + safe + suffix;
}

bool EnsureRuntimeDir()
{
    std::string dir = RuntimeRoot::RuntimeDir();
    struct stat st;
    if (stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    return RuntimeRoot::EnsureDirectory(dir, 0755);
}

bool EnsureTrayDir()
{
    EnsureRuntimeDir();
    std::string dir = RuntimeRoot::TrayDir();
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0)
    {
        // Made for this account alone; the administrators' group and the mode come below, so
        // that the group it would first take on never has a moment's access.
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (lstat(dir.c_str(), &st) != 0)
            return false;
    }
    if (!S_ISDIR(st.st_mode))
        return false;
    if (st.st_uid != geteuid())
        return true; // root's or the service's: theirs to keep right
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    gid_t admin;
    if (ServiceAccount::LookupGroup(ServiceAccount::kAdminGroupName, admin) && st.st_gid != admin)
        (void)!fchown(fd, static_cast<uid_t>(-1), admin);
    bool ok = (st.st_mode & 07777) == 03770 || fchmod(fd, 03770) == 0;
    close(fd);
    return ok;
}

void ApplyPermissions(int fd, mode_t mode)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid())
        return;
    fchmod(fd, mode);
}
} // namespace NamedObject
