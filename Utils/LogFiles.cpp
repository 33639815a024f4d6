#include "LogFiles.h"

#include "RuntimeRoot.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// True when the path is a real folder (no link) of this account's.
bool IsOwnFolder(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

// Makes the folder for its owner only when it is missing; true when it is then this account's.
bool MakePrivateFolder(const std::string& path)
{
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return IsOwnFolder(path);
}
} // namespace

std::string LogFiles::OwnFolder()
{
    const std::string state = RuntimeRoot::UserFolder("XDG_STATE_HOME", ".local/state");
    return state.empty() ? std::string() : state + "/halvendrix/Logs";
}

bool LogFiles::MakeOwnFolder(const std::string& folder)
{
    if (folder.empty())
        return false;
    const std::string product = folder.substr(0, folder.rfind('/'));
    // The state home itself is the account's and may be missing on a new account.
    RuntimeRoot::EnsureDirectory(product.substr(0, product.rfind('/')), 0700);
    return MakePrivateFolder(product) && MakePrivateFolder(folder);
}

std::string LogFiles::FolderFor(const std::string& logsFolder, const std::string& stem)
{
    if (stem == kServiceProgram)
        return logsFolder + "/" + kServiceLogsFolder;
    struct stat st;
    if (lstat(logsFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid == geteuid())
        return logsFolder;
    // Another account's Logs folder (root's on an installed machine): nobody else may make names
    // in the folder this account's logs go to.
    const std::string own = OwnFolder();
    return MakeOwnFolder(own) ? own : logsFolder;
}

std::vector<std::string> LogFiles::SearchFolders(const std::string& logsFolder)
{
    std::vector<std::string> folders;
    const std::string own = OwnFolder();
    if (!own.empty() && own != logsFolder && IsOwnFolder(own))
        folders.push_back(own);
    folders.push_back(logsFolder + "/" + kServiceLogsFolder);
    folders.push_back(logsFolder);
    return folders;
}

std::string LogFiles::AccountFileStem(const std::string& stem)
{
    std::string account;
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        account = found->pw_name;
    const bool plain = !account.empty() && account.size() <= 64 && account[0] != '.' &&
                       std::all_of(account.begin(), account.end(), [](char c) {
                           return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
                       });
    if (!plain)
        account = "uid" + std::to_string(geteuid());
    return stem + "-" + account;
}
