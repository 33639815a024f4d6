// Where the converter keeps its log: in the "Logs" folder of the old console's installation (taken
// from the 1.10 "InstallDirectory" values), else in the Logs folder of the runtime layout. The file
// rolls over above 10,000,000 bytes; when it cannot be renamed to its "(1)" name, the log goes on
// in a file whose name carries the time of the failure, so one stuck file never stops the log.
#pragma once

#include "Logger.h"

#include <cstdint>
#include <mutex>
#include <string>

class CPorterLogRules : public LogFileRules
{
public:
    static constexpr uint64_t kRollOverSize = 10000000;

    void FileNames(const std::string& baseName, std::string& current, std::string& rolled) override;
    uint64_t RollOverSize() override;
    bool RenameFailed() override;

    void SetRollOverSize(uint64_t bytes);
    // The text put after the base name in the file names ("" until a rename failed).
    std::string GetNameSuffix();

    // The folder of the log: the old installation's "Logs" folder (created when missing), else the
    // runtime layout's Logs folder.
    static std::string GetLogFolder();

private:
    std::mutex m_mutex;
    std::string m_szNameSuffix;
    uint64_t m_nRollOverSize = kRollOverSize;
};
