// systemd's notify protocol: a service of Type=notify tells the service manager that it is ready
// ("READY=1"), that it is stopping ("STOPPING=1") or what it does ("STATUS=..."), as one datagram
// to the unix socket named by $NOTIFY_SOCKET ("@" at its start stands for the abstract namespace).
#pragma once

#include <string>

namespace SystemdNotify
{
// True when the process was started by systemd with a notify socket.
bool IsAvailable();
// Sends the state lines; false when there is no notify socket or the send failed.
bool Notify(const std::string& state);
} // namespace SystemdNotify
