// The call identity alone: a script of the PBX's reports (as the site state decodes them), a clock
// the test moves, and the link's losses and returns; the answer is the call each party is in.
#include "CallIdentity.h"
#include "StatusVocabularies.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace
{
// The decoded reports the identity reads: what was published is what was reported last.
class CScriptedSite : public ICallIdentitySite
{
public:
    int PublishedLineStatus(int line) const override
    {
        auto it = lines.find(line);
        return it == lines.end() ? -1 : it->second;
    }
    int ReportedLineStatus(int line) const override
    {
        auto it = lines.find(line);
        return it == lines.end() ? LineUnknown : it->second;
    }
    void ForEachReportedLine(const std::function<void(int, int)>& visit) const override
    {
        for (const auto& [line, status] : lines)
            visit(line, status);
    }
    int PublishedExtensionStatus(int extension) const override
    {
        auto it = extensions.find(extension);
        return it == extensions.end() ? 0 : it->second;
    }
    std::vector<int> LineParties(int line) const override
    {
        auto it = parties.find(line);
        return it == parties.end() ? std::vector<int>{} : it->second;
    }
    void ReturnSettled(bool bRestarted, bool bProven) override { verdicts.push_back({bRestarted, bProven}); }

    std::map<int, int> lines;
    std::map<int, int> extensions;
    std::map<int, std::vector<int>> parties;
    std::vector<std::pair<bool, bool>> verdicts;
};

constexpr int kLine = 12;
constexpr int kDesk = 11002;
constexpr int kOther = 11003;

// The identity with its site and clock, and the steps of a script.
class CScript
{
public:
    CScript()
    {
        identity.SetMillisecondClock([this] { return now; });
        identity.SetCallIdInstance(7);
    }

    // The line's status as a publication applies it, with the parties it is tied to.
    void ReportLine(int line, int status, std::vector<int> tiedTo)
    {
        site.lines[line] = status;
        site.parties[line] = std::move(tiedTo);
        identity.LineStatusPublishingLocked(line, status);
        identity.LineStatusPublishedLocked(line, status);
    }
    // The link goes, having last heard the PBX now, and returns gapMs later with the line reported
    // in that status, tied to those parties.
    void ReturnAfter(int64_t gapMs, int status, std::vector<int> tiedTo, bool bRestart = false)
    {
        identity.ResetStatuses(now);
        if (bRestart)
            identity.NotePbxRestart();
        site.lines.clear();
        now += gapMs;
        site.lines[kLine] = status;
        site.parties[kLine] = std::move(tiedTo);
        identity.SettleLineCallsLocked();
    }
    CCallIdentity::SLineCall LineCall(int line) const
    {
        auto call = identity.LineCallLocked(line);
        EXPECT_TRUE(call) << "line " << line << " has no call";
        return call.value_or(CCallIdentity::SLineCall{});
    }
    // A call between two extensions as the relations list holds it, given its identity.
    CCallInfo Intercom(int party1, int party2, int status)
    {
        CCallInfo info;
        info.m_caller1 = party1;
        info.m_caller2 = party2;
        info.m_status = status;
        info.m_callId = identity.RelationCallIdLocked(party1, party2, status);
        identity.CallDurationLocked(info); // as its sides go out
        return info;
    }

    int64_t now = 100000;
    CScriptedSite site;
    CCallIdentity identity{site};
};

// A line's call across a return of the link: kept whole when the gap was proven short and the line
// is still tied to the same parties, a new call without a name otherwise; after a long gap the
// same caller named again gives the call back.
TEST(CallIdentityTest, ALineCallAcrossAReturn)
{
    struct Case
    {
        const char* name;
        bool bAnswered;       // answered before the loss (ringing otherwise)
        int64_t gapMs;
        bool bRestart;
        int returnStatus;
        int tiedTo;
        const char* namedAfter; // caller number the PBX names after the return (none: nullptr)
        bool bSame;
        bool bQueued = false; // not answered before the loss but queued at the busy desk
    };
    const Case cases[] = {
        {"answered, short gap", true, 300, false, LineConnected, kDesk, nullptr, true},
        {"answered, gap at the bound", true, 1000, false, LineConnected, kDesk, nullptr, true},
        {"answered, long gap", true, 3000, false, LineConnected, kDesk, nullptr, false},
        {"answered, short gap, PBX restarted", true, 300, true, LineConnected, kDesk, nullptr, false},
        {"answered, short gap, now at another desk", true, 300, false, LineConnected, kOther, nullptr, false},
        {"answered, long gap, same caller named", true, 3000, false, LineConnected, kDesk, "555-0018", true},
        {"answered, long gap, another caller named", true, 3000, false, LineConnected, kDesk, "5550099", false},
        {"ringing, short gap", false, 300, false, LineRinging, kDesk, nullptr, true},
        {"ringing, short gap, answered meanwhile", false, 300, false, LineConnected, kDesk, nullptr, true},
        {"ringing, gap a new caller could ring in", false, 700, false, LineRinging, kDesk, nullptr, false},
        {"ringing, answered after a longer gap", false, 700, false, LineConnected, kDesk, nullptr, false},
        {"ringing, queued after a longer gap", false, 700, false, LineHolding, kDesk, nullptr, false},
        {"queued, short gap", false, 300, false, LineHolding, kDesk, nullptr, true, true},
        {"queued, longer gap", false, 700, false, LineHolding, kDesk, nullptr, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CScript script;
        const int64_t rang = script.now;
        script.ReportLine(kLine, LineRinging, {kDesk});
        script.identity.SetCallInfo(kLine, CallerIdInfo(kLine, "5550018", "Smith"));
        script.now += 2000;
        const int64_t answered = script.now;
        if (c.bAnswered)
            script.ReportLine(kLine, LineConnected, {kDesk});
        if (c.bQueued)
            script.ReportLine(kLine, LineHolding, {kDesk});
        script.now += 5000;
        const CCallIdentity::SLineCall before = script.LineCall(kLine);

        script.ReturnAfter(c.gapMs, c.returnStatus, {c.tiedTo}, c.bRestart);
        const int64_t back = script.now;
        if (c.namedAfter)
        {
            script.identity.SetCallInfo(kLine, CallerIdInfo(kLine, c.namedAfter, "Unavailable"));
            script.identity.ContinueCutLineCallsLocked();
        }
        const CCallIdentity::SLineCall after = script.LineCall(kLine);
        ASSERT_EQ(script.site.verdicts.size(), 1u);
        EXPECT_EQ(script.site.verdicts[0].second, !c.bRestart && c.gapMs <= CCallIdentity::kSameCallBoundMs);

        if (c.bSame)
        {
            EXPECT_EQ(after.callId, before.callId);
            ASSERT_TRUE(after.callerId);
            EXPECT_EQ(after.callerId->m_szNumber, CString("5550018"));
            if (c.bAnswered)
            {
                EXPECT_EQ(after.start, answered);
            }
            if (c.returnStatus == LineRinging)
            {
                EXPECT_EQ(after.ringStart, rang);
            }
        }
        else
        {
            EXPECT_NE(after.callId, before.callId);
            EXPECT_FALSE(after.callId.IsEmpty());
            if (!c.namedAfter)
            {
                EXPECT_FALSE(after.callerId);
            }
            if (c.returnStatus != LineRinging)
            {
                EXPECT_EQ(after.start, back);
            }
            else
            {
                EXPECT_EQ(after.ringStart, back);
            }
        }
    }
}

// An answered line holding at the same extension after a return longer than a ringing call's
// bound: its caller may have hung up and another been queued at once for the busy extension, and
// the line's status reads the same. The hold-queue report tells them apart: held by the extension,
// the call goes on (its caller id, answer, identity and hold); queued there, or not named held, the
// line has a call of its own without a name, waiting from the report.
TEST(CallIdentityTest, AnAnsweredLineHoldingAfterAReturnGoesOnOnlyWhereTheHoldQueueNamesItHeld)
{
    enum EReport { NamedHeld, NamedQueued, NotNamed };
    struct Case
    {
        const char* name;
        bool bHeldBefore; // held at the desk at the loss (talking otherwise)
        int64_t gapMs;
        EReport report;
        bool bSame;
    } cases[] = {
        {"held, named held, gap 700 ms", true, 700, NamedHeld, true},
        {"talking, named held, gap 900 ms", false, 900, NamedHeld, true},
        {"held, another caller queued, gap 700 ms", true, 700, NamedQueued, false},
        {"talking, another caller queued, gap 500 ms", false, 500, NamedQueued, false},
        {"held, not named in the report, gap 700 ms", true, 700, NotNamed, false},
        // Too short for the line to clear and queue another caller: the statuses prove it.
        {"held, named queued, gap 300 ms", true, 300, NamedQueued, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CScript script;
        script.ReportLine(kLine, LineRinging, {kDesk});
        script.identity.SetCallInfo(kLine, CallerIdInfo(kLine, "5550018", "Smith"));
        script.now += 2000;
        const int64_t answered = script.now;
        script.ReportLine(kLine, LineConnected, {kDesk});
        script.now += 3000;
        const int64_t held = script.now;
        if (c.bHeldBefore)
        {
            script.ReportLine(kLine, LineHolding, {kDesk});
            script.identity.ClearExtensionHoldQueue(kDesk);
            script.identity.SetExtensionHoldQueue(kDesk, {HoldQueueItem{kLine, false}});
            script.identity.HoldReportAppliedLocked();
        }
        script.now += 2000;
        const CCallIdentity::SLineCall before = script.LineCall(kLine);

        script.ReturnAfter(c.gapMs, LineHolding, {kDesk});
        const int64_t back = script.now;
        script.identity.ClearExtensionHoldQueue(kDesk);
        if (c.report != NotNamed)
            script.identity.SetExtensionHoldQueue(kDesk, {HoldQueueItem{kLine, c.report == NamedQueued}});
        script.identity.HoldReportAppliedLocked();
        const std::vector<int> goneOn = script.identity.TakeHeldLineCallsGoneOnLocked();
        const CCallIdentity::SLineCall after = script.LineCall(kLine);
        const auto hold = script.identity.HoldSince().find({kDesk, kLine});

        if (c.bSame)
        {
            EXPECT_EQ(after.callId, before.callId);
            ASSERT_TRUE(after.callerId);
            EXPECT_EQ(after.callerId->m_szNumber, CString("5550018"));
            EXPECT_EQ(after.start, answered);
            ASSERT_NE(hold, script.identity.HoldSince().end());
            EXPECT_EQ(hold->second, c.bHeldBefore ? held : back);
            // Proven by the report, after the statuses went out: the call is sent again.
            EXPECT_EQ(goneOn, c.gapMs > CCallIdentity::kSameRingingCallBoundMs ? std::vector<int>{kLine}
                                                                              : std::vector<int>{});
        }
        else
        {
            EXPECT_NE(after.callId, before.callId);
            EXPECT_FALSE(after.callerId);
            EXPECT_TRUE(goneOn.empty());
            if (c.report == NamedQueued)
            {
                ASSERT_NE(hold, script.identity.HoldSince().end());
                EXPECT_EQ(hold->second, back) << "the new caller waits from the report, not from the hold before";
                // Never answered, it is not the call cut, whatever caller id comes later.
                script.identity.SetCallInfo(kLine, CallerIdInfo(kLine, "5550018", "Smith"));
                EXPECT_TRUE(script.identity.ContinueCutLineCallsLocked().empty());
            }
        }
    }
}

// A line queued at the desk through a short return, whose caller id the new link has not told
// yet: it may be the caller of before or one who came in the gap, so it waits from the return
// until the caller id tells; the same number gives it back its queue's start, another keeps the
// return's.
TEST(CallIdentityTest, ALineQueuedThroughAShortReturnWaitsFromItUntilItsCallerIdTells)
{
    const struct
    {
        const char* name;
        const char* numberAfter;
        bool bSame;
    } cases[] = {{"the same caller", "5550019", true}, {"another caller", "5550021", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CScript script;
        script.ReportLine(kLine, LineRinging, {kDesk});
        script.identity.SetCallInfo(kLine, CallerIdInfo(kLine, "5550019", "Doe"));
        script.now += 1000;
        const int64_t queued = script.now;
        script.ReportLine(kLine, LineHolding, {kDesk});
        script.identity.ClearExtensionHoldQueue(kDesk);
        script.identity.SetExtensionHoldQueue(kDesk, {HoldQueueItem{kLine, true}});
        script.identity.HoldReportAppliedLocked();
        script.now += 2000;

        script.ReturnAfter(500, LineHolding, {kDesk});
        const int64_t back = script.now;
        script.identity.ClearExtensionHoldQueue(kDesk);
        script.identity.SetExtensionHoldQueue(kDesk, {HoldQueueItem{kLine, true}});
        script.identity.HoldReportAppliedLocked();
        ASSERT_TRUE(script.identity.HoldSince().contains({kDesk, kLine}));
        EXPECT_EQ(script.identity.HoldSince().at({kDesk, kLine}), back) << "not known yet to be the caller of before";

        script.now += 300;
        script.identity.SetCallInfo(kLine, CallerIdInfo(kLine, c.numberAfter, "Orr"));
        script.identity.ContinueCutLineCallsLocked();
        EXPECT_EQ(script.identity.HoldSince().at({kDesk, kLine}), c.bSame ? queued : back);
    }
}

// A line holding after a long return with no call that went on counts as answered from the
// return, until the hold-queue report tells: held by the extension it was answered in the gap; queued
// there it was never answered, and its call lasts from the answer it gets when it rings the
// extension. Alike for a line answered before the loss whose caller went and another queued.
TEST(CallIdentityTest, ALineQueuedThroughAReturnIsAnsweredWhenItIsAnswered)
{
    struct Case
    {
        const char* name;
        bool bAnsweredBefore; // talking at the desk at the loss (no call otherwise)
        bool bNamedQueued;
    } cases[] = {
        {"queued in the gap, named queued", false, true},
        {"answered and held in the gap, named held", false, false},
        {"answered before, another caller queued in the gap", true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CScript script;
        if (c.bAnsweredBefore)
        {
            script.ReportLine(kLine, LineRinging, {kDesk});
            script.now += 2000;
            script.ReportLine(kLine, LineConnected, {kDesk});
            script.now += 3000;
        }
        script.ReturnAfter(5000, LineHolding, {kDesk});
        const int64_t back = script.now;
        script.identity.ClearExtensionHoldQueue(kDesk);
        script.identity.SetExtensionHoldQueue(kDesk, {HoldQueueItem{kLine, c.bNamedQueued}});
        script.identity.HoldReportAppliedLocked();
        script.identity.TakeHeldLineCallsGoneOnLocked();
        const auto reported = script.identity.LineCallLocked(kLine);
        ASSERT_TRUE(reported);
        if (!c.bNamedQueued)
        {
            EXPECT_EQ(reported->start, back) << "answered in the gap: counts from the return";
            continue;
        }
        EXPECT_FALSE(reported->start) << "queued: not answered yet";
        script.now += 4000;
        script.ReportLine(kLine, LineRinging, {kDesk});
        script.now += 1500;
        const int64_t answered = script.now;
        script.ReportLine(kLine, LineConnected, {kDesk});
        script.now += 2000;
        EXPECT_EQ(script.LineCall(kLine).start, answered);
    }
}

// A call between two extensions that ends while one party stays: handed on to the third
// extension the staying party is tied to within the bound; a call of its own when the stayer was
// idle meanwhile, is rung now, or the bound has passed.
TEST(CallIdentityTest, ACallBetweenExtensionsHandedOn)
{
    struct Case
    {
        const char* name;
        int64_t afterMs;    // from the end to the new tie
        bool bStayerIdled;  // the staying party was reported idle in between
        int stayerStatus;   // its status at the new tie
        bool bHandedOn;
    };
    const Case cases[] = {
        {"transfer within the bound", 200, false, ExtensionConnected, true},
        {"transfer at the bound", 1000, false, ExtensionConnected, true},
        {"too late", 1500, false, ExtensionConnected, false},
        {"stayer hung up meanwhile", 200, true, ExtensionConnected, false},
        {"stayer rung by a new caller", 200, false, ExtensionRinging, false},
    };
    constexpr int kStayer = 11001;
    constexpr int kLeaver = 11002;
    constexpr int kThird = 11003;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CScript script;
        script.site.extensions = {{kStayer, ExtensionConnected}, {kLeaver, ExtensionConnected}};
        const CCallInfo talk = script.Intercom(kStayer, kLeaver, RelationshipConnected);
        script.now += 4000;
        script.site.extensions[kLeaver] = ExtensionOnHook;
        script.identity.NoteIntercomEndedLocked(talk);
        if (c.bStayerIdled)
            script.identity.NoteIdleExtensionLocked(kStayer);
        script.now += c.afterMs;
        script.site.extensions[kStayer] = c.stayerStatus;
        const CCallInfo next = script.Intercom(kThird, kStayer, RelationshipConnected);
        EXPECT_EQ(next.m_callId == talk.m_callId, c.bHandedOn);
        // A call handed on lasts from the first answer.
        if (c.bHandedOn)
        {
            EXPECT_EQ(script.identity.CallDurationLocked(next), (4000 + c.afterMs) / 1000);
        }
    }
}

// A parked call between two extensions whose parked party a third extension takes out of the
// orbit while the parker rings for another call: the PBX ties the parker to the call a moment
// longer, so the call reads ringing rather than ending, and the party's new tie is the same call
// within the bound. A call the parker takes back, or one a party idle since ties anew, is not
// handed on.
TEST(CallIdentityTest, AParkedCallTakenFromTheOrbitWhileItsParkerRingsForAnother)
{
    constexpr int kParked = 11004;
    constexpr int kParker = 11001;
    constexpr int kTaker = 11005;
    struct Case
    {
        const char* name;
        int parkerStatus;     // the parker's status as the parked call is sent again
        int relationStatus;   // the parked call's status then
        int64_t afterMs;      // from then to the new tie
        bool bParkedIdled;    // the parked party was reported idle in between
        int newParty1, newParty2;
        bool bHandedOn;
    };
    const Case cases[] = {
        {"taken out while the parker rings", ExtensionRinging, RelationshipRinging, 50, false, kTaker, kParked, true},
        {"taken out at the bound", ExtensionRinging, RelationshipRinging, 1000, false, kTaker, kParked, true},
        {"tied anew after the bound", ExtensionRinging, RelationshipRinging, 1500, false, kTaker, kParked, false},
        {"the party hung up meanwhile", ExtensionRinging, RelationshipRinging, 50, true, kTaker, kParked, false},
        {"the parker took it back, then is called", ExtensionConnected, RelationshipConnected, 50, false, kTaker,
         kParker, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CScript script;
        script.site.extensions = {{kParked, ExtensionConnected}, {kParker, ExtensionConnected}};
        CCallInfo call = script.Intercom(kParked, kParker, RelationshipConnected);
        script.now += 3000;
        script.site.extensions = {{kParked, ExtensionParked}, {kParker, ExtensionOnHook}};
        call.m_status = RelationshipParked;
        script.identity.CallDurationLocked(call);
        script.now += 2000;
        script.site.extensions = {{kParked, ExtensionConnected}, {kParker, c.parkerStatus}, {kTaker, ExtensionConnected}};
        call.m_status = c.relationStatus;
        script.identity.CallDurationLocked(call);
        if (c.bParkedIdled)
            script.identity.NoteIdleExtensionLocked(kParked);
        script.now += c.afterMs;
        const CCallInfo next = script.Intercom(c.newParty1, c.newParty2, RelationshipConnected);
        EXPECT_EQ(next.m_callId == call.m_callId, c.bHandedOn);
        // The call goes on from its first answer.
        if (c.bHandedOn)
        {
            EXPECT_EQ(script.identity.CallDurationLocked(next), (5000 + c.afterMs) / 1000);
        }
    }
}

// A parked party taken out of the orbit by an extension that holds another: the parked call and
// the taker's hold end at once (the PBX ties the taker to the party, the held one to its own queue),
// and the taker's call with the party is the parked call, whichever end is noted first.
TEST(CallIdentityTest, APartyTakenFromTheOrbitByAHolderGoesOnInItsParkedCall)
{
    constexpr int kParker = 11004;
    constexpr int kParked = 11003;
    constexpr int kTaker = 11001;
    constexpr int kHeld = 11002;
    for (const bool bParkedEndsFirst : {true, false})
    {
        SCOPED_TRACE(bParkedEndsFirst ? "the parked call ends first" : "the hold ends first");
        CScript script;
        script.site.extensions = {{kParker, ExtensionConnected}, {kParked, ExtensionConnected},
                                  {kTaker, ExtensionConnected}, {kHeld, ExtensionConnected}};
        CCallInfo parked = script.Intercom(kParker, kParked, RelationshipConnected);
        CCallInfo held = script.Intercom(kTaker, kHeld, RelationshipConnected);
        script.now += 2000;
        script.site.extensions = {{kParker, ExtensionOnHook}, {kParked, ExtensionParked},
                                  {kTaker, ExtensionOffHook}, {kHeld, ExtensionHolding}};
        parked.m_status = RelationshipParked;
        script.identity.CallDurationLocked(parked);
        script.identity.NoteInOrbitLocked(kParked, script.now);
        held.m_status = RelationshipHolding;
        script.identity.CallDurationLocked(held);
        script.now += 2000;
        script.site.extensions[kTaker] = ExtensionConnected;
        script.site.extensions[kParked] = ExtensionConnected;
        for (const CCallInfo* ended : bParkedEndsFirst ? std::vector{&parked, &held} : std::vector{&held, &parked})
            script.identity.NoteIntercomEndedLocked(*ended);
        const CCallInfo taken = script.Intercom(kParked, kTaker, RelationshipConnected);
        EXPECT_EQ(taken.m_callId, parked.m_callId);
        EXPECT_NE(taken.m_callId, held.m_callId);
    }
}

// A call between extensions and a hold kept aside at a loss: taken back after a short return,
// new after a long one.
TEST(CallIdentityTest, ACallBetweenExtensionsAndAHoldAcrossAReturn)
{
    for (const int64_t gapMs : {300, 3000})
    {
        SCOPED_TRACE(gapMs);
        const bool bShort = gapMs <= CCallIdentity::kSameCallBoundMs;
        CScript script;
        script.site.extensions = {{11001, ExtensionConnected}, {11002, ExtensionConnected}};
        const CCallInfo talk = script.Intercom(11001, 11002, RelationshipConnected);
        script.identity.SetExtensionHoldQueue(11004, {HoldQueueItem{kLine, false}});
        const int64_t held = script.now;
        script.now += 5000;
        // The link goes, then the relations list with it.
        script.identity.ResetStatuses(script.now);
        script.identity.KeepIntercomIdsLocked({talk});
        script.now += gapMs;
        script.identity.SetExtensionHoldQueue(11004, {HoldQueueItem{kLine, false}});
        const CCallInfo again = script.Intercom(11002, 11001, RelationshipConnected);
        EXPECT_EQ(again.m_callId == talk.m_callId, bShort);
        EXPECT_EQ(script.identity.HoldSince().at({11004, kLine}), bShort ? held : script.now);
    }
}

// A call between extensions the daemon first sees held or parked (as a return of the link finds
// it) was answered before: it lasts from then, talked in again or taken out of the orbit by a
// third extension; one first seen talking lasts from then too, one first seen ringing from its
// answer.
TEST(CallIdentityTest, ACallBetweenExtensionsFirstSeenAnsweredLastsFromThen)
{
    struct Case
    {
        const char* name;
        int firstSeen;
        bool bTakenByThird; // the held party talks next with a third extension, not its holder
        int32_t seconds;    // how long the call has lasted at that talk
    };
    const Case cases[] = {
        {"held, then talking again", RelationshipHolding, false, 3},
        {"parked, then taken back", RelationshipParked, false, 3},
        {"parked, then taken from the orbit by another", RelationshipParked, true, 3},
        {"talking", RelationshipConnected, false, 3},
        {"ringing, then answered", RelationshipRinging, false, 0},
    };
    constexpr int kHolder = 11004;
    constexpr int kHeld = 11001;
    constexpr int kThird = 11002;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CScript script;
        script.site.extensions = {{kHolder, ExtensionOffHook}, {kHeld, ExtensionHolding}, {kThird, ExtensionOnHook}};
        const CCallInfo first = script.Intercom(kHolder, kHeld, c.firstSeen);
        script.now += 3000;
        script.site.extensions[kHeld] = ExtensionConnected;
        if (c.bTakenByThird)
        {
            script.site.extensions[kHolder] = ExtensionOnHook;
            script.identity.NoteIntercomEndedLocked(first);
            script.site.extensions[kThird] = ExtensionConnected;
        }
        else
            script.site.extensions[kHolder] = ExtensionConnected;
        // The same pair keeps its relation (and identity); a third extension's is a new relation.
        CCallInfo talk = first;
        talk.m_status = RelationshipConnected;
        if (c.bTakenByThird)
            talk = script.Intercom(kThird, kHeld, RelationshipConnected);
        EXPECT_EQ(talk.m_callId, first.m_callId);
        EXPECT_EQ(script.identity.CallDurationLocked(talk), c.seconds);
    }
}

// An extension found waiting alone in a park slot (its parker unknown, as after a restart of the
// daemon) and taken out by another extension is in the call it waited in: that call lasts from
// when the party was found in the slot, whether the new tie first reads parked (the party's own
// status not yet changed) or talking, and whether the slot's report of the party leaving came
// first. A party that left its slot longer than the same-call bound before, or went idle, starts
// a call of its own.
TEST(CallIdentityTest, APartyTakenFromTheOrbitWithNoKnownCallGoesOnFromWhenFoundThere)
{
    struct Case
    {
        const char* name;
        int firstStatus;     // the new tie's status when the relations list first holds it
        int64_t leftBeforeMs; // the slot reported empty this long before the tie (-1: not yet)
        bool bIdleBetween;   // the party read idle after it was found in the slot
        int32_t seconds;     // how long the call has lasted once talking
    };
    const Case cases[] = {
        {"talking at once", RelationshipConnected, -1, false, 4},
        {"parked first, then talking", RelationshipParked, -1, false, 4},
        {"the slot emptied just before", RelationshipConnected, 200, false, 4},
        {"the slot emptied long before", RelationshipConnected, 2 * CCallIdentity::kSameCallBoundMs, false, 0},
        {"idle in between", RelationshipConnected, -1, true, 0},
    };
    constexpr int kParked = 11001;
    constexpr int kTaker = 11004;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CScript script;
        script.site.extensions = {{kParked, ExtensionParked}, {kTaker, ExtensionOnHook}};
        script.identity.NoteInOrbitLocked(kParked, script.now);
        script.now += 4000;
        // The slot's reports name the party again meanwhile.
        script.identity.NoteInOrbitLocked(kParked, script.now - 4000);
        if (c.bIdleBetween)
            script.identity.NoteIdleExtensionLocked(kParked);
        if (c.leftBeforeMs >= 0)
        {
            script.now -= c.leftBeforeMs;
            script.identity.NoteLeftOrbitSlotLocked(kParked);
            script.now += c.leftBeforeMs;
        }
        script.site.extensions[kTaker] = ExtensionConnected;
        CCallInfo talk = script.Intercom(kTaker, kParked, c.firstStatus);
        script.site.extensions[kParked] = ExtensionConnected;
        talk.m_status = RelationshipConnected;
        EXPECT_EQ(script.identity.CallDurationLocked(talk), c.seconds);
        // Used once: the next call of the party is its own.
        script.identity.NoteLeftOrbitSlotLocked(kParked);
        const CCallInfo next = script.Intercom(11002, kParked, RelationshipConnected);
        EXPECT_EQ(script.identity.CallDurationLocked(next), 0);
    }
}
} // namespace
