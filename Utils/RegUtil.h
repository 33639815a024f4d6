#pragma once

#include <string>

class RegUtil
{
public:
    // The string stored in the value named by one full path ("HKEY_LOCAL_MACHINE\\key\\...\\name"),
    // or an empty string.
    static std::string getRegValue(const std::string& fullPath);
};
