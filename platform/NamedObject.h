// Files that stand for named kernel objects ("Global\\..." mutexes and events) in the runtime
// folder RuntimeRoot::RuntimeDir(), named as CNamedEvent::FileSafeName makes names file-safe.
#pragma once

#include <string>

namespace NamedObject
{
// The file for the named object: RuntimeDir() + "/" + file-safe name + suffix; "" for an empty
// name.
std::string PathForName(const std::string& name, const std::string& suffix);
// Creates the runtime folder when it is missing (mode 0775, group "halvendrix" where it exists).
bool EnsureRuntimeDir();
// Gives a file this process owns mode 0660 and the group "halvendrix" where that group exists,
// so that the service account and the administrators of the site share it and nobody else
// may open it.
void ApplyPermissions(int fd);
} // namespace NamedObject
