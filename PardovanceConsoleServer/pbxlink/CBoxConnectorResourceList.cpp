// The resource list, the reply to "AT|T": every earlier resource is forgotten, the reply is
// checked and split, and its lists replace the site state's resource registry (a list that is
// refused adds nothing). One line says how much came; the text itself is a detail line.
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
    PV_LOG << "Got the resource list: " << resources.size() << " resources in " << text.GetLength() << " characters"
           << (bMatched ? "" : ", refused");
    if (site)
        site->SetResources(resources);
    // Also when a list was refused: the configuration has arrived.
    if (bMatched)
        ReportReply(EV_PBX_CONFIG_RECEIVED);
}
