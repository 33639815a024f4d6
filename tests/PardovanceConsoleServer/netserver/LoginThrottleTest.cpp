// The slowing down of login guessing per address and per user: when it starts, whom it slows and
// whom not, what a success clears, how the delays grow and take turns with a bound, the turns that
// closed connections give back, and the bound on what it remembers.
#include "LoginThrottle.h"

#include <functional>
#include <memory>
#include <gtest/gtest.h>
#include <vector>

namespace
{
constexpr int64_t kMinute = 60 * 1000;

// The throttle with the default rules: 10 failures within 10 minutes, delays from 1 s to 30 s.
struct CThrottle : CLoginThrottle
{
    explicit CThrottle(size_t nMaxEntries = 4096)
    {
        CLoginThrottleSettings settings;
        settings.nMaxEntries = nMaxEntries;
        SetSettings(settings);
    }
};

CLoginAttempt From(const std::string& address, const std::string& user = "")
{
    CLoginAttempt attempt;
    attempt.strAddress = address;
    attempt.strUser = user;
    return attempt;
}

CLoginAttempt LocalAdmin()
{
    CLoginAttempt attempt = From("127.0.0.1");
    attempt.bLocalAdmin = true;
    return attempt;
}

// Fails n times at one-second steps from t; returns how many failures started a slowing down.
int Fail(CLoginThrottle& throttle, const CLoginAttempt& attempt, int n, int64_t& t)
{
    int nStarted = 0;
    for (int i = 0; i < n; ++i, t += 1000)
        nStarted += throttle.OnFailure(attempt, t).empty() ? 0 : 1;
    return nStarted;
}

// The delay of one attempt, its turn given back at once as answered.
int64_t Probe(CLoginThrottle& throttle, const CLoginAttempt& attempt, int64_t t)
{
    CLoginThrottle::Ticket ticket = 0;
    int64_t delay = throttle.TakeDelay(attempt, t, ticket);
    EXPECT_EQ(ticket != 0, delay > 0);
    throttle.Release(ticket, true);
    return delay;
}
} // namespace

TEST(LoginThrottleTest, WhomGuessingSlowsAndWhatASuccessClears)
{
    struct Case
    {
        const char* name;
        std::function<void(CLoginThrottle&, int64_t&)> before;
        CLoginAttempt probe;
        int64_t nDelay; // of the probe
    };
    const CLoginAttempt guess = From("10.0.0.1", "201");
    auto guessing = [guess](CLoginThrottle& th, int64_t& t) { Fail(th, guess, 10, t); };
    // The same user guessed from ten addresses, one failure each.
    auto spread = [](CLoginThrottle& th, int64_t& t)
    {
        for (int i = 1; i <= 10; ++i)
            Fail(th, From("10.0.1." + std::to_string(i), "201"), 1, t);
    };
    const std::vector<Case> cases = {
        {"nine failures are no guessing yet", [guess](CLoginThrottle& th, int64_t& t) { Fail(th, guess, 9, t); },
         guess, 0},
        {"ten slow the address", guessing, From("10.0.0.1", "203"), 1000},
        {"ten slow the address for a name that cannot log in", guessing, From("10.0.0.1"), 1000},
        {"ten do not slow the user from an address that never failed", guessing, From("10.0.0.9", "201"), 0},
        {"ten slow the user from an address that failed for it",
         [&](CLoginThrottle& th, int64_t& t)
         {
             guessing(th, t);
             Fail(th, From("10.0.0.9", "201"), 1, t);
         },
         From("10.0.0.9", "201"), 1000},
        {"another user elsewhere is not slowed", guessing, From("10.0.0.9", "203"), 0},
        {"ten from ten addresses slow the user at each of them", spread, From("10.0.1.3", "201"), 1000},
        {"but not at an address that never failed", spread, From("10.0.2.1", "201"), 0},
        {"ten from ten addresses slow none of them", spread, From("10.0.1.1", "203"), 0},
        {"another user's success at the address clears nothing of the guessing",
         [&](CLoginThrottle& th, int64_t& t)
         {
             guessing(th, t);
             th.OnSuccess(From("10.0.0.1", "202"), t);
         },
         From("10.0.0.1", "203"), 1000},
        {"another user's success leaves the guessed user slowed",
         [&](CLoginThrottle& th, int64_t& t)
         {
             guessing(th, t);
             th.OnSuccess(From("10.0.0.1", "202"), t);
         },
         guess, 1000},
        {"own failures cleared by one's own success leave the guesses between them",
         [&](CLoginThrottle& th, int64_t& t)
         {
             // Five own failures and one guess at another user each time, then one's own login.
             for (int round = 0; round < 10; ++round)
             {
                 Fail(th, From("10.0.0.1", "202"), 5, t);
                 Fail(th, From("10.0.0.1", std::to_string(210 + round)), 1, t);
                 th.OnSuccess(From("10.0.0.1", "202"), t);
             }
         },
         From("10.0.0.1", "203"), 1000},
        {"the user's success at the address clears its failures there",
         [&](CLoginThrottle& th, int64_t& t)
         {
             guessing(th, t);
             th.OnSuccess(guess, t);
         },
         From("10.0.0.1", "203"), 0},
        {"the user's success at one address leaves its failures from others",
         [&](CLoginThrottle& th, int64_t& t)
         {
             spread(th, t);
             th.OnSuccess(From("10.0.0.1", "201"), t);
         },
         From("10.0.1.2", "201"), 1000},
        {"ten quiet minutes clear everything",
         [&](CLoginThrottle& th, int64_t& t)
         {
             guessing(th, t);
             t += 10 * kMinute;
         },
         guess, 0},
        {"nine quiet minutes do not",
         [&](CLoginThrottle& th, int64_t& t)
         {
             guessing(th, t);
             t += 9 * kMinute;
         },
         guess, 1000},
        {"failures spread over more than the window are no guessing",
         [&](CLoginThrottle& th, int64_t& t)
         {
             for (int i = 0; i < 30; ++i, t += 70 * 1000)
                 th.OnFailure(guess, t);
         },
         guess, 0},
        {"guessing from this machine does not slow the local administrator login",
         [](CLoginThrottle& th, int64_t& t) { Fail(th, From("127.0.0.1", "201"), 10, t); }, LocalAdmin(), 0},
        {"nor does remote guessing at the administrator's name",
         [](CLoginThrottle& th, int64_t& t)
         {
             for (int i = 1; i <= 20; ++i)
                 Fail(th, From("192.0.2." + std::to_string(i)), 1, t);
             Fail(th, From("192.0.2.99"), 10, t);
         },
         LocalAdmin(), 0},
        {"the local administrator login keeps a count of its own",
         [](CLoginThrottle& th, int64_t& t) { Fail(th, LocalAdmin(), 10, t); }, LocalAdmin(), 1000},
        {"which slows nobody else at the address",
         [](CLoginThrottle& th, int64_t& t) { Fail(th, LocalAdmin(), 10, t); }, From("127.0.0.1", "201"), 0},
    };
    for (const Case& c : cases)
    {
        CThrottle throttle;
        int64_t t = 1000000;
        c.before(throttle, t);
        EXPECT_EQ(Probe(throttle, c.probe, t), c.nDelay) << c.name;
    }
}

TEST(LoginThrottleTest, TheTenthFailureStartsTheDelaysWhichDoubleUpToTheLongest)
{
    CThrottle throttle;
    int64_t t = 1000000;
    const CLoginAttempt guess = From("10.0.0.1", "201");
    EXPECT_EQ(Fail(throttle, guess, 9, t), 0);
    EXPECT_EQ(throttle.OnFailure(guess, t), "address 10.0.0.1") << "the tenth starts it, logged once";
    EXPECT_EQ(throttle.OnFailure(guess, t), "");

    // One attempt after the other, each once the last was answered: 1 s doubling to 30 s.
    std::vector<int64_t> delays;
    for (int i = 0; i < 8; ++i)
    {
        int64_t delay = Probe(throttle, guess, t);
        delays.push_back(delay);
        t += delay;
        throttle.OnFailure(guess, t);
    }
    EXPECT_EQ(delays, (std::vector<int64_t>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
}

TEST(LoginThrottleTest, AttemptsHeldAtOnceTakeTurnsButNoneWaitsLongerThanTheLongestDelay)
{
    CThrottle throttle;
    int64_t t = 0;
    const CLoginAttempt guess = From("10.0.0.1", "201");
    Fail(throttle, guess, 10, t);
    // One attempt per address and user is held; the address's attempts at other users take turns
    // behind it.
    std::vector<int64_t> delays;
    std::vector<CLoginThrottle::Ticket> tickets;
    for (int i = 0; i < 8; ++i)
    {
        CLoginThrottle::Ticket ticket = 0;
        delays.push_back(throttle.TakeDelay(From("10.0.0.1", std::to_string(201 + i)), t, ticket));
        tickets.push_back(ticket);
    }
    EXPECT_EQ(delays, (std::vector<int64_t>{1000, 3000, 7000, 15000, 30000, 30000, 30000, 30000}));
    // Two further attempts of a held address and user wait their turns, each the delay after the
    // one before it. Beyond them, however many connections they come on, none is tried or held:
    // each is told how long until the last waiting one is answered. (Such an attempt was answered
    // as a wrong password without being tried.)
    std::vector<int64_t> queued;
    for (int i = 0; i < 2; ++i)
    {
        CLoginThrottle::Ticket ticket = 0;
        queued.push_back(throttle.TakeDelay(guess, t, ticket));
        tickets.push_back(ticket);
    }
    EXPECT_EQ(queued, (std::vector<int64_t>{31000, 61000}));
    for (int i = 0; i < 64; ++i)
    {
        CLoginThrottle::Ticket ticket = 99;
        int64_t wait = 0;
        EXPECT_EQ(throttle.TakeDelay(guess, t, ticket, {}, wait), CLoginThrottle::kQueueFull);
        EXPECT_EQ(ticket, 0u);
        EXPECT_EQ(wait, 61000);
    }
    // Another user from another address is not held behind them.
    EXPECT_EQ(Probe(throttle, From("10.0.0.2", "203"), t), 0);

    // The connections close before their answers: their turns are given back, and the delay steps
    // back as if they had never been made; the right password then waits the first delay.
    for (CLoginThrottle::Ticket ticket : tickets)
        throttle.Release(ticket, false);
    EXPECT_EQ(Probe(throttle, guess, t), 1000);
    // Answered turns are not given back: the next waits twice as long.
    EXPECT_EQ(Probe(throttle, guess, t), 2000);
}

// A console gives up a slow attempt (closes its connection) and at once tries again: the next
// attempt of the same address and user finds the close before the loop has seen it, and the
// abandoned turn is given back then, as if it had never been made. An attempt whose connection is
// still open keeps its turn, and the next waits behind it. A turn given back so is not answered.
TEST(LoginThrottleTest, AnAbandonedAttemptGivesItsTurnBackToTheNextOfItsAddressAndUser)
{
    CThrottle throttle;
    int64_t t = 0;
    const CLoginAttempt guess = From("10.0.0.1", "202");
    Fail(throttle, guess, 10, t);
    struct CHeld
    {
        CLoginThrottle::Ticket ticket = 0;
        std::shared_ptr<bool> closed = std::make_shared<bool>(false);
    };
    auto take = [&](CHeld& held)
    {
        int64_t wait = 0;
        return throttle.TakeDelay(guess, t, held.ticket, [closed = held.closed] { return *closed; }, wait);
    };
    // Twenty attempts, each closed before the next comes: every one waits the first delay.
    std::vector<CHeld> given(20);
    for (CHeld& held : given)
    {
        EXPECT_EQ(take(held), 1000);
        *held.closed = true;
    }
    CHeld right;
    EXPECT_EQ(take(right), 1000) << "the right password waits its turn and is tried";
    for (const CHeld& held : given)
        EXPECT_FALSE(throttle.Release(held.ticket, false)) << "its turn was given back already";
    EXPECT_TRUE(throttle.Release(right.ticket, true));

    // Held attempts whose connections stay open keep their turns; the pace is the same.
    CHeld first;
    CHeld second;
    EXPECT_EQ(take(first), 2000);
    EXPECT_EQ(take(second), 6000);
    *first.closed = true;
    CHeld third;
    EXPECT_EQ(take(third), 10000) << "behind the one still open, the first's turn given back";
    EXPECT_FALSE(throttle.Release(first.ticket, true)) << "an abandoned turn is not answered";
    EXPECT_TRUE(throttle.Release(second.ticket, true));
    EXPECT_TRUE(throttle.Release(third.ticket, true));
}

TEST(LoginThrottleTest, WhatItRemembersIsBounded)
{
    CThrottle throttle(3);
    int64_t t = 0;
    Fail(throttle, From("10.0.0.1"), 10, t);
    for (int i = 2; i <= 6; ++i)
        Fail(throttle, From("10.0.0." + std::to_string(i)), 1, t);
    EXPECT_LE(throttle.GetEntryCount(), 3u);
    EXPECT_EQ(Probe(throttle, From("10.0.0.1"), t), 0) << "the address quiet the longest went first";
    // Users count in the same bound.
    for (int i = 0; i < 10; ++i)
        Fail(throttle, From("10.0.3." + std::to_string(i), std::to_string(300 + i)), 1, t);
    EXPECT_LE(throttle.GetEntryCount(), 3u);
}
