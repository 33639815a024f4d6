/*
 * Calls the parsers for the short replies of a box directly with text: the firmware banner, the
 * protocol version, the connection events and the enumeration of units. A bad reply must leave
 * defined results: zeros for the banner, an empty address with port 0 for a redirect, absent units
 * for an enumeration. A version reply that is not recognised leaves the caller's value alone
 * instead. Firmware and protocol versions are also put through the rules that decide on support
 * and on the old protocol.
 */
#include "BoxReplies.h"

#include <gtest/gtest.h>

namespace
{
struct BannerCase
{
    const char* reply;
    int major;
    int minor;
    int build;
    // A banner that cannot be read gives 0.0.0, which counts as unsupported.
    bool supported;
};

class FirmwareBannerTest : public ::testing::TestWithParam<BannerCase>
{
};

TEST_P(FirmwareBannerTest, ReadsTheVersionAndTestsIt)
{
    const BannerCase& c = GetParam();
    FirmwareVersion version = CBoxReplies::ParseFirmwareBanner(CString(c.reply));
    EXPECT_EQ(version.major, c.major) << c.reply;
    EXPECT_EQ(version.minor, c.minor) << c.reply;
    EXPECT_EQ(version.build, c.build) << c.reply;
    EXPECT_EQ(CBoxReplies::IsSupportedFirmwareVersion(version), c.supported) << c.reply;
}

// V7.20f05ab is read as major 7, minor 20, build 5; the letters after the build are ignored. The
// major number decides first, and the minor counts within major 7: 7.19 build 99 is refused and
// 7.20 build 5 accepted.
INSTANTIATE_TEST_SUITE_P(
    Banners, FirmwareBannerTest,
    ::testing::Values(
        BannerCase{"\r\nSilverquent Pardovance Copyright 2011, V7.20f05ab-C(1234) - SIMULATOR\r\n\r\nOK", 7,
                   20, 5, true},
        BannerCase{"\r\nSilverquent Pardovance Copyright 2009, V6.40f12xy-A(0001) - PV\r\n\r\nOK", 6, 40, 12,
                   false},
        // Newer firmware whose minor number is below 20 is still newer.
        BannerCase{"\r\nSilverquent Pardovance Copyright 2014, V8.05f01ab-C(1234) - PV\r\n\r\nOK", 8, 5, 1,
                   true},
        BannerCase{"\r\nSilverquent Pardovance Copyright 2012, V7.31f02ab-C(1234) - PV\r\n\r\nOK", 7, 31, 2,
                   true},
        BannerCase{"\r\nSilverquent Pardovance Copyright 2010, V7.19f99ab-C(1234) - PV\r\n\r\nOK", 7, 19, 99,
                   false},
        BannerCase{"junk before Silverquent Pardovance Copyright 2011, V7.20f05", 7, 20, 5, true},
        // The name field holds up to ten characters; a longer one does not disturb the numbers.
        BannerCase{
            "Silverquent Pardovance Copyright 2011, V7.20f05ab-C(1234) - AVERYLONGNAMEINDEED\r\n\r\nOK", 7,
            20, 5, true},
        BannerCase{"Silverquent Pardovance Copyright 2008, V4.10f29ab-C(1234) - OLD", 4, 10, 29, false},
        BannerCase{"Silverquent Pardovance Copyright 2011, Vx.20f05", 0, 0, 0, false},
        BannerCase{"Silverquent Pardovance Copyright", 0, 0, 0, false}, BannerCase{"", 0, 0, 0, false}));

TEST(ACProtocolVersionTest, ReadsVersionReplies)
{
    // The reply has to start with the text itself and carry one digit. 12, x and -3 still count as
    // version replies but give -1, while nothing after the dash gives no result.
    struct Case
    {
        const char* reply;
        bool set;
        int version;
    } cases[] = {
        {"Version - 3\r\n\r\nOK", true, 3},  {"Version - 0", true, 0},
        {"Version - 9\r\n\r\nOK", true, 9},  {"Version - 12\r\n\r\nOK", true, -1},
        {"Version - x\r\n\r\nOK", true, -1}, {"Version - -3", true, -1},
        {"Version - \r\n\r\nOK", false, 0},  {"\r\nVersion - 3\r\n\r\nOK", false, 0},
        {"The Version - 3", false, 0},       {"Version - 99999999999999999999", true, -1},
    };
    for (const auto& c : cases)
    {
        // A start value that is not among the expected versions, so an untouched variable can be
        // told from a written one.
        int version = 7;
        EXPECT_EQ(CBoxReplies::ParseACProtocolVersion(CString(c.reply), version), c.set) << c.reply;
        EXPECT_EQ(version, c.set ? c.version : 7) << c.reply;
    }
}

TEST(ACProtocolVersionTest, OldProtocolRule)
{
    // Old means no usable protocol version (-1) together with firmware 4.10 from build 29 on; 4.11
    // does not qualify.
    EXPECT_TRUE(CBoxReplies::IsOldFWACProtocol(-1, FirmwareVersion{4, 10, 29}));
    EXPECT_TRUE(CBoxReplies::IsOldFWACProtocol(-1, FirmwareVersion{4, 10, 40}));
    EXPECT_FALSE(CBoxReplies::IsOldFWACProtocol(-1, FirmwareVersion{4, 10, 28}));
    EXPECT_FALSE(CBoxReplies::IsOldFWACProtocol(3, FirmwareVersion{4, 10, 29}));
    EXPECT_FALSE(CBoxReplies::IsOldFWACProtocol(-1, FirmwareVersion{4, 11, 29}));
    // 10 no longer fits the single digit of a version reply and becomes -1, while 5 passes
    // unchanged.
    EXPECT_EQ(CBoxReplies::GetFWACProtocolVersion(10), -1);
    EXPECT_EQ(CBoxReplies::GetFWACProtocolVersion(-1), -1);
    EXPECT_EQ(CBoxReplies::GetFWACProtocolVersion(5), 5);
}

TEST(ACEventTest, ClassifiesInRuleOrder)
{
    EXPECT_EQ(CBoxReplies::ClassifyACEvent("CONNECTED"), CBoxReplies::AC_CONNECTED);
    // Also contains OK, so the test for CONNECTED has to win over the one for OK.
    EXPECT_EQ(CBoxReplies::ClassifyACEvent("CONNECTED OK"), CBoxReplies::AC_CONNECTED);
    EXPECT_EQ(CBoxReplies::ClassifyACEvent("BUSY"), CBoxReplies::AC_BUSY);
    EXPECT_EQ(CBoxReplies::ClassifyACEvent("REDIRECT 192.0.2.7 6062"), CBoxReplies::AC_REDIRECT);
    EXPECT_EQ(CBoxReplies::ClassifyACEvent("OK"), CBoxReplies::AC_OK);
    EXPECT_EQ(CBoxReplies::ClassifyACEvent("HELLO"), CBoxReplies::AC_UNEXPECTED);
    EXPECT_EQ(CBoxReplies::ClassifyACEvent(""), CBoxReplies::AC_UNEXPECTED);
}

TEST(ACEventTest, RedirectGivesAddressAndPort)
{
    CString address;
    int port = -5;
    EXPECT_TRUE(CBoxReplies::ParseRedirect("REDIRECT 192.0.2.7 6062", address, port));
    EXPECT_EQ(address.str(), "192.0.2.7");
    EXPECT_EQ(port, 6062);

    // Too few pieces: no address, port 0, and no crash.
    EXPECT_FALSE(CBoxReplies::ParseRedirect("REDIRECT 192.0.2.7", address, port));
    // The address from the successful call above must be wiped, not left for the caller to use.
    EXPECT_EQ(address.str(), "");
    EXPECT_EQ(port, 0);
    EXPECT_FALSE(CBoxReplies::ParseRedirect("REDIRECT", address, port));
    EXPECT_FALSE(CBoxReplies::ParseRedirect("", address, port));
}

TEST(EnumerationTest, MarksThePresentUnits)
{
    struct Case
    {
        const char* reply;
        bool ok;
        // A field of 2 marks a unit present just as 1 does, a fifth field is ignored, and two
        // fields are too few.
        std::array<bool, 4> present;
    } cases[] = {
        {"\r\nFound Network=1|0|1|0\r\n\r\nOK", true, {true, false, true, false}},
        {"\r\nFound Network=1|2|0|0\r\n\r\nOK", true, {true, true, false, false}},
        {"\r\nFound Network=0|0|0|0\r\n\r\nOK", true, {false, false, false, false}},
        {"\r\nFound Network=1|1|1|1|1\r\n\r\nOK", true, {true, true, true, true}},
        {"\r\nFound Network= 0|0|0|0\r\n\r\nOK", true, {true, false, false, false}},
        // Malformed: every unit absent, and no crash.
        {"\r\nFound Network=1|0\r\n\r\nOK", false, {false, false, false, false}},
        {"\r\nFound Network\r\n\r\nOK", false, {false, false, false, false}},
        {"Found Network=1|1|1|1", false, {false, false, false, false}},
        {"", false, {false, false, false, false}},
    };
    for (const auto& c : cases)
    {
        // All set beforehand, so a failed parse passes only if it clears the array itself.
        std::array<bool, 4> present{true, true, true, true};
        EXPECT_EQ(CBoxReplies::ParseEnumeration(CString(c.reply), present), c.ok) << c.reply;
        EXPECT_EQ(present, c.present) << c.reply;
    }
}

} // namespace
