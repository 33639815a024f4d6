#include "NamedObject.h"

#include "NamedEvent.h"
#include "RuntimeRoot.h"
#include "ServiceAccount.h"

#include <sys/stat.h>
#include <unistd.h>

namespace NamedObject
{
std::string PathForName(const std::string& name, const std::string& suffix)
{
    std::string safe = CNamedEvent::FileSafeName(name);
    if (safe.empty())
        return std::string();
    return RuntimeRoot::RuntimeDir() + "/" + safe + suffix;
}

bool EnsureRuntimeDir()
{
    std::string dir = RuntimeRoot::RuntimeDir();
    struct stat st;
    if (stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    if (!RuntimeRoot::EnsureDirectory(dir, 0775))
        return false;
    ServiceAccount::ShareWithGroup(dir, 0775);
    return true;
}

void ApplyPermissions(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid())
        return;
    ServiceAccount::ShareWithGroup(fd, 0660);
}
} // namespace NamedObject
