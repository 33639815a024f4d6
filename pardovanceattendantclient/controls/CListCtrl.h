// The report-style list control: rows of texts in columns, each row with an item data value, an
// optional check box and a selection state. Rows are addressed by their index from the top, as
// the dialogs' code expects; notifications are handlers set by the owner.
#pragma once

#include "CString.h"
#include "UiTypes.h"

#include <QTreeWidget>

#include <functional>
#include <vector>

typedef uintptr_t DWORD_PTR;
// The comparison of SortItems: the two rows' item data and the caller's value; negative when the
// first row goes first.
typedef int (*PFNLVCOMPARE)(LPARAM, LPARAM, LPARAM);

constexpr DWORD LVS_EX_GRIDLINES = 0x1;
constexpr DWORD LVS_EX_CHECKBOXES = 0x4;
constexpr DWORD LVS_EX_FULLROWSELECT = 0x20;
constexpr int LVCFMT_LEFT = 0;
constexpr int LVCFMT_RIGHT = 1;
constexpr int LVCFMT_CENTER = 2;

class CListCtrl : public QTreeWidget
{
public:
    explicit CListCtrl(QWidget* parent = nullptr);

    int InsertColumn(int nCol, const CString& heading, int nFormat = LVCFMT_LEFT, int nWidth = -1);
    int GetColumnCount() const { return columnCount(); }

    // Inserts a row of one text at the index (clamped to the end); returns its index. Its item
    // data is 0.
    int InsertItem(int nItem, const CString& text);
    BOOL SetItemText(int nItem, int nSubItem, const CString& text);
    CString GetItemText(int nItem, int nSubItem) const;
    BOOL SetItemData(int nItem, DWORD_PTR data);
    DWORD_PTR GetItemData(int nItem) const;
    BOOL DeleteItem(int nItem);
    BOOL DeleteAllItems();
    int GetItemCount() const { return topLevelItemCount(); }

    UINT GetSelectedCount() const;
    // The selected rows from the top.
    std::vector<int> GetSelectedItems() const;
    // The first selected row, or -1.
    int GetFirstSelectedItem() const;
    BOOL SetItemSelected(int nItem, bool bSelected);
    bool IsItemSelected(int nItem) const;
    BOOL SetCheck(int nItem, BOOL bCheck);
    BOOL GetCheck(int nItem) const;
    BOOL EnsureVisible(int nItem);

    void SetExtendedStyle(DWORD dwStyle);
    DWORD GetExtendedStyle() const { return m_dwExStyle; }
    void SetBkColor(COLORREF color);
    void SetTextColor(COLORREF color);
    // The colours of one row (the custom-draw colours of the dialogs).
    void SetRowColors(int nItem, COLORREF text, COLORREF background);
    void ResetRowColors(int nItem);

    // Orders the rows by the comparison of their item data; rows that compare equal keep their
    // order.
    BOOL SortItems(PFNLVCOMPARE pfnCompare, LPARAM lParamSort);

    // Notifications: a row's state changed (selection or check box; LVN_ITEMCHANGED), a double
    // click, a right click, a click on a column header.
    void SetItemChangedHandler(std::function<void()> handler) { m_itemChanged = std::move(handler); }
    void SetDoubleClickHandler(std::function<void(int row)> handler) { m_doubleClick = std::move(handler); }
    void SetRightClickHandler(std::function<void(int row, QPoint globalPos)> handler)
    {
        m_rightClick = std::move(handler);
    }

    // Runs what a click on the header of the column does (tests call it directly).
    void ClickColumn(int nCol) { OnColumnClick(nCol); }

protected:
    virtual void OnColumnClick(int) {}
    void NotifyItemChanged();
    QTreeWidgetItem* Item(int nItem) const { return topLevelItem(nItem); }

private:
    DWORD m_dwExStyle = 0;
    bool m_bNotifying = true;
    std::function<void()> m_itemChanged;
    std::function<void(int)> m_doubleClick;
    std::function<void(int, QPoint)> m_rightClick;
};
