// The keep-alive bookkeeping, on a clock the test moves.
#include "PbxLinkTestSupport.h"

#include <gtest/gtest.h>

namespace
{
const std::string kBanner =
    "\r\nSilverquent Pardovance Copyright 2011, V7.20f05ab-C(1234) - SIMULATOR\r\n\r\nOK";

class PingFixture
{
public:
    // now is declared ahead of connector, so it already holds the start value when Timings() hands
    // the connector a clock that reads it.
    explicit PingFixture(DWORD start = 1000) : now(start), connector(recorder.Services(), Timings()) {}

    CBoxLinkTimings Timings()
    {
        CBoxLinkTimings timings;
        timings.tickCount = [this] { return now; };
        return timings;
    }
    // The length passed is the text plus the three bytes of framing ahead of it. The temporary
    // frame lives until the call returns, so the pointer stays valid.
    void Banner() { connector.ProcessReceivedData(Frame(2, kBanner).data(), kBanner.size() + 3); }

    TestRoot root;
    DWORD now;
    CRecordingBoxLinkServices recorder;
    CBoxConnector connector;
};
} // namespace

TEST(Ping, NoPingOutstandingMeansTheBoxIsThere)
{
    PingFixture f;
    EXPECT_TRUE(f.connector.IsBoxStillThere());
    EXPECT_EQ(f.connector.GetUnconfirmedPingCount(), 0);
    EXPECT_EQ(f.connector.GetPingSendTime(), -1);
}

// Lateness begins at exactly 15000 ms: sent at 1000, the ping is still in time at 15999 and late
// at 16000. Asking does not change the count.
TEST(Ping, AnUnansweredPingIsLateAfterTheLimit)
{
    PingFixture f;
    f.connector.SetPingSent();
    EXPECT_EQ(f.connector.GetPingSendTime(), 1000);
    EXPECT_EQ(f.connector.GetUnconfirmedPingCount(), 1);
    f.now += 14999;
    EXPECT_TRUE(f.connector.IsBoxStillThere());
    f.now += 1;
    EXPECT_FALSE(f.connector.IsBoxStillThere());
    EXPECT_EQ(f.connector.GetUnconfirmedPingCount(), 1);
}

TEST(Ping, AnAnswerResetsTheCountEvenWhenLate)
{
    for (DWORD answerAfter : {10u, 14999u, 16000u, 19999u})
    {
        PingFixture f;
        f.connector.SetPingSent();
        f.now += answerAfter;
        f.Banner();
        // The banner answered the ping: it is not read as the firmware banner.
        EXPECT_FALSE(f.recorder.GetConnectionEvent(EV_FIRMWARE_VERSION_RECEIVED)->IsSet());
        EXPECT_TRUE(f.connector.IsBoxStillThere()) << answerAfter;
        EXPECT_EQ(f.connector.GetUnconfirmedPingCount(), 0);
        EXPECT_EQ(f.connector.GetPingSendTime(), -1);
        // One answer confirms once.
        f.connector.SetPingSent();
        // The second ping becomes late after its own 15000 ms, so the earlier banner left no
        // credit for it.
        f.now += 15000;
        EXPECT_FALSE(f.connector.IsBoxStillThere());
    }
}

TEST(Ping, ABannerWithoutPingOutstandingIsTheFirmwareBanner)
{
    PingFixture f;
    f.Banner();
    EXPECT_TRUE(f.recorder.GetConnectionEvent(EV_FIRMWARE_VERSION_RECEIVED)->IsSet());
}

TEST(Ping, CountsPingsUntilConfirmed)
{
    // The timeline of a box that goes quiet: the link may be closed only once three pings are
    // unconfirmed and the last is late.
    PingFixture f;
    // Pings go out at 1000, 21000 and 41000. At 16000 and 36000 the last one is late but the count
    // is only 1 and 2. At 55999 the count is 3, but lateness runs from the newest ping, so the
    // condition first holds at 56000.
    auto mayClose = [&]
    { return !f.connector.IsBoxStillThere() && f.connector.GetUnconfirmedPingCount() > 2; };
    f.connector.SetPingSent();
    f.now += 15000;
    EXPECT_FALSE(mayClose());
    f.now += 5000;
    f.connector.SetPingSent();
    f.now += 15000;
    EXPECT_FALSE(mayClose());
    f.now += 5000;
    f.connector.SetPingSent();
    f.now += 14999;
    EXPECT_FALSE(mayClose());
    f.now += 1;
    EXPECT_TRUE(mayClose());
}

TEST(Ping, ElapsedTimeSurvivesTheTickWrap)
{
    PingFixture f(0xFFFFF000u);
    f.connector.SetPingSent();
    f.now = 0x00000100u; // 4352 ms later, across the wrap
    EXPECT_TRUE(f.connector.IsBoxStillThere());
    // The sum wraps to 10904, below the send time. Only an unsigned 32-bit difference still yields
    // 15000, the first late value.
    f.now = 0xFFFFF000u + 15000u;
    EXPECT_FALSE(f.connector.IsBoxStillThere());
}
