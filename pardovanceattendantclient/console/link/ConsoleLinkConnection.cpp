// The liveness ping, the loss of the Communications Manager and the reconnection; the exit
// sequence and logging out.
#include "ConsoleLink.h"

#include "ClientSettings.h"
#include "Logger.h"
#include "ShellUtil.h"
#include "UiTypes.h"
#include "UserDataStore.h"

#include <filesystem>

using namespace ConsoleProtocol;

// ---- Ping, loss and reconnection.

void CConsoleLink::OnServerUnreachable(uint64_t nPing)
{
    PV_TRACE("CConsoleLink::OnServerUnreachable");
    // Each start and stop of the ping raises m_nPing. If ping 3 fails and the close of the same
    // connection is reported too, two calls carrying 3 can be queued: the first raises the count
    // to 4 through ReconnectAfterLoss, and the second is dropped here.
    if (nPing != m_nPing)
        return; // a ping stopped since, or a connection already given up
    try
    {
        PV_LOG << "the Communications Manager cannot be reached; reconnecting";
        ReconnectAfterLoss();
    }
    catch (const std::exception& e)
    {
        PV_LOG_ERR << "exception while checking the Communications Manager: " << e.what();
        OnExit();
    }
}

void CConsoleLink::ReconnectAfterLoss()
{
    KillPingTimer();
    // Without the Communications Manager nobody sees the operator: the title says so until the
    // next log-in's load shows the state again.
    SetServerLostCaption();
    Call(m_parts.serverLost);
    Call(m_parts.stopWindows);
    InitiateReconnect();
}

void CConsoleLink::InitiateReconnect()
{
    PV_TRACE("CConsoleLink::InitiateReconnect");
    m_bReconnecting = true;
    // Retries by TIMER_RECONNECT come through here as well, so a warning that is still open is
    // kept and no second one is started.
    if (!IsWindowThreadRunning(m_pReconnnectingWarningThread))
    {
        Call(m_parts.reconnectStarting);
        m_pReconnnectingWarningThread = m_pView->StartReconnectingWarning(WarningHost());
    }
    TryToReconnect();
}

void CConsoleLink::TryToReconnect()
{
    PV_TRACE("CConsoleLink::TryToReconnect");
    if (!m_bReconnecting)
        return;
    // The timer serves one attempt at a time: it is stopped when an attempt begins and set again
    // only at the end of a failed one.
    m_pView->KillTimer(TIMER_RECONNECT);
    RetireComlink();
    m_pComlink = MakeLink();
    if (!m_pComlink)
        return;

    std::optional<CJoinLogin> login;
    bool connected = false;
    for (int attempt = 0; attempt < 2 && !connected && !m_bExiting; ++attempt)
    {
        // In quiet mode WizardModeConnection returns true for a failure, hence the negation. On
        // success it also fills in login, which the normal mode takes from the members below.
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
        // Once UserJoin is out no retry is scheduled: the log-in watch started by the send covers
        // the wait for the answer. m_bReconnecting stays true until CleanUpReconnectingThread or
        // SetReconnecting(false) clears it.
        if (SendUserJoinMessageToServer(login))
            return;
        PV_LOG_ERR << "the log-in could not be sent to the Communications Manager";
    }
    PV_LOG << "reconnection failed; next attempt in " << m_timings.reconnectMs << " ms";
    RetireComlink();
    m_pView->SetTimer(TIMER_RECONNECT, m_timings.reconnectMs);
}

void CConsoleLink::SetReconnecting(bool reconnect)
{
    m_bReconnecting = reconnect;
    if (m_bReconnecting)
        m_pView->SetTimer(TIMER_RECONNECT, 0);
    else
        m_pView->KillTimer(TIMER_RECONNECT);
}

void CConsoleLink::CleanUpReconnectingThread()
{
    if (m_pReconnnectingWarningThread)
        EndWindowThread(m_pReconnnectingWarningThread, "m_pReconnnectingWarningThread",
                        m_timings.threadStopWaitMs);
    m_bReconnecting = false;
}

void CConsoleLink::OnServerShuttingDown(const SServerShuttingDown& shutdown)
{
    PV_TRACE("CConsoleLink::OnServerShuttingDown");
    const int restarting = shutdown.automaticRestart;
    KillTimers();
    // With the ping stopped, m_nWatchingPing is 0, so OnConnectionFailed ignores the close that
    // follows the notice and no second reconnection starts beside this one.
    KillPingTimer();
    SetServerLostCaption();
    Call(m_parts.serverLost);
    Call(m_parts.stopWindows);
    if (restarting != 0)
    {
        m_pView->SetTimer(TIMER_RECONNECT, m_timings.reconnectMs);
        return;
    }
    int answer =
        m_pView->MessageBox("Halvendrix Console Communications Manager has shut down. Would you like to "
                            "try re-establishing the connection?",
                            "Halvendrix Console", MB_YESNO);
    if (answer == IDYES)
        m_pView->SetTimer(TIMER_RECONNECT, 0);
    else
        CallOnExit(true, false);
}

// ---- Exit.

void CConsoleLink::OnExit()
{
    CallOnExit(false, false);
}

void CConsoleLink::CallOnExit(bool bSilentClose, bool bEndDialog)
{
    PV_TRACE("CConsoleLink::CallOnExit");
    ConsoleProtocol::SOnlineStatusNotification offline;
    CString own;
    own.Format("%d", OwnExtension());
    offline.url = own;
    offline.online = static_cast<int>(0);
    // The offline notice has to go out before WrapUp, which closes the link.
    SendRecord(offline, true);
    if (m_bExiting)
        return;
    // Set before the wrap-up, so that an exit requested while a step below is still running
    // returns at the check above instead of wrapping up twice.
    m_bExiting = true;
    KillPingTimer();
    // Before the initial load has finished this passes bKeepData as true, and WrapUp leaves the
    // extension and line data alone.
    WrapUp(!m_site.IsInitialLoadFinished(), bSilentClose);
    // No window of the console outlives it.
    Call(m_parts.closeAllWindows);
    m_pView->HideTrayIcon();
    if (!m_bWizardMode)
    {
        if (std::shared_ptr<UserDataAccessManager> database = m_stores.userData.Get();
            database && database->HasDatabase() && database->doesDBRequireSizeCorrection())
        {
            PV_LOG << "compacting the call log";
            // A false result means the dialog did not do the work, so the compaction then runs
            // right here. Either way it comes before the store is closed.
            if (!m_pView->RunCompactingDialog([database] { return database->compactDatabase(); }))
                database->compactDatabase();
        }
        m_stores.userData.Close();
    }
    m_pView->PostQuit();
    if (bEndDialog)
        m_pView->EndMainDialog(IDOK);
}

void CConsoleLink::WrapUp(bool bKeepData, bool bSilentClose)
{
    PV_TRACE("CConsoleLink::WrapUp");
    Call(m_parts.saveSettings);
    // The timers stop before the directory is emptied, so that no periodic step runs on a site
    // that is being taken down.
    KillTimers();
    m_site.ClearDirectory();
    if (m_pComlink)
        m_pComlink->Close(bSilentClose);
    if (!bKeepData)
    {
        m_site.ReleaseExtensionData();
        m_site.ReleaseLineData();
    }
}

void CConsoleLink::OnFileLogout()
{
    PV_TRACE("CConsoleLink::OnFileLogout");
    // The console starts itself again: the program that runs now.
    std::string program = GetExecutablePath();
    // The restarted console reads this flag in FillLoginFromSettings and hands it to its login
    // prompt.
    m_stores.settings.setAutoSignInIgnoreOnce(true);
    // On disk before the new process reads it.
    m_stores.settings.SaveSettings();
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
