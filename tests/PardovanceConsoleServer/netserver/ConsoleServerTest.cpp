// The console connection server as the service creates it (a CNetServer handed the process's
// configuration, owning the user registry): the user permissions of "ACServerConfig.xml", the
// service's notices, the PBX link's notices and the site state's changes reaching the logged-in
// consoles, and its end.
#include "NetServerTestSupport.h"

#include "ConsoleProtocol.h"
#include "ILinkStatus.h"
#include "ServerConfiguration.h"
#include "ServerControl.h"
#include "SiteState.h"

#include <gtest/gtest.h>

using namespace ConsoleProtocol;

namespace
{
// A link that was never made; the test says why it last closed.
class CClosedLink : public ILinkStatus
{
public:
    ServerConnectionState GetState() override { return STATE_UNKNOWN; }
    bool IsConnected() override { return false; }
    FirmwareVersion GetFirmwareVersion() override { return FirmwareVersion{}; }
    BoxConnectionClosingReason GetClosingReason() override { return reason.load(); }

    std::atomic<BoxConnectionClosingReason> reason{CR_NOT_CONNECTED};
};

// The service's control of the PBX link as far as a console's connection goes: it answers as told,
// and, unless it refuses, applies what the request changes.
class CAnsweringControl : public IServerControl
{
public:
    ERequestAnswer Connect(const std::function<void()>& apply, int64_t& nWaitMs) override
    {
        if (connectAnswer != ERequestAnswer::Refused)
            apply();
        else
            nWaitMs = connectWaitMs;
        return connectAnswer;
    }
    ERequestAnswer Disconnect() override { return ERequestAnswer::Taken; }
    ERequestAnswer CancelReconnect() override { return ERequestAnswer::Taken; }
    EReconnect GetReconnect() override { return EReconnect::None; }

    std::atomic<ERequestAnswer> connectAnswer{ERequestAnswer::Taken};
    std::atomic<int64_t> connectWaitMs{0};
};

class ConsoleServerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TestRoot& root = ProcessRoot();
        TestRoot::WriteFile(root / "opt/halvendrix/Communication Manager/ACServerConfig.xml",
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ACSConfig>\n"
                            "  <PardovanceHostIP>127.0.0.1</PardovanceHostIP>\n"
                            "  <PardovancePortNumber>6063</PardovancePortNumber>\n"
                            "  <ServerPortNumber>6062</ServerPortNumber>\n"
                            "  <UserPermissions>\n"
                            "    <UserPermission extensionName=\"301\"><Extension>301</Extension>"
                            "<Password>fromfile</Password><AdminRights>true</AdminRights></UserPermission>\n"
                            "  </UserPermissions>\n</ACSConfig>\n");
        CServerConfiguration::SetPbxSearchSettings(0, 0);
        CServerConfiguration::InitInstance();
    }

    void SetUp() override
    {
        CNetServerParts parts = TestParts();
        parts.pConfiguration = CServerConfiguration::Instance();
        parts.pLinkStatus = &link;
        parts.pControl = &control;
        consoleServer = std::make_unique<CNetServer>(parts);
        consoleServer->SetSiteState(&site);
        ASSERT_TRUE(consoleServer->StartListening(0));
        port = consoleServer->GetListeningPort();
        console = std::make_unique<CTestConsole>();
        ASSERT_TRUE(console->Connect(port));
        ASSERT_TRUE(console->Join(kVersion, "301", "fromfile"));
        ASSERT_TRUE(console->WaitForMessage(UserAuthenticated));
    }
    void TearDown() override
    {
        console.reset();
        consoleServer.reset();
    }

    CSiteState site;
    CClosedLink link;
    CAnsweringControl control;
    std::unique_ptr<CNetServer> consoleServer;
    std::unique_ptr<CTestConsole> console;
    int port = 0;
};
} // namespace

TEST_F(ConsoleServerTest, TheConfigurationsUsersLogIn)
{
    CTestConsole stranger;
    ASSERT_TRUE(stranger.Connect(port));
    stranger.Join(kVersion, "301", "guess");
    EXPECT_TRUE(stranger.WaitForMessage(RepeatInitialExtensionLoadPromptPassword));
    stranger.Join(kVersion, "201", "secret");
    EXPECT_TRUE(stranger.WaitForMessage(InitialExtensionLoadPrompt)) << "only the configuration's users";
}

TEST_F(ConsoleServerTest, TheServicesNoticesReachTheConsoles)
{
    consoleServer->SendServerConnectFailed(CR_PROXY_NOT_SUPPORTED, true, "10.1.2.3", 6070);
    SServerConnectFailed failed;
    ASSERT_TRUE(console->WaitForRecord(failed));
    EXPECT_EQ(failed.lastClosingReason, CR_PROXY_NOT_SUPPORTED);
    EXPECT_EQ(failed.endsConfigurationReload, 1);
    EXPECT_EQ(failed.redirectAddress, "10.1.2.3");
    EXPECT_EQ(failed.redirectPort, 6070);

    consoleServer->SendServerConnectSucceeded(STATE_CONNECTED);
    SServerConnectSucceeded succeeded;
    ASSERT_TRUE(console->WaitForRecord(succeeded));
    EXPECT_EQ(succeeded.serverState, STATE_CONNECTED);

    consoleServer->PostAutoReconnectSucceeded(false, CR_PING_FAILED);
    SAutoReconnectSucceeded reconnect;
    ASSERT_TRUE(console->WaitForRecord(reconnect));
    EXPECT_EQ(reconnect.reconnected, 0);
    EXPECT_EQ(reconnect.closingReason, CR_PING_FAILED);

    consoleServer->PostSendServerConnectionEvent(SERVER_RECONNECT_ENDED);
    SServerConnectionEvent event;
    ASSERT_TRUE(console->WaitForRecord(event));
    EXPECT_EQ(event.code, SERVER_RECONNECT_ENDED);

    consoleServer->PostHandleServerDisconnectSuceeded();
    EXPECT_TRUE(console->WaitForMessage(ServerDisconnectSucceeded));
    EXPECT_EQ(consoleServer->GetPrematureUsers().size(), 1u);
    consoleServer->ClearPrematureFlag(consoleServer->GetPrematureUsers().front());
    EXPECT_TRUE(consoleServer->GetPrematureUsers().empty());

    consoleServer->PostCancelAutoReconnectResponse();
    EXPECT_TRUE(console->WaitForMessage(CancelAutoReconnectToPBXResponse));

    consoleServer->SendServerShuttingDown(true);
    SServerShuttingDown shuttingDown;
    ASSERT_TRUE(console->WaitForRecord(shuttingDown));
    EXPECT_EQ(shuttingDown.automaticRestart, 1);

    consoleServer.reset();
    ASSERT_TRUE(console->WaitForDisconnect());
    EXPECT_EQ(console->GetDisconnectReason(), QWDDisconnectServerClosed);
}

TEST_F(ConsoleServerTest, ThePbxLinksPartsReachTheConsoles)
{
    site.PublishExtensionStatus(); // the first publication reports nothing
    site.SetExtensionStatus(0, 2, ExtensionRinging);
    site.SetExtensionStatus(0, 1, ExtensionConnected);
    site.PublishExtensionStatus();
    SExtensionStatusChanged changed;
    ASSERT_TRUE(console->WaitForRecord(changed));
    ASSERT_EQ(changed.entries.size(), 2u);
    EXPECT_EQ(changed.entries[0].url, 11002);
    EXPECT_EQ(changed.entries[0].status, ExtensionConnected);
    EXPECT_EQ(changed.entries[1].url, 11003);
    EXPECT_TRUE(consoleServer->IsThereAnActiveStatus());

    link.reason = CR_PING_FAILED;
    consoleServer->PostNotifyAllConnectedUsersOfConnectionLoss();
    SServerConnectionLost lost;
    ASSERT_TRUE(console->WaitForRecord(lost));
    EXPECT_EQ(lost.closingReason, CR_PING_FAILED);
    EXPECT_TRUE(console->WaitForMessage(ServerDisconnectedFromPBX));
    EXPECT_EQ(consoleServer->GetPrematureUsers().size(), 1u);
}

// An administrator's connection names the PBX address. One the link's pace refuses is answered as
// failed and changes nothing, so the next connection dials the address in place; one taken saves
// the address it names. (A refused one saved its address, and the next connection dialled it.)
TEST_F(ConsoleServerTest, ARefusedConnectionLeavesThePbxAddressAsItWas)
{
    CServerConfiguration* configuration = CServerConfiguration::Instance();
    configuration->SetHostIP("127.0.0.1");
    configuration->SetPort(6063);
    SServerConnect connect;
    connect.pbxAddress = "127.0.0.5";
    connect.pbxPort = 18129;

    control.connectAnswer = IServerControl::ERequestAnswer::Refused;
    control.connectWaitMs = 24001;
    ASSERT_TRUE(console->SendRecord(connect));
    SServerConnectFailed failed;
    ASSERT_TRUE(console->WaitForRecord(failed));
    EXPECT_EQ(failed.retryAfterSeconds, 25) << "the console is told when it may ask again";
    EXPECT_EQ(configuration->GetHostIP(), "127.0.0.1");
    EXPECT_EQ(configuration->GetPort(), 6063);

    control.connectAnswer = IServerControl::ERequestAnswer::Taken;
    connect.pbxPort = 18130;
    ASSERT_TRUE(console->SendRecord(connect));
    EXPECT_TRUE(WaitFor([&] { return configuration->GetPort() == 18130; }));
    EXPECT_EQ(configuration->GetHostIP(), "127.0.0.5");
    configuration->SetHostIP("127.0.0.1");
    configuration->SetPort(6063);
}
