// Construction and wiring of the console's parts, the private window messages, the timers and the
// windows the parts share.
#include "ConsoleSession.h"

#include "ConsoleChat.h"
#include "ConsoleVocabulary.h"
#include "LocalFileProblems.h"
#include "Logger.h"
#include "ServerOptions.h"
#include "UiTypes.h"

using namespace ConsoleProtocol;

CConsoleSession* CConsoleSession::s_pInstance = nullptr;

CConsoleSession::CConsoleSession(IMainWindowView* view, const CConsoleTimings& timings, CSiteModel& site,
                                 CConsoleChat& chat, SParts parts, LinkFactory linkFactory)
    : m_pView(view), m_timings(timings), m_site(site), m_parts(std::move(parts)),
      m_pQueue(CCallQueue::Create()), m_settings(view, site, chat),
      m_link(view, timings, site, m_pQueue, LinkParts(), std::move(linkFactory)),
      m_update(view, timings, m_link, m_pQueue, [this] { StopDialogThreads(); })
{
    PV_TRACE("CConsoleSession::CConsoleSession");
    s_pInstance = this;
    CreateTarget();
    // The chat's messages wait for the initial load.
    m_link.Route(chat, &CConsoleChat::OnPrivateMessage, true);
    m_link.Route(chat, &CConsoleChat::OnTypingNotification, true);
    m_link.Route(chat, &CConsoleChat::OnEndOfTypingNotification, true);
    RouteAdministration();
}

CConsoleSession::~CConsoleSession()
{
    PV_TRACE("CConsoleSession::~CConsoleSession");
    // No hand-back reaches the parts while they go.
    m_pQueue->Close();
    CLocalFileProblems::SetTeller(nullptr);
    for (auto* thread : {&m_pDisconnectWarningThread, &m_pConfigChangedWarningThread,
                         &m_pReconnectingToPBXThread, &m_pNotConnectedThread})
        if (*thread)
            (*thread)->Stop(m_timings.threadStopWaitMs);
    // No server message reaches the parts while they go.
    m_link.Close();
    if (m_bOwnsServerOptions)
        CServerOptions::ExitInstance();
    DestroyTarget();
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

void CConsoleSession::Start()
{
    m_link.Start();
}

CConsoleSession* CConsoleSession::Instance()
{
    return s_pInstance;
}

void CConsoleSession::SetWizardMode(bool wizard)
{
    m_bWizardMode = wizard;
    m_link.SetWizardMode(wizard);
}

CConsoleLink::SParts CConsoleSession::LinkParts()
{
    CConsoleLink::SParts parts;
    parts.dispatch = m_parts.dispatch;
    parts.loadInitialData = m_parts.loadInitialData;
    parts.afterMessage = m_parts.afterMessage;
    parts.serverLost = [this] { OnServerDisconnectedFromPBX(); };
    parts.startTimers = m_parts.startTimers;
    parts.stopTimers = m_parts.stopTimers;
    parts.stopWindows = [this] { StopDialogThreads(); };
    parts.closeAllWindows = [this]
    {
        StopDialogThreads();
        if (m_pNotConnectedThread)
        {
            m_pNotConnectedThread->SetPostCloseOnOK(false);
            EndWindowThread(m_pNotConnectedThread, "m_pNotConnectedThread");
        }
    };
    parts.reconnectStarting = [this]
    {
        if (m_pReconnectingToPBXThread)
        {
            EndWindowThread(m_pReconnectingToPBXThread, "");
            m_bBoxFailureReported = false;
        }
    };
    parts.pbxConnected = []
    {
        CServerOptions* options = CServerOptions::Instance();
        return options && options->GetServerState() == STATE_CONNECTED;
    };
    parts.saveSettings = [this] { m_settings.SaveOnExit(); };
    parts.ownExtension = m_parts.ownExtension;
    parts.ownDialNumber = m_parts.ownDialNumber;
    return parts;
}

void CConsoleSession::RouteAdministration()
{
    using Session = CConsoleSession;
    m_link.Route(*this, &Session::OnServerOptionsReply);
    m_link.Route(ServerOptionsLocked, *this, &Session::OnServerOptionsLocked);
    m_link.Route(*this, &Session::OnServerConnectFailed);
    m_link.Route(*this, &Session::OnServerConnectSucceeded);
    m_link.Route(ServerDisconnectedFromPBX, *this, &Session::OnServerDisconnectedFromPBXMessage);
    m_link.Route(*this, &Session::OnServerProvisioningData);
    m_link.Route(ServerOptionsSaved, *this, &Session::OnServerOptionsSaved);
    m_link.Route(ServerOptionsSaveFailed, *this, &Session::OnServerOptionsSaveFailed);
    m_link.Route(ServerDisconnectSucceeded,
                 [this](const CQWDMessage&)
                 {
                     m_link.LogReceived(ServerDisconnectSucceeded);
                     PostToPages(WM_APP_CONNECTION_TRANSITION_ENDED, 0, true, true, false);
                 });
    m_link.Route(*this, &Session::OnConnectedUsersListResponse);
    m_link.Route(*this, &Session::OnServerConnectionLost);
    m_link.Route(IncorrectPBXPassword, *this, &Session::OnIncorrectPBXPassword);
    m_link.Route(*this, &Session::OnIncorrectFWVersion);
    m_link.Route(*this, &Session::OnDisconnectWarning);
    m_link.Route(DisconnectWarningAborted, *this, &Session::OnDisconnectWarningAborted);
    m_link.Route(ConfigurationChangeWarning, *this, &Session::OnConfigurationChangeWarningMessage);
    m_link.Route(ConfigurationChanged, *this, &Session::OnConfigurationChanged);
    m_link.Route(*this, &Session::OnServerConnectionEvent);
    m_link.Route(*this, &Session::OnServerOptionsChanged);
    m_link.Route(CancelAutoReconnectToPBXResponse, *this, &Session::OnCancelAutoReconnectToPBXResponse);
    m_link.Route(*this, &Session::OnAutoReconnectSucceeded);
}

void CConsoleSession::OnInitDialog()
{
    PV_TRACE("CConsoleSession::OnInitDialog");
    PV_LOG << (m_bWizardMode ? "Version (Communications Manager Admin) " : "Version (Regular Client) ")
           << m_link.GetVersion();
    m_settings.ReadConfiguration();
    if (m_parts.startTimers)
        m_parts.startTimers();
    PV_LOG << "Version " << 7 << "." << 31 << "."
           << "001";
    if (!CServerOptions::Instance())
    {
        CServerOptions::InitInstance(this);
        m_bOwnsServerOptions = true;
    }
    m_link.SetMyCaption(false);
    m_link.PostConnectDialog();
    // The console's own files that cannot be read, saved or used are told once, in a message.
    CLocalFileProblems::SetTeller([queue = m_pQueue, session = this]
                                  { queue->Post([session] { session->TellLocalFileProblems(); }); });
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
    case WM_APP_CALL_SERVER_OPTIONS:
        return OnCallServerOptions(wParam, lParam);
    case WM_APP_DISPLAY_SERVER_OPTIONS_DIALOG:
        return DisplayServerOptionsDialog(wParam, lParam);
    case WM_APP_CALL_ON_EXIT:
        m_link.CallOnExit(wParam != 0, false);
        return 0;
    case WM_APP_SEND_DISCONNECT_SERVER:
        return OnSendDisconnectServer(wParam, lParam);
    case WM_APP_SEND_DISCONNECT_SERVER_WARNING:
        return OnSendDisconnectServerWarning(wParam, lParam);
    case WM_APP_SEND_DISCONNECT_SERVER_WARNING_ABORTED:
        return OnSendDisconnectServerWarningAborted(wParam, lParam);
    case WM_APP_SERVER_OPTIONS_APPLY_PRESSED:
        return OnServerOptionsApplyPressed(wParam, lParam);
    case WM_APP_SEND_SERVER_OPTIONS_TO_SAVE:
        return OnSendServerOptionsToSave(wParam, lParam);
    case WM_APP_SEND_SERVER_OPTIONS_CANCELLED:
        return OnSendServerOptionsCancelled(wParam, lParam);
    case WM_APP_CANCEL_AUTO_RECONNECT_TO_PBX:
        return OnCancelAutoReconnectToPBX(wParam, lParam);
    case WM_APP_DISPLAY_RECONNECTING_SERVER_TO_PBX_DIALOG:
        return OnDisplayReconnectingServerToPBXDialog(wParam, lParam);
    default:
        return 0;
    }
}

bool CConsoleSession::OnTimer(UINT id)
{
    if (id == TIMER_OPTIONS_REPLY)
    {
        CheckServerOptionsClosure();
        return true;
    }
    return m_link.OnTimer(id);
}

// ---- Windows.

void CConsoleSession::StopDialogThreads()
{
    PV_TRACE("CConsoleSession::StopDialogThreads");
    if (m_parts.stopCallWindows)
        m_parts.stopCallWindows();
    if (m_pDisconnectWarningThread)
        EndWindowThread(m_pDisconnectWarningThread, "m_pDisconnectWarningThread");
    CleanUpConfigChangedThread();
    m_link.CleanUpReconnectingThread();
    if (m_pReconnectingToPBXThread)
        EndWindowThread(m_pReconnectingToPBXThread, "m_pReconnectingToPBXThread");
    m_update.EndWindow();
}

void CConsoleSession::CleanUpConfigChangedThread()
{
    if (m_pConfigChangedWarningThread)
        EndWindowThread(m_pConfigChangedWarningThread, "m_pConfigChangedWarningThread");
}

std::shared_ptr<IWindowThread> CConsoleSession::ShowMessageWindow(const CString& text, bool postCloseOnOK)
{
    return m_pView->StartMessageWindow(text, postCloseOnOK, m_link.ExitHandBack());
}

void CConsoleSession::PostToPages(UINT message, WPARAM wParam, bool communication, bool extensions,
                                  bool connectedClients)
{
    if (communication && m_hOptionsDialog)
        PostMessage(m_hOptionsDialog, message, wParam, 0);
    if (extensions && m_hExtensionsDialog)
        PostMessage(m_hExtensionsDialog, message, wParam, 0);
    if (connectedClients && m_hConnectedClientsDialog)
        PostMessage(m_hConnectedClientsDialog, message, wParam, 0);
}

void CConsoleSession::OnServerDisconnectedFromPBX()
{
    PV_TRACE("CConsoleSession::OnServerDisconnectedFromPBX");
    if (m_parts.emptyModel)
        m_parts.emptyModel();
    if (CServerOptions* options = CServerOptions::Instance())
        options->SetServerConnected(false);
}

void CConsoleSession::OnOwnExtensionOnline()
{
    if (!IsWindowThreadRunning(m_pNotConnectedThread))
        return;
    if (!m_bWizardMode && !m_bAdminMode)
        m_pNotConnectedThread->SetPostCloseOnOK(false);
    EndWindowThread(m_pNotConnectedThread, "m_pNotConnectedThread");
}

void CConsoleSession::ShowReconnectingToPBXWindow()
{
    if (IsWindowThreadRunning(m_pReconnectingToPBXThread))
        return;
    StopDialogThreads();
    m_pReconnectingToPBXThread = m_pView->StartReconnectingToPBXWindow(
        GetSafeHwnd(), WM_APP_CANCEL_AUTO_RECONNECT_TO_PBX, WM_APP_CALL_ON_EXIT);
}

LRESULT CConsoleSession::OnDisplayReconnectingServerToPBXDialog(WPARAM, LPARAM)
{
    ShowReconnectingToPBXWindow();
    return 1;
}

LRESULT CConsoleSession::OnCancelAutoReconnectToPBX(WPARAM, LPARAM)
{
    PV_TRACE("CConsoleSession::OnCancelAutoReconnectToPBX");
    ConsoleProtocol::SCancelAutoReconnectToPBX cancel;
    if (!SendRecord(cancel, true))
        PV_LOG_ERR << "sending message failed";
    if (!m_bAdminMode && !m_bWizardMode)
        PostMessage(GetSafeHwnd(), WM_APP_CALL_ON_EXIT, 0, 0);
    return 1;
}
