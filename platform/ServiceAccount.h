// The unprivileged account the Communications Manager runs as when installed as a system
// service. Its group also owns the objects that the service shares with the tray monitor and the
// administrator build (named events, lock files, the runtime folder).
#pragma once

#include <string>
#include <sys/types.h>

namespace ServiceAccount
{
constexpr const char* kUserName = "halvendrix";
constexpr const char* kGroupName = "halvendrix";

// The group id of kGroupName; false when the group does not exist.
bool LookupGroup(gid_t& gid);
// The user id of kUserName; false when the user does not exist.
bool LookupUser(uid_t& uid);

// Gives an open file to the service group (when it exists) and sets its mode. Failures to
// change the group are ignored (a process outside the group may not give files to it).
void ShareWithGroup(int fd, mode_t mode);
// The same for a path: group (when it exists) and mode; false when the mode could not be set.
bool ShareWithGroup(const std::string& path, mode_t mode);
} // namespace ServiceAccount
