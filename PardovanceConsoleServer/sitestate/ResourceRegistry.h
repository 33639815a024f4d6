// The registry of the PBX's resources as the last resource list reported them: local and remote
// extensions, hunt groups, ring groups, lines and general mailboxes, each keyed by its url text
// (ordered as text, so "1001" comes before "11").
//
// A value: the site state keeps the registry under its own lock, and readers get copies.
#pragma once

#include "ResourceEntry.h"

#include <map>
#include <vector>

class CResourceRegistry
{
public:
    typedef std::map<CString, ResourceEntry> ResourceMap;

    CResourceRegistry() = default;
    // A registry of the entries (the last of those with the same type and url wins).
    explicit CResourceRegistry(const std::vector<ResourceEntry>& entries);

    // Stores the entry in the map of its type under its url, replacing an entry with the same url.
    // A type outside 0 to 6 is logged and stored nowhere.
    void addResource(const ResourceEntry& entry);

    // True when an entry of that kind has exactly this display name; the out entry receives the
    // last such entry in url order.
    bool findLextFromDisplayName(const CString& displayName, ResourceEntry& entry) const;
    bool findRextFromDisplayName(const CString& displayName, ResourceEntry& entry) const;
    bool findRGFromDisplayName(const CString& displayName, ResourceEntry& entry) const;
    bool findGvmFromDisplayName(const CString& displayName, ResourceEntry& entry) const;

    const ResourceMap& getLEXTs() const { return m_lexts; }
    const ResourceMap& getREXTs() const { return m_rexts; }
    const ResourceMap& getHGs() const { return m_hgs; }
    const ResourceMap& getRGs() const { return m_rgs; }
    const ResourceMap& getGVMs() const { return m_gvms; }
    const ResourceMap& getLines() const { return m_lines; }

    // The url (as a number) of the local extension, remote extension, ring group or general
    // mailbox with that dial number, tried in that order; url untouched when there is none.
    bool getURLForDialNumber(const CString& dialNumber, int& url) const;

    void resetContent();

private:
    static bool findFromDisplayName(const ResourceMap& map, const CString& displayName, ResourceEntry& entry);

    ResourceMap m_lexts;
    ResourceMap m_rexts;
    ResourceMap m_hgs;
    ResourceMap m_rgs;
    ResourceMap m_lines;
    ResourceMap m_gvms;
};
