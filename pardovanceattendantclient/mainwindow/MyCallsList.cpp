/*
 * Mirrors a CMyCallsRows model in a tree list. Edits go to the model alone; it reports back
 * through the observer methods, and these change the visible rows. The selection travels both
 * ways, with m_bSyncing keeping one direction from setting off the other. The list observes one
 * model at a time and takes itself off that model before it switches to another or is destroyed.
 */
#include "MyCallsList.h"

#include "Logger.h"

#include <QSignalBlocker>

MyCallsList::MyCallsList(QWidget* parent)
    : CDDListCtrl(parent), m_pOwnRows(std::make_unique<CMyCallsRows>()), m_pRows(m_pOwnRows.get())
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    m_pRows->SetObserver(this);
    // The model learns the operator's choice before anyone is told of the change.
    QObject::disconnect(this, &QTreeWidget::itemSelectionChanged, this, nullptr);
    QObject::connect(this, &QTreeWidget::itemSelectionChanged, this,
                     [this]
                     {
                         TakeSelection();
                         NotifyItemChanged();
                     });
}

MyCallsList::~MyCallsList()
{
    // A model given through SetRows can outlive the list and must not keep a pointer to it. The
    // list's own model still exists here, because members are destroyed after this body.
    if (m_pRows)
        m_pRows->SetObserver(nullptr);
}

void MyCallsList::SetRows(CMyCallsRows* rows)
{
    // The old model is released first, while it surely exists: the lines below may destroy it. A
    // model passed in stays the caller's and must live until the list is destroyed or given
    // another.
    m_pRows->SetObserver(nullptr);
    if (rows)
    {
        m_pRows = rows;
        m_pOwnRows.reset();
    }
    else
    {
        m_pOwnRows = std::make_unique<CMyCallsRows>();
        m_pRows = m_pOwnRows.get();
    }
    m_pRows->SetObserver(this);
    OnRowsReset();
}

int MyCallsList::InsertItem(int nItem, const CString& typeText)
{
    return m_pRows->InsertItem(nItem, typeText);
}

BOOL MyCallsList::SetItemText(int nItem, int nSubItem, const CString& text)
{
    // ColumnCount itself is already out of range, as columns count from 0.
    if (nSubItem < 0 || nSubItem >= CMyCallsRows::ColumnCount)
    {
        PV_LOG_ERR << "no column " << nSubItem << " in the list of own calls";
        return FALSE;
    }
    return m_pRows->SetItemText(nItem, nSubItem, text) ? TRUE : FALSE;
}

BOOL MyCallsList::SetCallerId(int nItem, const CMyCallsRows::CallerId& caller)
{
    return m_pRows->SetCallerId(nItem, caller) ? TRUE : FALSE;
}

BOOL MyCallsList::SetCallState(int nItem, ECallState state, int slot)
{
    return m_pRows->SetCallState(nItem, state, slot) ? TRUE : FALSE;
}

BOOL MyCallsList::DeleteItem(int nItem)
{
    return m_pRows->DeleteItem(nItem) ? TRUE : FALSE;
}

void MyCallsList::ShowRow(int row)
{
    // The base class is named on purpose: the plain SetItemText of this class would send the text
    // back to the model instead of into the visible cell.
    for (int column = 0; column < CMyCallsRows::ColumnCount; ++column)
        CDDListCtrl::SetItemText(row, column, m_pRows->GetItemText(row, column));
    CDDListCtrl::SetItemData(row, static_cast<DWORD_PTR>(static_cast<intptr_t>(m_pRows->GetItemData(row))));
}

void MyCallsList::ShowSelection()
{
    if (m_bSyncing)
        return;
    m_bSyncing = true;
    const int selected = m_pRows->GetSelectedRow();
    // Touches just the rows whose mark is wrong. With row 2 marked and the model on row 0, row 0
    // is marked, row 2 is cleared and the rest stay as they are. A model value that is no row
    // index clears every mark.
    for (int row = 0; row < GetItemCount(); ++row)
        if (IsItemSelected(row) != (row == selected))
            SetItemSelected(row, row == selected);
    m_bSyncing = false;
}

void MyCallsList::TakeSelection()
{
    if (m_bSyncing)
        return;
    // Should the model report a change while it takes the selection, ShowSelection returns at once
    // instead of putting the old mark back.
    m_bSyncing = true;
    m_pRows->SetSelectedRow(GetFirstSelectedItem());
    m_bSyncing = false;
    // One row at a time, as the model keeps it.
    ShowSelection();
}

void MyCallsList::OnRowsReset()
{
    {
        // Removing and adding rows can move the control's selection. With its signals blocked,
        // TakeSelection does not write such passing states into the model.
        QSignalBlocker block(this);
        CDDListCtrl::DeleteAllItems();
        for (int row = 0; row < m_pRows->GetItemCount(); ++row)
        {
            CDDListCtrl::InsertItem(row, CString());
            ShowRow(row);
        }
    }
    ShowSelection();
    NotifyItemChanged();
}

void MyCallsList::OnRowInserted(int row)
{
    {
        QSignalBlocker block(this);
        CDDListCtrl::InsertItem(row, CString());
        ShowRow(row);
    }
    ShowSelection();
    NotifyItemChanged();
}

void MyCallsList::OnRowChanged(int row)
{
    // The count is that of the visible rows, so a change to a row the list does not show is
    // dropped.
    if (row < 0 || row >= GetItemCount())
        return;
    ShowRow(row);
    ShowSelection();
}

void MyCallsList::OnRowRemoved(int row)
{
    {
        QSignalBlocker block(this);
        CDDListCtrl::DeleteItem(row);
    }
    ShowSelection();
    NotifyItemChanged();
}
