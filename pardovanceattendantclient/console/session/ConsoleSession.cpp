// Construction, the private window messages, the timers, the dispatch of the session's and the
// chat's server messages and the shared helpers of the console's session.
#include "ConsoleSession.h"

#include "ConsoleChat.h"
#include "ConsoleStrings.h"
#include "InstallPaths.h"
#include "LocalFileProblems.h"
#include "Logger.h"
#include "SchemeResources.h"
#include "ServerInstanceMutex.h"
#include "ServiceUtil.h"

#include <cstdlib>

using namespace ConsoleProtocol;

CConsoleSession* CConsoleSession::s_pInstance = nullptr;

namespace
{
const char* const kCommunicationsManagerService = "HalvendrixConsoleCommunicationManager";

// Counts the dispatch depth for as long as a message is being handled.
struct DispatchScope
{
    explicit DispatchScope(int& depth) : m_depth(depth) { ++m_depth; }
    ~DispatchScope() { --m_depth; }
    int& m_depth;
};
} // namespace

CConsoleSession::CConsoleSession(IMainWindowView* view, const CConsoleTimings& timings, CSiteModel& site,
                                 CConsoleChat& chat, SParts parts, LinkFactory linkFactory)
    : m_pView(view), m_timings(timings), m_site(site), m_chat(chat), m_parts(std::move(parts)),
      m_linkFactory(std::move(linkFactory)), m_admin(*this, view, timings, site)
{
    PV_TRACE("CConsoleSession::CConsoleSession");
    m_strVersion.Format("%d.%d.%s", 7, 31, "001");
    s_pInstance = this;
    CreateTarget();
    if (!m_linkFactory)
        m_linkFactory = [](IComlinkOwner* owner) { return std::make_unique<CServerLink>(owner); };
    m_serviceControl.isServerRunning = [] { return CServerInstanceMutex::IsHeldByAnotherProcess(); };
    m_serviceControl.getServiceState = [] { return GetServiceState(kCommunicationsManagerService); };
    m_serviceControl.startService = [] { return StartServiceByName(kCommunicationsManagerService); };
    m_serviceControl.isPortUsable = [](int port) { return IsPortUsable(port); };
    const char* temp = std::getenv("TMPDIR");
    m_strUpdateTempFolder = temp && *temp ? temp : "/tmp";
    m_strConsoleFolder = GetInstallationDirectory(InstallDirConsole).str();
}

CConsoleSession::~CConsoleSession()
{
    PV_TRACE("CConsoleSession::~CConsoleSession");
    CLocalFileProblems::SetTeller(nullptr);
    for (auto* thread : {&m_pReconnnectingWarningThread, &m_pClientUpdateThread})
        if (*thread)
            (*thread)->Stop(m_timings.threadStopWaitMs);
    CleanUpComLink();
    m_pComlink.reset();
    m_retiredLinks.clear();
    DestroyTarget();
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

void CConsoleSession::Start()
{
    m_pComlink = MakeLink();
}

CConsoleSession* CConsoleSession::Instance()
{
    return s_pInstance;
}

void CConsoleSession::PostOnExitMessage()
{
    if (CConsoleSession* session = Instance())
        PostMessage(session->GetSafeHwnd(), WM_APP_CALL_ON_EXIT, 0, 0);
}

void CConsoleSession::SetUpdateFolders(const std::string& tempFolder, const std::string& consoleFolder)
{
    m_strUpdateTempFolder = tempFolder;
    m_strConsoleFolder = consoleFolder;
}

std::unique_ptr<CServerLink> CConsoleSession::MakeLink()
{
    // A new link starts from an empty directory, as the connection it makes loads the site anew.
    m_site.GetSiteDirectory() = CSiteDirectory();
    return m_linkFactory ? m_linkFactory(this) : nullptr;
}

void CConsoleSession::RetireComlink()
{
    if (!m_pComlink)
        return;
    if (m_nDispatchDepth == 0)
    {
        m_pComlink.reset();
        return;
    }
    // A server message is being handled: the link may be in one of its own calls further up.
    m_retiredLinks.push_back(std::move(m_pComlink));
    PostMessage(GetSafeHwnd(), WM_APP_RELEASE_RETIRED_LINKS, 0, 0);
}

void CConsoleSession::OnInitDialog()
{
    PV_TRACE("CConsoleSession::OnInitDialog");
    PV_LOG << (m_bWizardMode ? "Version (Communications Manager Admin) " : "Version (Regular Client) ")
           << m_strVersion;
    ReadConfiguration();
    if (m_parts.startTimers)
        m_parts.startTimers();
    PV_LOG << "Version " << 7 << "." << 31 << "."
           << "001";
    SetMyCaption(false);
    PostMessage(GetSafeHwnd(), WM_APP_DISPLAY_CONNECT_DIALOG, 0, 0);
    // The console's own files that cannot be read, saved or used are told once, in a message.
    HWND hWnd = GetSafeHwnd();
    CLocalFileProblems::SetTeller([hWnd] { PostMessage(hWnd, WM_APP_TELL_LOCAL_FILE_PROBLEMS, 0, 0); });
}

void CConsoleSession::TellLocalFileProblems()
{
    for (const std::string& text : CLocalFileProblems::TakeUntold())
        m_pView->MessageBox(CString(text), ProgramCaption(), MB_OK | MB_ICONWARNING);
}

LRESULT CConsoleSession::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_APP_LOAD_INITIAL_DATA:
        return LoadInitialDataFromComlink(wParam, lParam);
    case WM_APP_DISPLAY_CONNECT_DIALOG:
        return OnDisplayConnectDialog(wParam, lParam);
    case WM_APP_CALL_ON_EXIT:
        return OnCallOnExit(wParam, lParam);
    case WM_APP_SET_RECONNECTING:
        return OnSetReconnecting(wParam, lParam);
    case WM_APP_UPDATE_CLIENT_CANCELLED:
        return OnUpdateClientCancelled(wParam, lParam);
    case WM_APP_TELL_LOCAL_FILE_PROBLEMS:
        TellLocalFileProblems();
        return 0;
    case WM_APP_RELEASE_RETIRED_LINKS:
        if (m_nDispatchDepth == 0)
            m_retiredLinks.clear();
        else
            PostMessage(GetSafeHwnd(), WM_APP_RELEASE_RETIRED_LINKS, 0, 0);
        return 0;
    default:
        return 0;
    }
}

// ---- Timers.

bool CConsoleSession::OnTimer(UINT id)
{
    switch (id)
    {
    case TIMER_PING:
        CheckIfServerAlive();
        return true;
    case TIMER_OPTIONS_REPLY:
        m_admin.CheckServerOptionsClosure();
        return true;
    case TIMER_RECONNECT:
        StopDialogThreads();
        InitiateReconnect();
        return true;
    case TIMER_JOIN_REPLY:
        m_pView->KillTimer(TIMER_JOIN_REPLY);
        PV_LOG << "no reply to the join request within " << m_timings.joinReplyMs << " ms";
        return true;
    case TIMER_HIDE_SPLASH:
        m_pView->HideSplash();
        m_pView->KillTimer(TIMER_HIDE_SPLASH);
        return true;
    case TIMER_LOGIN_WATCH:
        OnLoginWatch();
        return true;
    default:
        return false;
    }
}

void CConsoleSession::SetPingTimer()
{
    m_pView->SetTimer(TIMER_PING, m_timings.pingMs);
}

void CConsoleSession::KillPingTimer()
{
    m_pView->KillTimer(TIMER_PING);
}

void CConsoleSession::KillTimers()
{
    if (m_parts.stopTimers)
        m_parts.stopTimers();
    m_pView->KillTimer(TIMER_RECONNECT);
    m_pView->KillTimer(TIMER_LOGIN_WATCH);
}

// ---- Server messages.

LRESULT CConsoleSession::LoadInitialDataFromComlink(WPARAM wParam, LPARAM lParam)
{
    return m_parts.loadInitialData ? m_parts.loadInitialData(wParam, lParam) : 0;
}

void CConsoleSession::LogReceived(long id) const
{
    PV_LOG << "Client (" << OwnExtension() << ") Message received: " << GetMessageIDName(id);
}

template <class Target, class Record>
void CConsoleSession::Handle(const CQWDMessage& message, Target& target, void (Target::*handler)(const Record&),
                             bool bAfterLoad)
{
    Record record;
    Read(message, record);
    LogReceived(Record::kId);
    if (!bAfterLoad || m_site.IsInitialLoadFinished())
        (target.*handler)(record);
}

void CConsoleSession::Handle(const CQWDMessage& message, void (CConsoleSession::*handler)(const CQWDMessage&))
{
    LogReceived(message.GetId());
    (this->*handler)(message);
}

void CConsoleSession::OnServerMessage(const CQWDMessage& received, const SLinkReadRecord& read)
{
    PV_TRACE("CConsoleSession::OnServerMessage");
    DispatchScope scope(m_nDispatchDepth);
    // A copy: a box or a dialog opened below lets further messages through, which reuse the link's
    // message object.
    const CQWDMessage message(received);
    bool handled = false;
    try
    {
        handled = HandleSessionMessage(message);
    }
    catch (const std::exception& e)
    {
        // One message that cannot be handled must not take the console down.
        handled = true;
        PV_LOG_ERR << "handling " << GetMessageIDName(message.GetId()) << " failed: " << e.what();
    }
    if (!handled)
    {
        if (m_parts.dispatch)
            m_parts.dispatch(message, read);
        return;
    }
    if (m_parts.afterMessage)
        m_parts.afterMessage();
}

bool CConsoleSession::HandleSessionMessage(const CQWDMessage& message)
{
    using Session = CConsoleSession;
    const long id = message.GetId();
    switch (id)
    {
    // The chat's messages wait for the initial load.
    case PrivateMessage:
        Handle(message, m_chat, &CConsoleChat::OnPrivateMessage, true);
        return true;
    case TypingNotification:
        Handle(message, m_chat, &CConsoleChat::OnTypingNotification, true);
        return true;
    case EndOfTypingNotification:
        Handle(message, m_chat, &CConsoleChat::OnEndOfTypingNotification, true);
        return true;
    case UserAuthenticated:
        Handle(message, &Session::OnUserAuthenticated);
        return true;
    case InitialExtensionLoadError:
        Handle(message, &Session::OnInitialExtensionLoadError);
        return true;
    case InitialExtensionLoadPrompt:
    case RepeatInitialExtensionLoadPromptExtension:
        LogReceived(id);
        OnInitialExtensionLoadPrompt(message, true);
        return true;
    case RepeatInitialExtensionLoadPromptPassword:
        Handle(message, &Session::OnRepeatPromptPassword);
        return true;
    case LogoutAfterRepeatAuthentication:
        Handle(message, &Session::OnLogoutAfterRepeatAuthentication);
        return true;
    case IncompatibleClientVersion:
        Handle(message, &Session::OnIncompatibleClientVersion);
        return true;
    case JoinDeniedTimedDisconnectInProgress:
        Handle(message, &Session::OnJoinDeniedTimedDisconnect);
        return true;
    case InvalidUserName:
        Handle(message, &Session::OnInvalidUserName);
        return true;
    case ServerShuttingDown:
        Handle(message, &Session::OnServerShuttingDown);
        return true;
    case SoftwareUpdateNeeded:
        Handle(message, &Session::OnSoftwareUpdateNeeded);
        return true;
    case FileTransferPacket:
        Handle(message, &Session::OnFileTransferPacket);
        return true;
    case FileTransferFinished:
        Handle(message, &Session::OnFileTransferFinished);
        return true;
    default:
        // The server administration's messages.
        return m_admin.OnServerMessage(message);
    }
}

// ---- Shared helpers.

CString CConsoleSession::ProgramCaption() const
{
    return ConsoleLoadString(m_bWizardMode ? IDS_CAPTION_ADMINISTRATION : IDS_CAPTION_CONSOLE);
}

int CConsoleSession::GetDisplayOption() const
{
    return SchemeOfColorOption(m_displayColorOption);
}

bool CConsoleSession::IsWindowThreadRunning(const std::shared_ptr<IWindowThread>& thread)
{
    return thread && !thread->HasEnded();
}

void CConsoleSession::EndWindowThread(std::shared_ptr<IWindowThread>& thread, const char* name)
{
    if (!thread)
        return;
    std::shared_ptr<IWindowThread> stopping = std::move(thread);
    thread.reset();
    if (!stopping->Stop(m_timings.threadStopWaitMs))
        PV_LOG_ERR << name << " did not end within " << m_timings.threadStopWaitMs << " ms";
    if (name && *name)
        PV_LOG << "Stopped " << name;
}

std::shared_ptr<IWindowThread> CConsoleSession::ShowMessageWindow(const CString& text, bool postCloseOnOK)
{
    return m_pView->StartMessageWindow(text, postCloseOnOK, GetSafeHwnd(), WM_APP_CALL_ON_EXIT);
}

void CConsoleSession::StopDialogThreads()
{
    PV_TRACE("CConsoleSession::StopDialogThreads");
    if (m_parts.stopCallWindows)
        m_parts.stopCallWindows();
    m_admin.StopWindows(false);
    CleanUpReconnectingThread();
    if (m_pClientUpdateThread)
        EndWindowThread(m_pClientUpdateThread, "m_pClientUpdateThread");
}

void CConsoleSession::EmptyModel()
{
    if (m_parts.emptyModel)
        m_parts.emptyModel();
}

// ---- Chat client: the chat windows' requests.

void CConsoleSession::SendPrivateMessage(int nOwnId, int nPartnerId, const CString& text)
{
    m_chat.SendPrivateMessage(nOwnId, nPartnerId, text);
}

void CConsoleSession::SendTypingNotification(int nOwnId, int nPartnerId)
{
    m_chat.SendTypingNotification(nOwnId, nPartnerId);
}

void CConsoleSession::SendEndOfTypingNotification(int nOwnId, int nPartnerId)
{
    m_chat.SendEndOfTypingNotification(nOwnId, nPartnerId);
}
