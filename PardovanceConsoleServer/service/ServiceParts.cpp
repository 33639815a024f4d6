/*
 * Builds the fallback set of service parts, with new objects on each call, so two sets share no
 * state.
 */
#include "ServiceParts.h"

#include "BasicServerConfiguration.h"
#include "ListeningConsoleServer.h"
#include "NoConsoleUpdateSource.h"
#include "NoServiceAdvertiser.h"
#include "SiteState.h"
#include "SystemSupport.h"

CServerServiceParts CServerServiceParts::Least()
{
    CServerServiceParts parts;
    parts.configuration = std::make_shared<CBasicServerConfiguration>();
    parts.updates = std::make_shared<CNoConsoleUpdateSource>();
    parts.advertiser = std::make_shared<CNoServiceAdvertiser>();
    parts.system = std::make_shared<CSystemSupport>();
    // Ignores the service it is handed and makes a new server each time; reconnectSpacing keeps
    // its default.
    parts.createConsoleServer = [](CServerServiceApp&)
    { return std::make_unique<CListeningConsoleServer>(); };
    parts.siteState = std::make_shared<CSiteState>();
    return parts;
}
