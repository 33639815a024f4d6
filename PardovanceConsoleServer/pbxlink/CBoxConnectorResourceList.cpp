// The resource list, the reply to "AT|T": every earlier resource is forgotten, the reply is
// checked and split, and its lists replace the site state's resource registry (a list that is
// refused adds nothing).
#include "CBoxConnector.h"

#include "Logger.h"
#include "ResourceListParser.h"

void CBoxConnector::HandleListResourcesResponse(const CString& text)
{
    PV_TRACE("CBoxConnector::HandleListResourcesResponse");
    ISiteStateLink* site = m_services.pSiteState;
    if (site)
        site->ResetAllStatusArrays();

    std::vector<ResourceEntry> resources;
    const bool bMatched = CResourceListParser::Parse(text, resources);
    if (site)
        site->SetResources(resources);
    // Also when a list was refused: the configuration has arrived.
    if (bMatched)
        SetConnectionEvent(EV_PBX_CONFIG_RECEIVED);
}
