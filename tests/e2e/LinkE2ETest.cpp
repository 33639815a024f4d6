// The PBX link lost and regained as the consoles hear of it; a console that stops reading is
// dropped while the others keep receiving.
#include "E2ESupport.h"

#include <algorithm>

using namespace ConsoleProtocol;

namespace
{
size_t Find(const std::vector<long>& ids, long id, size_t from)
{
    for (size_t i = from; i < ids.size(); ++i)
        if (ids[i] == id)
            return i;
    return std::string::npos;
}
} // namespace

TEST_F(E2ETest, ThePbxLinkLostAndRegainedIsToldToEveryConsole)
{
    std::unique_ptr<CScriptedConsole> first = site.LogIn("201");
    std::unique_ptr<CScriptedConsole> second = site.LogIn("202");
    ASSERT_TRUE(first && second);
    std::vector<size_t> marks{first->Count(), second->Count()};

    site.sim.DropConnections();
    for (size_t i = 0; i < 2; ++i)
    {
        CScriptedConsole& console = i == 0 ? *first : *second;
        // The loss, then the reconnection under way, then the site again once the link is back.
        ASSERT_TRUE(console.WaitForMessage(ServerDisconnectedFromPBX, 10000, nullptr, marks[i]))
            << site.Log();
        ASSERT_TRUE(console.WaitForMessage(InitialLoadFinished, 20000, nullptr, marks[i])) << site.Log();
        std::vector<long> ids = console.MessageIds();
        size_t lost = Find(ids, ServerConnectionLost, marks[i]);
        ASSERT_NE(lost, std::string::npos);
        // The server's notice of the loss is followed by its disconnection notice; the service
        // tells the consoles of the disconnection on its own as well, from another thread, in no
        // set order with the server's pair.
        size_t disconnected = Find(ids, ServerDisconnectedFromPBX, lost);
        EXPECT_NE(disconnected, std::string::npos) << "the loss comes before the disconnection notice";
        SServerConnectionLost loss = ReadRecord<SServerConnectionLost>(console.Messages()[lost]);
        EXPECT_NE(loss.closingReason, 0);
        SServerConnectionEvent reconnecting;
        ASSERT_TRUE(console.WaitForRecord(reconnecting, 5000, {}, marks[i]));
        EXPECT_EQ(reconnecting.code, 1);
        size_t loads = Find(ids, InitialExtensionLoad, lost);
        ASSERT_NE(loads, std::string::npos);
        EXPECT_LT(disconnected, loads);
    }
    ASSERT_TRUE(site.WaitForConnectedToPbx());
    EXPECT_EQ(site.sim.ConnectionCount(), 2);

    // Live statuses flow again.
    size_t mark = second->Count();
    ASSERT_TRUE(site.sim.Dial(11001, "202"));
    SExtensionStatusChanged changed;
    ASSERT_TRUE(second->WaitForRecord<SExtensionStatusChanged>(
        changed, 10000,
        [](const SExtensionStatusChanged& r)
        {
            return std::any_of(r.entries.begin(), r.entries.end(),
                               [](const auto& e) { return e.url == 11002 && e.status == 4; });
        },
        mark));
}

TEST_F(E2ETest, AConsoleThatStopsReadingIsDroppedWhileTheOthersKeepReceiving)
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

    // The talker sends the stalled console more than the sockets and its outbound queue hold
    // (chats of the most text the server relays).
    const int nMessages = 200;
    const std::string longest(64 * 1024, 'x');
    for (int i = 0; i < nMessages; ++i)
    {
        SPrivateMessage chat;
        chat.sender = 11004;
        chat.receiver = 11001;
        chat.text = longest.c_str();
        ASSERT_TRUE(talker->SendRecord(chat));
    }
    // The talker reads its echoes; meanwhile the stalled console is dropped.
    ASSERT_TRUE(talker->WaitUntil(
        [&](const std::vector<CNetMessage>& m)
        {
            return std::count_if(m.begin(), m.end(),
                                 [](const CNetMessage& x)
                                 { return x.GetId() == PrivateMessage; }) == nMessages;
        },
        20000));
    SOnlineStatus gone;
    ASSERT_TRUE(reader->WaitForRecord<SOnlineStatus>(
        gone, 20000, [](const SOnlineStatus& r) { return r.url == "11001" && r.loggedIn == 0; }))
        << "the dropped console's user is shown offline";

    // The others still receive everything.
    size_t mark = reader->Count();
    ASSERT_TRUE(site.sim.IncomingCall(12, "202", "5550100", "Bob"));
    SCallerId callerId;
    ASSERT_TRUE(reader->WaitForRecord(callerId, 10000, {}, mark));
    EXPECT_EQ(callerId.name, "Bob");
    SCallerId alsoThere;
    ASSERT_TRUE(talker->WaitForRecord(alsoThere, 10000));

    // What the stalled console still finds in its socket ends with the server closing it.
    stalled->SetReading(true);
    EXPECT_TRUE(stalled->WaitForEnd(20000));
    EXPECT_TRUE(LogContains(site.root, "does not read", 20000));
}
