// The position of each entry of one of the link's tables by its id, so that a status change finds
// its entry in constant time on the largest site. Whoever fills or empties the table invalidates
// the index; it is built again on the next look-up. A position is checked against the entry it
// names before it is used, and a table whose size differs from the one the index was built for is
// indexed again.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <vector>

template <class Entry, int Entry::*Id> class CTablePositions
{
public:
    // The entry with the id; null when the table has none.
    const Entry* Find(const std::vector<Entry>& table, int id) const
    {
        size_t position = 0;
        return Position(table, id, position) ? &table[position] : nullptr;
    }
    Entry* Find(std::vector<Entry>& table, int id) const
    {
        size_t position = 0;
        return Position(table, id, position) ? &table[position] : nullptr;
    }
    // The table's contents change (a load): the next look-up indexes it again.
    void Invalidate() { m_bStale = true; }

private:
    bool Position(const std::vector<Entry>& table, int id, size_t& position) const
    {
        if (m_bStale || m_nBuiltFor != table.size())
            Build(table);
        auto it = m_positions.find(id);
        if (it == m_positions.end() || it->second >= table.size() || table[it->second].*Id != id)
            return false;
        position = it->second;
        return true;
    }
    void Build(const std::vector<Entry>& table) const
    {
        m_positions.clear();
        for (size_t i = table.size(); i-- > 0;)
            m_positions[table[i].*Id] = i; // the first entry of an id wins, as a walk finds it
        m_nBuiltFor = table.size();
        m_bStale = false;
    }

    mutable std::unordered_map<int, size_t> m_positions;
    mutable size_t m_nBuiltFor = 0;
    mutable bool m_bStale = true;
};
