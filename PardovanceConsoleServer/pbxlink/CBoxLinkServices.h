// The objects one PBX connection works with: the console server's notices, the site state it
// applies the PBX's reports to, and the service. The service registers the process-wide set once
// its objects exist; a CBoxConnector takes the set at construction, and tests hand a connector
// their own.
#pragma once

#include "IBoxLinkNetServer.h"
#include "IBoxLinkService.h"
#include "SiteStateLink.h"

struct CBoxLinkServices
{
    IBoxLinkNetServer* pNetServer = nullptr;
    ISiteStateLink* pSiteState = nullptr;
    IBoxLinkService* pService = nullptr;

    // The process-wide set (each pointer null until registered).
    static CBoxLinkServices Global();
    static void SetGlobal(const CBoxLinkServices& services);
};
