/*
 * Runs a real daemon against a simulated PBX inside a temporary root and gives the tests consoles
 * logged in to it. Constructing the site starts the simulator and writes a configuration naming
 * its port; the daemon is a separate step, so a test can first change users or environment.
 * Readiness is judged from outside the process, by polling the tray event states, and PollUntil
 * carries nearly all the waits. The log helpers read the daemon's files back, which may lag behind
 * what it has already done.
 */
#include "E2ESupport.h"

#include "TrayEvents.h"

#include <chrono>
#include <filesystem>
#include <csignal>
#include <thread>

std::vector<CSiteUser> SiteUsers()
{
    return {
        {"201", "Orange-201", true, 11001},
        {"202", "Pear-202", false, 11002},
        {"203", "Plum-203", true, 11003},
        {"204", "Fig-204", false, 11004},
    };
}

const CSiteUser& SiteUser(const std::string& extension)
{
    // Kept for the whole run, so the returned reference stays valid. It holds the four built-in
    // users; one from extraUsers is not found here and throws.
    static const std::vector<CSiteUser> users = SiteUsers();
    for (const CSiteUser& user : users)
        if (user.extension == extension)
            return user;
    throw std::runtime_error("no such user " + extension);
}

bool PollUntil(const std::function<bool()>& condition, int timeoutMs, int intervalMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        // Tested before the clock, so the condition runs at least once even with a timeout of 0,
        // and once more after the last sleep. A slow condition is not cut short, so the wait can
        // outlast timeoutMs.
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    }
}

CSimSite CSiteUnderTest::SmallOffice()
{
    CSimSite site = CSimSite::Default();
    std::string error;
    if (!site.LoadFromFile(TestRoot::SourceDir() + "/tools/pbxsim/sites/small-office.site", error))
        ADD_FAILURE() << error;
    return site;
}

CSiteUnderTest::CSiteUnderTest() : CSiteUnderTest(SmallOffice())
{
}

CSiteUnderTest::CSiteUnderTest(CSimSite site) : sim(std::move(site)), serverPort(FreePort())
{
    std::string error;
    EXPECT_TRUE(sim.Start(error)) << error;
    RecordInstallation(root);
    // extraUsers is still empty at this point, hence the need to write the file again after adding
    // to it.
    TestRoot::WriteFile(ConfigurationPath(), ConfigurationText());
}

CSiteUnderTest::~CSiteUnderTest()
{
    // The daemon goes first, so that it does not lose its PBX link while it is still running.
    Stop();
    sim.Stop();
}

std::string CSiteUnderTest::ConfigurationPath() const
{
    return root / "opt/halvendrix/Communication Manager/ACServerConfig.xml";
}

std::string CSiteUnderTest::ConfigurationText() const
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ACSConfig>\n"
                       "  <PardovanceHostIP>127.0.0.1</PardovanceHostIP>\n"
                       "  <PardovancePortNumber>" +
                       std::to_string(sim.Port()) +
                       "</PardovancePortNumber>\n"
                       "  <ServerPortNumber>" +
                       std::to_string(serverPort) +
                       "</ServerPortNumber>\n"
                       "  <UserPermissions>\n";
    std::vector<CSiteUser> users = SiteUsers();
    users.insert(users.end(), extraUsers.begin(), extraUsers.end());
    for (const CSiteUser& user : users)
    {
        // Values go in unescaped, so an extension or password must not contain XML markup
        // characters.
        text += "    <UserPermission extensionName=\"" + user.extension + "\">\n      <Extension>" +
                user.extension + "</Extension>\n      <Password>" + user.password + "</Password>\n";
        if (user.bAdmin)
            text += "      <AdminRights>true</AdminRights>\n";
        text += "    </UserPermission>\n";
    }
    text += "  </UserPermissions>\n</ACSConfig>\n";
    return text;
}

void CSiteUnderTest::WriteConfiguration()
{
    TestRoot::WriteFile(ConfigurationPath(), ConfigurationText());
}

bool CSiteUnderTest::Start(int timeoutMs)
{
    return Launch() && WaitForConnectedToPbx(timeoutMs);
}

bool CSiteUnderTest::Launch()
{
    std::map<std::string, std::string> env{
        {"HALVENDRIX_ROOT", root.Path()},
        {"XDG_CONFIG_HOME", root / "home/.config"},
        {"NOTIFY_SOCKET", ""},
        {"HALVENDRIX_PBX_SEARCH_MS", "0"},
        // The tests drop the link seconds after it came up: every link that came up counts as
        // proven, so a loss is made good at once, unless a test sets its own.
        {"HALVENDRIX_PBX_PROVEN_MS", "0"},
    };
    // Applied last, so a test's entry replaces a default of the same name. Changes count from the
    // next launch.
    for (const auto& [name, value] : environment)
        env[name] = value;
    // The new process is created before the old object is released, so call Stop before launching
    // again.
    daemon = std::make_unique<ChildProcess>(DaemonPath(), std::vector<std::string>{}, env, "", errorFile);
    return daemon->Started();
}

void CSiteUnderTest::Stop()
{
    // A daemon that has already exited is only released, without a check of its exit code. A
    // second call does nothing, so a test may stop the site before the destructor does.
    if (daemon && daemon->Running())
    {
        daemon->Signal(SIGTERM);
        int code = -1;
        if (!daemon->WaitExit(code, 15000))
            ADD_FAILURE() << "the Communications Manager did not stop on SIGTERM";
        else
            EXPECT_EQ(code, 0) << "the Communications Manager's exit code";
    }
    daemon.reset();
}

bool CSiteUnderTest::IsConnectedToPbx()
{
    std::string states = TrayEventStatesSeenOutside(root / "run/halvendrix");
    return states.size() > TRAY_SERVER_IN_TRANSITION && states[TRAY_SERVER_CONNECTED] == '1' &&
           states[TRAY_SERVER_IN_TRANSITION] == '0';
}

bool CSiteUnderTest::IsSettledDisconnected()
{
    std::string states = TrayEventStatesSeenOutside(root / "run/halvendrix");
    // A string too short to hold both states gives false here and in IsConnectedToPbx, so neither
    // is the negation of the other.
    return states.size() > TRAY_SERVER_IN_TRANSITION && states[TRAY_SERVER_CONNECTED] == '0' &&
           states[TRAY_SERVER_IN_TRANSITION] == '0';
}

bool CSiteUnderTest::WaitForConnectedToPbx(int timeoutMs)
{
    // Running is checked too, so states left by a dead daemon do not count. An early exit still
    // uses up the whole timeout.
    return PollUntil([&] { return daemon && daemon->Running() && IsConnectedToPbx(); }, timeoutMs, 50);
}

std::unique_ptr<CScriptedConsole> CSiteUnderTest::Connect()
{
    auto console = std::make_unique<CScriptedConsole>();
    if (!PollUntil([&] { return console->Connect("127.0.0.1", serverPort); }, 10000, 50))
    {
        ADD_FAILURE() << "cannot connect to the Communications Manager on port " << serverPort;
        return nullptr;
    }
    return console;
}

std::unique_ptr<CScriptedConsole> CSiteUnderTest::LogIn(const std::string& extension)
{
    std::unique_ptr<CScriptedConsole> console = Connect();
    if (!console)
        return nullptr;
    // Throws for an extension outside the built-in users; consoles of extraUsers go through
    // Connect and their own Login.
    const CSiteUser& user = SiteUser(extension);
    long lLast = console->Login(user.extension.c_str(), user.password.c_str());
    if (lLast != ServerProvisioningData)
    {
        ADD_FAILURE() << "login of " << extension << " ended with message " << lLast;
        return nullptr;
    }
    if (!console->WaitForMessage(InitialLoadFinished, 10000))
    {
        ADD_FAILURE() << "the console of " << extension << " did not receive its loads";
        return nullptr;
    }
    return console;
}

std::string CSiteUnderTest::Log()
{
    return TestRoot::ReadFile(DaemonLogPath(root));
}

std::string CSiteUnderTest::AllLogs()
{
    const std::filesystem::path current(DaemonLogPath(root));
    std::string text;
    // Counts down from (10) to (1), then the current file follows, so the text reads from oldest
    // to newest.
    for (int n = 10; n >= 1; --n)
        text += TestRoot::ReadFile((current.parent_path() / current.stem()).string() + "(" + std::to_string(n) +
                                   ").log");
    return text + Log();
}

int CSiteUnderTest::CountInAllLogs(const std::string& text)
{
    const std::string all = AllLogs();
    int count = 0;
    // Moves on by one character, so overlapping matches count: "aa" is found twice in "aaa", but
    // once by CountInLog.
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
        ++count;
    return count;
}

bool CSiteUnderTest::LogFlushed()
{
    const std::string line = "Sent ExtensionStatusChanged to ";
    // Taken before the change, so only a line written afterwards can end the wait. All files are
    // counted because the log may roll over in between.
    const int nBefore = CountInAllLogs(line);
    // Flipped on each call, so the PBX gets a different value from the previous call's: true
    // first, then false.
    m_bDnd = !m_bDnd;
    const bool dnd = m_bDnd;
    std::string error;
    EXPECT_TRUE(sim.Run([dnd](CSimPbx& pbx, std::vector<std::string>& events, std::string& e)
                        { return pbx.SetDnd(11005, dnd, events, e); },
                        error))
        << error;
    return PollUntil([&] { return CountInAllLogs(line) > nBefore; }, 10000);
}

int CSiteUnderTest::CountInLog(const std::string& text)
{
    std::string log = Log();
    int count = 0;
    // Moves on by the length of the text, which therefore must not be empty.
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
        ++count;
    return count;
}
