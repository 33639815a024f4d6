// Asking after and starting a system service by name, through the platform's service control
// (systemd where it runs, else the pid-file supervisor). Used by the administrator build on the
// Communications Manager's own service.
#pragma once

#include "CString.h"

// The service's state: 1 stopped, 2 start pending, 3 stop pending, 4 running; -1 when the service
// is not installed or cannot be asked.
int GetServiceState(const CString& serviceName);
// Asks the service to start; true when the request was taken.
bool StartServiceByName(const CString& serviceName);
