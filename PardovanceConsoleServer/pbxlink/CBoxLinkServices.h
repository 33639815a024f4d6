// The console-server and service operations that one PBX connection calls, and the resource
// registry it fills. The service hands a CBoxConnector the set at construction, and tests hand a
// connector their own.
#pragma once

#include "IBoxLinkNetServer.h"
#include "IBoxLinkService.h"
#include "IBoxLinkUserManager.h"

class CNetEventLoop;
class ResourceManager;

struct CBoxLinkServices
{
    IBoxLinkNetServer* pNetServer = nullptr;
    IBoxLinkUserManager* pUserManager = nullptr;
    IBoxLinkService* pService = nullptr;
    // The PBX's resources as its last resource list reported them (null: they are not kept).
    ResourceManager* pResources = nullptr;
    // The event loop that serves the consoles: the link is served by it too, so that frames from
    // the PBX and commands from the consoles are handled on one thread. When it is absent or not
    // running, the connector runs a loop of its own.
    CNetEventLoop* pLoop = nullptr;
};
