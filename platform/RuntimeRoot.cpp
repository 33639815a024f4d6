#include "RuntimeRoot.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace RuntimeRoot
{
std::string Root()
{
    const char* env = std::getenv("HALVENDRIX_ROOT");
    std::string root = env && *env ? env : "/";
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    return root;
}

std::string Path(const std::string& relative)
{
    if (!relative.empty() && relative.front() == '/')
        return Root() + relative;
    return Root() + "/" + relative;
}

std::string InstallRoot()
{
    return Path("opt/halvendrix");
}

std::string CommunicationManagerDir()
{
    return InstallRoot() + "/Communication Manager";
}

std::string ConsoleDir()
{
    return InstallRoot() + "/Console";
}

std::string SoundsDir()
{
    return InstallRoot() + "/Sounds";
}

std::string LogsDir()
{
    return InstallRoot() + "/Logs";
}

std::string MachineRegistryFile()
{
    return Path("etc/halvendrix/registry.reg");
}

std::string UserRegistryFile()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg && *xdg)
        base = xdg;
    else
    {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : "/tmp") + "/.config";
    }
    return base + "/halvendrix/registry.reg";
}

std::string AllUsersProfileDir()
{
    const char* env = std::getenv("ALLUSERSPROFILE");
    if (env && *env)
        return env;
    return Path("var/lib/halvendrix");
}

std::string RuntimeDir()
{
    return Path("run/halvendrix");
}

std::string TrayDir()
{
    return RuntimeDir() + "/tray";
}

bool EnsureDirectory(const std::string& path, unsigned mode)
{
    if (path.empty())
        return false;
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0)
        EnsureDirectory(path.substr(0, slash), mode);
    if (mkdir(path.c_str(), mode) == 0 || errno == EEXIST)
        return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return false;
}
} // namespace RuntimeRoot
