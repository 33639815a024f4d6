// The console-server and service operations that one PBX connection calls. The service registers
// the process-wide set once its objects exist; a CBoxConnector takes the set at construction, and
// tests hand a connector their own.
#pragma once

#include "IBoxLinkNetServer.h"
#include "IBoxLinkService.h"
#include "IBoxLinkUserManager.h"

struct CBoxLinkServices
{
    IBoxLinkNetServer* pNetServer = nullptr;
    IBoxLinkUserManager* pUserManager = nullptr;
    IBoxLinkService* pService = nullptr;

    // The process-wide set (each pointer null until registered).
    static CBoxLinkServices Global();
    static void SetGlobal(const CBoxLinkServices& services);
};
