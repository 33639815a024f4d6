// Files that stand for named kernel objects ("Global\\..." mutexes and events), named as
// CNamedEvent::FileSafeName makes names file-safe, and the folders that hold them:
//
//   RuntimeDir()  the service's own: its single-instance lock and pid file, and the tray events'
//                 state file and request socket (TrayEvents/TrayChannel.h). Only the service's
//                 user (and root) may create, replace or delete files in it (owner the service's
//                 user, mode 0755).
//   TrayDir()     the tray monitor's lock: root, the service's user and
//                 the administrators (group "halvendrix-admin", mode 3770: new files take the
//                 group, and nobody removes or replaces another account's file). Operators have
//                 no access.
#pragma once

#include <string>
#include <sys/types.h>

namespace NamedObject
{
// The file for the named object: folder (default RuntimeDir()) + "/" + file-safe name + suffix;
// "" for an empty name.
std::string PathForName(const std::string& name, const std::string& suffix, const std::string& folder = "");
// Creates the runtime folder when it is missing (mode 0755, this process's).
bool EnsureRuntimeDir();
// Creates the tray folder (and the runtime folder) when missing: mode 3770, group
// "halvendrix-admin" where it exists. A tray folder of this process's that has lost its group or
// mode (a service manager that gave the runtime folder's content to another group) gets them back.
bool EnsureTrayDir();
// Gives a file this process owns the mode, whatever the umask. (Its group is the one its folder
// passes on.)
void ApplyPermissions(int fd, mode_t mode);
} // namespace NamedObject
