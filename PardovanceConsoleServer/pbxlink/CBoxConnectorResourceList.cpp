// The resource list, the reply to "AT|T": every earlier resource is forgotten, the reply is
// checked and split, and each list fills the resource registry.
#include "CBoxConnector.h"

#include "Logger.h"
#include "ResourceListParser.h"
#include "ResourceManager.h"

namespace
{
bool AddAll(ResourceManager* registry, bool ok, const std::vector<ResourceEntry>& entries)
{
    if (registry)
        for (const ResourceEntry& entry : entries)
            registry->addResource(entry);
    return ok;
}
} // namespace

void CBoxConnector::HandleListResourcesResponse(const CString& text)
{
    PV_TRACE("CBoxConnector::HandleListResourcesResponse");
    if (m_services.pSiteState)
        m_services.pSiteState->ResetAllStatusArrays();
    if (m_services.pResources)
        m_services.pResources->resetContent();

    CResourceListParser::ReplyLists lists;
    if (!CResourceListParser::MatchReply(text, lists))
        return;

    ProcessLEXTs(CString(lists.lextCount), CString(lists.lexts));
    ProcessREXTs(CString(lists.rextCount), CString(lists.rexts));
    ProcessHGs(CString(lists.hgCount), CString(lists.hgs));
    ProcessRGs(CString(lists.rgCount), CString(lists.rgs));
    ProcessGVMs(CString(lists.gvmCount), CString(lists.gvms));
    ProcessLines(CString(lists.lineCount), CString(lists.lines));
    // Also when a list was refused: the configuration has arrived.
    SetConnectionEvent(EV_PBX_CONFIG_RECEIVED);
}

bool CBoxConnector::ProcessLEXTs(const CString& count, const CString& entries)
{
    std::vector<ResourceEntry> out;
    return AddAll(m_services.pResources, CResourceListParser::ProcessLEXTs(count.str(), entries.str(), out), out);
}

bool CBoxConnector::ProcessREXTs(const CString& count, const CString& entries)
{
    std::vector<ResourceEntry> out;
    return AddAll(m_services.pResources, CResourceListParser::ProcessREXTs(count.str(), entries.str(), out), out);
}

bool CBoxConnector::ProcessHGs(const CString& count, const CString& entries)
{
    std::vector<ResourceEntry> out;
    return AddAll(m_services.pResources, CResourceListParser::ProcessHGs(count.str(), entries.str(), out), out);
}

bool CBoxConnector::ProcessRGs(const CString& count, const CString& entries)
{
    std::vector<ResourceEntry> out;
    return AddAll(m_services.pResources, CResourceListParser::ProcessRGs(count.str(), entries.str(), out), out);
}

bool CBoxConnector::ProcessGVMs(const CString& count, const CString& entries)
{
    std::vector<ResourceEntry> out;
    return AddAll(m_services.pResources, CResourceListParser::ProcessGVMs(count.str(), entries.str(), out), out);
}

bool CBoxConnector::ProcessLines(const CString& count, const CString& entries)
{
    std::vector<ResourceEntry> out;
    return AddAll(m_services.pResources, CResourceListParser::ProcessLines(count.str(), entries.str(), out), out);
}
