/*
 * Sorts list rows by the text of a clicked column, in two ways. CSortableListCtrl keeps column and
 * direction per list and finds a row's text through its item data; CSortListControl uses the item
 * data as row indexes and shares column and direction among its lists. Both put the sort into
 * g_sort before SortItems, because the callbacks get only item data, and clear its list pointer
 * afterwards. Two sorts must therefore not overlap.
 */
#include "CSortableListCtrl.h"

#include "CXHeaderCtrl.h"

#include <cstring>

namespace
{
// The sort in progress, for the comparison callbacks, which get no list.
struct SortContext
{
    const CListCtrl* list = nullptr;
    int column = 0;
    bool ascending = true;
};
SortContext g_sort;

// Rows are told apart only by their item data: among rows with equal data the first non-empty text
// counts, and with none the text stays empty and goes first when ascending.
int CompareSortable(LPARAM data1, LPARAM data2, LPARAM)
{
    const CListCtrl* list = g_sort.list;
    CString text1, text2;
    bool found1 = false, found2 = false;
    for (int row = 0; row < list->GetItemCount(); ++row)
    {
        LPARAM data = static_cast<LPARAM>(list->GetItemData(row));
        if (!found1 && data == data1)
        {
            text1 = list->GetItemText(row, g_sort.column);
            found1 = !text1.IsEmpty();
        }
        if (!found2 && data == data2)
        {
            text2 = list->GetItemText(row, g_sort.column);
            found2 = !text2.IsEmpty();
        }
        if (found1 && found2)
            break;
    }
    int result = CSortableListCtrl::CompareTexts(text1, text2);
    // Turning the sign leaves 0 as it is, so equal texts keep their order in both directions.
    return g_sort.ascending ? result : -result;
}

// The shared state of the older lists.
int g_nSharedColumn = -1;
bool g_bSharedAscending = true;

int CompareByRowIndex(LPARAM data1, LPARAM data2, LPARAM)
{
    const CListCtrl* list = g_sort.list;
    CString text1 = data1 >= 0 ? list->GetItemText(static_cast<int>(data1), g_sort.column) : CString();
    CString text2 = data2 >= 0 ? list->GetItemText(static_cast<int>(data2), g_sort.column) : CString();
    int result = CSortableListCtrl::CompareTexts(text1, text2);
    return g_sort.ascending ? result : -result;
}
} // namespace

CSortableListCtrl::CSortableListCtrl(QWidget* parent) : CListCtrl(parent) {}

// Compares bytes, with no regard to numbers or letter case: "10" goes before "9", and "ab" before
// "abc" since a shorter text precedes one that begins with it.
int CSortableListCtrl::CompareTexts(const CString& a, const CString& b)
{
    size_t n = std::min<size_t>(a.GetLength(), b.GetLength());
    int result = n ? std::memcmp(a.GetString(), b.GetString(), n) : 0;
    if (result != 0)
        return result < 0 ? -1 : 1;
    if (a.GetLength() == b.GetLength())
        return 0;
    return a.GetLength() < b.GetLength() ? -1 : 1;
}

void CSortableListCtrl::Sort(int nColumn, bool bAscending)
{
    m_nSortColumn = nColumn;
    m_bSortAscending = bAscending;
    g_sort = {this, nColumn, bAscending};
    SortItems(&CompareSortable, 0);
    g_sort.list = nullptr;
}

void CSortableListCtrl::OnColumnClick(int nColumn)
{
    if (nColumn == m_nSortColumn)
        Sort(nColumn, !m_bSortAscending);
    else
        Sort(nColumn, true);
}

FlatHeaderListCtrl::FlatHeaderListCtrl(QWidget* parent) : CSortableListCtrl(parent)
{
    m_pHeader = new CXHeaderCtrl(this);
    setHeader(m_pHeader);
    // The base constructor connected the header replaced here, so the new one needs its own
    // connection.
    QObject::connect(m_pHeader, &QHeaderView::sectionClicked, this,
                     [this](int column) { OnColumnClick(column); });
}

CSortListControl::CSortListControl(QWidget* parent) : CListCtrl(parent) {}

int CSortListControl::InsertItem(int nItem, const CString& text)
{
    int index = CListCtrl::InsertItem(nItem, text);
    SetItemData(index, static_cast<DWORD_PTR>(GetItemCount() - 1));
    return index;
}

void CSortListControl::SortAndRenumber()
{
    // The item data are row indexes: the comparison reads the rows as they stand before the sort.
    g_sort = {this, g_nSharedColumn, g_bSharedAscending};
    SortItems(&CompareByRowIndex, 0);
    g_sort.list = nullptr;
    // The data again equal the row indexes, which the next sort relies on.
    for (int row = 0; row < GetItemCount(); ++row)
        SetItemData(row, static_cast<DWORD_PTR>(row));
}

void CSortListControl::OnColumnClick(int nColumn)
{
    g_nSharedColumn = nColumn;
    // The direction turns even for another column or list: a click right after InitialSort sorts
    // descending.
    g_bSharedAscending = !g_bSharedAscending;
    SortAndRenumber();
}

void CSortListControl::InitialSort()
{
    g_nSharedColumn = 0;
    g_bSharedAscending = true;
    SortAndRenumber();
}

bool CSortListControl::IsSharedSortAscending()
{
    return g_bSharedAscending;
}

void CSortListControl::ResetSharedSortState(int nColumn, bool bAscending)
{
    g_nSharedColumn = nColumn;
    g_bSharedAscending = bAscending;
}
