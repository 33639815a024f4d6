// The simulated site and its calls, without a network.
#include "CSimPbx.h"
#include "SimTestSupport.h"
#include "TestRoot.h"

#include <boost/regex.hpp>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>

namespace
{
// The state the box last reported for each entity word.
struct Reported
{
    // Keyed by the word CSimPbx::EntityWord() gives, which Take() rebuilds from the decoded
    // fields. A later entry for the same word overwrites the earlier one, so the size of the map
    // counts distinct entities.
    std::map<int, DecodedEntry> byEntity;
    std::vector<std::string> holdStatus;
    // Applies the events in the order they came, since the last entry for an entity wins. An event
    // that neither decodes as a status nor starts with "HOLDSTATUS=" fails the test without
    // stopping the loop.
    void Take(const std::vector<std::string>& events)
    {
        for (const std::string& event : events)
        {
            std::vector<DecodedEntry> entries;
            if (DecodeStatus(event, entries))
            {
                // The decoded unit counts from 1, the word's from 0: type 4, unit 1, jack 1 is
                // stored under 0x4001, and unit 2 would give 0x4101.
                for (const DecodedEntry& e : entries)
                    byEntity[(e.type << 12) | ((e.unit - 1) << 8) | e.jack] = e;
            }
            else if (event.compare(0, 11, "HOLDSTATUS=") == 0)
                holdStatus.push_back(event.substr(11));
            else
                ADD_FAILURE() << "unexpected event " << event;
        }
    }
    // Uses operator[], so asking for an entity that was not reported adds a default entry. A check
    // on byEntity.size() therefore has to come before the first Of().
    const DecodedEntry& Of(int url) { return byEntity[CSimPbx::EntityWord(url)]; }
};

// Gives a test a box on the default site, with events on and the full report already taken. A test
// changes the box through pbx, passes the events to Take() and looks at reported, so it checks
// both the call logic and the events a link would have learnt it from.
class SimModel : public ::testing::Test
{
protected:
    // The check is an EXPECT because the ASSERT macros return from the function, which a
    // constructor does not allow. The reply that enables events carries the full report, and that
    // gives reported its starting state.
    SimModel() : pbx(CSimSite::Default())
    {
        CSimPbx::Reply reply = pbx.HandleATCommand("AT|!tx27\r");
        EXPECT_EQ(reply.text, "\r\nOK");
        reported.Take(reply.events);
    }
    // The argument is evaluated before the body runs, so a call passed here has already filled
    // events. Clearing them afterwards keeps an old state from being applied again over a newer
    // one.
    void Take(bool ok)
    {
        EXPECT_TRUE(ok) << error;
        reported.Take(events);
        events.clear();
    }

    CSimPbx pbx;
    Reported reported;
    std::vector<std::string> events;
    std::string error;
};
} // namespace

TEST(SimFrame, EncodesAndReadsAcrossEverySplit)
{
    // A frame is an id byte, the length of the text in two bytes with the low one first, then the
    // text: 9 characters give 09 00, and 256 give 00 01. The expected strings need an explicit
    // length because they contain zero bytes.
    EXPECT_EQ(EncodeSimFrame(5, "CONNECTED"), std::string("\x05\x09\x00", 3) + "CONNECTED");
    EXPECT_EQ(EncodeSimFrame(2, ""), std::string("\x02\x00\x00", 3));
    EXPECT_EQ(EncodeSimFrame(2, std::string(256, 'x')).substr(0, 3), std::string("\x02\x00\x01", 3));
    // Two length bytes reach 65535 at most, so the text of 70000 is cut to that and the frame has
    // 3 + 65535 = 65538 bytes.
    EXPECT_EQ(EncodeSimFrame(2, std::string(70000, 'x')).size(), 65538u);

    // The frames take 9 + 3 + 7 = 19 bytes, cut at every place from 0 to 19. The one in the middle
    // has no text: a length of zero must still yield a frame.
    std::string stream = EncodeSimFrame(1, "AT|I3\r") + EncodeSimFrame(4, "") + EncodeSimFrame(2, "\r\nOK");
    for (size_t cut = 0; cut <= stream.size(); ++cut)
    {
        CSimFrameReader reader;
        std::vector<CSimFrame> frames;
        CSimFrame frame;
        reader.Append(stream.data(), cut);
        // Draining between the two pieces makes the reader keep an incomplete frame. With the cut
        // at 10 it gives the first frame and must hold one header byte of the second.
        while (reader.Next(frame))
            frames.push_back(frame);
        reader.Append(stream.data() + cut, stream.size() - cut);
        while (reader.Next(frame))
            frames.push_back(frame);
        ASSERT_EQ(frames.size(), 3u) << cut;
        EXPECT_EQ(frames[0].id, 1);
        EXPECT_EQ(frames[0].text, "AT|I3\r");
        EXPECT_EQ(frames[1].id, 4);
        EXPECT_EQ(frames[1].text, "");
        EXPECT_EQ(frames[2].text, "\r\nOK");
        EXPECT_EQ(reader.Pending(), 0u);
    }
}

TEST(SimSite, TheSampleSiteLoads)
{
    CSimSite site;
    std::string error;
    ASSERT_TRUE(site.LoadFromFile(TestRoot::SourceDir() + "/tools/pbxsim/sites/small-office.site", error))
        << error;
    EXPECT_EQ(site.m_units, std::vector<int>{1});
    ASSERT_NE(site.Find(11001), nullptr);
    EXPECT_EQ(site.Find(11001)->label, "Reception");
    EXPECT_EQ(site.FindByDial("202")->id, 11002);
    EXPECT_EQ(site.Find(21001)->label, "Home Office");
    EXPECT_EQ(site.OfKind(CSimResource::Line).size(), 4u);
    EXPECT_EQ(site.m_members.at(30000), (std::vector<int>{11002, 11003, 11004}));
}

TEST(SimSite, BadLinesAreReportedWithTheirNumber)
{
    const std::pair<std::string, std::string> cases[] = {
        {"unit 5", "line 1:"},
        {"unit 1\nextension 15001 201 Analog 0A01 X", "line 2:"},
        {"extension 11001 20 Analog 0A01 X", "line 1:"},
        {"line 19 Bad", "line 1:"},
        {"ringgroup 30010 300 X", "line 1:"},
        {"mailbox 41010 600 X", "line 1:"},
        {"huntgroup 80 X", "line 1:"},
        {"remote 21065 401 X", "line 1:"},
        {"extension 11001 201 Analog 0A01 Re:ception", "line 1:"},
        {"\n\n# fine\nbogus 1", "line 4:"},
        {"park 499 509", "line 1:"},
        {"firmware 7 x 5", "line 1:"},
    };
    for (const auto& [text, where] : cases)
    {
        // Starts from a filled site, so that the last check can tell a load that changed nothing
        // from one that emptied the site before it failed.
        CSimSite site = CSimSite::Default();
        std::string error;
        EXPECT_FALSE(site.LoadFromText(text, error)) << text;
        // A search with rfind() from position 0 can match there and nowhere else, so this tests
        // that the error begins with the expected text.
        EXPECT_EQ(error.rfind(where, 0), 0u) << error;
        EXPECT_NE(site.Find(11001), nullptr) << "a failed load keeps the site as it was";
    }
}

TEST(SimReplies, RepliesHaveTheFormsTheLinkReads)
{
    CSimPbx pbx(CSimSite::Default());
    std::string banner = pbx.BannerReply();
    size_t at = banner.find("Silverquent Pardovance Copyright");
    ASSERT_NE(at, std::string::npos);
    int year = 0, major = 0, minor = 0, build = 0, number = 0;
    char two[3] = "", one = 0, text[11] = "";
    // The result counts the conversions, so 8 means that all the variables were filled. The widths
    // split the version: "V7.20f05" gives 7, 20 and, read as a decimal number, 5.
    ASSERT_EQ(sscanf(banner.c_str() + at,
                     "Silverquent Pardovance Copyright %4d, V%1d.%2df%2d%2s-%1c(%4d) - %10s", &year, &major,
                     &minor, &build, two, &one, &number, text),
              8);
    EXPECT_EQ(major, 7);
    EXPECT_EQ(minor, 20);
    EXPECT_EQ(build, 5);
    EXPECT_EQ(banner.substr(banner.size() - 6), "\r\n\r\nOK");

    EXPECT_EQ(pbx.ProtocolVersionReply(), "Version - 3\r\n\r\nOK");
    EXPECT_EQ(pbx.EnumerationReply(), "\r\nFound Network=1|0|0|0\r\n\r\nOK");
    EXPECT_NE(pbx.NotificationRefreshReply().find("Status = "), std::string::npos);

    // The whole resource list matches the expression the link applies.
    static const boost::regex list(".*EXT:([0-9]{1,3})((\\r\\n{1}1[0-9]{4}:[0-9]{3,5}:[^\\r\\n:]{0,}:[^"
                                   "\\r\\n:]{0,}:[0-9A-Z]{4}){0,})\\r\\nLINE:([0-"
                                   "9]{1,2})((\\r\\n{1}[0-9]{2,4}:[^\\r\\n:]{0,}){0,})\\r\\nRINGGROUPS:([0-9]"
                                   "{1,2})((\\r\\n{1}3[0-9]{4}:[0-9]{3,5}:["
                                   "^\\r\\n:]{0,}){0,})\\r\\nREMOTE\\sEXT:([0-9]{1,3})((\\r\\n{1}2[0-9]{4}:["
                                   "0-9]{3,5}:[^\\r\\n:]{0,}){0,})\\r\\nHUNT\\"
                                   "sGROUPS:([0-9]{1})((\\r\\n{1}[0-9]{1,2}:[^\\r\\n:]{0,}){0,})"
                                   "\\r\\nGENERAL\\sMB:([0-9]{1,2})((\\r\\n{1}4[0-9]{4}:["
                                   "0-9]{3,5}:[^\\r\\n:]{0,}){0,})\\r\\n\\r\\nOK.*");
    boost::smatch match;
    // The match keeps iterators into this string, so it must stay alive and unchanged while the
    // groups are read.
    std::string reply = pbx.ResourceListReply();
    ASSERT_TRUE(boost::regex_match(reply, match, list)) << reply;
    // A section of the expression makes three groups: the count, all the rows together, and the
    // last row. The counts are thus at 1, 4, 7 and so on; 13 is the count of HUNT GROUPS, and 17
    // holds the rows of GENERAL MB.
    EXPECT_EQ(match[1].str(), "3");
    EXPECT_EQ(
        match[2].str(),
        "\r\n11001:201:Reception:Analog:0A01\r\n11002:202:Sales:Sip:8B02\r\n11003:203:Support:Sip:8B03");
    EXPECT_EQ(match[4].str(), "3");
    EXPECT_EQ(match[13].str(), "1");
    EXPECT_EQ(match[17].str(), "\r\n41000:600:Main");

    // Each reply ends its text with its only "\r\nOK".
    for (const std::string& r :
         {banner, pbx.ProtocolVersionReply(), pbx.EnumerationReply(), pbx.NotificationRefreshReply(), reply})
        EXPECT_EQ(r.find("\r\nOK"), r.size() - 4) << r;
}

TEST(SimReplies, EveryCatalogueCommandIsAnswered)
{
    CSimPbx pbx(CSimSite::Default());
    // The commands run in this order on one box, and their answers depend on the calls left by
    // earlier rows. 11001 dials 202; 11003 picks that call up, holds it, takes it back and
    // transfers it to 202, and 11002 redirects it to mailbox 600. Later 11001 parks an outside
    // call and 11002 takes it out of slot 500. Adding or moving a row changes what the later ones
    // meet.
    const std::pair<std::string, std::string> cases[] = {
        {"AT|!tx0\r", "\r\nOK"},
        {"AT|!tx27\r", "\r\nOK"},
        {"AT|!tx29\r", "\r\nOK"},
        {"AT|!C=11001,D,202\r", "\r\nOK"},
        {"AT|!C=11002,P,11002\r", "\r\nERROR"}, // 11002 cannot pick up its own call
        {"AT|!C=11003,P,11002\r", "\r\nOK"},
        {"AT|!C=11003,F\r", "\r\nOK"},        // holds
        {"AT|!C=11003,T,202\r", "\r\nERROR"}, // held, not talking
        {"AT|!C=11003,F2\r", "\r\nOK"},       // takes it back
        {"AT|!C=11003,T,202\r", "\r\nOK"},
        {"AT|!C=11002,RE,204\r", "\r\nERROR"}, // no 204 at this site
        {"AT|!C=11002,RE,600\r", "\r\nOK"},
        {"AT|!C=11001,H\r", "\r\nOK"},
        {"AT|!C=11001,D2,5551234\r", "\r\nOK"},
        {"AT|!C=11001,PA\r", "\r\nOK"},
        {"AT|!C=11002,TRP,500\r", "\r\nOK"},
        {"AT|!C=11002,H\r", "\r\nOK"},
        {"AT|!C=11001,FRW,11003\r", "\r\nOK"},
        {"AT|!C=11001,DP,501\r", "\r\nERROR"},
        {"AT|!C=11001,TE,5551234\r", "\r\nERROR"},
        {"AT|!C=11001,X\r", "\r\nERROR"},
        {"AT|!C=abc,H\r", "\r\nERROR"},
        {"AT|WHAT\r", "\r\nERROR"},
        {"hello", "\r\nERROR"},
    };
    for (const auto& [command, text] : cases)
    {
        CSimPbx::Reply reply = pbx.HandleATCommand(command);
        EXPECT_TRUE(reply.bAnswer) << command;
        EXPECT_EQ(reply.text, text) << command;
    }
    // Stands outside the table because the table expects an answer to each command. A reset gives
    // none and sets bReset for the caller to act on.
    CSimPbx::Reply reset = pbx.HandleATCommand("AT|!TW~N\r");
    EXPECT_FALSE(reset.bAnswer);
    EXPECT_TRUE(reset.bReset);
}

TEST_F(SimModel, TheFullReportCoversEveryPortOfEachPresentUnit)
{
    // Has to come before the first Of(), which may add an entry. The sum is 177.
    EXPECT_EQ(reported.byEntity.size(), 128u + 8 + 8 + 32 + 1);
    EXPECT_EQ(reported.Of(11001).raw, SIM_IDLE);
    EXPECT_EQ(reported.Of(11050).raw, SIM_NOT_ACTIVE);
    EXPECT_EQ(reported.Of(21001).raw, SIM_IDLE);
    EXPECT_EQ(reported.Of(11).raw, SIM_IDLE);
    EXPECT_EQ(reported.Of(13).raw, SIM_NOT_ACTIVE);
    ASSERT_EQ(reported.holdStatus.size(), 1u);
    // The unit and a colon, then its ten slots from 500 to 509 with "*" between them; E marks an
    // empty slot and "**" closes the unit.
    EXPECT_EQ(reported.holdStatus[0], "1:500=E*501=E*502=E*503=E*504=E*505=E*506=E*507=E*508=E*509=E**");
}

TEST_F(SimModel, AnIncomingCallRingsIsAnsweredTransferredParkedAndEnds)
{
    Take(pbx.IncomingCall(11, "300", "5551234", "Alice", events, error)); // ring group 30000: 11002, 11003
    EXPECT_EQ(reported.Of(11).raw, SIM_RINGING);
    EXPECT_TRUE(reported.Of(11).flag); // inbound
    EXPECT_EQ(reported.Of(11002).raw, SIM_RINGING);
    EXPECT_EQ(reported.Of(11002).destination, CSimPbx::EntityWord(11));
    EXPECT_EQ(reported.Of(11003).raw, SIM_RINGING);

    // One of the two ringing phones answers: the other must go back to idle, and the line's
    // destination becomes the phone that answered.
    Take(pbx.Answer(11003, events, error));
    EXPECT_EQ(reported.Of(11003).raw, SIM_CONNECTED);
    EXPECT_EQ(reported.Of(11002).raw, SIM_IDLE);
    EXPECT_EQ(reported.Of(11).raw, SIM_CONNECTED);
    EXPECT_EQ(reported.Of(11).destination, CSimPbx::EntityWord(11003));

    Take(pbx.Transfer(11003, "201", false, events, error));
    EXPECT_EQ(reported.Of(11003).raw, SIM_IDLE);
    EXPECT_EQ(reported.Of(11001).raw, SIM_RINGING);

    Take(pbx.Answer(11001, events, error));
    // With the orbit empty the call goes to slot 500. The line's destination is then the word of
    // the slot, no longer that of a phone.
    Take(pbx.Park(11001, events, error));
    EXPECT_EQ(reported.Of(11).raw, SIM_PARKED);
    EXPECT_EQ(reported.Of(11).destination, CSimPbx::EntityWord(500));
    EXPECT_EQ(reported.holdStatus.back().substr(0, 14), "1:500=11*501=E");
    EXPECT_EQ(pbx.ParkedAt(500), 11);

    // Sends the parked call to ring at 11002, so the slot empties at once but an Answer() must
    // follow. Unpark() instead connects the extension directly.
    Take(pbx.TransferParked(11002, 500, events, error));
    EXPECT_EQ(reported.Of(11002).raw, SIM_RINGING);
    EXPECT_EQ(reported.holdStatus.back().substr(0, 13), "1:500=E*501=E");
    Take(pbx.Answer(11002, events, error));

    Take(pbx.Hangup(11, events, error)); // the caller hangs up
    EXPECT_EQ(reported.Of(11).raw, SIM_IDLE);
    EXPECT_FALSE(reported.Of(11).flag);
    EXPECT_EQ(reported.Of(11002).raw, SIM_IDLE);
    EXPECT_TRUE(pbx.Calls().empty());
}

TEST_F(SimModel, DiallingReachesExtensionsMailboxesAndTheOutsideWorld)
{
    // The third argument is false for numbers within the site and true for outside numbers
    // throughout these tests.
    Take(pbx.Dial(11001, "202", false, events, error));
    EXPECT_EQ(reported.Of(11001).raw, SIM_DIALLING);
    EXPECT_EQ(reported.Of(11002).raw, SIM_RINGING);
    EXPECT_FALSE(pbx.Dial(11003, "202", false, events, error)); // busy
    Take(pbx.Hangup(11002, events, error));                     // rejected: the call ends
    EXPECT_EQ(reported.Of(11001).raw, SIM_IDLE);

    // A mailbox takes the call with no ringing in between. The destination is built from its id,
    // 41000, not from the dialled 600.
    Take(pbx.Dial(11001, "600", false, events, error));
    EXPECT_EQ(reported.Of(11001).raw, SIM_VOICEMAIL);
    EXPECT_EQ(reported.Of(11001).destination, CSimPbx::EntityWord(41000));
    Take(pbx.Hangup(11001, events, error));

    // No line is named: the box picks a free one, here 11, and the outside call is connected at
    // once.
    Take(pbx.Dial(11001, "5551234", true, events, error));
    EXPECT_EQ(reported.Of(11001).raw, SIM_CONNECTED);
    EXPECT_EQ(reported.Of(11).raw, SIM_CONNECTED);
    EXPECT_FALSE(reported.Of(11).flag); // outbound
    Take(pbx.Dial(11002, "5551235", true, events, error));
    Take(pbx.Dial(11003, "5551236", true, events, error));
    EXPECT_FALSE(pbx.Dial(11001, "5551237", true, events, error)); // busy, and no fourth line anyway
}

TEST_F(SimModel, DoNotDisturbAndForwarding)
{
    Take(pbx.SetDnd(11002, true, events, error));
    EXPECT_TRUE(reported.Of(11002).flag);
    // Ring group 300 has 11002 and 11003 as members, so the call still comes in at the one that is
    // not on do-not-disturb.
    Take(pbx.IncomingCall(11, "300", "", "", events, error));
    EXPECT_EQ(reported.Of(11002).raw, SIM_IDLE); // does not ring
    EXPECT_EQ(reported.Of(11003).raw, SIM_RINGING);
    Take(pbx.Hangup(11, events, error));

    EXPECT_TRUE(pbx.Forward(11001, 11003, error));
    Take(pbx.IncomingCall(12, "201", "", "", events, error));
    EXPECT_EQ(reported.Of(11001).raw, SIM_IDLE);
    EXPECT_EQ(reported.Of(11003).raw, SIM_RINGING);
}

TEST_F(SimModel, NoEventsWhileEventsAreDisabled)
{
    pbx.HandleATCommand("AT|!tx0\r");
    Take(pbx.IncomingCall(11, "201", "", "", events, error));
    EXPECT_EQ(reported.Of(11001).raw, SIM_IDLE); // nothing was reported
    // Enabling events again brings the full report, and with it the ringing that went unreported.
    // Until then reported still holds what the constructor took.
    CSimPbx::Reply reply = pbx.HandleATCommand("AT|!tx29\r");
    reported.Take(reply.events);
    EXPECT_EQ(reported.Of(11001).raw, SIM_RINGING);
}

TEST_F(SimModel, TheOperatorsRoadLinesPagesConsultationsParkAndVoicemail)
{
    // A call on line 11 rings 201; the line's call is sent on to 202 by naming the line.
    Take(pbx.IncomingCall(11, "201", "5551234", "Alice", events, error));
    Take(pbx.Redirect(11, "11002", events, error));
    EXPECT_EQ(reported.Of(11001).raw, SIM_IDLE);
    EXPECT_EQ(reported.Of(11002).raw, SIM_RINGING);
    Take(pbx.Answer(11002, events, error));

    // 202 holds the caller and pages 203 over its intercom, which answers at once; flash 5 ends
    // the page and takes the caller back.
    Take(pbx.Flash(11002, 0, events, error));
    EXPECT_EQ(reported.Of(11).raw, SIM_HOLDING);
    // "*84" before a dial number makes it an intercom page: 203 is connected without an Answer().
    Take(pbx.Dial(11002, "*84203", false, events, error));
    EXPECT_EQ(reported.Of(11003).raw, SIM_CONNECTED);
    EXPECT_EQ(reported.Of(11002).destination, CSimPbx::EntityWord(11003));
    Take(pbx.Flash(11002, 5, events, error));
    EXPECT_EQ(reported.Of(11003).raw, SIM_IDLE);
    EXPECT_EQ(reported.Of(11).raw, SIM_CONNECTED);
    EXPECT_EQ(reported.Of(11).destination, CSimPbx::EntityWord(11002));

    // A consultation call: hold, dial 203, it answers, flash 4 joins the caller with 203.
    Take(pbx.Flash(11002, 0, events, error));
    Take(pbx.Dial(11002, "203", false, events, error));
    EXPECT_EQ(reported.Of(11003).raw, SIM_RINGING);
    Take(pbx.Answer(11003, events, error));
    // The refusal must leave both calls as they were, or the join on the next line would fail.
    EXPECT_FALSE(pbx.Flash(11002, 6, events, error)); // no 3-way conference here
    Take(pbx.Flash(11002, 4, events, error));
    EXPECT_EQ(reported.Of(11002).raw, SIM_IDLE);
    EXPECT_EQ(reported.Of(11).destination, CSimPbx::EntityWord(11003));
    EXPECT_EQ(reported.Of(11003).raw, SIM_CONNECTED);

    // 203 holds and takes the caller back by picking it up; then parks it from hold with *510.
    Take(pbx.Flash(11003, 0, events, error));
    Take(pbx.Pickup(11003, 11, events, error));
    EXPECT_EQ(reported.Of(11).raw, SIM_CONNECTED);
    Take(pbx.Flash(11003, 0, events, error));
    // The report lists slots 500 to 509, so 510 is not a slot to park in: the held caller lands in
    // 500.
    Take(pbx.Dial(11003, "*510", false, events, error));
    EXPECT_EQ(pbx.ParkedAt(500), 11);
    EXPECT_EQ(reported.Of(11003).raw, SIM_IDLE);
    // 201 picks the parked caller up by naming it, and sends it to 202's mailbox.
    Take(pbx.Pickup(11001, 11, events, error));
    EXPECT_EQ(pbx.ParkedAt(500), 0);
    // A "*" before an extension's dial number stands for its mailbox. The destination is then the
    // word of the extension, not of a mailbox id, and the phone itself stays idle.
    Take(pbx.Transfer(11001, "*202", false, events, error));
    EXPECT_EQ(reported.Of(11).raw, SIM_VOICEMAIL);
    EXPECT_EQ(reported.Of(11).destination, CSimPbx::EntityWord(11002));
    EXPECT_EQ(reported.Of(11002).raw, SIM_IDLE);
    Take(pbx.Hangup(11, events, error));

    // Group and overhead pages; a remote extension has no intercom.
    Take(pbx.Dial(11001, "*85300", false, events, error));
    EXPECT_EQ(reported.Of(11001).raw, SIM_CONNECTED);
    Take(pbx.Hangup(11001, events, error));
    Take(pbx.Dial(11001, "*0", false, events, error));
    Take(pbx.Hangup(11001, events, error));
    EXPECT_FALSE(pbx.Dial(11001, "*84401", false, events, error));
    EXPECT_FALSE(pbx.Dial(11001, "*85202", false, events, error));
    EXPECT_TRUE(pbx.Calls().empty());
}

// An extension that holds a call takes an older one out of the orbit (by the slot, or by naming
// the parked party): it talks in the call it took, with its partner, whichever call is older, and
// the call it holds stays held.
TEST_F(SimModel, AnExtensionHoldingACallTakesAnOlderOneFromTheOrbit)
{
    // Both passes use the same box, so the hang-ups at the end of a pass must leave no call for
    // the next.
    for (const bool bySlot : {true, false})
    {
        SCOPED_TRACE(bySlot ? "by its slot" : "by its party");
        Take(pbx.IncomingCall(11, "201", "5551234", "Alice", events, error)); // the older call
        Take(pbx.Answer(11001, events, error));
        Take(pbx.Park(11001, events, error));
        ASSERT_EQ(pbx.ParkedAt(500), 11);
        Take(pbx.IncomingCall(12, "201", "5555678", "Bob", events, error)); // the newer one
        Take(pbx.Answer(11001, events, error));
        Take(pbx.Flash(11001, 0, events, error));
        ASSERT_EQ(reported.Of(12).raw, SIM_HOLDING);
        ASSERT_EQ(reported.Of(11001).raw, SIM_OFFHOOK);

        if (bySlot)
            Take(pbx.Unpark(11001, 500, events, error));
        else
            Take(pbx.Pickup(11001, 11, events, error));
        EXPECT_EQ(pbx.ParkedAt(500), 0);
        EXPECT_EQ(reported.Of(11001).raw, SIM_CONNECTED);
        EXPECT_EQ(reported.Of(11001).destination, CSimPbx::EntityWord(11));
        EXPECT_EQ(reported.Of(11).raw, SIM_CONNECTED);
        EXPECT_EQ(reported.Of(11).destination, CSimPbx::EntityWord(11001));
        EXPECT_EQ(reported.Of(12).raw, SIM_HOLDING);
        EXPECT_EQ(reported.Of(12).destination, CSimPbx::EntityWord(11001));

        // The call taken ends: the extension is left holding the other one.
        Take(pbx.Hangup(11, events, error));
        EXPECT_EQ(reported.Of(11001).raw, SIM_OFFHOOK);
        Take(pbx.Hangup(12, events, error));
        EXPECT_EQ(reported.Of(11001).raw, SIM_IDLE);
        EXPECT_TRUE(pbx.Calls().empty());
    }
}

TEST_F(SimModel, TheHoldStatusReportGoesBeforeOrAfterThePartiesStatesByTheChosenOrder)
{
    // The kind of each event of a change, in the order sent.
    auto kinds = [&]
    {
        // Reads events as they stand, so it has to be called before Take() clears them. The seven
        // characters kept of another event are enough for "STATUS=".
        std::vector<std::string> seen;
        for (const std::string& event : events)
            seen.push_back(event.compare(0, 11, "HOLDSTATUS=") == 0 ? "hold" : event.substr(0, 7));
        return seen;
    };
    const std::vector<std::string> holdFirst = {"hold", "STATUS="};
    const std::vector<std::string> statesFirst = {"STATUS=", "hold"};
    struct Case
    {
        ESimHoldReportOrder order;
        std::vector<std::string> held, parked, takenBack; // the events of each step, by kind
    };
    // The last column separates the first order from the third: both send the hold report first
    // when a call begins to wait, but they differ when a slot empties.
    const std::vector<Case> cases = {
        // Where a call now waits is told first, a slot that empties after the states.
        {SIM_HOLD_WAITING_FIRST, holdFirst, holdFirst, statesFirst},
        {SIM_HOLD_STATES_FIRST, statesFirst, statesFirst, statesFirst},
        {SIM_HOLD_REPORT_FIRST, holdFirst, holdFirst, holdFirst},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.order);
        // Ends the call left by the pass before and takes the events of that, so that kinds()
        // later sees those of a single step.
        pbx.EndAllCalls(events);
        Take(true);
        pbx.SetHoldReportOrder(test.order);
        Take(pbx.IncomingCall(11, "201", "", "", events, error));
        Take(pbx.Answer(11001, events, error));
        // Not wrapped in Take(), so that the events are still there for kinds(); the Take(true)
        // after it applies and clears them.
        ASSERT_TRUE(pbx.Flash(11001, 0, events, error)) << error;
        EXPECT_EQ(kinds(), test.held);
        Take(true);
        ASSERT_TRUE(pbx.Park(11001, events, error)) << error;
        EXPECT_EQ(kinds(), test.parked);
        Take(true);
        ASSERT_TRUE(pbx.Pickup(11002, 11, events, error)) << error;
        EXPECT_EQ(kinds(), test.takenBack);
        Take(true);
        EXPECT_EQ(reported.holdStatus.back().substr(0, 13), "1:500=E*501=E");
    }
}
