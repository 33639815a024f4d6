/*
 * Builds entries that start out not in use, assigns them field by field and renders them as one
 * line of text for the log.
 */
#include "VolatileCallEntry.h"

#include <boost/date_time/posix_time/posix_time.hpp>

VolatileCallEntry::VolatileCallEntry() : inUse(false) {}

VolatileCallEntry::VolatileCallEntry(const Time& start) : inUse(false)
{
    // An inherited member cannot stand in the initializer list, so it is set here.
    when = start;
}

VolatileCallEntry& VolatileCallEntry::operator=(const VolatileCallEntry& other)
{
    if (this == &other)
        return *this;
    type = other.type;
    status = other.status;
    name = other.name;
    number = other.number;
    duration = other.duration;
    when = other.when;
    // The flag travels with the assignment, so a copy of a retired entry is retired too.
    inUse = other.inUse;
    return *this;
}

std::string VolatileCallEntry::toString() const
{
    return "When " + boost::posix_time::to_simple_string(when) + "Type " + std::to_string(type) + "Status " +
           std::to_string(status) + "Name " + name + "Number " + number + "Duration " +
           boost::posix_time::to_simple_string(duration) + "InUse " + (inUse ? "1" : "0");
}
