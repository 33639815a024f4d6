// The call-log window's texts and filters, without windows: what a stored call shows in each
// column, the type and status masks of the filters, the date range, the comma-separated export
// lines and the dial string of a logged call.
#pragma once

#include "CString.h"
#include "CallLogEntry.h"

#include <QDate>

#include <string>
#include <vector>

namespace CallLogFormat
{
CString GetCallTypeText(int nType);
CString GetCallStatusText(int nStatus);

// The type combo: 0 Inbound, 1 Outbound, 2 Intercom, 3 All (or no selection).
int TypeMask(int nComboIndex);
// The status filters Connected, Missed, Vmail, Queued, Intercom; holding and initiated calls
// always show.
int StatusMask(bool bConnected, bool bMissed, bool bVoicemail, bool bQueued, bool bIntercom);
// The whole From day to the whole To day.
void DateRange(const QDate& from, const QDate& to, CallLogEntry::Time& start, CallLogEntry::Time& end);

// The seven texts of a row as the list shows them: date (in the desktop's locale, as every window
// shows dates), time, type, name, number, status, duration.
struct Row
{
    CString date, time, type, name, number, status, duration;
};
Row MakeRow(const CallLogEntry& entry);
// The calls in the order of the start the list shows (the store keeps them in the order they
// ended); calls that started at the same moment keep the store's order.
void SortByStart(std::vector<CallLogEntry>& entries);
// The export's header and one line per row: Date,Time,Type,Name,Number,Duration,Status, each line
// ended by carriage return and line feed; fields holding a comma, quote or line break are quoted.
std::string ExportText(const std::vector<Row>& rows);
} // namespace CallLogFormat
