// Fakes of what the tray monitor uses of the machine, and a fixture that builds the monitor on
// them in a temporary root. The named events are the real ones of that root; "the service's side"
// of an event is another object of the same name.
#pragma once

#include "AttendantConsoleServerTrayApp.h"
#include "TestRoot.h"
#include "TrayEventBoard.h"
#include "TrayRequestServer.h"

#include <atomic>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CFakeServiceControl : public ITrayServiceControl
{
public:
    int GetServiceState(const CString& serviceName) override;
    bool StartServiceByName(const CString& serviceName) override;
    bool StopServiceByName(const CString& serviceName) override;
    CString WhyNoServiceControl() override { return m_why; }

    int m_nState = SERVICE_STATE_UNKNOWN;
    CString m_why; // a machine without a service manager
    bool m_bStartWorks = true;
    bool m_bStopWorks = true;
    int m_nQueries = 0;
    std::vector<std::string> m_calls; // "start <name>", "stop <name>"
    // States the next queries return before m_nState applies again (a service changing).
    std::vector<int> m_upcoming;
    // Run after a start or stop request that worked (a service that reacts).
    std::function<void()> m_onStart;
    std::function<void()> m_onStop;
};

class CFakeProcessTable : public ITrayProcessTable
{
public:
    bool IsProcessRunning(const CString& exeName) override { return m_running.count(exeName.str()) > 0; }
    std::set<std::string> m_running;
};

class CFakeProgramStarter : public ITrayProgramStarter
{
public:
    bool RunProgram(const CString& path) override
    {
        m_started.push_back(path.str());
        return m_bWorks;
    }
    bool m_bWorks = true;
    std::vector<std::string> m_started;
};

class CFakeClock : public ITrayClock
{
public:
    DWORD GetTickCount() override { return m_dwTick; }
    time_t Now() override { return m_now; }
    // Moves both clocks on.
    void Advance(DWORD ms)
    {
        m_dwTick += ms;
        m_carryMs += ms;
        m_now += m_carryMs / 1000;
        m_carryMs %= 1000;
    }
    DWORD m_dwTick = 100000;
    time_t m_now = 0;
    DWORD m_carryMs = 0;
};

// What the icon window was told, in order: "create 5", "add", "icon 131", "tip <text>",
// "default 40002", "remove", "failure <text>", "deleted".
class CFakeIconWindow : public ITrayIconWindow
{
public:
    explicit CFakeIconWindow(std::shared_ptr<std::vector<std::string>> log, bool accept)
        : m_log(std::move(log)), m_bAccept(accept)
    {
    }
    ~CFakeIconWindow() override { m_log->push_back("deleted"); }
    void CreateIconWindow(int iconRes) override { m_log->push_back("create " + std::to_string(iconRes)); }
    bool AddIcon() override
    {
        m_log->push_back("add");
        m_bShown = m_bAccept;
        return m_bAccept;
    }
    bool IsIconShown() const override { return m_bShown; }
    void SetIcon(int iconRes) override { m_log->push_back("icon " + std::to_string(iconRes)); }
    void SetTip(const CString& tip) override { m_log->push_back("tip " + tip.str()); }
    void RemoveIcon() override
    {
        m_log->push_back("remove");
        m_bShown = false;
    }
    void SetDefaultMenuItem(UINT id, bool byPosition) override
    {
        m_log->push_back("default " + std::to_string(id) + (byPosition ? " by position" : ""));
    }
    void ShowFailure(const CString& text) override { m_log->push_back("failure " + text.str()); }

private:
    std::shared_ptr<std::vector<std::string>> m_log;
    bool m_bAccept;
    bool m_bShown = false;
};

// A local time of the process's time zone.
time_t LocalTime(int year, int month, int day, int hour, int minute, int second);
std::string LocalTimeText(time_t when);

// Records the installation folders in the root's registry, as an installation does.
void RecordInstallation(const TestRoot& root, bool withConsole = true);
// Writes "ACServerConfig.xml" with the restart settings given (others at their defaults).
struct CRestartSettings
{
    int enabled = 1;
    std::string when = "03:00:00";
    int ignoreActivity = 0;
    std::string retryFrequency = "00:02:00";
    int retryCount = 5;
    int onCrash = 1;
};
void WriteConfig(const TestRoot& root, const CRestartSettings& settings, int serverPort = 0);

class TrayFixture
{
public:
    TrayFixture();
    ~TrayFixture();

    // The monitor on the fakes; InitInstance is left to the test.
    CAttendantConsoleServerTrayApp& App();
    // Starts the monitor with an icon window that takes (or refuses) the icon.
    bool Start(bool acceptIcon = true);
    // Lets fake time pass and polls, as the program's timer does.
    void Poll(DWORD ms = 500);

    // The event of that kind as the service sees it: the fixture runs the service's end of the
    // events (its board, published in the run-time folder, and its request socket).
    CTrayEvent& Service(ETrayEvent event);
    CTrayRequestServer& ServiceRequests() { return *m_pServiceRequests; }
    // "1" set, "0" clear for each event of the list, in order.
    std::string EventStates(std::initializer_list<ETrayEvent> events);
    // The icon window's record since the last call.
    std::vector<std::string> TakeWindowLog();

    TestRoot m_root;
    std::string m_oldTz;
    bool m_bHadTz = false;
    std::shared_ptr<CFakeServiceControl> m_service = std::make_shared<CFakeServiceControl>();
    std::shared_ptr<CFakeProcessTable> m_processes = std::make_shared<CFakeProcessTable>();
    std::shared_ptr<CFakeProgramStarter> m_programs = std::make_shared<CFakeProgramStarter>();
    std::shared_ptr<CFakeClock> m_clock = std::make_shared<CFakeClock>();
    std::shared_ptr<std::vector<std::string>> m_windowLog = std::make_shared<std::vector<std::string>>();
    CTrayTimings m_timings;
    // How the service answers the requests that set an event: -1 takes them, 0 refuses them, more
    // refuses them for their pace with that many seconds to wait.
    std::atomic<int> m_serviceRefusal{-1};

private:
    std::unique_ptr<CAttendantConsoleServerTrayApp> m_pApp;
    std::unique_ptr<CTrayEventBoard> m_pServiceBoard;
    std::unique_ptr<CTrayRequestServer> m_pServiceRequests;
};

// Sets the process's time zone for one test.
void SetTimeZone(const char* tz);
