// The calls in progress of the list of the user's own calls, by list row. Each row keeps its
// current entry and one earlier entry, so that a call that shows up again can take over the
// start time of its earlier appearance.
#pragma once

#include "VolatileCallEntry.h"

#include <map>
#include <string>

class VolatileCallEntriesManager
{
public:
    using Time = VolatileCallEntry::Time;

    // Stores the entry, marked in use, as the row's current entry; an in-use current entry
    // becomes the previous one first.
    void updateEntry(int row, VolatileCallEntry entry);
    bool getCurrentEntry(int row, VolatileCallEntry& out) const;
    void setNameForEntry(const std::string& name, int row);
    void setNumberForEntry(const std::string& number, int row);
    void setTypeForEntry(int type, int row);
    void setStatusForEntry(int status, int row);
    void setWhenForEntry(const Time& when, int row);
    // Looks for an in-use previous entry of the same type and number (lowest row first); on a
    // match hands out its start time once.
    bool findWhenForEntry(const VolatileCallEntry& entry, Time& when);
    void moveCurrentToPrevious(int row);
    // Forgets the row; later rows move up by one, as the list control's rows do.
    void removeEntry(int row);
    // A row comes in before the row (rows from there move down by one) with the entry, in use, as
    // its current entry.
    void insertEntry(int row, VolatileCallEntry entry);

    // Number of rows that have a pair.
    size_t rowCount() const { return m_entries.size(); }

private:
    struct EntryPair
    {
        VolatileCallEntry current;
        VolatileCallEntry previous;
    };

    EntryPair* entryForRow(int row);

    std::map<int, EntryPair> m_entries;
};
