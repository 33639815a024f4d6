// A report list that sorts itself on a click on a column header: a click on the sorted column
// reverses the order, a click on another column sorts that one ascending. Rows are compared by
// their texts in the column, byte by byte and case-sensitively (numbers sort as text), found
// through each row's item data: rows that share an item data value all compare as the first of
// them, so a list whose rows carry no item data keeps its order.
#pragma once

#include "CListCtrl.h"

class CSortableListCtrl : public CListCtrl
{
public:
    explicit CSortableListCtrl(QWidget* parent = nullptr);

    int GetSortColumn() const { return m_nSortColumn; }
    bool IsSortAscending() const { return m_bSortAscending; }
    // Sorts by the column in the order given.
    void Sort(int nColumn, bool bAscending);

    // Byte-wise comparison of two texts as unsigned characters.
    static int CompareTexts(const CString& a, const CString& b);

protected:
    void OnColumnClick(int nColumn) override;

private:
    int m_nSortColumn = -1;
    bool m_bSortAscending = true;
};

// The sortable list with the flat header.
class CXHeaderCtrl;
class FlatHeaderListCtrl : public CSortableListCtrl
{
public:
    explicit FlatHeaderListCtrl(QWidget* parent = nullptr);
    CXHeaderCtrl* GetHeaderCtrl() const { return m_pHeader; }

private:
    CXHeaderCtrl* m_pHeader;
};

// The older sortable list: every row's item data is its row index; the sort column and the order
// are shared by all such lists, and the first click sorts descending.
class CSortListControl : public CListCtrl
{
public:
    explicit CSortListControl(QWidget* parent = nullptr);

    // Inserts the row with item data = the row count minus 1.
    int InsertItem(int nItem, const CString& text);
    // Sorts by column 0 ascending and renumbers the rows.
    void InitialSort();

    static bool IsSharedSortAscending();
    // Sets the shared column and order (tests start from a known state).
    static void ResetSharedSortState(int nColumn = -1, bool bAscending = true);

protected:
    void OnColumnClick(int nColumn) override;

private:
    void SortAndRenumber();
};
