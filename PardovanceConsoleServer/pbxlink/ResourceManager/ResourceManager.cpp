/*
 * Files each resource entry into one of six maps by its type and answers look-ups on them. Adding
 * and resetting take the shared mutex exclusively, while searches and getters take it shared, so
 * readers run side by side and a writer keeps them out. The getters copy a whole map while the
 * lock is held, so a caller's copy does not follow later changes. The dial number look-up takes no
 * lock itself and relies on the finders, each of which locks for its own search.
 */
#include "ResourceManager.h"

#include "Logger.h"

#include <cstdlib>
#include <mutex>

ResourceManager::ResourceManager()
{
    PV_TRACE("ResourceManager::ResourceManager");
}

ResourceManager::~ResourceManager()
{
    PV_TRACE("ResourceManager::~ResourceManager");
}

void ResourceManager::addResource(const ResourceEntry& entry)
{
    PV_TRACE("ResourceManager::addResource");
    std::unique_lock<std::shared_mutex> lock(m_lock);
    ResourceMap* map = nullptr;
    switch (entry.type)
    {
    case RT_LEXT:
        map = &m_lexts;
        break;
    case RT_REXT:
        map = &m_rexts;
        break;
    // Both line types share one map, so a line and a PRI line with the same url replace one
    // another.
    case RT_LINE:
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
    // Returning here keeps the null map pointer from being dereferenced below. A new resource type
    // needs its own case, and a new map also needs clearing in resetContent.
    default:
        PV_LOG_ERR << "trying to add unknown resource type " << entry.type;
        return;
    }
    (*map)[entry.url] = entry;
}

// Takes no lock: the caller must hold m_lock for the whole walk. The maps are keyed by url, so
// finding a display name means looking at every entry.
bool ResourceManager::findFromDisplayName(const ResourceMap& map, const CString& displayName,
                                          ResourceEntry& entry)
{
    bool found = false;
    for (const auto& item : map)
    {
        // The walk goes on after a match, so a later one overwrites it: if "1001" and "11" have
        // the same display name, "11" is returned, as it sorts last. Without a match the caller's
        // entry stays as it was.
        if (item.second.displayName == displayName)
        {
            entry = item.second;
            found = true;
        }
    }
    return found;
}

bool ResourceManager::findLextFromDisplayName(const CString& displayName, ResourceEntry& entry)
{
    PV_TRACE("ResourceManager::findLextFromDisplayName");
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return findFromDisplayName(m_lexts, displayName, entry);
}

bool ResourceManager::findRextFromDisplayName(const CString& displayName, ResourceEntry& entry)
{
    PV_TRACE("ResourceManager::findRextFromDisplayName");
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return findFromDisplayName(m_rexts, displayName, entry);
}

bool ResourceManager::findRGFromDisplayName(const CString& displayName, ResourceEntry& entry)
{
    PV_TRACE("ResourceManager::findRGFromDisplayName");
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return findFromDisplayName(m_rgs, displayName, entry);
}

bool ResourceManager::findGvmFromDisplayName(const CString& displayName, ResourceEntry& entry)
{
    PV_TRACE("ResourceManager::findGvmFromDisplayName");
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return findFromDisplayName(m_gvms, displayName, entry);
}

ResourceManager::ResourceMap ResourceManager::getLEXTs()
{
    PV_TRACE("ResourceManager::getLEXTs");
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_lexts;
}

ResourceManager::ResourceMap ResourceManager::getREXTs()
{
    PV_TRACE("ResourceManager::getREXTs");
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_rexts;
}

ResourceManager::ResourceMap ResourceManager::getHGs()
{
    PV_TRACE("ResourceManager::getHGs");
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_hgs;
}

ResourceManager::ResourceMap ResourceManager::getRGs()
{
    PV_TRACE("ResourceManager::getRGs");
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_rgs;
}

ResourceManager::ResourceMap ResourceManager::getGVMs()
{
    PV_TRACE("ResourceManager::getGVMs");
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_gvms;
}

ResourceManager::ResourceMap ResourceManager::getLines()
{
    PV_TRACE("ResourceManager::getLines");
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_lines;
}

// Must not take m_lock here: the finders lock it themselves, and one thread may not lock a
// std::shared_mutex it already holds.
bool ResourceManager::getURLForDialNumber(const CString& dialNumber, int& url)
{
    PV_TRACE("ResourceManager::getURLForDialNumber");
    ResourceEntry lext, rext, rg, gvm;
    const ResourceEntry* found = nullptr;
    // The order decides between equal dial numbers: a local extension shown as "200" wins over a
    // ring group shown as "200".
    if (findLextFromDisplayName(dialNumber, lext))
        found = &lext;
    else if (findRextFromDisplayName(dialNumber, rext))
        found = &rext;
    else if (findRGFromDisplayName(dialNumber, rg))
        found = &rg;
    else if (findGvmFromDisplayName(dialNumber, gvm))
        found = &gvm;
    if (!found)
        return false;
    // Base 10 conversion of the key text, so "1001" gives 1001.
    url = static_cast<int>(std::strtol(found->url.GetString(), nullptr, 10));
    return true;
}

void ResourceManager::resetContent()
{
    PV_TRACE("ResourceManager::resetContent");
    // One exclusive lock spans all six clears. The entries added afterwards lock one by one, so a
    // reader may see a registry that is only partly refilled.
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_lexts.clear();
    m_rexts.clear();
    m_hgs.clear();
    m_rgs.clear();
    m_lines.clear();
    m_gvms.clear();
}
