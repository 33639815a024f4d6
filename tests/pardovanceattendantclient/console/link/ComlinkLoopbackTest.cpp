// CComlink over a real connection: a scripted server on 127.0.0.1 streams the loads and live
// messages, the transport client decodes them on this thread and the layer hands them on to its
// owner, on this thread.
#include "Archive.h"
#include "ComlinkTestSupport.h"
#include "ConsoleProtocol.h"
#include "LoopbackServer.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

namespace
{
using Bytes = std::vector<uint8_t>;

// A message as the Communications Manager writes it: no trailer.
Bytes ServerForm(CQWDMessage message)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        message.Serialize(ar);
    }
    Bytes bytes = file.Detach();
    bytes.resize(bytes.size() - 3);
    return bytes;
}
} // namespace

TEST(ComlinkLoopback, LoadsGateAndLiveStatusOverAConnection)
{
    TestRoot root;
    CLoopbackServer server;
    CRecordingComlinkOwner window;
    CTestComlink comlink(&window);
    ASSERT_TRUE(comlink.OpenConnection("127.0.0.1", server.Port(), true));
    ASSERT_TRUE(server.WaitForClient());

    ConsoleProtocol::SInitialExtensionLoad load;
    load.entries = {{11001, "202", "Desk:Sip", 1, "201"}, {11002, "202", "Desk:Sip", 1, "202"}};
    CQWDMessage extensions(InitialExtensionLoad);
    ConsoleProtocol::Write(extensions, load);
    ConsoleProtocol::SExtensionStatusChanged changed;
    changed.entries = {{11002, 4}};
    CQWDMessage status(ExtensionStatusChanged);
    ConsoleProtocol::Write(status, changed);
    Bytes stream;
    for (const CQWDMessage& m : {CQWDMessage(UserAuthenticated), extensions, CQWDMessage(CallerId),
                                 CQWDMessage(InitialLoadFinished), CQWDMessage(CallerId), status})
    {
        Bytes bytes = ServerForm(m);
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    ASSERT_TRUE(server.Send(stream));

    // UserAuthenticated, then (the first CallerId held back) the second CallerId and the status.
    ASSERT_TRUE(PumpComlinkUntil([&] { return window.m_received.size() == 3; }));
    EXPECT_EQ(window.m_received, (std::vector<long>{UserAuthenticated, CallerId, ExtensionStatusChanged}));
    EXPECT_TRUE(window.m_bLoaded);
    const CSiteDirectory& site = window.m_directory;
    EXPECT_EQ(site.GetMyExtensionURL(), 11002);
    ASSERT_NE(site.FindExtension(11002), nullptr);
    EXPECT_EQ(site.FindExtension(11002)->nStatus, 4);
    EXPECT_TRUE(site.IsMyExtensionSIP());

    // The server goes away: the own extension is forgotten, the directory stays for the window.
    server.CloseClient();
    ASSERT_TRUE(PumpComlinkUntil([&] { return !comlink.m_disconnects.empty(); }));
    EXPECT_EQ(site.GetMyExtensionURL(), 0);
    EXPECT_EQ(site.GetMyExtensionDialNumber(), 0);
    EXPECT_EQ(site.Extensions().size(), 2u);
}
