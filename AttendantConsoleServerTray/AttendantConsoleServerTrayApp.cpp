// The application object: start and end, the events, the configuration, the state poll with the
// icon and tooltip, and the menu's commands. The automatic restart is in
// AttendantConsoleServerTrayRestart.cpp.
#include "AttendantConsoleServerTrayApp.h"

#include "InstallPaths.h"
#include "Logger.h"
#include "ProductVersion.h"
#include "SystemInfo.h"
#include "TrayResource.h"
#include "TrayStrings.h"
#include "WinError.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace
{
// The largest configuration file read; the file holds a few kilobytes.
constexpr std::streamsize kMaxConfigFileSize = 16 * 1024 * 1024;

// The program's file name on this system: the ".exe" ending the programs are known by elsewhere
// is not part of it.
CString ProgramFileName(const char* exeName)
{
    CString name(exeName);
    // The name must be longer than the four characters of the ending, so a bare ".exe" is kept
    // rather than turned into an empty name. Case does not matter: "Tool.EXE" becomes "Tool", and
    // a name without the ending comes back unchanged.
    if (name.GetLength() > 4 && name.Right(4).CompareNoCase(".exe") == 0)
        name = name.Left(name.GetLength() - 4);
    return name;
}

// Every failure here leaves as a CPVConfigException, the one type ReadServerConfig catches, so an
// unreadable file costs the settings but does not end the monitor. An empty file is no error and
// gives an empty text.
CString ReadConfigFileText(const CString& path)
{
    std::ifstream in(path.str(), std::ios::binary);
    if (!in)
        throw CPVConfigException("cannot open " + path.str() + ": " + strerror(errno));
    std::ostringstream text;
    char buffer[65536];
    std::streamsize total = 0;
    // The last, partly filled block makes read() report failure although bytes arrived, so
    // gcount() has to be asked as well. A file of 70000 bytes comes as 65536 and then 4464 bytes;
    // the next pass gets 0 and ends the loop. Without the second test the tail would be lost.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
    {
        total += in.gcount();
        // Checked before the block is added to the text, so memory use stays bounded whatever the
        // path leads to. A file of exactly the limit still passes.
        if (total > kMaxConfigFileSize)
            throw CPVConfigException("the file " + path.str() + " is too large");
        text.write(buffer, in.gcount());
    }
    // The loop ends in the same way at the end of the file and at a read error; only the bad state
    // tells them apart, and a half-read configuration must not be parsed.
    if (in.bad())
        throw CPVConfigException("cannot read " + path.str());
    return CString(text.str());
}
} // namespace

// Construction only keeps the environment and logs the version and the system. The mutex, the
// request client and the icon wait for InitInstance, so an object that is never initialised sends
// the service nothing.
CAttendantConsoleServerTrayApp::CAttendantConsoleServerTrayApp(CTrayEnvironment environment)
    : m_environment(std::move(environment))
{
    PV_TRACE("CAttendantConsoleServerTrayApp::CAttendantConsoleServerTrayApp");
    CString version;
    version.Format("%d.%d.%s", kProductVersionMajor, kProductVersionMinor, kProductBuildText);
    PV_LOG << "Version " << version;
    CSystemInfo systemInfo;
    PV_LOG << "System info (Version): " << systemInfo.GetWindowsVersionName();
    // Zero-filled, so the log line below prints an empty text if the call writes nothing.
    char servicePack[128] = {};
    systemInfo.GetServicePackInfo(servicePack);
    PV_LOG << "System info (SP Info): " << servicePack;
}

CAttendantConsoleServerTrayApp::~CAttendantConsoleServerTrayApp()
{
    // The icon window goes before the events it shows.
    m_pSysTray.reset();
    // After ExitInstance both pointers are already null and these two steps do nothing; they
    // matter when the object is destroyed without it.
    DeleteTrayEvents();
}

// The steps build on each other: the request client must exist before ResetRestartEvents can send,
// the configuration must be read before the first poll acts on the restart settings, and the
// initial service state must be known before that poll runs the crash check. A false return leaves
// what was already made in place for ExitInstance to release.
bool CAttendantConsoleServerTrayApp::InitInstance(const SysTrayFactory& createSysTray)
{
    PV_TRACE("CAttendantConsoleServerTrayApp::InitInstance");
    Logger::Instance().EnableAssertWriters(true);

    // The single-instance mutex comes before any shared event is touched.
    m_pInstanceMutex = std::make_unique<CServerInstanceMutex>(kTrayInstanceMutexName);
    DWORD error = m_pInstanceMutex->m_dwLastError;
    // Tested before the handle, because a running monitor is a separate outcome:
    // m_bAnotherInstance lets the caller tell it from a real failure.
    if (error == ERROR_ALREADY_EXISTS)
    {
        PV_LOG << "Another instance of the tray monitor runs (error " << error << "); ending";
        m_bAnotherInstance = true;
        return false;
    }
    if (!m_pInstanceMutex->m_hMutex)
    {
        // No other instance, but no mark either: a second monitor could start beside this one.
        PV_LOG_ERR << "Cannot create the tray monitor's single-instance lock: " << m_pInstanceMutex->ErrorText()
                   << " (error " << error << "); ending";
        return false;
    }

    CreateTrayEvents();
    ResetRestartEvents();
    ReadServerConfig();
    GetInitialServerState();

    // An empty factory gives a null window, which takes the same failure path as an icon that
    // could not be shown.
    m_pSysTray = createSysTray ? createSysTray() : nullptr;
    if (!m_pSysTray || !SetUpSystemTray())
    {
        PV_LOG_ERR << "The notification area did not take the icon; ending";
        return false;
    }
    // The first poll runs at once, since no earlier poll is recorded. It replaces the icon set at
    // creation with the one for the actual state.
    UpdateServerState();
    // Without a service manager the monitor starts and stops nothing: it says so once.
    if (m_environment.serviceControl)
    {
        const CString why = m_environment.serviceControl->WhyNoServiceControl();
        if (!why.IsEmpty())
            ReportFailure(why);
    }
    return true;
}

// Releases in the reverse order of use: the icon, its window, the request client and then the
// mutex. A monitor started meanwhile keeps finding the mutex until this icon is gone. The log is
// flushed last so that it includes the lines of the steps before. Each step tolerates what a
// failed InitInstance never created.
void CAttendantConsoleServerTrayApp::ExitInstance()
{
    PV_TRACE("CAttendantConsoleServerTrayApp::ExitInstance");
    if (m_pSysTray)
    {
        if (m_pSysTray->IsIconShown())
            m_pSysTray->RemoveIcon();
        m_pSysTray.reset();
    }
    DeleteTrayEvents();
    if (m_pInstanceMutex)
    {
        m_pInstanceMutex->CloseHandle();
        m_pInstanceMutex.reset();
    }
    Logger::Instance().Flush();
}

void CAttendantConsoleServerTrayApp::CreateTrayEvents()
{
    PV_TRACE("CAttendantConsoleServerTrayApp::CreateTrayEvents");
    // Nothing is created here: the service holds the events. The monitor reads the states the
    // service publishes and sends it its requests.
    m_strEventFolder = TrayChannel::DefaultFolder();
    m_pRequests = std::make_unique<CTrayRequestClient>(m_strEventFolder, m_environment.timings.requestTimeoutMs);
    // Clears a restart mark left set by an earlier run, which would make an ordinary stop look
    // like the daily restart. It must follow the creation of the client, because SendRequests
    // refuses without one.
    ResetEvent(TRAY_AUTO_RESTART);
}

void CAttendantConsoleServerTrayApp::DeleteTrayEvents()
{
    m_pRequests.reset();
}

// The state file is read anew on each call, so two calls in a row can see two different
// publications. Callers must treat -1 as a third answer and not as "clear": it means that nothing
// is known.
int CAttendantConsoleServerTrayApp::ReadEvent(ETrayEvent event)
{
    if (!m_pRequests)
        return -1;
    TrayChannel::States states{};
    std::string why;
    switch (TrayChannel::ReadStates(m_strEventFolder, states, why))
    {
    case TrayChannel::ReadResult::Read:
        return states[event] ? 1 : 0;
    case TrayChannel::ReadResult::Missing:
        // With no file, no service has published anything, so each event counts as clear.
        return 0;
    case TrayChannel::ReadResult::Malformed:
        break;
    }
    uint64_t leftOut = 0;
    // The poll asks several events twice a second, so a malformed file would flood the log. Admit
    // thins the lines out, and leftOut carries the number suppressed into the next one written.
    if (m_eventLines.Admit("state file", leftOut))
    {
        PV_TRACE("CAttendantConsoleServerTrayApp::ReadEvent");
        PV_LOG_ERR << "The state the Communications Manager published in " << m_strEventFolder << "/"
                   << TrayChannel::kStateFileName << " is not read (" << why << "): its events are unknown"
                   << CRefusalLog::LeftOutText(leftOut);
    }
    return -1;
}

// The requests go out in one Send, in the order of the list. The list must not be empty, because
// the log line for a refusal describes its last entry.
bool CAttendantConsoleServerTrayApp::SendRequests(const std::vector<TrayChannel::Request>& requests,
                                                  std::string* pWhy, int* pRetrySeconds)
{
    // Without a client the output arguments are left untouched, so callers that read them have to
    // initialise them first.
    if (!m_pRequests)
        return false;
    std::string why;
    int retrySeconds = 0;
    const bool taken = m_pRequests->Send(requests, why, &retrySeconds);
    if (pWhy)
        *pWhy = why;
    if (pRetrySeconds)
        *pRetrySeconds = retrySeconds;
    if (taken)
        return true;
    uint64_t leftOut = 0;
    if (m_eventLines.Admit("request", leftOut))
    {
        PV_TRACE("CAttendantConsoleServerTrayApp::SendRequests");
        PV_LOG_ERR << "A request to the Communications Manager was not taken (" << TrayChannel::Describe(requests.back())
                   << "): " << why << CRefusalLog::LeftOutText(leftOut);
    }
    return false;
}

void CAttendantConsoleServerTrayApp::SetEvent(ETrayEvent event)
{
    SendRequests({{TrayChannel::Op::Set, event}});
}

void CAttendantConsoleServerTrayApp::ResetEvent(ETrayEvent event)
{
    SendRequests({{TrayChannel::Op::Reset, event}});
}

// SetRestartTime works from m_config, so it follows the parsing. If opening, reading or parsing
// throws, it is skipped: on the first read m_restartTime then stays 0, which HandleCheckingState
// takes as "no daily restart".
void CAttendantConsoleServerTrayApp::ReadServerConfig()
{
    PV_TRACE("CAttendantConsoleServerTrayApp::ReadServerConfig");
    // Only the file is read: the monitor needs the restart settings, not the PBX's address, and it
    // never writes the Communications Manager's file.
    try
    {
        CString path = GetFullPathForConfigFile("ACServerConfig.xml");
        PV_LOG << "szConfigFile: " << path;
        m_config.PopulateFromString(ReadConfigFileText(path));
        SetRestartTime();
    }
    catch (const CPVConfigException& e)
    {
        PV_LOG_ERR << "Reading of the configuration file failed with error: " << e.GetMessage();
    }
}

int CAttendantConsoleServerTrayApp::QueryServiceState()
{
    // This -1 differs from the -2 that m_iLoggedServerState starts with, so the first poll logs
    // the state even without service control.
    if (!m_environment.serviceControl)
        return -1;
    return m_environment.serviceControl->GetServiceState(kTrayServiceName);
}

void CAttendantConsoleServerTrayApp::GetInitialServerState()
{
    PV_TRACE("CAttendantConsoleServerTrayApp::GetInitialServerState");
    int iServerState = QueryServiceState();
    PV_LOG << "iServerState: " << iServerState;
    // Any value other than 1 and 3 counts as started, also the -1 given without service control.
    // The flag arms CheckForServerCrash: a service that was already down when the monitor began is
    // not started by it until a poll has seen the service starting, stopping or running.
    m_bServerStartedAtStartUp = !(iServerState == 1 || iServerState == 3);
    PV_LOG << "m_bServerStartedAtStartUp: " << (m_bServerStartedAtStartUp ? 1 : 0);
}

// The result is that of AddIcon alone. The icon set here is provisional; the first poll in
// InitInstance puts the right one in its place.
bool CAttendantConsoleServerTrayApp::SetUpSystemTray()
{
    PV_TRACE("CAttendantConsoleServerTrayApp::SetUpSystemTray");
    m_pSysTray->CreateIconWindow(IDI_LINK_UP);
    bool shown = m_pSysTray->AddIcon();
    m_pSysTray->SetDefaultMenuItem(ID_CONFIGURATION, false);
    return shown;
}

// Uses the same rule as the test at the start of UpdateServerState, so an event loop that sleeps
// this long finds the poll due. With an interval of 500, a last poll at tick 1000 and a clock at
// 1200, the answer is 300.
DWORD CAttendantConsoleServerTrayApp::GetMillisecondsToNextUpdate()
{
    if (m_dwLastStateUpdate == 0xFFFFFFFF)
        return 0;
    // Unsigned subtraction stays right when the tick counter wraps: a last poll at 0xFFFFFF00 and
    // a clock at 0x00000100 give 512 ms.
    DWORD elapsed = m_environment.clock->GetTickCount() - m_dwLastStateUpdate;
    DWORD interval = m_environment.timings.dwStatePollMs;
    return elapsed >= interval ? 0 : interval - elapsed;
}

void CAttendantConsoleServerTrayApp::UpdateServerState()
{
    DWORD now = m_environment.clock->GetTickCount();
    if (m_dwLastStateUpdate != 0xFFFFFFFF && now - m_dwLastStateUpdate < m_environment.timings.dwStatePollMs)
        return;
    PV_TRACE("CAttendantConsoleServerTrayApp::UpdateServerState");
    // Taken from the start of the poll, so the interval runs from start to start and the time the
    // poll itself needs is not added.
    m_dwLastStateUpdate = now;
    // The programs the menu started (the administrator build, the console) are reaped once they end.
    if (m_environment.programStarter)
        m_environment.programStarter->ReapFinished();

    int iServerState = QueryServiceState();
    // The poll runs twice a second: the state is written when it changes.
    if (iServerState != m_iLoggedServerState)
        PV_LOG << "iServerState: " << iServerState;
    m_iLoggedServerState = iServerState;
    CString serviceText;
    // These values stand for a state none of the cases handles: no service text and the icon of a
    // missing link, which the link events below may still replace.
    int iIconRes = IDI_LINK_DOWN;
    switch (iServerState)
    {
    case SERVICE_STATE_STOPPED:
        serviceText = LoadTrayString(IDS_SERVICE_STOPPED);
        iIconRes = IDI_SERVICE_STOPPED;
        break;
    case SERVICE_STATE_START_PENDING:
        serviceText = LoadTrayString(IDS_SERVICE_STARTING);
        m_bServerStartedAtStartUp = true;
        break;
    case SERVICE_STATE_STOP_PENDING:
        serviceText = LoadTrayString(IDS_SERVICE_STOPPING);
        m_bServerStartedAtStartUp = true;
        break;
    case SERVICE_STATE_RUNNING:
        serviceText = LoadTrayString(IDS_SERVICE_RUNNING);
        m_bServerStartedAtStartUp = true;
        break;
    }

    CString linkText;
    // For a stopped service the events are not read, so what it published last cannot put a link
    // text or link icon over the stopped one. In the other states the link decides the icon and
    // the service state gives only the first half of the tooltip.
    if (iServerState != SERVICE_STATE_STOPPED)
    {
        int connected = ReadEvent(TRAY_SERVER_CONNECTED);
        int transition = ReadEvent(TRAY_SERVER_IN_TRANSITION);
        int proxy = ReadEvent(TRAY_SERVER_ACTING_AS_PROXY);
        // An unknown proxy event (-1) fails this test and matches none of the branches below, so
        // the tooltip shows no link text rather than claim a plain connection.
        if (connected == 1 && transition == 0 && proxy >= 0)
        {
            linkText = LoadTrayString(proxy ? IDS_LINK_ACTING_AS_PROXY : IDS_LINK_CONNECTED);
            iIconRes = IDI_LINK_UP;
        }
        else if (connected == 1 && transition == 1)
        {
            linkText = LoadTrayString(IDS_LINK_CONNECTING);
            iIconRes = IDI_LINK_CHANGING;
        }
        else if (connected == 0 && transition == 0)
        {
            linkText = LoadTrayString(IDS_LINK_DISCONNECTED);
            iIconRes = IDI_LINK_DOWN;
        }
        else if (connected == 0 && transition == 1)
        {
            linkText = LoadTrayString(IDS_LINK_DISCONNECTING);
            iIconRes = IDI_LINK_CHANGING;
        }
        // An event that could not be opened leaves the link unknown: no link text.
    }

    bool shown = m_pSysTray && m_pSysTray->IsIconShown();
    // m_iPreviousIconRes begins at 0, so the first poll normally sees a change and sets the icon.
    // Later polls leave the notification area alone until the picture differs.
    if (iIconRes != m_iPreviousIconRes)
    {
        PV_LOG << "iIconRes: " << iIconRes << ", m_iPreviousIconRes: " << m_iPreviousIconRes;
        if (shown)
            m_pSysTray->SetIcon(iIconRes);
        m_iPreviousIconRes = iIconRes;
    }

    CString toolTip;
    if (linkText.IsEmpty())
        toolTip.Format("Halvendrix Console Communications Manager %s", serviceText.GetString());
    else
        toolTip.Format("Halvendrix Console Communications Manager %s, %s", serviceText.GetString(),
                       linkText.GetString());
    // The full text is compared and remembered; only the copy handed to the icon is cut to
    // kTrayTipLimit. Remembering the cut text would make a long tooltip differ on every poll and
    // be set again each time.
    if (toolTip != m_strToolTip)
    {
        if (shown)
            m_pSysTray->SetTip(toolTip.GetLength() > kTrayTipLimit ? toolTip.Left(kTrayTipLimit) : toolTip);
        m_strToolTip = toolTip;
    }

    // The order matters: a service that has run long enough first clears its start delay, then the
    // crash check runs, and the daily restart comes last. The crash check therefore sees the
    // restart state left by the previous poll.
    NoteServiceState(iServerState);
    CheckForServerCrash(iServerState);
    CheckForServerRestart();
}

// Asks the service afresh instead of using the last poll, so the menu matches the moment it opens.
// An unhandled state gives an empty text, which also goes into the decision whether the
// connectivity entry is enabled.
CString CAttendantConsoleServerTrayApp::GetServiceActionMenuText()
{
    PV_TRACE("CAttendantConsoleServerTrayApp::GetServiceActionMenuText");
    int iServerState = QueryServiceState();
    PV_LOG << "iServerState: " << iServerState;
    switch (iServerState)
    {
    case SERVICE_STATE_STOPPED:
        return LoadTrayString(IDS_MENU_START_SERVICE);
    case SERVICE_STATE_START_PENDING:
        return LoadTrayString(IDS_MENU_SERVICE_STARTING);
    case SERVICE_STATE_STOP_PENDING:
        return LoadTrayString(IDS_MENU_SERVICE_STOPPING);
    case SERVICE_STATE_RUNNING:
        return LoadTrayString(IDS_MENU_STOP_SERVICE);
    }
    return CString();
}

// Maps the connected and transition events as UpdateServerState does, but leaves the proxy event
// out. The text is empty for a stopped service and when either event is unknown.
CString CAttendantConsoleServerTrayApp::GetConnectivityActionMenuText()
{
    PV_TRACE("CAttendantConsoleServerTrayApp::GetConnectivityActionMenuText");
    CString strRetVal;
    if (QueryServiceState() != SERVICE_STATE_STOPPED)
    {
        int connected = ReadEvent(TRAY_SERVER_CONNECTED);
        int transition = ReadEvent(TRAY_SERVER_IN_TRANSITION);
        if (connected == 1 && transition == 0)
            strRetVal = LoadTrayString(IDS_MENU_DISCONNECT);
        else if (connected == 1 && transition == 1)
            strRetVal = LoadTrayString(IDS_MENU_CONNECTING);
        else if (connected == 0 && transition == 0)
            strRetVal = LoadTrayString(IDS_MENU_CONNECT);
        else if (connected == 0 && transition == 1)
            strRetVal = LoadTrayString(IDS_MENU_DISCONNECTING);
    }
    PV_LOG << "strRetVal: " << strRetVal;
    return strRetVal;
}

void CAttendantConsoleServerTrayApp::ChangeConnectionState(bool connect)
{
    PV_TRACE("CAttendantConsoleServerTrayApp::ChangeConnectionState");
    PV_LOG << "connect: " << (connect ? 1 : 0);
    // The two request events are used opposite to their names, and the service reads them so:
    // ..._SERVER_DISCONNECT_REQUEST asks for a connection, ..._SERVER_CONNECT_REQUEST for a
    // disconnection. The other one is cleared first, so the service never sees both.
    using TrayChannel::Op;
    // Both are set here because SendRequests does not write them when the events are closed; the
    // refusal text is built from them either way.
    std::string why;
    int retrySeconds = 0;
    const bool taken =
        connect ? SendRequests({{Op::Reset, TRAY_SERVER_CONNECT_REQUEST}, {Op::Set, TRAY_SERVER_DISCONNECT_REQUEST}},
                               &why, &retrySeconds)
                : SendRequests({{Op::Reset, TRAY_SERVER_DISCONNECT_REQUEST}, {Op::Set, TRAY_SERVER_CONNECT_REQUEST}},
                               &why, &retrySeconds);
    // The user asked from the menu: the user hears what became of it.
    if (!taken && m_pSysTray)
        m_pSysTray->ShowFailure(ConnectionRequestRefusedText(connect, retrySeconds, why));
}

// Without a process table the answer is "not running". The menu then takes the administrator
// program as not open, and CheckForServerCrash does not hold back a start.
bool CAttendantConsoleServerTrayApp::IsProcessRunning(const CString& exeName)
{
    return m_environment.processTable && m_environment.processTable->IsProcessRunning(exeName);
}

// Nothing is cached: each opening of the menu asks the service, the state file, the process table
// and the installation folder again. BuildTrayMenu turns the collected answers into the entries.
std::vector<CTrayMenuItem> CAttendantConsoleServerTrayApp::GetTrayMenu()
{
    PV_TRACE("CAttendantConsoleServerTrayApp::GetTrayMenu");
    CTrayMenuInputs inputs;
    inputs.strServiceText = GetServiceActionMenuText();
    inputs.strLinkText = GetConnectivityActionMenuText();
    inputs.bAdminRunning = IsProcessRunning(kTrayAdminExeName);
    inputs.bConsoleFolderEmpty = GetInstallationDirectory(InstallDirConsole).IsEmpty();
    inputs.nDefaultItem = ID_CONFIGURATION;
    return BuildTrayMenu(inputs);
}

CString CAttendantConsoleServerTrayApp::ProgramPath(unsigned kind, const char* exeName) const
{
    const CString name = ProgramFileName(exeName);
    CString installed = GetInstallationDirectory(kind);
    installed.TrimRight("/");
    // The installed program is taken only if this user may execute it. Trailing slashes are cut
    // first, so "/opt/tray/" and "Tool.exe" give "/opt/tray/Tool".
    if (!installed.IsEmpty() && access((installed + "/" + name).GetString(), X_OK) == 0)
        return installed + "/" + name;
    CString folder = m_environment.strProgramFolder;
    folder.TrimRight("/");
    // This path is returned without a check; a program missing here too shows up as a failed start
    // in StartProgram.
    return folder + "/" + name;
}

void CAttendantConsoleServerTrayApp::StartProgram(unsigned kind, const char* exeName)
{
    CString path = ProgramPath(kind, exeName);
    PV_LOG << "Starting " << path;
    if (!m_environment.programStarter || !m_environment.programStarter->RunProgram(path))
        ReportFailure("The program " + path.str() + " could not be started.");
}

void CAttendantConsoleServerTrayApp::OnConfigurationCommand()
{
    PV_TRACE("CAttendantConsoleServerTrayApp::OnConfigurationCommand");
    StartProgram(InstallDirCommunicationManager, kTrayAdminExeName);
}

void CAttendantConsoleServerTrayApp::OnConsoleCommand()
{
    PV_TRACE("CAttendantConsoleServerTrayApp::OnConsoleCommand");
    StartProgram(InstallDirConsole, kTrayConsoleExeName);
}

// The state is asked again because the service may have changed since the menu was drawn. While it
// is starting or stopping, or in an unknown state, the command does nothing.
void CAttendantConsoleServerTrayApp::OnServiceCommand()
{
    PV_TRACE("CAttendantConsoleServerTrayApp::OnServiceCommand");
    int iServerState = QueryServiceState();
    PV_LOG << "iServerState: " << iServerState;
    if (iServerState == SERVICE_STATE_STOPPED)
    {
        if (!m_environment.serviceControl->StartServiceByName(kTrayServiceName))
            ReportFailure(CString("The service ") + kTrayServiceName + " could not be started.");
    }
    else if (iServerState == SERVICE_STATE_RUNNING)
    {
        if (!m_environment.serviceControl->StopServiceByName(kTrayServiceName))
            ReportFailure(CString("The service ") + kTrayServiceName + " could not be stopped.");
    }
}

void CAttendantConsoleServerTrayApp::OnConnectivityCommand()
{
    PV_TRACE("CAttendantConsoleServerTrayApp::OnConnectivityCommand");
    CString serviceText = GetServiceActionMenuText();
    CString linkText = GetConnectivityActionMenuText();
    // The texts are worked out again at the click, so an entry that was enabled when the menu
    // opened is dropped here if the state has changed since.
    if (!IsConnectivityActionEnabled(serviceText, linkText))
        return;
    // The action is chosen by the label text, so the strings for connecting and disconnecting must
    // stay different; with equal texts each click would disconnect.
    if (linkText == LoadTrayString(IDS_MENU_DISCONNECT))
        ChangeConnectionState(false);
    else if (linkText == LoadTrayString(IDS_MENU_CONNECT))
        ChangeConnectionState(true);
}

// The log gets the text in any case; the user sees it only while the icon window exists.
void CAttendantConsoleServerTrayApp::ReportFailure(const CString& text)
{
    PV_TRACE("CAttendantConsoleServerTrayApp::ReportFailure");
    PV_LOG_ERR << text;
    if (m_pSysTray)
        m_pSysTray->ShowFailure(text);
}
