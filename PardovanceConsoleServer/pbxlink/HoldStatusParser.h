// The hold-status report of one PBX unit, the text after "HOLDSTATUS=":
//   <box digit 1-4> ":" { <key> "=" <value> "*" } "*"
// Keys 500-509 are park slots (value "E" for empty, else the parked party); keys 1-128 are the
// extensions of the unit by position (value "E" for an empty hold queue, else a comma list of held
// parties, each optionally suffixed "-Q" queued or "-H" held, in any case). Other keys are
// ignored.
#pragma once

#include "CString.h"
#include "HoldQueueItem.h"

#include <vector>

struct HoldStatusEntry
{
    enum EKind
    {
        PARK_SLOT,
        EXTENSION
    };
    EKind kind = PARK_SLOT;
    // The park slot number, or the extension's ResourceURL ((10 + box) * 1000 + position).
    int key = 0;
    // "E": the slot or the hold queue is empty.
    bool empty = false;
    // Park slot: whether the value names a party to store (-1, a line or an extension), and the
    // value. Any other value leaves the slot as it was.
    bool parkValueValid = false;
    int parkValue = -1;
    // Extension: the held parties that are lines or extensions, in the order of the report.
    std::vector<HoldQueueItem> items;
};

struct HoldStatusReport
{
    int box = 0;
    std::vector<HoldStatusEntry> entries;
    // False when an entry had no closing "*": the entries before it are in entries, nothing after.
    bool complete = true;
};

class CHoldStatusParser
{
public:
    // False when the text is badly formed: shorter than two characters, a box that is no digit 1
    // to 4, no ":" after it, or a first "**" that is not at its end.
    static bool Parse(const CString& text, HoldStatusReport& report);
};
