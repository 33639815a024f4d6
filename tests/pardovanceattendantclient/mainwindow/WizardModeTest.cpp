// The administrator build's connection to the local Communications Manager: running or started,
// the port it listens on, the built-in administrator login, and what it does when it cannot.
#include "ConsoleTestSupport.h"
#include "InstallPaths.h"
#include "PVConfiguration.h"
#include "Registry.h"

#include <netinet/in.h>

#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Runs the client core's WizardModeConnection against a faked service control, so no real service
// is started. A test sets the fixture's fields, calls Connect, then reads the recorded link
// openings, message boxes, port selectors and the join message. The lambdas given to the core read
// those fields at call time, so a test may change them after SetUp and between two Connects. The
// port test at the end stands apart: it checks IsPortUsable with real sockets.
CString TextAt(const CQWDMessage& m, long i)
{
    CString v;
    m.GetAt(i, v);
    return v;
}

class WizardMode : public ConsoleFixture
{
protected:
    void SetUp() override
    {
        std::string product = GetProductRegistryKeyPath().str();
        // This value and ConfigPath name the same directory under the test root. Change them
        // together, or the configuration written here is no longer in the install directory.
        CRegistryStore::WriteString(HKEY_LOCAL_MACHINE, product + "Halvendrix Console Communication Manager",
                                    "InstallDirectory", *m_root / "opt/halvendrix/Communication Manager");
        TestRoot::WriteFile(ConfigPath(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ACSConfig>\n"
                                          "  <ServerPortNumber>7777</ServerPortNumber>\n</ACSConfig>\n");
        m_core->SetWizardMode(true);
        CPardovanceAttendantClientCore::ServiceControl control;
        control.isServerRunning = [this] { return m_bRunning; };
        control.getServiceState = [this]
        {
            ++m_nStateQueries;
            // Counts a start down: startService sets 3, so two queries still return 2 and the
            // third returns 4. At 0 the countdown is off and the state stays as the test set it.
            if (m_nStartingQueries > 0 && --m_nStartingQueries == 0)
                m_nState = 4;
            return m_nState;
        };
        control.startService = [this]
        {
            ++m_nStarts;
            if (m_bStartWorks)
                m_nState = 2;
            m_nStartingQueries = 3;
            return m_bStartWorks;
        };
        control.isPortUsable = [this](int port)
        {
            m_portsTried.push_back(port);
            // 7777, the port SetUp configures, is refused whatever m_nBusyPort says. A stopped
            // server therefore brings up the port selector unless the test writes another port
            // first.
            return port != m_nBusyPort && port != 7777;
        };
        control.startWaitMs = 1000;
        m_core->SetServiceControl(control);
    }
    std::string ConfigPath() { return *m_root / "opt/halvendrix/Communication Manager/ACServerConfig.xml"; }
    // The core adds the login to the join message, which is kept in m_join for the test. The
    // result is true only for a failure to be retried quietly; success and a failure already shown
    // both give false, so tests must also look at the openings and boxes.
    void Connect(bool quiet, bool* result = nullptr)
    {
        CQWDMessage join(UserJoin);
        join.Add(m_core->GetVersion());
        bool failedQuietly = m_core->WizardModeConnection(join, quiet);
        if (result)
            *result = failedQuietly;
        m_join = join;
    }

    bool m_bRunning = false;
    int m_nState = 1;
    int m_nStateQueries = 0;
    int m_nStartingQueries = 0;
    int m_nStarts = 0;
    bool m_bStartWorks = true;
    int m_nBusyPort = 0;
    std::vector<int> m_portsTried;
    CQWDMessage m_join;
};
} // namespace

TEST_F(WizardMode, ARunningServerIsReachedOnLocalhostWithTheBuiltInLogin)
{
    m_bRunning = true;
    bool result = true;
    Connect(false, &result);
    EXPECT_FALSE(result);
    ASSERT_EQ(m_links.opens.size(), 1u);
    EXPECT_EQ(m_links.opens[0].first, "localhost");
    // The configured port is opened although the fake calls it unusable: a server already running
    // holds its own port.
    EXPECT_EQ(m_links.opens[0].second, 7777);
    // Element 0 is the version Connect added; the login follows at 1 and 2.
    ASSERT_EQ(m_join.GetNbElements(), 3);
    EXPECT_EQ(TextAt(m_join, 1), "5D1C3A77_9E02_4B8C_A6F1_0C4E2B9D7A31");
    EXPECT_EQ(TextAt(m_join, 2), "B84F0E26_3C7A_4D19_9B52_E7A1C60F8D4E");
    EXPECT_TRUE(m_view.m_boxes.empty());
    EXPECT_EQ(m_nStarts, 0);
}

TEST_F(WizardMode, ARunningServerThatRefusesTheConnection)
{
    m_bRunning = true;
    m_links.openResults = {false};
    bool result = false;
    Connect(true, &result);
    EXPECT_TRUE(result); // quiet: the reconnection tries again
    EXPECT_TRUE(m_view.m_boxes.empty());

    // Set again so that the second Connect's opening fails too, this time with a box but without
    // ending the console.
    m_links.openResults = {false};
    Connect(false, &result);
    EXPECT_FALSE(result);
    ASSERT_EQ(m_view.m_boxes.size(), 1u);
    EXPECT_EQ(m_view.m_boxes[0].text,
              "Please check that your firewall settings allow connecting to localhost and "
              "that the Halvendrix Console Communications Manager is started.");
    EXPECT_EQ(m_view.m_boxes[0].caption, "Halvendrix Console Communications Manager Administration");
    EXPECT_FALSE(m_core->IsExiting());
}

TEST_F(WizardMode, AStoppedServerWithItsPortTakenAsksForAnotherUntilOneIsFree)
{
    m_nBusyPort = 8000;
    // 7777 is refused, the first answer 8000 is busy and the second, 8001, is free: two selectors,
    // three ports tried.
    m_view.m_portAnswers = {8000, 8001};
    Connect(false);
    EXPECT_EQ(m_view.m_nPortSelectors, 2);
    EXPECT_EQ(m_portsTried, (std::vector<int>{7777, 8000, 8001}));
    // The port is in the configuration before the service starts.
    CPVConfiguration saved;
    saved.PopulateFromFile(CString(ConfigPath()), false);
    EXPECT_EQ(saved.m_nServerPort, 8001);
    EXPECT_EQ(m_nStarts, 1);
    ASSERT_FALSE(m_links.opens.empty());
    EXPECT_EQ(m_links.opens.back().second, 8001);
    // The start took a few state queries; the window was kept alive meanwhile.
    EXPECT_GT(m_view.m_nWaitedMs, 0u);
    EXPECT_EQ(m_join.GetNbElements(), 3);
}

TEST_F(WizardMode, CancellingThePortSelectorEndsTheConsole)
{
    // No port answer is prepared, which counts as cancelling. Quiet mode does not hold back the
    // selector or the exit.
    Connect(true);
    EXPECT_EQ(m_view.m_nPortSelectors, 1);
    EXPECT_TRUE(m_core->IsExiting());
}

TEST_F(WizardMode, AServiceThatCannotBeStarted)
{
    // A free port in the configuration, so no selector comes up.
    TestRoot::WriteFile(ConfigPath(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ACSConfig>\n"
                                      "  <ServerPortNumber>7800</ServerPortNumber>\n</ACSConfig>\n");
    m_bStartWorks = false;
    bool result = false;
    Connect(true, &result);
    EXPECT_TRUE(result);
    EXPECT_FALSE(m_core->IsExiting());

    m_nState = -1; // not installed
    Connect(false, &result);
    EXPECT_FALSE(result);
    // One box after two Connects: the quiet failure showed none.
    ASSERT_EQ(m_view.m_boxes.size(), 1u);
    EXPECT_EQ(m_view.m_boxes[0].text,
              "The Halvendrix Console Communications Manager cannot be started. Please check "
              "that it is correctly installed.");
    EXPECT_TRUE(m_core->IsExiting());
}

TEST_F(WizardMode, AStartThatNeverEndsIsGivenUpAfterTheLimit)
{
    TestRoot::WriteFile(ConfigPath(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ACSConfig>\n"
                                      "  <ServerPortNumber>7800</ServerPortNumber>\n</ACSConfig>\n");
    // The countdown is off, so each query returns 2. A call of startService would switch it on and
    // let the state reach 4.
    m_nState = 2; // start pending, for ever
    bool result = false;
    Connect(true, &result);
    EXPECT_TRUE(result);
    // Exactly the startWaitMs of SetUp; the two must change together.
    EXPECT_EQ(m_view.m_nWaitedMs, 1000u);
    EXPECT_TRUE(m_links.opens.empty());
}

TEST_F(WizardMode, WithoutAReadableBuiltInLoginItSaysWhyAndEnds)
{
    m_bRunning = true;
    // The password line is left out, so the login is incomplete even though the server runs.
    TestRoot::WriteFile(*m_root / "etc/halvendrix/builtin-admin.conf", "UserName=only_a_name\n");
    bool result = false;
    Connect(true, &result);
    EXPECT_TRUE(result); // quiet: the reconnection tries again
    EXPECT_TRUE(m_view.m_boxes.empty());

    Connect(false, &result);
    EXPECT_FALSE(result);
    EXPECT_TRUE(m_links.opens.empty()) << "nothing to log in with";
    ASSERT_EQ(m_view.m_boxes.size(), 1u);
    EXPECT_EQ(m_view.m_boxes[0].text,
              "The administrator login of this computer cannot be read (" + m_root->Path() +
                  "/etc/halvendrix/builtin-admin.conf: the user name or the password is missing). Please check "
                  "that your account is in the group \"halvendrix\".");
    EXPECT_EQ(m_view.m_boxes[0].caption, "Halvendrix Console Communications Manager Administration");
    EXPECT_TRUE(m_core->IsExiting());
}

TEST(PortTest, ABoundPortIsNotUsableAndAFreeOneIs)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0 lets the system pick a free port, so the test depends on no fixed number.
    address.sin_port = 0;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    socklen_t length = sizeof address;
    // Reads back the port the system chose; without this, address would still hold 0.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    int port = ntohs(address.sin_port);
    EXPECT_FALSE(CPardovanceAttendantClientCore::IsPortUsable(port));
    close(fd);
    EXPECT_TRUE(CPardovanceAttendantClientCore::IsPortUsable(port));
    EXPECT_FALSE(CPardovanceAttendantClientCore::IsPortUsable(0));
    // Above 65535. Cut to 16 bits it would become 4464, a valid port, so the range must be checked
    // before any conversion.
    EXPECT_FALSE(CPardovanceAttendantClientCore::IsPortUsable(70000));
}
