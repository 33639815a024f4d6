/*
 * Sorts resource entries into six maps by type and answers dial-number lookups from four of them.
 * The constructor and later additions both go through addResource, so the same replacement rule
 * holds for either. The finders differ only in the map they pass to one shared linear scan, and
 * getURLForDialNumber chains them until one matches.
 */
#include "ResourceRegistry.h"

#include "Logger.h"

#include <cstdlib>

CResourceRegistry::CResourceRegistry(const std::vector<ResourceEntry>& entries)
{
    for (const ResourceEntry& entry : entries)
        addResource(entry);
}

void CResourceRegistry::addResource(const ResourceEntry& entry)
{
    ResourceMap* map = nullptr;
    switch (entry.type)
    {
    case RT_LEXT:
        map = &m_lexts;
        break;
    case RT_REXT:
        map = &m_rexts;
        break;
    case RT_LINE:
    // Both line types share one map, so an entry of type 6 replaces one of type 2 with the same
    // url; the stored type still tells them apart.
    case RT_PRI_LINE:
        map = &m_lines;
        break;
    case RT_RG:
        map = &m_rgs;
        break;
    case RT_HG:
        map = &m_hgs;
        break;
    case RT_GVM:
        map = &m_gvms;
        break;
    default:
        PV_LOG_ERR << "trying to add unknown resource type " << entry.type;
        return;
    }
    (*map)[entry.url] = entry;
}

bool CResourceRegistry::findFromDisplayName(const ResourceMap& map, const CString& displayName,
                                            ResourceEntry& entry)
{
    bool found = false;
    // The maps are keyed by url, so a display name needs a full scan. It runs on after a match:
    // with "100" on urls "11" and "1001", "11" wins. Without a match, entry stays untouched.
    for (const auto& item : map)
    {
        if (item.second.displayName == displayName)
        {
            entry = item.second;
            found = true;
        }
    }
    return found;
}

bool CResourceRegistry::findLextFromDisplayName(const CString& displayName, ResourceEntry& entry) const
{
    return findFromDisplayName(m_lexts, displayName, entry);
}

bool CResourceRegistry::findRextFromDisplayName(const CString& displayName, ResourceEntry& entry) const
{
    return findFromDisplayName(m_rexts, displayName, entry);
}

bool CResourceRegistry::findRGFromDisplayName(const CString& displayName, ResourceEntry& entry) const
{
    return findFromDisplayName(m_rgs, displayName, entry);
}

bool CResourceRegistry::findGvmFromDisplayName(const CString& displayName, ResourceEntry& entry) const
{
    return findFromDisplayName(m_gvms, displayName, entry);
}

bool CResourceRegistry::getURLForDialNumber(const CString& dialNumber, int& url) const
{
    ResourceEntry found;
    // Short-circuiting stops at the first kind that matches, so a later kind cannot overwrite
    // found.
    if (!findLextFromDisplayName(dialNumber, found) && !findRextFromDisplayName(dialNumber, found) &&
        !findRGFromDisplayName(dialNumber, found) && !findGvmFromDisplayName(dialNumber, found))
        return false;
    url = static_cast<int>(std::strtol(found.url.GetString(), nullptr, 10));
    return true;
}

void CResourceRegistry::resetContent()
{
    m_lexts.clear();
    m_rexts.clear();
    m_hgs.clear();
    m_rgs.clear();
    m_lines.clear();
    m_gvms.clear();
}
