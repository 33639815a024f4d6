// The PBX link's connection state and proxy values as the link object of a connection reads and
// changes them. The service keeps them beside its connection sequence (CLinkState) and hands them
// to each link object it makes; the link (CBoxLink) reads the state to know when it is up.
#pragma once

#include "CString.h"
#include "ServerConnectionState.h"

class IBoxLinkState
{
public:
    virtual ~IBoxLinkState() = default;

    virtual ServerConnectionState GetState() = 0;
    virtual void SetState(ServerConnectionState state) = 0;

    // A PBX that redirects this manager to another one.
    virtual void SetProxyMode(bool bProxy) = 0;
    virtual void SetProxyToIP(const CString& address) = 0;
    virtual void SetProxyToPort(int port) = 0;
};
