/*
 * Finds the console installer packages in the updates folder and builds the file names that belong
 * to the running version. GetUpdates lists what is there, FetchFileUpdateNames what would fit;
 * neither calls the other, so comparing the two lists is up to the caller.
 */
#include "UpdateFiles.h"

#include "InstallPaths.h"
#include "Logger.h"
#include "ProductVersion.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

namespace
{
// Console installers are Debian packages here: the desktop's package installer opens them.
const char* const kInstallerEnding = ".deb";
const char* const kUpdatePattern = "HalvendrixConsole*.deb";
} // namespace

CString GetFullPathForUpdates()
{
    CString folder = GetInstallationDirectory(InstallDirCommunicationManager);
    // Trailing slashes are cut so that exactly one stands before "Updates". An installation
    // directory of only slashes becomes empty and gives an empty path.
    folder.TrimRight("/");
    if (folder.IsEmpty())
        return CString();
    return folder + "/Updates/";
}

void FetchFileUpdateNames(std::list<std::string>& names)
{
    // The minor number always has two digits.
    std::string minor = "0" + std::to_string(kProductVersionMinor);
    // Keeps the last two characters: 5 becomes "05", and 12 goes through "012" to "12".
    minor = minor.substr(minor.size() - 2);
    std::string version = std::to_string(kProductVersionMajor) + "." + minor + "." + kProductBuildText;
    names.clear();
    names.push_back("HalvendrixConsole" + version + kInstallerEnding);
    names.push_back("HalvendrixConsole_Only_" + version + kInstallerEnding);
}

void GetUpdates(std::list<std::string>& names)
{
    PV_TRACE("GetUpdates");
    names.clear();
    CString folder = GetFullPathForUpdates();
    struct stat info;
    if (folder.IsEmpty() || stat(folder.GetString(), &info) != 0 || !S_ISDIR(info.st_mode))
    {
        // No folder means no update: nothing is searched anywhere else.
        PV_LOG_ERR << "No updates directory was found.";
        return;
    }
    PV_LOG << "Searching for updates: " << folder << kUpdatePattern;
    DIR* directory = opendir(folder.GetString());
    if (!directory)
    {
        PV_LOG_ERR << "No updates directory was found.";
        return;
    }
    // Names come in the order the directory yields them, unsorted.
    while (struct dirent* entry = readdir(directory))
    {
        // Listed whatever the letter case; the choice among them is exact.
        if (fnmatch(kUpdatePattern, entry->d_name, FNM_CASEFOLD) != 0)
            continue;
        // The directory entry holds only the bare name, so stat needs the folder in front. It
        // follows links, so a link to a regular file is listed too.
        std::string full = folder.str() + entry->d_name;
        if (stat(full.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        PV_LOG << "Got update file: " << entry->d_name;
        names.push_back(entry->d_name);
    }
    closedir(directory);
    if (names.empty())
        PV_LOG << "No updates found.";
}

CString GetFileNameFromPath(const CString& path)
{
    const std::string& text = path.str();
    // Searches backwards for the last slash, down to index 1. A path without a slash, or with one
    // only at its start, gives an empty text, as does one that ends in a slash.
    for (size_t i = text.size(); i-- > 1;)
        if (text[i] == '/')
            return text.substr(i + 1);
    return CString();
}
