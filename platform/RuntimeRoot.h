// Every machine-wide path hangs off one root, HALVENDRIX_ROOT (default "/"), so that tests, the
// demo and several sites can run side by side on one machine.
#pragma once

#include <string>

namespace RuntimeRoot
{
// The root folder, without a trailing slash ("" for "/").
std::string Root();
// Root + "/" + relative (relative may start with "/").
std::string Path(const std::string& relative);

std::string InstallRoot();          // R/opt/halvendrix
std::string CommunicationManagerDir(); // R/opt/halvendrix/Communication Manager
std::string ConsoleDir();           // R/opt/halvendrix/Console
std::string SoundsDir();            // R/opt/halvendrix/Sounds
std::string LogsDir();              // R/opt/halvendrix/Logs
std::string MachineRegistryFile();  // R/etc/halvendrix/registry.reg
std::string UserRegistryFile();     // $XDG_CONFIG_HOME/halvendrix/registry.reg (~/.config when unset)
std::string AllUsersProfileDir();   // $ALLUSERSPROFILE when set, else R/var/lib/halvendrix
std::string RuntimeDir();           // R/run/halvendrix: the service's lock, pid file and tray channel
std::string TrayDir();              // R/run/halvendrix/tray: the tray monitor's lock

// A folder of the user's own by the XDG rules: the variable when it holds an absolute path, else
// the given folder below the home folder ($HOME, else the account's home); empty when there is no
// home at all. UserFolder("XDG_CACHE_HOME", ".cache") is the user's cache folder.
std::string UserFolder(const char* variable, const char* belowHome);

// Creates the folder and its missing parents; true when it exists afterwards.
bool EnsureDirectory(const std::string& path, unsigned mode = 0775);
} // namespace RuntimeRoot
