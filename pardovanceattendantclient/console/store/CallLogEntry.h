// One row of a console user's call log: who called whom, of which kind, in which state, from when
// to when. Times are local times with microsecond resolution.
#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <string>

// Call kinds, single bits so that a filter can combine them.
enum ECallLogType
{
    CallLogTypeIntercom = 1,
    CallLogTypeInbound = 2,
    CallLogTypeOutbound = 4
};

// The state a call had in the call list when it was written, single bits.
enum ECallLogStatus
{
    CallLogStatusOther = 1,
    CallLogStatusConnected = 2,
    CallLogStatusVoicemail = 4,
    CallLogStatusIntercom = 8,
    CallLogStatusMissed = 16,
    CallLogStatusQueued = 32,
    CallLogStatusHolding = 64,
    CallLogStatusInitiated = 128
};

// The kind bit of a row of the console's current-calls list, from its type text ("Inbound",
// "Outbound", anything else is intercom).
int CallLogTypeForText(const std::string& typeText);
// A call-list duration ("mm:ss" or "hh:mm:ss") in seconds; 0 for any other text.
int CallDurationTextToSeconds(const std::string& text);

class CallLogEntry
{
public:
    using Time = boost::posix_time::ptime;

    // Empty texts, both times "not-a-date-time", not stored (rowid -1).
    CallLogEntry();
    CallLogEntry(int type, int status, const std::string& name, const std::string& number, const Time& when,
                 const Time& duration);

    int getType() const { return type; }
    void setType(int value) { type = value; }
    int getStatus() const { return status; }
    void setStatus(int value) { status = value; }
    std::string getName() const { return name; }
    void setName(const std::string& value) { name = value; }
    std::string getNumber() const { return number; }
    void setNumber(const std::string& value) { number = value; }
    Time getWhen() const { return when; }
    void setWhen(const Time& value) { when = value; }
    Time getDuration() const { return duration; }
    int getRowId() const { return rowid; }
    void setRowId(int value) { rowid = value; }

protected:
    int type;
    int status;
    std::string name;
    std::string number;
    Time duration; // the moment the call ended
    Time when;     // the moment the call started
    int rowid;
};
