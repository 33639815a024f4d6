// The main window's list of the user's own calls. It shows the rows of a CMyCallsRows (the main
// window's model of the own calls, or a model of its own when none is given) and follows them as
// they change. Its InsertItem, SetItemText, SetCallerId and DeleteItem go to those rows, which keep a shadow
// call-log entry per row and write the finished call into the user's call log when its row is
// deleted: the rows are the one writer of the call log, whichever way a row is removed.
//
// Columns: 0 call type text, 1 name and 2 number (the call's caller id), 3 duration (MM:SS or
// HH:MM:SS, empty until answered), 4 status: the call's state as text. One row is selected at a time, as the model keeps it;
// a press on any row selects it, and a drag from there carries that row's call. A click on a
// column header leaves the order alone: the shadow entries belong to the rows' places.
#pragma once

#include "CDDListCtrl.h"
#include "MyCallsRows.h"

#include <memory>

class MyCallsList : public CDDListCtrl, public IRowListObserver
{
public:
    explicit MyCallsList(QWidget* parent = nullptr);
    ~MyCallsList() override;

    // Shows these rows from now on (null: a model of the list's own).
    void SetRows(CMyCallsRows* rows);
    CMyCallsRows& GetRows() const { return *m_pRows; }

    int InsertItem(int nItem, const CString& typeText);
    // Columns 0 and 3; the name and number columns show the caller id (SetCallerId), the status
    // column the call's state (SetCallState).
    BOOL SetItemText(int nItem, int nSubItem, const CString& text);
    BOOL SetCallerId(int nItem, const CMyCallsRows::CallerId& caller);
    BOOL SetCallState(int nItem, ECallState state, int slot = 0);
    BOOL DeleteItem(int nItem);

    const VolatileCallEntriesManager& GetVolatileEntries() const { return m_pRows->GetVolatileEntries(); }

    // IRowListObserver: the rows changed.
    void OnRowsReset() override;
    void OnRowInserted(int row) override;
    void OnRowChanged(int row) override;
    void OnRowRemoved(int row) override;

protected:
    void OnColumnClick(int) override {}

private:
    // Copies a row's cells and party into the list.
    void ShowRow(int row);
    // Gives the list the model's selection, and the model the list's.
    void ShowSelection();
    void TakeSelection();

    std::unique_ptr<CMyCallsRows> m_pOwnRows;
    CMyCallsRows* m_pRows;
    bool m_bSyncing = false;
};
