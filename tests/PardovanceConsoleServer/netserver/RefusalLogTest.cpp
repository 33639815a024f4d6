// The lines about refused requests: one per cause a period with the count of those left out, one
// in all before a login, and a bounded memory of causes.
#include "RefusalLog.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
struct CClockedLog
{
    int64_t nNowMs = 1000000;
    CRefusalLog log{[this] { return nNowMs; }, 60000};
};
} // namespace

TEST(RefusalLogTest, OneLinePerCauseAMinuteWithTheCountOfThoseLeftOut)
{
    CClockedLog clocked;
    CRefusalLog& log = clocked.log;
    uint64_t nLeftOut = 99;
    // The first line of each cause is written.
    EXPECT_TRUE(log.Admit("rights: ServerOptionsRequest", nLeftOut));
    EXPECT_EQ(nLeftOut, 0u);
    EXPECT_TRUE(log.Admit("another sender", nLeftOut));
    // The rest of the minute is left out and counted, per cause.
    for (int i = 0; i < 1000; ++i)
    {
        clocked.nNowMs += 59;
        EXPECT_FALSE(log.Admit("rights: ServerOptionsRequest", nLeftOut));
    }
    EXPECT_FALSE(log.Admit("another sender", nLeftOut));
    EXPECT_EQ(log.GetLeftOutTotal(), 1001u);
    // A minute after its last line, a cause writes again and says how many were left out.
    clocked.nNowMs += 1000;
    EXPECT_TRUE(log.Admit("rights: ServerOptionsRequest", nLeftOut));
    EXPECT_EQ(nLeftOut, 1000u);
    EXPECT_EQ(CRefusalLog::LeftOutText(nLeftOut), " (1000 more left out since the last such line)");
    EXPECT_EQ(CRefusalLog::LeftOutText(0), "");
    EXPECT_FALSE(log.Admit("rights: ServerOptionsRequest", nLeftOut));
    // What is still left out is summed up once, by cause.
    EXPECT_EQ(log.TakeLeftOutSummary(), "another sender: 1, rights: ServerOptionsRequest: 1");
    EXPECT_EQ(log.TakeLeftOutSummary(), "");
}

// A console's lines belong to its user's log; what the user's log left out of this console's is
// counted beside, for the one line the console writes when it closes.
TEST(RefusalLogTest, LinesLeftOutElsewhereAreSummedUpHere)
{
    CClockedLog clocked;
    CRefusalLog& log = clocked.log;
    for (int i = 0; i < 3; ++i)
        log.CountLeftOut("another sender");
    log.CountLeftOut("rights: ResetPBX");
    EXPECT_EQ(log.GetLeftOutTotal(), 4u);
    EXPECT_EQ(log.TakeLeftOutSummary(), "another sender: 3, rights: ResetPBX: 1");
    EXPECT_EQ(log.TakeLeftOutSummary(), "");
}

TEST(RefusalLogTest, BeforeALoginOneLineInAll)
{
    CClockedLog clocked;
    uint64_t nLeftOut = 0;
    EXPECT_TRUE(clocked.log.AdmitOnce(nLeftOut));
    for (int i = 0; i < 3; ++i)
    {
        clocked.nNowMs += 3600 * 1000; // however long the connection waits
        EXPECT_FALSE(clocked.log.AdmitOnce(nLeftOut));
    }
    EXPECT_EQ(clocked.log.GetLeftOutTotal(), 3u);
    EXPECT_EQ(clocked.log.TakeLeftOutSummary(), "") << "a stranger's connection writes no second line";
}

TEST(RefusalLogTest, TheCausesRememberedAreBounded)
{
    CClockedLog clocked;
    uint64_t nLeftOut = 0;
    for (size_t i = 0; i < CRefusalLog::kMaxCauses; ++i)
        EXPECT_TRUE(clocked.log.Admit("cause " + std::to_string(i), nLeftOut));
    // Every remembered cause is within its minute: a new one is left out, counted apart.
    EXPECT_FALSE(clocked.log.Admit("one too many", nLeftOut));
    EXPECT_FALSE(clocked.log.Admit("cause 3", nLeftOut));
    EXPECT_EQ(clocked.log.TakeLeftOutSummary(), "cause 3: 1, other causes: 1");
    // Once a minute has passed, the oldest gives way.
    clocked.nNowMs += 60000;
    EXPECT_TRUE(clocked.log.Admit("one too many", nLeftOut));
}

// A log that lets several lines of a cause through a period: the sources are apart (one flooding
// source leaves another's lines all there), the period's lines beyond the number are left out, and
// the next period's first line tells how many.
TEST(RefusalLogTest, SeveralLinesAPeriodPerSourceAndTheRestCounted)
{
    int64_t nNowMs = 5000;
    CRefusalLog log([&] { return nNowMs; }, 60000, CRefusalLog::kMaxCauses, 3);
    uint64_t nLeftOut = 99;
    struct SStep
    {
        const char* source;
        int64_t nAdvanceMs;
        bool bWritten;
        uint64_t nLeftOut;
    };
    const SStep steps[] = {
        {"user 5", 0, true, 0},      {"user 5", 10, true, 0},     {"user 5", 10, true, 0},
        {"user 5", 10, false, 0},    {"user 5", 10, false, 0},    {"127.0.0.7", 10, true, 0},
        {"user 5", 59900, false, 0}, {"127.0.0.7", 0, true, 0},   {"user 5", 100, true, 3},
        {"user 5", 10, true, 0},     {"127.0.0.7", 100, true, 0}, {"127.0.0.7", 0, true, 0},
        {"127.0.0.7", 0, true, 0},   {"127.0.0.7", 0, false, 0},
    };
    int nStep = 0;
    for (const SStep& step : steps)
    {
        nNowMs += step.nAdvanceMs;
        EXPECT_EQ(log.Admit(step.source, nLeftOut), step.bWritten) << "step " << nStep;
        if (step.bWritten)
        {
            EXPECT_EQ(nLeftOut, step.nLeftOut) << "step " << nStep;
        }
        ++nStep;
    }
    EXPECT_EQ(log.GetLeftOutTotal(), 4u);
    EXPECT_EQ(log.TakeLeftOutSummary(), "127.0.0.7: 1");
}
