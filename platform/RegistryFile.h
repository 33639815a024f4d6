// The contents of one registry file in the classic ".reg" text syntax:
//
//     REGEDIT4
//
//     [HKEY_LOCAL_MACHINE\Software\Brelvane\Halvendrix Console 7.31\Halvendrix Console]
//     "InstallDirectory"="/opt/halvendrix/Console"
//     "Count"=dword:0000001e
//
// Key paths are full paths with the root name and backslashes between the parts. Key and value
// names compare case-insensitively (ASCII), and a key exists when it is listed or when a key
// below it is listed. String and dword values are understood; any other line inside the file
// (other value types, comments) is kept as it is, so rewriting a file never drops what this
// code does not read.
#pragma once

#include "WinTypes.h"

#include <string>
#include <vector>

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

struct CRegistryValue
{
    DWORD type = REG_SZ; // REG_SZ or REG_DWORD
    std::string text;    // REG_SZ
    DWORD number = 0;    // REG_DWORD

    static CRegistryValue String(std::string text);
    static CRegistryValue Dword(DWORD number);
    bool operator==(const CRegistryValue& other) const;
};

class CRegistryFile
{
public:
    // Replaces the contents with the parsed text. An empty text is an empty registry. False when
    // the text does not start with a registry header ("REGEDIT4" or "Windows Registry Editor
    // Version 5.00"); the contents are then empty.
    bool Parse(const std::string& text);
    std::string Serialize() const;
    // Number of lines of the last parse that were not understood (kept verbatim).
    int UnparsedLines() const { return m_nUnparsed; }

    // Backslashes are collapsed and trimmed: "A\\B\" is "A\B".
    static std::string NormalizeKey(const std::string& key);

    bool KeyExists(const std::string& key) const;
    bool HasSubKeys(const std::string& key) const;
    // Names of the direct subkeys, in file order, as first written.
    std::vector<std::string> SubKeyNames(const std::string& key) const;
    // True when the key was created (false when it existed already).
    bool CreateKey(const std::string& key);
    // Removes the key and its values; with tree, every key below it too. False when nothing was
    // removed.
    bool DeleteKey(const std::string& key, bool tree);

    // Null when the key or the value does not exist. The empty name is the key's default value.
    const CRegistryValue* FindValue(const std::string& key, const std::string& name) const;
    // Names of the understood values of the key, in file order.
    std::vector<std::string> ValueNames(const std::string& key) const;
    // Creates the key when needed. False for a text the file cannot hold (line breaks, NUL).
    bool SetValue(const std::string& key, const std::string& name, const CRegistryValue& value);
    bool DeleteValue(const std::string& key, const std::string& name);

    static bool CanHoldText(const std::string& text);

private:
    struct Entry
    {
        std::string name;     // value name, when not raw
        CRegistryValue value; // when not raw
        bool raw = false;
        std::string line; // the original line(s), when raw
    };
    struct Key
    {
        std::string name; // normalized, as written
        std::string folded;
        std::vector<Entry> entries;
    };

    Key* FindKey(const std::string& folded);
    const Key* FindKey(const std::string& folded) const;

    std::vector<std::string> m_preamble; // lines before the first key that were not understood
    std::vector<Key> m_keys;
    int m_nUnparsed = 0;
};
