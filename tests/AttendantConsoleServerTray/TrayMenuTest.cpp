// The icon's menu: its items with their texts and enabled states, and what its commands do.
#include "Process.h"
#include "TrayMenuModel.h"
#include "TrayResource.h"
#include "TraySystemPorts.h"
#include "TrayTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
class TrayMenuTest : public ::testing::Test, public TrayFixture
{
protected:
    // The events must exist before SetLink can set or reset them, and several tests here never
    // call Start().
    TrayMenuTest() { App().CreateTrayEvents(); }

    void SetLink(bool connected, bool transition)
    {
        // Both events are written on every call, so a case inherits nothing from the one before
        // it. The two are independent: connected with transition is a link coming up, transition
        // alone is one going down.
        connected ? Service(TRAY_SERVER_CONNECTED).SetEvent() : Service(TRAY_SERVER_CONNECTED).ResetEvent();
        transition ? Service(TRAY_SERVER_IN_TRANSITION).SetEvent()
                   : Service(TRAY_SERVER_IN_TRANSITION).ResetEvent();
    }

    // "text|E" or "text|-" (disabled) for the item with that id.
    std::string Item(UINT id)
    {
        for (const CTrayMenuItem& item : App().GetTrayMenu())
            if (item.nID == id)
                return item.strText.str() + (item.bEnabled ? "|E" : "|-");
        // An absent item gives a text without a bar, so it cannot equal an expected "text|E" or
        // "text|-".
        return "missing";
    }
};
} // namespace

TEST_F(TrayMenuTest, ItemsInOrderWithSeparatorsAndConfigurationAsDefault)
{
    // The service state is fixed first because the menu is built from the current state each time
    // it is asked for.
    m_service->m_nState = SERVICE_STATE_RUNNING;
    std::string layout;
    for (const CTrayMenuItem& item : App().GetTrayMenu())
        layout +=
            std::to_string(item.nID) + (item.bDefault ? "*" : "") + (item.bSeparatorAfter ? " | " : " ");
    // An asterisk marks the default item and a bar a separator after the item: "40002* 32772 |" is
    // the default item, then one more, then a separator. The ids are written as numbers, so
    // renumbering a resource fails here too.
    EXPECT_EQ(layout, "32774 | 40002* 32772 | 32778 | 40001 | 32779 | 32775 ");
}

TEST_F(TrayMenuTest, EnabledStatesFollowTheServiceTheLinkAndTheAdministratorBuild)
{
    // Service states are given as numbers: 1 stopped, 2 starting, 3 stopping, 4 running, -1 not
    // installed. In the stopped row the link event is still set, yet the link item is disabled:
    // the service state outranks what the events say.
    struct Case
    {
        const char* name;
        int service;
        bool connected, transition, adminRunning;
        std::string link, configuration, serviceItem;
    } cases[] = {
        {"running, connected", 4, true, false, false, "Disconnect from the phone system|E", "Configuration|E",
         "Stop the service|E"},
        {"running, disconnected", 4, false, false, false, "Connect to the phone system|E", "Configuration|E",
         "Stop the service|E"},
        {"administrator build open", 4, true, false, true, "Disconnect from the phone system|E",
         "Configuration|-", "Stop the service|E"},
        {"stopped", 1, true, false, false, "Connect to PBX|-", "Configuration|-", "Start the service|E"},
        {"starting", 2, false, false, false, "Connect to the phone system|E", "Configuration|E",
         "Service starting...|-"},
        {"stopping", 3, false, true, false, "Disconnecting from PBX|-", "Configuration|E",
         "Service stopping...|-"},
        {"link coming up", 4, true, true, false, "Connecting to PBX|-", "Configuration|E",
         "Stop the service|E"},
        {"not installed", -1, false, false, false, "Connect to the phone system|E", "Configuration|E",
         "Start the service|-"},
    };
    for (const Case& c : cases)
    {
        m_service->m_nState = c.service;
        SetLink(c.connected, c.transition);
        // The rows share one fixture, so the administrator program of an earlier row has to be
        // removed or Configuration would stay disabled.
        m_processes->m_running.clear();
        if (c.adminRunning)
            m_processes->m_running.insert("HalvendrixConsoleCommunicationManagerAdmin.exe");
        EXPECT_EQ(Item(ID_CONNECTIVITY_ACTION), c.link) << c.name;
        EXPECT_EQ(Item(ID_CONFIGURATION), c.configuration) << c.name;
        EXPECT_EQ(Item(ID_SERVICE_ACTION), c.serviceItem) << c.name;
        // These two items are expected to be the same in every row, whatever the service and the
        // link do.
        EXPECT_EQ(Item(ID_OPEN_CONSOLE), "Halvendrix Console|E") << c.name;
        EXPECT_EQ(Item(ID_APP_EXIT), "Exit|E") << c.name;
    }
}

TEST_F(TrayMenuTest, ConsoleItemIsGrayedWithoutAnInstalledConsole)
{
    // A separate fixture is used so that the registry and installation record can be replaced
    // without touching the one the test class owns.
    TrayFixture bare;
    TestRoot::WriteFile(bare.m_root / "etc/halvendrix/registry.reg", "REGEDIT4\n\n");
    // With false the record is written without a console; the service runs, so its state cannot be
    // what disables the item.
    RecordInstallation(bare.m_root, false);
    bare.m_service->m_nState = SERVICE_STATE_RUNNING;
    // The count proves that the item was found: without it the loop would pass on a menu that had
    // no console item at all.
    int consoleItems = 0;
    for (const CTrayMenuItem& item : bare.App().GetTrayMenu())
    {
        if (item.nID != ID_OPEN_CONSOLE)
            continue;
        ++consoleItems;
        EXPECT_FALSE(item.bEnabled);
    }
    EXPECT_EQ(consoleItems, 1);
}

TEST_F(TrayMenuTest, ServiceCommandStartsAStoppedServiceAndStopsARunningOne)
{
    // The window has to exist, because failures are read back from its log.
    ASSERT_TRUE(Start());
    // States 2, 3 and -1 expect neither a call nor a failure message: a service in transition or
    // not installed leaves the command without effect. The last two rows let the control call
    // fail, which must be both attempted and reported.
    struct Case
    {
        int state;
        bool works;
        std::vector<std::string> calls;
        bool failureShown;
    } cases[] = {
        {1, true, {"start HalvendrixConsoleCommunicationManager"}, false},
        {4, true, {"stop HalvendrixConsoleCommunicationManager"}, false},
        {2, true, {}, false},
        {3, true, {}, false},
        {-1, true, {}, false},
        {1, false, {"start HalvendrixConsoleCommunicationManager"}, true},
        {4, false, {"stop HalvendrixConsoleCommunicationManager"}, true},
    };
    for (const Case& c : cases)
    {
        m_service->m_nState = c.state;
        m_service->m_bStartWorks = m_service->m_bStopWorks = c.works;
        m_service->m_calls.clear();
        // Drops what earlier rows logged, so that the last line examined below comes from this
        // command.
        TakeWindowLog();
        App().OnServiceCommand();
        EXPECT_EQ(m_service->m_calls, c.calls) << c.state;
        auto log = TakeWindowLog();
        // rfind with position 0 is a prefix test. The check for an empty log comes first because
        // back() on an empty vector is undefined.
        EXPECT_EQ(!log.empty() && log.back().rfind("failure The service", 0) == 0, c.failureShown) << c.state;
    }
}

TEST_F(TrayMenuTest, LinkCommandActsOnlyWhileTheLinkIsSteady)
{
    struct Case
    {
        int service;
        bool connected, transition;
        std::string requests; // DISCONNECT_REQUEST, CONNECT_REQUEST afterwards
    } cases[] = {
        {4, true, false, "01"},  // connected: a disconnection is asked for
        {4, false, false, "10"}, // disconnected: a connection
        {4, true, true, "00"},   // connecting: nothing
        {4, false, true, "00"},  // disconnecting: nothing
        {1, false, false, "00"}, // service stopped: nothing
        {2, false, false, "10"}, // starting, link down: a connection
    };
    for (const Case& c : cases)
    {
        m_service->m_nState = c.service;
        SetLink(c.connected, c.transition);
        // Nothing in the test takes the requests, so a request left by one row would be read as
        // the result of the next.
        Service(TRAY_SERVER_DISCONNECT_REQUEST).ResetEvent();
        Service(TRAY_SERVER_CONNECT_REQUEST).ResetEvent();
        App().OnConnectivityCommand();
        EXPECT_EQ(EventStates({TRAY_SERVER_DISCONNECT_REQUEST, TRAY_SERVER_CONNECT_REQUEST}), c.requests)
            << c.service << c.connected << c.transition;
    }
}

// A connection or disconnection the service does not take is told to the user at the icon: what
// happened and, when it was refused for its pace, when to try again.
TEST_F(TrayMenuTest, ARequestTheServiceDoesNotTakeIsToldAtTheIcon)
{
    ASSERT_TRUE(Start());
    // A refusal of -1 means the service takes the request, a positive number is the seconds to
    // wait, and 0 is a refusal without a waiting time. The row with 1 checks the singular
    // "second".
    struct Case
    {
        bool connected;
        int refusal;
        const char* told; // "" when nothing is
    } cases[] = {
        {false, -1, ""},
        {false, 42,
         "failure The Halvendrix Console Communications Manager did not connect to the PBX: a connection was asked "
         "for only a moment ago.\nPlease try again in 42 seconds."},
        {false, 1,
         "failure The Halvendrix Console Communications Manager did not connect to the PBX: a connection was asked "
         "for only a moment ago.\nPlease try again in 1 second."},
        {false, 0, "failure The Halvendrix Console Communications Manager refused to connect to the PBX."},
        {true, 0, "failure The Halvendrix Console Communications Manager refused to disconnect from the PBX."},
    };
    for (const Case& c : cases)
    {
        m_service->m_nState = SERVICE_STATE_RUNNING;
        SetLink(c.connected, false);
        m_serviceRefusal = c.refusal;
        // Empties the log so that only this command's messages are collected.
        TakeWindowLog();
        App().OnConnectivityCommand();
        std::vector<std::string> told;
        // Other window activity may be logged as well; only the failure messages count here.
        for (const std::string& line : TakeWindowLog())
            if (line.rfind("failure ", 0) == 0)
                told.push_back(line);
        // Tests the first character, so an empty text selects the branch that expects silence.
        // There told.front() is safe, since the streamed part is evaluated only when the
        // expectation fails, that is when told has an element.
        if (*c.told)
            EXPECT_EQ(told, std::vector<std::string>{c.told});
        else
            EXPECT_TRUE(told.empty()) << told.front();
    }
    // Refusals are switched off again, so the message below can only come from the service being
    // gone.
    m_serviceRefusal = -1;
    // The service does not run at all.
    ServiceRequests().Stop();
    // A link that is down and steady makes the command a connection request, which the expected
    // text names.
    SetLink(false, false);
    App().OnConnectivityCommand();
    EXPECT_EQ(TakeWindowLog(), std::vector<std::string>{"failure The request to connect to the PBX was not carried "
                                                        "out: the Communications Manager does not run."});
}

TEST_F(TrayMenuTest, ProgramCommandsStartTheProgramsOfTheProgramFolder)
{
    ASSERT_TRUE(Start());
    App().OnConfigurationCommand();
    App().OnConsoleCommand();
    EXPECT_EQ(m_programs->m_started,
              (std::vector<std::string>{"/opt/programs/HalvendrixConsoleCommunicationManagerAdmin",
                                        "/opt/programs/HalvendrixConsole"}));
    // Clears the log of the successful starts before the failing one.
    TakeWindowLog();
    // From here the starter reports failure, and the message must name the full path that was
    // tried.
    m_programs->m_bWorks = false;
    App().OnConfigurationCommand();
    EXPECT_EQ(TakeWindowLog(),
              (std::vector<std::string>{
                  "failure The program /opt/programs/HalvendrixConsoleCommunicationManagerAdmin "
                  "could not be started."}));
}

TEST_F(TrayMenuTest, ProgramCommandsStartTheProgramsOfTheInstallationFolders)
{
    // Each program is taken from its component's installation folder when it is installed there,
    // else from the tray monitor's own folder (a build tree whose root records empty folders).
    const std::string admin = m_root / "opt/halvendrix/Communication Manager/HalvendrixConsoleCommunicationManagerAdmin";
    // Both paths contain folder names as installed, one of them with a space, so the path must
    // reach the starter unsplit and unquoted.
    const std::string console = m_root / "opt/halvendrix/Console/HalvendrixConsole";
    struct Case
    {
        bool adminInstalled, consoleInstalled;
        std::vector<std::string> started;
    } cases[] = {
        {false, true, {"/opt/programs/HalvendrixConsoleCommunicationManagerAdmin", console}},
        {true, true, {admin, console}},
        {true, false, {admin, "/opt/programs/HalvendrixConsole"}},
    };
    ASSERT_TRUE(Start());
    for (const Case& c : cases)
    {
        // Both files are removed first because the rows share one root; remove() merely returns
        // false when the file is not there.
        std::filesystem::remove(admin);
        std::filesystem::remove(console);
        if (c.adminInstalled)
            TestRoot::WriteFile(admin, "#!/bin/sh\n");
        if (c.consoleInstalled)
            TestRoot::WriteFile(console, "#!/bin/sh\n");
        // The files were written as plain text, so the owner is given execute permission to make
        // them look like installed programs. Programs a row leaves out are skipped, since
        // permissions() throws for a missing file.
        for (const std::string& program : {admin, console})
            if (std::filesystem::exists(program))
                std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        m_programs->m_started.clear();
        App().OnConfigurationCommand();
        App().OnConsoleCommand();
        EXPECT_EQ(m_programs->m_started, c.started) << c.adminInstalled << c.consoleInstalled;
    }
}

TEST(TrayMachineTest, ProcessesAreFoundByProgramNameWithoutRegardToCaseOrExeEnding)
{
    CTraySystemProcessTable table;
    // The test's own process is the one program certain to be running, so its name is used for the
    // lookups.
    std::string self = Process::ExecutableName();
    ASSERT_FALSE(self.empty());
    std::string upper = self;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& ch : upper)
        ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(table.IsProcessRunning((self + ".exe").c_str()));
    EXPECT_TRUE(table.IsProcessRunning((upper + ".EXE").c_str()));
    EXPECT_TRUE(table.IsProcessRunning(self.c_str()));
    // Dropping the last letter gives a name that the running program merely begins with.
    EXPECT_FALSE(table.IsProcessRunning((self.substr(0, self.size() - 1) + ".exe").c_str()))
        << "no prefix match";
    // Only the ending remains, which leaves no program name and must not match everything.
    EXPECT_FALSE(table.IsProcessRunning(".exe"));
}

TEST(TrayMachineTest, StartingAMissingProgramFails)
{
    TestRoot root;
    CTraySystemProgramStarter starter;
    // The root is newly made and nothing is written to it, so the path does not exist.
    EXPECT_FALSE(starter.RunProgram((root / "HalvendrixConsoleCommunicationManagerAdmin").c_str()));
    EXPECT_FALSE(starter.RunProgram(""));
    // The counterpart to the failures: a starter that refused everything would fail here.
    EXPECT_TRUE(starter.RunProgram("/bin/true"));
}
