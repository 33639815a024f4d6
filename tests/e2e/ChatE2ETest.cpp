// Chat, typing and presence between consoles, each under its own user; a console that leaves is
// shown offline to the others; conference and presence answers go to the console that asked. A
// chat or presence flood is refused to its sender: a console that reads slowly, or not at all,
// stays connected through another user's flood.
#include "E2ESupport.h"

#include "ProcessFigures.h"
#include "WireCodec.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ConsoleProtocol;

namespace
{
using Clock = std::chrono::steady_clock;

SPrivateMessage Text(int from, int to, const std::string& text)
{
    SPrivateMessage chat;
    chat.sender = from;
    chat.receiver = to;
    chat.text = text.c_str();
    return chat;
}

size_t CountOf(const std::vector<CNetMessage>& messages, long lId)
{
    return static_cast<size_t>(std::count_if(messages.begin(), messages.end(),
                                             [lId](const CNetMessage& m) { return m.GetId() == lId; }));
}

// A typing notice that a console sends itself: once it is back, everything the console sent
// before it has been handled and the answers are in.
bool SendMarker(CScriptedConsole& console, int ownUrl)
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

// A console that takes what the server sends a little at a time: a plain socket with a small
// receive buffer that the test reads between the steps of a flood. Its messages are cut by their
// structure and counted by id.
class CSlowConsole
{
public:
    ~CSlowConsole()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    // Connects, logs in as the user and reads until the login is answered.
    bool LogIn(int port, const CSiteUser& user)
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        const int nReceiveBuffer = 4096;
        setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &nReceiveBuffer, sizeof nReceiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return false;
        SUserJoin join;
        join.version = "7.31.1";
        join.extension = user.extension.c_str();
        join.password = user.password.c_str();
        CNetMessage message(join.kId);
        Write(message, join);
        CNetMessageBytes bytes = EncodeNetMessage(message);
        std::string wire(bytes->begin(), bytes->end());
        wire += "\x07\x07\x07";
        if (send(m_fd, wire.data(), wire.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(wire.size()))
            return false;
        return ReadUntil([this] { return Count(ServerProvisioningData) > 0; }, 10000);
    }
    // Reads at most nBytes of what waits, without waiting; false once the stream has ended.
    bool ReadSome(size_t nBytes)
    {
        std::vector<BYTE> chunk(nBytes);
        const ssize_t n = recv(m_fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            m_bEnded = true;
        if (n > 0)
            Take(chunk.data(), static_cast<size_t>(n));
        return !m_bEnded;
    }
    // Reads as fast as the server sends until the condition holds; false when it did not within
    // the time or the stream ended.
    bool ReadUntil(const std::function<bool()>& condition, int timeoutMs)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!condition())
        {
            pollfd waiting{m_fd, POLLIN, 0};
            if (m_bEnded || Clock::now() > deadline || poll(&waiting, 1, 100) < 0 || !ReadSome(64 * 1024))
                return false;
        }
        return true;
    }
    size_t Count(long lId) const
    {
        auto it = m_counts.find(lId);
        return it == m_counts.end() ? 0 : it->second;
    }
    size_t BytesRead() const { return m_nBytesRead; }
    bool HasEnded() const { return m_bEnded; }

private:
    void Take(const BYTE* pData, size_t nBytes)
    {
        m_nBytesRead += nBytes;
        m_buffer.insert(m_buffer.end(), pData, pData + nBytes);
        size_t offset = 0;
        while (offset < m_buffer.size() &&
               m_scanner.Scan(m_buffer.data() + offset, m_buffer.size() - offset) ==
                   CWireMessageScanner::Complete)
        {
            int32_t nId = 0;
            memcpy(&nId, m_buffer.data() + offset, sizeof nId);
            ++m_counts[nId];
            offset += m_scanner.GetMessageLength();
            m_scanner.Reset();
        }
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(offset));
    }

    int m_fd = -1;
    bool m_bEnded = false;
    size_t m_nBytesRead = 0;
    std::vector<BYTE> m_buffer;
    CWireMessageScanner m_scanner{false};
    std::map<long, size_t> m_counts;
};

// The site with chat hardly paced, so that a flood reaches what piles up for its receiver.
class ChatFloodE2ETest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        site.environment["HALVENDRIX_CONSOLE_LIMITS"] =
            "chatTextsPerSecond=1000000,chatTextBurst=1000000,"
            "chatBytesPerSecond=1000000000,chatByteBurst=1000000000";
        ASSERT_TRUE(site.Start()) << site.Log();
    }
    CSiteUnderTest site;
};
} // namespace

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

// One user floods a console that reads a few kilobytes for every text sent, at the limits the
// program runs with: the texts over the user's pace are refused to the sender (not echoed), the
// console stays connected and gets every text its sender saw echoed, and the flood writes a few
// lines. The bytes a second to the console, the refusals and the log's growth go to the output.
TEST_F(E2ETest, AChatFloodIsRefusedToItsSenderWhileASlowConsoleStaysConnected)
{
    std::unique_ptr<CScriptedConsole> sender = site.LogIn("201");
    ASSERT_TRUE(sender);
    CSlowConsole receiver;
    ASSERT_TRUE(receiver.LogIn(site.serverPort, SiteUser("202")));
    const std::string logs = site.root / "opt/halvendrix/Logs/Communication Manager";
    ASSERT_TRUE(site.LogFlushed());
    const long long logBefore = FolderBytes(logs);
    const int nLinesBefore = site.CountInLog("over its chat pace");
    const size_t nBytesBefore = receiver.BytesRead();

    const int nTexts = 400;
    const std::string longest(64 * 1024, 'f');
    const auto start = Clock::now();
    for (int i = 0; i < nTexts; ++i)
    {
        ASSERT_TRUE(sender->SendRecord(Text(11001, 11002, longest)));
        EXPECT_TRUE(receiver.ReadSome(4096)) << "the slow console was disconnected at text " << i;
    }
    ASSERT_TRUE(SendMarker(*sender, 11001));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const size_t nBytesDuring = receiver.BytesRead() - nBytesBefore;
    const size_t nEchoed = sender->Count(PrivateMessage);
    EXPECT_GT(nEchoed, 0u);
    EXPECT_LT(nEchoed, static_cast<size_t>(nTexts)) << "the flood is refused to its sender";

    EXPECT_TRUE(receiver.ReadUntil([&] { return receiver.Count(PrivateMessage) >= nEchoed; }, 30000));
    EXPECT_EQ(receiver.Count(PrivateMessage), nEchoed) << "every echoed text, and only those";
    EXPECT_FALSE(receiver.HasEnded());
    EXPECT_TRUE(sender->IsConnected());
    ASSERT_TRUE(site.LogFlushed());
    const long long logGrowth = FolderBytes(logs) - logBefore;
    EXPECT_EQ(site.CountInLog("over its chat pace"), nLinesBefore + 1);
    EXPECT_LT(logGrowth, 8 * 1024) << "a few lines";
    printf("chat flood: %d texts of 64 KiB in %.2f s, %zu relayed, %zu refused; %.0f bytes/s to the slow "
           "console; log grew by %lld bytes; daemon memory %ld KiB\n",
           nTexts, seconds, nEchoed, nTexts - nEchoed, static_cast<double>(nBytesDuring) / seconds, logGrowth,
           ProcStatusNumber(site.daemon->Pid(), "VmRSS"));
}

// A console that stops reading while another user floods it with more than its whole outbound
// queue holds, the pace open: what would pile up for it past its share for chat is refused to the
// sender, so it is never disconnected for it; the others keep receiving, and once it reads again
// it gets every text that was echoed.
TEST_F(ChatFloodE2ETest, AConsoleThatStopsReadingStaysConnectedThroughAnotherUsersChatFlood)
{
    auto stalled = std::make_unique<CScriptedConsole>();
    stalled->SetReceiveBufferSize(4096);
    ASSERT_TRUE(stalled->Connect("127.0.0.1", site.serverPort));
    ASSERT_EQ(stalled->Login("201", SiteUser("201").password.c_str()), ServerProvisioningData);
    ASSERT_TRUE(stalled->WaitForMessage(InitialLoadFinished, 20000));
    std::unique_ptr<CScriptedConsole> reader = site.LogIn("202");
    std::unique_ptr<CScriptedConsole> talker = site.LogIn("204");
    ASSERT_TRUE(reader && talker);
    stalled->SetReading(false);

    const int nTexts = 200; // 13 MB, past the 8 MiB a console's queue holds
    const std::string longest(64 * 1024, 'x');
    for (int i = 0; i < nTexts; ++i)
        ASSERT_TRUE(talker->SendRecord(Text(11004, 11001, longest)));
    ASSERT_TRUE(SendMarker(*talker, 11004));
    const size_t nEchoed = talker->Count(PrivateMessage);
    EXPECT_GT(nEchoed, 0u);
    EXPECT_LT(nEchoed, static_cast<size_t>(nTexts));
    EXPECT_FALSE(stalled->HasEnded());

    // The others still receive everything.
    size_t mark = reader->Count();
    ASSERT_TRUE(site.sim.IncomingCall(12, "202", "5550100", "Bob"));
    SCallerId callerId;
    ASSERT_TRUE(reader->WaitForRecord(callerId, 10000, {}, mark));
    EXPECT_EQ(callerId.name, "Bob");
    SCallerId alsoThere;
    ASSERT_TRUE(talker->WaitForRecord(alsoThere, 10000));

    stalled->SetReading(true);
    EXPECT_TRUE(stalled->WaitUntil([&](const std::vector<CNetMessage>& messages)
                                   { return CountOf(messages, PrivateMessage) >= nEchoed; },
                                   30000));
    EXPECT_EQ(stalled->Count(PrivateMessage), nEchoed);
    EXPECT_TRUE(stalled->WaitForRecord(alsoThere, 10000)) << "the call's news reached it after its chat";
    EXPECT_TRUE(stalled->IsConnected());
    ASSERT_TRUE(site.LogFlushed());
    EXPECT_EQ(site.CountInLog("does not read"), 0);
    EXPECT_GE(site.CountInLog("the console of 11001 is behind"), 1);
}

// One user changes its presence as fast as it can while a console reads a few kilobytes between
// its changes, at the limits the program runs with: the changes over the user's pace are dropped
// (the sender hears of them no more than the others), the slow console stays connected and gets
// every change that went out, and the flood writes one line of them.
TEST_F(E2ETest, APresenceFloodIsDroppedWhileASlowConsoleStaysConnected)
{
    std::unique_ptr<CScriptedConsole> flooder = site.LogIn("201");
    ASSERT_TRUE(flooder);
    CSlowConsole receiver;
    ASSERT_TRUE(receiver.LogIn(site.serverPort, SiteUser("202")));
    ASSERT_TRUE(SendMarker(*flooder, 11001));
    const size_t nFlooderBefore = flooder->Count(OnlineStatus);
    const size_t nReceiverBefore = receiver.Count(OnlineStatus);
    const int nLinesBefore = site.CountInLog("over its presence pace");

    const int nChanges = 1000; // the refusals stay below what disconnects a flooder
    for (int i = 0; i < nChanges; ++i)
    {
        SOnlineStatusNotification change;
        change.url = "11001";
        change.online = i % 2;
        ASSERT_TRUE(flooder->SendRecord(change));
        EXPECT_TRUE(receiver.ReadSome(4096)) << "the slow console was disconnected at change " << i;
    }
    ASSERT_TRUE(SendMarker(*flooder, 11001));
    const size_t nSentOut = flooder->Count(OnlineStatus) - nFlooderBefore;
    EXPECT_GT(nSentOut, 0u);
    EXPECT_LT(nSentOut, static_cast<size_t>(nChanges) / 10) << "the flood is dropped";

    EXPECT_TRUE(receiver.ReadUntil([&] { return receiver.Count(OnlineStatus) - nReceiverBefore >= nSentOut; },
                                   30000));
    EXPECT_EQ(receiver.Count(OnlineStatus) - nReceiverBefore, nSentOut)
        << "every change that went out, and only those";
    EXPECT_FALSE(receiver.HasEnded());
    EXPECT_TRUE(flooder->IsConnected());
    ASSERT_TRUE(site.LogFlushed());
    EXPECT_EQ(site.CountInLog("over its presence pace"), nLinesBefore + 1);
}
