// What the console server shows the consoles of the PBX link's own state.
#pragma once

#include "BoxConnectionClosingReason.h"
#include "FirmwareVersion.h"
#include "ServerConnectionState.h"

class ILinkStatus
{
public:
    virtual ~ILinkStatus() = default;

    // The link's connection state.
    virtual ServerConnectionState GetState() = 0;
    // True while a link object is open with a firmware this manager works with.
    virtual bool IsConnected() = 0;
    // The PBX's firmware while the link is STATE_CONNECTED or STATE_CONNECTING, else 0, 0, 0.
    virtual FirmwareVersion GetFirmwareVersion() = 0;
    // Why the link last closed or could not be made (CR_NOT_CONNECTED before any).
    virtual BoxConnectionClosingReason GetClosingReason() = 0;
};
