/*
 * Owns one registry handle for the old settings key and reads or writes single values through it.
 * Open must succeed before the value methods are of use: without a handle the readers return false
 * and WriteDword returns ERROR_INVALID_HANDLE. The readers set the caller's variable only on
 * success, so a failed read leaves it as it was.
 */
#include "OldSettingsKey.h"

#include "Logger.h"

#include <cstring>
#include <vector>

COldSettingsKey::~COldSettingsKey()
{
    Close();
}

LONG COldSettingsKey::Open(const std::string& keyPath)
{
    PV_TRACE("COldSettingsKey::Open");
    // A second Open would otherwise overwrite the handle of the first and leak it.
    Close();
    return RegOpenKeyEx(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ | KEY_WRITE, &m_hKey);
}

bool COldSettingsKey::Exists(const std::string& keyPath)
{
    PV_TRACE("COldSettingsKey::Exists");
    HKEY key = nullptr;
    // Asks for the query right only, so a key that refuses writing still counts as present.
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

void COldSettingsKey::Close()
{
    if (m_hKey)
        RegCloseKey(m_hKey);
    // Cleared so that a later Close, such as the destructor's, does not close the handle twice.
    m_hKey = nullptr;
}

bool COldSettingsKey::HasDwordValue(const char* name)
{
    PV_TRACE("COldSettingsKey::HasDwordValue");
    DWORD value = 0;
    return ReadDword(name, value);
}

bool COldSettingsKey::ReadDword(const char* name, DWORD& value)
{
    PV_TRACE("COldSettingsKey::ReadDword");
    if (!m_hKey)
        return false;
    BYTE data[4] = {};
    DWORD size = sizeof data;
    DWORD type = REG_NONE;
    if (RegQueryValueEx(m_hKey, name, nullptr, &type, data, &size) != ERROR_SUCCESS || type != REG_DWORD ||
        size > sizeof data)
        return false;
    // The lowest byte comes first: 14 05 00 00 in hex gives 0x0514, which is 1300. Bytes the
    // registry did not fill stay zero.
    value = static_cast<DWORD>(data[0]) | static_cast<DWORD>(data[1]) << 8 |
            static_cast<DWORD>(data[2]) << 16 | static_cast<DWORD>(data[3]) << 24;
    return true;
}

bool COldSettingsKey::ReadText(const char* name, std::string& value)
{
    PV_TRACE("COldSettingsKey::ReadText");
    if (!m_hKey)
        return false;
    std::vector<char> buffer(kTextBufferChars, '\0');
    DWORD size = kTextBufferChars;
    DWORD type = REG_NONE;
    if (RegQueryValueEx(m_hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size > kTextBufferChars)
        return false;
    // The data must hold its terminating zero.
    const void* end = memchr(buffer.data(), '\0', size);
    // Only the bytes the registry returned are searched, because the zeros that pre-fill the
    // buffer would hide a missing terminator.
    if (!end)
        return false;
    value.assign(buffer.data(), static_cast<const char*>(end) - buffer.data());
    return true;
}

LONG COldSettingsKey::WriteDword(const char* name, DWORD value)
{
    PV_TRACE("COldSettingsKey::WriteDword");
    if (!m_hKey)
        return ERROR_INVALID_HANDLE;
    BYTE data[4] = {static_cast<BYTE>(value & 0xFF), static_cast<BYTE>((value >> 8) & 0xFF),
                    static_cast<BYTE>((value >> 16) & 0xFF), static_cast<BYTE>((value >> 24) & 0xFF)};
    return RegSetValueEx(m_hKey, name, 0, REG_DWORD, data, sizeof data);
}
