// Construction, the private window messages, the timers and the shared helpers of the main
// window's logic.
#include "PardovanceAttendantClientCore.h"

#include "ClientSettings.h"
#include "ConsoleStrings.h"
#include "InstallPaths.h"
#include "LocalFileProblems.h"
#include "Logger.h"
#include "ServerInstanceMutex.h"
#include "ServerOptions.h"
#include "ServiceUtil.h"

#include <boost/date_time/posix_time/conversion.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <chrono>
#include <cstdlib>

// Set by the constructor. The destructor clears it only if it still points to the object being
// destroyed, so a newer instance stays registered.
CPardovanceAttendantClientCore* CPardovanceAttendantClientCore::s_pInstance = nullptr;

namespace
{
// Used for both the state query and the start request, so the two address the same service.
const char* const kCommunicationsManagerService = "HalvendrixConsoleCommunicationManager";
}

// Members are built in the order the header declares them: m_site comes before m_calls, which is
// handed it, and m_chat comes last. The callbacks capture this while construction is still under
// way, so they must not be called before the members they read exist.
CPardovanceAttendantClientCore::CPardovanceAttendantClientCore(IMainWindowView* view,
                                                               const CConsoleTimings& timings,
                                                               LinkFactory linkFactory)
    : m_pView(view), m_timings(timings), m_linkFactory(std::move(linkFactory)),
      m_site(GetOptions()), m_calls(view, timings, [this] { return Now(); }, m_site, GetOptions(), CallsShared()),
      m_chat(view, *this, ChatShared())
{
    PV_TRACE("CPardovanceAttendantClientDlg::CPardovanceAttendantClientDlg");
    // Gives "7.31.001"; the last part is text so that its leading zeros survive. OnInitDialog logs
    // the same numbers from literals of its own, so a version change has to touch both places.
    m_strVersion.Format("%d.%d.%s", 7, 31, "001");
    s_pInstance = this;
    CreateTarget();
    // Has to happen before MakeLink below, which returns no link when there is no factory.
    if (!m_linkFactory)
        m_linkFactory = [](IComlinkOwner* owner) { return std::make_unique<CServerLink>(owner); };
    // Defaults that act on the real process lock, service and ports; SetServiceControl replaces
    // the whole set.
    m_serviceControl.isServerRunning = [] { return CServerInstanceMutex::IsHeldByAnotherProcess(); };
    m_serviceControl.getServiceState = [] { return GetServiceState(kCommunicationsManagerService); };
    m_serviceControl.startService = [] { return StartServiceByName(kCommunicationsManagerService); };
    m_serviceControl.isPortUsable = [](int port) { return IsPortUsable(port); };
    m_pComlink = MakeLink();
    const char* temp = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR are treated alike: both give /tmp.
    m_strUpdateTempFolder = temp && *temp ? temp : "/tmp";
    m_strConsoleFolder = GetInstallationDirectory(InstallDirConsole).str();
}

CPardovanceAttendantClientCore::~CPardovanceAttendantClientCore()
{
    PV_TRACE("CPardovanceAttendantClientDlg::~CPardovanceAttendantClientDlg");
    // The teller posts to this object's window handle, so it is removed before the handle goes
    // away.
    CLocalFileProblems::SetTeller(nullptr);
    // Each running window thread is waited for in turn, up to threadStopWaitMs each, so the waits
    // can add up to six times that.
    for (auto* thread :
         {&m_pDisconnectWarningThread, &m_pConfigChangedWarningThread, &m_pReconnnectingWarningThread,
          &m_pReconnectingToPBXThread, &m_pClientUpdateThread, &m_pNotConnectedThread})
        if (*thread)
            (*thread)->Stop(m_timings.threadStopWaitMs);
    CleanUpComLink();
    m_pComlink.reset();
    // Freed directly rather than through WM_APP_RELEASE_RETIRED_LINKS, since the target that would
    // handle that message is destroyed just below.
    m_retiredLinks.clear();
    // Options that already existed when OnInitDialog ran belong to someone else and are left
    // alone.
    if (m_bOwnsServerOptions)
        CServerOptions::ExitInstance();
    DestroyTarget();
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

CPardovanceAttendantClientCore* CPardovanceAttendantClientCore::Instance()
{
    return s_pInstance;
}

// Sets the clock for Now() and also for the rows of my calls, which need a local date and time
// instead of seconds since 1970. The rows' clock holds its own copy, so it does not reach back
// into this object.
void CPardovanceAttendantClientCore::SetClock(Clock clock)
{
    m_clock = std::move(clock);
    Clock copy = m_clock;
    m_calls.GetMyCallsList().SetClock(
        [copy]() -> CMyCallsRows::Time
        {
            time_t seconds = static_cast<time_t>(copy());
            struct tm local;
            localtime_r(&seconds, &local);
            return boost::posix_time::ptime_from_tm(local);
        });
}

int64_t CPardovanceAttendantClientCore::Now() const
{
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Replaces the folders the constructor chose from TMPDIR and the installation; the values are
// stored as given.
void CPardovanceAttendantClientCore::SetUpdateFolders(const std::string& tempFolder,
                                                      const std::string& consoleFolder)
{
    m_strUpdateTempFolder = tempFolder;
    m_strConsoleFolder = consoleFolder;
}

// The caller owns the result, which is null when no factory is set. Calling this wipes the site
// directory even then.
std::unique_ptr<CServerLink> CPardovanceAttendantClientCore::MakeLink()
{
    // A new link starts from an empty directory, as the connection it makes loads the site anew.
    m_site.GetSiteDirectory() = CSiteDirectory();
    return m_linkFactory ? m_linkFactory(this) : nullptr;
}

// Takes the current link out of use at once: m_pComlink is null afterwards on both paths, so the
// isLinked callback reports no link even while the old object is still waiting to be freed.
void CPardovanceAttendantClientCore::RetireComlink()
{
    if (!m_pComlink)
        return;
    // With no dispatch running, nothing further up the stack can be inside the link, so it can be
    // destroyed immediately.
    if (m_nDispatchDepth == 0)
    {
        m_pComlink.reset();
        return;
    }
    // A server message is being handled: the link may be in one of its own calls further up.
    m_retiredLinks.push_back(std::move(m_pComlink));
    PostMessage(GetSafeHwnd(), WM_APP_RELEASE_RETIRED_LINKS, 0, 0);
}

void CPardovanceAttendantClientCore::OnInitDialog()
{
    PV_TRACE("CPardovanceAttendantClientDlg::OnInitDialog");
    PV_LOG << (m_bWizardMode ? "Version (Communications Manager Admin) " : "Version (Regular Client) ")
           << m_strVersion;
    // The settings are read before the timers start and before the login dialog is asked for.
    ReadConfiguration();
    SetTimers();
    PV_LOG << "Version " << 7 << "." << 31 << "."
           << "001";
    // The options object is created only when none exists, and the flag records that this instance
    // must shut it down.
    if (!CServerOptions::Instance())
    {
        CServerOptions::InitInstance(this);
        m_bOwnsServerOptions = true;
    }
    SetMyCaption(false);
    PostMessage(GetSafeHwnd(), WM_APP_DISPLAY_CONNECT_DIALOG, 0, 0);
    // The console's own files that cannot be read, saved or used are told once, in a message.
    HWND hWnd = GetSafeHwnd();
    // Captures the handle by value, not this, and only posts; the message boxes are shown later
    // from WindowProc.
    CLocalFileProblems::SetTeller([hWnd] { PostMessage(hWnd, WM_APP_TELL_LOCAL_FILE_PROBLEMS, 0, 0); });
}

void CPardovanceAttendantClientCore::TellLocalFileProblems()
{
    for (const std::string& text : CLocalFileProblems::TakeUntold())
        m_pView->MessageBox(CString(text), ProgramCaption(), MB_OK | MB_ICONWARNING);
}

// Routes the private messages to their handlers. An unknown message returns 0 with no default
// processing, so a new WM_APP message needs a case here to have an effect.
LRESULT CPardovanceAttendantClientCore::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_APP_LOAD_INITIAL_DATA:
        return LoadInitialDataFromComlink(wParam, lParam);
    case WM_APP_DISPLAY_CONNECT_DIALOG:
        return OnDisplayConnectDialog(wParam, lParam);
    case WM_APP_CALL_SERVER_OPTIONS:
        return OnCallServerOptions(wParam, lParam);
    case WM_APP_DISPLAY_SERVER_OPTIONS_DIALOG:
        return DisplayServerOptionsDialog(wParam, lParam);
    case WM_APP_CALL_ON_EXIT:
        return OnCallOnExit(wParam, lParam);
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
    case WM_APP_SET_RECONNECTING:
        return OnSetReconnecting(wParam, lParam);
    case WM_APP_CANCEL_AUTO_RECONNECT_TO_PBX:
        return OnCancelAutoReconnectToPBX(wParam, lParam);
    case WM_APP_DISPLAY_RECONNECTING_SERVER_TO_PBX_DIALOG:
        return OnDisplayReconnectingServerToPBXDialog(wParam, lParam);
    case WM_APP_UPDATE_CLIENT_CANCELLED:
        return OnUpdateClientCancelled(wParam, lParam);
    case WM_APP_RELOAD_INITIAL_DATA:
        return OnReloadInitialData(wParam, lParam);
    case WM_APP_TELL_LOCAL_FILE_PROBLEMS:
        TellLocalFileProblems();
        return 0;
    case WM_APP_RELEASE_RETIRED_LINKS:
        // The message can arrive while a server message is still being handled, for instance when
        // that handler runs a message loop of its own. The links are then kept and the message is
        // posted again, until the depth is back to 0.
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

void CPardovanceAttendantClientCore::SetTimers()
{
    PV_TRACE("CPardovanceAttendantClientDlg::SetTimers");
    // A second call is harmless: it is logged and changes nothing until KillTimers clears the
    // flag.
    if (m_bTimersStarted)
    {
        PV_LOG << "start timers call ignored since the timers are started";
        return;
    }
    // Must be set before the two calls below, as both return at once while it is false.
    m_bTimersStarted = true;
    // The blinking, the timers of the own calls and the pop-up's clean-up run only while they
    // have work.
    UpdateDemandTimers();
    WatchTaskbarPopup();
}

// Brings the running timers in line with the work there is. m_demandTimers remembers which ones
// run, so the view is asked only when something changes.
void CPardovanceAttendantClientCore::UpdateDemandTimers()
{
    if (!m_bTimersStarted)
        return;
    // Acts only on a difference. When the first own call appears, needed is true and running
    // false, so the timer is set and its id stored; on a second call both are true and the timer
    // keeps its rhythm.
    auto demand = [this](UINT id, UINT periodMs, bool needed)
    {
        const bool running = m_demandTimers.count(id) != 0;
        if (needed == running)
            return;
        if (needed)
        {
            m_pView->SetTimer(id, periodMs);
            m_demandTimers.insert(id);
        }
        else
        {
            m_pView->KillTimer(id);
            m_demandTimers.erase(id);
        }
    };
    demand(TIMER_BLINK, m_timings.blinkMs, m_calls.HasBlinking());
    // One answer drives both the duration and the hold timer, so they start and stop together. The
    // prune timer depends on the call-time records instead and may outlast the calls.
    const bool ownCalls = m_calls.HasCalls();
    demand(TIMER_CALL_DURATIONS, m_timings.callDurationsMs, ownCalls);
    demand(TIMER_PARSE_CALLS_ON_HOLD, m_timings.parseCallsOnHoldMs, ownCalls);
    demand(TIMER_CALL_TIME_PRUNE, m_timings.callTimePruneMs, m_calls.HasCallTimes());
}

void CPardovanceAttendantClientCore::KillTimers()
{
    PV_TRACE("CPardovanceAttendantClientDlg::KillTimers");
    // Not every timer is in this list: the ping timer, for example, is stopped by KillPingTimer.
    for (UINT id : {TIMER_BLINK, TIMER_CALL_DURATIONS, TIMER_POPUP_CLEANUP, TIMER_RECONNECT,
                    TIMER_CALL_TIME_PRUNE, TIMER_PARSE_CALLS_ON_HOLD, TIMER_LOGIN_WATCH})
        m_pView->KillTimer(id);
    // The bookkeeping is cleared with the timers. An id left in m_demandTimers would make
    // UpdateDemandTimers believe that timer still runs, and it would not be started again after
    // the next SetTimers.
    m_bTimersStarted = false;
    m_bPopupCleanupRunning = false;
    m_demandTimers.clear();
}

void CPardovanceAttendantClientCore::ShowTaskbarPopup(const CString& name, const CString& number)
{
    m_pView->TaskBarPopUp(name, number);
    // Has to follow the showing, because WatchTaskbarPopup starts the timer only if the view
    // already has a pop-up.
    WatchTaskbarPopup();
}

void CPardovanceAttendantClientCore::DeleteTaskbarPopup()
{
    m_pView->DeleteTaskbarPopup();
    // The view is asked again after the deletion; if it still has a pop-up, the clean-up goes on.
    if (m_bPopupCleanupRunning && !m_pView->HasTaskbarPopup())
    {
        m_pView->KillTimer(TIMER_POPUP_CLEANUP);
        m_bPopupCleanupRunning = false;
    }
}

void CPardovanceAttendantClientCore::WatchTaskbarPopup()
{
    // A pop-up shown before the timers start is not lost: SetTimers calls this again once the flag
    // is set. The running flag keeps a second pop-up from setting the timer anew.
    if (!m_bTimersStarted || m_bPopupCleanupRunning || !m_pView->HasTaskbarPopup())
        return;
    m_pView->SetTimer(TIMER_POPUP_CLEANUP, m_timings.popupCleanupMs);
    m_bPopupCleanupRunning = true;
}

void CPardovanceAttendantClientCore::SetPingTimer()
{
    m_pView->SetTimer(TIMER_PING, m_timings.pingMs);
}

void CPardovanceAttendantClientCore::KillPingTimer()
{
    m_pView->KillTimer(TIMER_PING);
}

void CPardovanceAttendantClientCore::SetUpdateTimer()
{
    m_pView->SetTimer(TIMER_LIST_REDRAW, m_timings.listRedrawMs);
}

// Runs the work of the timer that fired. One-shot timers are killed in their case, since a timer
// otherwise keeps firing; the periodic ones are left to run.
void CPardovanceAttendantClientCore::OnTimer(UINT id)
{
    switch (id)
    {
    case TIMER_LIST_REDRAW:
        // The window redraws its lists itself; nothing to do in the model.
        break;
    case TIMER_BLINK:
        m_calls.BlinkStep();
        break;
    case TIMER_CALL_DURATIONS:
        m_calls.RefreshCallDurations();
        break;
    case TIMER_PING:
        CheckIfServerAlive();
        break;
    case TIMER_POPUP_CLEANUP:
        m_pView->CleanUpTaskbarPopup();
        // The last pop-up may have gone in this clean-up, and then the timer has no more work.
        if (!m_pView->HasTaskbarPopup())
        {
            m_pView->KillTimer(TIMER_POPUP_CLEANUP);
            m_bPopupCleanupRunning = false;
        }
        break;
    case TIMER_CONFIRM_CONFERENCE:
        // Killed before the work, so that it cannot fire a second time while the confirmation is
        // running.
        m_pView->KillTimer(TIMER_CONFIRM_CONFERENCE);
        m_calls.ConfirmConference();
        break;
    case TIMER_OPTIONS_REPLY:
        CheckServerOptionsClosure();
        break;
    case TIMER_RECONNECT:
        // Dialog windows left from the lost connection are closed before the reconnection begins.
        StopDialogThreads();
        InitiateReconnect();
        break;
    case TIMER_JOIN_REPLY:
        m_pView->KillTimer(TIMER_JOIN_REPLY);
        PV_LOG << "no reply to the join request within " << m_timings.joinReplyMs << " ms";
        break;
    case TIMER_CALL_TIME_PRUNE:
        m_calls.PruneCallTimeRecords();
        break;
    case TIMER_PARSE_CALLS_ON_HOLD:
        m_calls.ParseMyCallsOnHold();
        break;
    case TIMER_HIDE_SPLASH:
        m_pView->HideSplash();
        m_pView->KillTimer(TIMER_HIDE_SPLASH);
        break;
    case TIMER_RELOAD_AFTER_CHANGE:
        m_pView->KillTimer(TIMER_RELOAD_AFTER_CHANGE);
        // Posted rather than called, so the reload starts from the message loop after this timer
        // handler has returned.
        PostMessage(GetSafeHwnd(), WM_APP_RELOAD_INITIAL_DATA, 0, 0);
        break;
    case TIMER_LOGIN_WATCH:
        OnLoginWatch();
        break;
    case TIMER_HOLD_FLASH_RESTORE:
        m_pView->KillTimer(TIMER_HOLD_FLASH_RESTORE);
        m_calls.HoldFlashRestore();
        break;
    default:
        break;
    }
    // The work just done may have removed the reason for a timer, such as pruning the last
    // call-time record, so the demand is checked after every tick.
    UpdateDemandTimers();
}

// ---- Shared helpers.

CString CPardovanceAttendantClientCore::ProgramCaption() const
{
    // Chosen on each call, so a later SetWizardMode takes effect without a stored caption to
    // update.
    return ConsoleLoadString(m_bWizardMode ? IDS_CAPTION_ADMINISTRATION : IDS_CAPTION_CONSOLE);
}

bool CPardovanceAttendantClientCore::IsWindowThreadRunning(const std::shared_ptr<IWindowThread>& thread) const
{
    // A pointer may stay set after its window has closed by itself, so a null check alone would
    // report a closed window as shown.
    return thread && !thread->HasEnded();
}

// Ends a window thread and empties the caller's pointer. The wait is bounded: after
// threadStopWaitMs a failure is logged and this reference is dropped all the same.
void CPardovanceAttendantClientCore::EndWindowThread(std::shared_ptr<IWindowThread>& thread, const char* name)
{
    if (!thread)
        return;
    // The caller's member is emptied before the wait, so code that runs meanwhile sees no window,
    // while the local reference keeps the object alive until Stop returns.
    std::shared_ptr<IWindowThread> stopping = std::move(thread);
    thread.reset();
    if (!stopping->Stop(m_timings.threadStopWaitMs))
        PV_LOG_ERR << name << " did not end within " << m_timings.threadStopWaitMs << " ms";
    if (name && *name)
        PV_LOG << "Stopped " << name;
}

std::shared_ptr<IWindowThread> CPardovanceAttendantClientCore::ShowMessageWindow(const CString& text,
                                                                                 bool postCloseOnOK)
{
    // The window is given this object's handle and the exit message, which WindowProc passes to
    // OnCallOnExit.
    return m_pView->StartMessageWindow(text, postCloseOnOK, GetSafeHwnd(), WM_APP_CALL_ON_EXIT);
}

void CPardovanceAttendantClientCore::PostToPages(UINT message, WPARAM wParam, bool communication,
                                                 bool extensions, bool connectedClients)
{
    // A page needs both its flag and a registered handle; a page that is not open has a null
    // handle and is skipped.
    if (communication && m_hOptionsDialog)
        PostMessage(m_hOptionsDialog, message, wParam, 0);
    if (extensions && m_hExtensionsDialog)
        PostMessage(m_hExtensionsDialog, message, wParam, 0);
    if (connectedClients && m_hConnectedClientsDialog)
        PostMessage(m_hConnectedClientsDialog, message, wParam, 0);
}

void CPardovanceAttendantClientCore::StopDialogThreads()
{
    PV_TRACE("CPardovanceAttendantClientDlg::StopDialogThreads");
    // StopCallDialogs must not use the stopDialogThreads callback that CallsShared hands to my
    // calls, as that leads back here and would never end.
    m_calls.StopCallDialogs();
    if (m_pDisconnectWarningThread)
        EndWindowThread(m_pDisconnectWarningThread, "m_pDisconnectWarningThread");
    CleanUpConfigChangedThread();
    CleanUpReconnectingThread();
    if (m_pReconnectingToPBXThread)
        EndWindowThread(m_pReconnectingToPBXThread, "m_pReconnectingToPBXThread");
    if (m_pClientUpdateThread)
        EndWindowThread(m_pClientUpdateThread, "m_pClientUpdateThread");
}

void CPardovanceAttendantClientCore::CleanUpConfigChangedThread()
{
    if (m_pConfigChangedWarningThread)
        EndWindowThread(m_pConfigChangedWarningThread, "m_pConfigChangedWarningThread");
}

// ---- My calls.

CMyCalls::SShared CPardovanceAttendantClientCore::CallsShared()
{
    // The callbacks read the members when called, not now. The own extension is still 0 while the
    // constructor runs, and my calls see the real one after log-in without being told.
    CMyCalls::SShared shared;
    shared.send = [this](CQWDMessage& message) { return SendMessageToServer(message, true); };
    shared.ownExtension = [this] { return m_myExtension; };
    shared.ownDialNumber = [this] { return m_myDialNumber; };
    // Becomes false as soon as RetireComlink has moved the link away.
    shared.isLinked = [this] { return m_pComlink != nullptr; };
    shared.showPopup = [this](const CString& name, const CString& number) { ShowTaskbarPopup(name, number); };
    shared.deletePopup = [this] { DeleteTaskbarPopup(); };
    shared.demandChanged = [this] { UpdateDemandTimers(); };
    shared.stopDialogThreads = [this] { StopDialogThreads(); };
    shared.caption = [this] { return ProgramCaption(); };
    return shared;
}

// ---- Chat.

CConsoleChat::SShared CPardovanceAttendantClientCore::ChatShared()
{
    // Like those for my calls, these callbacks read current values. The general extension lookups
    // use tab 0, while extensionInView follows the layout.
    CConsoleChat::SShared shared;
    shared.send = [this](CQWDMessage& message) { return SendMessageToServer(message, true); };
    shared.ownExtension = [this] { return m_myExtension; };
    shared.ownDialNumber = [this] { return m_myDialNumber; };
    shared.isLoaded = [this] { return m_site.IsInitialLoadFinished(); };
    shared.hasExtensions = [this] { return m_site.GetExtensionListOfTab(0).HasRows(); };
    shared.extension = [this](int url) { return m_site.GetExtensionMapData(0, url); };
    shared.extensionInView = [this](int item) -> std::optional<CExtensionData>
    {
        // An empty list gives no record at all, which the chat can tell apart from a default one.
        // The item index itself is not checked here.
        if (!m_site.GetExtensionList().HasRows())
            return std::nullopt;
        // In the three-tab layout the item is a row of the shown tab, otherwise of tab 0: with
        // view 1, item 4 is read from tab 1 in the first case and from tab 0 in the second.
        return m_site.GetExtensionData(m_bThreeTabs ? m_site.GetCurrentView() : 0, item);
    };
    shared.storeOptions = [this] { WriteConfiguration(); };
    shared.caption = [this] { return ProgramCaption(); };
    return shared;
}

// This and the two typing requests below hand their ids on unchanged; what is sent is decided in
// m_chat.
void CPardovanceAttendantClientCore::SendPrivateMessage(int nOwnId, int nPartnerId, const CString& text)
{
    m_chat.SendPrivateMessage(nOwnId, nPartnerId, text);
}

void CPardovanceAttendantClientCore::SendTypingNotification(int nOwnId, int nPartnerId)
{
    m_chat.SendTypingNotification(nOwnId, nPartnerId);
}

void CPardovanceAttendantClientCore::SendEndOfTypingNotification(int nOwnId, int nPartnerId)
{
    m_chat.SendEndOfTypingNotification(nOwnId, nPartnerId);
}
