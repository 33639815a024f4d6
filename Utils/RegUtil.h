// Reading registry string values named by one full path, such as
// "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brelvane\\Halvendrix Console 7.31\\Halvendrix Console\\InstallDirectory".
#pragma once

#include "Registry.h"

#include <string>

class RegUtil
{
public:
    // The string stored in the value named by the full path (root name, key path, a backslash and
    // the value name), or an empty string when the path cannot be split, the key or value cannot
    // be read, or the value does not fit in 255 bytes.
    static std::string getRegValue(const std::string& fullPath);
    // True when one of the eight root names occurs in the path: root is its handle and rest the
    // text after that occurrence. The names are tried in a fixed order and the first found wins.
    static bool getRegKeyRoot(const std::string& path, HKEY& root, std::string& rest);
    // Splits the text after the root into key path (pieces joined with single backslashes, empty
    // for one piece) and value name (the last piece); false when it holds no piece.
    static bool getRegKeyNameValue(const std::string& rest, std::string& keyPath, std::string& valueName);
};
