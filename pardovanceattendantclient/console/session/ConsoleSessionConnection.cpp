// The liveness ping, the loss of the Communications Manager and the reconnection; the exit
// sequence and logging out.
#include "ConsoleSession.h"

#include "ClientSettings.h"
#include "Logger.h"
#include "ShellUtil.h"
#include "UiTypes.h"
#include "UserDataAccessManager.h"

#include <filesystem>

using namespace ConsoleProtocol;

// ---- Ping, loss and reconnection.

bool CConsoleSession::CheckIfServerAlive()
{
    // Returns true only when the ping could be sent; it does not wait for an answer. A missing
    // link, a closed one and a failed send all count as the loss of the server and start the
    // reconnection.
    PV_TRACE("CConsoleSession::CheckIfServerAlive");
    try
    {
        if (m_pComlink && m_pComlink->IsOpen())
        {
            CQWDMessage ping(IsServerAlive);
            if (m_pComlink->Send(ping, false))
                return true;
        }
        PV_LOG << "the Communications Manager cannot be reached; reconnecting";
        // The order matters: pinging stops first, the model is emptied, and the windows are
        // stopped before InitiateReconnect. StopDialogThreads clears m_bReconnecting, so after
        // InitiateReconnect it would cancel the retries and take down the new warning.
        KillPingTimer();
        OnServerDisconnectedFromPBX();
        StopDialogThreads();
        InitiateReconnect();
    }
    catch (const std::exception& e)
    {
        PV_LOG_ERR << "exception while checking the Communications Manager: " << e.what();
        OnExit();
    }
    return false;
}

void CConsoleSession::OnServerDisconnectedFromPBX()
{
    PV_TRACE("CConsoleSession::OnServerDisconnectedFromPBX");
    EmptyModel();
    m_admin.OnServerGone();
}

// Can be called again for each retry: the warning window is started only when none is running, and
// the first attempt is made at once, without waiting for the timer.
void CConsoleSession::InitiateReconnect()
{
    PV_TRACE("CConsoleSession::InitiateReconnect");
    m_bReconnecting = true;
    if (!IsWindowThreadRunning(m_pReconnnectingWarningThread))
    {
        m_admin.OnReconnectingToServer();
        m_pReconnnectingWarningThread = m_pView->StartReconnectingWarning(GetSafeHwnd());
    }
    TryToReconnect();
}

// One round of reconnection: a fresh link, up to two tries to open it, then the log-in. If a round
// fails, the link is retired and the timer set for the next. m_bReconnecting stays set when the
// log-in has been sent; CleanUpReconnectingThread clears it.
void CConsoleSession::TryToReconnect()
{
    PV_TRACE("CConsoleSession::TryToReconnect");
    if (!m_bReconnecting)
        return;
    // Stopped for the length of the round, as opening a link can take longer than the interval and
    // the wizard's wait lets timers run.
    m_pView->KillTimer(TIMER_RECONNECT);
    RetireComlink();
    m_pComlink = MakeLink();
    if (!m_pComlink)
        return;

    std::optional<CJoinLogin> login;
    bool connected = false;
    // The second try follows at once on the same link. An exit begun during the first try ends the
    // loop.
    for (int attempt = 0; attempt < 2 && !connected && !m_bExiting; ++attempt)
    {
        if (m_bWizardMode)
            connected = !WizardModeConnection(login, true);
        else
            connected = m_pComlink && m_pComlink->Open(m_strServerAddress, m_nServerPort, true);
    }
    if (m_bExiting)
        return;
    if (connected && m_pComlink)
    {
        if (!m_bWizardMode)
            login = CJoinLogin{m_strExtension, m_strPassword};
        if (SendUserJoinMessageToServer(login))
            return;
        PV_LOG_ERR << "the log-in could not be sent to the Communications Manager";
    }
    PV_LOG << "reconnection failed; next attempt in " << m_timings.reconnectMs << " ms";
    RetireComlink();
    m_pView->SetTimer(TIMER_RECONNECT, m_timings.reconnectMs);
}

// A nonzero wParam resumes the retries with a timer of 0 ms, so the attempt starts from the
// message loop and not inside this call. Zero ends them.
LRESULT CConsoleSession::OnSetReconnecting(WPARAM wParam, LPARAM /*lParam*/)
{
    m_bReconnecting = wParam != 0;
    if (m_bReconnecting)
        m_pView->SetTimer(TIMER_RECONNECT, 0);
    else
        m_pView->KillTimer(TIMER_RECONNECT);
    return 0;
}

// Clears the flag even when there is no warning window, so a reconnect timer that is still pending
// finds nothing to do in TryToReconnect.
void CConsoleSession::CleanUpReconnectingThread()
{
    if (m_pReconnnectingWarningThread)
        EndWindowThread(m_pReconnnectingWarningThread, "m_pReconnnectingWarningThread");
    m_bReconnecting = false;
}

void CConsoleSession::OnOwnExtensionOnline()
{
    m_admin.OnOwnExtensionOnline();
}

// The server announced its end, so everything is stopped and emptied before the choice is made.
// With the timers killed first, no ping or retry can fire while the question below is open.
void CConsoleSession::OnServerShuttingDown(const SServerShuttingDown& shutdown)
{
    PV_TRACE("CConsoleSession::OnServerShuttingDown");
    const int restarting = shutdown.automaticRestart;
    KillTimers();
    KillPingTimer();
    OnServerDisconnectedFromPBX();
    StopDialogThreads();
    // A server that restarts by itself gets reconnectMs before the first attempt, and the operator
    // is not asked.
    if (restarting != 0)
    {
        m_pView->SetTimer(TIMER_RECONNECT, m_timings.reconnectMs);
        return;
    }
    int answer =
        m_pView->MessageBox("Halvendrix Console Communications Manager has shut down. Would you like to "
                            "try re-establishing the connection?",
                            "Halvendrix Console", MB_YESNO);
    // Yes tries at once from the message loop. Any other answer ends the console with a silent
    // close.
    if (answer == IDYES)
        m_pView->SetTimer(TIMER_RECONNECT, 0);
    else
        CallOnExit(true, false);
}

// ---- Exit.

void CConsoleSession::OnCancel()
{
    CallOnExit(false, false);
}

void CConsoleSession::OnExit()
{
    CallOnExit(false, false);
}

LRESULT CConsoleSession::OnCallOnExit(WPARAM wParam, LPARAM)
{
    CallOnExit(wParam != 0, false);
    return 0;
}

// The one way out of the console, used by the window, the dialogs, log-out and failed connections.
// bSilentClose is handed on to the link's Close, and bEndDialog also ends the main dialog.
void CConsoleSession::CallOnExit(bool bSilentClose, bool bEndDialog)
{
    PV_TRACE("CConsoleSession::CallOnExit");
    // The offline notice has to go first, while the link is still open; WrapUp closes it.
    ConsoleProtocol::SOnlineStatusNotification offline;
    CString own;
    own.Format("%d", OwnExtension());
    offline.url = own;
    offline.online = static_cast<int>(0);
    SendRecord(offline, true);
    // The steps below run once. Closing windows or showing the compacting dialog can lead back
    // here, and a second call then stops at this point.
    if (m_bExiting)
        return;
    m_bExiting = true;
    KillPingTimer();
    WrapUp(!m_site.IsInitialLoadFinished(), bSilentClose);
    // No window of the console outlives it.
    StopDialogThreads();
    m_admin.StopWindows(true);
    m_pView->HideTrayIcon();
    // The call log is compacted after the windows are gone and before its instance is released. If
    // the dialog returns false, the compacting is done directly here.
    if (!m_bWizardMode && UserDataAccessManager::Instance())
    {
        UserDataAccessManager* database = UserDataAccessManager::Instance();
        if (database->HasDatabase() && database->doesDBRequireSizeCorrection())
        {
            PV_LOG << "compacting the call log";
            if (!m_pView->RunCompactingDialog())
                database->compactDatabase();
        }
        UserDataAccessManager::ExitInstance();
    }
    m_pView->PostQuit();
    if (bEndDialog)
        m_pView->EndMainDialog(IDOK);
}

// Saves the settings, stops the timers and closes the link, in that order. bKeepData is true when
// the initial load never finished, and the extension and line data are then left alone.
void CConsoleSession::WrapUp(bool bKeepData, bool bSilentClose)
{
    PV_TRACE("CConsoleSession::WrapUp");
    // A collapsed list leaves a height of zero or below (how far the window ends below its top,
    // less 20), which the next start restores as well; 0 means the window never laid it out.
    int height = m_pView->GetExtensionListHeight();
    if (height != 0)
        m_nExtensionControlHeight = height;
    SaveViewPreferences();
    WriteConfiguration();
    KillTimers();
    m_site.GetSiteDirectory().Clear();
    if (m_pComlink)
        m_pComlink->Close(bSilentClose);
    if (!bKeepData)
    {
        m_site.ReleaseExtensionData();
        m_site.ReleaseLineData();
    }
}

// Logs out by starting a second copy of the program and then ending this one. The exit follows
// whether or not the new copy could be started.
void CConsoleSession::OnFileLogout()
{
    PV_TRACE("CConsoleSession::OnFileLogout");
    // The console starts itself again: the program that runs now.
    std::string program = GetExecutablePath();
    if (ClientSettings* settings = ClientSettings::Instance())
    {
        settings->setAutoSignInIgnoreOnce(true);
        // On disk before the new process reads it.
        settings->SaveSettings();
    }
    // With the error code, a path that cannot be examined gives false and not an exception, so the
    // exit below is still reached.
    std::error_code error;
    if (!program.empty() && std::filesystem::is_regular_file(program, error))
    {
        if (!m_pView->StartProgram(program))
            PV_LOG_ERR << "could not start " << program;
    }
    else
    {
        PV_LOG_ERR << "the console program was not found; logging out ends the console";
    }
    OnExit();
}
