// What the service itself asks of the console connection server (the CNetServer with its
// CNetUserManager): create it, let it listen, pass the tray's connection events on, tell the
// consoles that the server shuts down, and destroy it. The console connection server implements
// this interface; CListeningConsoleServer is the least form (it listens and closes what connects)
// so that the service starts, listens and stops without it.
//
// Creating the object stands for constructing the CNetServer and CNetUserManager::InitInstance;
// destroying it for deleting the CNetServer (which stops its threads and connections) and
// CNetUserManager::ExitInstance.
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

// Makes the console server that shows the consoles the given site state (the service's, which
// outlives it).
using ConsoleServerFactory = std::function<std::unique_ptr<IConsoleServer>(CSiteState&)>;
