/*
 * Decides where the log goes and what its files are called. FileNames joins the folder from
 * GetLogFolder with the base name and the current suffix, and RenameFailed changes that suffix, so
 * the next call of FileNames gives a new pair. The mutex guards suffix and size only.
 */
#include "PorterLogRules.h"

#include "OldProductKeys.h"
#include "RegUtil.h"
#include "LogFiles.h"
#include "RuntimeRoot.h"

#include <chrono>

namespace
{
// The installation base: the text before the first occurrence of marker, or the whole text.
std::string CutAt(const std::string& folder, const std::string& marker)
{
    // Cuts at the first match: "/opt/app/Client/bin" with "/Client" gives "/opt/app".
    size_t at = folder.find(marker);
    return at == std::string::npos ? folder : folder.substr(0, at);
}
} // namespace

std::string CPorterLogRules::GetLogFolder()
{
    std::string base = RegUtil::getRegValue(Porter::kOldClientInstallDirectory);
    if (!base.empty())
        base = CutAt(base, "/Client");
    else
    {
        // The server's folder is asked for only when the client's value comes back empty.
        base = RegUtil::getRegValue(Porter::kOldServerInstallDirectory);
        if (!base.empty())
            base = CutAt(base, "/Server");
    }
    // Where only this account makes names: the Logs folder when it is the account's, else its own.
    const std::string folder =
        LogFiles::FolderFor(base.empty() ? RuntimeRoot::LogsDir() : base + "/Logs", "SettingsPorter");
    RuntimeRoot::EnsureDirectory(folder);
    return folder;
}

void CPorterLogRules::FileNames(const std::string& baseName, std::string& current, std::string& rolled)
{
    // GetNameSuffix takes the mutex itself, so this method must not hold it here.
    std::string stem = baseName + GetNameSuffix();
    std::string folder = GetLogFolder();
    current = folder + "/" + stem + ".log";
    rolled = folder + "/" + stem + "(1).log";
}

uint64_t CPorterLogRules::RollOverSize()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nRollOverSize;
}

bool CPorterLogRules::RenameFailed()
{
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    std::lock_guard<std::mutex> lock(m_mutex);
    // The suffix follows the base name directly: "porter" becomes "porter1700000000.log". A later
    // failure replaces the suffix and does not lengthen it.
    m_szNameSuffix = std::to_string(seconds);
    return true;
}

void CPorterLogRules::SetRollOverSize(uint64_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nRollOverSize = bytes;
}

std::string CPorterLogRules::GetNameSuffix()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_szNameSuffix;
}
