// One PBX resource as the last resource list reported it.
#pragma once

#include "CString.h"

#include <cstdint>

enum ResourceType : int32_t
{
    RT_LEXT = 0,     // local extension
    RT_REXT = 1,     // remote extension
    RT_LINE = 2,     // analog or VoIP line
    RT_RG = 3,       // ring group
    RT_HG = 4,       // hunt group
    RT_GVM = 5,      // general voice mailbox
    RT_PRI_LINE = 6, // PRI channel
};

class ResourceEntry
{
public:
    ResourceEntry() = default;
    explicit ResourceEntry(int32_t resourceType) : type(resourceType) {}
    ResourceEntry(const CString& entryName, const CString& entryUrl, const CString& entryDisplayName,
                  int32_t resourceType)
        : name(entryName), url(entryUrl), displayName(entryDisplayName), type(resourceType)
    {
    }

    CString name;        // the label
    CString url;         // the resource id (ResourceURL) in decimal; the key of its map
    CString displayName; // the dial number; for hunt groups and lines the url
    int32_t type = RT_LEXT;
};
