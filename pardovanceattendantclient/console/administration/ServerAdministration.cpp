// The messages by which the Communications Manager reports its PBX link, its options and its
// administration, and the console's side of that administration.
#include "ServerAdministration.h"

#include "BoxConnectionClosingReasonText.h"
#include "ConsoleStrings.h"
#include "ConsoleVocabulary.h"
#include "Logger.h"
#include "PVConfiguration.h"
#include "PacedTexts.h"
#include "QwdResource.h"
#include "QwdStrings.h"
#include "SiteModel.h"
#include "UiTypes.h"

#include <algorithm>

using namespace ConsoleProtocol;

// The windows' hand-backs hold this by shared pointer and may outlive the administration: a call
// reaches it only through its queue, which it closes when it goes.
class CServerAdministration::CWindowsHost : public IDisconnectWarningHost, public IReconnectingToPBXHost
{
public:
    // The host keeps a plain pointer to the administration beside the shared queue. It never
    // follows that pointer itself; it only hands it to calls put in the queue, so a button pressed
    // after the administration has closed the queue cannot touch a destroyed object.
    CWindowsHost(std::shared_ptr<CCallQueue> queue, CServerAdministration* admin)
        : m_pQueue(std::move(queue)), m_pAdmin(admin)
    {
    }
    void DisconnectNow() override { Post(&CServerAdministration::OnDisconnectNow); }
    void AbortDisconnection() override { Post(&CServerAdministration::OnAbortDisconnection); }
    void CancelReconnect() override { Post(&CServerAdministration::OnCancelAutoReconnectToPBX); }
    void CloseConsole() override
    {
        // The pointer is copied into a local so that the queued call captures the administration
        // and not this host, which its last holder may release before the call runs.
        CServerAdministration* admin = m_pAdmin;
        m_pQueue->Post([admin] { admin->m_link.ExitConsole(); });
    }

private:
    // Turns a member function of the administration into a queued call. The result of the queue's
    // Post is not looked at: once the queue is closed, the person's answer is simply dropped.
    void Post(void (CServerAdministration::*call)())
    {
        CServerAdministration* admin = m_pAdmin;
        m_pQueue->Post([admin, call] { (admin->*call)(); });
    }

    std::shared_ptr<CCallQueue> m_pQueue;
    // Not owned. It is valid only as long as the queue is open, because the administration's
    // destructor closes the queue before its members go.
    CServerAdministration* m_pAdmin;
};

// The host is built from m_pQueue, so m_pQueue must stay declared before m_pWindowsHost in the
// class: members are initialised in the order of their declaration, whatever the order of this
// list.
CServerAdministration::CServerAdministration(IAdministrationLink& link, IMainWindowView* view,
                                             const CConsoleTimings& timings, CSiteModel& site)
    : m_link(link), m_pView(view), m_timings(timings), m_site(site), m_options(this),
      m_pQueue(CCallQueue::Create()), m_pWindowsHost(std::make_shared<CWindowsHost>(m_pQueue, this))
{
}

CServerAdministration::~CServerAdministration()
{
    // What is queued for this object, or handed back later, is dropped.
    m_pQueue->Close();
    // The windows are stopped after the queue is closed, so an answer given while a window is
    // ending no longer starts a step here. Each stop is given at most threadStopWaitMs to wait,
    // and null entries are windows that were not started.
    for (auto* thread : {&m_pDisconnectWarningThread, &m_pConfigChangedWarningThread, &m_pReconnectingToPBXThread,
                         &m_pNotConnectedThread})
        if (*thread)
            (*thread)->Stop(m_timings.threadStopWaitMs);
}

// Puts a step in this object's queue, so that a message handler can return before, for instance, a
// modal sheet opens. A refused step is logged and lost; the caller gets no result, so nothing may
// depend on the step having run.
void CServerAdministration::Later(std::function<void()> call)
{
    if (!m_pQueue->Post(std::move(call)))
        PV_LOG_ERR << "a step of the server administration could not be queued";
}

// Queues one notification for the open option pages. The page list is read when the queued call
// runs, not when it is made: a page attached in between is told, and one detached in between is
// not. The loop walks a copy because a page may attach or detach pages while it is being told,
// which would invalidate iterators of the live list.
void CServerAdministration::TellPages(std::function<void(IServerOptionsPage&)> tell)
{
    Later(
        [this, tell = std::move(tell)]
        {
            // A page closed by an earlier call (a box lets the sheet close) is told nothing more.
            for (IServerOptionsPage* page : std::vector<IServerOptionsPage*>(m_pages))
                if (std::find(m_pages.begin(), m_pages.end(), page) != m_pages.end())
                    tell(*page);
        });
}

// Null and pages already in the list are ignored, so a page hears each notification once. The list
// does not own its pages: a page must be detached before it is destroyed, or TellPages would call
// through a dangling pointer.
void CServerAdministration::AttachPage(IServerOptionsPage* page)
{
    if (page && std::find(m_pages.begin(), m_pages.end(), page) == m_pages.end())
        m_pages.push_back(page);
}

void CServerAdministration::DetachPage(IServerOptionsPage* page)
{
    m_pages.erase(std::remove(m_pages.begin(), m_pages.end(), page), m_pages.end());
}

std::shared_ptr<IDisconnectWarningHost> CServerAdministration::GetDisconnectWarningHost()
{
    return m_pWindowsHost;
}

// ---- Sending.

template <class Record> bool CServerAdministration::Send(const Record& record)
{
    // The record type chooses both the message number (kId) and the Write overload that fills the
    // message, so a new message needs just these two. The result says whether the link took the
    // message, not whether the Communications Manager acted on it.
    CQWDMessage message(Record::kId);
    Write(message, record);
    return m_link.SendToServer(message);
}

// ---- Shared steps.

const CSiteDirectory* CServerAdministration::GetSiteDirectory() const
{
    return &m_site.GetSiteDirectory();
}

bool CServerAdministration::IsInitialLoadFinished() const
{
    return m_site.IsInitialLoadFinished();
}

// Builds the text from m_nBoxDisconnectReason, so a handler must store the new reason before it
// calls this. A reason without a text of its own falls back to defaultId. Callers whose message
// carries no redirect pass "unknown" and 0.
CString CServerAdministration::FailureText(UINT defaultId, const CString& redirectAddress, int redirectPort) const
{
    CString text = BoxConnectionClosingReasonToMsg(static_cast<BoxConnectionClosingReason>(m_nBoxDisconnectReason),
                                                   defaultId, m_options.GetCurrentPBXIP(),
                                                   m_options.GetCurrentPort(), redirectAddress, redirectPort);
    if (text.IsEmpty())
        text = ConsoleLoadString(defaultId);
    return text;
}

// Keeps the flag here and the copy in m_options in step. Unlike SetServerConnectedState it leaves
// the server state and the site's loaded mark alone, so the handlers of a lost link reset that
// mark themselves.
void CServerAdministration::SetServerConnected(bool connected)
{
    m_bServerConnected = connected;
    m_options.SetServerConnected(connected);
}

void CServerAdministration::SetServerConnectedState(int state)
{
    // Some states say nothing about the link; for those ServerStateMeansConnected sets unchanged
    // and the previous flag stays. The code below therefore uses the member and not the local
    // result: with the flag at true and such a state, the site stays loaded and m_options is told
    // true again.
    bool unchanged = false;
    bool connected = ServerStateMeansConnected(state, &unchanged);
    if (!unchanged)
        m_bServerConnected = connected;
    if (!m_bServerConnected)
        m_site.SetInitialLoadFinished(false);
    m_options.SetServerConnected(m_bServerConnected);
    m_options.SetServerState(state);
}

void CServerAdministration::EndAnnouncedOutage()
{
    // The outage that was announced is over: the next loss of the PBX link is a new outage, and
    // is met as the first one was (every user's console, whatever messages its rights bring it).
    m_bBoxFailureReported = false;
}

void CServerAdministration::EndWindow(std::shared_ptr<IWindowThread>& thread, const char* name)
{
    EndWindowThread(thread, name, m_timings.threadStopWaitMs);
}

// Ends the windows that report a passing condition. The not-connected window is left standing
// unless the console is exiting, and then its close-on-OK setting is switched off before the
// window is ended.
void CServerAdministration::StopWindows(bool bExiting)
{
    EndWindow(m_pDisconnectWarningThread, "m_pDisconnectWarningThread");
    EndWindow(m_pConfigChangedWarningThread, "m_pConfigChangedWarningThread");
    EndWindow(m_pReconnectingToPBXThread, "m_pReconnectingToPBXThread");
    if (bExiting && m_pNotConnectedThread)
    {
        m_pNotConnectedThread->SetPostCloseOnOK(false);
        EndWindow(m_pNotConnectedThread, "m_pNotConnectedThread");
    }
}

// The other dialog threads are stopped before the new window starts, so the order matters:
// afterwards the call could stop the window just opened. Callers pass closeEnds as true for a
// console without administration rights and as false for an administrator, who can stay to repair
// the connection.
void CServerAdministration::ShowNotConnectedWindow(bool closeEnds)
{
    m_link.StopDialogThreads();
    m_pNotConnectedThread = m_link.ShowMessageWindow(ConsoleLoadString(IDS_NOT_CONNECTED_TO_PHONE_SYSTEM), closeEnds);
}

// The own extension coming online shows that the phone system is back, so the window saying
// otherwise is ended. Close-on-OK is switched off first for a console that is neither wizard nor
// administrator, the kind that gets the window with closeEnds set.
void CServerAdministration::OnOwnExtensionOnline()
{
    if (!IsWindowThreadRunning(m_pNotConnectedThread))
        return;
    if (!m_link.IsWizardMode() && !m_bAdminMode)
        m_pNotConnectedThread->SetPostCloseOnOK(false);
    EndWindow(m_pNotConnectedThread, "m_pNotConnectedThread");
}

// While the console itself has lost the Communications Manager, it cannot hear how the PBX
// reconnection goes, so that window is ended. Clearing the reported flag lets a PBX failure be
// told again afterwards. With no such window the flag is left as it is.
void CServerAdministration::OnReconnectingToServer()
{
    if (!m_pReconnectingToPBXThread)
        return;
    EndWindow(m_pReconnectingToPBXThread, "m_pReconnectingToPBXThread");
    m_bBoxFailureReported = false;
}

void CServerAdministration::OnUserStatusChanged(bool joined, const std::string& name, int kind)
{
    m_options.UserStatusChanged(joined, name, kind);
    TellPages([](IServerOptionsPage& page) { page.OnConnectedUsersChanged(); });
}

// ---- Options (52, 54, 62, 63, 87, 69).

void CServerAdministration::OnServerOptionsReply(const SServerOptionsReply& reply)
{
    PV_TRACE("CServerAdministration::OnServerOptionsReply");
    const int state = ToServerConnectionState(reply.serverState);
    PV_LOG << "m_myExtension: " << m_link.OwnExtension() << ", iServerConnected: " << state;
    // The text is stored before the sheet is queued, because DisplayServerOptionsDialog reads the
    // settings first and gives the lock back if they cannot be read.
    m_strServerOptions = reply.configuration;
    SetServerConnectedState(state);
    // Queued and not called directly: the sheet runs until the person closes it, and the link
    // reads no further message until this handler has returned.
    Later([this] { DisplayServerOptionsDialog(); });
    if (m_link.IsWizardMode())
        EndReplyTimeout();
}

void CServerAdministration::OnServerOptionsLocked()
{
    m_pView->MessageBox(ConsoleLoadString(IDS_OPTIONS_LOCKED), m_link.ProgramCaption(), MB_OK);
    // No sheet will open to clear this flag at its end. Left set, it would make
    // OnViewServerOptions turn down each later request.
    m_bOptionsRetrieveInProgress = false;
    if (m_link.IsWizardMode())
    {
        EndReplyTimeout();
        m_link.ExitConsole();
    }
}

void CServerAdministration::OnServerOptionsSaved()
{
    // Wizard mode without an Apply in progress means the options were sent because the sheet was
    // closed, so the run is complete and the console ends. After an Apply the person is still
    // working in the sheet, and only the Apply is finished.
    if (m_link.IsWizardMode() && !m_bOptionsApplyInProgress)
    {
        EndReplyTimeout();
        m_link.ExitConsole();
        return;
    }
    EndApply();
}

void CServerAdministration::OnServerOptionsSaveFailed()
{
    const CString text = ConsoleLoadString(IDS_OPTIONS_SAVE_FAILED);
    if (m_link.IsWizardMode() && !m_bOptionsApplyInProgress)
    {
        // The timer is stopped before the box opens; otherwise the reply timeout could end the
        // console while the person is still reading the failure.
        EndReplyTimeout();
        m_pView->MessageBox(text, m_link.ProgramCaption(), MB_OK);
        m_link.ExitConsole();
        return;
    }
    EndApply();
    m_pView->MessageBox(text, m_link.ProgramCaption(), MB_OK);
}

// Finishes an Apply whether the save succeeded or failed, and does nothing for a save that was not
// an Apply. The button is enabled only while the sheet is open, since the answer may arrive after
// the person has closed it.
void CServerAdministration::EndApply()
{
    if (!m_bOptionsApplyInProgress)
        return;
    EndReplyTimeout();
    if (m_bServerOptionsSheetOpen)
        m_pView->EnableServerOptionsApply(true);
    m_bOptionsApplyInProgress = false;
}

void CServerAdministration::OnServerOptionsChanged(const SServerOptionsChanged& changed)
{
    // A message without a configuration counts as an empty text. The text is stored before
    // GetSettings, and the administrator check comes after it, so that the rights follow the new
    // options and not the previous ones.
    m_strServerOptions = changed.configuration.value_or(CString());
    m_options.GetSettings();
    CString dial;
    dial.Format("%d", m_link.OwnDialNumber());
    m_bAdminMode = m_options.IsAdminUser(dial);
    PV_LOG << "m_myExtension: " << m_link.OwnExtension() << ", m_bAdminMode: " << m_bAdminMode;
    m_pView->EnableAdminUI(m_bAdminMode);
}

void CServerAdministration::OnConnectedUsersListResponse(const SConnectedUsersListResponse& lists)
{
    m_options.SetConnectedTSPList(lists.tspUsers);
    m_options.SetConnectedLAList(lists.laUsers);
    m_options.SetConnectedRegularList(lists.regularUsers);
    TellPages([](IServerOptionsPage& page) { page.OnConnectedUsersChanged(); });
}

// ---- ServerProvisioningData (61).

void CServerAdministration::OnServerProvisioningData(const SServerProvisioningData& data)
{
    PV_TRACE("CServerAdministration::OnServerProvisioningData");
    // The raw state is kept beside the converted one: the test that ends the console's own
    // reconnecting compares the raw value, while the connected flag and the choice of message use
    // the converted value.
    const int rawState = data.serverState;
    const int reconnectState = ToReconnectionState(data.autoReconnect);
    const int state = ToServerConnectionState(rawState);
    const bool wizard = m_link.IsWizardMode();
    PV_LOG << "iAdmin: " << data.administrator << ", iConnected: " << rawState
           << ", iDisconnectReason: " << data.lastClosingReason << ", strTSPUsersList: " << data.tspUsers
           << ", strLAUsersList: " << data.laUsers << ", strRegularUsersList: " << data.regularUsers
           << ", serverState: " << state << ", iReconnectState: " << reconnectState;

    // This has to come before the window decisions below. They stay silent while the console is
    // reconnecting to the server, so a stale reconnecting state would suppress the not-connected
    // window.
    if ((rawState == STATE_CONNECTED || rawState == STATE_CONNECTING) && m_link.IsReconnectingToServer())
        m_link.EndReconnectingToServer();
    m_nBoxDisconnectReason = ToBoxConnectionClosingReason(data.lastClosingReason);
    m_bAdminMode = data.administrator != 0;
    m_strServerOptions = data.configuration;
    SetServerConnectedState(state);
    if (m_bServerConnected)
        EndAnnouncedOutage();

    m_options.GetSettings();
    m_options.SetConnectedTSPList(data.tspUsers);
    m_options.SetConnectedLAList(data.laUsers);
    m_options.SetConnectedRegularList(data.regularUsers);
    m_options.SetServerAutoReconnectState(reconnectState);
    m_pView->EnableAdminUI(m_bAdminMode);

    // An ordinary console gets the window only if no other window already explains the outage.
    // Example: not connected, no administrator, no wizard, reconnectState 2 and no window up: the
    // window opens here, the caption is set next because 2 is not 0, and the administrator
    // branches after that are skipped.
    if (!m_bServerConnected && !IsNotConnectedWindowShown() && !m_bAdminMode && !wizard &&
        !m_link.IsReconnectingToServer() && !IsReconnectingToPBXWindowShown())
        ShowNotConnectedWindow(true);
    if (!m_bServerConnected && !wizard && reconnectState != 0)
        m_link.SetPhoneSystemAwayCaption();

    // Wizard mode enters this branch although it shows nothing. That keeps a wizard run out of the
    // branch below, where an administrator would get a failure message over the options it is
    // about to open.
    if ((reconnectState == 0 || reconnectState == 2) && (m_bAdminMode || wizard))
    {
        if (!wizard)
            ShowReconnectingToPBXWindow();
    }
    else if (m_bAdminMode && !m_options.IsServerConnected() && (state == STATE_UNKNOWN || state == STATE_DISCONNECTED) &&
             !IsReconnectingToPBXWindowShown() && m_nBoxDisconnectReason != CR_NO_PBX_CONFIG_REPLY)
    {
        m_link.ShowMessageWindow(FailureText(IDS_CR_NOT_CONNECTED, "unknown", 0), false);
    }

    // Wizard mode asks for the options by itself as soon as the provisioning data is there. An
    // attached page means the sheet is already up; a request still waiting for its answer is
    // caught by OnViewServerOptions.
    if (wizard && m_pages.empty())
        Later([this] { OnViewServerOptions(); });
    TellPages([](IServerOptionsPage& page) { page.OnRefreshOptionValues(); });
}

// ---- The PBX link (58, 59, 60, 64, 70, 71, 72, 78, 89, 90).

void CServerAdministration::OnServerConnectSucceeded(const SServerConnectSucceeded& succeeded)
{
    const int state = ToServerConnectionState(succeeded.serverState);
    // The answer counts as connected only for STATE_CONNECTED. With any other state the outage
    // stays announced, so its failure is not told a second time, although the pages still leave
    // their waiting state.
    SetServerConnected(state == STATE_CONNECTED);
    m_options.SetServerState(state);
    if (m_bServerConnected)
        EndAnnouncedOutage();
    TellPages([](IServerOptionsPage& page) { page.OnConnectionTransitionEnded(); });
    if (IsNotConnectedWindowShown())
    {
        if (!m_link.IsWizardMode() && !m_bAdminMode)
            m_pNotConnectedThread->SetPostCloseOnOK(false);
        EndWindow(m_pNotConnectedThread, "m_pNotConnectedThread");
    }
}

void CServerAdministration::OnServerConnectFailed(const SServerConnectFailed& failed)
{
    PV_TRACE("CServerAdministration::OnServerConnectFailed");
    m_nBoxDisconnectReason = ToBoxConnectionClosingReason(failed.lastClosingReason);
    // A missing or zero delay means an ordinary failure. With a delay of 30, for example, the text
    // is made from 30 and the handler returns before it reads or sets m_bBoxFailureReported, so a
    // real failure afterwards is still told.
    if (failed.retryAfterSeconds.value_or(0) > 0)
    {
        // This administrator's own request, refused for its pace: it hears so each time, with when
        // to ask again, whatever failure it was told of before.
        m_link.ShowMessageWindow(ConnectPacedText(*failed.retryAfterSeconds), false);
        TellPages([](IServerOptionsPage& page) { page.OnConnectionFailed(); });
        return;
    }
    // One outage is told once, however many attempts fail. ConnectServer, a restored link and an
    // ended reconnection clear the flag, so the next failure is told again.
    if (!m_bBoxFailureReported)
    {
        CString text = FailureText(IDS_PBX_CONNECT_FAILED, failed.redirectAddress, failed.redirectPort);
        m_bBoxFailureReported = true;
        // The failure is told in a window of its own, never in a modal box: this runs inside the
        // handling of a server message, and the link reads no further message until that handling
        // returns, so a box here would hold back everything the console is told while it is up
        // (the link coming back, the calls).
        if (IsReconnectReason(m_nBoxDisconnectReason))
        {
            // For a reason that leads to reconnecting, the message decides between two windows: a
            // failure that ends a configuration reload gets a plain text, any other gets the
            // reconnecting window with its way to cancel.
            if (failed.endsConfigurationReload != 0)
                m_link.ShowMessageWindow(text, false);
            else
                ShowReconnectingToPBXWindow();
        }
        else if (!IsReconnectingToPBXWindowShown())
        {
            m_link.ShowMessageWindow(text, false);
        }
    }
    TellPages([](IServerOptionsPage& page) { page.OnConnectionFailed(); });
}

void CServerAdministration::OnServerConnectionLost(const SServerConnectionLost& lost)
{
    PV_TRACE("CServerAdministration::OnServerConnectionLost");
    TellPages([](IServerOptionsPage& page) { page.OnConnectionFailed(); });
    if (!m_bBoxFailureReported)
    {
        // The reason is replaced only when this loss is the first news of the outage. If a failure
        // was already told, the reason behind it is kept.
        m_nBoxDisconnectReason = ToBoxConnectionClosingReason(lost.closingReason);
        CString text = FailureText(IDS_PBX_CONNECT_FAILED, "unknown", 0);
        m_bBoxFailureReported = true;
        if (IsReconnectReason(m_nBoxDisconnectReason))
            ShowReconnectingToPBXWindow();
        else if (!IsReconnectingToPBXWindowShown())
        {
            m_link.StopDialogThreads();
            m_link.ShowMessageWindow(text, false);
        }
    }
    SetServerConnected(false);
    m_site.SetInitialLoadFinished(false);
}

void CServerAdministration::OnServerDisconnectedFromPBX()
{
    PV_TRACE("CServerAdministration::OnServerDisconnectedFromPBX");
    EndWindow(m_pDisconnectWarningThread, "m_pDisconnectWarningThread");
    const bool wizard = m_link.IsWizardMode();
    if (!IsNotConnectedWindowShown())
    {
        // Either reconnecting window already tells the person what is happening, so the
        // not-connected window is not put on top of it, whatever the rights of the console.
        const bool otherWindow = m_link.IsReconnectingToServer() || IsReconnectingToPBXWindowShown();
        if (m_bAdminMode && !otherWindow)
        {
            // An administrator is spared the window while option pages are open, in wizard mode,
            // or when the failure was already told. An ordinary console has no such exceptions,
            // since it has no other place to see the outage.
            if (m_pages.empty() && !wizard && !m_bBoxFailureReported)
                ShowNotConnectedWindow(false);
        }
        else if (!m_bAdminMode && !wizard && !otherWindow)
        {
            ShowNotConnectedWindow(true);
        }
    }
    SetServerConnected(false);
    m_site.SetInitialLoadFinished(false);
    m_link.EmptyModel();
}

void CServerAdministration::OnServerDisconnectSucceeded()
{
    TellPages([](IServerOptionsPage& page) { page.OnConnectionTransitionEnded(); });
    // The link to the phone system is down on purpose and nobody wins it back: the empty site says
    // why, as when the reconnection is called off.
    if (!m_link.IsWizardMode())
        m_link.SetPhoneSystemAwayCaption();
}

void CServerAdministration::OnIncorrectPBXPassword()
{
    m_pView->MessageBox(ConsoleLoadString(IDS_INCORRECT_PBX_PASSWORD), m_link.ProgramCaption(), MB_OK);
    TellPages([](IServerOptionsPage& page) { page.OnConnectionFailed(); });
}

void CServerAdministration::OnIncorrectFWVersion(const SIncorrectFWVersion& firmware)
{
    CString version;
    // Pads the parts to fixed widths: major 11, minor 5 and build 42 give "11.05.042".
    version.Format("%d.%02d.%03d", firmware.major, firmware.minor, firmware.build);
    PV_LOG << "firmware version of the PBX: " << version;
    CString text = QwdLoadString(IDS_CR_INCORRECT_FW_VERSION);
    if (text.Find("%s") >= 0)
    {
        // The format is copied first because Format writes into the same string it would otherwise
        // be reading. A text without %s is shown as it is, without the version.
        CString format = text;
        text.Format(format.GetString(), version.GetString());
    }
    m_pView->MessageBox(text, m_link.ProgramCaption(), MB_OK);
    TellPages([](IServerOptionsPage& page) { page.OnConnectionFailed(); });
}

void CServerAdministration::OnDisconnectWarning(const SDisconnectWarningRelay& warning)
{
    // A newer warning replaces an open one, so that no window is left behind.
    EndWindow(m_pDisconnectWarningThread, "m_pDisconnectWarningThread");
    // The window gets the shared host, so its buttons come back through the queue as
    // OnDisconnectNow or OnAbortDisconnection, even if the window outlives this object.
    m_pDisconnectWarningThread = m_pView->StartDisconnectWarning(warning.timeoutSeconds, false, m_pWindowsHost);
}

void CServerAdministration::OnDisconnectWarningAborted()
{
    EndWindow(m_pDisconnectWarningThread, "m_pDisconnectWarningThread");
    m_link.ShowMessageWindow(ConsoleLoadString(IDS_DISCONNECTION_ABORTED), false);
}

void CServerAdministration::OnConfigurationChangeWarning()
{
    EndWindow(m_pConfigChangedWarningThread, "m_pConfigChangedWarningThread");
    m_pConfigChangedWarningThread = m_pView->StartConfigurationChangeWarning();
    m_link.EmptyModel();
}

void CServerAdministration::OnConfigurationChanged()
{
    EndWindow(m_pConfigChangedWarningThread, "m_pConfigChangedWarningThread");
    // The reload follows a second later, on a timer: the window stays responsive meanwhile.
    m_pView->SetTimer(TIMER_RELOAD_AFTER_CHANGE, m_timings.reloadAfterChangeMs);
}

void CServerAdministration::OnServerConnectionEvent(const SServerConnectionEvent& event)
{
    if (!m_link.IsWizardMode() && !m_bAdminMode)
        return;
    // Copied out of the message because the queued call runs later, when the event this reference
    // names may be gone.
    const int code = event.code;
    TellPages([code](IServerOptionsPage& page) { page.OnServerConnectionEvent(code); });
    m_bBoxFailureReported = false;
}

void CServerAdministration::OnCancelAutoReconnectToPBXResponse()
{
    EndWindow(m_pReconnectingToPBXThread, "m_pReconnectingToPBXThread");
    TellPages([](IServerOptionsPage& page) { page.OnConnectionTransitionEnded(); });
    m_bBoxFailureReported = false;
    // With the link up there is no outage to explain, and wizard mode shows neither the caption
    // nor the window.
    if (m_bServerConnected || m_link.IsWizardMode())
        return;
    // Nobody wins the phone system back now: the empty site says why, as it does to a console that
    // signs in meanwhile.
    m_link.SetPhoneSystemAwayCaption();
    if (!m_bAdminMode && !IsNotConnectedWindowShown() && !m_link.IsReconnectingToServer())
        ShowNotConnectedWindow(true);
}

// Handles both ends of an automatic reconnection, in spite of its name: a nonzero reconnected
// value closes the outage, zero reports that the attempt failed. A missing closing reason is
// treated as 0.
void CServerAdministration::OnAutoReconnectSucceeded(const SAutoReconnectSucceeded& reconnect)
{
    EndWindow(m_pReconnectingToPBXThread, "m_pReconnectingToPBXThread");
    if (reconnect.reconnected != 0)
    {
        m_options.SetServerConnected(true);
        EndAnnouncedOutage();
    }
    else
    {
        m_options.SetServerConnected(false);
        m_nBoxDisconnectReason = ToBoxConnectionClosingReason(reconnect.closingReason.value_or(0));
        CString text = FailureText(IDS_PBX_CONNECT_FAILED, "unknown", 0);
        m_bBoxFailureReported = true;
        if (IsReconnectReason(m_nBoxDisconnectReason))
        {
            m_link.StopDialogThreads();
            m_link.ShowMessageWindow(text, false);
        }
    }
    TellPages([](IServerOptionsPage& page) { page.OnConnectionTransitionEnded(); });
}

// ---- The reconnecting-to-PBX window.

void CServerAdministration::ShowReconnectingToPBXWindow()
{
    if (IsReconnectingToPBXWindowShown())
        return;
    m_link.StopDialogThreads();
    m_pReconnectingToPBXThread = m_pView->StartReconnectingToPBXWindow(m_pWindowsHost);
}

// Reached through the host's queue when the person cancels. The window is not ended here but when
// the server's response arrives. A console without administration rights exits as well, even if
// the message could not be sent.
void CServerAdministration::OnCancelAutoReconnectToPBX()
{
    PV_TRACE("CServerAdministration::OnCancelAutoReconnectToPBX");
    if (!Send(SCancelAutoReconnectToPBX()))
        PV_LOG_ERR << "sending message failed";
    if (!m_bAdminMode && !m_link.IsWizardMode())
        Later([this] { m_link.ExitConsole(); });
}

// ---- Server administration from the console.

void CServerAdministration::OnViewServerOptions()
{
    PV_TRACE("CServerAdministration::OnViewServerOptions");
    if (m_bOptionsRetrieveInProgress)
    {
        PV_LOG << "Trying to display the options while a retrieve is in progress";
        return;
    }
    // Set before the request goes out and held until the sheet has closed, the server reports the
    // options locked, or the settings prove unreadable. This keeps a second request from opening a
    // second sheet.
    m_bOptionsRetrieveInProgress = true;
    Send(SServerOptionsRequest());
    StartReplyTimeout();
}

void CServerAdministration::StartReplyTimeout()
{
    // Only wizard mode limits the wait, because there an unanswered request would leave the
    // console with nothing else to do.
    if (!m_link.IsWizardMode())
        return;
    m_bOptionsReplyPending = true;
    m_pView->SetTimer(TIMER_OPTIONS_REPLY, m_timings.optionsReplyMs);
}

// Clears the flag as well as the timer, so that a timeout already on its way finds no reply
// pending and CheckServerOptionsClosure does not end the console.
void CServerAdministration::EndReplyTimeout()
{
    m_pView->KillTimer(TIMER_OPTIONS_REPLY);
    m_bOptionsReplyPending = false;
}

void CServerAdministration::CheckServerOptionsClosure()
{
    m_pView->KillTimer(TIMER_OPTIONS_REPLY);
    if (m_bOptionsReplyPending)
    {
        PV_LOG_ERR << "the Communications Manager did not answer the options request";
        m_link.ExitConsole();
    }
}

void CServerAdministration::DisplayServerOptionsDialog()
{
    PV_TRACE("CServerAdministration::DisplayServerOptionsDialog");
    if (!m_options.GetSettings())
    {
        // Options that cannot be read are not offered for editing; the server's lock is given back.
        PV_LOG_ERR << "the Communications Manager options cannot be read; they are not shown";
        m_bOptionsRetrieveInProgress = false;
        Later([this] { SendSaveOptionsCancelled(); });
        return;
    }
    // The flag spans the whole run of the sheet. Apply presses are accepted and the Apply button
    // is switched only while it is set, so it must be cleared once the sheet has returned.
    m_bServerOptionsSheetOpen = true;
    INT_PTR result = m_pView->RunServerOptionsSheet();
    if (result == IDOK)
        Later([this] { SendServerOptionsToSave(); });
    else
    {
        if (result == -1)
            PV_LOG_ERR << "server ui DoModal returned -1!";
        // Also when the sheet could not be shown: the Communications Manager keeps the options
        // locked for this user until it hears the answer.
        Later([this] { SendSaveOptionsCancelled(); });
    }
    // The pages are gone with the sheet.
    m_pages.clear();
    m_bServerOptionsSheetOpen = false;
    m_bOptionsRetrieveInProgress = false;
}

void CServerAdministration::SendServerOptionsToSave()
{
    if (!m_options.IsServerConnected())
    {
        int answer = m_pView->MessageBox("Please note that your Halvendrix Console Communications Manager is "
                                         "currently not connected to the "
                                         "PBX.\n\nClosing this window will not initiate the connection to "
                                         "the PBX. If you proceed, any changes "
                                         "to the settings you might have made will not be saved. \n\nDo you "
                                         "want to continue with closing the "
                                         "window?",
                                         "Halvendrix Console", MB_YESNO);
        if (answer == IDNO)
            return;
    }
    ApplyServerOptionsValues();
}

void CServerAdministration::OnServerOptionsApplyPressed()
{
    // A second press during a running save is ignored. The flag set here also tells the save
    // answers that this was an Apply, which keeps a wizard run alive after it.
    if (m_bServerOptionsSheetOpen && !m_bOptionsApplyInProgress)
    {
        m_bOptionsApplyInProgress = true;
        ApplyServerOptionsValues();
    }
}

void CServerAdministration::ApplyServerOptionsValues()
{
    // True means the save went on its way and its answer will finish the Apply. On false no answer
    // will come, so the flag and the button are restored here.
    if (m_options.SaveChanges())
        return;
    // Nothing was sent: the sheet stays open for the person to put it right.
    m_bOptionsApplyInProgress = false;
    if (m_bServerOptionsSheetOpen)
        m_pView->EnableServerOptionsApply(true);
    const CString withoutPassword = m_options.GetNewUsersWithoutPassword();
    if (!withoutPassword.IsEmpty())
        m_pView->MessageBox("A new console user needs a password before the options can be saved: " +
                                withoutPassword + ". Please set one in the user's properties.",
                            m_link.ProgramCaption(), MB_OK);
}

void CServerAdministration::SendServerSettings()
{
    PV_TRACE("CServerAdministration::SendServerSettings");
    CString text;
    // Building and writing share one try block, so a failure in either leaves before the message
    // is made. Wizard mode then ends the console, as there is no answer to wait for.
    try
    {
        CPVConfiguration configuration;
        m_options.BuildServerSettings(configuration);
        configuration.SaveToString(text, false);
    }
    catch (const CPVConfigException& e)
    {
        // A broken text would replace the Communications Manager's options: nothing is sent.
        PV_LOG_ERR << "populating of the Communications Manager options to send failed with error: "
                   << e.GetMessage();
        if (m_link.IsWizardMode())
            m_link.ExitConsole();
        return;
    }
    SServerOptionsToSave save;
    save.configuration = text;
    if (!Send(save) && m_link.IsWizardMode())
    {
        PV_LOG_ERR << "Communications Manager settings send failed";
        m_link.ExitConsole();
        return;
    }
    PV_LOG << "Communications Manager settings sent";
    StartReplyTimeout();
}

// Tells the server that the options are released without a change. In wizard mode the reply
// timeout is started too, so that a cancelled run ends even if no answer comes.
void CServerAdministration::SendSaveOptionsCancelled()
{
    if (!Send(SServerOptionsSaveCancelled()) && m_link.IsWizardMode())
    {
        m_link.ExitConsole();
        return;
    }
    StartReplyTimeout();
}

void CServerAdministration::ConnectServer()
{
    SServerConnect connect;
    connect.pbxAddress = m_options.GetCurrentPBXIP();
    connect.pbxPort = m_options.GetCurrentPort();
    Send(connect);
    // A new attempt asked for by the person counts as a new matter: its failure is told even if
    // the previous one was already reported.
    m_bBoxFailureReported = false;
}

void CServerAdministration::DisconnectServer()
{
    Send(SServerDisconnect());
}

void CServerAdministration::SendConnectedUsersListRequest()
{
    Send(SConnectedUsersListRequest());
}

// ---- Entry points of the sheet, the pages and the warnings.

bool CServerAdministration::HandlePropSheetClose(bool bOk)
{
    // Outside wizard mode the answer is sent by DisplayServerOptionsDialog from the sheet's
    // result, so false is returned and nothing is queued. In wizard mode the save or the
    // cancellation is queued here, and true says that the close was dealt with.
    if (!m_link.IsWizardMode())
        return false;
    if (bOk)
        Later([this] { SendServerOptionsToSave(); });
    else
        Later([this] { SendSaveOptionsCancelled(); });
    return true;
}

void CServerAdministration::PostPropSheetApplyPressed()
{
    // Checked here and again in OnServerOptionsApplyPressed, because the sheet may close between
    // the queuing and the call.
    if (m_bServerOptionsSheetOpen)
        Later([this] { OnServerOptionsApplyPressed(); });
}

void CServerAdministration::PostOptionsValidationError(int nCode)
{
    TellPages([nCode](IServerOptionsPage& page) { page.OnOptionsValidationError(nCode); });
}

void CServerAdministration::PostSendDisconnectServerWarning(int nSeconds)
{
    Later(
        [this, nSeconds]
        {
            SDisconnectWarning warning;
            warning.timeoutSeconds = nSeconds;
            Send(warning);
        });
}

void CServerAdministration::PostDisplayReconnectingServerToPBXDialog()
{
    Later([this] { ShowReconnectingToPBXWindow(); });
}

void CServerAdministration::OnDisconnectNow()
{
    DisconnectServer();
    // The pages hear false when the disconnection goes ahead and true when it was called off, as
    // in OnAbortDisconnection.
    TellPages([](IServerOptionsPage& page) { page.OnDisconnectWarningClosed(false); });
}

void CServerAdministration::OnAbortDisconnection()
{
    TellPages([](IServerOptionsPage& page) { page.OnDisconnectWarningClosed(true); });
    Send(SDisconnectWarningAborted());
}
