// The main window's list of the user's own calls. Its InsertItem, SetItemText and DeleteItem keep
// a shadow call-log entry per row (type, status, name, number, start time), and deleting a row
// writes the finished call into the user's call log: it is the only writer of the call log.
//
// Columns: 0 call type text, 1 name, 2 number, 3 duration (MM:SS or HH:MM:SS, empty until
// answered), 4 status text.
#pragma once

#include "CDDListCtrl.h"
#include "VolatileCallEntriesManager.h"

#include <functional>

class MyCallsList : public FirstOnlyDDListControl
{
public:
    using Time = VolatileCallEntriesManager::Time;

    explicit MyCallsList(QWidget* parent = nullptr);
    ~MyCallsList() override;

    int InsertItem(int nItem, const CString& typeText);
    BOOL SetItemText(int nItem, int nSubItem, const CString& text);
    BOOL DeleteItem(int nItem);

    const VolatileCallEntriesManager& GetVolatileEntries() const { return m_volatileEntries; }

    // ECallLogType bits of a call-type text: Inbound 2, Outbound 4, any other 1.
    static int TypeBitsFromText(const CString& typeText);
    // ECallLogStatus bits of a row: 8 for an intercom row, else by the status text.
    static int StatusBitsFromTexts(const CString& typeText, const CString& statusText);
    // Seconds of a duration text MM:SS or HH:MM:SS (two digits each); 0 for anything else.
    static int DurationTextToSeconds(const CString& text);

    // The clock of the list (local time, whole seconds); tests set their own.
    static void SetClock(std::function<Time()> clock);
    static Time Now();

private:
    VolatileCallEntriesManager m_volatileEntries;
};
