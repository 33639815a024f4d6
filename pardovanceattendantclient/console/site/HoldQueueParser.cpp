/*
 * Turns the PBX's hold-queue text into a map from extension to held or queued parties, and answers
 * questions about that map. Parsing updates an existing map, so that a party still waiting keeps
 * the time it was first seen. ApplyHoldQueueHeldFor then corrects those times from a second text
 * and has to run after the parse, since it adds no entries. The lookups leave the map unchanged.
 */
#include "HoldQueueParser.h"

#include "Logger.h"
#include "NumberingPlan.h"
#include "StringUtil.h"

#include "TextToInt.h"

#include <ctime>

void ParseHoldQueueStatus(const CString& text, HoldQueueMap& map)
{
    ParseHoldQueueStatus(text, map, static_cast<int64_t>(std::time(nullptr)));
}

void ParseHoldQueueStatus(const CString& text, HoldQueueMap& map, int64_t now)
{
    PV_TRACE("ParseHoldQueueStatus");
    // Pieces look like "11001;11002,11003Q": 11001 holds 11002, and 11003 is queued. Extensions
    // the text does not name keep their earlier lists.
    for (const std::string& piece : SplitString(text.str(), "*"))
    {
        std::vector<std::string> parts = SplitString(piece, ";");
        if (parts.size() != 2)
            continue;
        int extension = TextToInt(parts[0]);
        if (!IsValidExtension(extension))
            continue;
        // Stays empty when the member field is empty, and storing it below then clears the
        // extension's queue.
        std::vector<HoldQueueEntry> entries;
        if (!parts[1].empty())
        {
            for (const std::string& member : SplitString(parts[1], ","))
            {
                if (member.empty())
                    continue;
                bool queued = member.back() == 'Q';
                int party = TextToInt(member);
                if (!IsValidExtension(party) && !IsValidLine(party))
                    continue;
                // A party seen before keeps the time it was first seen, and is held or queued as
                // the PBX says now: a queued call answered and held again while the console did
                // not follow (a return of the link) reads held, not queued for good.
                HoldQueueEntry existing;
                if (FindExistingHoldQueueEntry(extension, party, existing, map))
                {
                    existing.queued = queued;
                    entries.push_back(existing);
                }
                else
                    entries.push_back(HoldQueueEntry{party, now, queued});
            }
        }
        // Replaced only after all members are read, because the lookup above needs the old list
        // for its first-seen times.
        map[extension] = std::move(entries);
    }
}

void ApplyHoldQueueHeldFor(const CString& text, HoldQueueMap& map, int64_t now)
{
    for (const std::string& piece : SplitString(text.str(), "*"))
    {
        std::vector<std::string> parts = SplitString(piece, ";");
        if (parts.size() != 2)
            continue;
        // Uses find so that an extension without a queue is not added to the map.
        auto queue = map.find(TextToInt(parts[0]));
        if (queue == map.end())
            continue;
        for (const std::string& member : SplitString(parts[1], ","))
        {
            const std::vector<std::string> held = SplitString(member, ":");
            // At most nine digits are accepted: 999999999 still fits in an int, while ten digits
            // might not.
            if (held.size() != 2 || held[1].empty() ||
                held[1].find_first_not_of("0123456789") != std::string::npos || held[1].size() > 9)
                continue;
            const int party = TextToInt(held[0]);
            // With now at 5000 and the member "11002:90", the entry for 11002 gets since 4910.
            for (HoldQueueEntry& entry : queue->second)
                if (entry.number == party)
                    entry.since = now - TextToInt(held[1]);
        }
    }
}

void ParseHoldQueueStatusForExtension(const CString& text, HoldQueueMap& map, int extension)
{
    ParseHoldQueueStatusForExtension(text, map, extension, static_cast<int64_t>(std::time(nullptr)));
}

void ParseHoldQueueStatusForExtension(const CString& text, HoldQueueMap& map, int extension, int64_t now)
{
    PV_TRACE("ParseHoldQueueStatusForExtension");
    ParseHoldQueueStatus(text, map, now);
    // Drops the other extensions only after the full parse. If the text does not name the wanted
    // extension, its earlier list remains. The iterator comes from erase, as the erased one is no
    // longer valid.
    for (auto it = map.begin(); it != map.end();)
        it = it->first == extension ? std::next(it) : map.erase(it);
}

std::vector<HoldQueueEntry> GetNewHoldQueueEntries(const HoldQueueMap& oldMap, int extension,
                                                   const HoldQueueMap& newMap)
{
    PV_TRACE("GetNewHoldQueueEntries");
    std::vector<HoldQueueEntry> result;
    auto fresh = newMap.find(extension);
    if (fresh == newMap.end())
        return result;
    auto old = oldMap.find(extension);
    // With no earlier list, every current entry counts as new.
    if (old == oldMap.end())
        return fresh->second;
    for (const HoldQueueEntry& entry : fresh->second)
    {
        bool known = false;
        // Compared by number alone, so a party that only changes from queued to held is not
        // reported again.
        for (const HoldQueueEntry& before : old->second)
            if (before.number == entry.number)
            {
                known = true;
                break;
            }
        if (!known)
            result.push_back(entry);
    }
    return result;
}

bool FindHoldQueueOwner(int party, int& extension, const HoldQueueMap& map)
{
    PV_TRACE("FindHoldQueueOwner");
    extension = 0;
    // If several extensions list the party, the first in the map's order is returned.
    for (const auto& [holder, entries] : map)
        for (const HoldQueueEntry& entry : entries)
            if (entry.number == party)
            {
                extension = holder;
                return true;
            }
    return false;
}

bool GetHoldQueueEntries(const HoldQueueMap& map, int extension, std::vector<HoldQueueEntry>& entries)
{
    PV_TRACE("GetHoldQueueEntries");
    auto it = map.find(extension);
    // On false the caller's vector is left untouched; true may still come with an empty list.
    if (it == map.end())
        return false;
    entries = it->second;
    return true;
}

bool FindExistingHoldQueueEntry(int extension, int party, HoldQueueEntry& entry, const HoldQueueMap& map)
{
    PV_TRACE("FindExistingHoldQueueEntry");
    // The parser has already made these checks, but other callers may pass any number. On false
    // the entry is not written.
    if (!IsValidExtension(extension))
        return false;
    if (!IsValidLine(party) && !IsValidExtension(party))
        return false;
    auto it = map.find(extension);
    if (it == map.end())
        return false;
    for (const HoldQueueEntry& candidate : it->second)
        if (candidate.number == party)
        {
            entry = candidate;
            return true;
        }
    return false;
}
