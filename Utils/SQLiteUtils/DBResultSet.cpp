/*
 * Reads cells by data row, checking both indexes first.
 */
#include "DBResultSet.h"

unsigned DBResultSet::getRowCount() const
{
    // Without the empty check, size() - 1 would wrap around.
    return m_rows.empty() ? 0 : static_cast<unsigned>(m_rows.size() - 1);
}

std::string DBResultSet::getValue(unsigned i, unsigned j) const
{
    if (i >= getRowCount())
        return std::string();
    const Row& row = m_rows[i + 1];
    if (j >= row.size())
        return std::string();
    return row[j];
}
