// What the Communications Manager's systemd unit says: one description for the program's own
// "-install" and for the unit file the packages ship.
#pragma once

#include "ServiceControl.h"

#include <string>

// The unit of the Communications Manager program at executable, run as the service's account with
// the administrators' group besides its own (it reads the daemon's secrets), sandboxed. root is the
// runtime root the service is to use ("" for "/"): under "/" systemd keeps its runtime folder and
// the file system is read-only for the service but for dataFolder (its options and hand-out files),
// the log folder and the runtime folder; under any other root the root is handed to it through the
// environment, and the file system is left as the account sees it (a root may be anywhere).
CServiceInstallSpec CommunicationManagerServiceSpec(const std::string& executable, const std::string& root,
                                                    const std::string& dataFolder);

// The folder of the installed Communications Manager's options and hand-out files: a folder of its
// own below the programs' folder, which the registry's "InstallDirectory" value names. Nothing is
// loaded from it; the service writes there and nowhere near its programs.
std::string InstalledCommunicationManagerDataFolder(const std::string& root);
