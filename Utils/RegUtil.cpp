/*
 * Reads one registry value in two parsing steps and one query. getRegValue has getRegKeyRoot take
 * the root handle off the path, passes the remaining text to getRegKeyNameValue for the key and
 * value names, then opens, queries and closes the key. Each failure ends in an empty string, so
 * callers cannot tell it from an empty value.
 */
#include "RegUtil.h"

#include "Logger.h"
#include "StringUtil.h"

#include <cstring>
#include <utility>
#include <vector>

namespace
{
struct RootEntry
{
    // Ends in a backslash, so a root name without one after it does not match.
    const char* name;
    HKEY root;
};

// Never destroyed, so that it is still there when the logger writes its last lines at exit.
const std::vector<RootEntry>& RootTable()
{
    static const std::vector<RootEntry>& table = *new std::vector<RootEntry>{
        {"HKEY_CLASSES_ROOT\\", HKEY_CLASSES_ROOT},
        {"HKEY_CURRENT_CONFIG\\", HKEY_CURRENT_CONFIG},
        {"HKEY_CURRENT_USER\\", HKEY_CURRENT_USER},
        {"HKEY_LOCAL_MACHINE\\", HKEY_LOCAL_MACHINE},
        {"HKEY_PERFORMANCE_DATA\\", HKEY_PERFORMANCE_DATA},
        {"HKEY_PERFORMANCE_NLSTEXT\\", HKEY_PERFORMANCE_NLSTEXT},
        {"HKEY_PERFORMANCE_TEXT\\", HKEY_PERFORMANCE_TEXT},
        {"HKEY_USERS\\", HKEY_USERS},
    };
    return table;
}
} // namespace

std::string RegUtil::getRegValue(const std::string& fullPath)
{
    PV_TRACE("RegUtil::getRegValue");
    if (fullPath.empty())
        return std::string();
    HKEY root = nullptr;
    std::string rest, keyPath, valueName;
    if (!getRegKeyRoot(fullPath, root, rest) || !getRegKeyNameValue(rest, keyPath, valueName))
        return std::string();

    HKEY key = nullptr;
    if (RegOpenKeyEx(root, keyPath.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::string();
    char buffer[256];
    memset(buffer, 0, sizeof buffer);
    // Passes the buffer's capacity in; longer data makes the query fail instead of being cut.
    DWORD size = sizeof buffer;
    LONG result =
        RegQueryValueEx(key, valueName.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    // Closed before the result is checked, so a failed query leaks no handle.
    RegCloseKey(key);
    if (result != ERROR_SUCCESS)
        return std::string();
    // Stored data may lack a terminating null, so the length is bounded by the buffer.
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

bool RegUtil::getRegKeyRoot(const std::string& path, HKEY& root, std::string& rest)
{
    PV_TRACE("RegUtil::getRegKeyRoot");
    if (path.empty())
        return false;
    for (const RootEntry& entry : RootTable())
    {
        std::string name = entry.name;
        size_t at = path.find(name);
        if (at != std::string::npos)
        {
            root = entry.root;
            rest = path.substr(at + name.size());
            return true;
        }
    }
    return false;
}

bool RegUtil::getRegKeyNameValue(const std::string& rest, std::string& keyPath, std::string& valueName)
{
    PV_TRACE("RegUtil::getRegKeyNameValue");
    std::vector<std::string> pieces = StringUtil::split(rest, "\\");
    if (pieces.empty())
        return false;
    valueName = pieces.back();
    keyPath.clear();
    // Leaves out the last piece: "Software\App\Dir" gives the key path "Software\App" and the
    // value name "Dir".
    for (size_t i = 0; i + 1 < pieces.size(); ++i)
    {
        if (i > 0)
            keyPath += "\\";
        keyPath += pieces[i];
    }
    return true;
}
