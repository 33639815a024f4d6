/*
 * Turns a folder kind into a registry key below the versioned product key, reads its
 * "InstallDirectory" value and derives folders and file paths from it. Each call reads the
 * registry afresh, and a failed lookup yields an empty string.
 */
#include "InstallPaths.h"

#include "Logger.h"
#include "ProductVersion.h"
#include "Registry.h"

#include <cstring>

CString GetProductRegistryKeyPath()
{
    CString path;
    // The minor number is padded to two digits: 7 and 5 give "7.05".
    path.Format("Software\\Brelvane\\Halvendrix Console %d.%02d\\", kProductVersionMajor,
                kProductVersionMinor);
    return path;
}

CString GetInstallationDirectory(unsigned kind)
{
    PV_TRACE("GetInstallationDirectory");
    const char* subKey;
    switch (kind)
    {
    case InstallDirConsole:
    case InstallDirSounds:
    case InstallDirLogs:
        subKey = "Halvendrix Console\\";
        break;
    case InstallDirLA:
        subKey = "Derezirad Izurezi LA\\";
        break;
    default:
        subKey = "Halvendrix Console Communication Manager\\";
        break;
    }
    CString keyPath = GetProductRegistryKeyPath() + subKey;

    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return CString();
    char buffer[260];
    memset(buffer, 0, sizeof buffer);
    DWORD size = sizeof buffer;
    DWORD type = REG_NONE;
    // On success size holds the stored byte count; zero must be ruled out before buffer[size - 1]
    // is read.
    LONG result =
        RegQueryValueEx(key, "InstallDirectory", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    // Only text values that end in their NUL are taken.
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0 ||
        buffer[size - 1] != '\0')
        return CString();
    CString folder(buffer);

    // "/opt/app/Console" becomes "/opt/app/Sounds" or "/opt/app/Logs"; a folder with another
    // ending is returned unchanged.
    if (kind == InstallDirSounds || kind == InstallDirLogs)
    {
        const char* const console = "/Console";
        int length = static_cast<int>(strlen(console));
        if (folder.GetLength() >= length && folder.Right(length) == console)
            folder =
                folder.Left(folder.GetLength() - length) + (kind == InstallDirSounds ? "/Sounds" : "/Logs");
    }
    return folder;
}

CString GetFullPathForConfigFile(const CString& fileName)
{
    PV_TRACE("GetFullPathForConfigFile");
    CString folder = GetInstallationDirectory(InstallDirCommunicationManager);
    CString name = fileName;
    // Slashes are trimmed on both sides of the joint, so "/opt/app/" and "/a.xml" give
    // "/opt/app/a.xml".
    folder.TrimRight("/");
    name.TrimLeft("/");
    if (!folder.IsEmpty())
        folder += "/";
    return folder + name;
}
