// The administrator build's connection to the local Communications Manager: running or started,
// the port it listens on, the built-in administrator login, and what it does when it cannot.
#include "ConsoleTestSupport.h"
#include "InstallPaths.h"
#include "MachineSecretsSupport.h"
#include "PVConfiguration.h"
#include "Registry.h"
#include "ServiceUtil.h"

#include <filesystem>
#include <functional>
#include <netinet/in.h>

#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Drives WizardModeConnection against a fake service manager built from lambdas over this
// fixture's members. A test sets those members first (server running or not, service state, busy
// port, whether a start works), calls Connect, then reads what was tried from the counters,
// m_links and m_view. No real service is queried or started, so every outcome follows from the
// members alone.
class WizardMode : public ConsoleFixture
{
protected:
    void SetUp() override
    {
        // The install directory is looked up in the registry, so pointing it below the test root
        // makes the link read the configuration file written next instead of one on the real
        // machine.
        std::string product = GetProductRegistryKeyPath().str();
        CRegistryStore::WriteString(HKEY_LOCAL_MACHINE, product + "Halvendrix Console Communication Manager",
                                    "InstallDirectory", *m_root / "opt/halvendrix/Communication Manager");
        TestRoot::WriteFile(ConfigPath(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ACSConfig>\n"
                                          "  <ServerPortNumber>7777</ServerPortNumber>\n</ACSConfig>\n");
        // The machine's secrets, as an installation makes them.
        MakeTestMachineSecrets();
        m_model->SetWizardMode(true);
        CLocalServerStart::ServiceControl control;
        control.isServerRunning = [this] { return m_bRunning; };
        // A start completes only by being asked about: startService sets the countdown to 3, so
        // the first two queries still give the old state and the third turns it to 4. That forces
        // the code under test to poll. While the countdown is 0, m_nState stays as the test set
        // it.
        control.getServiceState = [this]
        {
            ++m_nStateQueries;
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
        // Port 7777, the one in the default configuration, is refused here on purpose. A stopped
        // server therefore leads to the port selector unless the test first writes another port to
        // the file. m_nBusyPort adds a second refused port; its default of 0 adds none.
        control.isPortUsable = [this](int port)
        {
            m_portsTried.push_back(port);
            return port != m_nBusyPort && port != 7777;
        };
        // Keeps the give-up limit at one second, which the test of the endless start compares with
        // the time waited.
        control.startWaitMs = 1000;
        m_model->GetLink().GetLocalServer().SetServiceControl(control);
    }
    std::string ConfigPath() { return *m_root / "opt/halvendrix/Communication Manager/ACServerConfig.xml"; }
    // Clears m_login first, so a login found afterwards was given by this very call. The value
    // passed out is true only when the connection failed quietly and may be tried again; a success
    // and a failure already told to the user both give false.
    void Connect(bool quiet, bool* result = nullptr)
    {
        m_login.reset();
        bool failedQuietly = m_model->GetLink().WizardModeConnection(m_login, quiet);
        if (result)
            *result = failedQuietly;
    }

    bool m_bRunning = false;
    int m_nState = 1;
    int m_nStateQueries = 0;
    int m_nStartingQueries = 0;
    int m_nStarts = 0;
    bool m_bStartWorks = true;
    int m_nBusyPort = 0;
    std::vector<int> m_portsTried;
    std::optional<CConsoleLink::CJoinLogin> m_login;
};
} // namespace

TEST_F(WizardMode, ARunningServerIsReachedOnLocalhostWithTheBuiltInLogin)
{
    m_bRunning = true;
    // Starts as the opposite of the expected value, so the check also proves that Connect wrote
    // it.
    bool result = true;
    Connect(false, &result);
    EXPECT_FALSE(result);
    ASSERT_EQ(m_links.opens.size(), 1u);
    EXPECT_EQ(m_links.opens[0].first, "localhost");
    // The fake port check refuses 7777, yet the server is reached on it: with a server already
    // running the port is meant to be in use.
    EXPECT_EQ(m_links.opens[0].second, 7777);
    ASSERT_TRUE(m_login);
    const CBuiltInAdminLogin login = TestBuiltInLogin();
    EXPECT_EQ(m_login->extension, login.m_szUserName);
    EXPECT_EQ(m_login->password, login.m_szPassword);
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

    // The same refusal, now with the user watching: a message box replaces the silent retry. The
    // console stays open, unlike after a failed service start, since the user can correct the
    // firewall and try again.
    m_links.openResults = {false};
    Connect(false, &result);
    EXPECT_FALSE(result);
    EXPECT_FALSE(m_login) << "no login to offer";
    ASSERT_EQ(m_view.m_boxes.size(), 1u);
    EXPECT_EQ(m_view.m_boxes[0].text,
              "Please check that your firewall settings allow connecting to localhost and "
              "that the Halvendrix Console Communications Manager is started.");
    EXPECT_EQ(m_view.m_boxes[0].caption, "Halvendrix Console Communications Manager Administration");
    EXPECT_FALSE(m_model->GetLink().IsExiting());
}

TEST_F(WizardMode, AStoppedServerWithItsPortTakenAsksForAnotherUntilOneIsFree)
{
    // Traced through: 7777 from the file is refused and the selector opens; the answer 8000 is
    // busy, so it opens again; 8001 is free and ends the loop. That makes two selectors and three
    // ports tried.
    m_nBusyPort = 8000;
    m_view.m_portAnswers = {8000, 8001};
    Connect(false);
    EXPECT_EQ(m_view.m_nPortSelectors, 2);
    EXPECT_EQ(m_portsTried, (std::vector<int>{7777, 8000, 8001}));
    // The port is in the configuration before the service starts.
    CPVConfiguration saved;
    // Read back from disk rather than from the model, because the service takes its port from this
    // file; without the saved 8001 the server would listen on one port and the console call
    // another.
    saved.PopulateFromFile(CString(ConfigPath()), false);
    EXPECT_EQ(saved.m_nServerPort, 8001);
    EXPECT_EQ(m_nStarts, 1);
    ASSERT_FALSE(m_links.opens.empty());
    EXPECT_EQ(m_links.opens.back().second, 8001);
    // The start took a few state queries; the window was kept alive meanwhile.
    EXPECT_GT(m_view.m_nWaitedMs, 0u);
    EXPECT_TRUE(m_login);
}

TEST_F(WizardMode, CancellingThePortSelectorEndsTheConsole)
{
    // No port answer is queued, so the selector comes back cancelled. Quiet mode suppresses
    // message boxes but neither this question nor the exit that follows a cancel.
    Connect(true);
    EXPECT_EQ(m_view.m_nPortSelectors, 1);
    EXPECT_TRUE(m_model->GetLink().IsExiting());
}

TEST_F(WizardMode, AServiceThatCannotBeStarted)
{
    // A free port in the configuration, so no selector comes up.
    TestRoot::WriteFile(ConfigPath(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ACSConfig>\n"
                                      "  <ServerPortNumber>7800</ServerPortNumber>\n</ACSConfig>\n");
    // The quiet attempt reports a failure to be retried and leaves the console running; the loud
    // one below shows the box and ends it.
    m_bStartWorks = false;
    bool result = false;
    Connect(true, &result);
    EXPECT_TRUE(result);
    EXPECT_FALSE(m_model->GetLink().IsExiting());

    m_nState = -1; // not installed
    Connect(false, &result);
    EXPECT_FALSE(result);
    ASSERT_EQ(m_view.m_boxes.size(), 1u);
    EXPECT_EQ(m_view.m_boxes[0].text,
              "The Halvendrix Console Communications Manager cannot be started. Please check "
              "that it is correctly installed.");
    EXPECT_TRUE(m_model->GetLink().IsExiting());
}

// An installed machine without a service manager: nothing is started under the administrator's
// account, and the build says why and ends.
TEST_F(WizardMode, WithoutAServiceManagerNothingIsStartedAndItSaysWhy)
{
    TestRoot::WriteFile(ConfigPath(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ACSConfig>\n"
                                      "  <ServerPortNumber>7800</ServerPortNumber>\n</ACSConfig>\n");
    // With systemd switched off the factory gives no control and fills in the reason. That text is
    // then handed over through whyNoStart and has to reach the message box unchanged.
    CServiceControlSettings settings;
    settings.useSystemd = false;
    std::string why;
    ASSERT_EQ(CreateCommunicationsManagerControl(settings, true, why), nullptr);
    CLocalServerStart::ServiceControl control;
    control.isServerRunning = [] { return false; };
    control.getServiceState = [] { return 1; };
    // Would count and succeed if it were called, so the zero checked below shows that a given
    // reason stops the start before it is attempted.
    control.startService = [this] { return ++m_nStarts > 0; };
    control.isPortUsable = [](int) { return true; };
    control.whyNoStart = [why] { return CString(why); };
    m_model->GetLink().GetLocalServer().SetServiceControl(control);
    bool result = false;
    Connect(false, &result);
    EXPECT_EQ(m_nStarts, 0);
    ASSERT_EQ(m_view.m_boxes.size(), 1u);
    EXPECT_EQ(m_view.m_boxes[0].text, CString(why));
    EXPECT_TRUE(m_model->GetLink().IsExiting());
}

TEST_F(WizardMode, AStartThatNeverEndsIsGivenUpAfterTheLimit)
{
    TestRoot::WriteFile(ConfigPath(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ACSConfig>\n"
                                      "  <ServerPortNumber>7800</ServerPortNumber>\n</ACSConfig>\n");
    // The countdown is 0 here, so the fake never leaves this state by itself. The wait has to stop
    // at the limit of 1000 ms, and no connection is opened to a server that is not up.
    m_nState = 2; // start pending, for ever
    bool result = false;
    Connect(true, &result);
    EXPECT_TRUE(result);
    EXPECT_EQ(m_view.m_nWaitedMs, 1000u);
    EXPECT_TRUE(m_links.opens.empty());
}

// Without the machine's own built-in login there is none to log in with (the server would refuse
// any other): the build says why and how to make it, and ends.
TEST_F(WizardMode, WithoutTheMachinesBuiltInLoginItSaysHowToMakeItAndEnds)
{
    const std::string path = *m_root / "etc/halvendrix/builtin-admin.conf";
    // Each prepare removes the login file or writes it whole, so no case depends on what the one
    // before it left behind.
    struct Case
    {
        const char* name;
        std::function<void()> prepare;
        std::string text;
    } cases[] = {
        {"missing", [&] { std::filesystem::remove(path); },
         "The administrator login of this computer cannot be used: " + path +
             " is missing: the built-in administrator login of this machine has not been made "
             "(\"siteconfig --machine-secrets\", as root, makes it)."},
        {"the public values of older versions",
         [&]
         {
             TestRoot::WriteFile(path, std::string("UserName=") + kFormerBuiltInAdminUserName +
                                           "\nPassword=" + kFormerBuiltInAdminPassword + "\n");
         },
         "The administrator login of this computer cannot be used: " + path +
             " holds the built-in administrator login of older versions, which is public; \"siteconfig "
             "--machine-secrets\", as root, makes a new one."},
        {"incomplete", [&] { TestRoot::WriteFile(path, "UserName=only_a_name\n"); },
         "The administrator login of this computer cannot be used: " + path +
             ": the user name or the password is missing; \"siteconfig --machine-secrets\", as root, makes a "
             "new one."},
    };
    // The server is up, which leaves the unusable login as the only obstacle.
    m_bRunning = true;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.prepare();
        // Boxes from the previous case would otherwise spoil the count of exactly one below.
        m_view.m_boxes.clear();
        bool result = false;
        Connect(true, &result);
        EXPECT_TRUE(result); // quiet: the reconnection tries again
        EXPECT_TRUE(m_view.m_boxes.empty());

        Connect(false, &result);
        EXPECT_FALSE(result);
        EXPECT_TRUE(m_links.opens.empty()) << "nothing to log in with";
        ASSERT_EQ(m_view.m_boxes.size(), 1u);
        EXPECT_EQ(m_view.m_boxes[0].text, c.text);
        EXPECT_EQ(m_view.m_boxes[0].caption, "Halvendrix Console Communications Manager Administration");
        EXPECT_TRUE(m_model->GetLink().IsExiting());
    }
}

TEST(PortTest, ABoundPortIsNotUsableAndAFreeOneIs)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0 lets the system choose a free port, which getsockname reads back below; a fixed
    // number could already be taken on the test machine.
    address.sin_port = 0;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    int port = ntohs(address.sin_port);
    EXPECT_FALSE(CLocalServerStart::IsPortUsable(port));
    close(fd);
    // The socket only listened and never accepted a connection, so closing it frees the port at
    // once with no waiting period.
    EXPECT_TRUE(CLocalServerStart::IsPortUsable(port));
    // Ports run from 1 to 65535, so 0 and 70000 are refused as numbers, whatever is free.
    EXPECT_FALSE(CLocalServerStart::IsPortUsable(0));
    EXPECT_FALSE(CLocalServerStart::IsPortUsable(70000));
}
