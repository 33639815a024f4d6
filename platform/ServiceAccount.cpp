#include "ServiceAccount.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ServiceAccount
{
bool LookupGroup(gid_t& gid)
{
    return LookupGroup(kGroupName, gid);
}

bool LookupGroup(const char* name, gid_t& gid)
{
    std::vector<char> buffer(16384);
    struct group entry;
    struct group* found = nullptr;
    if (getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    gid = found->gr_gid;
    return true;
}

bool LookupUser(uid_t& uid)
{
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (getpwnam_r(kUserName, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    uid = found->pw_uid;
    return true;
}

void ShareWithGroup(int fd, mode_t mode)
{
    ShareWithGroup(fd, mode, kGroupName);
}

bool ShareWithGroup(const std::string& path, mode_t mode)
{
    return ShareWithGroup(path, mode, kGroupName);
}

void ShareWithGroup(int fd, mode_t mode, const char* group)
{
    gid_t gid;
    if (LookupGroup(group, gid))
        (void)!fchown(fd, static_cast<uid_t>(-1), gid);
    fchmod(fd, mode);
}

bool ShareWithGroup(const std::string& path, mode_t mode, const char* group)
{
    gid_t gid;
    if (LookupGroup(group, gid))
        (void)!chown(path.c_str(), static_cast<uid_t>(-1), gid);
    return chmod(path.c_str(), mode) == 0;
}

bool IsAdministrator()
{
    gid_t admin;
    if (geteuid() == 0 || !LookupGroup(kAdminGroupName, admin) || getegid() == admin)
        return true;
    int count = getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    count = getgroups(count, groups.data());
    for (int i = 0; i < count; ++i)
        if (groups[static_cast<size_t>(i)] == admin)
            return true;
    return false;
}
} // namespace ServiceAccount
