// Construction, the private window messages, the timers and the routing of server messages of the
// console's link to the Communications Manager.
#include "ConsoleLink.h"

#include "ConsoleStrings.h"
#include "DialogMessages.h"
#include "Logger.h"
#include "ServerInstanceMutex.h"
#include "ServiceUtil.h"

#include <algorithm>

namespace
{
// The service name used by both the state query and the start call, so the two act on the same
// service.
const char* const kCommunicationsManagerService = "HalvendrixConsoleCommunicationManager";

// Counts the dispatch depth for as long as a message is being handled.
struct DispatchScope
{
    // The count rises on construction and falls in the destructor, so it is right again on every
    // way out of a handler, an exception included. A handler that opens a message box can let a
    // second message in, which takes the depth from 1 to 2.
    explicit DispatchScope(int& depth) : m_depth(depth) { ++m_depth; }
    ~DispatchScope() { --m_depth; }
    int& m_depth;
};
} // namespace

// Sets the defaults that later calls rely on: a link factory when none was passed, the real
// service and port checks, and the routes for messages the link handles itself. No connection is
// made here; the first link comes with Start, or later from MakeLink.
CConsoleLink::CConsoleLink(IMainWindowView* view, const CConsoleTimings& timings, CSiteModel& site, SParts parts,
                           LinkFactory linkFactory)
    : m_pView(view), m_timings(timings), m_site(site), m_parts(std::move(parts)),
      m_linkFactory(std::move(linkFactory))
{
    PV_TRACE("CConsoleLink::CConsoleLink");
    m_strVersion.Format("%d.%d.%s", 7, 31, "001");
    CreateTarget();
    if (!m_linkFactory)
        m_linkFactory = [](IComlinkOwner* owner) { return std::make_unique<CServerLink>(owner); };
    // These checks sit behind function objects, so WizardModeConnection calls whatever is stored
    // here and not the system functions directly.
    m_serviceControl.isServerRunning = [] { return CServerInstanceMutex::IsHeldByAnotherProcess(); };
    m_serviceControl.getServiceState = [] { return GetServiceState(kCommunicationsManagerService); };
    m_serviceControl.startService = [] { return StartServiceByName(kCommunicationsManagerService); };
    m_serviceControl.isPortUsable = [](int port) { return IsPortUsable(port); };

    using namespace ConsoleProtocol;
    // Routed messages stay in the link and do not reach m_parts.dispatch. Two prompts share
    // OnInitialExtensionLoadPrompt: the first one and the repeat for the extension. The repeat for
    // the password has its own handler.
    Route(UserAuthenticated, *this, &CConsoleLink::OnUserAuthenticated);
    Route(InitialExtensionLoadError, *this, &CConsoleLink::OnInitialExtensionLoadError);
    Route(InitialExtensionLoadPrompt, *this, &CConsoleLink::OnInitialExtensionLoadPrompt);
    Route(RepeatInitialExtensionLoadPromptExtension, *this, &CConsoleLink::OnInitialExtensionLoadPrompt);
    Route(RepeatInitialExtensionLoadPromptPassword, *this, &CConsoleLink::OnRepeatPromptPassword);
    Route(LogoutAfterRepeatAuthentication, *this, &CConsoleLink::OnLogoutAfterRepeatAuthentication);
    Route(*this, &CConsoleLink::OnIncompatibleClientVersion);
    Route(*this, &CConsoleLink::OnJoinDeniedTimedDisconnect);
    Route(InvalidUserName, *this, &CConsoleLink::OnInvalidUserName);
    Route(*this, &CConsoleLink::OnServerShuttingDown);
}

// The warning thread is stopped first, with a bounded wait, because it was given this object's
// window as the place to send its messages. The link closes next, and the target window goes last.
CConsoleLink::~CConsoleLink()
{
    PV_TRACE("CConsoleLink::~CConsoleLink");
    if (m_pReconnnectingWarningThread)
        m_pReconnnectingWarningThread->Stop(m_timings.threadStopWaitMs);
    Close();
    DestroyTarget();
}

// Drops the current link and those retired. It may be called twice: the session closes the link in
// its own destructor and this class does so again, when m_pComlink is already null.
void CConsoleLink::Close()
{
    if (m_pComlink)
    {
        m_pComlink->Close(true);
        m_pComlink->Release();
    }
    m_pComlink.reset();
    m_retiredLinks.clear();
}

void CConsoleLink::Start()
{
    m_pComlink = MakeLink();
}

// Returns null when the factory is empty or yields nothing, so callers check the result before
// they use it. The directory is replaced even then.
std::unique_ptr<CServerLink> CConsoleLink::MakeLink()
{
    // A new link starts from an empty directory, as the connection it makes loads the site anew.
    m_site.GetSiteDirectory() = CSiteDirectory();
    return m_linkFactory ? m_linkFactory(this) : nullptr;
}

// Takes the current link out of use without destroying it under a running call. Either way
// m_pComlink is null afterwards, so the caller can make a new link at once.
void CConsoleLink::RetireComlink()
{
    if (!m_pComlink)
        return;
    // At depth 0 no server message is on the stack, so the link can be destroyed on the spot.
    if (m_nDispatchDepth == 0)
    {
        m_pComlink.reset();
        return;
    }
    // A server message is being handled: the link may be in one of its own calls further up.
    m_retiredLinks.push_back(std::move(m_pComlink));
    // Posted, not called, so the release happens from the message loop. If that loop is itself
    // running inside a handler, WindowProc finds the depth above 0 and posts the message again.
    PostMessage(GetSafeHwnd(), WM_APP_RELEASE_RETIRED_LINKS, 0, 0);
}

void CConsoleLink::PostConnectDialog()
{
    PostMessage(GetSafeHwnd(), WM_APP_DISPLAY_CONNECT_DIALOG, 0, 0);
}

// Handles the messages the link posts to its own window. They are posted so that the work starts
// from the message loop and not inside the call that asked for it.
LRESULT CConsoleLink::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_APP_DISPLAY_CONNECT_DIALOG:
        OnConnect(wParam != 0);
        return 0;
    case WM_APP_CALL_ON_EXIT:
        return OnCallOnExit(wParam, lParam);
    case WM_APP_SET_RECONNECTING:
        return OnSetReconnecting(wParam, lParam);
    case WM_APP_RELEASE_RETIRED_LINKS:
        // Retired links are freed only at depth 0. A box opened by a handler runs its own message
        // loop, so this message can arrive while the old link is still in use further up the
        // stack.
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

bool CConsoleLink::OnTimer(UINT id)
{
    // True means the timer belonged to the link. False tells the caller that the identifier is not
    // one of the link's.
    switch (id)
    {
    case TIMER_PING:
        CheckIfServerAlive();
        return true;
    case TIMER_RECONNECT:
        // Stopping the windows also clears m_bReconnecting through CleanUpReconnectingThread, so
        // it has to come before InitiateReconnect, which sets the flag again.
        Call(m_parts.stopWindows);
        InitiateReconnect();
        return true;
    case TIMER_JOIN_REPLY:
        // The timer is killed before logging, so a missing reply is reported once. Nothing else is
        // done about it here.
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

void CConsoleLink::SetPingTimer()
{
    m_pView->SetTimer(TIMER_PING, m_timings.pingMs);
}

void CConsoleLink::KillPingTimer()
{
    m_pView->KillTimer(TIMER_PING);
}

// Stops the model's timers and the link's reconnect and login watch timers. The ping timer is not
// among them, so callers that want it stopped call KillPingTimer as well.
void CConsoleLink::KillTimers()
{
    Call(m_parts.stopTimers);
    m_pView->KillTimer(TIMER_RECONNECT);
    m_pView->KillTimer(TIMER_LOGIN_WATCH);
}

// ---- Server messages.

LRESULT CConsoleLink::LoadInitialDataFromComlink(WPARAM wParam, LPARAM lParam)
{
    return m_parts.loadInitialData ? m_parts.loadInitialData(wParam, lParam) : 0;
}

void CConsoleLink::LogReceived(long id) const
{
    PV_LOG << "Client (" << OwnExtension() << ") Message received: " << GetMessageIDName(id);
}

// One handler per message ID: a second call with the same ID replaces the first.
void CConsoleLink::Route(long id, std::function<void(const CQWDMessage&)> handler)
{
    m_routes[id] = std::move(handler);
}

// Offers a message first to the link's own route, then to the takers, and last to the console's
// message table through m_parts.dispatch. The record read of the message goes only to that table.
void CConsoleLink::OnServerMessage(const CQWDMessage& received, const SLinkReadRecord& read)
{
    PV_TRACE("CConsoleLink::OnServerMessage");
    DispatchScope scope(m_nDispatchDepth);
    // A copy: a box or a dialog opened below lets further messages through, which reuse the link's
    // message object.
    const CQWDMessage message(received);
    const auto route = m_routes.find(message.GetId());
    // The handler too is a copy, for as long as it runs.
    const std::function<void(const CQWDMessage&)> handler =
        route != m_routes.end() ? route->second : std::function<void(const CQWDMessage&)>();
    // Starts as true so that a handler or taker that throws still counts as having handled the
    // message: it is logged, not passed on to dispatch, and afterMessage still runs.
    bool handled = true;
    try
    {
        // A route excludes the takers. Without one, they are asked in order and the first to
        // return true ends the search.
        if (handler)
            handler(message);
        else
            handled = std::any_of(m_takers.begin(), m_takers.end(),
                                  [&message](const auto& part) { return part(message); });
    }
    catch (const std::exception& e)
    {
        // One message that cannot be handled must not take the console down.
        PV_LOG_ERR << "handling " << GetMessageIDName(message.GetId()) << " failed: " << e.what();
    }
    if (!handled)
    {
        // For a message nobody here took, the function returns without calling afterMessage, which
        // runs only for messages handled above.
        if (m_parts.dispatch)
            m_parts.dispatch(message, read);
        return;
    }
    Call(m_parts.afterMessage);
}

// ---- Shared helpers.

std::shared_ptr<IWindowThread> CConsoleLink::ShowMessageWindow(const CString& text, bool closeEnds)
{
    return m_pView->StartMessageWindow(text, closeEnds, GetSafeHwnd(), WM_APP_CALL_ON_EXIT);
}

CString CConsoleLink::ProgramCaption() const
{
    return ConsoleLoadString(m_bWizardMode ? IDS_CAPTION_ADMINISTRATION : IDS_CAPTION_CONSOLE);
}
