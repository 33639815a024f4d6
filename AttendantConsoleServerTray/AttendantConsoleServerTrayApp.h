// The tray monitor's application object: the events it shares with the Communications Manager
// (read from the state file the service publishes, requests sent on its socket: TrayChannel.h),
// the configuration, the icon window, the state poll and the automatic restart of the service.
//
// The object holds no window toolkit: the program gives it the icon window (CACServerSysTray) and
// runs the poll from its event loop; tests give it fakes of the machine (TrayPorts.h).
#pragma once

#include "RefusalLog.h"
#include "PVConfiguration.h"
#include "ServerInstanceMutex.h"
#include "TrayChannel.h"
#include "TrayEvents.h"
#include "TrayMenuModel.h"
#include "TrayPorts.h"

#include <functional>
#include <memory>

// The state of the daily restart.
enum ERestartState
{
    Checking = 0,
    WaitingForActivityResponse = 1,
    Restarting = 2,
    WaitingforNextRetry = 3,
    RestartDone = 4,
};

// The intervals of the monitor. Tests shorten them; the program keeps the defaults.
struct CTrayTimings
{
    // Least time between two state polls.
    DWORD dwStatePollMs = 500;
    // How long a restart or retry time stays due.
    time_t restartWindowSeconds = 5;
    // How long the service has to answer whether calls are in progress.
    time_t activityAnswerLimitSeconds = 60;
    // How long a service stopped for the daily restart may take to stop.
    time_t restartStopLimitSeconds = 300;
    // Starts of a stopped service are spaced out: the first retry after this, each next one after
    // twice the time before, up to the maximum; a service that has kept running for
    // dwStableRunMs after a start is back to no delay.
    DWORD dwFirstStartRetryMs = 2000;
    DWORD dwMaxStartRetryMs = 300000;
    DWORD dwStableRunMs = 60000;
    // The longest a request to the service may take (connecting, sending, its answer).
    int requestTimeoutMs = 500;
};

// What the monitor works with.
struct CTrayEnvironment
{
    std::shared_ptr<ITrayServiceControl> serviceControl;
    std::shared_ptr<ITrayProcessTable> processTable;
    std::shared_ptr<ITrayProgramStarter> programStarter;
    std::shared_ptr<ITrayClock> clock;
    // Where the menu's programs (the administrator build and the console) are started from when
    // their installation folders hold none: the tray monitor's own folder, as in a build tree.
    CString strProgramFolder;
    CTrayTimings timings;
};

class CAttendantConsoleServerTrayApp
{
public:
    explicit CAttendantConsoleServerTrayApp(CTrayEnvironment environment);
    ~CAttendantConsoleServerTrayApp();
    CAttendantConsoleServerTrayApp(const CAttendantConsoleServerTrayApp&) = delete;
    CAttendantConsoleServerTrayApp& operator=(const CAttendantConsoleServerTrayApp&) = delete;

    using SysTrayFactory = std::function<std::unique_ptr<ITrayIconWindow>()>;
    // Takes the single-instance mutex, creates the events, reads the configuration, looks at the
    // service, creates the icon window with the factory, shows the icon and polls once. True when
    // the monitor runs: the caller then calls UpdateServerState from its event loop (when
    // GetMillisecondsToNextUpdate says) until it ends, and ExitInstance in any case.
    bool InitInstance(const SysTrayFactory& createSysTray);
    // After a failed InitInstance: another tray monitor held the single-instance mutex.
    bool IsAnotherInstanceRunning() const { return m_bAnotherInstance; }
    // Removes the icon, deletes the icon window and the events, closes the mutex and writes the log.
    void ExitInstance();

    void CreateTrayEvents();
    void DeleteTrayEvents();
    void GetInitialServerState();
    void ReadServerConfig();
    bool SetUpSystemTray();

    // The state poll: at most once per dwStatePollMs; the first call runs at once.
    void UpdateServerState();
    // Milliseconds until UpdateServerState has work again (0: now).
    DWORD GetMillisecondsToNextUpdate();

    CString GetServiceActionMenuText();
    CString GetConnectivityActionMenuText();
    // Asks the service for a PBX connection (true) or a disconnection (false).
    void ChangeConnectionState(bool connect);

    // The icon's menu as the rules show it now.
    std::vector<CTrayMenuItem> GetTrayMenu();
    // The menu's commands that reach the service and the programs.
    void OnConfigurationCommand();
    void OnServiceCommand();
    void OnConnectivityCommand();
    void OnConsoleCommand();
    bool IsProcessRunning(const CString& exeName);

    // Automatic restart.
    void CheckForServerRestart();
    void CheckForServerCrash(int serverState);
    void SetRestartTime();
    void SetNextRetryTime();
    bool IsRestartTime();
    bool IsRestartRetryTime();
    void ResetRestartEvents();

    // What the state is now (for the icon window and tests).
    const CPVConfiguration& GetConfig() const { return m_config; }
    int GetIconRes() const { return m_iPreviousIconRes; }
    const CString& GetToolTip() const { return m_strToolTip; }
    bool IsServerStartedAtStartUp() const { return m_bServerStartedAtStartUp; }
    ERestartState GetRestartState() const { return m_restartState; }
    time_t GetRestartTime() const { return m_restartTime; }
    time_t GetNextRetryTime() const { return m_nextRetryTime; }
    int GetRetryCount() const { return m_retryCount; }
    ITrayIconWindow* GetSysTray() const { return m_pSysTray.get(); }
    const CString& GetProgramFolder() const { return m_environment.strProgramFolder; }

private:
    // State of an event as the service last published it, read without waiting: 1 set, 0 clear
    // (also before any service published), -1 unknown (the events are not open, or the state
    // file is malformed: one line a minute says so).
    int ReadEvent(ETrayEvent event);
    // Asks the service to set or reset events, in order; a service that does not run or does not
    // take them writes one line a minute.
    // True when the service took every request; otherwise why it did not, and the seconds until it
    // may be asked again where it was refused for its pace (0 otherwise).
    bool SendRequests(const std::vector<TrayChannel::Request>& requests, std::string* pWhy = nullptr,
                      int* pRetrySeconds = nullptr);
    void SetEvent(ETrayEvent event);
    void ResetEvent(ETrayEvent event);
    int QueryServiceState();
    // Starts the service unless the last start is too recent; logs the outcome.
    void StartTheService();
    void StopForRestart();
    void ReportFailure(const CString& text);
    // The program of a menu command, and starting it: the program in the installation folder of
    // its component (a kind of GetInstallationDirectory), or, when that folder holds no such
    // program (a run from the build tree), the one in the program folder.
    CString ProgramPath(unsigned kind, const char* exeName) const;
    void StartProgram(unsigned kind, const char* exeName);
    // Notes the service state of a poll for the spacing of service starts.
    void NoteServiceState(int serverState);

    void HandleCurrentRestartState();
    void HandleCheckingState();
    void HandleWaitingForActivityResponse();
    void HandleRestartingState();
    void HandleWaitingforNextRetryState();
    void HandleRestartDoneState();
    void AskForActivity();
    void GiveUpForToday();

    // Hours, minutes and seconds of a "h:m:s" text; false unless it has exactly three parts.
    static bool ParseTimeText(const CString& text, int& hours, int& minutes, int& seconds);

    CTrayEnvironment m_environment;

    std::unique_ptr<CServerInstanceMutex> m_pInstanceMutex;
    bool m_bAnotherInstance = false;

    // The service's end of the events: its run-time folder, and the client of its request
    // socket while the events are open (CreateTrayEvents to DeleteTrayEvents).
    std::string m_strEventFolder;
    std::unique_ptr<CTrayRequestClient> m_pRequests;
    CRefusalLog m_eventLines;

    DWORD m_dwLastStateUpdate = 0xFFFFFFFF;
    std::unique_ptr<ITrayIconWindow> m_pSysTray;
    int m_iPreviousIconRes = 0;
    int m_iLoggedServerState = -2; // the service state last written to the log (none yet)
    CString m_strToolTip;
    CPVConfiguration m_config;
    bool m_bServerStartedAtStartUp = false;

    ERestartState m_restartState = Checking;
    time_t m_restartTime = 0;
    time_t m_nextRetryTime = 0;
    int m_retryCount = 0;
    // When the service was last asked about activity, and when it was stopped for the restart.
    time_t m_activityQuestionTime = 0;
    time_t m_restartStopTime = 0;
    // The service was seen not running since it was stopped for the restart.
    bool m_bRestartStopSeen = false;

    // Spacing of service starts.
    bool m_bStartAttempted = false;
    DWORD m_dwLastStartAttempt = 0;
    DWORD m_dwStartRetryMs = 0;
    // The missing-event note is logged once.
    bool m_bGraciousExitMissingLogged = false;
};
