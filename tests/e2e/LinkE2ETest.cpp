// The PBX link lost and regained as the consoles hear of it.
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
