/*
 * Prepares the folder list, file name prefix, version and message text while the process is
 * healthy, and hands them to CCrashHandler in one call. The remaining functions forward to that
 * class and keep no state of their own.
 */
#include "CrashDump.h"

#include "CrashHandler.h"
#include "ProductVersion.h"
#include "RuntimeRoot.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

const char* const kCrashMessageText = "Halvendrix Console has experienced a problem and will close now.";

namespace
{
std::string DataHome()
{
    const std::string data = RuntimeRoot::UserFolder("XDG_DATA_HOME", ".local/share");
    // No home at all (a service account without one): the installation root.
    return data.empty() ? RuntimeRoot::InstallRoot() : data;
}

std::string DumpPrefix()
{
    // Build and revision are inserted as text, which keeps leading zeros such as "001".
    CString prefix;
    prefix.Format("DUMP_%d.%d.%s.%s", kProductVersionMajor, kProductVersionMinor, kProductBuildText,
                  kProductRevisionText);
    return prefix.str();
}

// Every folder from the top down to the diagnostics folder, so that all missing ones are made.
std::vector<std::string> FoldersToCreate(const std::string& folder)
{
    // The search starts at index 1 so that the root does not yield an empty entry. "/a/b/" gives
    // "/a" and "/a/b"; for "/a/b" the last push adds the final folder. Parents come first because
    // a folder can only be made inside an existing one.
    std::vector<std::string> folders;
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
        folders.push_back(folder.substr(0, slash));
    if (!folder.empty() && folder.back() != '/')
        folders.push_back(folder);
    return folders;
}
} // namespace

CString GetDiagnosticsFolder()
{
    return CString(DataHome() + "/Halvendrix Console/Diagnostics/");
}

void InstallCrashExceptionFilter()
{
    CCrashHandler::Settings settings;
    // The paths are worked out now, since after a fault the heap may no longer be usable. A later
    // change of XDG_DATA_HOME does not alter this list.
    settings.folders = FoldersToCreate(GetDiagnosticsFolder().str());
    settings.filePrefix = DumpPrefix();
    CString version;
    version.Format("%d.%d.%s.%s", kProductVersionMajor, kProductVersionMinor, kProductBuildText,
                   kProductRevisionText);
    settings.versionText = version.str();
    settings.messageText = kCrashMessageText;
    CCrashHandler::Install(settings);
}

void SetCrashDumpQuiet(bool quiet)
{
    CCrashHandler::SetQuiet(quiet);
}

bool IsCrashDumpQuiet()
{
    return CCrashHandler::IsQuiet();
}

void SetCrashMessageCommand(const std::vector<std::string>& argv)
{
    CCrashHandler::SetMessageCommand(argv);
}

bool MakeCrashDumpFileName(char* buffer, size_t size)
{
    return CCrashHandler::MakeDumpFileName(buffer, size, false);
}
