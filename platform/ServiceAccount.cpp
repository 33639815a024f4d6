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
    std::vector<char> buffer(16384);
    struct group entry;
    struct group* found = nullptr;
    if (getgrnam_r(kGroupName, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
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
    gid_t gid;
    if (LookupGroup(gid))
        (void)!fchown(fd, static_cast<uid_t>(-1), gid);
    fchmod(fd, mode);
}

bool ShareWithGroup(const std::string& path, mode_t mode)
{
    gid_t gid;
    if (LookupGroup(gid))
        (void)!chown(path.c_str(), static_cast<uid_t>(-1), gid);
    return chmod(path.c_str(), mode) == 0;
}
} // namespace ServiceAccount
