/*
 * Checks how caller-ID events become a call record with line, number and label. Three forms are
 * covered: a LINE= event with a hexadecimal message in the single- or multiple-data format, a
 * LINE= event for an outgoing call, and the version-0 CID text. Small builders assemble the
 * messages byte by byte, so a case can be written as readable parameters or announce a wrong
 * length on purpose. The table compares finished records; the last tests call the helpers directly
 * and show the intermediate text, which still holds carriage returns.
 */
#include "CallerIdParser.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
// Builds the hexadecimal text of a caller-ID message from its bytes and texts.
class CHexMessage
{
public:
    // High half first; only the low eight bits are used, so 256 would come out as 00.
    CHexMessage& Byte(int value)
    {
        static const char digits[] = "0123456789ABCDEF";
        m_hex += digits[(value >> 4) & 0xF];
        m_hex += digits[value & 0xF];
        return *this;
    }
    CHexMessage& Text(const std::string& text)
    {
        for (unsigned char ch : text)
            Byte(ch);
        return *this;
    }
    // An MDMF parameter: type, length, data.
    CHexMessage& Param(int type, const std::string& data)
    {
        // The length takes one byte, so data must stay within 255 bytes or the announced length
        // wraps.
        return Byte(type).Byte(static_cast<int>(data.size())).Text(data);
    }
    std::string Hex() const { return m_hex; }

private:
    std::string m_hex;
};

// The length counts the body alone: a date and P give 04 09, then nine bytes. The last byte stands
// where the format has its checksum but is a fixed 5A, so these cases do not depend on a matching
// checksum.
std::string Sdmf(const std::string& body)
{
    return CHexMessage().Byte(0x04).Byte(static_cast<int>(body.size())).Text(body).Byte(0x5A).Hex();
}

// An MDMF message whose length byte counts the given parameters.
std::string Mdmf(const std::vector<std::pair<int, std::string>>& params)
{
    CHexMessage body;
    int length = 0;
    for (const auto& [type, data] : params)
    {
        body.Param(type, data);
        // Two bytes for type and length plus the data: a seven-digit number adds 9. The closing 5A
        // is not counted.
        length += 2 + static_cast<int>(data.size());
    }
    return CHexMessage().Byte(0x80).Byte(length).Hex() + body.Hex() + "5A";
}

// The line break between the two fields matters: an incoming event with a blank there is ignored,
// although an outgoing one is accepted with it.
std::string Incoming(int line, const std::string& hex)
{
    return "LINE=" + std::to_string(line) + "\r\nMESG=" + hex;
}

struct EventCase
{
    const char* what;
    std::string event;
    // When false, the fields below are not compared.
    bool stored;
    int line;
    // The multiple-data form adds dashes by length: 7 digits become 555-1234, 8 become 1-555-1234,
    // 10 become 555-123-4567 and 11 become 1-555-123-4567, while nine stay as they are. If that
    // form has no number, the inbound marker stands here. An outgoing number is cut at the first
    // star or hash: 555-12 34#99 keeps 555-12 34, and *69 leaves an empty string, whereas nothing
    // dialled gives the outbound marker.
    std::string number;
    // A missing or blank name becomes Unavailable in the multiple-data and CID forms; the
    // single-data form uses the inbound marker. The reason for an absent number or name goes here
    // with a leading blank, and a number's reason is joined to the name that follows, as in "
    // Private numberJOHN DOE". A CID name of OUTGOING gives the outbound marker, even when padded.
    std::string label;
};

// Eight characters of month, day, hour and minute. In the single-data form the number starts right
// after them, so a date of another length would shift it.
const std::string kDate = "01231200";

class CallerIdEventTest : public ::testing::TestWithParam<EventCase>
{
};

TEST_P(CallerIdEventTest, StoresTheRecordTheEventGives)
{
    const EventCase& c = GetParam();
    CallerIdInfo info;
    const bool stored = CCallerIdParser::ParseEvent(CString(c.event), info);
    ASSERT_EQ(stored, c.stored) << c.what;
    if (!stored)
        return;
    EXPECT_EQ(info.m_nPhoneID, c.line) << c.what;
    EXPECT_EQ(info.m_szNumber.str(), c.number) << c.what;
    EXPECT_EQ(info.m_szLabel.str(), c.label) << c.what;
    EXPECT_TRUE(info.m_bIncoming) << c.what;
    // A zero byte in the record would end the text early for code that reads it as a C string.
    EXPECT_EQ(info.m_szNumber.str().find('\0'), std::string::npos) << c.what;
    EXPECT_EQ(info.m_szLabel.str().find('\0'), std::string::npos) << c.what;
}

const std::string kJohn = "JOHN DOE";

// Parameter types 2 and 3 carry a number, 7 a name, 4 and 8 the reason why number or name is
// absent, and 6 the long-distance mark; an unknown type is stepped over. The first number and the
// first name count, and a name after a type 8 reason is ignored too. Lengths are limited by the
// data at hand: ten digits announced with 5551 present give 5551. An odd last digit is ignored,
// and text that is not hexadecimal still gives a record for its line.
INSTANTIATE_TEST_SUITE_P(
    Events, CallerIdEventTest,
    ::testing::Values(
        // Single-data-message format.
        EventCase{"SDMF seven digits", Incoming(11, Sdmf(kDate + "5551234")), true, 11, "5551234",
                  "<inbound>"},
        EventCase{"SDMF private", Incoming(11, Sdmf(kDate + "P")), true, 11, "<inbound>", " Private number"},
        EventCase{"SDMF unavailable", Incoming(23, Sdmf(kDate + "O")), true, 23, "<inbound>",
                  " Number unavailable"},
        EventCase{"SDMF lower-case hex", "LINE=51\r\nMESG=040c3031323331323030353535", true, 51, "555",
                  "<inbound>"},
        EventCase{"SDMF length beyond the data stops at its end",
                  Incoming(11, CHexMessage().Byte(0x04).Byte(0x30).Text(kDate + "555").Hex()), true, 11,
                  "555", "<inbound>"},
        EventCase{"SDMF without number characters",
                  Incoming(11, CHexMessage().Byte(0x04).Byte(0x08).Text(kDate).Hex()), true, 11, "",
                  "<inbound>"},
        // Multiple-data-message format.
        EventCase{"MDMF ten digits and a name",
                  Incoming(12, Mdmf({{1, kDate}, {2, "5551234567"}, {7, kJohn}})), true, 12, "555-123-4567",
                  "JOHN DOE"},
        EventCase{"MDMF date and number only", Incoming(12, Mdmf({{1, kDate}, {2, "5551234567"}})), true, 12,
                  "555-123-4567", "Unavailable"},
        EventCase{"MDMF seven digits", Incoming(12, Mdmf({{2, "5551234"}, {7, kJohn}})), true, 12, "555-1234",
                  "JOHN DOE"},
        EventCase{"MDMF eight digits", Incoming(12, Mdmf({{3, "15551234"}, {7, kJohn}})), true, 12,
                  "1-555-1234", "JOHN DOE"},
        EventCase{"MDMF eleven digits", Incoming(12, Mdmf({{2, "15551234567"}})), true, 12, "1-555-123-4567",
                  "Unavailable"},
        EventCase{"MDMF nine digits keep no dashes", Incoming(12, Mdmf({{2, "555123456"}})), true, 12,
                  "555123456", "Unavailable"},
        EventCase{"MDMF name and long-distance qualifier",
                  Incoming(13, Mdmf({{1, kDate}, {2, "5551234567"}, {7, kJohn}, {6, "L"}})), true, 13,
                  "555-123-4567", "JOHN DOE (long distance)"},
        EventCase{"MDMF two names: the first counts, later parameters still read",
                  Incoming(13, Mdmf({{7, kJohn}, {7, "JANE ROE"}, {6, "L"}})), true, 13, "<inbound>",
                  "JOHN DOE (long distance)"},
        EventCase{"MDMF two numbers: the first counts",
                  Incoming(13, Mdmf({{2, "5551234"}, {2, "5559999"}, {7, kJohn}})), true, 13, "555-1234",
                  "JOHN DOE"},
        EventCase{"MDMF number absent, private", Incoming(14, Mdmf({{1, kDate}, {4, "P"}, {7, kJohn}})), true,
                  14, "<inbound>", " Private numberJOHN DOE"},
        EventCase{"MDMF absent-number reason after a number is skipped",
                  Incoming(14, Mdmf({{2, "5551234"}, {4, "O"}, {7, kJohn}})), true, 14, "555-1234",
                  "JOHN DOE"},
        EventCase{"MDMF name private", Incoming(15, Mdmf({{2, "5551234"}, {8, "P"}})), true, 15, "555-1234",
                  " Private name"},
        EventCase{"MDMF name unavailable", Incoming(15, Mdmf({{8, "O"}, {7, kJohn}})), true, 15, "<inbound>",
                  " Name unavailable"},
        // A name comes without its padding; a name of blanks only is no name.
        EventCase{"MDMF name padded with blanks", Incoming(12, Mdmf({{2, "5551234567"}, {7, "  JOHN DOE   "}})),
                  true, 12, "555-123-4567", "JOHN DOE"},
        EventCase{"MDMF number and a blank name", Incoming(12, Mdmf({{1, kDate}, {2, "6135550000"}, {7, " "}})),
                  true, 12, "613-555-0000", "Unavailable"},
        EventCase{"MDMF number and an empty name", Incoming(12, Mdmf({{2, "6135550000"}, {7, ""}})), true, 12,
                  "613-555-0000", "Unavailable"},
        EventCase{"MDMF blank name, then the long-distance qualifier",
                  Incoming(12, Mdmf({{7, "   "}, {6, "L"}, {7, kJohn}})), true, 12, "<inbound>",
                  " (long distance)"},
        EventCase{"MDMF unknown parameter skipped", Incoming(16, Mdmf({{0x11, "xyz"}, {7, kJohn}})), true, 16,
                  "<inbound>", "JOHN DOE"},
        EventCase{"MDMF number announced longer than the data",
                  Incoming(17, CHexMessage().Byte(0x80).Byte(0x0C).Byte(2).Byte(10).Text("5551").Hex()), true,
                  17, "5551", "Unavailable"},
        EventCase{"MDMF name announced longer than the data",
                  Incoming(17, CHexMessage().Byte(0x80).Byte(0xFF).Byte(7).Byte(0xFF).Text("JO").Hex()), true,
                  17, "<inbound>", "JO"},
        EventCase{
            "MDMF zero bytes inside a name are left out",
            Incoming(17, CHexMessage().Byte(0x80).Byte(6).Byte(7).Byte(4).Text("AB").Byte(0).Text("C").Hex()),
            true, 17, "<inbound>", "ABC"},
        EventCase{"not hexadecimal at all", "LINE=18\r\nMESG=zzzz", true, 18, "<inbound>", "Unavailable"},
        EventCase{"odd digit at the end is no byte", Incoming(11, Sdmf(kDate + "5551234") + "7"), true, 11,
                  "5551234", "<inbound>"},
        EventCase{"PRI line id", Incoming(901, Sdmf(kDate + "5551234")), true, 901, "5551234", "<inbound>"},
        EventCase{"incoming without line break is ignored", "LINE=11 MESG=" + Sdmf(kDate + "5551234"), false,
                  0, "", ""},
        EventCase{"line id of many digits saturates",
                  "LINE=99999999999999999999\r\nMESG=" + Sdmf(kDate + "1"), true, 2147483647, "1",
                  "<inbound>"},
        // Outgoing calls.
        EventCase{"outgoing seven digits", "LINE=12\r\nOUTGOING=5551234\r\n", true, 12, "5551234",
                  "<outbound>"},
        EventCase{"outgoing with blanks and dashes", "LINE=21 OUTGOING=555-12 34#99", true, 21, "555-12 34",
                  "<outbound>"},
        EventCase{"outgoing starting with a star", "LINE=12\r\nOUTGOING=*69\r\n", true, 12, "", "<outbound>"},
        EventCase{"outgoing with nothing dialled", "LINE=12\r\nOUTGOING=", true, 12, "<outbound>",
                  "<outbound>"},
        EventCase{"outgoing without OUTGOING=", "LINE=12\r\nDIALLED=5551234", false, 0, "", ""},
        // Version-0 CID form.
        EventCase{"CID v0 box 2 line 3 outgoing",
                  "CID(0) Box = 2 Line = 3 Name = \"OUTGOING\" Number = \"5551234\"\r", true, 23, "5551234",
                  "<outbound>"},
        EventCase{"CID v0 named caller", "CID(0) Box = 1 Line = 1 Name = \"JOHN DOE\" Number = \"5551234\"\n",
                  true, 11, "5551234", "JOHN DOE"},
        EventCase{"CID v0 number only", "CID(0) Box = 1 Line = 1 Name = \"\" Number = \"6135550000\"\r", true,
                  11, "6135550000", "Unavailable"},
        EventCase{"CID v0 number and a blank name",
                  "CID(0) Box = 1 Line = 1 Name = \"   \" Number = \"6135550000\"\r", true, 11, "6135550000",
                  "Unavailable"},
        EventCase{"CID v0 name padded with blanks",
                  "CID(0) Box = 1 Line = 1 Name = \" JOHN DOE  \" Number = \"5551234\"\r", true, 11, "5551234",
                  "JOHN DOE"},
        EventCase{"CID v0 outgoing padded with blanks",
                  "CID(0) Box = 2 Line = 3 Name = \"OUTGOING \" Number = \"5551234\"\r", true, 23, "5551234",
                  "<outbound>"},
        EventCase{"CID v0 PRI box", "CID(0) Box = 10 Line = 5 Name = \"X\" Number = \"1\"\r", true, 1005, "1",
                  "X"},
        EventCase{"CID v0 that is no valid line", "CID(0) Box = 5 Line = 9 Name = \"X\" Number = \"1\"\r",
                  false, 0, "", ""},
        EventCase{"CID v0 with a negative line", "CID(0) Box = 2 Line = -5 Name = \"X\" Number = \"1\"\r",
                  false, 0, "", ""},
        EventCase{"CID v0 with an empty number", "CID(0) Box = 1 Line = 1 Name = \"X\" Number = \"", false, 0,
                  "", ""},
        EventCase{"CID v0 markers out of order", "CID(0) Line = 1 Box = 1 Name = \"X\" Number = \"1\"\r",
                  false, 0, "", ""},
        EventCase{"CID version 1 is ignored", "CID(1) Box = 1 Line = 1 Name = \"X\" Number = \"1\"\r", false,
                  0, "", ""},
        EventCase{"CID without parentheses", "CID Box = 1 Line = 1 Name = \"X\" Number = \"1\"\r", false, 0,
                  "", ""},
        EventCase{"CID v0 with a line beyond the int range",
                  "CID(0) Box = 2 Line = 3888888888888 Name = \"X\" Number = \"1\"\r", false, 0, "", ""},
        EventCase{"CID v0 PRI box with a line beyond the int range",
                  "CID(0) Box = 12 Line = 99999999999 Name = \"X\" Number = \"1\"\r", false, 0, "", ""},
        EventCase{"CID that also says CONFIG CHANGE", "CID(0) CONFIG CHANGE", false, 0, "", ""}));

TEST(CallerIdHelpersTest, HexPairToInt)
{
    // Conversion stops at the first character that is no hex digit, so x4 gives 0, and takes two
    // digits at most: 123 gives hexadecimal 12, which is 18.
    EXPECT_EQ(HexPairToInt("4x"), 4);
    EXPECT_EQ(HexPairToInt("x4"), 0);
    EXPECT_EQ(HexPairToInt(""), 0);
    EXPECT_EQ(HexPairToInt("ff"), 255);
    EXPECT_EQ(HexPairToInt("A0"), 160);
    EXPECT_EQ(HexPairToInt("123"), 0x12);
}

TEST(CallerIdHelpersTest, TruncateAtNonDialCharAndClearUpValue)
{
    CString text("555-12 34*9");
    // Blanks and dashes are part of a dialled number; the star ends it and goes with everything
    // after it.
    TruncateAtNonDialChar(text);
    EXPECT_EQ(text.str(), "555-12 34");
    CString value("\r\nA\rB\n");
    // Line breaks are removed wherever they stand, not just at the ends.
    CCallerIdParser::ClearUpValue(value);
    EXPECT_EQ(value.str(), "AB");
}

TEST(CallerIdHelpersTest, ParseCallerIDKeepsTheCarriageReturnsForTheCaller)
{
    CString number;
    CString name;
    // Each piece added to a field ends with a carriage return, so the name arrives here as two
    // pieces. ParseEvent delivers such a name as "JOHN DOE (long distance)"; a direct caller has
    // to strip the returns itself, for instance with ClearUpValue.
    CCallerIdParser::ParseCallerID(CString(Mdmf({{2, "5551234567"}, {7, kJohn}, {6, "L"}})), 1, number, name);
    EXPECT_EQ(number.str(), "555-123-4567\r");
    EXPECT_EQ(name.str(), "JOHN DOE\r (long distance)\r");
}
} // namespace
