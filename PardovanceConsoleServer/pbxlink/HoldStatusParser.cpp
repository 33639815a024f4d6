/*
 * Turns the hold-status text of one unit into a list of park slot and extension entries. Parse
 * first checks the frame (box digit, colon, closing "**"), then walks the key=value pairs in a
 * single pass, and ParseHeldParties breaks up the value of an extension. Nothing is stored or sent
 * here: the caller acts on the report.
 */
#include "HoldStatusParser.h"

#include "Logger.h"
#include "NumberingPlan.h"
#include "PbxText.h"
#include "StringUtil.h"

#include <strings.h>

namespace
{
// Compares the last two characters only, so the suffix passed in must be two characters long.
bool EndsWithNoCase(const std::string& text, const char* suffix)
{
    return text.size() >= 2 && strcasecmp(text.c_str() + text.size() - 2, suffix) == 0;
}

void ParseHeldParties(const std::string& value, std::vector<HoldQueueItem>& items)
{
    for (std::string piece : SplitString(value, ","))
    {
        bool queued = false;
        // The suffix sets the flag and is cut off before the number is read: "11005-q" gives 11005
        // queued, while "11005-H" and a bare "11005" both give 11005 not queued.
        if (EndsWithNoCase(piece, "-Q"))
        {
            piece.resize(piece.size() - 2);
            queued = true;
        }
        else if (EndsWithNoCase(piece, "-H"))
        {
            piece.resize(piece.size() - 2);
        }
        const int number = PbxText::ToInt(piece);
        if (IsValidExtension(number) || IsValidLine(number))
        {
            HoldQueueItem item;
            item.m_number = number;
            item.m_bQueued = queued;
            items.push_back(item);
        }
    }
}
} // namespace

bool CHoldStatusParser::Parse(const CString& text, HoldStatusReport& report)
{
    PV_TRACE("CHoldStatusParser::Parse");
    // Clearing first means a reused report keeps no old entries, and a badly formed text leaves
    // box at 0.
    report = HoldStatusReport();
    const std::string& s = text.str();
    if (s.size() < 2)
        return false;
    // The box is one digit; a box 0 would name extensions 10001-10128 that no unit has.
    if (s[0] < '1' || s[0] > '4' || s[1] != ':')
        return false;
    const size_t s2 = s.find("**");
    if (s2 == std::string::npos || s2 != s.size() - 2)
        return false;
    report.box = s[0] - '0';

    size_t d = 2;
    while (d <= s2)
    {
        const size_t e = s.find('=', d);
        if (e == std::string::npos || e <= d)
        {
            // With no key before the next "=", move on one character; this also ends the loop for
            // a report without entries, such as "1:**".
            ++d;
            continue;
        }
        const int key = PbxText::ToInt(std::string_view(s).substr(d, e - d));
        const size_t f = s.find('*', e + 1);
        if (f == std::string::npos)
        {
            report.complete = false;
            return true;
        }
        const std::string value = s.substr(e + 1, f - e - 1);

        if (IsValidParkSlot(key))
        {
            HoldStatusEntry entry;
            entry.kind = HoldStatusEntry::PARK_SLOT;
            entry.key = key;
            if (value == "E")
            {
                entry.empty = true;
                entry.parkValueValid = true;
                entry.parkValue = -1;
            }
            else
            {
                const int v = PbxText::ToInt(value);
                entry.parkValue = v;
                entry.parkValueValid = v == -1 || IsValidLine(v) || IsValidExtension(v);
            }
            report.entries.push_back(std::move(entry));
        }
        else if (key >= 1 && key <= 128)
        {
            HoldStatusEntry entry;
            entry.kind = HoldStatusEntry::EXTENSION;
            // Box 2 with key 15 gives 12015.
            entry.key = (10 + report.box) * 1000 + key;
            entry.empty = value == "E";
            if (!entry.empty)
                ParseHeldParties(value, entry.items);
            report.entries.push_back(std::move(entry));
        }
        // The "*" of the last entry is also the first of the closing pair, so d then passes s2 and
        // the loop ends.
        d = f + 1;
    }
    return true;
}
