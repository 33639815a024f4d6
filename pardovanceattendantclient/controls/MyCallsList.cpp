/*
 * Keeps a volatile call entry beside each row of the list and turns the row into a call log entry
 * when it is deleted. InsertItem starts the entry with the current time, SetItemText carries type,
 * name, number and status changes into it, and DeleteItem joins the row's texts with the entry's
 * start time and updates or adds the log entry. Rows and entries are matched by row number, so
 * changes have to come through these methods rather than the base class.
 */
#include "MyCallsList.h"

#include "Logger.h"
#include "UserDataAccessManager.h"

#include <boost/date_time/posix_time/posix_time.hpp>

namespace
{
std::function<MyCallsList::Time()>& Clock()
{
    // Shared by all lists; it stays empty until SetClock is called, and setting an empty function
    // brings the system time back.
    static std::function<MyCallsList::Time()> clock;
    return clock;
}
} // namespace

MyCallsList::MyCallsList(QWidget* parent) : FirstOnlyDDListControl(parent) {}

MyCallsList::~MyCallsList() = default;

void MyCallsList::SetClock(std::function<Time()> clock)
{
    Clock() = std::move(clock);
}

MyCallsList::Time MyCallsList::Now()
{
    if (Clock())
        return Clock()();
    return boost::posix_time::second_clock::local_time();
}

int MyCallsList::TypeBitsFromText(const CString& typeText)
{
    return CallLogTypeForText(typeText.str());
}

int MyCallsList::StatusBitsFromTexts(const CString& typeText, const CString& statusText)
{
    return CallLogStatusForTexts(typeText.str(), statusText.str());
}

int MyCallsList::DurationTextToSeconds(const CString& text)
{
    return CallDurationTextToSeconds(text.str());
}

int MyCallsList::InsertItem(int nItem, const CString& typeText)
{
    PV_TRACE("MyCallsList::InsertItem");
    VolatileCallEntry entry(Now());
    entry.setType(TypeBitsFromText(typeText));
    m_volatileEntries.updateEntry(nItem, entry);
    return FirstOnlyDDListControl::InsertItem(nItem, typeText);
}

BOOL MyCallsList::SetItemText(int nItem, int nSubItem, const CString& text)
{
    switch (nSubItem)
    {
    case 0:
        m_volatileEntries.setTypeForEntry(TypeBitsFromText(text), nItem);
        break;
    case 1:
        m_volatileEntries.setNameForEntry(text.GetString(), nItem);
        break;
    case 2:
        m_volatileEntries.setNumberForEntry(text.GetString(), nItem);
        break;
    case 3:
        // This test needs the old cell text, so it runs before the base class stores the new one.
        // A first text of 00:05 starts the lookup, 00:01 does not, and later changes find the cell
        // filled and skip it.
        if (GetItemText(nItem, 3).IsEmpty() && DurationTextToSeconds(text) > 1)
        {
            // The call has just started talking: an earlier row of the same call gives its start.
            VolatileCallEntry probe;
            probe.setStatus(StatusBitsFromTexts(GetItemText(nItem, 0), GetItemText(nItem, 4)));
            probe.setName(GetItemText(nItem, 1).GetString());
            probe.setNumber(GetItemText(nItem, 2).GetString());
            probe.setType(TypeBitsFromText(GetItemText(nItem, 0)));
            Time when;
            if (m_volatileEntries.findWhenForEntry(probe, when))
                m_volatileEntries.setWhenForEntry(when, nItem);
        }
        break;
    case 4:
        // The type text in column 0 takes part in the status, so it has to be in place before the
        // status is set.
        m_volatileEntries.setStatusForEntry(StatusBitsFromTexts(GetItemText(nItem, 0), text), nItem);
        break;
    default:
        PV_LOG_ERR << "no column " << nSubItem << " in the list of own calls";
        return FALSE;
    }
    return FirstOnlyDDListControl::SetItemText(nItem, nSubItem, text);
}

BOOL MyCallsList::DeleteItem(int nItem)
{
    PV_TRACE("MyCallsList::DeleteItem");
    if (nItem < 0 || nItem >= GetItemCount())
        return FALSE;
    Time now = Now();
    Time start;
    VolatileCallEntry current;
    if (m_volatileEntries.getCurrentEntry(nItem, current))
        start = current.getWhen();
    else
    {
        PV_LOG_ERR << "did not find volatile entry for " << nItem << " defaulting to now";
        start = now;
    }
    CallLogEntry entry(TypeBitsFromText(GetItemText(nItem, 0)),
                       StatusBitsFromTexts(GetItemText(nItem, 0), GetItemText(nItem, 4)),
                       GetItemText(nItem, 1).GetString(), GetItemText(nItem, 2).GetString(), start, now);
    entry.setRowId(-1);
    if (UserDataAccessManager* store = UserDataAccessManager::Instance())
    {
        CallLogEntry stored;
        if (store->doesCallLogEntryExist(entry, stored) || store->guessIfCallLogEntryExist(entry, stored))
        {
            // A call already logged keeps its stored start and row id and takes the other values
            // from this row, so one call does not end up as two entries.
            CallLogEntry replacement(entry.getType(), entry.getStatus(), entry.getName(), entry.getNumber(),
                                     stored.getWhen(), entry.getDuration());
            replacement.setRowId(stored.getRowId());
            store->updateCallLogEntry(replacement);
        }
        else
            store->addCallLogEntry(entry);
    }
    else
        PV_LOG_ERR << "no user database: the call of row " << nItem << " is not logged";
    // The entry is moved before it is removed, while nItem still has a current entry to move. This
    // also runs when no database was found.
    m_volatileEntries.moveCurrentToPrevious(nItem);
    m_volatileEntries.removeEntry(nItem);
    return FirstOnlyDDListControl::DeleteItem(nItem);
}
