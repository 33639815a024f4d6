/*
 * Runs the tray monitor inside a test process against a scripted service, a clock the test moves
 * and an icon window that only logs. The fixture plays the service's side with one event board: a
 * change on it is published as the state the monitor reads, and requests from the monitor come
 * back through a request server that changes the same board. Tests set up the fakes first, then
 * call Start, then alternate changes with Poll. The free functions prepare the root and the time
 * zone that the monitor depends on.
 */
#include "TrayTestSupport.h"

#include "InstallPaths.h"
#include "LoopbackSockets.h"
#include "MachineSecretsSupport.h"
#include "Registry.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <ctime>

// Hands out the queued states one per query, then m_nState for good. With m_upcoming {2, 4} and
// m_nState 1 the answers are 2, 4, 1, 1.
int CFakeServiceControl::GetServiceState(const CString&)
{
    ++m_nQueries;
    if (!m_upcoming.empty())
    {
        int state = m_upcoming.front();
        m_upcoming.erase(m_upcoming.begin());
        return state;
    }
    return m_nState;
}

// The call is recorded even when it is refused. A start that works does not change m_nState by
// itself; a test that wants the state to follow does that in m_onStart.
bool CFakeServiceControl::StartServiceByName(const CString& serviceName)
{
    m_calls.push_back("start " + serviceName.str());
    if (m_bStartWorks && m_onStart)
        m_onStart();
    return m_bStartWorks;
}

bool CFakeServiceControl::StopServiceByName(const CString& serviceName)
{
    m_calls.push_back("stop " + serviceName.str());
    if (m_bStopWorks && m_onStop)
        m_onStop();
    return m_bStopWorks;
}

// Reads the fields in the current TZ, so SetTimeZone must come first.
time_t LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    struct tm local = {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // Lets mktime find out whether daylight saving time applies on that date; a fixed 0 or 1 could
    // shift the result by an hour.
    local.tm_isdst = -1;
    return mktime(&local);
}

// The zone's abbreviation is included because, when clocks go back, the same hour occurs twice and
// only the abbreviation tells the two apart.
std::string LocalTimeText(time_t when)
{
    struct tm local;
    localtime_r(&when, &local);
    char text[40];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %Z", &local);
    return text;
}

// localtime_r need not look at TZ again by itself, so tzset has to follow the change.
void SetTimeZone(const char* tz)
{
    setenv("TZ", tz, 1);
    tzset();
}

void RecordInstallation(const TestRoot& root, bool withConsole)
{
    // An installation makes the machine's secrets too.
    MakeTestMachineSecrets();
    std::string product = GetProductRegistryKeyPath().str();
    CRegistryStore::WriteString(HKEY_LOCAL_MACHINE, product + "Halvendrix Console Communication Manager",
                                "InstallDirectory", root / "opt/halvendrix/Communication Manager");
    if (withConsole)
        CRegistryStore::WriteString(HKEY_LOCAL_MACHINE, product + "Halvendrix Console", "InstallDirectory",
                                    root / "opt/halvendrix/Console");
}

// A serverPort of 0 picks a free one. Pass a fixed port when the file is written more than once
// for the same service, as each call would otherwise choose another. The texts in settings go into
// the XML unescaped.
void WriteConfig(const TestRoot& root, const CRestartSettings& settings, int serverPort)
{
    // No well-known port: a machine that runs the system itself holds them. The PBX port is one
    // that nothing listens on, so the service stays disconnected.
    if (serverPort == 0)
        serverPort = FreePort();
    TestRoot::WriteFile(root / "opt/halvendrix/Communication Manager/ACServerConfig.xml",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<ACSConfig>\n"
                        "  <PardovanceHostIP>127.0.0.1</PardovanceHostIP>\n"
                        "  <PardovancePortNumber>" +
                            std::to_string(FreePort()) +
                            "</PardovancePortNumber>\n"
                            "  <ServerPortNumber>" +
                            std::to_string(serverPort) +
                            "</ServerPortNumber>\n"
                            "  <AutoRestartSettings>\n"
                            "    <RestartEnabled>" +
                            std::to_string(settings.enabled) +
                            "</RestartEnabled>\n"
                            "    <RestartWhen>" +
                            settings.when +
                            "</RestartWhen>\n"
                            "    <RestartIgnoreActivity>" +
                            std::to_string(settings.ignoreActivity) +
                            "</RestartIgnoreActivity>\n"
                            "    <RestartRetryFrequency>" +
                            settings.retryFrequency +
                            "</RestartRetryFrequency>\n"
                            "    <RestartRetryCount>" +
                            std::to_string(settings.retryCount) +
                            "</RestartRetryCount>\n"
                            "    <RestartServerOnCrashEnabled>" +
                            std::to_string(settings.onCrash) +
                            "</RestartServerOnCrashEnabled>\n"
                            "  </AutoRestartSettings>\n"
                            "</ACSConfig>\n");
}

// The board must exist before the request server starts, because the server's handler changes it.
TrayFixture::TrayFixture()
{
    // The value is copied before SetTimeZone runs, since setenv may invalidate the pointer that
    // getenv gave.
    if (const char* tz = std::getenv("TZ"))
    {
        m_bHadTz = true;
        m_oldTz = tz;
    }
    SetTimeZone("UTC0");
    m_clock->m_now = LocalTime(2026, 6, 10, 12, 0, 0);
    RecordInstallation(m_root);
    m_pServiceBoard = std::make_unique<CTrayEventBoard>(
        [](const TrayChannel::States& states, int, bool)
        {
            std::string error;
            EXPECT_TRUE(TrayChannel::WriteStates("", states, error)) << error;
        });
    m_pServiceRequests = std::make_unique<CTrayRequestServer>(
        "",
        [this](const TrayChannel::Request& request)
        {
            // A negative value means no refusal. From 0 up it is the error code given for every
            // Set, while resets are still carried out. It is loaded once, so the test and the
            // answer use the same value.
            const int refusal = m_serviceRefusal.load();
            if (refusal >= 0 && request.op == TrayChannel::Op::Set)
                return TrayChannel::Answer(false, refusal);
            m_pServiceBoard->Change(request.event, request.op == TrayChannel::Op::Set);
            return TrayChannel::Answer(true);
        });
    std::string error;
    EXPECT_TRUE(m_pServiceRequests->Start(error)) << error;
}

// Takes things down in reverse: the monitor, then the request server, then the board its handler
// uses. Some tests have already called ExitInstance, so it runs a second time here.
TrayFixture::~TrayFixture()
{
    if (m_pApp)
        m_pApp->ExitInstance();
    m_pApp.reset();
    m_pServiceRequests.reset();
    m_pServiceBoard.reset();
    if (m_bHadTz)
        setenv("TZ", m_oldTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Builds the monitor on first use, so m_timings and the fakes must be set up before the first call
// of App, Start or Poll.
CAttendantConsoleServerTrayApp& TrayFixture::App()
{
    if (!m_pApp)
    {
        CTrayEnvironment environment;
        environment.serviceControl = m_service;
        environment.processTable = m_processes;
        environment.programStarter = m_programs;
        environment.clock = m_clock;
        environment.strProgramFolder = "/opt/programs";
        environment.timings = m_timings;
        m_pApp = std::make_unique<CAttendantConsoleServerTrayApp>(environment);
    }
    return *m_pApp;
}

bool TrayFixture::Start(bool acceptIcon)
{
    auto log = m_windowLog;
    return App().InitInstance([log, acceptIcon]
                              { return std::make_unique<CFakeIconWindow>(log, acceptIcon); });
}

// The clock moves first; otherwise the monitor would find its next turn not yet due and skip the
// query.
void TrayFixture::Poll(DWORD ms)
{
    m_clock->Advance(ms);
    App().UpdateServerState();
}

CTrayEvent& TrayFixture::Service(ETrayEvent event)
{
    return *m_pServiceBoard->Event(event);
}

std::string TrayFixture::EventStates(std::initializer_list<ETrayEvent> events)
{
    std::string states;
    for (ETrayEvent event : events)
        states += Service(event).IsSet() ? '1' : '0';
    return states;
}

std::vector<std::string> TrayFixture::TakeWindowLog()
{
    std::vector<std::string> log;
    // Swaps the contents and not the pointer, so the window goes on writing into the same shared
    // log.
    log.swap(*m_windowLog);
    return log;
}
