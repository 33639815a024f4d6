// Chat, typing and presence between consoles, each under its own user; a console that leaves is
// shown offline to the others; conference and presence answers go to the console that asked.
#include "E2ESupport.h"

using namespace ConsoleProtocol;

TEST_F(E2ETest, ChatBetweenTwoConsoles)
{
    std::unique_ptr<CScriptedConsole> alice = site.LogIn("201");
    std::unique_ptr<CScriptedConsole> bob = site.LogIn("202");
    std::unique_ptr<CScriptedConsole> carol = site.LogIn("204");
    ASSERT_TRUE(alice && bob && carol);
    size_t aliceMark = alice->Count();

    STypingNotification typing;
    typing.sender = 11001;
    typing.receiver = 11002;
    ASSERT_TRUE(alice->SendRecord(typing));
    SPrivateMessage chat;
    chat.sender = 11001;
    chat.receiver = 11002;
    chat.text = "Lunch at noon? \x07\x07\x07 (bells)";
    ASSERT_TRUE(alice->SendRecord(chat));

    STypingNotificationRelay typed;
    ASSERT_TRUE(bob->WaitForRecord(typed, 5000));
    EXPECT_EQ(typed.sender, 11001);
    SPrivateMessageRelay received;
    ASSERT_TRUE(bob->WaitForRecord(received, 5000));
    EXPECT_EQ(received.sender, 11001);
    EXPECT_EQ(received.receiver, 11002);
    EXPECT_EQ(received.text, chat.text);
    // The sender gets its message back, without the typing notice.
    SPrivateMessageRelay echo;
    ASSERT_TRUE(alice->WaitForRecord(echo, 5000, {}, aliceMark));
    EXPECT_EQ(echo.text, chat.text);
    EXPECT_EQ(alice->Count(TypingNotification), 0u);

    // Bob answers; a message that claims to come from someone else goes nowhere.
    SPrivateMessage forged;
    forged.sender = 11004;
    forged.receiver = 11001;
    forged.text = "I am Carol";
    ASSERT_TRUE(bob->SendRecord(forged));
    SPrivateMessage reply;
    reply.sender = 11002;
    reply.receiver = 11001;
    reply.text = "Yes";
    ASSERT_TRUE(bob->SendRecord(reply));
    SPrivateMessageRelay answer;
    ASSERT_TRUE(alice->WaitForRecord<SPrivateMessageRelay>(
        answer, 5000, [](const SPrivateMessageRelay& r) { return r.sender == 11002; }, aliceMark));
    EXPECT_EQ(answer.text, "Yes");
    for (const CNetMessage& m : alice->Messages())
    {
        if (m.GetId() == PrivateMessage)
        {
            EXPECT_NE(ReadRecord<SPrivateMessageRelay>(m).text, "I am Carol");
        }
    }
    EXPECT_EQ(carol->Count(PrivateMessage), 0u);

    // A text of a megabyte (near the wire's cap) is relayed cut to 64 KiB, at a character boundary.
    size_t bobMark = bob->Count();
    SPrivateMessage huge;
    huge.sender = 11001;
    huge.receiver = 11002;
    std::string text = "x";
    while (text.size() < 1000000)
        text += "\xC3\xA9"; // two bytes a character
    huge.text = text.c_str();
    ASSERT_TRUE(alice->SendRecord(huge));
    SPrivateMessageRelay cut;
    ASSERT_TRUE(bob->WaitForRecord<SPrivateMessageRelay>(
        cut, 10000, [](const SPrivateMessageRelay& r) { return r.sender == 11001; }, bobMark));
    EXPECT_EQ(cut.text.GetLength(), 65535) << "64 KiB less the half of a character";
    EXPECT_EQ(cut.text.str(), text.substr(0, 65535));
}

TEST_F(E2ETest, PresenceIsAnnouncedUnderTheOwnUserAndAConsoleThatDropsOutIsShownOffline)
{
    std::unique_ptr<CScriptedConsole> alice = site.LogIn("201");
    std::unique_ptr<CScriptedConsole> bob = site.LogIn("202");
    ASSERT_TRUE(alice && bob);

    SOnlineStatusNotification forged;
    forged.url = "11001";
    forged.online = 1;
    ASSERT_TRUE(bob->SendRecord(forged)); // not Bob's own user: dropped
    SOnlineStatusNotification online;
    online.url = "11002";
    online.online = 1;
    ASSERT_TRUE(bob->SendRecord(online));
    SOnlineStatus status;
    ASSERT_TRUE(alice->WaitForRecord<SOnlineStatus>(status, 5000,
                                                    [](const SOnlineStatus& r) { return r.url == "11002"; }));
    EXPECT_EQ(status.online, 1);
    EXPECT_EQ(status.loggedIn, 1);
    for (const CNetMessage& m : alice->Messages())
    {
        if (m.GetId() == OnlineStatus)
        {
            EXPECT_NE(ReadRecord<SOnlineStatus>(m).url, "11001");
        }
    }

    // Alice asks for everybody's presence: the answer comes to her alone.
    ASSERT_TRUE(bob->WaitForMessage(OnlineStatus, 5000));
    size_t bobMark = bob->Count(OnlineStatus);
    SOnlineStatusRequest request;
    request.dialNumber = 201;
    request.url = 11001;
    size_t aliceMark = alice->Count();
    ASSERT_TRUE(alice->SendRecord(request));
    ASSERT_TRUE(alice->WaitForRecord<SOnlineStatus>(
        status, 5000, [](const SOnlineStatus& r) { return r.url == "11002" && r.online == 1; }, aliceMark));
    // Bob's console drops out without a word: the others see its user offline.
    aliceMark = alice->Count();
    bob->Close();
    ASSERT_TRUE(alice->WaitForRecord<SOnlineStatus>(
        status, 10000, [](const SOnlineStatus& r) { return r.url == "11002"; }, aliceMark));
    EXPECT_EQ(status.online, 0);
    EXPECT_EQ(status.loggedIn, 0);
    EXPECT_EQ(bob->Count(OnlineStatus), bobMark);

    // A console that logs in now sees Bob offline in its presence rows.
    std::unique_ptr<CScriptedConsole> carol = site.LogIn("204");
    ASSERT_TRUE(carol);
    ASSERT_TRUE(carol->WaitForRecord<SOnlineStatus>(status, 5000,
                                                    [](const SOnlineStatus& r) { return r.url == "11002"; }));
    EXPECT_EQ(status.online, 0);
}

TEST_F(E2ETest, ConferenceAnswerGoesToTheConsoleThatAsked)
{
    std::unique_ptr<CScriptedConsole> alice = site.LogIn("201");
    std::unique_ptr<CScriptedConsole> bob = site.LogIn("202");
    ASSERT_TRUE(alice && bob);
    SConferencedCallsInfo request;
    request.extension = 11002;
    ASSERT_TRUE(alice->SendRecord(request));
    SConferencedCallsInfoResponse response;
    ASSERT_TRUE(alice->WaitForRecord(response, 5000));
    EXPECT_EQ(response.first, -1);
    EXPECT_EQ(response.second, -1);
    EXPECT_EQ(bob->Count(ConferencedCallsInfoResponse), 0u);
}
