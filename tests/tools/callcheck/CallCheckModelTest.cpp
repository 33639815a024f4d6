// The check's own parts without the programs: what it reads from the PBX's record (who holds which
// call, when an extension took part, which returns a call lived through), the texts of its steps,
// how the call-log entries are shared out among the calls, and the shrinking of a failing sequence.
#include "CallInvariants.h"
#include "CallRecordModel.h"
#include "CallShrink.h"
#include "CallSteps.h"
#include "CSimPbx.h"
#include "SimulatedSite.h"

#include <gtest/gtest.h>

namespace
{
// A return of the link that went at wentMs and was back at backMs (0: not yet known).
CLinkReturn LinkReturn(const char* what, CLinkReturn::EKind kind, int64_t wentMs, int64_t backMs = 0)
{
    CLinkReturn r;
    r.what = what;
    r.kind = kind;
    r.downMs = r.wentMs = wentMs;
    r.upMs = r.backMs = backMs;
    return r;
}

class CallCheckModel : public ::testing::Test, protected CSimulatedSite
{
protected:
    std::vector<int> HeldParties(int extension)
    {
        std::vector<int> parties;
        for (const CEpisode& episode : model.HeldFor(extension))
            parties.push_back(episode.party);
        return parties;
    }
};
} // namespace

TEST_F(CallCheckModel, WhatThePbxHoldsForAnExtensionAndWhenItTookPart)
{
    const int64_t rang = now;
    Do(pbx.IncomingCall(11, "201", "5551234", "Alice", events, error));
    EXPECT_TRUE(HeldParties(11001).empty()) << "a ringing call is not held for the extension";
    Do(pbx.Answer(11001, events, error));
    Do(pbx.Flash(11001, events, error));
    EXPECT_EQ(HeldParties(11001), std::vector<int>{11});
    Do(pbx.Dial(11002, "203", false, events, error));
    Do(pbx.Answer(11003, events, error));
    EXPECT_EQ(HeldParties(11002), std::vector<int>{11003});
    EXPECT_EQ(HeldParties(11003), std::vector<int>{11002});
    Do(pbx.IncomingCall(12, "202", "", "", events, error)); // 202 is busy: the call waits for it
    EXPECT_EQ(HeldParties(11002), (std::vector<int>{11003, 12}));
    Do(pbx.Park(11001, events, error));
    EXPECT_EQ(HeldParties(11001), std::vector<int>{11}) << "parked by it";
    int64_t parkedAt = 0;
    ASSERT_TRUE(model.ParkedIn(500, &parkedAt));
    const int parked = model.ParkedIn(500)->id;
    EXPECT_EQ(model.ParkedIn(500)->line, 11);
    EXPECT_EQ(parkedAt, now - 1000);
    EXPECT_EQ(model.CallShownAs(11001, 11003), nullptr) << "201 is in no call with 203";

    // Another extension takes it from the orbit: it leaves 201, whose part in it ends there.
    Do(pbx.Hangup(11003, events, error));
    const int64_t taken = now;
    Do(pbx.Unpark(11003, 500, events, error));
    EXPECT_TRUE(HeldParties(11001).empty());
    EXPECT_EQ(HeldParties(11003), std::vector<int>{11});
    std::vector<CEpisode> episodes = model.Episodes(11001);
    ASSERT_EQ(episodes.size(), 1u);
    EXPECT_EQ(episodes[0].call->id, parked);
    EXPECT_EQ(episodes[0].startMs, rang);
    EXPECT_EQ(episodes[0].endMs, taken);
    EXPECT_TRUE(episodes[0].answered);
    // A row of the line stands for the call on it, though the call no longer concerns 201.
    ASSERT_TRUE(model.CallShownAs(11001, 11));
    EXPECT_EQ(model.CallShownAs(11001, 11)->id, parked);
    EXPECT_EQ(model.CallShownAs(11003, 11)->id, parked);

    // Each call is known by its own caller id; a reason or nothing names no call.
    ASSERT_TRUE(model.WithName(" Alice  Number unavailable"));
    EXPECT_EQ(model.WithName(" Alice  Number unavailable")->id, parked);
    EXPECT_EQ(model.WithNumber("5551234")->id, parked);
    EXPECT_EQ(model.WithName(" Name unavailable"), nullptr);
    EXPECT_EQ(model.WithNumber(""), nullptr);
    EXPECT_EQ(CCallRecordModel::OwnName(*model.LastOn(12)), "");

    Do(pbx.Hangup(11, events, error));
    episodes = model.Episodes(11003);
    ASSERT_EQ(episodes.size(), 2u); // the one it took from the orbit, and the intercom call
    EXPECT_EQ(episodes[0].call->id, parked);
    EXPECT_EQ(episodes[0].startMs, taken);
    EXPECT_EQ(episodes[0].endMs, now - 1000);
    EXPECT_FALSE(episodes[1].call->line);
}

// A row of a call that has just ended, which the console is not yet told of, stands for that
// call: not for another call the party went on to have without the extension (203 takes 202 from
// the orbit after sending 201's call to the mailbox; 201's call is still going on when 203 hangs up).
TEST_F(CallCheckModel, ARowOfACallJustEndedIsThatCallNotTheNextOfItsParty)
{
    Do(pbx.Dial(11003, "202", false, events, error));
    Do(pbx.Answer(11002, events, error));
    const int talked = model.CallShownAs(11002, 11003)->id;
    Do(pbx.Park(11003, events, error));
    Do(pbx.Dial(11001, "203", false, events, error));
    Do(pbx.Redirect(11003, "600", events, error));
    Do(pbx.Unpark(11003, 500, events, error));
    ASSERT_TRUE(model.CallOfRow(11002, 11003));
    EXPECT_EQ(model.CallOfRow(11002, 11003)->id, talked);
    Do(pbx.Hangup(11003, events, error));

    EXPECT_EQ(model.CallShownAs(11002, 11003), nullptr);
    ASSERT_TRUE(model.LastOn(11003));
    EXPECT_NE(model.LastOn(11003)->id, talked) << "201's call in the mailbox rang 203 after it";
    EXPECT_FALSE(model.LastOn(11003)->Ended());
    const CSimCallRecord* row = model.CallOfRow(11002, 11003);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->id, talked);
    EXPECT_TRUE(row->Ended());
    // The call going on that the row stands for: 201's in the mailbox.
    ASSERT_TRUE(model.CallOfRow(11001, 11003));
    EXPECT_EQ(model.CallOfRow(11001, 11003)->id, model.LastOn(11003)->id);
    EXPECT_EQ(model.CallOfRow(11001, 11005), nullptr);
}

// A call between extensions sent to a mailbox stays the call of its caller until it ends, though
// the PBX holds it for no one; the extension that sent it there, and the extension that sent a
// line's call there, have left it.
TEST_F(CallCheckModel, ACallBetweenExtensionsInAMailboxStaysWithItsCaller)
{
    struct Case
    {
        const char* name;
        bool answered; // the called extension answered before it sent the call on
    } cases[] = {{"redirected while it rang", false}, {"transferred after an answer", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int64_t rang = now;
        Do(pbx.Dial(11002, "203", false, events, error));
        if (c.answered)
            Do(pbx.Answer(11003, events, error));
        const int64_t sent = now;
        Do(c.answered ? pbx.Transfer(11003, "600", false, events, error) : pbx.Redirect(11003, "600", events, error));
        ASSERT_EQ(model.LastOn(11002)->LastStage()->state, "voicemail");
        EXPECT_TRUE(HeldParties(11002).empty());
        EXPECT_TRUE(HeldParties(11003).empty());
        const CEpisode caller = model.Episodes(11002).back();
        EXPECT_EQ(caller.startMs, rang);
        EXPECT_EQ(caller.endMs, 0) << "the caller goes on in the mailbox";
        EXPECT_EQ(caller.party, 11003);
        EXPECT_EQ(model.Episodes(11003).back().endMs, sent) << "the called extension left it";
        Do(pbx.Hangup(11002, events, error));
        EXPECT_EQ(model.Episodes(11002).back().endMs, now - 1000);
    }
    // A line's call sent to the mailbox leaves the extension there.
    Do(pbx.IncomingCall(11, "201", "5551234", "Alice", events, error));
    Do(pbx.Answer(11001, events, error));
    const int64_t sent = now;
    Do(pbx.Transfer(11001, "600", false, events, error));
    ASSERT_EQ(model.LastOn(11)->LastStage()->state, "voicemail");
    EXPECT_EQ(model.Episodes(11001).back().endMs, sent);
}

TEST_F(CallCheckModel, TheLongReturnsACallLivedThrough)
{
    const int64_t t0 = now;
    Do(pbx.IncomingCall(11, "201", "5551234", "Alice", events, error));
    Do(pbx.Answer(11001, events, error));
    auto add = [&](CLinkReturn::EKind kind, int64_t down, int64_t up)
    {
        model.AddReturn(LinkReturn("outage", kind, down, up));
    };
    add(CLinkReturn::Long, t0 - 1000, t0 + 1000);  // went down before the call
    add(CLinkReturn::Short, t0 + 2100, t0 + 2200); // kept the call
    add(CLinkReturn::Long, t0 + 3000, t0 + 6000);  // lived through
    add(CLinkReturn::Long, t0 + 6500, t0 + 9000);  // the call ends meanwhile
    now = t0 + 7000;
    Do(pbx.Hangup(11, events, error));
    const CSimCallRecord& call = *model.LastOn(11);
    ASSERT_EQ(call.endMs, t0 + 7000);
    std::vector<const CLinkReturn*> lived = model.LongReturnsWithin(call, call.startMs, call.endMs);
    ASSERT_EQ(lived.size(), 1u);
    EXPECT_EQ(lived[0]->downMs, t0 + 3000);
    EXPECT_EQ(model.LongReturnsWithin(call, call.startMs, 0).size(), 1u);
    // The consoles followed no call while a return had the link down.
    EXPECT_FALSE(model.WasUpDuring(t0 + 3500, t0 + 5000));
    EXPECT_TRUE(model.WasUpDuring(t0 + 5000, t0 + 6200));
    EXPECT_FALSE(model.SeenByManager(t0 + 4000));
    EXPECT_TRUE(model.SeenByManager(t0 + 2500));
    // A restart of the Communications Manager: the one that runs now did not see the call parked
    // before it, the consoles did (they take the call back from its slot).
    CLinkReturn restart;
    restart.what = "manager";
    restart.downMs = restart.wentMs = t0 + 9500;
    restart.upMs = restart.backMs = t0 + 11000;
    model.AddReturn(restart);
    EXPECT_FALSE(model.SeenByManager(t0 + 2500));
    EXPECT_TRUE(model.FollowedAt(t0 + 2500));
    EXPECT_FALSE(model.FollowedAt(t0 + 4000));
    EXPECT_FALSE(model.FollowedAt(t0 + 10000));
    // A call that ended while the PBX held its reports back showed on until the drop that ended
    // the lag; one that ended before the lag, or in a return without one, showed until its end.
    CLinkReturn lag;
    lag.what = "lag";
    lag.downMs = lag.wentMs = t0 + 12000;
    lag.lostMs = t0 + 14000;
    lag.upMs = lag.backMs = t0 + 15000;
    model.AddReturn(lag);
    EXPECT_EQ(model.ShownUntilMs(t0 + 13000), t0 + 14000);
    EXPECT_EQ(model.ShownUntilMs(t0 + 11900), t0 + 11900);
    EXPECT_EQ(model.ShownUntilMs(t0 + 4000), t0 + 4000);
}

// A line's call that still rings after a short return whose gap was too long to prove its ring the
// same may be taken for a new call, its clocks counting from the return; one answered by then, or a
// shorter gap, keeps it.
TEST_F(CallCheckModel, AShortReturnALineRangThroughMayMakeItANewCall)
{
    const int64_t t0 = now;
    Do(pbx.IncomingCall(11, "201", "5551234", "Alice", events, error));
    Do(pbx.IncomingCall(12, "202", "5555678", "Bob", events, error));
    auto add = [&](int64_t down, int64_t up)
    {
        model.AddReturn(LinkReturn("drop", CLinkReturn::Short, down, up));
    };
    add(t0 + 1000, t0 + 1200); // a gap too short for another ring
    add(t0 + 2000, t0 + 2600); // rang through on both lines
    now = t0 + 3000;
    Do(pbx.Answer(11002, events, error));
    add(t0 + 4000, t0 + 4600); // line 12 talks by then
    const CSimCallRecord& ringing = *model.LastOn(11);
    const CSimCallRecord& answered = *model.LastOn(12);
    std::vector<const CLinkReturn*> found = model.RingingReturnsWithin(ringing, ringing.startMs, 0);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->downMs, t0 + 2000);
    EXPECT_EQ(found[1]->downMs, t0 + 4000);
    found = model.RingingReturnsWithin(answered, answered.startMs, 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->downMs, t0 + 2000);
    // The clocks of a call that may be new count from the return at the latest; a shorter gap, or
    // a call talking by then, keeps them where they were.
    EXPECT_EQ(model.LatestClockStartMs(ringing, ringing.startMs, t0 + 1500), ringing.startMs);
    EXPECT_EQ(model.LatestClockStartMs(ringing, ringing.startMs, t0 + 3000), t0 + 2600);
    EXPECT_EQ(model.LatestClockStartMs(ringing, ringing.startMs, t0 + 5000), t0 + 4600);
    EXPECT_EQ(model.LatestClockStartMs(answered, t0 + 3000, t0 + 5000), t0 + 3000);
}

// A call 201 parked, taken from the orbit by 203 while the link was away and parked by it again, is
// 201's once more from the return until it leaves the orbit: the console takes back the call it
// parked, and nothing tells it who parked it since. A call found elsewhere at the return is not.
TEST_F(CallCheckModel, ACallFoundParkedAgainAfterAReturnIsTakenBackByItsParker)
{
    for (const bool parkedAgain : {true, false})
    {
        SCOPED_TRACE(parkedAgain ? "parked again by 203" : "203 talks with it at the return");
        const int line = parkedAgain ? 11 : 12;
        Do(pbx.IncomingCall(line, "201", "5551234", "Alice", events, error));
        Do(pbx.Answer(11001, events, error));
        Do(pbx.Park(11001, events, error));
        CLinkReturn r = LinkReturn("outage", CLinkReturn::Long, now);
        now += 500;
        Do(pbx.Unpark(11003, 500, events, error));
        if (parkedAgain)
            Do(pbx.Park(11003, events, error));
        r.upMs = r.backMs = now;
        model.AddReturn(r);
        now += 2000;
        const int64_t hungUp = now;
        Do(pbx.Hangup(line, events, error));
        std::vector<CEpisode> episodes;
        for (const CEpisode& episode : model.Episodes(11001))
            if (episode.call->line == line)
                episodes.push_back(episode);
        ASSERT_EQ(episodes.size(), parkedAgain ? 2u : 1u);
        EXPECT_LE(episodes[0].endMs, r.backMs);
        if (parkedAgain)
        {
            EXPECT_EQ(episodes[1].startMs, r.backMs);
            EXPECT_EQ(episodes[1].endMs, hungUp);
            EXPECT_EQ(episodes[1].party, line);
            EXPECT_FALSE(episodes[1].answered);
        }
        EXPECT_TRUE(HeldParties(11001).empty());
    }
}

// The row taken back so is cut by the next return with its party still in the slot, and taken back
// again when the link comes back though 203 took the call out and parked it once more meanwhile:
// the call is 201's from each such return until it leaves the orbit; not where it is no longer
// parked when the link comes back.
TEST_F(CallCheckModel, ACallTakenBackAndCutAgainIsTakenBackOnceMore)
{
    for (const bool parkedAgain : {true, false})
    {
        SCOPED_TRACE(parkedAgain ? "parked again by 203" : "203 talks with it at the second return");
        const int line = parkedAgain ? 11 : 12;
        Do(pbx.IncomingCall(line, "201", "5551234", "Alice", events, error));
        Do(pbx.Answer(11001, events, error));
        Do(pbx.Park(11001, events, error));
        CLinkReturn first = LinkReturn("outage", CLinkReturn::Long, now);
        now += 500;
        Do(pbx.Unpark(11003, 500, events, error));
        Do(pbx.Park(11003, events, error));
        first.upMs = first.backMs = now;
        model.AddReturn(first);
        now += 2000;
        CLinkReturn second = LinkReturn("outage", CLinkReturn::Long, now);
        now += 500;
        Do(pbx.Unpark(11003, 500, events, error));
        if (parkedAgain)
            Do(pbx.Park(11003, events, error));
        second.upMs = second.backMs = now;
        model.AddReturn(second);
        now += 2000;
        std::vector<CEpisode> episodes;
        for (const CEpisode& episode : model.Episodes(11001))
            if (episode.call->line == line)
                episodes.push_back(episode);
        ASSERT_EQ(episodes.size(), parkedAgain ? 3u : 2u);
        EXPECT_EQ(episodes[1].startMs, first.backMs);
        EXPECT_LE(episodes[1].endMs, second.backMs);
        if (parkedAgain)
        {
            EXPECT_EQ(episodes[2].startMs, second.backMs);
            EXPECT_EQ(episodes[2].endMs, 0);
            EXPECT_EQ(episodes[2].party, line);
        }
        Do(pbx.Hangup(line, events, error));
    }
}

// The slot and its party are all the PBX tells of a parked call: after a return, the line's call
// 201 parked may have ended meanwhile and another caller's call on the same line been parked in the
// same slot by 202. 201's console takes that one back as its own until it leaves the orbit, though it
// never came to 201; a call on another line, or not parked at the return, is not taken back.
TEST_F(CallCheckModel, AnotherCallOfTheLineParkedInTheSameSlotIsTakenBackByTheFormerParker)
{
    struct Case
    {
        const char* what;
        int nextLine;     // the line of the call 202 answers in the gap
        bool parkedAgain; // 202 parks it before the return
        bool takenBack;
    } cases[] = {
        {"the same line, parked in the same slot", 11, true, true},
        {"another line, parked in the same slot", 12, true, false},
        {"the same line, talking at the return", 11, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CSimPbx site(CSimSite::Default());
        site.HandleATCommand("AT|!tx27\r");
        site.CallRecords().SetClock([this] { return now; });
        CCallRecordModel seen(CSimSite::Default());
        auto step = [&](bool ok)
        {
            EXPECT_TRUE(ok) << error;
            events.clear();
            seen.Update(site.CallRecords().Records());
            now += 1000;
        };
        step(site.IncomingCall(11, "201", "5551234", "Alice", events, error));
        step(site.Answer(11001, events, error));
        step(site.Park(11001, events, error));
        CLinkReturn r = LinkReturn("outage", CLinkReturn::Long, now);
        now += 500;
        step(site.Hangup(11, events, error));
        step(site.IncomingCall(c.nextLine, "202", "5559876", "Bob", events, error));
        step(site.Answer(11002, events, error));
        if (c.parkedAgain)
            step(site.Park(11002, events, error));
        r.upMs = r.backMs = now;
        seen.AddReturn(r);
        now += 2000;
        const CSimCallRecord* next = seen.LastOn(c.nextLine);
        ASSERT_TRUE(next);
        ASSERT_FALSE(next->Ended());
        EXPECT_EQ(seen.TakenBackBy(11001, *next), c.takenBack);
        std::vector<CEpisode> episodes;
        for (const CEpisode& episode : seen.Episodes(11001))
            if (episode.call == next)
                episodes.push_back(episode);
        ASSERT_EQ(episodes.size(), c.takenBack ? 1u : 0u);
        if (c.takenBack)
        {
            EXPECT_EQ(episodes[0].startMs, r.backMs);
            EXPECT_EQ(episodes[0].endMs, 0);
            EXPECT_EQ(episodes[0].party, 11);
            EXPECT_FALSE(episodes[0].answered);
            // It leaves the orbit: 201's console has no parked call of it any more.
            step(site.Unpark(11003, 500, events, error));
            EXPECT_FALSE(seen.TakenBackBy(11001, *seen.LastOn(11)));
        }
    }
}

// A line's entry reads missed only where the console could have seen the extension answer the call
// within it: an answer while the PBX held its reports back reached no console, and the row cut at
// the drop that ended the lag keeps what the console knew (it waited); an answer the console saw,
// before the lag, in a short drop and after it, or still held once the link was back, was answered.
// A call parked while the link was away is not known to be the extension's to an entry begun once the
// link went: the PBX tells a parked call's slot, not who parked it.
TEST_F(CallCheckModel, AnEntryReadsMissedOnlyWhereTheConsoleCouldSeeTheAnswer)
{
    const int64_t t0 = now;
    Do(pbx.IncomingCall(51, "202", "", "", events, error)); // rings 202 from t0
    Do(pbx.Answer(11002, events, error));                   // talks from t0 + 1 s
    Do(pbx.Park(11002, events, error));                     // parked by 202 from t0 + 2 s on
    const CSimCallRecord& call = *model.LastOn(51);
    ASSERT_EQ(call.stages.size(), 3u);
    auto lag = [](int64_t went, int64_t lost, int64_t back)
    {
        CLinkReturn r = LinkReturn("lag", CLinkReturn::Long, went, back);
        r.lostMs = lost;
        return r;
    };
    auto drop = [](int64_t went, int64_t back)
    {
        return LinkReturn("drop", CLinkReturn::Short, went, back);
    };
    auto outage = [](int64_t went, int64_t back)
    {
        return LinkReturn("outage", CLinkReturn::Long, went, back);
    };
    constexpr int kConnected = 2, kMissed = 16, kInbound = 2;
    struct Case
    {
        const char* what;
        std::vector<CLinkReturn> returns;
        int64_t entryEndMs; // the entry from t0
        int status;
        bool fits;
        int64_t entryStartMs = 0; // from t0 where 0
    } cases[] = {
        {"answered and parked with the console looking on: not missed", {}, t0 + 5000, kMissed, false},
        {"answered and parked with the console looking on: connected", {}, t0 + 5000, kConnected, true},
        {"answered and parked while the PBX held its reports back, cut at the drop: missed",
         {lag(t0 + 500, t0 + 5000, t0 + 6000)}, t0 + 5000, kMissed, true},
        {"the same, connected all the same (it was answered)", {lag(t0 + 500, t0 + 5000, t0 + 6000)}, t0 + 5000,
         kConnected, true},
        {"answered in the lag, the entry going on well past the return while 202 still parks it: not missed",
         {lag(t0 + 500, t0 + 5000, t0 + 6000)}, t0 + 9000, kMissed, false},
        {"answered in a short drop and talked on after it: not missed", {drop(t0 + 900, t0 + 1200)}, t0 + 5000,
         kMissed, false},
        {"answered and parked while the link was away, an entry begun after the link went (its start the "
         "call's as told after the return): missed (no report names the parker)",
         {outage(t0 + 500, t0 + 3000)}, t0 + 9000, kMissed, true, t0 + 1000},
        {"the same, an entry begun after the return", {outage(t0 + 500, t0 + 3000)}, t0 + 9000, kMissed, true,
         t0 + 4000},
        {"the same, the entry going on across the return from before it: not missed", {outage(t0 + 500, t0 + 3000)},
         t0 + 9000, kMissed, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CCallRecordModel seen(CSimSite::Default());
        seen.Update(pbx.CallRecords().Records());
        for (const CLinkReturn& r : c.returns)
            seen.AddReturn(r);
        CCheckSite::SLogEntry entry;
        entry.type = kInbound;
        entry.status = c.status;
        entry.startMs = c.entryStartMs ? c.entryStartMs : t0;
        entry.endMs = c.entryEndMs;
        const std::string wrong = LogEntryStatusWrong(seen, 11002, entry, call, t0 + 10000);
        EXPECT_EQ(wrong.empty(), c.fits) << wrong;
    }
}

// A call 201 answered and sent on to 202, then took back from the orbit and parked, so holding it
// still: its first episode at 201 ended long before the returns it lives through now, each of which
// gives it room for one more entry (cut at the return and one of its own after it).
TEST_F(CallCheckModel, ACallTheExtensionHoldsStillHasRoomForAnEntryAfterEachReturnSinceItCame)
{
    const int64_t t0 = now;
    Do(pbx.IncomingCall(51, "201", "5551234", "Alice", events, error));
    Do(pbx.Answer(11001, events, error));
    Do(pbx.Transfer(11001, "202", false, events, error));
    Do(pbx.Answer(11002, events, error));
    Do(pbx.Park(11002, events, error));
    Do(pbx.Unpark(11001, 500, events, error));
    Do(pbx.Park(11001, events, error)); // from t0 + 6 s on
    auto episodesOf = [&](const CCallRecordModel& seen)
    {
        std::vector<CEpisode> mine;
        for (const CEpisode& episode : seen.Episodes(11001))
            if (episode.call->line == 51)
                mine.push_back(episode);
        return mine;
    };
    struct Case
    {
        const char* what;
        std::vector<CLinkReturn> returns;
        bool hungUp; // the line hangs up at t0 + 20 s
        size_t allowed;
    } cases[] = {
        {"no return: one entry for each answer", {}, false, 2},
        {"an outage and a restart of the Communications Manager while 201 parks it",
         {LinkReturn("outage", CLinkReturn::Long, t0 + 8000, t0 + 9500),
          LinkReturn("manager", CLinkReturn::Long, t0 + 11000, t0 + 13000)},
         false, 4},
        {"the same, and a short drop after them",
         {LinkReturn("outage", CLinkReturn::Long, t0 + 8000, t0 + 9500),
          LinkReturn("manager", CLinkReturn::Long, t0 + 11000, t0 + 13000),
          LinkReturn("drop", CLinkReturn::Short, t0 + 14000, t0 + 14060)},
         false, 4},
        {"the same once the line hung up, and an outage after its end",
         {LinkReturn("outage", CLinkReturn::Long, t0 + 8000, t0 + 9500),
          LinkReturn("manager", CLinkReturn::Long, t0 + 11000, t0 + 13000),
          LinkReturn("outage", CLinkReturn::Long, t0 + 25000, t0 + 27000)},
         true, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CCallRecordModel seen(CSimSite::Default());
        seen.Update(pbx.CallRecords().Records());
        if (c.hungUp)
        {
            // The same call, ended by its line once the returns were over.
            std::vector<CSimCallRecord> records = pbx.CallRecords().Records();
            for (CSimCallRecord& record : records)
                if (record.line == 51)
                    record.endMs = t0 + 20000;
            seen.Update(records);
        }
        for (const CLinkReturn& r : c.returns)
            seen.AddReturn(r);
        const std::vector<CEpisode> mine = episodesOf(seen);
        ASSERT_EQ(mine.size(), 2u);
        EXPECT_NE(mine.front().endMs, 0);
        EXPECT_EQ(mine.back().endMs == 0, !c.hungUp);
        EXPECT_EQ(EntriesAllowed(seen, mine), c.allowed);
    }
}

// Entries without a number cannot be told apart: they are shared out so that each call the
// extension answered has one and none has more than it may, whenever some way gives that.
TEST(CallCheckLogEntries, EntriesThatFitSeveralCallsAreSharedOutTheWayThatHolds)
{
    const int64_t t = 1700000000000;
    const int64_t slack = 1100;
    struct Case
    {
        const char* what;
        std::vector<CEntryCandidate> calls;
        std::vector<CSharedEntry> entries;
        std::vector<size_t> expected;
    };
    const Case cases[] = {
        {"a call parked over a long return has its entry from before it and one begun at the return; "
         "a call that came in during the return has one from the return too",
         {{1, 2, true, t}, {0, 1, true, t + 2000}},
         {{t + 3000, {0, 1}}, {t + 3000, {0, 1}}},
         {1, 0}},
        {"a call that lived through many returns has room for more, but the call without an entry comes first",
         {{0, 2, true, t}, {1, 5, true, t + 300}},
         {{t, {0, 1}}},
         {0}},
        {"an entry given already moves on to free its call for an entry that fits it alone",
         {{0, 1, true, t}, {0, 1, true, t + 1000}},
         {{t + 2000, {0, 1}}, {t + 2000, {1}}},
         {0, 1}},
        {"a call that rang unanswered needs no entry: the answered one takes it",
         {{0, 1, true, t}, {0, 1, false, t + 1000}},
         {{t + 2000, {0, 1}}},
         {0}},
        {"the same need: the last call that came before the entry began, then one that came after it",
         {{0, 1, true, t}, {0, 1, true, t + 1000}, {0, 1, true, t + 9000}},
         {{t + 2000, {0, 1, 2}}, {t + 2000, {0, 2}}},
         {1, 0}},
        {"three calls shown through a long return, each with its cut entry, need one of their own after it: "
         "the entries from the return go one to each, none to a call that has its two",
         {{1, 2, true, t, 2}, {1, 2, true, t + 300, 2}, {2, 3, true, t + 600, 2}, {1, 2, true, t + 900, 2}},
         {{t + 5000, {0, 1, 2, 3}}, {t + 5000, {0, 1, 2, 3}}, {t + 5000, {0, 1, 2, 3}}},
         {0, 1, 3}},
        {"an entry reading missed goes to the call that only rang, not to the answered one that still needs "
         "its entry after the return; one whose status fits no call goes where it would without one",
         {{1, 3, true, t, 3}, {0, 1, false, t + 1000}},
         {{t + 2000, {0, 1}}, {t + 2000, {0, 1}, {0}}, {t + 2000, {0}, {0}}},
         {0, 1, 0}},
        {"an answered call shown through a long return has its cut entry and needs one after it; the "
         "queued call's cut entry (it fits either) leaves that place to the answered call's own, which "
         "fits no other (the queued call was never answered)",
         {{1, 2, true, t, 2}, {0, 2, false, t + 1000}},
         {{t + 2000, {0, 1}}, {t + 5000, {0, 1}, {1}}, {t + 5000, {0, 1}}},
         {1, 0, 1}},
        {"an entry given to a call's need moves on to a call with room left where that frees the place "
         "for an entry that fits no other: the queued call's cut entry (it fits the answered call too) "
         "leaves the answered call's place to the last of the entries after a return",
         {{1, 2, false, t}, {1, 3, true, t + 4000, 3}, {0, 2, true, t + 7000, 2}},
         {{t + 3500, {0, 1}}, {t + 9000, {1, 2}}, {t + 9000, {1, 2}}, {t + 12000, {1, 2}}, {t + 12000, {1, 2}}},
         {0, 1, 1, 2, 2}},
        {"no way holds: the call with the fewest entries takes the one over",
         {{2, 2, true, t}, {1, 1, true, t + 1000}},
         {{t + 2000, {0, 1}}},
         {1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShareOutEntries(c.calls, c.entries, slack), c.expected) << c.what;
}

// The tooltips as the console writes them: the caller, the party, the state and its clock are
// read apart, whatever stands on which line.
TEST(CallCheckTooltips, CallerStateAndClockAreReadApart)
{
    struct Case
    {
        const char* text;
        bool hasCaller;
        const char* caller;
        const char* connectedTo;
        bool lineUsed;
        const char* status;
        int seconds;
    };
    const Case cases[] = {
        {"Connected to: Ann Lee 0007 555-0007|Line used: Line 1 - 5551000|Status: Connected (00:12)", false, "",
         "Ann Lee 0007 555-0007", true, "Connected", 12},
        {"Caller: Bob Ray - 555-0002|Connected to: Reception - 201|Status: On Hold (1:02:03)", true, "Bob Ray 555-0002",
         "Reception - 201", false, "On Hold", 3723},
        {"Caller: 555-0003|Status: Calling", true, "555-0003", "", false, "Calling", -1},
        {"Parked by: Status: Parked at orbit 500 (00:05)", false, "", "", false, "Parked", 5},
        {"Caller: |Status: Parked at orbit 501", true, "", "", false, "Parked", -1},
        {"(201) Reception", false, "", "", false, "", -1},
    };
    for (const Case& c : cases)
    {
        const STooltip tooltip = ParseTooltip(c.text);
        EXPECT_EQ(tooltip.hasCaller, c.hasCaller) << c.text;
        EXPECT_EQ(tooltip.caller, c.caller) << c.text;
        EXPECT_EQ(tooltip.connectedTo, c.connectedTo) << c.text;
        EXPECT_EQ(tooltip.lineUsed, c.lineUsed) << c.text;
        EXPECT_EQ(tooltip.status, c.status) << c.text;
        EXPECT_EQ(tooltip.seconds, c.seconds) << c.text;
    }
}

TEST(CallCheckSteps, TextsReadBackAndAnythingElseIsRefused)
{
    const std::string text = "ring 11 201 mdmf 5550001 Ann_Lee_0001; answer 11001; hold 11001; park 11001; "
                             "unpark 11002 500; transfer 11002 600; redirect 11003 600; intercom 11001 202; "
                             "hangup 11; ring 12 300 none - -; drop; down outage; up; down manager; up; restart";
    std::vector<CStep> steps;
    std::string error;
    ASSERT_TRUE(ParseSteps(text, steps, error)) << error;
    EXPECT_EQ(steps.size(), 16u);
    EXPECT_EQ(StepsText(steps), text);
    EXPECT_TRUE(steps[10].IsReturn());
    EXPECT_FALSE(steps[12].IsReturn()) << "up ends a return, it starts none";
    for (const char* bad : {"ring 11 201 xdmf 5550001 Ann", "ring 11 201 mdmf 555-0001 Ann", "answer",
                            "answer 11001 11002", "hold x", "down sideways", "unpark 11001", "dance 1"})
        EXPECT_FALSE(ParseSteps(std::string("answer 11001; ") + bad, steps, error)) << bad;

    // The returns aimed at the bound, with a line's call turned over, and behind lagging reports.
    const std::string returns = "drop 950; turnover 11 201 sdmf 5550002 Bob_Ray; down lag; up";
    ASSERT_TRUE(ParseSteps(returns, steps, error)) << error;
    EXPECT_EQ(StepsText(steps), returns);
    EXPECT_TRUE(steps[0].IsReturn());
    EXPECT_TRUE(steps[1].IsReturn());
    EXPECT_TRUE(steps[2].IsReturn());
    for (const char* bad : {"drop soon", "drop 900 1000", "turnover 11", "turnover x 201 sdmf - -", "down later"})
        EXPECT_FALSE(ParseSteps(std::string("answer 11001; ") + bad, steps, error)) << bad;
}

// A call waits in an orbit while every extension is in a call; 201 only holds one: the steps may
// have 201 take the parked call out of the orbit, never an extension that talks; the classic
// sequences of the fixed seeds take calls out of an orbit only to free extensions, as they did.
TEST(CallCheckSteps, AnExtensionThatOnlyHoldsACallMayTakeOneFromTheOrbit)
{
    std::vector<CSimCall> calls(4);
    calls[0] = CSimCall{.id = 1, .caller = 11, .phase = CSimCall::Parked, .inbound = true, .parkSlot = 500, .parkedBy = 11001};
    calls[1] = CSimCall{.id = 2, .caller = 12, .answerer = 11001, .phase = CSimCall::Held, .inbound = true, .heldBy = 11001};
    calls[2] = CSimCall{.id = 3, .caller = 11002, .answerer = 11003, .phase = CSimCall::Connected};
    calls[3] = CSimCall{.id = 4, .caller = 11004, .answerer = 11005, .phase = CSimCall::Connected};
    const CSimSite site = CSimSite::Default();
    int byTheHolder = 0;
    for (const bool all : {true, false})
        for (uint32_t seed = 1; seed <= 300; ++seed)
        {
            CStepChooser chooser(seed, all);
            const CStep step = chooser.Next(calls, site, false);
            if (step.verb != "unpark")
                continue;
            ASSERT_TRUE(all) << "a classic sequence took a call out of the orbit to a busy extension";
            EXPECT_EQ(step.args, (std::vector<std::string>{"11001", "500"}));
            ++byTheHolder;
        }
    EXPECT_GT(byTheHolder, 0);
}

TEST(CallCheckShrink, KeepsOnlyTheStepsTheFailureNeeds)
{
    std::vector<CStep> steps;
    for (int i = 0; i < 12; ++i)
        steps.push_back(CStep{"answer", {std::to_string(11000 + i)}});
    auto has = [](const std::vector<CStep>& sequence, const std::string& text)
    {
        for (const CStep& step : sequence)
            if (step.Text() == text)
                return true;
        return false;
    };
    int replays = 0;
    auto fails = [&](const std::vector<CStep>& sequence)
    {
        ++replays;
        return has(sequence, "answer 11003") && has(sequence, "answer 11008");
    };
    EXPECT_EQ(StepsText(ShrinkSteps(steps, fails, CShrinkBudget())), "answer 11003; answer 11008");

    // Out of replays it gives the shortest failing sequence it found so far.
    replays = 0;
    CShrinkBudget small;
    small.maxReplays = 3;
    const std::vector<CStep> partly = ShrinkSteps(steps, fails, small);
    EXPECT_LE(replays, 3);
    EXPECT_TRUE(fails(partly));
    EXPECT_LT(partly.size(), steps.size());
}

// The hold a holder's tile times: the one call the extension holds, and only where the tile names
// its held party. 202 holds line 11, then 203 too, and takes 203 back: a console not yet told so
// still names 203 on the tile, with 203's hold, which is no clock of line 11's.
TEST_F(CallCheckModel, AHolderTileTimesTheOneHoldItNames)
{
    Do(pbx.IncomingCall(11, "202", "5551234", "Alice", events, error));
    Do(pbx.Answer(11002, events, error));
    Do(pbx.Flash(11002, events, error));
    // The call timed, by its id (0: none).
    auto timed = [&](int named)
    {
        const CSimCallRecord* call = model.HoldTimedOnHolderTile(11002, named);
        return call ? call->id : 0;
    };
    ASSERT_TRUE(model.LastOn(11));
    const int line = model.LastOn(11)->id;
    EXPECT_EQ(timed(11), line);
    EXPECT_EQ(timed(0), line) << "a tile that names no party";
    Do(pbx.Dial(11002, "203", false, events, error));
    Do(pbx.Answer(11003, events, error));
    Do(pbx.Flash(11002, events, error));
    ASSERT_EQ(HeldParties(11002), (std::vector<int>{11, 11003}));
    for (int named : {0, 11, 11003})
        EXPECT_EQ(timed(named), 0) << "two holds, the tile naming " << named;
    Do(pbx.Pickup(11002, 11003, events, error));
    ASSERT_EQ(HeldParties(11002), (std::vector<int>{11, 11003})) << "talking with 203 again, holding line 11";
    EXPECT_EQ(timed(11), line);
    EXPECT_EQ(timed(11003), 0);
}
