// What the PBX link calls of the console connection server (CNetServer): the notices about the
// link itself. What the PBX reports goes to the site state (ISiteStateLink), whose change sets the
// console server receives as their subscriber. The console server implements it; tests use
// CRecordingBoxLinkServices. Every operation may be called from the event loop that serves the
// PBX link and must not call back into the link.
#pragma once

#include "BoxConnectionClosingReason.h"
#include "ServerConnectionState.h"

class IBoxLinkNetServer
{
public:
    virtual ~IBoxLinkNetServer() = default;

    // Stores the reason that later notices carry (the link sets its own state).
    virtual void SetLastDisconnectReason(BoxConnectionClosingReason reason) = 0;
    virtual BoxConnectionClosingReason GetLastDisconnectReason() = 0;

    // Queued notices to every connected console.
    virtual void
    PostNotifyAllConnectedUsersOfConnectionLoss() = 0; // ServerConnectionLost, ServerDisconnectedFromPBX
    virtual void PostNotifyAllConnectedUsersOfIncorrectFwVersion() = 0;             // IncorrectFWVersion
    virtual void PostSendServerConnectionEvent(ServerConnectionEventCode code) = 0; // ServerConnectionEvent
    // Every connected console waits for the initial loads of the next PBX connection.
    virtual void MarkAllConnectedUsersAsPremature() = 0;
};
