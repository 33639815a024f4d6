#include "ServerServiceApp.h"

#include "AtomicFile.h"
#include "InstallPaths.h"
#include "Logger.h"
#include "NamedObject.h"
#include "Registry.h"
#include "RuntimeRoot.h"
#include "ServerInstanceMutex.h"
#include "ServiceControl.h"
#include "SiteState.h"
#include "StopSignalWatcher.h"
#include "SystemdNotify.h"
#include "WinError.h"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <ifaddrs.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <system_error>

namespace
{
std::atomic<CServerServiceApp*> g_pApp{nullptr};
std::once_flag g_systemDescribed;

CServerServiceParts CompleteParts(CServerServiceParts parts)
{
    CServerServiceParts least = CServerServiceParts::Least();
    if (!parts.configuration)
        parts.configuration = least.configuration;
    if (!parts.updates)
        parts.updates = least.updates;
    if (!parts.advertiser)
        parts.advertiser = least.advertiser;
    if (!parts.system)
        parts.system = least.system;
    if (!parts.createConsoleServer)
        parts.createConsoleServer = least.createConsoleServer;
    if (!parts.siteState)
        parts.siteState = least.siteState;
    return parts;
}
} // namespace

CServerServiceApp::CServerServiceApp(CServerServiceParts parts)
    : m_parts(CompleteParts(std::move(parts))),
      m_connection(*m_parts.configuration, m_parts.siteState.get(), *this, *this, m_parts.reconnectSpacing)
{
    PV_TRACE("CServerServiceApp::CServerServiceApp");
    PV_LOG << "Version: " << kVersion;
    g_pApp.store(this);
    m_connection.GetLinkState().SetObserver([this](ServerConnectionState state)
                                            { MirrorStateOnTrayEvents(state); });

    std::call_once(g_systemDescribed,
                   [this]
                   {
                       CString version, servicePack;
                       m_parts.system->DescribeSystem(version, servicePack);
                       PV_LOG << "Version: " << 7 << "."
                              << "31"
                              << "."
                              << "001";
                       PV_LOG << "System info (Version): " << version;
                       PV_LOG << "System info (SP Info): " << servicePack;
                   });

    m_memoryHandler.SetPVACMemoryHandler();
    // There is no notification area to sweep: the tray monitor draws its own icon.
}

CServerServiceApp::~CServerServiceApp()
{
    m_linkWorkTimer.Cancel();
    StopTrayWatch();
    StopApcThread();
    // The PBX link calls into the console server: it goes first.
    m_connection.TakeBoxConnector().reset();
    m_connection.GetLinkState().SetObserver(nullptr);
    {
        CSingleLock lock(&m_serverLock, true);
        m_pServer.reset();
    }
    CServerServiceApp* self = this;
    g_pApp.compare_exchange_strong(self, nullptr);
}

CServerServiceApp* CServerServiceApp::GetApp()
{
    return g_pApp.load();
}

void CServerServiceApp::SetCommandLine(int argc, const char* const* argv)
{
    m_commandLine.clear();
    for (int i = 0; i < argc; ++i)
        m_commandLine.push_back(argv[i] ? argv[i] : "");
}

int CServerServiceApp::Main(int argc, char** argv)
{
    PV_TRACE("CServerServiceApp::Main");
    if (argc > 2 || (argc == 2 && std::strcmp(argv[1], "-install") != 0 && std::strcmp(argv[1], "-uninstall") != 0))
    {
        std::fprintf(stderr, "%s\n", kUsage);
        return 2;
    }
    // DNS-SD goes through Avahi's compatibility library on purpose: its warning about that would
    // only hide the program's own lines on standard error.
    setenv("AVAHI_COMPAT_NOWARN", "1", 0);
    // Once the watcher is gone the process only ends: a late stop signal is then ignored (the
    // watcher puts back what was there before it).
    signal(SIGTERM, SIG_IGN);
    signal(SIGINT, SIG_IGN);
    int exitCode;
    {
        // Stop signals are watched from the start, so one that arrives while the service starts
        // is kept and ends it in order once it runs.
        CStopSignalWatcher watcher([this](int signal) { OnStopSignal(signal); });
        if (!watcher.IsActive())
            PV_LOG_ERR << "Cannot watch for SIGTERM and SIGINT";
        SetCommandLine(argc > 1 ? argc - 1 : 0, argv + (argc > 1 ? 1 : argc));
        exitCode = InitInstance() ? Run() : ExitInstance();
    }
    Logger::Instance().Flush();
    return exitCode;
}

bool CServerServiceApp::InitInstance()
{
    PV_TRACE("CServerServiceApp::InitInstance");
    // The service never shows a crash message.
    m_parts.system->InstallCrashFilter(true);

    // Whether the options file is there is known only before the configuration is made: making it
    // writes a missing file with the defaults.
    std::error_code ec;
    m_bConfigurationMissing = !std::filesystem::exists(GetFullPathForConfigFile("ACServerConfig.xml").str(), ec);
    m_parts.configuration->InitInstance();
    m_parts.updates->InitInstance();

    std::vector<const char*> args;
    for (const std::string& arg : m_commandLine)
        args.push_back(arg.c_str());
    SaveArguments(static_cast<int>(args.size()), args.data());
    DetermineRunMode();

    // Installing and removing the service are commands of their own: they run before the
    // instance lock, so that they also work while the service runs, and touch nothing the running
    // service shares.
    if (!m_arguments.empty() && (m_arguments[0] == "-install" || m_arguments[0] == "-uninstall"))
    {
        PV_LOG << "Option: \"" << m_arguments[0] << "\"";
        bool done = m_arguments[0] == "-install" ? InstallService() : UnInstallService();
        m_nExitCode = done ? 0 : 1;
        return false;
    }

    CString updatePath;
    if (IsUpdateAvailable(updatePath))
    {
        m_parts.updates->LoadFileIntoMemory(updatePath);
        m_parts.updates->SetUpdateMode();
    }

    // The single-instance mutex comes before anything that another instance shares: the
    // configuration file, the tray events and the pid file. Only a lock that another instance
    // holds means one runs; a lock file that cannot be used is an error of its own.
    NamedObject::EnsureRuntimeDir();
    m_pInstanceMutex = std::make_unique<CServerInstanceMutex>(kServerInstanceMutexName);
    DWORD lastError = m_pInstanceMutex->m_dwLastError;
    if (lastError == static_cast<DWORD>(ERROR_ALREADY_EXISTS))
    {
        m_bAnotherInstance = true;
        m_nExitCode = 1;
        PV_LOG_ERR << "Another Instance already running";
        ReportStopError("another instance already runs on this machine (its lock is in " +
                        CString(RuntimeRoot::RuntimeDir()) + ")");
        return false;
    }
    if (!m_pInstanceMutex->m_hMutex)
    {
        // Without the mark a second instance could start beside this one.
        m_nExitCode = 1;
        CString text;
        if (!m_pInstanceMutex->ErrorText().empty())
            text = CString("cannot create the single-instance lock: ") + m_pInstanceMutex->ErrorText().c_str();
        else
            text.Format("cannot create the single-instance lock in %s, error %lu", RuntimeRoot::RuntimeDir().c_str(),
                        static_cast<unsigned long>(lastError));
        ReportStopError(text);
        return false;
    }
    m_bPidFileWritten = CPidFileServiceControl::WriteOwnPidFile(RuntimeRoot::RuntimeDir(), kServiceName);
    RemoveLeftoversOfUnfinishedSaves();

    // A configuration that cannot be read is never served with defaults in its place: a save from
    // a console would then overwrite the site's file.
    if (!ReadConfigurationFile())
    {
        m_nExitCode = 1;
        return false;
    }
    {
        std::vector<CString> addresses;
        GetHostIPs(addresses);
        m_parts.configuration->SetServerIPs(addresses);
        CString error;
        if (!m_parts.configuration->SaveToFile("ACServerConfig.xml", error))
            PV_LOG_ERR << "Save config failed with error: " << error;
    }

    CreateTrayEvents();

    if (!StartApcThread())
    {
        PV_LOG_ERR << "Creating the ProcessAPCs thread failed";
        m_nExitCode = 1;
        return false;
    }
    if (!StartTrayWatch())
        PV_LOG_ERR << "Cannot watch the tray monitor's requests";

    m_connection.GetLinkState().SetState(STATE_DISCONNECTED);
    return true;
}

int CServerServiceApp::Run()
{
    PV_TRACE("CServerServiceApp::Run");
    PV_LOG << "m_RunAsService: " << (m_RunAsService ? 1 : 0);
    // The service runs on this thread until it is stopped: nothing else is left for this thread
    // to do meanwhile. Controls arrive from the stop-signal watcher.
    if (m_RunAsService)
    {
        const char* serviceArgs[] = {kServiceName};
        service_main(1, serviceArgs);
    }
    else
        NonServiceThread(this);
    int exitCode = ExitInstance();
    PV_LOG << "nExit: " << exitCode;
    return exitCode;
}

int CServerServiceApp::ExitInstance()
{
    PV_TRACE("CServerServiceApp::ExitInstance");
    // No request of the tray monitor comes in while the service ends.
    StopTrayWatch();
    if (!m_bAnotherInstance)
    {
        ReleaseArguments();
        m_connection.UnInitializeServer(true, false);
    }
    StopApcThread();
    // The exit is published before the single-instance lock goes, so that a next instance's
    // state is never overwritten by this one's.
    if (CTrayEvent* exit = GetTrayEvent(TRAY_GRACIOUS_EXIT))
        exit->SetEvent();
    DeleteTrayEvents();
    if (m_pInstanceMutex)
    {
        if (m_bPidFileWritten)
            CPidFileServiceControl::RemoveOwnPidFile(RuntimeRoot::RuntimeDir(), kServiceName);
        m_bPidFileWritten = false;
        m_pInstanceMutex->CloseHandle();
        m_pInstanceMutex.reset();
    }
    return m_nExitCode;
}

void CServerServiceApp::RemoveLeftoversOfUnfinishedSaves()
{
    PV_TRACE("CServerServiceApp::RemoveLeftoversOfUnfinishedSaves");
    // A save that a killed process did not finish leaves its temporary file beside the file.
    int removed = 0;
    for (const char* name : {"ACServerConfig.xml", "ACSSoftwareSupport.xml"})
        removed += RemoveLeftoverTemporaryFiles(GetFullPathForConfigFile(name).str());
    removed += RemoveLeftoverTemporaryFiles(CRegistryStore::FileForRoot(HKEY_LOCAL_MACHINE));
    if (removed > 0)
        PV_LOG << "Removed " << removed << " temporary files of saves that did not finish";
}

void CServerServiceApp::DetermineRunMode()
{
    PV_TRACE("CServerServiceApp::DetermineRunMode");
    m_RunAsService = SystemdNotify::IsAvailable();
    PV_LOG << "Run mode set to: '" << (m_RunAsService ? "Service" : "Hidden Application") << "'";
}

void CServerServiceApp::SaveArguments(const char* commandLine)
{
    PV_TRACE("CServerServiceApp::SaveArguments");
    PV_LOG << "commandLine: " << (commandLine ? commandLine : "");
    ReleaseArguments();
    if (!commandLine || !*commandLine)
        return;
    std::vector<std::string> tokens;
    std::string text(commandLine);
    size_t at = 0;
    while (static_cast<int>(tokens.size()) < kMaxArguments)
    {
        at = text.find_first_not_of(" \t", at);
        if (at == std::string::npos)
            break;
        size_t end = text.find_first_of(" \t", at);
        tokens.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
    }
    std::vector<const char*> argv;
    for (const std::string& token : tokens)
        argv.push_back(token.c_str());
    SaveArguments(static_cast<int>(argv.size()), argv.data());
}

void CServerServiceApp::SaveArguments(int argc, const char* const* argv)
{
    PV_TRACE("CServerServiceApp::SaveArguments");
    PV_LOG << "dwArgc: " << argc;
    ReleaseArguments();
    for (int i = 0; i < argc; ++i)
        m_arguments.push_back(argv && argv[i] ? CString(argv[i]) : CString());
}

void CServerServiceApp::ReportStopError(const CString& text)
{
    ReportToStarter(text);
}

void CServerServiceApp::ReportToStarter(const CString& text)
{
    PV_LOG_ERR << text;
    std::fprintf(stderr, "%s: %s\n", kServiceName, text.GetString());
    std::fflush(stderr);
}

void CServerServiceApp::ReleaseArguments()
{
    m_arguments.clear();
}

bool CServerServiceApp::ReadConfigurationFile()
{
    PV_TRACE("CServerServiceApp::ReadConfigurationFile");
    const CString path = GetFullPathForConfigFile("ACServerConfig.xml");
    CString error;
    bool result = m_parts.configuration->PopulateFromFile("ACServerConfig.xml", error);
    if (!result)
        ReportStopError("Reading of the configuration file failed with error: " + error + " (" + path + ")");
    else if (m_bConfigurationMissing)
    {
        // A missing file is made with the defaults and the service runs on them: whoever starts it
        // learns that it serves an unconfigured site, and where the file to change is.
        CString text;
        text.Format("the configuration file %s was missing; it was made with the defaults, on which the "
                    "service runs: PBX %s:%d, consoles on port %d",
                    path.GetString(), m_parts.configuration->GetHostIP().GetString(),
                    m_parts.configuration->GetPort(), m_parts.configuration->GetServerPort());
        ReportToStarter(text);
    }
    PV_LOG << "bRetVal: " << (result ? 1 : 0);
    return result;
}

bool CServerServiceApp::IsUpdateAvailable(CString& path)
{
    PV_TRACE("CServerServiceApp::IsUpdateAvailable");
    std::vector<std::string> accepted = m_parts.updates->FetchFileUpdateNames();
    std::vector<std::string> present = m_parts.updates->GetUpdates();
    for (const std::string& file : present)
    {
        bool first = !accepted.empty() && file == accepted[0];
        bool second = accepted.size() > 1 && file == accepted[1];
        if (first || second)
        {
            path = m_parts.updates->GetFullPathForUpdates() + file;
            return true;
        }
    }
    return false;
}

void CServerServiceApp::GetHostIPs(std::vector<CString>& addresses)
{
    PV_TRACE("CServerServiceApp::GetHostIPs");
    addresses.clear();
    // The addresses of the interfaces that are up, as the host name would not give them: on Debian
    // the host name resolves to a loopback address.
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
    {
        PV_LOG_ERR << "getifaddrs failed: " << errno;
        return;
    }
    for (struct ifaddrs* entry = list; entry; entry = entry->ifa_next)
    {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        auto* address = reinterpret_cast<struct sockaddr_in*>(entry->ifa_addr);
        if (!inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) || !*text)
            continue;
        if (std::find(addresses.begin(), addresses.end(), CString(text)) == addresses.end())
            addresses.push_back(text);
    }
    freeifaddrs(list);
}

bool CServerServiceApp::StartApcThread()
{
    PV_TRACE("CServerServiceApp::StartApcThread");
    std::promise<std::shared_ptr<CApcQueue>> started;
    std::future<std::shared_ptr<CApcQueue>> queue = started.get_future();
    try
    {
        m_apcThread = std::thread(
            [this, started = std::move(started)]() mutable
            {
                started.set_value(CApcQueue::Current());
                ProcessAPCs(this);
                CApcQueue::Current()->Close();
            });
    }
    catch (const std::system_error&)
    {
        return false;
    }
    CSingleLock lock(&m_apcQueueLock, true);
    m_pApcQueue = queue.get();
    return true;
}

void CServerServiceApp::StopApcThread()
{
    if (!m_apcThread.joinable())
        return;
    m_evStopAPCThread.SetEvent();
    m_apcThread.join();
    CSingleLock lock(&m_apcQueueLock, true);
    m_pApcQueue.reset();
}

bool CServerServiceApp::QueueOnApcThread(CApcQueue::Apc call)
{
    std::shared_ptr<CApcQueue> queue;
    {
        CSingleLock lock(&m_apcQueueLock, true);
        queue = m_pApcQueue;
    }
    // Requests that come faster than the PBX connection work (each may wait for the PBX) are
    // refused rather than kept without bound.
    if (queue && queue->Pending() >= kMaxQueuedWork)
    {
        PV_LOG_ERR << "The PBX connection work has " << kMaxQueuedWork << " calls waiting: a further one is refused";
        return false;
    }
    return QueueUserAPC(std::move(call), queue);
}

std::shared_ptr<CApcQueue> CServerServiceApp::GetApcQueue()
{
    CSingleLock lock(&m_apcQueueLock, true);
    return m_pApcQueue;
}

bool CServerServiceApp::QueueLinkWork(const char*, CApcQueue::Apc call)
{
    return QueueOnApcThread(std::move(call));
}

bool CServerServiceApp::QueueLinkWorkAfter(DWORD delayMs, CApcQueue::Apc call)
{
    std::shared_ptr<CApcQueue> queue = GetApcQueue();
    return queue && m_linkWorkTimer.Set(delayMs, 0, std::move(call), std::move(queue));
}

void CServerServiceApp::CancelLinkWorkAfter()
{
    m_linkWorkTimer.Cancel();
}

DWORD CServerServiceApp::ProcessAPCs(CServerServiceApp* app)
{
    PV_TRACE("CServerServiceApp::ProcessAPCs");
    // Queued calls run the moment they arrive, the tray's requests among them (queued by the tray
    // watch), and the stop is seen at once; in between the thread sleeps.
    while (WaitForSingleObjectEx(app->m_evStopAPCThread, INFINITE, true) != WAIT_OBJECT_0)
    {
    }
    return 0xFFFFFFFF;
}

bool CServerServiceApp::HasConsoleServer()
{
    CSingleLock lock(&m_serverLock, true);
    return m_pServer != nullptr;
}

bool CServerServiceApp::WithNotices(const std::function<void(IConsoleConnectionNotices&)>& call)
{
    return WithConsoleServer(call);
}

void CServerServiceApp::EndConsoleServer()
{
    bool plannedRestart = false;
    if (CTrayEvent* autoRestart = GetTrayEvent(TRAY_AUTO_RESTART))
    {
        plannedRestart = autoRestart->IsSet();
        if (plannedRestart)
            autoRestart->ResetEvent();
    }
    // The server leaves the guarded pointer first, so no other thread can reach it while it is
    // destroyed (its destructor stops its threads and connections).
    std::unique_ptr<IConsoleServer> server;
    {
        CSingleLock lock(&m_serverLock, true);
        if (m_pServer)
            m_pServer->SendServerShuttingDown(plannedRestart);
        server = std::move(m_pServer);
    }
    server.reset();
}
