/*
 * Looks up the service's accounts, hands files to their groups, and decides under which account a
 * process started by root goes on. TakeServiceAccountIfRoot either keeps root for a root folder
 * that passes IsRootsAlone, or switches for good to the named account, or refuses. It changes the
 * whole process, so it has to run before files are opened.
 */
#include "ServiceAccount.h"

#include "RuntimeRoot.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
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
    // The mode is set after the group, because a change of group can clear the set-id bits that
    // the mode may ask for.
    fchmod(fd, mode);
}

bool ShareWithGroup(const std::string& path, mode_t mode, const char* group)
{
    gid_t gid;
    if (LookupGroup(group, gid))
        (void)!chown(path.c_str(), static_cast<uid_t>(-1), gid);
    return chmod(path.c_str(), mode) == 0;
}

namespace
{
// Whether the folder is root's alone: root owns it and nobody else may write it, and each folder
// above it is root's and either written by root alone or sticky (so nobody renames what root has
// in it).
bool IsRootsAlone(const std::string& folder)
{
    char resolved[PATH_MAX];
    // Links are resolved first, so the loop below climbs the real parents and not those of a
    // link's name.
    if (!realpath(folder.c_str(), resolved))
        return false;
    std::string path = resolved;
    if (path == "/")
        return false; // the machine's own root, whatever name led to it
    struct stat st;
    // No write bit for group or others: 0755 passes, 0775 does not.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0 || (st.st_mode & 022) != 0)
        return false;
    // For "/srv/demo" this checks "/srv" and then "/". A parent that others may write passes with
    // the sticky bit, as with mode 1777.
    while (path != "/")
    {
        const size_t slash = path.find_last_of('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
        if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0 ||
            ((st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0))
            return false;
    }
    return true;
}
} // namespace

ERootStart TakeServiceAccountIfRoot(std::string& message, const char* userName)
{
    // Root as either the real or the effective user counts, since a process with one of them could
    // regain the other.
    if (geteuid() != 0 && getuid() != 0)
        return ERootStart::NotRoot;
    const std::string root = RuntimeRoot::Root();
    // An empty root stands for "/", which never qualifies.
    if (!root.empty() && IsRootsAlone(root))
    {
        message = "started as root under " + root + ", which root alone may write: it runs as root";
        return ERootStart::OwnRoot;
    }
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (getpwnam_r(userName, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    {
        message = std::string("started as root, and there is no account ") + userName +
                  " to run as: its folders are that account's, and root does not write in them. Start it as " +
                  userName + " (as its systemd unit does)";
        return ERootStart::Refused;
    }
    const uid_t uid = found->pw_uid;
    const gid_t gid = found->pw_gid;
    if (uid == 0)
    {
        message = std::string("started as root, and the account ") + userName + " is root";
        return ERootStart::Refused;
    }
    // Its supplementary groups first (the administrators' among them), then its group, then its
    // user: after that nothing of root's is left to take back.
    if (initgroups(userName, gid) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0)
    {
        message = std::string("started as root, and it could not become ") + userName + ": " + strerror(errno);
        return ERootStart::Refused;
    }
    // The switch is tested by trying to undo it: setuid(0) has to fail, and the effective ids have
    // to be the account's.
    if (setuid(0) == 0 || geteuid() != uid || getegid() != gid)
    {
        message = std::string("started as root, and it could not become ") + userName + " for good";
        return ERootStart::Refused;
    }
    // RuntimeRoot::UserFolder reads HOME, so without this the per-user paths would still lead to
    // root's home.
    setenv("HOME", found->pw_dir, 1);
    message = std::string("started as root: it runs as ") + userName;
    return ERootStart::TookServiceAccount;
}

bool IsAdministrator()
{
    gid_t admin;
    // The order matters: admin holds a value only after LookupGroup has succeeded, so the
    // comparison with it comes last.
    if (geteuid() == 0 || !LookupGroup(kAdminGroupName, admin) || getegid() == admin)
        return true;
    // A size of 0 asks for the number of supplementary groups alone; the second call fills the
    // list. If that call fails, count is -1, the loop does not run and the answer is false.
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
