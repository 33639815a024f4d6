// The rows of the list of the console user's own calls, without a window: five text columns (call type, name,
// number, duration, status) and the other party's id as the row's item data. A shadow entry of every
// row's call is kept in a VolatileCallEntriesManager, so that deleting a row writes the finished
// call to the user's call log with the time it started.
#pragma once

#include "CallLogEntry.h"
#include "RowList.h"
#include "VolatileCallEntriesManager.h"

#include <array>
#include <functional>
#include <vector>

class UserDataAccessManager;

class CMyCallsRows
{
public:
    enum EColumn
    {
        ColumnType = 0,
        ColumnName = 1,
        ColumnNumber = 2,
        ColumnDuration = 3,
        ColumnStatus = 4,
        ColumnCount = 5
    };

    using Time = CallLogEntry::Time;

    CMyCallsRows();
    ~CMyCallsRows();

    // The current local time (tests set their own clock).
    void SetClock(std::function<Time()> now) { m_now = std::move(now); }
    // The database the finished calls go to; by default the user's database of
    // UserDataAccessManager, when one is open.
    void SetCallLog(std::function<UserDataAccessManager*()> callLog) { m_callLog = std::move(callLog); }

    // Inserts a row with the call-type text in column 0 and a fresh shadow entry started now.
    int InsertItem(int row, const CString& typeText);
    // Sets a cell and follows it in the row's shadow entry.
    bool SetItemText(int row, int column, const CString& text);
    CString GetItemText(int row, int column) const;
    // Writes the row's call to the call log and deletes the row.
    bool DeleteItem(int row);
    // Deletes every row without writing the call log (the list is emptied with the model).
    void DeleteAllItems();

    int GetItemCount() const { return static_cast<int>(m_rows.size()); }
    int GetItemData(int row) const;
    bool SetItemData(int row, int party);
    // The first row whose item data is the party, -1 when none.
    int FindItemByData(int party) const;

    void SetSelectedRow(int row);
    int GetSelectedRow() const { return m_nSelected; }

    void SetObserver(IRowListObserver* observer) { m_pObserver = observer; }

    // The call-log bits of a type text and of a row (the type is column 0, the status column 4).
    static int TypeBitsForText(const CString& typeText);
    static int StatusBitsForRow(const CString& typeText, const CString& statusText);
    // "mm:ss" or "hh:mm:ss" (two digits each) to seconds; 0 for any other text.
    static int DurationTextToSeconds(const CString& text);

    const VolatileCallEntriesManager& GetVolatileEntries() const { return m_volatile; }

private:
    struct Row
    {
        std::array<CString, ColumnCount> texts;
        int party = 0;
    };
    bool IsValidRow(int row) const { return row >= 0 && row < GetItemCount(); }
    Time Now() const;
    void WriteCallLog(int row);

    std::vector<Row> m_rows;
    int m_nSelected = -1;
    VolatileCallEntriesManager m_volatile;
    std::function<Time()> m_now;
    std::function<UserDataAccessManager*()> m_callLog;
    IRowListObserver* m_pObserver = nullptr;
};
