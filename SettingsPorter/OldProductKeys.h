// Registry places of the console version whose settings the converter takes over: the settings
// key of release 1.20, and the installation folders of release 1.10, under which the converter
// keeps its log.
#pragma once

#include <string>

namespace Porter
{
constexpr int kOldVersionMajor = 1;
constexpr int kOldVersionMinor = 20;

// "Software\Pardovance Derezirad Izurezi 1.20\" (the minor number two characters wide).
std::string GetProductRegistryKeyPath();
// The key under HKEY_LOCAL_MACHINE that holds the old console's settings.
std::string GetClientSettingsKeyPath();

// Full paths (root included) of the "InstallDirectory" values of the 1.10 console and server.
extern const char* const kOldClientInstallDirectory;
extern const char* const kOldServerInstallDirectory;

// The marker value set in the settings key once the settings have been taken over.
extern const char* const kConversionMarkerName;
} // namespace Porter
