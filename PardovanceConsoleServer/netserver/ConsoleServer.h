// What whoever runs the console connection server (CNetServer) asks of it: let it listen, tell the
// consoles of the link (the notices, among them the tray's connection events) and that the server
// shuts down, and destroy it.
// The console connection server implements this interface; the service also has a least form of
// it (it listens and closes what connects) so that it starts, listens and stops without it.
//
// The server is handed what it works with at its start instead of looking it up; destroying it
// stops its connections.
#pragma once

#include "ConsoleConnectionNotices.h"

class CSiteState;

class IConsoleServer : public IConsoleConnectionNotices
{
public:
    virtual ~IConsoleServer() = default;

    // Listens on every local IPv4 address at the port; false when the socket cannot be created,
    // bound or put to listening (each logged).
    virtual bool StartListening(int port) = 0;
    // Sends ServerShuttingDown to every console: 1 for a planned restart, else 0.
    virtual void SendServerShuttingDown(bool plannedRestart) = 0;
    // True when any extension of the status mirror is in an active state.
    virtual bool IsThereAnActiveStatus() = 0;
};
