/*
 * Starts programs and passes documents to the desktop tools xdg-open and lp. The document
 * functions go through HandToTool, which checks the target before spawning and turns the outcome
 * into a SHELL_ code.
 */
#include "ShellUtil.h"

#include "Process.h"

#include <sys/stat.h>

namespace
{
bool IsUrl(const std::string& target)
{
    size_t colon = target.find("://");
    return colon != std::string::npos && colon > 0 && target.find('/') > colon;
}

// Hands the file to a desktop tool as one argument. A name that starts with "-" is made
// "./-..." so that the tool cannot take it for an option.
int HandToTool(const char* tool, const std::string& target, bool allowUrl, pid_t* owned = nullptr)
{
    if (target.empty())
        return SHELL_ERR_FILE_NOT_FOUND;
    std::string argument = target;
    if (!(allowUrl && IsUrl(target)))
    {
        struct stat st;
        // stat follows links, so a link whose target is gone counts as not found.
        if (stat(target.c_str(), &st) != 0)
            return SHELL_ERR_FILE_NOT_FOUND;
        if (argument[0] == '-')
            argument = "./" + argument;
    }
    int error = 0;
    const pid_t pid = owned ? Process::SpawnOwned({tool, argument}, true, &error)
                            : Process::SpawnDetached({tool, argument}, true, &error);
    if (pid < 0)
        return SHELL_ERR_NO_ASSOCIATION;
    // Written only on success; a caller must not read it after an error code.
    if (owned)
        *owned = pid;
    return SHELL_SUCCESS;
}
} // namespace

bool RunProgram(const char* applicationPath)
{
    if (!applicationPath || !*applicationPath)
        return false;
    return Process::SpawnDetached({applicationPath}, false) > 0;
}

int ShellOpen(const char* file)
{
    return HandToTool("xdg-open", file ? file : "", true);
}

int ShellPrint(const std::string& file)
{
    return HandToTool("lp", file, false);
}

int ShellOpenDocument(const CString& path)
{
    return HandToTool("xdg-open", path.str(), true);
}

int ShellOpenDocument(const CString& path, pid_t* opener)
{
    return HandToTool("xdg-open", path.str(), true, opener);
}

std::string GetExecutablePath()
{
    return Process::ExecutablePath();
}
