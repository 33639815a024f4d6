// The slowing down of login guessing per address: when it starts, how the delays grow and queue up,
// what ends it, and the bound on the addresses it remembers.
#include "LoginThrottle.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
constexpr int64_t kMinute = 60 * 1000;

// The throttle with the default rules: 10 failures within 10 minutes, delays from 1 s to 30 s.
struct CThrottle : CLoginThrottle
{
    explicit CThrottle(size_t nMaxAddresses = 4096)
    {
        CLoginThrottleSettings settings;
        settings.nMaxAddresses = nMaxAddresses;
        SetSettings(settings);
    }
};

// Fails n times from the address at one-second steps from t; returns how many failures started
// the slowing down.
int Fail(CLoginThrottle& throttle, const std::string& address, int n, int64_t& t)
{
    int nStarted = 0;
    for (int i = 0; i < n; ++i, t += 1000)
        nStarted += throttle.OnFailure(address, t) ? 1 : 0;
    return nStarted;
}
} // namespace

TEST(LoginThrottleTest, TheTenthFailureWithinTenMinutesStartsTheDelays)
{
    CThrottle throttle;
    int64_t t = 1000000;
    EXPECT_EQ(Fail(throttle, "10.0.0.1", 9, t), 0);
    EXPECT_EQ(throttle.TakeDelay("10.0.0.1", t), 0) << "nine failures are no guessing yet";
    EXPECT_EQ(Fail(throttle, "10.0.0.1", 1, t), 1) << "the tenth starts it, once";
    EXPECT_EQ(Fail(throttle, "10.0.0.1", 1, t), 0);
    EXPECT_EQ(throttle.TakeDelay("10.0.0.2", t), 0) << "other addresses are not slowed";

    // One attempt after the other, each once the last was answered: 1 s doubling to 30 s.
    std::vector<int64_t> delays;
    for (int i = 0; i < 8; ++i)
    {
        int64_t delay = throttle.TakeDelay("10.0.0.1", t);
        delays.push_back(delay);
        t += delay;
        throttle.OnFailure("10.0.0.1", t);
    }
    EXPECT_EQ(delays, (std::vector<int64_t>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
}

TEST(LoginThrottleTest, AttemptsAtTheSameTimeAreAnsweredOneAfterTheOther)
{
    CThrottle throttle;
    int64_t t = 0;
    Fail(throttle, "10.0.0.1", 10, t);
    // Guesses on many connections at once gain nothing: each waits for the one before.
    EXPECT_EQ(throttle.TakeDelay("10.0.0.1", t), 1000);
    EXPECT_EQ(throttle.TakeDelay("10.0.0.1", t), 3000);
    EXPECT_EQ(throttle.TakeDelay("10.0.0.1", t), 7000);
}

TEST(LoginThrottleTest, ASuccessOrTenQuietMinutesEndIt)
{
    struct Case
    {
        const char* name;
        bool bSuccess;
        int64_t nQuietMs;
        bool bSlowedAfter;
    };
    const Case cases[] = {
        {"a successful login", true, 0, false},
        {"ten quiet minutes", false, 10 * kMinute, false},
        {"nine quiet minutes", false, 9 * kMinute, true},
    };
    for (const Case& c : cases)
    {
        CThrottle throttle;
        int64_t t = 0;
        Fail(throttle, "10.0.0.1", 10, t);
        if (c.bSuccess)
            throttle.OnSuccess("10.0.0.1");
        t += c.nQuietMs;
        EXPECT_EQ(throttle.TakeDelay("10.0.0.1", t) > 0, c.bSlowedAfter) << c.name;
        if (!c.bSlowedAfter)
            EXPECT_EQ(Fail(throttle, "10.0.0.1", 9, t), 0) << c.name << ": counting starts over";
    }
}

TEST(LoginThrottleTest, FailuresSpreadOverMoreThanTheWindowAreNoGuessing)
{
    CThrottle throttle;
    int64_t t = 0;
    for (int i = 0; i < 30; ++i, t += 70 * 1000)
        EXPECT_FALSE(throttle.OnFailure("10.0.0.1", t)) << i;
    EXPECT_EQ(throttle.TakeDelay("10.0.0.1", t), 0);
}

TEST(LoginThrottleTest, TheAddressesItRemembersAreBounded)
{
    CThrottle throttle(3);
    int64_t t = 0;
    Fail(throttle, "10.0.0.1", 10, t);
    for (int i = 2; i <= 6; ++i)
        Fail(throttle, "10.0.0." + std::to_string(i), 1, t);
    EXPECT_LE(throttle.GetAddressCount(), 3u);
    EXPECT_EQ(throttle.TakeDelay("10.0.0.1", t), 0) << "the address quiet the longest went first";
}
