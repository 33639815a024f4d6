/*
 * Classifies line numbers and joins lists into display texts.
 */
#include "ServerTextHelpers.h"

#include "NumberingPlan.h"

int GetLineType(int line)
{
    if (IsValidAnalogLine(line))
        return 0;
    if (IsValidVoIPLine(line))
        return 1;
    if (IsValidPRILine(line))
        return 2;
    // Reached when no numbering range accepts the line.
    return -1;
}

std::string JoinStrings(const std::list<std::string>& texts, const std::string& separator)
{
    std::string joined;
    for (const std::string& text : texts)
    {
        // Tests the text, not the position: with "," the texts "", "a", "b" give "a,b", but "a",
        // "", "b" give "a,,b".
        if (!joined.empty())
            joined += separator;
        joined += text;
    }
    return joined;
}

std::string JoinHoldQueueEntries(const std::vector<HoldQueueItem>& items, const std::string& separator)
{
    std::string joined;
    for (const HoldQueueItem& item : items)
    {
        if (!joined.empty())
            joined += separator;
        // A queued 5 and a held 7 joined with "," give "5Q,7H".
        joined += std::to_string(item.m_number) + (item.m_bQueued ? "Q" : "H");
    }
    return joined;
}
