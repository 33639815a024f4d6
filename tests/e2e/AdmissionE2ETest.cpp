// A console logs in to the Communications Manager that holds the PBX link: the admission stream,
// in the order a console relies on, with the site's directory and statuses, and the provisioning
// message that carries no password.
#include "E2ESupport.h"

#include <algorithm>

using namespace ConsoleProtocol;

namespace
{
size_t IndexOf(const std::vector<long>& ids, long id, size_t from = 0)
{
    auto it = std::find(ids.begin() + static_cast<ptrdiff_t>(from), ids.end(), id);
    return it == ids.end() ? std::string::npos : static_cast<size_t>(it - ids.begin());
}
} // namespace

TEST_F(E2ETest, LoginGetsTheWholeAdmissionStreamInOrder)
{
    std::unique_ptr<CScriptedConsole> console = site.LogIn("201");
    ASSERT_TRUE(console);
    // The queued parts of the admission (park and hold queues, presence) may come after the
    // provisioning message: wait for the park slots too.
    ASSERT_TRUE(console->WaitUntil(
        [](const std::vector<CNetMessage>& m)
        {
            return std::count_if(m.begin(), m.end(),
                                 [](const CNetMessage& x) { return x.GetId() == ParkQueueStatusInfo; }) == 10;
        },
        10000));
    std::vector<CNetMessage> messages = console->Messages();
    std::vector<long> ids = console->MessageIds();

    // What the connection sends itself, in this order; the provisioning message after the loads.
    const std::vector<long> direct{
        UserAuthenticated,          InitialExtensionLoad,      InitialRingGroupLoad, InitialHuntGroupLoad,
        InitialRemoteExtensionLoad, InitialGeneralMailboxLoad, InitialLineLoad,      InitialLoadFinished};
    ASSERT_GE(ids.size(), direct.size());
    EXPECT_EQ(std::vector<long>(ids.begin(), ids.begin() + 8), direct);
    size_t provisioning = IndexOf(ids, ServerProvisioningData);
    ASSERT_NE(provisioning, std::string::npos);
    EXPECT_GT(provisioning, 7u);
    EXPECT_NE(IndexOf(ids, HoldQueueStatusInfo), std::string::npos);
    // The park slots come in slot order.
    std::vector<int> slots;
    for (const CNetMessage& m : messages)
        if (m.GetId() == ParkQueueStatusInfo)
            slots.push_back(ReadRecord<SParkQueueStatusInfo>(m).slot);
    EXPECT_EQ(slots, (std::vector<int>{500, 501, 502, 503, 504, 505, 506, 507, 508, 509}));

    // The directory of the small office, each entry with the console's own extension.
    auto extensions = ReadRecord<SInitialExtensionLoad>(messages[1]);
    ASSERT_EQ(extensions.entries.size(), 6u);
    EXPECT_EQ(extensions.entries[0].url, 11001);
    EXPECT_EQ(extensions.entries[0].dialNumber, "201");
    EXPECT_EQ(extensions.entries[1].name, "Sales");
    for (const auto& entry : extensions.entries)
    {
        EXPECT_EQ(entry.ownExtension, "201");
        EXPECT_EQ(entry.status, 2) << "every extension is on hook";
    }
    auto ringGroups = ReadRecord<SInitialRingGroupLoad>(messages[2]);
    ASSERT_EQ(ringGroups.entries.size(), 2u);
    EXPECT_EQ(ringGroups.entries[0].dialNumber, 300);
    EXPECT_EQ(ringGroups.entries[0].url, "30000");
    EXPECT_EQ(ReadRecord<SInitialHuntGroupLoad>(messages[3]).entries.size(), 1u);
    auto remote = ReadRecord<SInitialRemoteExtensionLoad>(messages[4]);
    ASSERT_EQ(remote.entries.size(), 1u);
    EXPECT_EQ(remote.entries[0].dialNumber, 401);
    EXPECT_EQ(ReadRecord<SInitialGeneralMailboxLoad>(messages[5]).entries.size(), 1u);
    auto lines = ReadRecord<SInitialLineLoad>(messages[6]);
    std::vector<std::pair<int, int>> lineKinds;
    for (const auto& entry : lines.entries)
        lineKinds.push_back({entry.lineNumber, entry.lineKind});
    std::sort(lineKinds.begin(), lineKinds.end());
    EXPECT_EQ(lineKinds, (std::vector<std::pair<int, int>>{{11, 0}, {12, 0}, {51, 1}, {901, 2}}));

    auto data = ReadRecord<SServerProvisioningData>(messages[provisioning]);
    EXPECT_EQ(data.administrator, 1);
    EXPECT_EQ(data.serverState, 0);
    EXPECT_EQ(data.regularUsers, "11001");
    EXPECT_EQ(data.autoReconnect, 1);
    // The configuration comes without any password.
    EXPECT_NE(data.configuration.Find("<Extension>202</Extension>"), -1);
    for (const CSiteUser& user : SiteUsers())
        EXPECT_EQ(data.configuration.Find(user.password.c_str()), -1) << user.extension;
}

TEST_F(E2ETest, AUserWithoutRightsIsNoAdministratorAndSeesTheOthers)
{
    std::unique_ptr<CScriptedConsole> first = site.LogIn("201");
    ASSERT_TRUE(first);
    std::unique_ptr<CScriptedConsole> second = site.LogIn("202");
    ASSERT_TRUE(second);
    CNetMessage message;
    ASSERT_TRUE(second->WaitForMessage(ServerProvisioningData, 5000, &message));
    auto data = ReadRecord<SServerProvisioningData>(message);
    EXPECT_EQ(data.administrator, 0);
    EXPECT_EQ(data.regularUsers, "11001|11002");
}

TEST(E2EPrematureTest, AConsoleThatLogsInBeforeThePbxLinkIsUpGetsItsLoadsOnceTheLinkIsUp)
{
    CSiteUnderTest site;
    // A slow PBX: the link takes a while to come up, and the console is there first.
    site.sim.SetReplyDelayMs(300);
    ASSERT_TRUE(site.Launch());
    std::unique_ptr<CScriptedConsole> console = site.Connect();
    ASSERT_TRUE(console);
    ASSERT_EQ(console->Login("202", SiteUser("202").password.c_str()), ServerProvisioningData);
    CNetMessage message;
    ASSERT_TRUE(console->WaitForMessage(ServerProvisioningData, 1000, &message));
    EXPECT_NE(ReadRecord<SServerProvisioningData>(message).serverState, 0);
    EXPECT_EQ(console->Count(InitialExtensionLoad), 0u) << "no loads without the PBX";

    ASSERT_TRUE(console->WaitForMessage(InitialLoadFinished, 30000)) << site.Log();
    std::vector<long> ids = console->MessageIds();
    size_t first = IndexOf(ids, InitialExtensionLoad);
    ASSERT_NE(first, std::string::npos);
    // The loads of a premature user in their order; broadcasts of other threads may come between.
    const std::vector<long> order{InitialExtensionLoad,       InitialRingGroupLoad,      InitialHuntGroupLoad,
                                  InitialRemoteExtensionLoad, InitialGeneralMailboxLoad, InitialLineLoad,
                                  InitialLoadFinished};
    std::vector<long> loads;
    for (size_t i = first; i < ids.size(); ++i)
        if (std::find(order.begin(), order.end(), ids[i]) != order.end())
            loads.push_back(ids[i]);
    EXPECT_EQ(loads, order);
    EXPECT_EQ(console->Count(InitialLoadFinished), 1u) << "the loads come once";
}
