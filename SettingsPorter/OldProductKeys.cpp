/*
 * Supplies the registry places the converter reads. The settings key is built from the version
 * constants and carries no root name, while the two installation paths are fixed texts that begin
 * with their root.
 */
#include "OldProductKeys.h"

#include <cstdio>

namespace Porter
{
const char* const kOldClientInstallDirectory = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Pardovance Derezirad Izurezi "
                                               "1.10\\Derezirad Izurezi Client\\InstallDirectory";
const char* const kOldServerInstallDirectory = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Pardovance Derezirad Izurezi "
                                               "1.10\\Derezirad Izurezi Server\\InstallDirectory";
const char* const kConversionMarkerName = "conversionExecuted";

std::string GetProductRegistryKeyPath()
{
    char version[32];
    // The minor number is padded to two digits, so 1 and 20 give "1.20" and a minor of 5 would
    // give "1.05".
    snprintf(version, sizeof version, "%d.%02d", kOldVersionMajor, kOldVersionMinor);
    return std::string("Software\\Pardovance Derezirad Izurezi ") + version + "\\";
}

std::string GetClientSettingsKeyPath()
{
    return GetProductRegistryKeyPath() + "Derezirad Izurezi Client";
}
} // namespace Porter
