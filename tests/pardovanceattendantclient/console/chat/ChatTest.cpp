// Chat and presence in the main window's logic: what the chat windows send, opening a chat from the
// extension list or on a message, the availability for chat, and the pop-up's text.
#include "BoxConnectionClosingReasonText.h"
#include "ClientSettings.h"
#include "ConsoleTestSupport.h"
#include "ConsoleVocabulary.h"

using namespace ConsoleProtocol;

namespace
{
class Chat : public ConsoleFixture
{
protected:
    void SetUp() override
    {
        LogIn("201");
        LoadSite();
        ClearSent();
    }
    // The row of the extension in the list in view (the local tab in the three-tab layout).
    int RowOf(int url)
    {
        int row = -1;
        m_model->GetSiteModel().FindExtIndexFor(
            m_model->GetSettings().IsThreeTabLayout() ? m_model->GetSiteModel().GetCurrentView() : 0, url, row);
        return row;
    }
};
} // namespace

TEST_F(Chat, TheChatWindowsRequestsGoOutUnderTheirIds)
{
    m_model->GetSettings().SendPrivateMessage(11001, 11002, "lunch?");
    m_model->GetSettings().SendTypingNotification(11001, 11002);
    m_model->GetSettings().SendEndOfTypingNotification(11001, 11002);
    const std::vector<CQWDMessage> sent = SentAll();
    ASSERT_EQ(sent.size(), 3u);
    ConsoleProtocol::SPrivateMessage chat;
    chat.sender = 11001;
    chat.receiver = 11002;
    chat.text = "lunch?";
    EXPECT_TRUE(IsRecord(sent[0], chat));
    ConsoleProtocol::STypingNotification typing;
    typing.sender = 11001;
    typing.receiver = 11002;
    EXPECT_TRUE(IsRecord(sent[1], typing));
    ConsoleProtocol::SEndOfTypingNotification typingEnded;
    typingEnded.sender = 11001;
    typingEnded.receiver = 11002;
    EXPECT_TRUE(IsRecord(sent[2], typingEnded));
}

TEST_F(Chat, ChatFromTheExtensionListChecksThePartner)
{
    m_model->GetSiteModel().SetCurrentView(1);
    // The own extension and an extension whose user is not logged in are refused.
    m_model->GetChat().OnExtensionsmenuChat(RowOf(11001));
    m_model->GetChat().OnExtensionsmenuChat(RowOf(11002));
    ASSERT_EQ(m_view.m_boxes.size(), 2u);
    EXPECT_EQ(m_view.m_boxes[0].text, "No action will be made as this is your extension.");
    EXPECT_EQ(m_view.m_boxes[1].text, "You cannot initiate a chat section with the off-line extension 202.");
    EXPECT_EQ(m_view.m_boxes[1].caption, "Halvendrix Console");
    EXPECT_TRUE(m_view.m_chatRequests.empty());

    // Online: a window opens, by the operator, between the two users.
    m_model->OnMessage(MessageOf(SOnlineStatus{.url = "11002", .online = 1, .loggedIn = 1}));
    m_model->GetChat().OnExtensionsmenuChat(RowOf(11002));
    ASSERT_EQ(m_view.m_chatRequests.size(), 1u);
    const CChatWindowRequest& request = m_view.m_chatRequests[0];
    EXPECT_TRUE(request.bOpenedByOperator);
    EXPECT_EQ(request.nPartnerNumber, 202);
    EXPECT_EQ(request.partnerName, "Sales");
    EXPECT_EQ(request.nOwnNumber, 201);
    EXPECT_EQ(request.ownName, "Reception");
    EXPECT_EQ(request.nOwnId, 11001);
    EXPECT_EQ(request.nPartnerId, 11002);

    // A second choice raises the window instead of opening another.
    m_model->GetChat().OnExtensionsmenuChat(RowOf(11002));
    EXPECT_EQ(m_view.m_chatRequests.size(), 1u);
    EXPECT_EQ(m_view.m_raisedChats, std::vector<int>{11002});

    // No selection, or a window that cannot be created.
    m_model->GetChat().OnExtensionsmenuChat(-1);
    m_model->OnMessage(MessageOf(SOnlineStatus{.url = "11003", .online = 1, .loggedIn = 1}));
    m_view.m_bChatWindowsFail = true;
    m_model->GetChat().OnExtensionsmenuChat(RowOf(11003));
    EXPECT_EQ(m_view.m_boxes.back().text, "Error creating Conversation Dialog.");
    EXPECT_FALSE(m_view.IsInChatWith(11003));
}

TEST_F(Chat, AMessageOpensThePartnersWindowOnce)
{
    m_model->OnMessage(MessageOf(SPrivateMessageRelay{.sender = 11003, .receiver = 11001, .text = "hello"}));
    m_model->OnMessage(
        MessageOf(SPrivateMessageRelay{.sender = 11003, .receiver = 11001, .text = "are you there?"}));
    // The operator's own line from another console of the same user goes to that partner.
    m_model->OnMessage(
        MessageOf(SPrivateMessageRelay{.sender = 11001, .receiver = 11004, .text = "on my way"}));
    ASSERT_EQ(m_view.m_chatRequests.size(), 2u);
    EXPECT_FALSE(m_view.m_chatRequests[0].bOpenedByOperator);
    EXPECT_EQ(m_view.m_chatRequests[0].nPartnerId, 11003);
    EXPECT_EQ(m_view.m_chatRequests[0].nPartnerNumber, 203);
    EXPECT_EQ(m_view.m_chatRequests[1].nPartnerId, 11004);
    ASSERT_EQ(m_view.m_chat.size(), 3u);
    EXPECT_EQ(m_view.m_chat[1].text, "are you there?");
    EXPECT_EQ(m_view.m_chat[2].partner, 11004);
    EXPECT_EQ(m_view.m_chat[2].sender, 11001);

    // A window that cannot be opened drops the line, with the error.
    m_view.m_bChatWindowsFail = true;
    m_model->OnMessage(MessageOf(SPrivateMessageRelay{.sender = 11002, .receiver = 11001, .text = "lost"}));
    EXPECT_EQ(m_view.m_chat.size(), 3u);
    EXPECT_EQ(m_view.m_boxes.back().text, "Error creating Conversation Dialog.");
}

// A text the Communications Manager did not pass on is told in its conversation, as a line of its
// own (never a box): why, when to try again, and the refused words as the server returns them, as
// they are, so that they can be sent again. A notice that names nobody (from an older server, of a
// text it refused unread) is of the last text sent; one without the words says what it can.
TEST_F(Chat, ATextThatWasNotSentIsToldInItsConversation)
{
    m_view.m_chatWindows = {11002, 11003};
    m_model->GetSettings().SendPrivateMessage(11001, 11003, "lunch?");
    const int overPace = static_cast<int>(EChatNotSentReason::OverPace);
    const int behind = static_cast<int>(EChatNotSentReason::AddresseeBehind);
    struct Case
    {
        SPrivateMessageNotSent notSent;
        int partner; // the conversation told, 0 for none
        const char* text;
    } cases[] = {
        {{.receiver = 11002, .reason = overPace, .retryAfterSeconds = 3}, 11002,
         "Your message was not sent: messages were sent faster than the Halvendrix Console Communications "
         "Manager passes them on. Please try again in 3 seconds."},
        {{.receiver = 0, .reason = overPace, .retryAfterSeconds = 1}, 11003,
         "Your message was not sent: messages were sent faster than the Halvendrix Console Communications "
         "Manager passes them on. Please try again in 1 second."},
        {{.receiver = 11002, .reason = behind, .retryAfterSeconds = 1}, 11002,
         "Your message was not sent: the other console has not yet taken the messages sent to it. Please try "
         "again in 1 second."},
        {{.receiver = 11003, .reason = overPace, .retryAfterSeconds = 2, .text = "lunch?\nat <b>one</b> & on"},
         11003,
         "Your message was not sent: messages were sent faster than the Halvendrix Console Communications "
         "Manager passes them on. Please try again in 2 seconds. It said:\nlunch?\nat <b>one</b> & on"},
        {{.receiver = 11002, .reason = behind, .retryAfterSeconds = 4, .text = ""}, 11002,
         "Your message was not sent: the other console has not yet taken the messages sent to it. Please try "
         "again in 4 seconds."},
        {{.receiver = 11004, .reason = behind, .retryAfterSeconds = 1}, 0, ""}, // its conversation was closed
    };
    for (const Case& c : cases)
    {
        m_view.m_chat.clear();
        m_model->OnMessage(MessageOf(c.notSent));
        if (!c.partner)
        {
            EXPECT_TRUE(m_view.m_chat.empty());
            continue;
        }
        ASSERT_EQ(m_view.m_chat.size(), 1u) << c.text;
        EXPECT_EQ(m_view.m_chat[0].partner, c.partner);
        EXPECT_EQ(m_view.m_chat[0].sender, -1) << "a line of its own, not the partner's nor the operator's";
        EXPECT_EQ(m_view.m_chat[0].text, c.text);
    }
    EXPECT_TRUE(m_view.m_boxes.empty());
}

TEST_F(Chat, AvailabilityFlipsIsStoredAndAnnouncedEachTime)
{
    const bool before = m_model->GetOptions().m_bAvailableForChat;
    EXPECT_EQ(m_model->GetChat().GetChatMenuCaption(), before ? "Unavailable for chat" : "Available for chat");
    // The caption shows the presence the load announced, until the server's answer says more.
    EXPECT_EQ(m_view.m_title, before ? "Halvendrix Console - 201  (Online)" : "Halvendrix Console - 201  (Offline)");
    m_model->OnMessage(MessageOf(SOnlineStatus{.url = "11001", .online = 1, .loggedIn = 1}));
    EXPECT_EQ(m_view.m_title, "Halvendrix Console - 201  (Online)");
    for (int turn = 1; turn <= 2; ++turn)
    {
        m_model->GetChat().OnChatAvailableforchat();
        const bool now = turn % 2 ? !before : before;
        EXPECT_EQ(m_model->GetOptions().m_bAvailableForChat, now);
        EXPECT_EQ(m_model->GetChat().GetChatMenuCaption(),
                  now ? "Unavailable for chat" : "Available for chat");
        EXPECT_EQ(StoredSettings().getAvailableForChat(), now);
        const std::vector<CQWDMessage> notices = Sent(OnlineStatusNotification);
        ASSERT_EQ(notices.size(), static_cast<size_t>(turn));
        ConsoleProtocol::SOnlineStatusNotification notice;
        notice.url = "11001";
        notice.online = now ? 1 : 0;
        EXPECT_TRUE(IsRecord(notices.back(), notice));
    }
}

TEST(ChatPopup, TextIsTwoShortLines)
{
    struct Case
    {
        const char* first;
        const char* second;
        const char* text;
    };
    const Case cases[] = {
        {"Alice", "555-1234", "Alice\r\n555-1234"},
        {"", "", "unknown\r\nunknown"},
        {"A caller with a thirty chars..", "201", "A caller with a thirt...\r\n201"},
        {"exactly twenty-one ch", "x", "exactly twenty-one ch\r\nx"},
        {"two\r\nlines", "5551234", "twolines\r\n5551234"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CConsoleChat::FormatTaskbarPopupText(c.first, c.second), c.text) << c.first;
}

// The chat on its own, with only what its owner passes it: the link, the own extension, the
// extension records and the options.
TEST(ConsoleChat, WorksWithWhatItIsPassed)
{
    CFakeView view;
    CClientOptions options;
    options.m_bAvailableForChat = false;
    std::vector<CQWDMessage> sent;
    int stored = 0;
    CExtensionData own;
    own.m_url = 11001;
    own.m_nDialNumber = 201;
    own.m_name = "Operator";
    CExtensionData partner;
    partner.m_url = 11002;
    partner.m_nDialNumber = 202;
    partner.m_name = "Sales";
    partner.m_online = true;

    CConsoleChat::SShared shared;
    shared.send = [&](CQWDMessage& message)
    {
        sent.push_back(message);
        return true;
    };
    shared.ownExtension = [] { return 11001; };
    shared.ownDialNumber = [] { return 201; };
    shared.isLoaded = [] { return true; };
    shared.hasExtensions = [] { return true; };
    shared.extension = [&](int url) {
        return url == 11001 ? own : url == 11002 ? partner : CExtensionData();
    };
    shared.extensionInView = [&](int item) -> std::optional<CExtensionData> {
        return item == 0 ? own : item == 1 ? partner : CExtensionData();
    };
    shared.storeOptions = [&] { ++stored; };
    shared.caption = [] { return CString("Caption"); };
    CConsoleChat chat(&view, options, shared);

    chat.OnChatAvailableforchat();
    EXPECT_TRUE(options.m_bAvailableForChat);
    EXPECT_EQ(stored, 1);
    ConsoleProtocol::SOnlineStatusNotification notice;
    notice.url = "11001";
    notice.online = 1;
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(IsRecord(sent[0], notice));

    // The own extension is refused with the owner's caption; the partner's chat opens.
    chat.OnExtensionsmenuChat(0);
    ASSERT_EQ(view.m_boxes.size(), 1u);
    EXPECT_EQ(view.m_boxes[0].caption, "Caption");
    chat.OnExtensionsmenuChat(1);
    ASSERT_EQ(view.m_chatRequests.size(), 1u);
    EXPECT_EQ(view.m_chatRequests[0].nOwnNumber, 201);
    EXPECT_EQ(view.m_chatRequests[0].nPartnerId, 11002);
    EXPECT_EQ(view.m_chatRequests[0].ownName, "Operator");
}

TEST_F(Chat, ChatGoesOnWhileThePbxLinkIsDown)
{
    // The PBX link goes: the site is emptied and waits for a load that the outage holds back.
    m_model->OnMessage(MessageOf(SServerConnectionLost{.closingReason = CR_SOCKET_COMMUNICATION_ERROR}));
    m_model->OnMessage(Msg(ServerDisconnectedFromPBX));
    ASSERT_FALSE(m_model->IsInitialLoadFinished());
    ASSERT_FALSE(m_model->GetSiteModel().GetExtensionListOfTab(0).HasRows());

    // A message opens its window with the sender's number and name, and is shown; so is the
    // operator's own line from another console.
    m_model->OnMessage(MessageOf(SPrivateMessageRelay{.sender = 11003, .receiver = 11001, .text = "PBX down?"}));
    m_model->OnMessage(MessageOf(STypingNotificationRelay{.sender = 11003, .receiver = 11001}));
    m_model->OnMessage(MessageOf(SPrivateMessageRelay{.sender = 11001, .receiver = 11003, .text = "yes"}));
    ASSERT_EQ(m_view.m_chatRequests.size(), 1u);
    EXPECT_EQ(m_view.m_chatRequests[0].nPartnerId, 11003);
    EXPECT_EQ(m_view.m_chatRequests[0].nPartnerNumber, 203);
    ASSERT_EQ(m_view.m_chat.size(), 2u);
    EXPECT_EQ(m_view.m_chat[0].text, "PBX down?");
    EXPECT_EQ(m_view.m_chat[1].sender, 11001);

    // What the operator writes goes out.
    ClearSent();
    m_model->GetSettings().SendPrivateMessage(11001, 11003, "still there");
    ASSERT_EQ(SentAll().size(), 1u);
}
