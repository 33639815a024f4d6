/*
 * Tells the kind of a resource from its id by testing it against constant tables of inclusive
 * ranges, and turns slots of the line-status table into line numbers. Each basic kind has its own
 * table and one template scans them; the wider predicates, such as those for any extension or any
 * line, combine the narrower ones and so follow a change to their tables.
 */
#include "NumberingPlan.h"

#include <cstddef>

namespace
{
struct IdRange
{
    int first;
    int last;
};

// The array's length is deduced, so a range added to a table is tested without a count to update.
template <std::size_t N> bool InAnyRange(const IdRange (&ranges)[N], int id)
{
    for (const IdRange& range : ranges)
    {
        if (id >= range.first && id <= range.last)
            return true;
    }
    return false;
}

// The low and high tables meet without a gap: 11008 is in the low one and 11009 in the high one.
const IdRange kLocalExtensionLow[] = {{11001, 11008}, {12001, 12008}, {13001, 13008}, {14001, 14008}};
const IdRange kLocalExtensionHigh[] = {{11009, 11128}, {12009, 12128}, {13009, 13128}, {14009, 14128}};
const IdRange kRemoteExtension[] = {{21001, 21064}, {22001, 22064}, {23001, 23064}, {24001, 24064}};
const IdRange kRingGroup[] = {{30000, 30009}};
const IdRange kGeneralMailbox[] = {{41000, 41009}, {42000, 42009}, {43000, 43009}, {44000, 44009}};
const IdRange kHuntGroup[] = {{9, 9}, {81, 88}};
const IdRange kParkSlot[] = {{500, 509}};
const IdRange kAnalogLine[] = {{11, 18}, {21, 28}, {31, 38}, {41, 48}};
const IdRange kVoIPLine[] = {{51, 58}, {61, 68}, {71, 78}, {81, 88}};
const IdRange kPRILine[] = {{901, 932}, {1001, 1032}, {1101, 1132}, {1201, 1232}};
} // namespace

bool IsLocalExtensionLowRange(int id)
{
    return InAnyRange(kLocalExtensionLow, id);
}

bool IsLocalExtensionHighRange(int id)
{
    return InAnyRange(kLocalExtensionHigh, id);
}

int IsValidLocalExtension(int id)
{
    return (IsLocalExtensionLowRange(id) || IsLocalExtensionHighRange(id)) ? 1 : 0;
}

bool IsValidRemoteExtension(int id)
{
    return InAnyRange(kRemoteExtension, id);
}

bool IsValidExtension(int id)
{
    return IsValidLocalExtension(id) || IsValidRemoteExtension(id);
}

bool IsValidRingGroup(int id)
{
    return InAnyRange(kRingGroup, id);
}

bool IsValidGeneralMailbox(int id)
{
    return InAnyRange(kGeneralMailbox, id);
}

bool IsValidHuntGroup(int id)
{
    return InAnyRange(kHuntGroup, id);
}

int IsValidParkSlot(int id)
{
    return InAnyRange(kParkSlot, id) ? 1 : 0;
}

bool IsValidAnalogLine(int id)
{
    return InAnyRange(kAnalogLine, id);
}

bool IsValidVoIPLine(int id)
{
    return InAnyRange(kVoIPLine, id);
}

bool IsValidPRILine(int id)
{
    return InAnyRange(kPRILine, id);
}

int IsValidLine(int id)
{
    return (IsValidAnalogLine(id) || IsValidVoIPLine(id) || IsValidPRILine(id)) ? 1 : 0;
}

int LineIndexToLineNumber(int index)
{
    if (index < 1 || index > 264)
        return 0;
    int q = index / 66;
    int r = index % 66;
    if (r == 0)
        return 100 * q + 932;
    // Analog lines: slot 3 (q 0, r 3) gives 13, and slot 67 (q 1, r 1) gives 21.
    if (r <= 8)
        return r + 10 * q + 10;
    if (r <= 32)
        return r + 10 * q + 42;
    return 100 * q + r + 868;
}

bool ReturnTrue()
{
    return true;
}
