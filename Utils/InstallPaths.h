// Where the installation lives: the versioned product key of the registry, the components'
// "InstallDirectory" values, and full paths of configuration files.
#pragma once

#include "CString.h"

// Which folder GetInstallationDirectory returns.
enum InstallDirectoryKind : unsigned
{
    InstallDirCommunicationManager = 0, // also every value above 4
    InstallDirConsole = 1,
    InstallDirLA = 2,     // the third component, "Derezirad Izurezi LA"
    InstallDirSounds = 3, // the console's folder with a trailing "/Console" replaced by "/Sounds"
    InstallDirLogs = 4,   // the same with "/Logs"
};

// "Software\\Brelvane\\Halvendrix Console 7.31\\" (below HKEY_LOCAL_MACHINE).
CString GetProductRegistryKeyPath();
// The folder of the component the kind chooses, or "" when it is not recorded.
CString GetInstallationDirectory(unsigned kind = InstallDirCommunicationManager);
// The Communications Manager's folder joined with the file name by one "/"; the bare name when
// no folder is recorded.
CString GetFullPathForConfigFile(const CString& fileName);
