#include "HoldStatusParser.h"

#include <gtest/gtest.h>
#include <sstream>

namespace
{
// The report written compactly: "box:" then "P<slot>=<value|keep|E>" and
// "X<ext>=<E|n[q],...>" per entry, "!" when an entry was unterminated.
std::string Describe(const HoldStatusReport& report)
{
    std::ostringstream text;
    text << report.box << ":";
    for (const auto& entry : report.entries)
    {
        if (entry.kind == HoldStatusEntry::PARK_SLOT)
        {
            text << "P" << entry.key << "=";
            if (entry.empty)
                text << "E";
            else if (entry.parkValueValid)
                text << entry.parkValue;
            else
                text << "keep";
        }
        else
        {
            text << "X" << entry.key << "=";
            if (entry.empty)
                text << "E";
            for (size_t i = 0; i < entry.items.size(); ++i)
                text << (i ? "," : "") << entry.items[i].m_number << (entry.items[i].m_bQueued ? "q" : "");
        }
        text << " ";
    }
    if (!report.complete)
        text << "!";
    return text.str();
}

TEST(HoldStatusParserTest, ReadsReports)
{
    struct Case
    {
        const char* text;
        const char* report;
    } cases[] = {
        {"1:**", "1:"},
        {"1:501=E*502=11**", "1:P501=E P502=11 "},
        // 79 is neither a line nor an extension (77 would be a VoIP line).
        {"1:503=79**", "1:P503=keep "},
        {"1:503=77**", "1:P503=77 "},
        {"1:509=-1*500=11001**", "1:P509=-1 P500=11001 "},
        {"1:5=E**", "1:X11005=E "},
        {"1:5=21-q,11002-H,99**", "1:X11005=21q,11002 "},
        {"2:5=21,12001-Q**", "2:X12005=21,12001q "},
        {"4:128=901-h*1=24001-Q,88**", "4:X14128=901 X14001=24001q,88 "},
        {"3:**", "3:"},
        // Keys that are neither park slots nor extension positions are ignored.
        {"1:0=11*129=11*510=E*499=E**", "1:"},
        // No "*" between two entries: the first value runs to the next "*" and names no party.
        {"1:501=E502=E**", "1:P501=keep "},
        // An entry without key is stepped over; the next key then starts at its "*" and reads as 0.
        {"1:=*501=E**", "1:"},
        {"1:=E*501=E*502=11**", "1:P502=11 "},
        {"1:5=**", "1:X11005= "},
    };
    for (const auto& c : cases)
    {
        HoldStatusReport report;
        ASSERT_TRUE(CHoldStatusParser::Parse(CString(c.text), report)) << c.text;
        EXPECT_EQ(Describe(report), c.report) << c.text;
    }
}

TEST(HoldStatusParserTest, RejectsBadlyFormedReports)
{
    for (const char* text :
         {"5:501=E**", "1;501=E**", "1:501=E*", "1:501=E**502=E**", "", "1", "1:", "1:*", "x:**", "9:**",
          // Box 0 would name extensions 10001-10128, which no unit has.
          "0:**", "0:5=21**"})
    {
        HoldStatusReport report;
        EXPECT_FALSE(CHoldStatusParser::Parse(CString(text), report)) << text;
        EXPECT_TRUE(report.entries.empty()) << text;
    }
}
} // namespace
