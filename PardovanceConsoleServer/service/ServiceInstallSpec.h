// What the Communications Manager's systemd unit says: one description for the program's own
// "-install" and for the unit file the packages ship.
#pragma once

#include "ServiceControl.h"

#include <string>

// The unit of the Communications Manager program at executable, run as the service's account.
// root is the runtime root the service is to use ("" for "/"): under "/" systemd keeps its runtime
// folder, under any other root the root is handed to it through the environment.
CServiceInstallSpec CommunicationManagerServiceSpec(const std::string& executable, const std::string& root);
