// Records what a row list reports: the rows changed, in order, and how many resets, inserts and
// removals came.
#pragma once

#include "RowList.h"

#include <vector>

class CRowChangeRecorder : public IRowListObserver
{
public:
    void OnRowsReset() override { ++m_nStructural; }
    void OnRowInserted(int) override { ++m_nStructural; }
    void OnRowChanged(int row) override { m_changed.push_back(row); }
    void OnRowRemoved(int) override { ++m_nStructural; }
    void Clear()
    {
        m_changed.clear();
        m_nStructural = 0;
    }

    std::vector<int> m_changed;
    int m_nStructural = 0;
};
