/*
 * Gives a tree widget with top-level items only the manner of a report list, where a row is named
 * by its index. Texts, colours and check state live in the items, and the row's data value sits in
 * column 0 under a role of its own. The constructor turns Qt's signals into calls of the owner's
 * handlers. Methods that rewrite rows mute the changed handler by clearing m_bNotifying and then
 * put back its former value, so muted calls can be nested. Insertions, deletions and sorts shift
 * the indexes, so what must follow a row belongs in its item data.
 */
#include "CListCtrl.h"

#include "ConsoleLook.h"
#include "UiText.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QPalette>
#include <QSignalBlocker>

#include <algorithm>

namespace
{
constexpr int kDataRole = Qt::UserRole + 1;
}

CListCtrl::CListCtrl(QWidget* parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setColumnCount(0);
    header()->setStretchLastSection(false);
    header()->setSectionsClickable(true);
    header()->setSectionsMovable(false);
    setSortingEnabled(false);
    // The selection reads the same whether or not the list has the focus.
    QPalette p = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
    {
        p.setColor(group, QPalette::Highlight, QColor(47, 102, 144));
        p.setColor(group, QPalette::HighlightedText, QColor(255, 255, 255));
    }
    setPalette(p);
    // This binds the header present now; a class that installs another header has to connect that
    // one itself.
    QObject::connect(header(), &QHeaderView::sectionClicked, this,
                     [this](int column) { OnColumnClick(column); });
    QObject::connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { NotifyItemChanged(); });
    QObject::connect(this, &QTreeWidget::itemChanged, this,
                     [this](QTreeWidgetItem*, int column)
                     {
                         // The check box is in column 0, so changes to other columns say nothing
                         // about a row's state.
                         if (column == 0)
                             NotifyItemChanged();
                     });
    QObject::connect(this, &QTreeWidget::itemDoubleClicked, this,
                     [this](QTreeWidgetItem* item, int)
                     {
                         if (m_doubleClick)
                             m_doubleClick(indexOfTopLevelItem(item));
                     });
    setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(this, &QWidget::customContextMenuRequested, this,
                     [this](const QPoint& pos)
                     {
                         if (m_rightClick)
                         {
                             QTreeWidgetItem* item = itemAt(pos);
                             // A click below the rows gives -1. The position is in the viewport's
                             // coordinates, not those of the list's frame, hence the mapping
                             // through the viewport.
                             m_rightClick(item ? indexOfTopLevelItem(item) : -1,
                                          viewport()->mapToGlobal(pos));
                         }
                     });
}

void CListCtrl::NotifyItemChanged()
{
    if (m_bNotifying && m_itemChanged)
        m_itemChanged();
}

int CListCtrl::InsertColumn(int nCol, const CString& heading, int nFormat, int nWidth)
{
    int count = columnCount();
    nCol = std::clamp(nCol, 0, count);
    QTreeWidgetItem* headerItem = this->headerItem();
    QStringList labels;
    for (int i = 0; i < count; ++i)
        labels << headerItem->text(i);
    labels.insert(nCol, ToQString(heading));
    setColumnCount(count + 1);
    setHeaderLabels(labels);
    Qt::Alignment align = nFormat == LVCFMT_RIGHT    ? Qt::AlignRight
                          : nFormat == LVCFMT_CENTER ? Qt::AlignHCenter
                                                     : Qt::AlignLeft;
    headerItem->setTextAlignment(nCol, align | Qt::AlignVCenter);
    if (nWidth >= 0)
        setColumnWidth(nCol, nWidth);
    return nCol;
}

int CListCtrl::InsertItem(int nItem, const CString& text)
{
    nItem = std::clamp(nItem, 0, topLevelItemCount());
    auto* item = new QTreeWidgetItem;
    item->setText(0, ToQString(text));
    item->setData(0, kDataRole, QVariant::fromValue<qulonglong>(0));
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled |
                   ((m_dwExStyle & LVS_EX_CHECKBOXES) ? Qt::ItemIsUserCheckable : Qt::NoItemFlags));
    bool old = m_bNotifying;
    m_bNotifying = false;
    // Qt draws a check box only for an item that has a check state, so the flag alone would show
    // none.
    if (m_dwExStyle & LVS_EX_CHECKBOXES)
        item->setCheckState(0, Qt::Unchecked);
    insertTopLevelItem(nItem, item);
    m_bNotifying = old;
    return nItem;
}

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, const CString& text)
{
    QTreeWidgetItem* item = Item(nItem);
    if (!item || nSubItem < 0 || nSubItem >= std::max(1, columnCount()))
        return FALSE;
    // A new text in column 0 raises itemChanged just as a check box does, and the owner would take
    // it for a change of state.
    bool old = m_bNotifying;
    m_bNotifying = false;
    item->setText(nSubItem, ToQString(text));
    m_bNotifying = old;
    return TRUE;
}

CString CListCtrl::GetItemText(int nItem, int nSubItem) const
{
    QTreeWidgetItem* item = Item(nItem);
    if (!item || nSubItem < 0)
        return CString();
    return FromQString(item->text(nSubItem));
}

BOOL CListCtrl::SetItemData(int nItem, DWORD_PTR data)
{
    QTreeWidgetItem* item = Item(nItem);
    if (!item)
        return FALSE;
    bool old = m_bNotifying;
    m_bNotifying = false;
    item->setData(0, kDataRole, QVariant::fromValue<qulonglong>(data));
    m_bNotifying = old;
    return TRUE;
}

DWORD_PTR CListCtrl::GetItemData(int nItem) const
{
    QTreeWidgetItem* item = Item(nItem);
    // The result 0 stands both for a missing row and for a row whose data is 0.
    return item ? static_cast<DWORD_PTR>(item->data(0, kDataRole).toULongLong()) : 0;
}

BOOL CListCtrl::DeleteItem(int nItem)
{
    QTreeWidgetItem* item = Item(nItem);
    if (!item)
        return FALSE;
    // The other rows keep their selection (the view would otherwise select the next row); only the
    // removal of a selected row changes a state the owner watches.
    std::vector<bool> selected;
    // The states are packed without the removed row, so they fit the indexes after the removal:
    // with row 1 of three deleted, the states of rows 0 and 2 land on rows 0 and 1.
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (i != nItem)
            selected.push_back(topLevelItem(i)->isSelected());
    const bool wasSelected = item->isSelected();
    {
        QSignalBlocker block(selectionModel());
        bool old = m_bNotifying;
        m_bNotifying = false;
        // takeTopLevelItem hands the item over to the caller, which must delete it.
        delete takeTopLevelItem(nItem);
        for (int i = 0; i < topLevelItemCount(); ++i)
            topLevelItem(i)->setSelected(selected[static_cast<size_t>(i)]);
        m_bNotifying = old;
    }
    // The blocked selection model told the view nothing, so the rows are repainted here.
    viewport()->update();
    if (wasSelected)
        NotifyItemChanged();
    return TRUE;
}

BOOL CListCtrl::DeleteAllItems()
{
    bool old = m_bNotifying;
    m_bNotifying = false;
    clear();
    m_bNotifying = old;
    // The owner hears of the emptying once, even when the list had no rows.
    NotifyItemChanged();
    return TRUE;
}

UINT CListCtrl::GetSelectedCount() const
{
    return static_cast<UINT>(GetSelectedItems().size());
}

std::vector<int> CListCtrl::GetSelectedItems() const
{
    std::vector<int> rows;
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->isSelected())
            rows.push_back(i);
    return rows;
}

int CListCtrl::GetFirstSelectedItem() const
{
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->isSelected())
            return i;
    return -1;
}

BOOL CListCtrl::SetItemSelected(int nItem, bool bSelected)
{
    QTreeWidgetItem* item = Item(nItem);
    if (!item)
        return FALSE;
    // Not muted: a changed selection reaches the owner's handler as a user's click would, so a
    // handler that calls this can be entered again.
    item->setSelected(bSelected);
    return TRUE;
}

bool CListCtrl::IsItemSelected(int nItem) const
{
    QTreeWidgetItem* item = Item(nItem);
    return item && item->isSelected();
}

BOOL CListCtrl::SetCheck(int nItem, BOOL bCheck)
{
    QTreeWidgetItem* item = Item(nItem);
    if (!item)
        return FALSE;
    // Not muted either, so setting a different state runs the changed handler.
    item->setCheckState(0, bCheck ? Qt::Checked : Qt::Unchecked);
    return TRUE;
}

BOOL CListCtrl::GetCheck(int nItem) const
{
    QTreeWidgetItem* item = Item(nItem);
    return item && item->checkState(0) == Qt::Checked ? TRUE : FALSE;
}

BOOL CListCtrl::EnsureVisible(int nItem)
{
    QTreeWidgetItem* item = Item(nItem);
    if (!item)
        return FALSE;
    scrollToItem(item);
    return TRUE;
}

void CListCtrl::SetExtendedStyle(DWORD dwStyle)
{
    m_dwExStyle = dwStyle;
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // The style sheet's item rules take over the drawing, so the selection colours of the palette
    // are repeated in it.
    if (dwStyle & LVS_EX_GRIDLINES)
        setStyleSheet("QTreeView::item { border-right: 1px solid rgb(200,204,214); border-bottom: 1px solid "
                      "rgb(200,204,214); padding: 1px 2px; }"
                      "QTreeView::item:selected { background: rgb(47,102,144); color: white; }");
    else
        setStyleSheet(QString());
    if (dwStyle & LVS_EX_CHECKBOXES)
    {
        bool old = m_bNotifying;
        m_bNotifying = false;
        for (int i = 0; i < topLevelItemCount(); ++i)
        {
            QTreeWidgetItem* item = topLevelItem(i);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // A row that has a check state keeps it when the style is set again.
            if (item->data(0, Qt::CheckStateRole).isNull())
                item->setCheckState(0, Qt::Unchecked);
        }
        m_bNotifying = old;
    }
}

void CListCtrl::SetBkColor(COLORREF color)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, ConsoleLook::ToColor(color));
    // Both colours are set so that the background stays the same with alternating rows on.
    p.setColor(QPalette::AlternateBase, ConsoleLook::ToColor(color));
    setPalette(p);
}

void CListCtrl::SetTextColor(COLORREF color)
{
    QPalette p = palette();
    p.setColor(QPalette::Text, ConsoleLook::ToColor(color));
    setPalette(p);
}

void CListCtrl::SetRowColors(int nItem, COLORREF text, COLORREF background)
{
    QTreeWidgetItem* item = Item(nItem);
    if (!item)
        return;
    bool old = m_bNotifying;
    m_bNotifying = false;
    // Colours belong to single cells, so a row is coloured column by column; a column added later
    // is not covered.
    for (int c = 0; c < std::max(1, columnCount()); ++c)
    {
        item->setForeground(c, ConsoleLook::ToColor(text));
        item->setBackground(c, ConsoleLook::ToColor(background));
    }
    m_bNotifying = old;
}

void CListCtrl::ResetRowColors(int nItem)
{
    QTreeWidgetItem* item = Item(nItem);
    if (!item)
        return;
    bool old = m_bNotifying;
    m_bNotifying = false;
    for (int c = 0; c < std::max(1, columnCount()); ++c)
    {
        // An empty value removes the cell's own colour, and the list's palette shows again.
        item->setData(c, Qt::ForegroundRole, QVariant());
        item->setData(c, Qt::BackgroundRole, QVariant());
    }
    m_bNotifying = old;
}

BOOL CListCtrl::SortItems(PFNLVCOMPARE pfnCompare, LPARAM lParamSort)
{
    if (!pfnCompare)
        return FALSE;
    // The comparison may read the list, so the order is decided while every row is in place.
    const int count = topLevelItemCount();
    std::vector<int> order(static_cast<size_t>(count));
    std::vector<LPARAM> data(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        order[static_cast<size_t>(i)] = i;
        data[static_cast<size_t>(i)] = static_cast<LPARAM>(GetItemData(i));
    }
    // The order holds old row indexes: item data 30, 10, 20 compared by value gives 1, 2, 0, so
    // old row 1 goes first. The comparison has to be consistent, as std::stable_sort requires a
    // strict weak order.
    std::stable_sort(
        order.begin(), order.end(),
        [&](int a, int b)
        { return pfnCompare(data[static_cast<size_t>(a)], data[static_cast<size_t>(b)], lParamSort) < 0; });
    bool old = m_bNotifying;
    m_bNotifying = false;
    // Taking rows out loses the current row and the selection, so both are noted first.
    QTreeWidgetItem* current = currentItem();
    std::vector<std::pair<QTreeWidgetItem*, bool>> rows;
    for (int i = 0; i < count; ++i)
        rows.emplace_back(topLevelItem(i), topLevelItem(i)->isSelected());
    // The taken items belong to no list until they are added again; rows keeps the pointers to
    // them meanwhile.
    while (topLevelItemCount() > 0)
        takeTopLevelItem(0);
    for (int index : order)
    {
        addTopLevelItem(rows[static_cast<size_t>(index)].first);
        // Selecting works only on an item that is in a list, so it follows the adding.
        rows[static_cast<size_t>(index)].first->setSelected(rows[static_cast<size_t>(index)].second);
    }
    // NoUpdate makes the row current without touching the selection just restored.
    if (current)
        setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    m_bNotifying = old;
    return TRUE;
}
