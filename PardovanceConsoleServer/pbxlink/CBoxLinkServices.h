// The objects one PBX connection works with: whoever runs the connections, told what happened on
// the link; the site state it applies the PBX's reports to (resources included); the link's
// connection state, which it reads; the loop that serves it; and where it reads the consoles' port.
// The connection hands a CBoxConnector the set at construction, and tests hand a connector their own.
#pragma once

#include "IBoxLinkEvents.h"
#include "IBoxLinkState.h"
#include "SiteStateLink.h"

#include <functional>

class CNetEventLoop;

struct CBoxLinkServices
{
    IBoxLinkEvents* pEvents = nullptr;
    ISiteStateLink* pSiteState = nullptr;
    IBoxLinkState* pLinkState = nullptr;
    // The event loop that serves the consoles: the link is served by it too, so that frames from
    // the PBX and commands from the consoles are handled on one thread. When it is absent or not
    // running, the connector runs a loop of its own.
    CNetEventLoop* pLoop = nullptr;
    // The TCP port on which the consoles are served, which the AC negotiation names; read when the
    // PBX asks. May throw (std::exception) when the configuration cannot be read.
    std::function<int()> serverPort;
};
