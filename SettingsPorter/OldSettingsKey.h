// The old console's settings key, opened for reading and writing for the whole run, and its
// values read under the old version's rules: a number must be a REG_DWORD of at most four bytes, a
// text a REG_SZ or REG_EXPAND_SZ (taken as stored) that ends within 2048 characters.
#pragma once

#include "Registry.h"

#include <string>

class COldSettingsKey
{
public:
    static constexpr DWORD kTextBufferChars = 2048;

    COldSettingsKey() = default;
    ~COldSettingsKey();
    COldSettingsKey(const COldSettingsKey&) = delete;
    COldSettingsKey& operator=(const COldSettingsKey&) = delete;

    // Opens the key below HKEY_LOCAL_MACHINE with read and write access; the registry's result.
    LONG Open(const std::string& keyPath);
    // True when the key exists, whether or not this process may change it.
    static bool Exists(const std::string& keyPath);
    bool IsOpen() const { return m_hKey != nullptr; }
    void Close();

    // True when the value exists as a REG_DWORD; its number is not looked at.
    bool HasDwordValue(const char* name);
    // False when the value is missing, of another type or longer than four bytes.
    bool ReadDword(const char* name, DWORD& value);
    // False when the value is missing, of another type, or does not end within the buffer.
    bool ReadText(const char* name, std::string& value);
    LONG WriteDword(const char* name, DWORD value);

private:
    HKEY m_hKey = nullptr;
};
