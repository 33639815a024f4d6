/*
 * Turns stored call-log entries into the texts of the list and the export, and the filter controls
 * into masks and a time range. MakeRow builds the display texts of one entry, and ExportText works
 * from those rows, so the export repeats what the list shows. The functions share no state;
 * SortByStart alone changes the data passed to it.
 */
#include "CallLogFormat.h"

#include "PhoneBookCsv.h"
#include "QwdDateText.h"
#include "TextUtil.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cstdio>

namespace CallLogFormat
{
CString GetCallTypeText(int nType)
{
    switch (nType)
    {
    case CallLogTypeIntercom:
        return "Intercom";
    case CallLogTypeInbound:
        return "Inbound";
    case CallLogTypeOutbound:
        return "Outbound";
    // An unknown type shows as an empty cell.
    default:
        return CString();
    }
}

CString GetCallStatusText(int nStatus)
{
    switch (nStatus)
    {
    case CallLogStatusConnected:
        return "Connected";
    case CallLogStatusVoicemail:
        return "VMail";
    case CallLogStatusIntercom:
        return "Intercom";
    case CallLogStatusMissed:
        return "Missed";
    case CallLogStatusQueued:
        return "Queued";
    case CallLogStatusHolding:
        return "Holding";
    case CallLogStatusInitiated:
        return "Initiated";
    default:
        return CString();
    }
}

int TypeMask(int nComboIndex)
{
    switch (nComboIndex)
    {
    case 0:
        return CallLogTypeInbound;
    case 1:
        return CallLogTypeOutbound;
    case 2:
        return CallLogTypeIntercom;
    default:
        return CallLogTypeInbound | CallLogTypeOutbound | CallLogTypeIntercom;
    }
}

int StatusMask(bool bConnected, bool bMissed, bool bVoicemail, bool bQueued, bool bIntercom)
{
    // These bits are in before any filter is looked at, so with all five boxes off the mask still
    // lets these statuses through.
    int mask = CallLogStatusOther | CallLogStatusHolding | CallLogStatusInitiated;
    if (bConnected)
        mask |= CallLogStatusConnected;
    if (bVoicemail)
        mask |= CallLogStatusVoicemail;
    if (bIntercom)
        mask |= CallLogStatusIntercom;
    if (bMissed)
        mask |= CallLogStatusMissed;
    if (bQueued)
        mask |= CallLogStatusQueued;
    return mask;
}

void DateRange(const QDate& from, const QDate& to, CallLogEntry::Time& start, CallLogEntry::Time& end)
{
    using namespace boost::posix_time;
    // Both dates must be valid, since an invalid QDate formats as empty text and leaves no date to
    // parse. With the same day as From and To, the range runs from 00:00:00 to 23:59:58.999999.
    start = from_iso_string(from.toString("yyyyMMdd").toStdString() + "T000000");
    // The store reads the end as the last microsecond before the next whole second.
    end = from_iso_string(to.toString("yyyyMMdd").toStdString() + "T235959") - microseconds(1);
}

Row MakeRow(const CallLogEntry& entry)
{
    Row row;
    char buffer[32];
    const auto when = entry.getWhen();
    // A special value such as not-a-date-time has no calendar parts to read, so date and time stay
    // empty.
    if (!when.is_special())
    {
        auto date = when.date();
        auto day = when.time_of_day();
        row.date = QwdDateText::Date(QDate(static_cast<int>(date.year()), static_cast<int>(date.month()),
                                           static_cast<int>(date.day())));
        std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", static_cast<int>(day.hours()),
                      static_cast<int>(day.minutes()), static_cast<int>(day.seconds()));
        row.time = buffer;
    }
    long long seconds = 0;
    // getDuration holds a point in time, the end of the call, not a length. A start of 10:00:00
    // and an end of 10:01:05 give 65 seconds; an end that is missing or not after the start gives
    // 0.
    if (!when.is_special() && !entry.getDuration().is_special() && entry.getDuration() > when)
        seconds = (entry.getDuration() - when).total_seconds();
    // 3725 seconds become 01:02:05. Hours are not wrapped at 24 and take more digits when they
    // need them.
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", seconds / 3600, (seconds / 60) % 60,
                  seconds % 60);
    row.duration = buffer;
    row.type = GetCallTypeText(entry.getType());
    row.name = entry.getName();
    row.number = entry.getNumber();
    row.status = GetCallStatusText(entry.getStatus());
    return row;
}

std::string ExportText(const std::vector<Row>& rows)
{
    // No rows give an empty text, without even the header line.
    if (rows.empty())
        return std::string();
    std::string text = "Date,Time,Type,Name,Number,Duration,Status\r\n";
    for (const Row& row : rows)
    {
        // This order must match the header above; it differs from the order in Row, where status
        // comes before duration.
        const CString* fields[] = {&row.date,   &row.time,     &row.type,  &row.name,
                                   &row.number, &row.duration, &row.status};
        bool first = true;
        for (const CString* field : fields)
        {
            if (!first)
                text += ",";
            text += PhoneBookCsv::CsvField(field->GetString());
            first = false;
        }
        text += "\r\n";
    }
    return text;
}

void SortByStart(std::vector<CallLogEntry>& entries)
{
    // The comparison looks at the start alone, so only a stable sort keeps calls with equal starts
    // in their stored order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const CallLogEntry& a, const CallLogEntry& b) { return a.getWhen() < b.getWhen(); });
}
} // namespace CallLogFormat
