#include "CallLogEntry.h"

// Type and status start at 0 rather than unset, so an entry never carries stray values.
CallLogEntry::CallLogEntry()
    : type(0), status(0), duration(boost::posix_time::not_a_date_time),
      when(boost::posix_time::not_a_date_time), rowid(-1)
{
}

CallLogEntry::CallLogEntry(int type, int status, const std::string& name, const std::string& number,
                           const Time& when, const Time& duration)
    : type(type), status(status), name(name), number(number), duration(duration), when(when), rowid(-1)
{
}
