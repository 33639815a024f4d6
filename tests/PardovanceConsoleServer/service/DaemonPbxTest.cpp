// The Communications Manager program in a temporary root against the PBX simulator on loopback:
// its connection sequence, the state the tray monitor sees, its reconnection after a loss and after
// redirects, giving up when the PBX refuses, and connecting again when the tray asks.
#include "ConnectionTestSupport.h"
#include "ServiceTestSupport.h"
#include "TrayEvents.h"

#include <csignal>
#include <dirent.h>
#include <gtest/gtest.h>

namespace
{
class DaemonPbxTest : public ::testing::Test
{
protected:
    DaemonPbxTest()
    {
        std::string error;
        EXPECT_TRUE(sim.Start(error)) << error;
        RecordInstallation(root);
        TestRoot::WriteFile(root / "opt/halvendrix/Communication Manager/ACServerConfig.xml",
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ACSConfig>\n"
                            "  <PardovanceHostIP>127.0.0.1</PardovanceHostIP>\n"
                            "  <PardovancePortNumber>" +
                                std::to_string(sim.Port()) +
                                "</PardovancePortNumber>\n"
                                "  <ServerPortNumber>" +
                                std::to_string(serverPort) + "</ServerPortNumber>\n</ACSConfig>\n");
    }
    ~DaemonPbxTest() override
    {
        if (daemon && daemon->Running())
        {
            daemon->Signal(SIGTERM);
            int code = -1;
            daemon->WaitExit(code);
        }
        sim.Stop();
    }

    // Quick retries; the quiet ones far apart unless a test names its own spacing.
    void StartDaemon(const std::string& retryMs = "20,20000")
    {
        daemon =
            std::make_unique<ChildProcess>(DaemonPath(), std::vector<std::string>{},
                                           std::map<std::string, std::string>{
                                               {"HALVENDRIX_ROOT", root.Path()},
                                               {"XDG_CONFIG_HOME", root / "home/.config"},
                                               {"NOTIFY_SOCKET", ""},
                                               {"HALVENDRIX_PBX_SEARCH_MS", "0"},
                                               {"HALVENDRIX_PBX_RETRY_MS", retryMs},
                                               // Links dropped seconds after they came up are
                                               // proven: a loss is made good at once.
                                               {"HALVENDRIX_PBX_PROVEN_MS", "0"},
                                               // No DNS-SD: nothing to wait for, nothing advertised.
                                               {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + root / "no-bus"},
                                           });
        ASSERT_TRUE(daemon->Started());
    }

    // SERVER_CONNECTED set and SERVER_IN_TRANSITION reset, as the tray monitor reads them.
    bool TrayShowsConnected(int timeoutMs = 15000)
    {
        return WaitFor(
            [&]
            {
                std::string states = TrayEventStatesSeenOutside(runtimeDir);
                return states[TRAY_SERVER_CONNECTED] == '1' && states[TRAY_SERVER_IN_TRANSITION] == '0';
            },
            timeoutMs);
    }
    std::string Log() { return TestRoot::ReadFile(DaemonLogPath(root)); }
    int CountInLog(const std::string& text)
    {
        std::string log = Log();
        int count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
            ++count;
        return count;
    }

    TestRoot root;
    CPbxSimulator sim;
    int serverPort = FreePort();
    std::string runtimeDir = root / "run/halvendrix";
    std::unique_ptr<ChildProcess> daemon;
};
} // namespace

TEST_F(DaemonPbxTest, ConnectsInTheExactCommandOrderAndTheTraySeesItConnected)
{
    StartDaemon();
    ASSERT_TRUE(TrayShowsConnected()) << Log();
    EXPECT_EQ(sim.ReceivedCommands(), ConnectionSequence(serverPort, "AT|!tx29\r"));
    EXPECT_EQ(sim.ProtocolViolations(), 0);
    EXPECT_TRUE(sim.HasAcceptedLink());
    EXPECT_TRUE(LogContains(root, "ServerConnectionStateSTATE_CONNECTED"));

    daemon->Signal(SIGTERM);
    int code = -1;
    ASSERT_TRUE(daemon->WaitExit(code));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(WaitFor([&] { return !sim.IsConnectionOpen(); })) << "the link is closed at the end";
    std::string states = TrayEventStatesSeenOutside(runtimeDir);
    EXPECT_EQ(states[TRAY_SERVER_CONNECTED], '0');
    EXPECT_EQ(states[TRAY_GRACIOUS_EXIT], '1');
}

TEST_F(DaemonPbxTest, ReconnectsAfterThePbxDropsTheLink)
{
    StartDaemon();
    ASSERT_TRUE(TrayShowsConnected()) << Log();
    sim.DropConnections();
    ASSERT_TRUE(WaitFor([&] { return sim.ConnectionCount() == 2; }, 15000)) << Log();
    ASSERT_TRUE(TrayShowsConnected()) << Log();
    ASSERT_TRUE(WaitFor([&] { return sim.ReceivedCommands().size() >= 14; }));
    std::vector<std::string> commands = sim.ReceivedCommands();
    EXPECT_EQ(std::vector<std::string>(commands.begin() + 7, commands.begin() + 14),
              ConnectionSequence(serverPort, "AT|!tx29\r"))
        << "the new link runs the whole sequence again";
}

TEST_F(DaemonPbxTest, AKillDuringASaveLeavesNoTemporaryFileAfterTheNextStart)
{
    std::string folder = root / "opt/halvendrix/Communication Manager";
    std::string config = folder + "/ACServerConfig.xml";
    std::string text = TestRoot::ReadFile(config);
    auto temporaryFiles = [&]
    {
        int count = 0;
        if (DIR* dir = opendir(folder.c_str()))
        {
            while (struct dirent* entry = readdir(dir))
                if (std::string(entry->d_name).rfind("ACServerConfig.xml.", 0) == 0)
                    ++count;
            closedir(dir);
        }
        return count;
    };
    // Processes killed in the middle of saving, as often as it takes to catch one mid-write.
    std::string scratch = folder + "/scratch";
    TestRoot::WriteFile(scratch + "/ACServerConfig.xml", text);
    for (int round = 0; round < 50; ++round)
    {
        ChildProcess saver(HelperPath(), {"save-loop", scratch + "/ACServerConfig.xml"}, {});
        ASSERT_TRUE(WaitFor([&] { return saver.Output().find("saving") != std::string::npos; }));
        saver.Signal(SIGKILL);
        int code = 0;
        ASSERT_TRUE(saver.WaitExit(code));
        DIR* dir = opendir(scratch.c_str());
        std::string leftover;
        while (struct dirent* entry = dir ? readdir(dir) : nullptr)
            if (std::string(entry->d_name).rfind("ACServerConfig.xml.", 0) == 0)
                leftover = entry->d_name;
        if (dir)
            closedir(dir);
        if (!leftover.empty())
        {
            // What the killed save left goes beside the real file.
            ASSERT_EQ(rename((scratch + "/" + leftover).c_str(), (folder + "/" + leftover).c_str()), 0);
            break;
        }
    }
    ASSERT_EQ(temporaryFiles(), 1) << "no save was caught in the middle";

    StartDaemon();
    ASSERT_TRUE(TrayShowsConnected()) << Log();
    EXPECT_EQ(temporaryFiles(), 0);
    EXPECT_TRUE(LogContains(root, "Removed 1 temporary files of saves that did not finish"));
    EXPECT_NE(TestRoot::ReadFile(config).find("<PardovancePortNumber>" + std::to_string(sim.Port())),
              std::string::npos)
        << "the configuration itself is intact";
}

TEST_F(DaemonPbxTest, GivesUpWhenThePbxRefusesAndConnectsAgainWhenTheTrayAsks)
{
    StartDaemon();
    ASSERT_TRUE(TrayShowsConnected()) << Log();
    sim.SetRefuseConnections(true);
    sim.DropConnections();
    ASSERT_TRUE(LogContains(root, "Reconnecting to the PBX ended", 15000)) << Log();
    // After the loss five announced attempts fail to open the socket; the sixth ends the announced
    // reconnection and is made quietly, and the next waits the longest spacing (20 s).
    ASSERT_TRUE(WaitFor([&] { return CountInLog("PBX CONNECTION FAILURE Cannot open PV box connection") >= 6; }))
        << Log();
    EXPECT_EQ(CountInLog("PBX CONNECTION FAILURE Cannot open PV box connection"), 6);
    // The failed attempt's line may reach the log while its teardown still runs.
    EXPECT_TRUE(WaitFor(
        [&]
        {
            std::string states = TrayEventStatesSeenOutside(runtimeDir);
            return states[TRAY_SERVER_CONNECTED] == '0' && states[TRAY_SERVER_IN_TRANSITION] == '0';
        }))
        << TrayEventStatesSeenOutside(runtimeDir);

    sim.SetRefuseConnections(false);
    SetTrayEventOutside(runtimeDir, TRAY_SERVER_DISCONNECT_REQUEST); // the tray asks for a connection
    ASSERT_TRUE(TrayShowsConnected()) << Log();
    EXPECT_EQ(sim.ConnectionCount(), 2);
    EXPECT_EQ(CountInLog("PBX CONNECTION FAILURE Cannot open PV box connection"), 6);
}

// A cut only the daemon saw: the PBX keeps its old session and redirects the daemon's next
// connections to itself until it lets that session go. Each redirect is one more failed attempt,
// and the link comes back by itself once the PBX takes the daemon again. (The first redirect took
// the link down for good: only a request to connect brought it back.)
TEST_F(DaemonPbxTest, ReconnectsByItselfAfterThePbxRedirectedItToItself)
{
    StartDaemon("100,400");
    ASSERT_TRUE(TrayShowsConnected()) << Log();
    sim.SetAcPolicy(EAcPolicy::Redirect, "127.0.0.1", sim.Port());
    sim.DropConnections();
    // The loss's attempt and the spaced ones after it, each redirected.
    ASSERT_TRUE(WaitFor([&] { return sim.ConnectionCount() >= 4; }, 15000)) << Log();

    sim.SetAcPolicy(EAcPolicy::Accept); // the PBX let the old session go
    ASSERT_TRUE(TrayShowsConnected()) << Log();
    EXPECT_TRUE(sim.HasAcceptedLink());
}
