/*
 * Maps each list row to a pair of entries and shifts the keys as rows come and go, so that they
 * stay in step with the list. A live current entry moves to the previous half when updateEntry
 * replaces it or moveCurrentToPrevious retires it. findWhenForEntry searches the previous halves
 * of all rows, so a call that returns on another row can still recover its start time. The setters
 * change the current half and ignore a row without a pair.
 */
#include "VolatileCallEntriesManager.h"

#include "Logger.h"

#include <vector>

VolatileCallEntriesManager::EntryPair* VolatileCallEntriesManager::entryForRow(int row)
{
    auto it = m_entries.find(row);
    return it == m_entries.end() ? nullptr : &it->second;
}

void VolatileCallEntriesManager::updateEntry(int row, VolatileCallEntry entry)
{
    PV_TRACE("VolatileCallEntriesManager::updateEntry");
    entry.inUse = true;
    EntryPair* pair = entryForRow(row);
    if (!pair)
    {
        EntryPair fresh;
        fresh.current = entry;
        m_entries.emplace(row, fresh);
        return;
    }
    // After moveCurrentToPrevious the current entry is no longer in use; copying it again would
    // replace the searchable previous entry with one that findWhenForEntry skips.
    if (pair->current.inUse)
        pair->previous = pair->current;
    pair->current = entry;
}

bool VolatileCallEntriesManager::getCurrentEntry(int row, VolatileCallEntry& out) const
{
    PV_TRACE("VolatileCallEntriesManager::getCurrentEntry");
    auto it = m_entries.find(row);
    if (it == m_entries.end())
        return false;
    // True means only that the row has a pair: the entry may be out of use, so the caller has to
    // look at its flag.
    out = it->second.current;
    return true;
}

void VolatileCallEntriesManager::setNameForEntry(const std::string& name, int row)
{
    PV_TRACE("VolatileCallEntriesManager::setNameForEntry");
    if (EntryPair* pair = entryForRow(row))
        pair->current.setName(name);
}

void VolatileCallEntriesManager::setNumberForEntry(const std::string& number, int row)
{
    PV_TRACE("VolatileCallEntriesManager::setNumberForEntry");
    if (EntryPair* pair = entryForRow(row))
        pair->current.setNumber(number);
}

void VolatileCallEntriesManager::setTypeForEntry(int type, int row)
{
    PV_TRACE("VolatileCallEntriesManager::setTypeForEntry");
    if (EntryPair* pair = entryForRow(row))
        pair->current.setType(type);
}

void VolatileCallEntriesManager::setStatusForEntry(int status, int row)
{
    PV_TRACE("VolatileCallEntriesManager::setStatusForEntry");
    if (EntryPair* pair = entryForRow(row))
        pair->current.setStatus(status);
}

void VolatileCallEntriesManager::setWhenForEntry(const Time& when, int row)
{
    PV_TRACE("VolatileCallEntriesManager::setWhenForEntry");
    if (EntryPair* pair = entryForRow(row))
        pair->current.setWhen(when);
}

bool VolatileCallEntriesManager::findWhenForEntry(const VolatileCallEntry& entry, Time& when)
{
    PV_TRACE("VolatileCallEntriesManager::findWhenForEntry");
    for (auto& [row, pair] : m_entries)
    {
        VolatileCallEntry& previous = pair.previous;
        if (!previous.inUse)
            continue;
        // Name and status are not compared, so a call matches even if these changed between its
        // two appearances.
        if (previous.getType() == entry.getType() && previous.getNumber() == entry.getNumber())
        {
            when = previous.getWhen();
            PV_LOG << "we had " << entry.toString() << " and we found " << previous.toString();
            // Clearing the flag uses up the match: the next call of the same type and number must
            // find another row's entry.
            previous.inUse = false;
            return true;
        }
        PV_LOG << "no match entry is " << entry.toString() << " item is " << previous.toString();
    }
    return false;
}

void VolatileCallEntriesManager::moveCurrentToPrevious(int row)
{
    PV_TRACE("VolatileCallEntriesManager::moveCurrentToPrevious");
    EntryPair* pair = entryForRow(row);
    if (!pair)
    {
        PV_LOG_ERR << "no entry found for moveCurrentToPrevious";
        return;
    }
    pair->previous = pair->current;
    // Only the flag is cleared; the fields stay readable. A second move without an update would
    // copy the cleared flag too, and the start time could no longer be found.
    pair->current.inUse = false;
    PV_LOG << "move to previous " << pair->previous.toString() << " initial is " << pair->current.toString();
}

void VolatileCallEntriesManager::removeEntry(int row)
{
    PV_TRACE("VolatileCallEntriesManager::removeEntry");
    m_entries.erase(row);
    // Keys are ascending, so moving each later pair one key down never lands on a pair still to move.
    auto it = m_entries.upper_bound(row);
    while (it != m_entries.end())
    {
        // The iterator steps on before its node leaves the map. With rows 0 to 3 and row 1
        // removed, 2 becomes 1, then 3 becomes 2.
        auto node = m_entries.extract(it++);
        node.key() -= 1;
        m_entries.insert(std::move(node));
    }
}

void VolatileCallEntriesManager::insertEntry(int row, VolatileCallEntry entry)
{
    PV_TRACE("VolatileCallEntriesManager::insertEntry");
    // From the last key down, so that moving a pair one key up never lands on a pair still to move.
    std::vector<int> later;
    // The keys are collected first because a forward walk would meet each raised key again.
    // Inserting at 1 among rows 0 to 2 moves 2 to 3, then 1 to 2, which frees 1.
    for (auto it = m_entries.lower_bound(row); it != m_entries.end(); ++it)
        later.push_back(it->first);
    for (auto key = later.rbegin(); key != later.rend(); ++key)
    {
        auto node = m_entries.extract(*key);
        node.key() += 1;
        m_entries.insert(std::move(node));
    }
    entry.inUse = true;
    EntryPair fresh;
    fresh.current = entry;
    m_entries[row] = fresh;
}
