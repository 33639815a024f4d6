// Where each party sits in one list of the main window: the row of a party's id and the id of a
// row, both found in constant time. A busy site looks parties up for every status change, and the
// tooltips and the window look up the party of a row for every paint.
#pragma once

#include <unordered_map>
#include <vector>

class CRowIndex
{
public:
    // The party's row; false (row -1) when the party has none.
    bool FindRow(int id, int& row) const
    {
        auto it = m_rowOfId.find(id);
        if (it == m_rowOfId.end())
        {
            row = -1;
            return false;
        }
        row = it->second;
        return true;
    }
    // The party of the row; false (id 0) when no party has it. Should two parties name the same
    // row, the lower id is the row's.
    bool FindId(int row, int& id) const
    {
        if (row >= 0 && static_cast<size_t>(row) < m_idOfRow.size() && m_idOfRow[row] != kNone)
        {
            id = m_idOfRow[row];
            return true;
        }
        id = 0;
        return false;
    }
    void Set(int id, int row)
    {
        if (row < 0)
            return;
        auto it = m_rowOfId.find(id);
        if (it != m_rowOfId.end())
        {
            if (it->second == row)
                return;
            ReleaseRow(it->second, id);
            it->second = row;
        }
        else
        {
            m_rowOfId.emplace(id, row);
        }
        if (static_cast<size_t>(row) >= m_idOfRow.size())
            m_idOfRow.resize(static_cast<size_t>(row) + 1, kNone);
        if (m_idOfRow[row] == kNone || id < m_idOfRow[row])
            m_idOfRow[row] = id;
    }
    void Clear()
    {
        m_rowOfId.clear();
        m_idOfRow.clear();
    }
    bool Empty() const { return m_rowOfId.empty(); }
    size_t Size() const { return m_rowOfId.size(); }

private:
    static constexpr int kNone = 0;

    // The id leaves its old row: the row goes to the lowest other id that still names it.
    void ReleaseRow(int row, int id)
    {
        if (row < 0 || static_cast<size_t>(row) >= m_idOfRow.size() || m_idOfRow[row] != id)
            return;
        m_idOfRow[row] = kNone;
        for (const auto& [other, otherRow] : m_rowOfId)
            if (other != id && otherRow == row && (m_idOfRow[row] == kNone || other < m_idOfRow[row]))
                m_idOfRow[row] = other;
    }

    std::unordered_map<int, int> m_rowOfId;
    std::vector<int> m_idOfRow;
};
