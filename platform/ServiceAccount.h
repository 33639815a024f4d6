// The accounts of an installed site. The Communications Manager runs as the unprivileged user
// "halvendrix" when installed as a system service. The group "halvendrix" holds the operators: it
// owns what the consoles share (their settings and databases). The group "halvendrix-admin" holds
// the administrators and the service's user: it alone may read the daemon's secrets and options and
// use the tray events, so that an operator is never an administrator by being an operator. The
// runtime folder is the service's user's own.
#pragma once

#include <string>
#include <sys/types.h>

namespace ServiceAccount
{
constexpr const char* kUserName = "halvendrix";
constexpr const char* kGroupName = "halvendrix";
constexpr const char* kAdminGroupName = "halvendrix-admin";

// The group id of kGroupName (or of the group named); false when the group does not exist.
bool LookupGroup(gid_t& gid);
bool LookupGroup(const char* name, gid_t& gid);
// The user id of kUserName; false when the user does not exist.
bool LookupUser(uid_t& uid);

// Gives an open file to the service group (when it exists) and sets its mode. Failures to
// change the group are ignored (a process outside the group may not give files to it).
void ShareWithGroup(int fd, mode_t mode);
// The same for a path: group (when it exists) and mode; false when the mode could not be set.
bool ShareWithGroup(const std::string& path, mode_t mode);
// The same with the group named (kGroupName or kAdminGroupName).
void ShareWithGroup(int fd, mode_t mode, const char* group);
bool ShareWithGroup(const std::string& path, mode_t mode, const char* group);

// What the Communications Manager does when root starts it, before it opens a file or folder of
// the installation (TakeServiceAccountIfRoot): the folders it writes belong to the service's
// account, which may put a link or a file of its own at any name in them; root must never write
// through such a name.
//   - not root: nothing;
//   - root, with HALVENDRIX_ROOT naming a root folder other than "/" that root owns and nobody else
//     may write (nor, without the sticky bit, any folder above it; a test's or the demo's): root
//     stays, as no other account can reach a name below it;
//   - else root takes the service's account: its groups, its group, then its user, for good (and
//     HOME becomes the account's own); a step that fails refuses the start;
//   - where that account does not exist, the start is refused.
enum class ERootStart
{
    NotRoot,
    OwnRoot,
    TookServiceAccount,
    Refused,
};
// message says what was done, or why the start is refused. userName is the service's account
// (kUserName but for tests).
ERootStart TakeServiceAccountIfRoot(std::string& message, const char* userName = kUserName);

// Whether this process acts for an administrator: root, or a member of kAdminGroupName (as its
// effective or a supplementary group). True as well where that group does not exist (a machine
// without the installed packages, where the files' owners alone guard them).
bool IsAdministrator();
} // namespace ServiceAccount
