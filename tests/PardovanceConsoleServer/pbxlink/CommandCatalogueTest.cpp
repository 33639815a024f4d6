// Every command text, the frame id it travels in, and the checks on texts from consoles.
#include "PbxLinkTestSupport.h"
#include "ResourceRegistry.h"

#include <functional>
#include <gtest/gtest.h>

namespace
{
// Turns a literal into the checked type that the dial and target senders take. A refused text is
// reported through a non-fatal expectation, so the calling test carries on with an empty text.
CDialText Dial(const CString& text)
{
    std::optional<CDialText> checked = CDialText::From(text);
    EXPECT_TRUE(checked) << text;
    // value_or evaluates its argument on every call, even when the check passed, so this line
    // depends on From accepting the empty text.
    return checked.value_or(*CDialText::From(""));
}

// Plain copy of the request fields the tests compare, kept after the request itself has left the
// queue.
struct Queued
{
    int id;
    std::string text;
    bool closeAfterSend;
};

// Empties the connector's queue in sending order. Because requests are taken out, a second call on
// the same connector returns only what was queued in between.
std::vector<Queued> Drain(CBoxConnector& connector)
{
    std::vector<Queued> all;
    while (connector.MessageQueue().IsMessageAvailable())
    {
        CPVMessageRequest r = connector.MessageQueue().GetNextMessage();
        // Checked here so that each drained request is covered: the declared length must match the
        // data, and no sender may ask for a notify response.
        EXPECT_EQ(r.m_messageLength, r.m_messageData.GetLength());
        EXPECT_FALSE(r.m_bNotifyResponse);
        all.push_back({r.m_messageId, r.m_messageData.str(), r.m_bCloseAfterSend});
    }
    return all;
}
} // namespace

TEST(CommandCatalogue, EverySenderQueuesItsExactText)
{
    struct Case
    {
        std::function<bool(CBoxConnector&)> send;
        int id;
        std::string text;
    };
    // Texts starting with "AT|" travel under id 1 and end in a carriage return; the "AC|" text
    // uses id 4 and has none. A flash count of 0 leaves the number out, giving "F", while other
    // values are appended as they are: 3 gives "F3" and -1 gives "F-1".
    const Case cases[] = {
        {[](CBoxConnector& c) { return c.SendDialCommand(11001, Dial("202")); }, 1, "AT|!C=11001,D,202\r"},
        {[](CBoxConnector& c) { return c.SendDialCommand(11001, Dial("")); }, 1, "AT|!C=11001,D,\r"},
        {[](CBoxConnector& c) { return c.SendDialExternalCommand(11001, Dial("*9#5551234")); }, 1,
         "AT|!C=11001,D2,*9#5551234\r"},
        {[](CBoxConnector& c) { return c.SendFlashCommand(11001, 0); }, 1, "AT|!C=11001,F\r"},
        {[](CBoxConnector& c) { return c.SendFlashCommand(11001, 3); }, 1, "AT|!C=11001,F3\r"},
        {[](CBoxConnector& c) { return c.SendFlashCommand(11001, -1); }, 1, "AT|!C=11001,F-1\r"},
        {[](CBoxConnector& c) { return c.SendHangupCommand(11002); }, 1, "AT|!C=11002,H\r"},
        {[](CBoxConnector& c) { return c.SendPickupCommand(11001, 11003); }, 1, "AT|!C=11001,P,11003\r"},
        {[](CBoxConnector& c) { return c.SendParkCommand(11001); }, 1, "AT|!C=11001,PA\r"},
        {[](CBoxConnector& c) { return c.SendRedirectCommand(11001, Dial("203")); }, 1, "AT|!C=11001,RE,203\r"},
        {[](CBoxConnector& c) { return c.SendUnparkCommand(11001, 501); }, 1, "AT|!C=11001,DP,501\r"},
        {[](CBoxConnector& c) { return c.SendTransferParkedCommand(11002, 500); }, 1,
         "AT|!C=11002,TRP,500\r"},
        {[](CBoxConnector& c) { return c.SendForwardCommand(11001, 11004); }, 1, "AT|!C=11001,FRW,11004\r"},
        {[](CBoxConnector& c) { return c.SendACRedirectCommand(); }, 4, "AC|REDIRECT 6062"},
        {[](CBoxConnector& c) { return c.SendDisableEventsCommand(); }, 1, "AT|!tx0\r"},
        {[](CBoxConnector& c) { return c.SendEnableEventsCommand(); }, 1, "AT|!tx27\r"},
        {[](CBoxConnector& c) { return c.SendLabelsRequestMessage(); }, 1, "AT|T\r"},
        {[](CBoxConnector& c) { return c.SendFirmwareVersionCommand(); }, 1, "AT|I3\r"},
        {[](CBoxConnector& c) { return c.SendFirmwareACProtocolVersionCommand(); }, 1, "AT|V?\r"},
        {[](CBoxConnector& c) { return c.SendEnumerateBoxesCommand(); }, 1, "AT|!TN\r"},
        {[](CBoxConnector& c) { return c.SendNotificationRefreshCommand(); }, 1, "AT|!TX?\r"},
    };
    for (const Case& c : cases)
    {
        // A new fixture for each case keeps one sender's request out of the next one's count.
        ConnectorFixture f;
        EXPECT_TRUE(c.send(f.connector)) << c.text;
        std::vector<Queued> queued = Drain(f.connector);
        // A fatal assertion, since indexing an empty vector below would be undefined. It also ends
        // the test, so later cases do not run.
        ASSERT_EQ(queued.size(), 1u) << c.text;
        EXPECT_EQ(queued[0].id, c.id) << c.text;
        EXPECT_EQ(queued[0].text, c.text);
        EXPECT_FALSE(queued[0].closeAfterSend) << c.text;
    }
}

TEST(CommandCatalogue, ResetClosesAfterSendingAndFirmwareQueriesComeInOrder)
{
    ConnectorFixture f;
    f.connector.ResetBox();
    std::vector<Queued> queued = Drain(f.connector);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].text, "AT|!TW~N\r");
    EXPECT_TRUE(queued[0].closeAfterSend);

    // The reset request is already drained, so the two requests counted next come from this call
    // alone, with "V?" ahead of "I3".
    f.connector.RetrieveFirmwareVersion();
    queued = Drain(f.connector);
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].text, "AT|V?\r");
    EXPECT_EQ(queued[1].text, "AT|I3\r");
}

TEST(CommandCatalogue, EnableEventsFollowsTheProtocolVersion)
{
    struct Case
    {
        std::string versionReply; // empty: no reply
        std::string expected;
    };
    // Replies of 3 and 0 select "!tx29". No reply, 12, a non-numeric version or leading line
    // breaks all give "!tx27".
    const Case cases[] = {
        {"", "AT|!tx27\r"},
        {"Version - 3\r\n\r\nOK", "AT|!tx29\r"},
        {"Version - 0\r\n\r\nOK", "AT|!tx29\r"},
        {"Version - 12\r\n\r\nOK", "AT|!tx27\r"},
        {"Version - x\r\n\r\nOK", "AT|!tx27\r"},
        {"\r\nVersion - 3\r\n\r\nOK", "AT|!tx27\r"}, // must start with "Version - "
    };
    for (const Case& c : cases)
    {
        ConnectorFixture f;
        // An empty entry feeds nothing in, so that case covers a connector that has not yet heard
        // a version.
        if (!c.versionReply.empty())
            f.Reply(c.versionReply);
        f.connector.SendEnableEventsCommand();
        std::vector<Queued> queued = Drain(f.connector);
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(queued[0].text, c.expected) << c.versionReply;
    }
}

TEST(CommandCatalogue, BlindTransferChoosesInternalOrExternal)
{
    struct Case
    {
        std::string target;
        std::string form;
    };
    // "T" does not require a registered number: 30005, 41003 and 24064 are absent from the
    // registry below yet get it. Nor is being registered enough, as 81 and 11 still give "TE".
    // With a star, "*11001" is judged as "11001", but "1*1001" becomes "*1001" and gets "TE". The
    // last target exceeds 64 bits and must also end as "TE".
    const Case cases[] = {
        {"11001", "T"},    {"*11001", "T"},
        {"1*1001", "TE"}, // the first character is skipped when a star is there
        {"12*5", "TE"},    {"201", "T"},
        {"401", "T"},      {"300", "T"},
        {"600", "T"},      {"30005", "T"},
        {"41003", "T"},    {"24064", "T"},
        {"81", "TE"},      {"11", "TE"},
        {"5551234", "TE"}, {"", "TE"},
        {"#201", "TE"},    {"99999999999999999999", "TE"},
    };
    for (const Case& c : cases)
    {
        ConnectorFixture f;
        // Entries must be in place before the transfer is sent, because the form is chosen while
        // the request is being built.
        CResourceRegistry* rm = &f.recorder.Resources();
        rm->addResource(ResourceEntry("Reception", "11001", "201", RT_LEXT));
        rm->addResource(ResourceEntry("Home", "21001", "401", RT_REXT));
        rm->addResource(ResourceEntry("All", "30000", "300", RT_RG));
        rm->addResource(ResourceEntry("Main", "41000", "600", RT_GVM));
        rm->addResource(ResourceEntry("Support", "81", "81", RT_HG));
        rm->addResource(ResourceEntry("Trunk", "11", "11", RT_LINE));
        ASSERT_TRUE(f.connector.SendBlindTransferCommand(11002, Dial(CString(c.target)))) << c.target;
        std::vector<Queued> queued = Drain(f.connector);
        ASSERT_EQ(queued.size(), 1u);
        // The target goes out unchanged: "*11001" keeps its star even though the star is ignored
        // when choosing the form.
        EXPECT_EQ(queued[0].text, "AT|!C=11002," + c.form + "," + c.target + "\r") << c.target;
    }
}

TEST(CommandCatalogue, OnlyDialTextsAreTakenForTheBox)
{
    // Carriage return, pipe and comma are part of the command syntax, so a text holding them could
    // alter or add a command. The literal with the zero byte is split because "\02" would be read
    // as one octal escape, and its length of 3 is passed because construction would otherwise stop
    // at that byte.
    const std::string refused[] = {
        "202\rAT|!TW~N",
        "202\n",
        "202|AT|!TW~N",
        "202,H",
        "20a",
        "+15551234",
        "202 ",
        " 202",
        std::string("2\0"
                    "2",
                    3),
        std::string(33, '1'),
        "\xff",
    };
    // The dial and target senders take only a CDialText: none of these becomes one.
    for (const std::string& text : refused)
        EXPECT_FALSE(CDialText::From(CString(text))) << text;
    // The accepted side of the limits: 32 characters pass where 33 are refused above, and star,
    // hash and all ten digits are allowed.
    ConnectorFixture f;
    EXPECT_TRUE(f.connector.SendDialCommand(11001, Dial(CString(std::string(32, '9')))));
    EXPECT_TRUE(f.connector.SendDialCommand(11001, Dial("*#0123456789")));
    EXPECT_EQ(f.connector.GetQueuedMessageCount(), 2u);
}

TEST(CommandCatalogue, ARequestThatDoesNotFitAFrameIsRefused)
{
    ConnectorFixture f;
    // The limit is on the text length: 65535, the largest 16-bit value, is accepted and one more
    // is refused. The final count of 1 shows that the refused request left nothing in the queue.
    EXPECT_FALSE(f.connector.QueueMessage(CPVMessageRequest(1, CString(std::string(65536, 'x')))));
    EXPECT_TRUE(f.connector.QueueMessage(CPVMessageRequest(1, CString(std::string(65535, 'x')))));
    EXPECT_EQ(f.connector.GetQueuedMessageCount(), 1u);
}
