// The registry of the PBX's resources as the last resource list reported them: local and remote
// extensions, hunt groups, ring groups, lines and general mailboxes, each keyed by its url text
// (ordered as text, so "1001" comes before "11").
//
// The service makes one registry and hands it to the PBX link and the console server. The PBX link
// rebuilds it on its loop thread while the console server reads it on its own threads, so every
// operation takes the registry's lock, and readers get copies. Tests that want one registry for a
// whole process use Instance: ExitInstance empties that registry instead of freeing it, so a
// reader that still holds the pointer never touches freed memory; Instance afterwards yields the
// same, empty registry.
#pragma once

#include "ResourceEntry.h"

#include <map>
#include <shared_mutex>

class ResourceManager
{
public:
    typedef std::map<CString, ResourceEntry> ResourceMap;

    ResourceManager();
    ~ResourceManager();
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    // The process's registry; never null.
    static ResourceManager* Instance();
    static void InitInstance();
    // Forgets every resource.
    static void ExitInstance();

    // Stores the entry in the map of its type under its url, replacing an entry with the same url.
    // A type outside 0 to 6 is logged and stored nowhere.
    void addResource(const ResourceEntry& entry);

    // True when an entry of that kind has exactly this display name; the out entry receives the
    // last such entry in url order.
    bool findLextFromDisplayName(const CString& displayName, ResourceEntry& entry);
    bool findRextFromDisplayName(const CString& displayName, ResourceEntry& entry);
    bool findRGFromDisplayName(const CString& displayName, ResourceEntry& entry);
    bool findGvmFromDisplayName(const CString& displayName, ResourceEntry& entry);

    ResourceMap getLEXTs();
    ResourceMap getREXTs();
    ResourceMap getHGs();
    ResourceMap getRGs();
    ResourceMap getGVMs();
    ResourceMap getLines();

    // The url (as a number) of the local extension, remote extension, ring group or general
    // mailbox with that dial number, tried in that order; url untouched when there is none.
    bool getURLForDialNumber(const CString& dialNumber, int& url);

    void resetContent();

private:
    bool findFromDisplayName(const ResourceMap& map, const CString& displayName, ResourceEntry& entry);

    std::shared_mutex m_lock;
    ResourceMap m_lexts;
    ResourceMap m_rexts;
    ResourceMap m_hgs;
    ResourceMap m_rgs;
    ResourceMap m_lines;
    ResourceMap m_gvms;
};
