// The service's start-up finds and loads the console installer through this part: the update-file
// functions and CFileTransferManager's single instance.
#pragma once

#include "ServiceParts.h"

class CConsoleUpdateSource : public IConsoleUpdateSource
{
public:
    void InitInstance() override;
    std::vector<std::string> FetchFileUpdateNames() override;
    std::vector<std::string> GetUpdates() override;
    std::string GetFullPathForUpdates() override;
    bool LoadFileIntoMemory(const CString& path) override;
    void SetUpdateMode() override;
};
