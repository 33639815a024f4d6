// The events the simulated box gives for the caller-ID, hold-queue and park features, read back
// with the link's own parsers.
#include "CSimCallerId.h"
#include "CSimPbx.h"
#include "CallerIdParser.h"
#include "HoldStatusParser.h"

#include <gtest/gtest.h>

namespace
{
// One call as given to the simulator, followed by what the parser must make of its event. The
// stored fields differ from the input wherever the format drops, reformats or replaces something.
struct CallerIdCase
{
    ESimCallerIdFormat format;
    int line;
    std::string number;
    std::string name;
    // What the link stores.
    int storedLine;
    std::string storedNumber;
    std::string storedLabel;
};

TEST(SimCallerId, EveryFormReadsBackAsTheCallerIdItCarries)
{
    // "P" stands for a withheld number or name and an empty string for an unavailable one. Without
    // a number, "<inbound>" is stored in its place and the reason moves to the label, with the
    // name or its own reason appended. SDMF carries no name, so "ignored" never reaches the label.
    // MDMF numbers gain dashes and keep quotes in names; the V0 form leaves the number as it is
    // and loses the quotes.
    const CallerIdCase cases[] = {
        {SIM_CID_SDMF, 11, "5551234", "ignored", 11, "5551234", "<inbound>"},
        {SIM_CID_SDMF, 12, "P", "", 12, "<inbound>", " Private number"},
        {SIM_CID_SDMF, 51, "", "", 51, "<inbound>", " Number unavailable"},
        {SIM_CID_MDMF, 11, "5551234567", "JOHN DOE", 11, "555-123-4567", "JOHN DOE"},
        {SIM_CID_MDMF, 12, "15551234567", "", 12, "1-555-123-4567", " Name unavailable"},
        {SIM_CID_MDMF, 901, "P", "P", 901, "<inbound>", " Private number Private name"},
        {SIM_CID_MDMF, 88, "", "ACME \"Q\" LTD", 88, "<inbound>", " Number unavailableACME \"Q\" LTD"},
        {SIM_CID_V0, 23, "5550000", "JANE ROE", 23, "5550000", "JANE ROE"},
        {SIM_CID_V0, 1232, "5550000", "JANE \"R\"", 1232, "5550000", "JANE R"},
        // A number-only call: the CID form has the text for a missing name, as a message without a
        // name has in the multiple-data-message format.
        {SIM_CID_V0, 11, "6135550000", "", 11, "6135550000", "Unavailable"},
        {SIM_CID_V0, 11, "6135550000", " ", 11, "6135550000", "Unavailable"},
        {SIM_CID_MDMF, 11, "6135550000", "  ", 11, "613-555-0000", "Unavailable"},
    };
    for (const auto& c : cases)
    {
        std::string event = CSimCallerId::IncomingEvent(c.line, c.format, c.number, c.name, "01231200");
        CallerIdInfo info;
        ASSERT_TRUE(CCallerIdParser::ParseEvent(CString(event), info)) << event;
        EXPECT_EQ(info.m_nPhoneID, c.storedLine) << event;
        EXPECT_EQ(info.m_szNumber.str(), c.storedNumber) << event;
        EXPECT_EQ(info.m_szLabel.str(), c.storedLabel) << event;
    }
    // Without a caller-ID format there is no event at all, not an event with empty fields.
    EXPECT_EQ(CSimCallerId::IncomingEvent(11, SIM_CID_NONE, "1", "A", "01231200"), "");
}

TEST(SimCallerId, MessagesCarryLengthAndChecksum)
{
    std::string sdmf = CSimCallerId::SdmfMessage("01231200", "5551234");
    // Two header bytes for type and length, then 8 date digits and 7 number digits, then the
    // checksum.
    ASSERT_EQ(sdmf.size(), 2u + 15 + 1);
    EXPECT_EQ(sdmf[0], 0x04);
    EXPECT_EQ(sdmf[1], 15);
    unsigned sum = 0;
    for (unsigned char c : sdmf)
        sum += c;
    // The checksum brings the sum of all bytes to a multiple of 256. Here the others add up to 4 +
    // 15 + 393 + 361 = 773, so it is 251 and the total 1024.
    EXPECT_EQ(sum % 256, 0u);
    // Type 04, length 15 as 0F, and 30 for the "0" that opens the date.
    EXPECT_EQ(CSimCallerId::Hex(sdmf).substr(0, 6), "040F30");
}

TEST(SimCallerId, OutgoingCallsOnEveryKindOfLine)
{
    const std::pair<int, int> lines[] = {{11, 11}, {48, 48}, {51, 51}, {901, 901}, {1232, 1232}};
    for (const auto& [line, stored] : lines)
    {
        std::string event = CSimCallerId::OutgoingEvent(line, "5550199");
        CallerIdInfo info;
        ASSERT_TRUE(CCallerIdParser::ParseEvent(CString(event), info)) << event;
        EXPECT_EQ(info.m_nPhoneID, stored) << event;
        EXPECT_EQ(info.m_szNumber.str(), "5550199") << event;
        EXPECT_EQ(info.m_szLabel.str(), "<outbound>") << event;
    }
    EXPECT_EQ(CSimCallerId::OutgoingEvent(12, "5551234"), "LINE=12\r\nOUTGOING=5551234\r\n");
}

// Drives the simulated box directly, without a link or socket. Operations append to the shared
// events and error members, which Reports then reads.
class SimQueues : public ::testing::Test
{
protected:
    // Switches events on first, with the command the link itself sends once it has the resource
    // list.
    SimQueues() : pbx(CSimSite::Default()) { pbx.HandleATCommand("AT|!tx29\r"); }
    // The hold-status reports among the events of one operation.
    std::vector<std::string> Reports(bool ok)
    {
        // The operation is the argument, so it has already run and filled events and error by now.
        EXPECT_TRUE(ok) << error;
        std::vector<std::string> reports;
        for (const std::string& event : events)
            if (event.compare(0, 11, "HOLDSTATUS=") == 0)
            {
                reports.push_back(event.substr(11));
                HoldStatusReport report;
                EXPECT_TRUE(CHoldStatusParser::Parse(CString(reports.back()), report)) << event;
            }
        // Emptied so that the next operation's reports are not mixed with these.
        events.clear();
        return reports;
    }

    CSimPbx pbx;
    std::vector<std::string> events;
    std::string error;
};

TEST_F(SimQueues, HeldAndQueuedCallsAreReportedPerExtension)
{
    const std::string freeSlots = "500=E*501=E*502=E*503=E*504=E*505=E*506=E*507=E*508=E*509=E*";
    EXPECT_TRUE(Reports(pbx.IncomingCall(11, "201", "", "", events, error)).empty());
    EXPECT_TRUE(Reports(pbx.Answer(11001, events, error)).empty());
    EXPECT_EQ(Reports(pbx.Flash(11001, events, error)), std::vector<std::string>{"1:1=11-H**"});

    // A second call for the busy extension waits in its hold queue.
    EXPECT_EQ(Reports(pbx.IncomingCall(12, "201", "", "", events, error)),
              std::vector<std::string>{"1:1=11-H,12-Q**"});
    // A queued line already counts as holding, with the busy extension as its partner.
    EXPECT_EQ(pbx.StateOf(12).raw, SIM_HOLDING);
    EXPECT_EQ(pbx.StateOf(12).partner, 11001);

    // Parking the held call fills a park slot and frees the extension, so the waiting call leaves
    // the queue and rings it.
    EXPECT_EQ(Reports(pbx.Park(11001, events, error)),
              std::vector<std::string>{"1:500=11*" + freeSlots.substr(6) + "1=E**"});
    EXPECT_EQ(pbx.StateOf(12).raw, SIM_RINGING);
    EXPECT_EQ(pbx.StateOf(11001).raw, SIM_RINGING);
    EXPECT_TRUE(pbx.HoldQueues().empty());

    // No hold queue changes here, so the report has the ten slots alone. The extra "*" closes the
    // report after the one that ends slot 509.
    EXPECT_EQ(Reports(pbx.Unpark(11002, 500, events, error)),
              std::vector<std::string>{"1:" + freeSlots + "*"});
    EXPECT_EQ(pbx.ParkedAt(500), 0);
}

TEST_F(SimQueues, TheFullReportCarriesTheQueuesThatAreNotEmpty)
{
    Reports(pbx.IncomingCall(11, "201", "", "", events, error));
    Reports(pbx.Answer(11001, events, error));
    Reports(pbx.Flash(11001, events, error));
    std::vector<std::string> full = pbx.FullReport();
    ASSERT_FALSE(full.empty());
    // Free park slots are listed as E, but extensions with an empty queue are left out: only 11001
    // appears. The hold status is the last event of the full report.
    EXPECT_EQ(full.back(),
              "HOLDSTATUS=1:500=E*501=E*502=E*503=E*504=E*505=E*506=E*507=E*508=E*509=E*1=11-H**");
}
} // namespace
