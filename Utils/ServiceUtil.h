// Asking after and starting a system service by name, through the platform's service control.
// Used by the administrator build and the tray monitor on the Communications Manager's own service.
//
// On an installed machine the Communications Manager is started and stopped only by the service
// manager (systemd), which runs it as the service's account: an administrator's program never
// starts it under the administrator's own account, where it would write the service's files as
// that account. Where no service manager runs, nothing is started and the programs say why. A
// developer's runtime root (HALVENDRIX_ROOT naming a folder, as scripts/make-root and the tests
// make) keeps the pid-file supervisor, which starts the program directly.
#pragma once

#include "CString.h"
#include "ServiceControl.h"

#include <memory>
#include <string>

// The service's state: 1 stopped, 2 start pending, 3 stop pending, 4 running; -1 when the service
// is not installed or cannot be asked.
int GetServiceState(const CString& serviceName);
// Asks the service to start; true when the request was taken.
bool StartServiceByName(const CString& serviceName);

// The text that says why the Communications Manager cannot be started here ("" when it can).
CString WhyTheServiceCannotBeStarted();

// The service control through which the Communications Manager is started and stopped: the
// service manager of this machine; null with the reason in why on an installed machine without
// one. installedMachine: the machine's own root (no runtime root named).
std::unique_ptr<IServiceControl> CreateCommunicationsManagerControl(std::string& why);
std::unique_ptr<IServiceControl> CreateCommunicationsManagerControl(const CServiceControlSettings& settings,
                                                                    bool installedMachine, std::string& why);
// True when this process runs for the machine's own root rather than a runtime root.
bool IsInstalledMachine();
