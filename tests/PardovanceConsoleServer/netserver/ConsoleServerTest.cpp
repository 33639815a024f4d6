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
    ServerConnectionState GetState() override { return state.load(); }
    bool IsConnected() override { return false; }
    FirmwareVersion GetFirmwareVersion() override { return FirmwareVersion{}; }
    BoxConnectionClosingReason GetClosingReason() override { return reason.load(); }

    std::atomic<BoxConnectionClosingReason> reason{CR_NOT_CONNECTED};
    std::atomic<ServerConnectionState> state{STATE_UNKNOWN};
};

// The service's control of the PBX link as far as a console's connection goes: it answers as told,
// counts the connections asked of it, and, when it takes one, applies what the request changes.
class CAnsweringControl : public IServerControl
{
public:
    ERequestAnswer Connect(const CPbxAddress& /*address*/, const std::function<void()>& apply,
                           int64_t& nWaitMs) override
    {
        ++connects;
        if (connectAnswer == ERequestAnswer::Taken)
            apply();
        else if (connectAnswer == ERequestAnswer::Refused)
            nWaitMs = connectWaitMs;
        return connectAnswer;
    }
    ERequestAnswer Disconnect() override { return ERequestAnswer::Taken; }
    ERequestAnswer CancelReconnect() override { return ERequestAnswer::Taken; }
    EReconnect GetReconnect() override { return EReconnect::None; }

    std::atomic<ERequestAnswer> connectAnswer{ERequestAnswer::Taken};
    std::atomic<int64_t> connectWaitMs{0};
    std::atomic<int> connects{0};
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

// A connection request naming a host or port that cannot be valid is refused before anything
// changes: the console hears that the address is wrong (and nothing about waiting), the link is not
// asked for anything and the configuration keeps its address. A console that repeats such requests
// writes one line a minute. (Such requests set the address that the link dialled after its next
// loss, and went unanswered while the link was up.)
TEST_F(ConsoleServerTest, AConnectionToAnAddressThatCannotBeValidIsRefusedBeforeAnythingChanges)
{
    CServerConfiguration* configuration = CServerConfiguration::Instance();
    configuration->SetHostIP("127.0.0.1");
    configuration->SetPort(6063);
    const std::string before = ReadProcessLog();
    struct SCase
    {
        const char* what;
        std::string host;
        int port;
    };
    const std::vector<SCase> cases = {
        {"port 0", "127.0.0.1", 0},
        {"port -1", "127.0.0.1", -1},
        {"port 65536", "127.0.0.1", 65536},
        {"the lowest port number", "127.0.0.1", INT32_MIN},
        {"the highest port number", "127.0.0.1", INT32_MAX},
        {"an empty host", "", 6063},
        {"a host of 254 characters", std::string(254, 'a'), 6063},
        {"a host of 64 KB", std::string(65536, 'p'), 6063},
        {"a space", "pbx host", 6063},
        {"a line break", "pbx\nhost", 6063},
        {"a semicolon", "pbx;reboot", 6063},
        {"a slash", "pbx/../etc", 6063},
        {"a port in the host", "127.0.0.1:6063", 6063},
        {"a letter outside ASCII", "pbx-\xc3\xa9", 6063},
    };
    auto send = [&](const SCase& c)
    {
        SServerConnect connect;
        connect.pbxAddress = c.host.c_str();
        connect.pbxPort = c.port;
        return console->SendRecord(connect);
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(send(c));
        SServerConnectFailed failed;
        ASSERT_TRUE(console->WaitForRecord(failed)) << "the request is answered";
        EXPECT_EQ(failed.lastClosingReason, CR_INCORRECT_IP_OR_PORT);
        EXPECT_FALSE(failed.retryAfterSeconds.has_value()) << "nothing to wait for";
        EXPECT_EQ(control.connects.load(), 0) << "the link was asked to connect";
        EXPECT_EQ(configuration->GetHostIP(), "127.0.0.1");
        EXPECT_EQ(configuration->GetPort(), 6063);
    }
    const std::string added = ReadProcessLog().substr(before.size());
    size_t lines = 0;
    for (size_t at = added.find("asks for is refused: "); at != std::string::npos;
         at = added.find("asks for is refused: ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << added;
    EXPECT_EQ(added.find(std::string(300, 'p')), std::string::npos) << "the long host is not logged";

    // The bounds themselves can be valid: they reach the link (which here finds it made with them).
    control.connectAnswer = IServerControl::ERequestAnswer::Joined;
    link.state = STATE_CONNECTED;
    const std::vector<SCase> valid = {{"port 1", "127.0.0.1", 1},
                                      {"port 65535", "127.0.0.1", 65535},
                                      {"a host of 253 characters", std::string(253, 'a'), 6063},
                                      {"a host name", "pbx-2.example", 6063}};
    int asked = 0;
    for (const SCase& c : valid)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(send(c));
        SServerConnectSucceeded succeeded;
        ASSERT_TRUE(console->WaitForRecord(succeeded));
        EXPECT_EQ(control.connects.load(), ++asked);
    }
    link.state = STATE_UNKNOWN;
}

// A connection that finds the link made, or being made, with the address it names is answered at
// once and changes nothing: connected, or connecting until every console hears how the connection
// ended. (It was not answered at all.)
TEST_F(ConsoleServerTest, AConnectionThatJoinsTheLinkIsAnswered)
{
    CServerConfiguration* configuration = CServerConfiguration::Instance();
    configuration->SetHostIP("127.0.0.1");
    configuration->SetPort(6063);
    control.connectAnswer = IServerControl::ERequestAnswer::Joined;
    SServerConnect connect;
    connect.pbxAddress = "127.0.0.1";
    connect.pbxPort = 6063;

    link.state = STATE_CONNECTED;
    ASSERT_TRUE(console->SendRecord(connect));
    SServerConnectSucceeded succeeded;
    ASSERT_TRUE(console->WaitForRecord(succeeded));
    EXPECT_EQ(succeeded.serverState, STATE_CONNECTED);

    link.state = STATE_CONNECTING;
    ASSERT_TRUE(console->SendRecord(connect));
    SServerConnectionEvent event;
    ASSERT_TRUE(console->WaitForRecord(event));
    EXPECT_EQ(event.code, SERVER_RECONNECTING);
    EXPECT_EQ(configuration->GetPort(), 6063);
    link.state = STATE_UNKNOWN;
}
