// Construction, the private window messages, the timers and the server messages of the
// console's link to the Communications Manager.
#include "ConsoleLink.h"

#include "ClientSettings.h"
#include "ConsoleStrings.h"
#include "Logger.h"
#include "ReconnectingWarningHost.h"

#include <algorithm>
#include <mutex>

namespace
{
// Counts the dispatch depth for as long as a message is being handled.
struct DispatchScope
{
    explicit DispatchScope(int& depth) : m_depth(depth) { ++m_depth; }
    ~DispatchScope() { --m_depth; }
    int& m_depth;
};
} // namespace

// The reconnecting warning's hand-backs, queued to run later. The queue is closed before
// the link goes, so a call never reaches a link that is gone. The stored login the warning shows
// is a copy the link makes before it opens the warning.
class CConsoleLink::CWarningHost : public IReconnectingWarningHost
{
public:
    CWarningHost(std::shared_ptr<CCallQueue> queue, CConsoleLink* link)
        : m_pQueue(std::move(queue)), m_pLink(link)
    {
    }
    void SetStoredLogin(const SReconnectLogin& login)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_login = login;
    }
    SReconnectLogin GetStoredLogin() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_login;
    }
    void StoreLogin(const SReconnectLogin& login) override
    {
        SetStoredLogin(login);
        m_pQueue->Post([link = m_pLink, login] { link->StoreReconnectLogin(login); });
    }
    void SetReconnecting(bool reconnect) override
    {
        m_pQueue->Post([link = m_pLink, reconnect] { link->SetReconnecting(reconnect); });
    }
    void ExitConsole() override
    {
        m_pQueue->Post([link = m_pLink] { link->CallOnExit(false, false); });
    }

private:
    std::shared_ptr<CCallQueue> m_pQueue;
    CConsoleLink* m_pLink;
    std::mutex m_lock;
    SReconnectLogin m_login;
};

std::shared_ptr<IReconnectingWarningHost> CConsoleLink::WarningHost()
{
    m_pWarningHost->SetStoredLogin(ReadReconnectLogin());
    return m_pWarningHost;
}

CConsoleLink::CConsoleLink(IMainWindowView* view, const CConsoleTimings& timings, CSiteModel& site,
                           const SConsoleStores& stores, std::shared_ptr<CCallQueue> queue, SParts parts,
                           LinkFactory linkFactory)
    : m_pView(view), m_timings(timings), m_site(site), m_stores(stores), m_parts(std::move(parts)),
      m_linkFactory(std::move(linkFactory)),
      m_localServer(view, {[this] { return m_bExiting; }, [this] { CallOnExit(true, false); },
                           [this] { return ProgramCaption(); }}),
      m_pQueue(std::move(queue)), m_pWarningHost(std::make_shared<CWarningHost>(m_pQueue, this))
{
    PV_TRACE("CConsoleLink::CConsoleLink");
    m_strVersion.Format("%d.%d.%s", 7, 31, "001");
    if (!m_linkFactory)
        m_linkFactory = [](IComlinkOwner* owner) { return std::make_unique<CComlink>(owner); };
}

CConsoleLink::~CConsoleLink()
{
    PV_TRACE("CConsoleLink::~CConsoleLink");
    if (m_pReconnnectingWarningThread)
        m_pReconnnectingWarningThread->Stop(m_timings.threadStopWaitMs);
    Close();
}

void CConsoleLink::Close()
{
    KillPingTimer();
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

std::unique_ptr<CComlink> CConsoleLink::MakeLink()
{
    // A new link starts from an empty directory, as the connection it makes loads the site anew.
    m_site.ResetDirectory();
    return m_linkFactory ? m_linkFactory(this) : nullptr;
}

void CConsoleLink::RetireComlink()
{
    if (!m_pComlink)
        return;
    // The next connection is pinged once its log-in is authenticated.
    KillPingTimer();
    if (m_nDispatchDepth == 0)
    {
        m_pComlink.reset();
        return;
    }
    // A server message is being handled: the link may be in one of its own calls further up.
    m_retiredLinks.push_back(std::move(m_pComlink));
    m_pQueue->Post([this] { ReleaseRetiredLinks(); });
}

void CConsoleLink::ReleaseRetiredLinks()
{
    if (m_nDispatchDepth == 0)
        m_retiredLinks.clear();
    else
        m_pQueue->Post([this] { ReleaseRetiredLinks(); });
}

void CConsoleLink::PostConnectDialog()
{
    m_pQueue->Post([this] { OnConnect(false); });
}

void CConsoleLink::RequestExit()
{
    m_pQueue->Post([this] { CallOnExit(false, false); });
}

std::function<void()> CConsoleLink::ExitHandBack()
{
    return [queue = m_pQueue, link = this] { queue->Post([link] { link->CallOnExit(false, false); }); };
}

// ---- Timers.

bool CConsoleLink::OnTimer(UINT id)
{
    switch (id)
    {
    case TIMER_RECONNECT:
        Call(m_parts.stopWindows);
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

void CConsoleLink::SetPingTimer()
{
    // Starting again replaces the connection's running ping; what an earlier one reports is stale.
    const uint64_t nPing = ++m_nPing;
    m_nWatchingPing = 0;
    if (!m_pComlink)
        return;
    m_nWatchingPing = nPing;
    // A queue that is full takes the news a period later; a closed one belongs to a console that ends.
    m_pComlink->StartPing(
        m_timings.pingMs, [queue = m_pQueue, link = this, nPing]
        { return queue->Post([link, nPing] { link->OnServerUnreachable(nPing); }) || queue->IsClosed(); });
}

void CConsoleLink::OnConnectionFailed()
{
    // Called while the connection closes (inside its read, perhaps inside a message's handler):
    // the loss is taken after that call, as a ping's is. The server's shutdown notice, read before
    // the close, stopped the ping and leads the reconnection itself.
    const uint64_t nPing = m_nWatchingPing;
    if (nPing == 0)
        return;
    PV_LOG << "the connection to the Communications Manager closed";
    m_pQueue->Post([this, nPing] { OnServerUnreachable(nPing); });
}

void CConsoleLink::KillPingTimer()
{
    ++m_nPing;
    m_nWatchingPing = 0;
    if (m_pComlink)
        m_pComlink->StopPing();
}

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

void CConsoleLink::OnServerMessage(const CQWDMessage& received, const SLinkReadRecord& read)
{
    PV_TRACE("CConsoleLink::OnServerMessage");
    DispatchScope scope(m_nDispatchDepth);
    // A copy: a box or a dialog opened below lets further messages through, which reuse the link's
    // message object.
    const CQWDMessage message(received);
    try
    {
        if (m_parts.dispatch)
            m_parts.dispatch(message, read);
    }
    catch (const std::exception& e)
    {
        // One message that cannot be handled must not take the console down.
        PV_LOG_ERR << "handling " << GetMessageIDName(message.GetId()) << " failed: " << e.what();
    }
    Call(m_parts.afterMessage);
}

// ---- Wizard mode.

bool CConsoleLink::WizardModeConnection(std::optional<CJoinLogin>& joinLogin, bool bQuiet)
{
    PV_TRACE("CConsoleLink::WizardModeConnection");
    return m_localServer.Reach(
        [&](int port, const CString& user, const CString& password)
        {
            if (!m_pComlink)
                m_pComlink = MakeLink();
            if (!m_pComlink || !m_pComlink->Open("localhost", port, false))
                return false;
            joinLogin = CJoinLogin{user, password};
            return true;
        },
        bQuiet);
}

// ---- Shared helpers.

std::shared_ptr<IWindowThread> CConsoleLink::ShowMessageWindow(const CString& text, bool closeEnds)
{
    return m_pView->StartMessageWindow(text, closeEnds, ExitHandBack());
}

CString CConsoleLink::ProgramCaption() const
{
    return ConsoleLoadString(m_bWizardMode ? IDS_CAPTION_ADMINISTRATION : IDS_CAPTION_CONSOLE);
}
