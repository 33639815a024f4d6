// The console's protocol layer (CComlink over the transport client) logged in to the real
// Communications Manager against the simulated PBX: it holds the site's directory after the
// initial loads and follows the live statuses of a call.
#include "Comlink.h"
#include "ComlinkOwner.h"
#include "ConsoleProtocol.h"
#include "E2ESupport.h"
#include "MessageRouting.h"
#include "QWDMessagePump.h"
#include "SiteDirectory.h"

#include <algorithm>
#include <chrono>

namespace
{
class Window : public IComlinkOwner
{
public:
    bool IsInitialLoadFinished() const override { return m_bLoaded; }
    CSiteDirectory& GetSiteDirectory() override { return m_directory; }
    LRESULT LoadInitialDataFromComlink(WPARAM, LPARAM) override
    {
        m_bLoaded = true;
        return 0;
    }
    // The status records go to the directory, as the console's site model hands them.
    void OnServerMessage(const CQWDMessage& message, const SLinkReadRecord& read) override
    {
        m_received.push_back(message.GetId());
        if (read.extensionStatus)
            m_directory.Apply(*read.extensionStatus);
        if (read.lineStatus)
            m_directory.Apply(*read.lineStatus);
    }
    bool Received(long id) const
    {
        return std::find(m_received.begin(), m_received.end(), id) != m_received.end();
    }

    CSiteDirectory m_directory;
    bool m_bLoaded = false;
    std::vector<long> m_received;
};

class TestComlink : public CComlink
{
public:
    using CComlink::CComlink;
    ~TestComlink() override
    {
        CloseConnection(true);
        CleanUp();
    }
};

template <class Condition> bool PumpUntil(Condition condition, int timeoutMs = 10000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QWDPumpMessages(20);
        PumpMessages(0);
    }
    return true;
}
} // namespace

TEST(ComlinkE2ETest, TheConsoleLinkLogsInAndHoldsTheSiteWithItsLiveStatuses)
{
    CSiteUnderTest site;
    ASSERT_TRUE(site.Start()) << site.Log();
    Window window;
    TestComlink comlink(&window);
    ASSERT_TRUE(comlink.OpenConnection("127.0.0.1", site.serverPort, true));
    ConsoleProtocol::SUserJoin join;
    join.version = "7.31.1";
    join.extension = "202";
    join.password = SiteUser("202").password.c_str();
    CQWDMessage message(UserJoin);
    ConsoleProtocol::Write(message, join);
    ASSERT_TRUE(comlink.SendMessageToServer(message, true));

    ASSERT_TRUE(PumpUntil([&] { return window.m_bLoaded && window.Received(ServerProvisioningData); }))
        << site.Log();
    EXPECT_TRUE(window.Received(UserAuthenticated));
    const CSiteDirectory& directory = window.m_directory;
    EXPECT_EQ(directory.GetMyExtensionURL(), 11002);
    EXPECT_EQ(directory.Extensions().size(), 6u);
    EXPECT_EQ(directory.Lines().size(), 4u);
    EXPECT_EQ(directory.RingGroups().size(), 2u);
    EXPECT_EQ(directory.HuntGroups().size(), 1u);
    EXPECT_EQ(directory.RemoteExtensions().size(), 1u);
    EXPECT_EQ(directory.GeneralMailboxes().size(), 1u);
    EXPECT_EQ(directory.GetURLForDialNumber("205"), 11005);
    EXPECT_EQ(directory.GetURLForDialNumber("300"), 30000);
    EXPECT_EQ(directory.GetDialNumberForURL(21001), "401");
    const CSiteDirectory::ExtensionEntry* reception = directory.FindExtension(11001);
    ASSERT_NE(reception, nullptr);
    EXPECT_EQ(reception->userName, "Reception");
    EXPECT_EQ(reception->nStatus, 2);

    // A call rings the console's own extension on line 11.
    ASSERT_TRUE(site.sim.IncomingCall(11, "202", "5551234", "Alice"));
    auto ownStatus = [&]
    {
        const CSiteDirectory::ExtensionEntry* own = directory.FindExtension(11002);
        return own ? own->nStatus : -1;
    };
    const CSiteDirectory::LineEntry* line = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            line = directory.FindLine(11);
            return ownStatus() == 4 && line && line->nStatus == 4 && window.Received(CallerId) &&
                   window.Received(CallInfoSystem);
        }))
        << site.Log();
    EXPECT_TRUE(line->bInbound);
    ASSERT_TRUE(site.sim.Answer(11002));
    ASSERT_TRUE(PumpUntil([&] { return ownStatus() == 7; }));
    ASSERT_TRUE(site.sim.Hangup(11002));
    ASSERT_TRUE(PumpUntil([&] { return ownStatus() == 2; }));
}
