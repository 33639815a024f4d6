// What the service itself asks of the console connection server (CNetServer): create it, let it
// listen, pass the tray's connection events on, tell the consoles that the server shuts down, and
// destroy it. The console connection server implements this interface; CListeningConsoleServer is
// the least form (it listens and closes what connects) so that the service starts, listens and
// stops without it.
//
// The service creates the object in RunService with a factory that is handed the service itself,
// so that the server gets what it works with at its start instead of looking it up; destroying it
// stops its threads and connections.
#pragma once

#include "ConsoleConnectionNotices.h"
#include "IBoxLinkNetServer.h"

#include <functional>
#include <memory>

class CSiteState;

class IConsoleServer : public IConsoleConnectionNotices
{
public:
    virtual ~IConsoleServer() = default;

    // Listens on every local IPv4 address at the port; false when the socket cannot be created,
    // bound or put to listening (each logged).
    virtual bool StartListening(int port) = 0;
    // Queues ServerConnectionEvent with the code to every console.
    virtual void PostSendServerConnectionEvent(ServerConnectionEventCode code) = 0;
    // Queues ServerDisconnectSucceeded to every console and marks every connected user premature.
    virtual void PostHandleServerDisconnectSuceeded() = 0;
    // Sends ServerShuttingDown to every console: 1 for a planned restart, else 0.
    virtual void SendServerShuttingDown(bool plannedRestart) = 0;
    // True when any extension of the status mirror is in an active state.
    virtual bool IsThereAnActiveStatus() = 0;
};

class CServerServiceApp;

// Makes the console server; it is handed the service, which outlives it, and takes from it what it
// works with (the site state it shows the consoles, the resource registry).
using ConsoleServerFactory = std::function<std::unique_ptr<IConsoleServer>(CServerServiceApp& service)>;
