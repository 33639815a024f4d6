// The least console installer store: it knows the accepted installer names but finds no
// installer, so no update is loaded and the update mode stays off.
#pragma once

#include "ServiceParts.h"

class CNoConsoleUpdateSource : public IConsoleUpdateSource
{
public:
    void InitInstance() override {}
    std::vector<std::string> FetchFileUpdateNames() override;
    std::vector<std::string> GetUpdates() override { return {}; }
    std::string GetFullPathForUpdates() override;
    bool LoadFileIntoMemory(const CString&) override { return false; }
    void SetUpdateMode() override {}
};
