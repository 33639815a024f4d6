// Chat and presence between consoles under load: each user's texts, their bytes, its typing
// notices and its presence changes have an allowance of their own that every login of the user
// draws on; what goes over it, or what would pile up for a console that is behind, is refused to
// the sender and never queued, so a console is never disconnected for another user's chat or
// presence; a console behind gets the presence it missed once it catches up. A console of a listed
// older version logs in with a line a minute, however many such logins come.
#include "CScriptedConsole.h"
#include "ChatPace.h"
#include "NetServer.h"
#include "NetServerTestSupport.h"
#include "SiteState.h"

#include <algorithm>
#include <string>

using namespace ConsoleProtocol;

// The allowances on their own, on a clock of the test's.
TEST(ChatPaceTest, TextsTheirBytesAndNoticesArePacedPerUser)
{
    using ENotice = CChatPace::ENotice;
    CChatPace pace;
    CChatPaceSettings settings;
    settings.nTextsPerSecond = 2;
    settings.nTextBurst = 3;
    settings.nBytesPerSecond = 1000;
    settings.nByteBurst = 2500;
    settings.nTypingPerSecond = 1;
    settings.nTypingBurst = 2;
    settings.nPresencePerSecond = 1;
    settings.nPresenceBurst = 3;
    pace.SetSettings(settings);
    int64_t now = 1000000;

    EXPECT_TRUE(pace.TakeText(1, 1000, now));
    EXPECT_TRUE(pace.TakeText(1, 1000, now));
    EXPECT_FALSE(pace.HasRoomForText(1, 1000, now));
    EXPECT_FALSE(pace.TakeText(1, 1000, now)) << "over the bytes";
    EXPECT_TRUE(pace.HasRoomForText(1, 400, now));
    EXPECT_TRUE(pace.TakeText(1, 400, now)) << "the refused text spent nothing";
    EXPECT_FALSE(pace.HasRoomForText(1, 1, now));
    EXPECT_FALSE(pace.TakeText(1, 1, now)) << "over the texts";
    EXPECT_TRUE(pace.TakeText(2, 2500, now)) << "another user has its own";
    // Typing notices do not spend texts, nor texts typing notices.
    EXPECT_TRUE(pace.TakeNotice(ENotice::Typing, 1, now));
    EXPECT_TRUE(pace.HasRoomForNotice(ENotice::Typing, 1, now));
    EXPECT_TRUE(pace.TakeNotice(ENotice::Typing, 1, now));
    EXPECT_FALSE(pace.TakeNotice(ENotice::Typing, 1, now));
    EXPECT_TRUE(pace.TakeNotice(ENotice::Typing, 2, now));
    // Presence changes have their own: neither typing nor texts spent them, nor they those.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(pace.TakeNotice(ENotice::Presence, 1, now)) << i;
    EXPECT_FALSE(pace.HasRoomForNotice(ENotice::Presence, 1, now));
    EXPECT_FALSE(pace.TakeNotice(ENotice::Presence, 1, now));
    EXPECT_TRUE(pace.TakeNotice(ENotice::Presence, 2, now)) << "another user has its own";
    EXPECT_FALSE(pace.HasRoomForNotice(ENotice::Typing, 1, now));

    // A second gives back two texts and a thousand bytes.
    now += 1000;
    EXPECT_TRUE(pace.TakeText(1, 1000, now));
    EXPECT_FALSE(pace.TakeText(1, 200, now));
    EXPECT_TRUE(pace.TakeNotice(ENotice::Typing, 1, now));
    EXPECT_TRUE(pace.TakeNotice(ENotice::Presence, 1, now));
    EXPECT_FALSE(pace.TakeNotice(ENotice::Presence, 1, now)) << "one change a second";

    // A text longer than the burst costs the whole burst: it passes after a quiet spell only.
    now += 60000;
    EXPECT_TRUE(pace.TakeText(1, 100000, now));
    EXPECT_FALSE(pace.TakeText(1, 1, now));

    // Without a rate nothing is paced.
    settings.nTextsPerSecond = settings.nBytesPerSecond = settings.nTypingPerSecond = 0;
    settings.nPresencePerSecond = 0;
    pace.SetSettings(settings);
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(pace.TakeText(1, 1000000, now) && pace.TakeNotice(ENotice::Typing, 1, now) &&
                    pace.TakeNotice(ENotice::Presence, 1, now));
}

namespace
{
class ChatTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ProcessRoot();
        CNetServerSocket::SetSettings(CNetConnectionSettings());
        site.SetResources({ResourceEntry("Reception", "11001", "201", RT_LEXT),
                           ResourceEntry("Sales", "11002", "202", RT_LEXT),
                           ResourceEntry("Desk", "11004", "12345", RT_LEXT)});
        server = std::make_unique<CNetServer>(TestPermissions(), TestParts());
        server->SetSiteState(&site);
        ASSERT_TRUE(server->StartListening(0));
    }
    void TearDown() override
    {
        server.reset();
        CNetServerSocket::SetSettings(CNetConnectionSettings());
    }

    void SetLimits(const std::function<void(CNetServerSettings&)>& change)
    {
        CNetServerSettings settings = server->GetSettings();
        change(settings);
        server->SetSettings(settings);
    }

    std::unique_ptr<CScriptedConsole> LoggedIn(const char* extension, const char* password,
                                               int nReceiveBuffer = 0, const char* version = kVersion)
    {
        auto console = std::make_unique<CScriptedConsole>();
        if (nReceiveBuffer > 0)
            console->SetReceiveBufferSize(nReceiveBuffer);
        EXPECT_TRUE(console->Connect("127.0.0.1", server->GetListeningPort()));
        if (console->Login(extension, password, version) != ServerProvisioningData)
        {
            ADD_FAILURE() << "the login of " << extension << " was not accepted";
            return nullptr;
        }
        return console;
    }

    static SPrivateMessage Text(int from, int to, const std::string& text)
    {
        SPrivateMessage chat;
        chat.sender = from;
        chat.receiver = to;
        chat.text = text.c_str();
        return chat;
    }
    // A typing notice that the console sends itself: once it arrives, everything the console sent
    // before it has been handled and its answers are in.
    static bool SendMarker(CScriptedConsole& console, int ownUrl)
    {
        const size_t before = console.Count(TypingNotification);
        STypingNotification typing;
        typing.sender = ownUrl;
        typing.receiver = ownUrl;
        return console.SendRecord(typing) &&
               console.WaitUntil([&](const std::vector<CNetMessage>& messages)
                                 { return CountOf(messages, TypingNotification) > before; },
                                 10000);
    }
    static size_t CountOf(const std::vector<CNetMessage>& messages, long lId)
    {
        return static_cast<size_t>(std::count_if(messages.begin(), messages.end(),
                                                 [lId](const CNetMessage& m) { return m.GetId() == lId; }));
    }
    static std::vector<std::string> Texts(const CScriptedConsole& console)
    {
        std::vector<std::string> texts;
        for (const CNetMessage& message : console.Messages())
            if (message.GetId() == PrivateMessage)
            {
                SPrivateMessageRelay relay;
                Read(message, relay);
                texts.push_back(relay.text.str());
            }
        return texts;
    }
    static SOnlineStatusNotification Presence(int url, int online)
    {
        SOnlineStatusNotification change;
        change.url.Format("%d", url);
        change.online = online;
        return change;
    }
    // The presence of the user as each OnlineStatus the console got since message from told it.
    static std::vector<int> PresenceSeen(const std::vector<CNetMessage>& messages, int url, size_t from = 0)
    {
        std::vector<int> seen;
        for (size_t i = from; i < messages.size(); ++i)
            if (messages[i].GetId() == OnlineStatus)
            {
                SOnlineStatus status;
                Read(messages[i], status);
                if (std::atoi(status.url.GetString()) == url)
                    seen.push_back(status.online);
            }
        return seen;
    }
    static int CountInLog(const std::string& text)
    {
        const std::string log = ReadProcessLog();
        int count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }

    CSiteState site;
    std::unique_ptr<CNetServer> server;
};

// The relay of a text as it reaches a console.
size_t RelayBytes(const std::string& text)
{
    SPrivateMessageRelay relay;
    relay.sender = 11001;
    relay.receiver = 11002;
    relay.text = text.c_str();
    return EncodeNetMessage(CNetServer::BuildMessage(relay))->size();
}
} // namespace

// The bytes allow three texts and hardly refill: the fourth and fifth are refused, and so is the
// text of a new login of the same user, while another user chats on. Each refused text goes back to
// its sender, as much of it as a relay would carry, so that it can be sent again.
TEST_F(ChatTest, EveryLoginOfAUserDrawsOnTheSameChatAllowance)
{
    const std::string text(100, 't');
    SetLimits(
        [&](CNetServerSettings& s)
        {
            s.nChatTextsPerSecond = s.nChatTextBurst = 1000;
            s.nChatBytesPerSecond = 1;
            s.nChatByteBurst = static_cast<unsigned>(3 * RelayBytes("0" + text));
        });
    std::unique_ptr<CScriptedConsole> reception = LoggedIn("201", "secret");
    std::unique_ptr<CScriptedConsole> sales = LoggedIn("202", "pass202");
    ASSERT_TRUE(reception && sales);
    const int nLinesBefore = CountInLog("over its chat pace");

    // The last is longer than a relay carries.
    const std::string longer = "4" + std::string(70 * 1024, 'l');
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(reception->SendRecord(Text(11001, 11002, std::to_string(i) + text)));
    ASSERT_TRUE(reception->SendRecord(Text(11001, 11002, longer)));
    ASSERT_TRUE(SendMarker(*reception, 11001));
    ASSERT_TRUE(SendMarker(*sales, 11002));
    const std::vector<std::string> expected = {"0" + text, "1" + text, "2" + text};
    EXPECT_EQ(Texts(*sales), expected);
    EXPECT_EQ(Texts(*reception), expected) << "only what was relayed is echoed";
    // The sender is told that the two were not sent, to whom, why, when it may send again, and
    // what they said.
    ASSERT_EQ(reception->Count(PrivateMessageNotSent), 2u);
    std::vector<std::string> refused;
    for (const CNetMessage& message : reception->Messages())
        if (message.GetId() == PrivateMessageNotSent)
        {
            SPrivateMessageNotSent notSent;
            Read(message, notSent);
            EXPECT_EQ(notSent.receiver, 11002);
            EXPECT_EQ(notSent.reason, static_cast<int32_t>(EChatNotSentReason::OverPace));
            EXPECT_GE(notSent.retryAfterSeconds, 1);
            ASSERT_TRUE(notSent.text.has_value());
            refused.push_back(notSent.text->str());
        }
    const std::vector<std::string> expectedRefused = {"3" + text, longer.substr(0, 64 * 1024)};
    EXPECT_EQ(refused, expectedRefused);
    EXPECT_EQ(sales->Count(PrivateMessageNotSent), 0u);

    // Logging in again brings no fresh allowance.
    std::unique_ptr<CScriptedConsole> again = LoggedIn("201", "secret");
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->SendRecord(Text(11001, 11002, "again")));
    ASSERT_TRUE(SendMarker(*again, 11001));
    ASSERT_TRUE(SendMarker(*sales, 11002));
    EXPECT_EQ(Texts(*sales), expected);
    EXPECT_TRUE(Texts(*again).empty());

    // The other user's own allowance is whole.
    ASSERT_TRUE(sales->SendRecord(Text(11002, 11001, "answer")));
    SPrivateMessageRelay answer;
    ASSERT_TRUE(again->WaitForRecord(answer, 5000));
    EXPECT_EQ(answer.text, "answer");
    EXPECT_EQ(CountInLog("over its chat pace") - nLinesBefore, 1) << "one line a minute for the user";
    EXPECT_TRUE(sales->IsConnected() && again->IsConnected());
}

// Typing notices are paced on their own: a flood of them is refused while a text goes through.
TEST_F(ChatTest, TypingNoticesHaveAnAllowanceOfTheirOwn)
{
    SetLimits(
        [](CNetServerSettings& s)
        {
            s.nTypingPerSecond = 1;
            s.nTypingBurst = 3;
        });
    std::unique_ptr<CScriptedConsole> reception = LoggedIn("201", "secret");
    std::unique_ptr<CScriptedConsole> sales = LoggedIn("202", "pass202");
    ASSERT_TRUE(reception && sales);
    // The start and the end of typing, again and again.
    const int nSent = 50;
    STypingNotification typing;
    typing.sender = 11001;
    typing.receiver = 11002;
    SEndOfTypingNotification ended;
    ended.sender = 11001;
    ended.receiver = 11002;
    for (int i = 0; i < nSent / 2; ++i)
        ASSERT_TRUE(reception->SendRecord(typing) && reception->SendRecord(ended));
    ASSERT_TRUE(reception->SendRecord(Text(11001, 11002, "done")));
    SPrivateMessageRelay done;
    ASSERT_TRUE(sales->WaitForRecord(done, 5000));
    EXPECT_EQ(done.text, "done");
    const size_t nRelayed = sales->Count(TypingNotification) + sales->Count(EndOfTypingNotification);
    EXPECT_GE(nRelayed, 3u);
    EXPECT_LT(nRelayed, static_cast<size_t>(nSent) / 2) << "a burst and a notice a second pass";
    EXPECT_GE(CountInLog("over its typing pace"), 1);
}

// A console that stops reading while another user floods it with the longest texts: what would
// pile up for it past its share for chat is refused to the sender, so its queue never reaches the
// bound that disconnects it. Once it reads again it gets every text its sender saw echoed.
TEST_F(ChatTest, AConsoleThatDoesNotReadIsNeverCutForAnotherUsersChat)
{
    CNetConnectionSettings connection;
    connection.nChatShareBytes = 256 * 1024;
    CNetServerSocket::SetSettings(connection);
    SetLimits(
        [](CNetServerSettings& s)
        {
            s.nChatTextsPerSecond = s.nChatTextBurst = 1000000;
            s.nChatBytesPerSecond = s.nChatByteBurst = 1u << 30;
        });
    std::unique_ptr<CScriptedConsole> stalled = LoggedIn("202", "pass202", 4096);
    std::unique_ptr<CScriptedConsole> talker = LoggedIn("201", "secret");
    ASSERT_TRUE(stalled && talker);
    stalled->SetReading(false);
    const int nBehindBefore = CountInLog("the console of 11002 is behind");
    const int nDroppedBefore = CountInLog("does not read");

    // More than the whole outbound queue of a console (8 MiB) in texts of 64 KiB.
    const int nTexts = 160;
    const std::string longest(64 * 1024, 'x');
    for (int i = 0; i < nTexts; ++i)
        ASSERT_TRUE(talker->SendRecord(Text(11001, 11002, longest)));
    ASSERT_TRUE(SendMarker(*talker, 11001));
    const size_t nEchoed = talker->Count(PrivateMessage);
    EXPECT_GT(nEchoed, 0u);
    EXPECT_LT(nEchoed, static_cast<size_t>(nTexts)) << "the rest was refused to the sender";
    EXPECT_FALSE(stalled->HasEnded());
    // The sender is told, a few times a second at most however many were refused.
    SPrivateMessageNotSent notSent;
    ASSERT_TRUE(talker->WaitForRecord(notSent, 5000));
    EXPECT_EQ(notSent.receiver, 11002);
    EXPECT_EQ(notSent.reason, static_cast<int32_t>(EChatNotSentReason::AddresseeBehind));
    EXPECT_GE(notSent.retryAfterSeconds, 1);
    EXPECT_EQ(notSent.text, CString(longest.c_str())) << "the refused text, to be sent again";
    EXPECT_LT(talker->Count(PrivateMessageNotSent), static_cast<size_t>(nTexts) - nEchoed)
        << "not a notice for each refused text";

    stalled->SetReading(true);
    EXPECT_TRUE(stalled->WaitUntil([&](const std::vector<CNetMessage>& messages)
                                   { return CountOf(messages, PrivateMessage) >= nEchoed; },
                                   20000));
    EXPECT_EQ(stalled->Count(PrivateMessage), nEchoed);
    ASSERT_TRUE(SendMarker(*stalled, 11002));
    EXPECT_TRUE(stalled->IsConnected());
    EXPECT_EQ(CountInLog("the console of 11002 is behind") - nBehindBefore, 1);
    EXPECT_EQ(CountInLog("does not read"), nDroppedBefore);
}

// Logins that name a version the software support file lists (7.30.x here) write one line a
// minute for their address, not a line for each login and each listed version.
TEST_F(ChatTest, LoginsOfAListedVersionWriteALineAMinute)
{
    SetLimits([](CNetServerSettings& s) { s.nLoginUserBurst = 1000; });
    const int nLinesBefore = CountInLog("A console of version 7.30.4");
    const int nDetailBefore = CountInLog("sIt->m_nVersion");
    for (int i = 0; i < 30; ++i)
    {
        std::unique_ptr<CScriptedConsole> console = LoggedIn("201", "secret", 0, "7.30.4");
        ASSERT_TRUE(console);
        console->Close();
    }
    EXPECT_EQ(CountInLog("A console of version 7.30.4"), nLinesBefore + 1);
    EXPECT_EQ(CountInLog("sIt->m_nVersion"), nDetailBefore) << "the listed versions are detail";
}

// Texts far over the pace are refused before they are read and count towards a flood, as commands
// do: a console that goes on after its refusals is disconnected with one line, and its user's next
// login is held back.
TEST_F(ChatTest, AConsoleThatGoesOnChattingFarOverItsPaceIsDisconnected)
{
    CNetConnectionSettings connection;
    connection.nFloodRefusals = 50;
    connection.nFloodForgivenPerSecond = 0;
    CNetServerSocket::SetSettings(connection);
    SetLimits(
        [](CNetServerSettings& s)
        {
            s.nChatTextsPerSecond = 1;
            s.nChatTextBurst = 1;
        });
    std::unique_ptr<CScriptedConsole> reception = LoggedIn("201", "secret");
    std::unique_ptr<CScriptedConsole> sales = LoggedIn("202", "pass202");
    ASSERT_TRUE(reception && sales);
    for (int i = 0; i < 200 && reception->IsConnected(); ++i)
        reception->SendRecord(Text(11001, 11002, "again and again"));
    EXPECT_TRUE(reception->WaitForEnd(10000));
    EXPECT_LT(sales->Count(PrivateMessage), 5u);
    EXPECT_EQ(CountInLog("went on sending chat far over its pace: 51 refused"), 1);
    auto again = std::make_unique<CScriptedConsole>();
    ASSERT_TRUE(again->Connect("127.0.0.1", server->GetListeningPort()));
    EXPECT_EQ(again->Login("201", "secret", kVersion), JoinDeniedTimedDisconnectInProgress);
    SJoinDeniedTimedDisconnectInProgress denied;
    ASSERT_TRUE(again->WaitForRecord(denied, 5000));
    EXPECT_EQ(denied.reason, static_cast<int32_t>(EJoinDeniedReason::HeldAfterFlood)) << "the console is told why";
    EXPECT_GE(denied.timeoutSeconds, 1) << "and when to come back";
    EXPECT_TRUE(sales->IsConnected());
}

// Presence changes are paced per user: a flood of them is dropped before any console hears of it,
// with a line a minute, while another user's own allowance is whole. A change that repeats the
// user's presence goes back to its sender alone.
TEST_F(ChatTest, PresenceChangesArePacedAndARepeatGoesBackToItsSenderAlone)
{
    SetLimits(
        [](CNetServerSettings& s)
        {
            s.nPresencePerSecond = 1;
            s.nPresenceBurst = 4;
        });
    std::unique_ptr<CScriptedConsole> reception = LoggedIn("201", "secret");
    std::unique_ptr<CScriptedConsole> sales = LoggedIn("202", "pass202");
    ASSERT_TRUE(reception && sales);
    ASSERT_TRUE(SendMarker(*reception, 11001) && SendMarker(*sales, 11002));
    size_t receptionMark = reception->Count();
    size_t salesMark = sales->Count();
    const int nLinesBefore = CountInLog("over its presence pace");

    // Online and offline again and again: each is a change.
    const int nSent = 60;
    for (int i = 0; i < nSent; ++i)
        ASSERT_TRUE(reception->SendRecord(Presence(11001, (i + 1) % 2)));
    ASSERT_TRUE(SendMarker(*reception, 11001) && SendMarker(*sales, 11002));
    const std::vector<int> seen = PresenceSeen(sales->Messages(), 11001, salesMark);
    EXPECT_GE(seen.size(), 4u) << "the burst passes";
    EXPECT_LT(seen.size(), static_cast<size_t>(nSent) / 2) << "the rest is dropped";
    EXPECT_EQ(PresenceSeen(reception->Messages(), 11001, receptionMark), seen) << "its sender hears the same";
    EXPECT_EQ(CountInLog("over its presence pace") - nLinesBefore, 1) << "one line a minute for the user";
    EXPECT_TRUE(reception->IsConnected());

    // Sales: available, available again (a repeat), then unavailable.
    receptionMark = reception->Count();
    salesMark = sales->Count();
    for (int online : {1, 1, 0})
        ASSERT_TRUE(sales->SendRecord(Presence(11002, online)));
    ASSERT_TRUE(reception->WaitUntil([&](const std::vector<CNetMessage>& messages)
                                     { return PresenceSeen(messages, 11002, receptionMark).size() >= 2; },
                                     5000));
    ASSERT_TRUE(SendMarker(*sales, 11002) && SendMarker(*reception, 11001));
    EXPECT_EQ(PresenceSeen(reception->Messages(), 11002, receptionMark), (std::vector<int>{1, 0}));
    EXPECT_EQ(PresenceSeen(sales->Messages(), 11002, salesMark), (std::vector<int>{1, 1, 0}));
}

// A console that stops reading while another user changes presence as fast as it can, the pace
// open: past its share for chat it gets no more of them, so its queue never reaches the bound that
// disconnects it. Once it reads again it gets the presence of every user as it is then, a change
// of a third user made while it was behind among it.
TEST_F(ChatTest, AConsoleThatDoesNotReadIsNeverCutForAnotherUsersPresenceAndCatchesUp)
{
    CNetConnectionSettings connection;
    connection.nMaxQueuedBytes = 64 * 1024;
    connection.nChatShareBytes = 8 * 1024;
    CNetServerSocket::SetSettings(connection);
    SetLimits([](CNetServerSettings& s) { s.nPresencePerSecond = s.nPresenceBurst = 1000000; });
    std::unique_ptr<CScriptedConsole> stalled = LoggedIn("202", "pass202", 4096);
    std::unique_ptr<CScriptedConsole> talker = LoggedIn("201", "secret");
    std::unique_ptr<CScriptedConsole> desk = LoggedIn("12345", "five");
    ASSERT_TRUE(stalled && talker && desk);
    ASSERT_TRUE(SendMarker(*stalled, 11002));
    const size_t stalledMark = stalled->Count();
    stalled->SetReading(false);
    const int nDroppedBefore = CountInLog("does not read");
    const int nBehindBefore = CountInLog("consoles are behind with what they are sent");

    // Changes until the stalled console is behind, then as many again: far more than the bound
    // holds. Each batch ends available.
    const int nBatch = 5000;
    int nSent = 0;
    int nBatchesBehind = 0;
    while (nBatchesBehind < 2 && nSent < 100 * nBatch)
    {
        for (int i = 0; i < nBatch; ++i, ++nSent)
            ASSERT_TRUE(talker->SendRecord(Presence(11001, i % 2)));
        ASSERT_TRUE(SendMarker(*talker, 11001));
        if (CountInLog("consoles are behind with what they are sent") > nBehindBefore)
            ++nBatchesBehind;
    }
    ASSERT_EQ(nBatchesBehind, 2) << "the flood reached the stalled console's share";
    ASSERT_TRUE(desk->SendRecord(Presence(11004, 1)));
    ASSERT_TRUE(SendMarker(*desk, 11004));
    EXPECT_FALSE(stalled->HasEnded());

    stalled->SetReading(true);
    // It reads what its socket's buffers took before it fell behind, tens of thousands of changes:
    // each look goes on from where the last one ended.
    size_t scanned = stalledMark;
    EXPECT_TRUE(stalled->WaitUntil(
        [&](const std::vector<CNetMessage>& messages)
        {
            const bool seen = !PresenceSeen(messages, 11004, scanned).empty();
            scanned = messages.size();
            return seen;
        },
        60000));
    EXPECT_EQ(PresenceSeen(stalled->Messages(), 11004, stalledMark), std::vector<int>{1});
    const std::vector<int> seen = PresenceSeen(stalled->Messages(), 11001, stalledMark);
    ASSERT_FALSE(seen.empty());
    EXPECT_LT(seen.size() + nBatch / 2, static_cast<size_t>(nSent))
        << "what it missed came once, as it is now";
    EXPECT_EQ(seen.back(), 1);
    ASSERT_TRUE(SendMarker(*stalled, 11002));
    EXPECT_TRUE(stalled->IsConnected() && talker->IsConnected());
    EXPECT_EQ(CountInLog("does not read"), nDroppedBefore);
}
