// One console connection on a real server over loopback: messages cut from the byte stream in
// every way a stream can arrive, values that contain the trailer's bytes, input that cannot be a
// message (each ends only that console's connection while the server keeps serving the others),
// the transport's own messages, large replies, and who may send what before logging in.
#include "NetServerTestSupport.h"

#include "ConsoleProtocol.h"
#include "Logger.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ConsoleProtocol;

namespace
{
using Bytes = std::vector<uint8_t>;

CQWDMessage Chat(const std::string& text, int sender = 11001)
{
    SPrivateMessage chat;
    chat.sender = sender;
    chat.receiver = 11002;
    chat.text = text;
    CQWDMessage message(chat.kId);
    Write(message, chat);
    return message;
}

Bytes Wire(const CQWDMessage& message, bool bTrailer = true)
{
    return EncodeConsoleMessage(message, bTrailer);
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class NetServerSocketTest : public NetServerFixture
{
protected:
    // A raw console that has logged in as 201.
    std::unique_ptr<CRawTestConsole> RawLoggedIn(const std::string& ext = "201",
                                                 const std::string& pwd = "secret")
    {
        auto console = std::make_unique<CRawTestConsole>();
        EXPECT_TRUE(console->Connect(port));
        SUserJoin join;
        join.version = kVersion;
        join.extension = ext;
        join.password = pwd;
        console->SendRecord(join);
        EXPECT_TRUE(console->WaitForMessage(UserAuthenticated));
        return console;
    }

    // The texts of the chat requests that reached the dispatcher, in order.
    std::vector<std::string> ChatTexts()
    {
        std::vector<std::string> texts;
        for (auto& request : server->Requests())
            if (request.message.GetId() == PrivateMessage)
            {
                SPrivateMessage chat;
                Read(request.message, chat);
                texts.push_back(chat.text.str());
            }
        return texts;
    }

    bool WaitForChats(size_t n)
    {
        return WaitFor([&] { return ChatTexts().size() >= n; });
    }
};
} // namespace

TEST_F(NetServerSocketTest, MessagesAreCutFromTheStreamHoweverItArrives)
{
    auto console = RawLoggedIn();

    // Two whole messages and the start of a third in one write: two are handled, in order.
    Bytes third = Wire(Chat("three"));
    Bytes start(third.begin(), third.begin() + 10);
    Bytes rest(third.begin() + 10, third.end());
    console->SendBytes(Wire(Chat("one")) + Wire(Chat("two")) + start);
    ASSERT_TRUE(WaitForChats(2));
    console->SendBytes(rest);
    ASSERT_TRUE(WaitForChats(3));

    // One message a byte at a time, the trailer's last byte last.
    for (uint8_t byte : Wire(Chat("bytewise")))
        console->SendBytes(Bytes{byte});
    ASSERT_TRUE(WaitForChats(4));

    // Values holding the trailer's bytes do not cut the message: a text with 07 07 07 and the int
    // 460551 (07 07 07 00).
    console->SendBytes(Wire(Chat(std::string("bell\x07\x07\x07ring"), 460551)));
    ASSERT_TRUE(WaitForChats(5));
    EXPECT_EQ(ChatTexts(), (std::vector<std::string>{"one", "two", "three", "bytewise", "bell\a\a\aring"}));
    CNetMessage last = server->Requests().back().message;
    SPrivateMessage chat;
    Read(last, chat);
    EXPECT_EQ(chat.sender, 460551);
    EXPECT_FALSE(console->IsClosed());
}

// A burst far larger than a turn's slice (here 3 messages) is handled over many turns: every
// message of it, in order, the one cut at its end once its rest has come, and another console's
// message meanwhile.
TEST_F(NetServerSocketTest, ABurstIsHandledASliceATurnWholeAndInOrder)
{
    // The fixture puts the settings back after the test.
    CNetConnectionSettings settings;
    settings.nMessagesPerTurn = 3;
    CNetServerSocket::SetSettings(settings);
    auto console = RawLoggedIn();
    auto witness = LoggedIn("202", "pass202");
    ASSERT_TRUE(witness);
    Bytes burst;
    std::vector<std::string> expected;
    for (int i = 0; i < 500; ++i)
    {
        expected.push_back("burst " + std::to_string(i));
        burst = burst + Wire(Chat(expected.back()));
    }
    Bytes last = Wire(Chat("last"));
    expected.push_back("last");
    console->SendBytes(burst + Bytes(last.begin(), last.begin() + 10));
    ASSERT_TRUE(witness->Send(Chat("witness", 11002)));
    ASSERT_TRUE(WaitForChats(501));
    console->SendBytes(Bytes(last.begin() + 10, last.end()));
    ASSERT_TRUE(WaitForChats(502));
    std::vector<std::string> texts = ChatTexts();
    auto witnessAt = std::find(texts.begin(), texts.end(), "witness");
    ASSERT_NE(witnessAt, texts.end());
    texts.erase(witnessAt);
    EXPECT_EQ(texts, expected);
    EXPECT_FALSE(console->IsClosed());
}

// A turn's messages are shared among the consoles that read in the turn before: three consoles
// whose bursts wait together are served a few messages each in turn, never a long run of one,
// though one console alone may take more in a turn.
TEST_F(NetServerSocketTest, BurstsOfSeveralConsolesShareEachTurn)
{
    CNetConnectionSettings settings;
    settings.nMessagesPerTurn = 64;
    settings.nMessagesPerTurnInAll = 6;
    CNetServerSocket::SetSettings(settings);
    std::vector<std::unique_ptr<CRawTestConsole>> consoles;
    consoles.push_back(RawLoggedIn("201", "secret"));
    consoles.push_back(RawLoggedIn("202", "pass202"));
    consoles.push_back(RawLoggedIn("12345", "five"));
    const int nBurst = 300;
    // The bursts are written while the loop waits, so all three are there when it reads.
    server->GetEventLoop()->RunAndWait(
        [&]
        {
            for (size_t c = 0; c < consoles.size(); ++c)
            {
                Bytes burst;
                for (int i = 0; i < nBurst; ++i)
                    burst = burst + Wire(Chat(std::to_string(c) + " " + std::to_string(i)));
                consoles[c]->SendBytes(burst);
            }
        });
    ASSERT_TRUE(WaitForChats(3 * nBurst));
    std::vector<int> next(consoles.size(), 0);
    size_t nLongestRun = 0;
    size_t nRun = 0;
    char last = 0;
    for (const std::string& text : ChatTexts())
    {
        const size_t c = static_cast<size_t>(text[0] - '0');
        ASSERT_LT(c, consoles.size());
        EXPECT_EQ(text.substr(2), std::to_string(next[c]++)) << "each console's messages in order";
        nRun = text[0] == last ? nRun + 1 : 1;
        last = text[0];
        nLongestRun = std::max(nLongestRun, nRun);
    }
    // At most the whole turn's share in one turn and in the next.
    EXPECT_LE(nLongestRun, 12u);
}

TEST_F(NetServerSocketTest, ATrailerThatHasNotFullyArrivedYieldsNothing)
{
    auto console = RawLoggedIn();
    Bytes message = Wire(Chat("waiting"));
    console->SendBytes(Bytes(message.begin(), message.end() - 1));
    EXPECT_FALSE(WaitFor([&] { return !ChatTexts().empty(); }, 300));
    console->SendBytes(Bytes{7});
    EXPECT_TRUE(WaitForChats(1));
}

// Each of these ends the connection of the console that sent it, and only that one.
TEST_F(NetServerSocketTest, InputThatIsNoMessageEndsOnlyThatConnection)
{
    auto witness = LoggedIn("202", "pass202");
    ASSERT_TRUE(witness);
    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    Bytes huge = {0x20, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
    Bytes noTrailer = Wire(Chat("no trailer"), false) + Wire(Chat("next"));
    Bytes wrongTrailer = Wire(Chat("wrong"), false) + Bytes{7, 7, 8};
    Bytes bigBuffer = Bytes{0x5D, 0, 0, 0, 1, 0, 0, 0, 11, 0xFF, 0xFF, 0xFF, 0xFF};
    Bytes longText = Bytes{0x1B, 0, 0, 0, 1, 0, 0, 0, 10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
    Bytes garbage;
    for (int i = 0; i < 4096; ++i)
        garbage.push_back(static_cast<uint8_t>(i * 37 + 11));
    const std::vector<Case> cases = {
        {"huge element count", huge},      {"message without its trailer", noTrailer},
        {"wrong trailer", wrongTrailer},   {"buffer over the limit", bigBuffer},
        {"text over the limit", longText}, {"garbage", garbage},
    };
    int nChats = 0;
    for (const Case& c : cases)
    {
        CRawTestConsole console;
        ASSERT_TRUE(console.Connect(port));
        console.SendBytes(c.bytes);
        EXPECT_TRUE(console.WaitForClosed()) << c.name;
        // The server goes on serving the console that behaves.
        ASSERT_TRUE(witness->Send(Chat(c.name, 11002)));
        ++nChats;
        EXPECT_TRUE(WaitForChats(static_cast<size_t>(nChats))) << c.name;
    }
    EXPECT_EQ(ChatTexts().size(), cases.size()) << "nothing of the broken input reached the dispatcher";
}

TEST_F(NetServerSocketTest, PendingBytesWithoutAWholeMessageAreBounded)
{
    CRawTestConsole console;
    ASSERT_TRUE(console.Connect(port));
    // A text that announces 1 MiB, then more and more elements that never end the message.
    Bytes start = {0x1B, 0, 0, 0, 0x00, 0x00, 0x01, 0x00}; // 65536 elements, the most allowed
    console.SendBytes(start);
    Bytes element = {10, 0xFF, 0xF0, 0xFF};
    element.resize(4 + 0xFFF0, 'z');
    bool bClosed = false;
    for (int i = 0; i < 200 && !bClosed; ++i)
    {
        console.SendBytes(element);
        bClosed = console.IsClosed();
    }
    EXPECT_TRUE(console.WaitForClosed());
    EXPECT_TRUE(LoggedIn("201", "secret"));
}

TEST_F(NetServerSocketTest, TransportMessages)
{
    // QWDClientDisconnect is handled and ignored: the connection goes on.
    CRawTestConsole first;
    ASSERT_TRUE(first.Connect(port));
    first.Send(CQWDMessage(QWDClientDisconnect));
    SUserJoin withoutExtension;
    withoutExtension.version = kVersion;
    first.SendRecord(withoutExtension);
    EXPECT_TRUE(first.WaitForMessage(InitialExtensionLoadPrompt));

    // A message with id -1 first in a pass disconnects the console.
    CRawTestConsole second;
    ASSERT_TRUE(second.Connect(port));
    second.Send(CQWDMessage(-1));
    EXPECT_TRUE(second.WaitForClosed());
    EXPECT_FALSE(first.IsClosed());
}

TEST_F(NetServerSocketTest, RequestsBeforeLoginAreIgnored)
{
    CRawTestConsole console;
    ASSERT_TRUE(console.Connect(port));
    console.Send(Chat("too early"));
    console.Send(CQWDMessage(ConnectedUsersListRequest));
    console.Send(CQWDMessage(ServerOptionsRequest));
    console.Send(CQWDMessage(IsServerAlive));
    SUserJoin join;
    join.version = kVersion;
    join.extension = "201";
    join.password = "secret";
    console.SendRecord(join);
    ASSERT_TRUE(console.WaitForMessage(UserAuthenticated));
    EXPECT_TRUE(server->Requests().empty()) << "nothing before the login reached the dispatcher";
    console.Send(CQWDMessage(ConnectedUsersListRequest));
    EXPECT_TRUE(server->WaitForRequest(ConnectedUsersListRequest));
    EXPECT_TRUE(ReadProcessLog().find("has not logged in: PrivateMessage is ignored") != std::string::npos);
}

TEST_F(NetServerSocketTest, LargeRepliesArriveWhole)
{
    auto console = LoggedIn("201", "secret");
    ASSERT_TRUE(console);
    SServerOptionsReply large;
    large.configuration = CString(std::string(300000, 'x'));
    large.lastClosingReason = 6;
    CNetMessage options(ServerOptionsReply);
    Write(options, large);
    long id = Users().GetUserIdFromDialNumber("201");
    ASSERT_TRUE(server->SendMessageToUser(options, id));
    SServerOptionsReply reply;
    ASSERT_TRUE(console->WaitForRecord(reply));
    EXPECT_EQ(reply.configuration.GetLength(), 300000);
    EXPECT_EQ(reply.lastClosingReason, 6);
}

TEST_F(NetServerSocketTest, ClosingTwiceActsOnce)
{
    // The steps of a connection's life are lines of the detailed level.
    Logger::Instance().SetDetailed(true);
    auto [accepted, peer] = TcpPair();
    CNetEventLoop loop;
    ASSERT_TRUE(loop.Start());
    auto* connection = new CNetServerSocket(nullptr, &loop);
    connection->Attach(accepted, "127.0.0.1");
    ASSERT_TRUE(connection->StartListening());
    connection->CloseConnection(false);
    connection->CloseConnection(false, true);
    EXPECT_TRUE(connection->IsStopped());
    EXPECT_TRUE(WaitFor([&] { return connection->HasEnded(); }));
    connection->Release();
    char byte;
    EXPECT_EQ(recv(peer, &byte, 1, 0), 0) << "the stream ended";
    close(peer);
    EXPECT_TRUE(ReadProcessLog().find("Listening thread already stopped") != std::string::npos);
    Logger::Instance().SetDetailed(false);
}

TEST(NetServerSocketNameTest, UserNames)
{
    for (const char* valid : {"100", "201", "8999", "89999", "12345"})
        EXPECT_TRUE(CNetServerSocket::IsValidUserName(valid)) << valid;
    for (const char* invalid : {"", "0123", "900", "12", "123456", "12a", "1 23", "١٢٣"})
        EXPECT_FALSE(CNetServerSocket::IsValidUserName(invalid)) << invalid;
}
