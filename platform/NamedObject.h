// Files that stand for named kernel objects ("Global\\..." mutexes and events) in the runtime
// folder RuntimeRoot::RuntimeDir(). Names are made file-safe: a "Global\\" or "Local\\" prefix is
// dropped and every character other than letters, digits, ".", "_" and "-" is written as %XX.
#pragma once

#include <string>

namespace NamedObject
{
// The file for the named object: RuntimeDir() + "/" + file-safe name + suffix; "" for an empty
// name.
std::string PathForName(const std::string& name, const std::string& suffix);
std::string FileSafeName(const std::string& name);
// Creates the runtime folder when it is missing (mode 0775, group "halvendrix" where it exists).
bool EnsureRuntimeDir();
// Gives a file this process owns mode 0660 and the group "halvendrix" where that group exists,
// so that the service account and the administrators of the site share it and nobody else
// may open it.
void ApplyPermissions(int fd);
// The id of the group "halvendrix", or -1 when there is none.
long HalvendrixGroup();
} // namespace NamedObject
