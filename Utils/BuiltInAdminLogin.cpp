#include "BuiltInAdminLogin.h"

#include "RuntimeRoot.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

std::string GetBuiltInAdminLoginPath()
{
    return RuntimeRoot::Path("/etc/halvendrix/builtin-admin.conf");
}

namespace
{
std::string Trim(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}
} // namespace

CBuiltInAdminLogin ReadBuiltInAdminLogin(std::string& error)
{
    CBuiltInAdminLogin login;
    error.clear();
    const std::string path = GetBuiltInAdminLoginPath();
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
    {
        if (errno != ENOENT)
        {
            error = path + ": " + std::strerror(errno);
            return login;
        }
        login.m_szUserName = kBuiltInAdminDefaultUserName;
        login.m_szPassword = kBuiltInAdminDefaultPassword;
        login.m_bValid = true;
        return login;
    }

    std::ifstream in(path);
    if (!in)
    {
        error = path + ": " + std::strerror(errno);
        return login;
    }
    bool hasUser = false, hasPassword = false;
    std::string line;
    while (std::getline(in, line))
    {
        line = Trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string key = Trim(line.substr(0, equals));
        std::string value = Trim(line.substr(equals + 1));
        if (key == "UserName")
        {
            login.m_szUserName = value;
            hasUser = true;
        }
        else if (key == "Password")
        {
            login.m_szPassword = value;
            hasPassword = true;
        }
    }
    if (!hasUser || !hasPassword || login.m_szUserName.IsEmpty() || login.m_szPassword.IsEmpty())
    {
        error = path + ": the user name or the password is missing";
        login.m_szUserName = CString();
        login.m_szPassword = CString();
        return login;
    }
    if (info.st_mode & S_IROTH)
        error =
            path + " can be read by every user; it should be readable only by root and the service's group";
    login.m_bValid = true;
    return login;
}
