// The position of each entry of one of the link's tables by its id, so that a status change finds
// its entry in constant time on the largest site. Whoever fills or empties the table invalidates
// the index; it is built again on the next look-up. A position is checked against the entry it
// names before it is used, and a table whose size differs from the one the index was built for is
// indexed again.
#pragma once

#include <cstddef>
#include <cstdint>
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
    // Ids below this (every id of the numbering plan) are looked up in a plain array: a status
    // change of the largest site asks for a few hundred positions, and an array answers each
    // from one place in memory. Other ids, whatever a peer sends, go to the hash.
    static constexpr int kDirectIds = 1 << 15;

    bool Position(const std::vector<Entry>& table, int id, size_t& position) const
    {
        if (m_bStale || m_nBuiltFor != table.size())
            Build(table);
        uint32_t found = kNoSlot;
        if (id >= 0 && id < kDirectIds)
        {
            if (static_cast<size_t>(id) < m_direct.size())
                found = m_direct[static_cast<size_t>(id)];
        }
        else if (auto it = m_positions.find(id); it != m_positions.end())
        {
            found = it->second;
        }
        if (found == kNoSlot || found >= table.size() || table[found].*Id != id)
            return false;
        position = found;
        return true;
    }
    void Build(const std::vector<Entry>& table) const
    {
        m_positions.clear();
        m_direct.clear();
        for (size_t i = table.size(); i-- > 0;) // the first entry of an id wins, as a walk finds it
        {
            const int id = table[i].*Id;
            if (id >= 0 && id < kDirectIds)
            {
                if (static_cast<size_t>(id) >= m_direct.size())
                    m_direct.resize(static_cast<size_t>(id) + 1, kNoSlot);
                m_direct[static_cast<size_t>(id)] = static_cast<uint32_t>(i);
            }
            else
            {
                m_positions[id] = static_cast<uint32_t>(i);
            }
        }
        m_nBuiltFor = table.size();
        m_bStale = false;
    }

    // A position, or none; a table's positions fit 32 bits.
    static constexpr uint32_t kNoSlot = static_cast<uint32_t>(-1);
    mutable std::vector<uint32_t> m_direct;
    mutable std::unordered_map<int, uint32_t> m_positions;
    mutable size_t m_nBuiltFor = 0;
    mutable bool m_bStale = true;
};
