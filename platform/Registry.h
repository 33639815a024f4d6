// The registry: one ".reg" text file per root key. HKEY_LOCAL_MACHINE lives in
// RuntimeRoot::MachineRegistryFile(), HKEY_CURRENT_USER in RuntimeRoot::UserRegistryFile(); the
// other roots have no file and read as empty (writing to them is refused).
//
// Every read loads the file afresh, so changes by other processes are seen at once. A change
// rewrites the whole file atomically (temporary file in the same folder, then rename) while
// holding an exclusive flock on "<file>.lock", so concurrent writers in any process never lose
// each other's changes and readers never see a half-written file. A file that is present but
// not in the registry syntax is never overwritten: reads and writes report ERROR_BADDB.
//
// Key and value names compare case-insensitively. The calls follow the usual registry API:
// they return ERROR_SUCCESS or an error code (WinError.h).
#pragma once

#include "RegistryFile.h"
#include "WinError.h"
#include "WinTypes.h"

#include <functional>
#include <string>

struct HKEY__;
typedef HKEY__* HKEY;
typedef DWORD REGSAM;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000003u)))
#define HKEY_PERFORMANCE_DATA (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000004u)))
#define HKEY_CURRENT_CONFIG (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000005u)))
#define HKEY_PERFORMANCE_TEXT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000050u)))
#define HKEY_PERFORMANCE_NLSTEXT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000060u)))

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens an existing key below key (a root or an open key). Asking for write access fails with
// ERROR_ACCESS_DENIED when this process cannot change the root's file.
LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD options, REGSAM access, HKEY* result);
// Opens the key, creating it (and its missing parents) when needed.
LONG RegCreateKeyEx(HKEY key, const char* subKey, DWORD reserved, char* keyClass, DWORD options,
                    REGSAM access, void* security, HKEY* result, DWORD* disposition);
LONG RegCloseKey(HKEY key);
// Reads a value: REG_SZ data is the text with its terminating NUL, REG_DWORD four bytes. With
// data null only the size is reported; a buffer too small gives ERROR_MORE_DATA and the size.
LONG RegQueryValueEx(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
// Writes a REG_SZ (text up to the first NUL) or REG_DWORD value.
LONG RegSetValueEx(HKEY key, const char* name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegDeleteValue(HKEY key, const char* name);
// Deletes a key that has no subkeys.
LONG RegDeleteKey(HKEY key, const char* subKey);
// Deletes a key with everything below it.
LONG RegDeleteTree(HKEY key, const char* subKey);
// The name of the index-th subkey (ERROR_NO_MORE_ITEMS past the last).
LONG RegEnumKey(HKEY key, DWORD index, std::string& name);

// The store behind these calls, also usable directly with root handles and key paths.
class CRegistryStore
{
public:
    // The file of a root, or "" for a root without a store.
    static std::string FileForRoot(HKEY root);
    // The root name used in the file ("HKEY_LOCAL_MACHINE"), or "" for an unknown handle.
    static std::string RootName(HKEY root);
    static bool IsRoot(HKEY key);

    // Loads the root's file. A missing file is an empty registry.
    static LONG Load(HKEY root, CRegistryFile& file);
    // Loads the file under the write lock, lets change edit it and writes it back when change
    // returns ERROR_SUCCESS (and wrote is left true).
    static LONG Modify(HKEY root, const std::function<LONG(CRegistryFile& file, bool& wrote)>& change);
    // True when this process may change the root's file.
    static bool CanWrite(HKEY root);

    static LONG ReadString(HKEY root, const std::string& keyPath, const std::string& name,
                           std::string& value);
    static LONG ReadDword(HKEY root, const std::string& keyPath, const std::string& name, DWORD& value);
    static LONG WriteString(HKEY root, const std::string& keyPath, const std::string& name,
                            const std::string& value);
    static LONG WriteDword(HKEY root, const std::string& keyPath, const std::string& name, DWORD value);
};
