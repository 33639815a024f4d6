/*
 * Builds call-log rows and turns the call list's type and duration texts into numbers; both
 * conversions give a default for a text they do not know instead of failing.
 */
#include "CallLogEntry.h"

#include <regex>

int CallLogTypeForText(const std::string& typeText)
{
    if (typeText == "Inbound")
        return CallLogTypeInbound;
    if (typeText == "Outbound")
        return CallLogTypeOutbound;
    return CallLogTypeIntercom;
}

// The whole text has to match, with two digits in each part, and no part is held to 59: "90:15"
// gives 90 * 60 + 15 = 5415, while "1:05" gives 0.
int CallDurationTextToSeconds(const std::string& text)
{
    static const std::regex shortForm("([0-9]{2}):([0-9]{2})");
    static const std::regex longForm("([0-9]{2}):([0-9]{2}):([0-9]{2})");
    std::smatch match;
    if (std::regex_match(text, match, shortForm))
        return std::stoi(match[1]) * 60 + std::stoi(match[2]);
    if (std::regex_match(text, match, longForm))
        return std::stoi(match[1]) * 3600 + std::stoi(match[2]) * 60 + std::stoi(match[3]);
    return 0;
}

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
