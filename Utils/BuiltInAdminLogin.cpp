/*
 * Turns the machine's secret settings into a login through a chain of checks, each of which
 * returns early with its own problem code. The name and password are copied into the result only
 * after the last refusal, together with m_bValid, so a refused login carries neither.
 */
#include "BuiltInAdminLogin.h"

#include "MachineSecrets.h"

#include <cerrno>
#include <map>
#include <sys/stat.h>

CBuiltInAdminLogin ReadBuiltInAdminLogin(std::string& error)
{
    CBuiltInAdminLogin login;
    error.clear();
    const std::string path = GetBuiltInAdminLoginPath();
    std::map<std::string, std::string> values;
    if (!ReadSecretSettings(path, values, error))
    {
        // errno must be read straight after the failed call. For causes other than a missing file,
        // the text from ReadSecretSettings is kept.
        login.m_eProblem = errno == ENOENT ? CBuiltInAdminLogin::Missing : CBuiltInAdminLogin::Unreadable;
        if (login.m_eProblem == CBuiltInAdminLogin::Missing)
            error = path + " is missing: the built-in administrator login of this machine has not been made (\"" +
                    kMakeMachineSecretsCommand + "\", as root, makes it)";
        return login;
    }
    // operator[] yields an empty string for an absent key, so a missing line and an empty value
    // are handled alike.
    const std::string& user = values["UserName"];
    const std::string& password = values["Password"];
    if (user.empty() || password.empty())
    {
        login.m_eProblem = CBuiltInAdminLogin::Incomplete;
        error = path + ": the user name or the password is missing; \"" + kMakeMachineSecretsCommand +
                "\", as root, makes a new one";
        return login;
    }
    // One matching value is enough to refuse the pair.
    if (user == kFormerBuiltInAdminUserName || password == kFormerBuiltInAdminPassword)
    {
        login.m_eProblem = CBuiltInAdminLogin::Former;
        error = path + " holds the built-in administrator login of older versions, which is public; \"" +
                kMakeMachineSecretsCommand + "\", as root, makes a new one";
        return login;
    }
    struct stat info;
    // Mode 0644 triggers this warning, 0640 does not. Callers must test m_bValid, since error can
    // be filled for a valid login.
    if (stat(path.c_str(), &info) == 0 && (info.st_mode & S_IROTH))
        error =
            path + " can be read by every user; it should be readable only by root and the service's group";
    login.m_szUserName = user;
    login.m_szPassword = password;
    login.m_bValid = true;
    login.m_eProblem = CBuiltInAdminLogin::NoProblem;
    return login;
}
