// Construction and wiring of the console's parts, the timers and the windows the parts share.
#include "ConsoleSession.h"

#include "ConsoleChat.h"
#include "ConsoleVocabulary.h"
#include "LocalFileProblems.h"
#include "Logger.h"
#include "ServerOptions.h"
#include "UserDataStore.h"
#include "UiTypes.h"

using namespace ConsoleProtocol;

// Members are built in the order the header declares them, and that order matters. m_parts comes
// before m_link because LinkParts reads it while the link is being made, and m_pQueue comes before
// the link and the update, which receive it. m_admin is built last, so the functions handed over
// here must not be called during construction.
CConsoleSession::CConsoleSession(IMainWindowView* view, const CConsoleTimings& timings, const SConsoleStores& stores,
                                 CSiteModel& site, CConsoleChat& chat, SParts parts, LinkFactory linkFactory)
    : m_pView(view), m_timings(timings), m_userData(stores.userData), m_site(site), m_parts(std::move(parts)),
      m_pQueue(CCallQueue::Create()), m_settings(view, stores.settings, site, chat),
      m_link(view, timings, site, stores, m_pQueue, LinkParts(), std::move(linkFactory)),
      m_update(view, timings, m_link, m_pQueue, [this] { StopDialogThreads(); }), m_admin(m_link, view, timings, site)
{
    PV_TRACE("CConsoleSession::CConsoleSession");
}

// The link is closed explicitly because members are destroyed in reverse order: m_admin and
// m_update go before m_link, and a message arriving in between would reach parts that are gone.
CConsoleSession::~CConsoleSession()
{
    PV_TRACE("CConsoleSession::~CConsoleSession");
    // No hand-back reaches the parts while they go.
    m_pQueue->Close();
    CLocalFileProblems::SetTeller(nullptr);
    // No server message reaches the parts while they go.
    m_link.Close();
}

std::shared_ptr<UserDataAccessManager> CConsoleSession::GetUserData() const
{
    return m_userData.Get();
}

void CConsoleSession::Start()
{
    m_link.Start();
}

// Builds what the link may call in the rest of the console. Functions taken from m_parts are
// copied now; the lambdas hold this and look up m_admin, m_update and m_settings when they run.
CConsoleLink::SParts CConsoleSession::LinkParts()
{
    CConsoleLink::SParts parts;
    parts.dispatch = m_parts.dispatch;
    parts.loadInitialData = m_parts.loadInitialData;
    parts.afterMessage = m_parts.afterMessage;
    // The model is emptied before the administration hears that the server is gone.
    parts.serverLost = [this]
    {
        if (m_parts.emptyModel)
            m_parts.emptyModel();
        m_admin.OnServerGone();
    };
    parts.emptyModel = m_parts.emptyModel;
    parts.startTimers = m_parts.startTimers;
    parts.stopTimers = m_parts.stopTimers;
    parts.stopWindows = [this] { StopDialogThreads(); };
    // Goes further than stopWindows: the administration's windows are stopped a second time, now
    // with true.
    parts.closeAllWindows = [this]
    {
        StopDialogThreads();
        m_admin.StopWindows(true);
    };
    parts.reconnectStarting = [this] { m_admin.OnReconnectingToServer(); };
    parts.pbxConnected = [this] { return m_admin.GetOptions().GetServerState() == STATE_CONNECTED; };
    parts.saveSettings = [this] { m_settings.SaveOnExit(); };
    parts.ownExtension = m_parts.ownExtension;
    parts.ownDialNumber = m_parts.ownDialNumber;
    return parts;
}

void CConsoleSession::OnInitDialog()
{
    PV_TRACE("CConsoleSession::OnInitDialog");
    PV_LOG << (m_link.IsWizardMode() ? "Version (Communications Manager Admin) " : "Version (Regular Client) ")
           << m_link.GetVersion();
    m_settings.ReadConfiguration();
    if (m_parts.startTimers)
        m_parts.startTimers();
    PV_LOG << "Version " << 7 << "." << 31 << "."
           << "001";
    // The caption starts as not available; the initial load sets it later from the operator's
    // option.
    m_link.SetMyCaption(false);
    m_link.PostConnectDialog();
    // The console's own files that cannot be read, saved or used are told once, in a message.
    CLocalFileProblems::SetTeller([queue = m_pQueue, session = this]
                                  { queue->Post([session] { session->TellLocalFileProblems(); }); });
}

// Runs from the call queue, so its message boxes open after the code that met the file problem has
// returned.
void CConsoleSession::TellLocalFileProblems()
{
    for (const std::string& text : CLocalFileProblems::TakeUntold())
        m_pView->MessageBox(CString(text), m_link.ProgramCaption(), MB_OK | MB_ICONWARNING);
}

// The options reply belongs to the administration; all other identifiers go to the link, whose
// false means the timer is not the session's.
bool CConsoleSession::OnTimer(UINT id)
{
    if (id == TIMER_OPTIONS_REPLY)
    {
        m_admin.CheckServerOptionsClosure();
        return true;
    }
    return m_link.OnTimer(id);
}

// ---- Windows.

void CConsoleSession::StopDialogThreads()
{
    // Also clears the reconnecting flag, through CleanUpReconnectingThread. Code that wants to
    // reconnect has to call this first and InitiateReconnect afterwards.
    PV_TRACE("CConsoleSession::StopDialogThreads");
    if (m_parts.stopCallWindows)
        m_parts.stopCallWindows();
    m_admin.StopWindows(false);
    m_link.CleanUpReconnectingThread();
    m_update.EndWindow();
}
