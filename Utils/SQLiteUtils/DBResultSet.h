// The rows of one query result as text: row 0 holds the column names, rows 1 and following the
// data rows in the order the database returned them. A NULL value is an empty string.
#pragma once

#include <string>
#include <vector>

class DBResultSet
{
public:
    using Row = std::vector<std::string>;

    DBResultSet() = default;

    // The number of data rows (the column-name row not counted); 0 when there are no rows at all.
    unsigned getRowCount() const;
    // The cell of data row i (0 is the first data row) and column j, or "" when out of range.
    std::string getValue(unsigned i, unsigned j) const;

    // Replaces every row; used by the session.
    void setRows(std::vector<Row>&& rows) { m_rows = std::move(rows); }
    const std::vector<Row>& rows() const { return m_rows; }

private:
    std::vector<Row> m_rows;
};
