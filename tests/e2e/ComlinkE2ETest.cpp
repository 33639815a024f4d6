// The console's protocol layer (CComlink over the transport client) logged in to the real
// Communications Manager against the simulated PBX: it holds the site's directory after the
// initial loads and follows the live statuses of a call.
#include "ComlinkTestSupport.h"
#include "ConsoleProtocol.h"
#include "E2ESupport.h"

// One console link is taken through connecting, logging in as 202 and the initial load, after
// which the directory is compared with the site's expected contents. The simulated PBX then rings,
// answers and hangs up a call, and the test pumps the link after each step until the directory
// shows the new status. The checks read the window's own directory by reference, so later updates
// show without fetching it again.
TEST(ComlinkE2ETest, TheConsoleLinkLogsInAndHoldsTheSiteWithItsLiveStatuses)
{
    CSiteUnderTest site;
    ASSERT_TRUE(site.Start()) << site.Log();
    CRecordingComlinkOwner window;
    // Locals are destroyed in reverse order, so the link goes before the window it points to, and
    // both go before the site.
    CTestComlink comlink(&window);
    ASSERT_TRUE(comlink.OpenConnection("127.0.0.1", site.serverPort, true));
    ConsoleProtocol::SUserJoin join;
    join.version = "7.31.1";
    join.extension = "202";
    join.password = SiteUser("202").password.c_str();
    CQWDMessage message(UserJoin);
    ConsoleProtocol::Write(message, join);
    ASSERT_TRUE(comlink.SendMessageToServer(message, true));

    // Waits for both conditions together, so neither has to come first.
    ASSERT_TRUE(PumpComlinkUntil([&] { return window.m_bLoaded && window.Received(ServerProvisioningData); }))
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
    // Gives -1 while the extension has no entry, so a wait goes on instead of dereferencing null.
    auto ownStatus = [&]
    {
        const CSiteDirectory::ExtensionEntry* own = directory.FindExtension(11002);
        return own ? own->nStatus : -1;
    };
    const CSiteDirectory::LineEntry* line = nullptr;
    ASSERT_TRUE(PumpComlinkUntil(
        [&]
        {
            // Looked up anew on each pass; the condition holds only with a non-null line, which
            // makes the bInbound check after the wait valid.
            line = directory.FindLine(11);
            return ownStatus() == 4 && line && line->nStatus == 4 && window.Received(CallerId) &&
                   window.Received(CallInfoSystem);
        }))
        << site.Log();
    EXPECT_TRUE(line->bInbound);
    ASSERT_TRUE(site.sim.Answer(11002));
    // The own status goes from 4 while ringing to 7 once answered, then to 2 after the hangup.
    ASSERT_TRUE(PumpComlinkUntil([&] { return ownStatus() == 7; }));
    ASSERT_TRUE(site.sim.Hangup(11002));
    ASSERT_TRUE(PumpComlinkUntil([&] { return ownStatus() == 2; }));
}
