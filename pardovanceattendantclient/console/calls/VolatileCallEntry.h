// A call still shown in the main window's list of the user's own calls: a call-log entry plus
// whether it describes a live call.
#pragma once

#include "CallLogEntry.h"

class VolatileCallEntry : public CallLogEntry
{
public:
    VolatileCallEntry();
    explicit VolatileCallEntry(const Time& when);
    VolatileCallEntry(const VolatileCallEntry& other) = default;
    // Copies every field but the rowid, which stays the target's.
    VolatileCallEntry& operator=(const VolatileCallEntry& other);

    bool isInUse() const { return inUse; }
    void setInUse(bool value) { inUse = value; }

    // "When <time>Type <n>Status <n>Name <name>Number <number>Duration <time>InUse <0|1>"
    std::string toString() const;

    bool inUse;
};
