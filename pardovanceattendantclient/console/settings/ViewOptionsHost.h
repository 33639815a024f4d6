// What the preferences' "View" page needs of the console: the view-preferences map (party id ->
// shown) and the parties it lists.
#pragma once

#include "CString.h"
#include "ExtensionData.h"
#include "LineData.h"

#include <map>
#include <vector>

class CSiteDirectory;

// What the page needs of the console's model.
class IViewOptionsHost
{
public:
    virtual ~IViewOptionsHost() = default;
    // Merges the stored choice with the parties the model knows now.
    virtual void VerifyShowSettings() = 0;
    virtual std::map<int, bool> GetViewPreferences() const = 0;
    virtual void SetViewPreferences(const std::map<int, bool>& preferences) = 0;
    // Writes the map to the settings.
    virtual CString SaveViewPreferences() = 0;
    virtual std::vector<CLineData> GetLines() const = 0;
    virtual std::vector<CExtensionData> GetExtensions() const = 0;
    virtual const CSiteDirectory* GetSiteDirectory() const = 0;
};
