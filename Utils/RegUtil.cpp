#include "RegUtil.h"

// Placeholder until the registry store lands: no value is found.
std::string RegUtil::getRegValue(const std::string& fullPath)
{
    (void)fullPath;
    return std::string();
}
