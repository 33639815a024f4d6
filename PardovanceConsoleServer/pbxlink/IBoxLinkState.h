// The PBX link's connection state as the link object of a connection reads and changes it. The
// link (CBoxLink) keeps the state for the whole process; the connection sequence changes it through
// the link, and the link object it makes for each connection is handed the same state.
#pragma once

#include "ServerConnectionState.h"

class IBoxLinkState
{
public:
    virtual ~IBoxLinkState() = default;

    virtual ServerConnectionState GetState() = 0;
    virtual void SetState(ServerConnectionState state) = 0;
};
