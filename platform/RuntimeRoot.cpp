/*
 * Builds the paths of the installation and of the user's own folders from environment variables,
 * which are read afresh on each call. Machine-wide paths go through Path, which puts Root in
 * front; the user's registry file goes through UserFolder. EnsureDirectory alone creates anything
 * on disk.
 */
#include "RuntimeRoot.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RuntimeRoot
{
std::string Root()
{
    const char* env = std::getenv("HALVENDRIX_ROOT");
    std::string root = env && *env ? env : "/";
    // "/srv/test//" becomes "/srv/test" and "/" becomes "", so Path can add its own slash without
    // doubling it.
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

std::string UserFolder(const char* variable, const char* belowHome)
{
    const char* xdg = std::getenv(variable);
    // A relative value is passed over like an unset one, and HOME and the account's folder get the
    // same test.
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/" + belowHome;
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return std::string(found->pw_dir) + "/" + belowHome;
    return std::string();
}

std::string UserRegistryFile()
{
    std::string base = UserFolder("XDG_CONFIG_HOME", ".config");
    if (base.empty())
        base = "/tmp/.config";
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
    // The result is not needed here: when a parent is still missing, the mkdir below fails.
    if (slash != std::string::npos && slash > 0)
        EnsureDirectory(path.substr(0, slash), mode);
    // EEXIST means another process made the name since the first stat; the second stat tells a
    // folder from a file.
    if (mkdir(path.c_str(), mode) == 0 || errno == EEXIST)
        return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return false;
}
} // namespace RuntimeRoot
