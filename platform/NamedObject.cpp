#include "NamedObject.h"

#include "RuntimeRoot.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NamedObject
{
std::string FileSafeName(const std::string& name)
{
    std::string rest = name;
    for (const char* prefix : {"Global\\", "Local\\"})
    {
        std::string p = prefix;
        if (rest.compare(0, p.size(), p) == 0)
        {
            rest.erase(0, p.size());
            break;
        }
    }
    std::string safe;
    for (unsigned char c : rest)
    {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                     c == '-' || (c == '.' && !safe.empty());
        if (plain)
            safe += static_cast<char>(c);
        else
        {
            static const char* const hex = "0123456789ABCDEF";
            safe += '%';
            safe += hex[c >> 4];
            safe += hex[c & 0xF];
        }
    }
    return safe;
}

std::string PathForName(const std::string& name, const std::string& suffix)
{
    std::string safe = FileSafeName(name);
    if (safe.empty())
        return std::string();
    return RuntimeRoot::RuntimeDir() + "/" + safe + suffix;
}

long HalvendrixGroup()
{
    struct group entry;
    struct group* found = nullptr;
    char buffer[4096];
    if (getgrnam_r("halvendrix", &entry, buffer, sizeof buffer, &found) != 0 || !found)
        return -1;
    return static_cast<long>(found->gr_gid);
}

bool EnsureRuntimeDir()
{
    std::string dir = RuntimeRoot::RuntimeDir();
    struct stat st;
    if (stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    if (!RuntimeRoot::EnsureDirectory(dir, 0775))
        return false;
    long group = HalvendrixGroup();
    if (group >= 0 && chown(dir.c_str(), static_cast<uid_t>(-1), static_cast<gid_t>(group)) == 0)
        chmod(dir.c_str(), 0775);
    return true;
}

void ApplyPermissions(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid())
        return;
    long group = HalvendrixGroup();
    if (group >= 0 && st.st_gid != static_cast<gid_t>(group))
        (void)fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(group));
    if ((st.st_mode & 07777) != 0660)
        (void)fchmod(fd, 0660);
}
} // namespace NamedObject
