// The hold queues of all extensions, as the Communications Manager reports them in element 0 of
// HoldQueueStatusInfo: "ext;memberM,memberM*ext;..." where ext is the holding extension's URL id,
// each member a party id (extension URL id or line id) followed by a mark, "Q" for a queued party
// and anything else ("H") for a held one. "ext;" alone is an extension whose queue is empty.
#pragma once

#include "CString.h"

#include <cstdint>
#include <map>
#include <vector>

struct HoldQueueEntry
{
    int number = 0;      // the held party: extension URL id or line id
    int64_t since = 0;   // seconds since 1970 when the console first saw it in this queue
    bool queued = false; // reported with the mark "Q"
};

// Holding extension's URL id -> its held parties in the order of the report.
typedef std::map<int, std::vector<HoldQueueEntry>> HoldQueueMap;

// Merges the report into the map: each extension the text names gets its new list, in which a
// party already held against it keeps its earlier entry (first-seen time and mark); other
// extensions keep theirs. Malformed pieces and invalid ids are skipped.
void ParseHoldQueueStatus(const CString& text, HoldQueueMap& map);
// The same with the time that new entries get (seconds since 1970).
void ParseHoldQueueStatus(const CString& text, HoldQueueMap& map, int64_t now);
// The Communications Manager's word on how long each party has been held ("ext;party:seconds,..."
// pieces joined by "*"): each party of the map it names is held since now minus those seconds.
// Malformed pieces, invalid ids and negative seconds are skipped.
void ApplyHoldQueueHeldFor(const CString& text, HoldQueueMap& map, int64_t now);
// ParseHoldQueueStatus, then only the given extension's key is kept.
void ParseHoldQueueStatusForExtension(const CString& text, HoldQueueMap& map, int extension);
void ParseHoldQueueStatusForExtension(const CString& text, HoldQueueMap& map, int extension, int64_t now);
// The parties of the new map's queue of the extension that the old map's queue lacks.
std::vector<HoldQueueEntry> GetNewHoldQueueEntries(const HoldQueueMap& oldMap, int extension,
                                                   const HoldQueueMap& newMap);
// The lowest extension whose queue holds the party; extension is 0 when there is none.
bool FindHoldQueueOwner(int party, int& extension, const HoldQueueMap& map);
bool GetHoldQueueEntries(const HoldQueueMap& map, int extension, std::vector<HoldQueueEntry>& entries);
bool FindExistingHoldQueueEntry(int extension, int party, HoldQueueEntry& entry, const HoldQueueMap& map);
