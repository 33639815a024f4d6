// The objects one PBX connection works with: the console server's notices, the site state it
// applies the PBX's reports to (resources included), the service that runs the connections and
// the link's connection state with the proxy values. The service hands a CBoxConnector the set at
// construction, and tests hand a connector their own.
#pragma once

#include "IBoxLinkNetServer.h"
#include "IBoxLinkService.h"
#include "IBoxLinkState.h"
#include "SiteStateLink.h"

class CNetEventLoop;

struct CBoxLinkServices
{
    IBoxLinkNetServer* pNetServer = nullptr;
    ISiteStateLink* pSiteState = nullptr;
    IBoxLinkService* pService = nullptr;
    // The link's connection state and proxy values, which the service keeps.
    IBoxLinkState* pLinkState = nullptr;
    // The event loop that serves the consoles: the link is served by it too, so that frames from
    // the PBX and commands from the consoles are handled on one thread. When it is absent or not
    // running, the connector runs a loop of its own.
    CNetEventLoop* pLoop = nullptr;
};
