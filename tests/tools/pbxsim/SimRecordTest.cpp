// The simulator's own record of its calls and links: what a checker holds the consoles to.
#include "CPbxSimulator.h"
#include "CSimPbx.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Gives a test a box on the default site whose clock is set by hand. Do() checks one step and
// moves the clock on by a second, so the times in a record can be stated exactly. Last() fetches
// the newest record and Stages() turns its course into short strings to compare.
class SimRecord : public ::testing::Test
{
protected:
    SimRecord() : pbx(CSimSite::Default())
    {
        pbx.HandleATCommand("AT|!tx27\r");
        // The box reads the time through this fixture, so now has to outlive pbx. It does, because
        // it is declared first and members are destroyed in reverse order.
        pbx.CallRecords().SetClock([this] { return now; });
    }
    // The step passed as the argument runs before the body, so it is stamped with the time before
    // the second is added: the first step happens at the starting time, the fourth at 3000 ms
    // after it.
    void Do(bool ok)
    {
        EXPECT_TRUE(ok) << error;
        events.clear();
        now += 1000;
    }
    // With no records it returns a default one, so a test fails on the values it compares instead
    // of calling back() on an empty vector.
    CSimCallRecord Last()
    {
        std::vector<CSimCallRecord> records = pbx.CallRecords().Records();
        return records.empty() ? CSimCallRecord() : records.back();
    }
    // The stages as "state:parties[:slot]".
    static std::vector<std::string> Stages(const CSimCallRecord& record)
    {
        std::vector<std::string> stages;
        for (const CSimCallStage& stage : record.stages)
        {
            std::string text = stage.state + ":";
            for (size_t i = 0; i < stage.parties.size(); ++i)
                text += (i ? "," : "") + std::to_string(stage.parties[i]);
            stages.push_back(text + (stage.slot ? ":" + std::to_string(stage.slot) : ""));
        }
        return stages;
    }

    int64_t now = 1700000000000;
    CSimPbx pbx;
    std::vector<std::string> events;
    std::string error;
};
} // namespace

TEST_F(SimRecord, EachCallKeepsItsLineCallerStagesAndTimes)
{
    pbx.SetCallerIdFormat(SIM_CID_MDMF);
    const int64_t started = now;
    Do(pbx.IncomingCall(11, "300", "5551234", "Alice Smith", events, error)); // rings 11002 and 11003
    Do(pbx.Answer(11003, events, error));
    Do(pbx.Flash(11003, events, error)); // held
    Do(pbx.Park(11003, events, error));
    Do(pbx.Unpark(11001, 500, events, error)); // another extension takes it from the orbit
    Do(pbx.Transfer(11001, "202", false, events, error));
    Do(pbx.Answer(11002, events, error));
    Do(pbx.Transfer(11002, "600", false, events, error)); // voicemail
    // Eight steps have moved the clock on, so this is started + 8000, the time the hang-up on the
    // next line is stamped with.
    const int64_t ended = now;
    Do(pbx.Hangup(11, events, error));

    CSimCallRecord record = Last();
    EXPECT_EQ(record.line, 11);
    EXPECT_TRUE(record.inbound);
    EXPECT_EQ(record.form, "mdmf");
    EXPECT_TRUE(record.sent);
    EXPECT_EQ(record.number, "5551234");
    EXPECT_EQ(record.name, "Alice Smith");
    EXPECT_EQ(record.startMs, started);
    EXPECT_EQ(record.endMs, ended);
    EXPECT_EQ(record.endedBy, "ended");
    // An extension is listed once, at the place where it first took part: 11002 rang at the start
    // and is not added again when the call comes back to it.
    EXPECT_EQ(record.extensions, (std::vector<int>{11002, 11003, 11001}));
    // The eight steps before the hang-up make one stage each, and the hang-up adds none. The held
    // and parked stages name the extension before the line, the others the line first.
    EXPECT_EQ(Stages(record), (std::vector<std::string>{"ring:11,11002,11003", "talk:11,11003", "held:11003,11",
                                                        "parked:11003,11:500", "talk:11,11001", "ring:11,11002",
                                                        "talk:11,11002", "voicemail:11,41000"}));
    EXPECT_EQ(record.stages[3].ms, started + 3000);
    // This time lies between the fourth step, at 3000 ms, and the fifth, at 4000 ms. The moment of
    // the end belongs to no stage, so StageAt(ended) gives null.
    ASSERT_NE(record.StageAt(started + 3500), nullptr);
    EXPECT_EQ(record.StageAt(started + 3500)->state, "parked");
    EXPECT_EQ(record.StageAt(ended), nullptr);

    // The line form of the control language reads back whole.
    CSimCallRecord parsed;
    ASSERT_TRUE(CSimCallRecord::Parse(record.Format(), parsed)) << record.Format();
    EXPECT_EQ(parsed.Format(), record.Format());
    EXPECT_EQ(parsed.name, "Alice Smith");
    EXPECT_EQ(Stages(parsed), Stages(record));
    // These lines lack something, break the form, as "%G1" does by not being a hex escape, or are
    // the record of a link instead of a call.
    for (const char* bad : {"", "call", "call id=x", "call id=3 stages=ring", "call id=3 name=%G1", "link n=1"})
        EXPECT_FALSE(CSimCallRecord::Parse(bad, parsed)) << bad;

    // A call between extensions has no line; its parties are the extensions.
    Do(pbx.Dial(11001, "203", false, events, error));
    Do(pbx.Answer(11003, events, error));
    record = Last();
    EXPECT_EQ(record.line, 0);
    EXPECT_FALSE(record.inbound);
    EXPECT_FALSE(record.sent);
    EXPECT_FALSE(record.Ended());
    EXPECT_EQ(Stages(record), (std::vector<std::string>{"ring:11001,11003", "talk:11001,11003"}));
}

TEST_F(SimRecord, TheCallerIdIsKeptAsItWentOut)
{
    // Sets what the caller gave against what the record must keep. An empty number is kept as "O",
    // and "P" stays as it is. With no format nothing is kept, whereas with events off the number
    // and name stay in the record although sent is false.
    struct Case
    {
        ESimCallerIdFormat format;
        bool eventsEnabled;
        std::string number, name;
        bool sent;
        std::string sentNumber, sentName;
    } cases[] = {
        {SIM_CID_MDMF, true, "5551234", "Alice", true, "5551234", "Alice"},
        {SIM_CID_MDMF, true, "", "", true, "O", "O"},
        {SIM_CID_MDMF, true, "P", "Alice", true, "P", "Alice"},
        {SIM_CID_SDMF, true, "5551234", "Alice", true, "5551234", ""}, // the single-message form has no name
        {SIM_CID_SDMF, true, "", "", true, "O", ""},
        {SIM_CID_V0, true, "555\"1234", "Al\"ice", true, "5551234", "Alice"},
        {SIM_CID_NONE, true, "5551234", "Alice", false, "", ""},
        {SIM_CID_MDMF, false, "5551234", "Alice", false, "5551234", "Alice"}, // no link: nothing went out
    };
    for (const Case& c : cases)
    {
        pbx.SetCallerIdFormat(c.format);
        pbx.SetEventsEnabled(c.eventsEnabled);
        Do(pbx.IncomingCall(12, "201", c.number, c.name, events, error));
        const CSimCallRecord record = Last();
        EXPECT_EQ(record.sent, c.sent) << c.number << "/" << c.name;
        EXPECT_EQ(record.form, CSimCallerId::FormatName(c.format));
        EXPECT_EQ(record.number, c.sentNumber) << c.number;
        EXPECT_EQ(record.name, c.sentName) << c.name;
        Do(pbx.Hangup(12, events, error));
    }
}

// The box may name the caller of a call in progress again, with the number only: a ten-digit number
// then carries the country code. The record keeps when and what, and reads back from its line.
TEST_F(SimRecord, TheCallerNamedAgainIsSentAndKept)
{
    pbx.SetCallerIdFormat(SIM_CID_MDMF);
    Do(pbx.IncomingCall(12, "201", "6135550000", "Ann", events, error));
    Do(pbx.Answer(11001, events, error));
    // The two namings below do not go through Do(), so the clock stands still and both carry this
    // time.
    const int64_t againAt = now;
    ASSERT_TRUE(pbx.NameCallerAgain(12, SIM_CID_SDMF, events, error)) << error;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], CSimCallerId::IncomingEvent(12, SIM_CID_SDMF, "16135550000", "", CSimCallerId::DateTimeNow()));
    // The next comparison covers the whole vector, so the first event has to be gone.
    events.clear();
    ASSERT_TRUE(pbx.NameCallerAgain(12, SIM_CID_V0, events, error)) << error;
    EXPECT_EQ(events, std::vector<std::string>{CSimCallerId::CidEvent(12, "16135550000", "")});
    CSimCallRecord record = Last();
    EXPECT_EQ(record.namedAgainMs, againAt);
    EXPECT_EQ(record.numberAgain, "16135550000");
    EXPECT_EQ(record.number, "6135550000") << "the first caller id stays as it went out";
    CSimCallRecord parsed;
    ASSERT_TRUE(CSimCallRecord::Parse(record.Format(), parsed)) << record.Format();
    EXPECT_EQ(parsed.namedAgainMs, againAt);
    EXPECT_EQ(parsed.numberAgain, "16135550000");
    // A line with no call, or a call without a number, is refused.
    EXPECT_FALSE(pbx.NameCallerAgain(11, SIM_CID_SDMF, events, error));
    Do(pbx.IncomingCall(11, "202", "", "Bob", events, error));
    Do(pbx.Answer(11002, events, error));
    EXPECT_FALSE(pbx.NameCallerAgain(11, SIM_CID_SDMF, events, error));
}

TEST_F(SimRecord, ARestartOrAClearEndsEveryCallAndTheRecordIsBounded)
{
    Do(pbx.IncomingCall(11, "201", "5551", "A", events, error));
    Do(pbx.IncomingCall(12, "202", "5552", "B", events, error));
    pbx.Reset();
    for (const CSimCallRecord& record : pbx.CallRecords().Records())
    {
        EXPECT_TRUE(record.Ended());
        EXPECT_EQ(record.endedBy, "restart");
    }
    pbx.HandleATCommand("AT|!tx27\r");
    Do(pbx.IncomingCall(11, "201", "5553", "C", events, error));
    pbx.EndAllCalls(events);
    EXPECT_EQ(Last().endedBy, "clear");

    // With the three calls made above this comes to kMaxRecords + 8, so the size can equal the
    // limit only if records were dropped.
    for (size_t i = 0; i < CSimCallRecords::kMaxRecords + 5; ++i)
    {
        pbx.IncomingCall(11, "201", "", "", events, error);
        pbx.Hangup(11, events, error);
    }
    const std::vector<CSimCallRecord> records = pbx.CallRecords().Records();
    EXPECT_EQ(records.size(), CSimCallRecords::kMaxRecords);
    // A count takes records from the newest end: the last id here is the same as in the full list.
    EXPECT_EQ(pbx.CallRecords().Records(3).size(), 3u);
    EXPECT_EQ(pbx.CallRecords().Records(3).back().id, records.back().id);
}

TEST(SimRecordServer, TheControlLanguageGivesTheCallsAndLinksAndRestartsTheBox)
{
    CPbxSimulator sim;
    std::string error;
    ASSERT_TRUE(sim.Start(error)) << error;
    auto client = std::make_unique<SimClient>(sim.Port());
    CSimFrame frame;
    ASSERT_TRUE(client->Read(frame)); // CONNECTED
    client->Send(SIM_AC_COMMAND, "AC|REDIRECT 6062");
    ASSERT_TRUE(client->Read(frame));
    client->Send(SIM_AT_COMMAND, "AT|!tx27\r");
    ASSERT_TRUE(client->ReadId(SIM_REPLY, frame));

    EXPECT_EQ(sim.ExecuteCommand("callerid mdmf"), "OK");
    EXPECT_EQ(sim.ExecuteCommand("call 11 201 5551234 Alice Smith"), "OK");
    EXPECT_EQ(sim.ExecuteCommand("answer 11001"), "OK");
    const std::string reply = sim.ExecuteCommand("record");
    // The reply starts with "OK", the number of records and a newline, five characters here; the
    // rest is the line that Parse() reads.
    ASSERT_EQ(reply.substr(0, 5), "OK 1\n") << reply;
    CSimCallRecord record;
    ASSERT_TRUE(CSimCallRecord::Parse(reply.substr(5), record)) << reply;
    EXPECT_EQ(record.name, "Alice Smith");
    EXPECT_EQ(record.stages.back().state, "talk");
    // A count of 0 does not mean none: the one record still comes back.
    EXPECT_EQ(sim.ExecuteCommand("record 0").substr(0, 4), "OK 1");
    EXPECT_EQ(sim.ExecuteCommand("record x").substr(0, 5), "ERROR");

    // The box restarts: the call ends and the link drops, as the link's record says.
    EXPECT_EQ(sim.ExecuteCommand("restart"), "OK");
    // Reads away the frames still on their way. The loop ends when a read fails, and Closed() then
    // tells a dropped link from a time-out.
    while (client->Read(frame, 2000))
    {
    }
    EXPECT_TRUE(client->Closed());
    // The client can see the link close before the simulator has noted it in its record, so this
    // polls for up to two seconds.
    ASSERT_TRUE(CPbxSimulator::WaitUntil([&] { return !sim.LinkRecords().empty() && sim.LinkRecords()[0].closedMs; },
                                         2000));
    const CSimLinkRecord link = sim.LinkRecords()[0];
    EXPECT_EQ(link.number, 1);
    EXPECT_GT(link.eventsMs, 0);
    // Enabling events sends the full report, so something went out no earlier than that moment.
    EXPECT_GE(link.lastSentMs, link.eventsMs);
    EXPECT_EQ(link.closedBy, "restart");
    EXPECT_EQ(sim.CallRecords().back().endedBy, "restart");
    const std::string links = sim.ExecuteCommand("links");
    EXPECT_EQ(links.substr(0, 5), "OK 1\n") << links;
    EXPECT_NE(links.find("by=restart"), std::string::npos) << links;
}
