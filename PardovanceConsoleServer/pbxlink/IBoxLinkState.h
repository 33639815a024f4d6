// The PBX link's connection state and last closing reason as the link reads them. The connection
// keeps them beside its sequence (CLinkState) and alone changes them; the link object of a
// connection reads the state to know whether the link is up, and the link (CBoxLink) shows both to
// the console server through ILinkStatus.
#pragma once

#include "BoxConnectionClosingReason.h"
#include "ServerConnectionState.h"

class IBoxLinkState
{
public:
    virtual ~IBoxLinkState() = default;

    virtual ServerConnectionState GetState() = 0;
    // Why the link last closed or could not be made (CR_NOT_CONNECTED before any).
    virtual BoxConnectionClosingReason GetClosingReason() = 0;
};
