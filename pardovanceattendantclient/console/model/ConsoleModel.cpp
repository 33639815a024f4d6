// Construction (the model makes its parts and passes them what they share), the private window
// messages, the timers and the shared helpers of the main window's logic.
#include "ConsoleModel.h"

#include "ConsoleVocabulary.h"
#include "LocalFileProblems.h"
#include "NumberingPlan.h"
#include "Logger.h"
#include "ServerOptions.h"
#include "UiTypes.h"

#include <boost/date_time/posix_time/conversion.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <chrono>

// Builds the console's parts, joins them through callbacks and runs the timers they share. The
// link, the calls and the chat each receive a struct of lambdas capturing this, through which they
// send, close windows or read the own extension. Those lambdas are made while later members are
// still unbuilt, so none may run before the constructor's body, which starts the link last. From
// then on server messages and timer ticks change the calls, and UpdateDemandTimers starts or stops
// the periodic timers to match. When the server is lost, EmptyModel clears the site and the calls
// but keeps a copy of the extensions for the chat.
CConsoleModel::CConsoleModel(IMainWindowView* view,
                                                               const CConsoleTimings& timings,
                                                               LinkFactory linkFactory)
    : m_pView(view), m_timings(timings), m_pQueue(CCallQueue::Create()),
      m_settings(view, m_clientSettings, m_site, m_chat),
      m_link(view, timings, m_site, SConsoleStores{m_clientSettings, m_userData}, m_pQueue, LinkParts(),
             std::move(linkFactory)),
      m_update(view, timings, m_link, m_pQueue, [this] { StopDialogThreads(); }),
      m_admin(m_link, view, timings, m_site), m_site(m_settings.GetOptions()),
      m_calls(view, timings, [this] { return Now(); }, m_site, m_settings.GetOptions(), CallsShared()),
      m_chat(view, m_settings, ChatShared())
{
    PV_TRACE("CConsoleModel::CConsoleModel");
    CreateTarget();
    m_link.Start();
}

// The link is closed while the parts its callbacks reach still exist. The members then go in
// reverse order of declaration: the chat first, the stores after the parts that use them.
CConsoleModel::~CConsoleModel()
{
    PV_TRACE("CConsoleModel::~CConsoleModel");
    // No hand-back and no server message reaches the parts while they go.
    m_pQueue->Close();
    // The teller set in OnInitDialog holds a bare pointer to this model, so it must be withdrawn
    // before the model goes.
    CLocalFileProblems::SetTeller(nullptr);
    m_link.Close();
    DestroyTarget();
}

CConsoleLink::SParts CConsoleModel::LinkParts()
{
    CConsoleLink::SParts parts;
    parts.dispatch = [this](const CQWDMessage& message, const SLinkReadRecord& read)
    { CConsoleMessageTable::Dispatch(MessageParts(), message, read); };
    parts.loadInitialData = [this](WPARAM wParam, LPARAM lParam) { return LoadInitialDataFromComlink(wParam, lParam); };
    parts.afterMessage = [this]
    {
        // A call's duration shows the time of the state a message left it in at once, not one tick
        // later: a call taken back from hold never shows the time of its hold beside "Connected",
        // and a hold counts from when it began.
        m_calls.RefreshCallDurations();
        // The message may have begun or ended a call or a ringing, so the timers are matched to
        // the new state at once.
        UpdateDemandTimers();
    };
    parts.serverLost = [this]
    {
        EmptyModel();
        // The queues were the lost Communications Manager's word. Across a return of the PBX link
        // the same one tells each queue that emptied; the next one tells only those that hold
        // someone, and a queue kept from before would hold a call answered meanwhile for good.
        m_calls.ForgetHoldQueues();
        m_admin.OnServerGone();
    };
    parts.emptyModel = [this] { EmptyModel(); };
    parts.startTimers = [this] { SetTimers(); };
    parts.stopTimers = [this] { KillTimers(); };
    parts.stopWindows = [this] { StopDialogThreads(); };
    parts.closeAllWindows = [this]
    {
        StopDialogThreads();
        m_admin.StopWindows(true);
    };
    parts.reconnectStarting = [this] { m_admin.OnReconnectingToServer(); };
    parts.pbxConnected = [this] { return m_admin.GetOptions().GetServerState() == STATE_CONNECTED; };
    parts.saveSettings = [this] { m_settings.SaveOnExit(); };
    // Read at each call rather than copied, so the link sees the number that holds at that moment;
    // the calls and the chat are passed it the same way.
    parts.ownExtension = [this] { return m_myExtension; };
    parts.ownDialNumber = [this] { return m_myDialNumber; };
    return parts;
}

void CConsoleModel::OnInitDialog()
{
    PV_TRACE("CConsoleModel::OnInitDialog");
    PV_LOG << (m_link.IsWizardMode() ? "Version (Communications Manager Admin) " : "Version (Regular Client) ")
           << m_link.GetVersion();
    // Read before the connect dialog is posted, so the log-in starts with the stored settings in
    // place.
    m_settings.ReadConfiguration();
    SetTimers();
    // The last part is text because the number 001 would be logged as 1; the line reads "Version
    // 7.31.001".
    PV_LOG << "Version " << 7 << "." << 31 << "."
           << "001";
    m_link.SetMyCaption(false);
    m_link.PostConnectDialog();
    // The console's own files that cannot be read, saved or used are told once: the settings in a
    // message, the address book's and the call log's out of the way (they may come up during a call).
    CLocalFileProblems::SetTeller([queue = m_pQueue, model = this]
                                  { queue->Post([model] { model->TellLocalFileProblems(); }); });
}

void CConsoleModel::TellLocalFileProblems()
{
    for (const CLocalFileProblems::SNotice& notice : CLocalFileProblems::TakeUntoldNotices())
    {
        if (CLocalFileProblems::IsQuiet(notice.kind))
            m_pView->ShowNotice(CString(notice.text));
        else
            m_pView->MessageBox(CString(notice.text), m_link.ProgramCaption(), MB_OK | MB_ICONWARNING);
    }
}

// Several callbacks end here: the update's, the calls' and two of the link's. A part that gains a
// dialog thread of its own has to be added to this list.
void CConsoleModel::StopDialogThreads()
{
    PV_TRACE("CConsoleModel::StopDialogThreads");
    StopCallWindows();
    m_admin.StopWindows(false);
    m_link.CleanUpReconnectingThread();
    m_update.EndWindow();
}

// The clock must be callable, since the call list's wrapper calls it without the check Now()
// makes. The wrapper owns a copy, so a later change of m_clock reaches the list only through this
// method.
void CConsoleModel::SetClock(Clock clock)
{
    m_clock = std::move(clock);
    Clock copy = m_clock;
    // The list works in local time while the clock counts seconds in UTC: 0 becomes 1970-01-01
    // 01:00:00 where local time was one hour ahead.
    m_calls.GetMyCallsList().SetClock(
        [copy]() -> CMyCallsRows::Time
        {
            time_t seconds = static_cast<time_t>(copy());
            struct tm local;
            localtime_r(&seconds, &local);
            return boost::posix_time::ptime_from_tm(local);
        });
}

int64_t CConsoleModel::Now() const
{
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool CConsoleModel::SendMessageToServer(CQWDMessage& msg, bool bCloseOnError)
{
    return m_link.SendMessageToServer(msg, bCloseOnError);
}

LRESULT CConsoleModel::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_APP_RELOAD_INITIAL_DATA:
        return OnReloadInitialData(wParam, lParam);
    default:
        return 0;
    }
}

// ---- Timers.

void CConsoleModel::SetTimers()
{
    PV_TRACE("CConsoleModel::SetTimers");
    // Both OnInitDialog and the link's startTimers callback come here, so a second start must
    // change nothing.
    if (m_bTimersStarted)
    {
        PV_LOG << "start timers call ignored since the timers are started";
        return;
    }
    // Set before the two calls below, which return at once while the flag is false and would start
    // nothing.
    m_bTimersStarted = true;
    // The blinking, the timers of the own calls and the pop-up's clean-up run only while they
    // have work.
    UpdateDemandTimers();
    WatchTaskbarPopup();
}

void CConsoleModel::UpdateDemandTimers()
{
    if (!m_bTimersStarted)
        return;
    auto demand = [this](UINT id, UINT periodMs, bool needed)
    {
        // Only a change of state touches the view. The first own call finds needed true and
        // running false and sets the timer; further calls find both true and leave its period
        // undisturbed; the end of the last call kills it.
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
    demand(TIMER_BLINK, m_timings.blinkMs, m_calls.GetBlinking().HasBlinking());
    const bool ownCalls = m_calls.HasCalls();
    demand(TIMER_CALL_DURATIONS, m_timings.callDurationsMs, ownCalls);
    demand(TIMER_PARSE_CALLS_ON_HOLD, m_timings.parseCallsOnHoldMs, ownCalls);
    // Depends on the recorded call times, not on the own calls, so it runs and stops independently
    // of the two timers above.
    demand(TIMER_CALL_TIME_PRUNE, m_timings.callTimePruneMs, m_calls.HasCallTimes());
}

void CConsoleModel::KillTimers()
{
    PV_TRACE("CConsoleModel::KillTimers");
    // Killed whether or not they run. The other timers OnTimer handles, such as the conference
    // confirmation and the link's, are not stopped here.
    for (UINT id : {TIMER_BLINK, TIMER_CALL_DURATIONS, TIMER_POPUP_CLEANUP, TIMER_CALL_TIME_PRUNE,
                    TIMER_PARSE_CALLS_ON_HOLD})
        m_pView->KillTimer(id);
    m_bTimersStarted = false;
    m_bPopupCleanupRunning = false;
    // An id left in the set would count as running, and the next SetTimers would not start that
    // timer again.
    m_demandTimers.clear();
}

void CConsoleModel::ShowTaskbarPopup(const CString& name, const CString& number)
{
    m_pView->TaskBarPopUp(name, number);
    WatchTaskbarPopup();
}

void CConsoleModel::DeleteTaskbarPopup()
{
    m_pView->DeleteTaskbarPopup();
    // The view is asked again after the deletion: while it still has a pop-up, the clean-up timer
    // goes on and OnTimer stops it later.
    if (m_bPopupCleanupRunning && !m_pView->HasTaskbarPopup())
    {
        m_pView->KillTimer(TIMER_POPUP_CLEANUP);
        m_bPopupCleanupRunning = false;
    }
}

// A pop-up shown before the timers start is not lost, because SetTimers calls this again once they
// have.
void CConsoleModel::WatchTaskbarPopup()
{
    if (!m_bTimersStarted || m_bPopupCleanupRunning || !m_pView->HasTaskbarPopup())
        return;
    m_pView->SetTimer(TIMER_POPUP_CLEANUP, m_timings.popupCleanupMs);
    m_bPopupCleanupRunning = true;
}

void CConsoleModel::OnTimer(UINT id)
{
    switch (id)
    {
    case TIMER_BLINK:
        m_calls.GetBlinking().BlinkStep();
        break;
    case TIMER_CALL_DURATIONS:
        m_calls.RefreshCallDurations();
        break;
    case TIMER_POPUP_CLEANUP:
        m_pView->CleanUpTaskbarPopup();
        if (!m_pView->HasTaskbarPopup())
        {
            m_pView->KillTimer(TIMER_POPUP_CLEANUP);
            m_bPopupCleanupRunning = false;
        }
        break;
    case TIMER_CONFIRM_CONFERENCE:
        // Killed first to make it fire once; a timer the handler sets again under this id would
        // otherwise be killed too.
        m_pView->KillTimer(TIMER_CONFIRM_CONFERENCE);
        m_calls.ConfirmConference();
        break;
    case TIMER_CALL_TIME_PRUNE:
        m_calls.GetMyCallsList().PruneCallTimes();
        break;
    case TIMER_PARSE_CALLS_ON_HOLD:
        m_calls.ParseMyCallsOnHold();
        break;
    case TIMER_RELOAD_AFTER_CHANGE:
        m_pView->KillTimer(TIMER_RELOAD_AFTER_CHANGE);
        // Posted, so the reload runs from the message loop through WindowProc and not inside this
        // timer call.
        PostMessage(GetSafeHwnd(), WM_APP_RELOAD_INITIAL_DATA, 0, 0);
        break;
    case TIMER_HOLD_FLASH_RESTORE:
        m_pView->KillTimer(TIMER_HOLD_FLASH_RESTORE);
        m_calls.GetBlinking().HoldFlashRestore();
        break;
    case TIMER_OPTIONS_REPLY:
        m_admin.CheckServerOptionsClosure();
        break;
    default:
        // The link's timers (ping, reconnection, log-in).
        m_link.OnTimer(id);
        break;
    }
    // A tick can use up its own work: when the pruning removes the last call time, its timer stops
    // here in the same tick.
    UpdateDemandTimers();
}

// ---- Shared helpers.

void CConsoleModel::StopCallWindows()
{
    m_calls.StopCallDialogs();
}

void CConsoleModel::EmptyModel()
{
    PV_TRACE("CConsoleModel::EmptyModel");
    // The records are copied out before m_site.Clear() below, which would leave nothing to copy.
    std::unordered_map<int, CExtensionData> partners;
    const CRowList& all = m_site.GetExtensionListOfTab(0);
    for (int row = 0; row < all.GetItemCount(); ++row)
    {
        CExtensionData record = m_site.GetExtensionData(0, row);
        if (IsValidExtension(record.m_url))
            partners.emplace(record.m_url, std::move(record));
    }
    // A second emptying in a row finds no rows and keeps the earlier copy. If 40 extensions were
    // kept the first time, those 40 stay.
    if (!partners.empty())
        m_chatPartners = std::move(partners);
    m_site.Clear();
    m_calls.Clear();
    // Nothing is left to act on: the call buttons say so.
    m_calls.GetActions().RefreshCallActions();
    m_pView->ClearPhonebook();
}

// ---- My calls.

CMyCalls::SShared CConsoleModel::CallsShared()
{
    CMyCalls::SShared shared;
    shared.send = [this](CQWDMessage& message) { return SendMessageToServer(message, true); };
    shared.ownExtension = [this] { return m_myExtension; };
    shared.ownDialNumber = [this] { return m_myDialNumber; };
    // Tells only that a link object exists, not that the log-in or the initial load is done.
    shared.isLinked = [this] { return m_link.GetComLink() != nullptr; };
    shared.showPopup = [this](const CString& name, const CString& number) { ShowTaskbarPopup(name, number); };
    shared.deletePopup = [this] { DeleteTaskbarPopup(); };
    shared.demandChanged = [this] { UpdateDemandTimers(); };
    shared.stopDialogThreads = [this] { StopDialogThreads(); };
    shared.caption = [this] { return m_link.ProgramCaption(); };
    // Fetched at each use, because the operator's store is open only from the log-in to the exit.
    shared.callLog = [this] { return m_userData.Get(); };
    return shared;
}

// ---- Chat.

CExtensionData CConsoleModel::ChatPartner(int url) const
{
    // The site's record comes first, being the current one; the kept copy may be out of date. If
    // neither knows the URL, the invalid record is returned and the caller has to check it.
    CExtensionData record = m_site.GetExtensionMapData(0, url);
    if (IsValidExtension(record.m_url))
        return record;
    auto kept = m_chatPartners.find(url);
    return kept != m_chatPartners.end() ? kept->second : record;
}

CConsoleChat::SShared CConsoleModel::ChatShared()
{
    CConsoleChat::SShared shared;
    shared.send = [this](CQWDMessage& message) { return SendMessageToServer(message, true); };
    shared.ownExtension = [this] { return m_myExtension; };
    shared.ownDialNumber = [this] { return m_myDialNumber; };
    shared.isLoaded = [this] { return m_site.IsInitialLoadFinished(); };
    // Counts the kept partners as well, to agree with ChatPartner, which can still answer from
    // them after the site was emptied.
    shared.hasExtensions = [this] { return m_site.GetExtensionListOfTab(0).HasRows() || !m_chatPartners.empty(); };
    shared.extension = [this](int url) { return ChatPartner(url); };
    shared.extensionInView = [this](int item) -> std::optional<CExtensionData>
    {
        if (!m_site.GetExtensionList().HasRows())
            return std::nullopt;
        // The item is a row of the list on show. With three tabs and view 2 current, item 5 is row
        // 5 of tab 2; in the other layout it is row 5 of tab 0.
        return m_site.GetExtensionData(m_settings.IsThreeTabLayout() ? m_site.GetCurrentView() : 0, item);
    };
    shared.storeOptions = [this] { m_settings.WriteConfiguration(); };
    shared.caption = [this] { return m_link.ProgramCaption(); };
    return shared;
}
