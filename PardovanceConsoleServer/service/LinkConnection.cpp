// The PBX link's life: the connection sequence with its waits, failures and auto-reconnect, the
// teardown, the reload of the PBX configuration after the PBX reported a change, what each report
// of the link leads to, the changes people ask for and the notices to consoles. The work runs on
// the APC thread: whoever wants it done only queues it, so the pieces of work run one after
// another in the order they were queued.
//
// The PBX link is never given up for good while nobody cancelled it. A failed attempt is retried
// after a pause that doubles from the first spacing to the longest (5 s to 60 s), because a
// refused connect fails at once and back-to-back attempts would all be spent within milliseconds
// of a PBX restart. A link lost during the connection sequence, or lost before it held the proven
// time after it (20 s), is a failed attempt too: a PBX that takes the link and drops it at once
// (one that boots again and again, one that turns a second manager away after accepting it, a
// middlebox that resets) is dialled at the spacing, not without end, and the spacing grows on
// until a link has proven itself. Only the loss of a proven link is made good at once. The
// consoles hear once that the link is away: a link that comes up after an unproven loss is told
// to them, with their loads, only once it has proven itself, so a link that keeps dropping does
// not reload them at each attempt. The first connection at start is retried like a lost link.
// A redirect that answers one of these attempts of the service's own (the PBX still holds the
// session of a link only this side saw end, or another manager is in its place) is a failed
// attempt like another. When the attempt count ends the announced reconnection, the service keeps
// trying quietly at the longest spacing until it connects, a console cancels or the tray monitor
// asks for a disconnection. The consoles are not told that reconnecting ended meanwhile: they stay
// in their reconnecting state, and a success tells them as a successful reconnection does.
//
// The changes that people ask for are paced apart from that (CLinkChangePace): a connection is
// taken at most once in the first spacing, so an administrator who asks for a disconnection and a
// connection again and again remakes the link, and tells the consoles of it, once a spacing, while
// one who disconnects and connects again seconds later goes through as ever. A setup or teardown
// that comes within the first spacing after the one before (the link's own reconnection after a
// loss, a request right after an attempt) writes its steps as detail lines, its errors as ever,
// and one line a minute says that such repeats came, with a count of those left out.
#include "LinkConnection.h"

#include "CBoxLinkServices.h"
#include "Logger.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace
{
constexpr int kMaxReconnectCount = 10;
constexpr int kMaxReloadRetry = 10;
} // namespace

CLinkConnection::CLinkConnection(ILinkConfiguration& configuration, ISiteStateLink* siteState, ILinkWorkQueue& work,
                                 ILinkConsoles& consoles, const CReconnectSpacing& spacing)
    : m_configuration(configuration), m_pSiteState(siteState), m_work(work), m_consoles(consoles),
      m_reconnectSpacing(spacing)
{
}

CLinkConnection::~CLinkConnection()
{
    m_work.CancelLinkWorkAfter();
    TakeBoxConnector().reset();
}

// ---- Queuing ------------------------------------------------------------------------------------

bool CLinkConnection::QueueWork(const char* what, CApcQueue::Apc call)
{
    if (m_work.QueueLinkWork(what, std::move(call)))
        return true;
    PV_TRACE("CLinkConnection::QueueWork");
    PV_LOG << "queueing " << what << " failed";
    return false;
}

void CLinkConnection::AsyncInitializeServer(bool announce)
{
    PV_TRACE("CLinkConnection::AsyncInitializeServer");
    QueueWork(announce ? "InitializeServerAPC(1)" : "InitializeServerAPC(0)",
              [this, announce] { InitializeServerAPC(announce ? 1 : 0); });
}

void CLinkConnection::AsyncUninitializeServer()
{
    PV_TRACE("CLinkConnection::AsyncUninitializeServer");
    QueueWork("UnInitializeServerAPC", [this] { UnInitializeServerAPC(0); });
}

void CLinkConnection::PostConfigurationChanged(int retry)
{
    PV_TRACE("CLinkConnection::PostConfigurationChanged");
    uintptr_t parameter = static_cast<uintptr_t>(retry);
    QueueWork("ConfigurationChangedAPC", [this, parameter] { ConfigurationChangedAPC(parameter); });
}

void CLinkConnection::InitializeServerAPC(uintptr_t announce)
{
    PV_TRACE("CLinkConnection::InitializeServerAPC");
    Logger::DetailScope steps(!AdmitStepLines(EStep::Setup));
    // The one unannounced attempt is the service's first, at start: its failure is retried even
    // when the socket did not open.
    m_bStartAttempt = announce == 0;
    bool done = InitializeServer();
    m_bStartAttempt = false;
    PV_LOG << "InitializeServer: " << (done ? 1 : 0) << ", announce: " << announce;
    if (announce == 1 && done)
    {
        ServerConnectionState state = GetServerState();
        WithConsoleServer([state](IConsoleConnectionNotices& server) { server.SendServerConnectSucceeded(state); });
    }
}

void CLinkConnection::UnInitializeServerAPC(uintptr_t final)
{
    PV_TRACE("CLinkConnection::UnInitializeServerAPC");
    UnInitializeServer(final == 1, false);
}

void CLinkConnection::ConfigurationChangedAPC(uintptr_t retry)
{
    PV_TRACE("CLinkConnection::ConfigurationChangedAPC");
    ConfigurationChanged(static_cast<int>(retry));
}

// ---- The reconnection ------------------------------------------------------------------------------

void CLinkConnection::MarkAutoReconnect(bool enable)
{
    PV_TRACE("CLinkConnection::MarkAutoReconnect");
    CSingleLock lock(&m_reconnectLock, true);
    PV_LOG << "enable is " << (enable ? 1 : 0);
    PV_LOG << "count pre processing is " << m_nAutoReconnectCount;
    m_bAutoReconnect = enable;
    if (enable)
        ++m_nAutoReconnectCount;
    else
        m_nAutoReconnectCount = 0;
}

bool CLinkConnection::IsAutoReconnectEnabled()
{
    PV_TRACE("CLinkConnection::IsAutoReconnectEnabled");
    CSingleLock lock(&m_reconnectLock, true);
    PV_LOG_DETAIL << "auto reconnect is " << (m_bAutoReconnect ? 1 : 0);
    return m_bAutoReconnect;
}

int CLinkConnection::GetAutoReconnectCount()
{
    PV_TRACE("CLinkConnection::GetAutoReconnectCount");
    CSingleLock lock(&m_reconnectLock, true);
    PV_LOG_DETAIL << "count is " << m_nAutoReconnectCount;
    return m_nAutoReconnectCount;
}

void CLinkConnection::SetCancelAutoReconnect(bool value)
{
    {
        CSingleLock lock(&m_reconnectLock, true);
        m_bCancelAutoReconnect = value;
    }
    if (value)
        HurryReconnectAttempt();
}

bool CLinkConnection::GetCancelAutoReconnect()
{
    CSingleLock lock(&m_reconnectLock, true);
    return m_bCancelAutoReconnect;
}

bool CLinkConnection::IsReconnecting()
{
    CSingleLock lock(&m_reconnectLock, true);
    return m_bAutoReconnect || m_bRetryUntilConnected || m_bRetryPending;
}

// ---- What the link object of a connection reports ----------------------------------------------------

CEvent& CLinkConnection::ReplyEvent(EConnectionEvent reply)
{
    switch (reply)
    {
    case EV_FIRMWARE_VERSION_RECEIVED:
        return m_evFirmwareVersionReceived;
    case EV_STATUSES_INITIALISED:
        return m_evStatusesInitialised;
    case EV_PBX_CONFIG_RECEIVED:
        return m_evPBXConfigReceived;
    case EV_AC_REPLY_RECEIVED:
        break;
    }
    return m_evACReplyReceived;
}

std::array<CEvent*, 4> CLinkConnection::ReplyEvents()
{
    return {&m_evFirmwareVersionReceived, &m_evACReplyReceived, &m_evStatusesInitialised, &m_evPBXConfigReceived};
}

void CLinkConnection::OnReply(EConnectionEvent reply)
{
    ReplyEvent(reply).SetEvent();
}

void CLinkConnection::OnRedirected(const CString& address, int port)
{
    m_linkState.SetRedirected(address, port);
}

void CLinkConnection::OnFirmwareRefused(const FirmwareVersion&)
{
    // The administrator hears of the firmware (read from the link while it is still being made);
    // the link is taken down. The sequence that waits for the firmware ends the reconnection.
    WithConsoleServer([](IConsoleConnectionNotices& server)
                      { server.PostNotifyAllConnectedUsersOfIncorrectFwVersion(); });
    m_linkState.SetClosed(CR_INCORRECT_FW_VERSION);
    AsyncUninitializeServer();
}

void CLinkConnection::OnConfigurationChanged()
{
    PostConfigurationChanged(0);
}

void CLinkConnection::OnLinkLost(BoxConnectionClosingReason reason)
{
    // Nothing takes the link for up while it closes.
    m_linkState.SetClosed(reason);
}

void CLinkConnection::OnLinkClosed(bool lost)
{
    // Every wait of the sequence ends at once: the sequence finds the link closed.
    for (CEvent* event : ReplyEvents())
        event->SetEvent();
    if (!lost)
        return;
    PV_TRACE("CLinkConnection::OnLinkClosed");
    bool announced = false;
    int64_t heldMs = 0;
    switch (EndOfLink(true, announced, heldMs))
    {
    case ELoss::InSequence:
        return; // the sequence finds the link closed and counts a failed attempt
    case ELoss::Unproven:
        LinkLostUnproven(announced, heldMs);
        return;
    case ELoss::Proven:
        break;
    }
    // A lost link that had proven itself is made again at once, announced: its teardown first,
    // then the attempt.
    WithConsoleServer([](IConsoleConnectionNotices& server)
                      { server.PostNotifyAllConnectedUsersOfConnectionLoss(); });
    PV_LOG << "PostNotifyAllConnectedUsersOfConnectionLoss";
    MarkAutoReconnect(true);
    AsyncUninitializeServer();
    WithConsoleServer([](IConsoleConnectionNotices& server)
                      { server.PostSendServerConnectionEvent(SERVER_RECONNECTING); });
    AsyncInitializeServer(true);
    MarkConsolesPremature();
}

void CLinkConnection::SetBoxLinkTimings(const CBoxLinkTimings& timings)
{
    CSingleLock lock(&m_timingsLock, true);
    m_boxLinkTimings = timings;
}

// ---- Spaced attempts -------------------------------------------------------------------------------

void CLinkConnection::SetReconnectSpacing(const CReconnectSpacing& spacing)
{
    CSingleLock lock(&m_reconnectLock, true);
    m_reconnectSpacing = spacing;
}

DWORD CLinkConnection::FirstSpacing()
{
    CSingleLock lock(&m_reconnectLock, true);
    return m_reconnectSpacing.firstMs;
}

DWORD CLinkConnection::ProvenMs()
{
    CSingleLock lock(&m_reconnectLock, true);
    return m_reconnectSpacing.provenMs;
}

bool CLinkConnection::IsRetryingUntilConnected()
{
    CSingleLock lock(&m_reconnectLock, true);
    return m_bRetryUntilConnected;
}

bool CLinkConnection::IsReconnectAttemptPending()
{
    CSingleLock lock(&m_reconnectLock, true);
    return m_bRetryPending;
}

bool CLinkConnection::IsOnProbation()
{
    CSingleLock lock(&m_reconnectLock, true);
    return m_bOnProbation;
}

void CLinkConnection::ScheduleReconnectAttempt(bool longest)
{
    PV_TRACE("CLinkConnection::ScheduleReconnectAttempt");
    CSingleLock lock(&m_reconnectLock, true);
    DWORD spacing = m_reconnectSpacing.longestMs;
    if (!longest)
    {
        spacing = m_reconnectSpacing.firstMs;
        for (unsigned step = 0; step < m_nRetryStep && spacing < m_reconnectSpacing.longestMs; ++step)
            spacing *= 2;
        spacing = std::min(spacing, m_reconnectSpacing.longestMs);
        ++m_nRetryStep;
    }
    // A newer attempt replaces one that still waits: at most one is ever pending.
    uint64_t ticket = ++m_nRetryTicket;
    m_bRetryPending = true;
    m_bProofPending = false;
    PV_LOG << "Next attempt to connect to the PBX in " << spacing << " ms";
    if (!m_work.QueueLinkWorkAfter(spacing, [this, ticket] { RunScheduledReconnectAttempt(ticket); }))
    {
        m_bRetryPending = false;
        PV_LOG_ERR << "queueing InitializeServerAPC failed";
    }
}

void CLinkConnection::RunScheduledReconnectAttempt(uint64_t ticket)
{
    {
        CSingleLock lock(&m_reconnectLock, true);
        if (!m_bRetryPending || ticket != m_nRetryTicket)
            return; // replaced, hurried or ended meanwhile
        m_bRetryPending = false;
    }
    InitializeServerAPC(1);
}

void CLinkConnection::HurryReconnectAttempt()
{
    uint64_t proof = 0;
    {
        CSingleLock lock(&m_reconnectLock, true);
        if (m_bProofPending)
            proof = m_nRetryTicket;
        else if (!m_bRetryPending)
            return;
        m_bRetryPending = false;
        m_work.CancelLinkWorkAfter();
    }
    if (proof)
        QueueWork("the proof of the PBX link", [this, proof] { RunProof(proof); });
    else
        AsyncInitializeServer(true);
}

std::optional<bool> CLinkConnection::EndReconnectingOnOpenLink(const CBoxConnector& connector)
{
    CSingleLock lock(&m_reconnectLock, true);
    // The link reports itself closed before its loss marks the reconnection, and the mark waits for
    // this lock: a loss either shows here, or marks the reconnection again after it ended here.
    if (!connector.IsLinkOpen())
        return std::nullopt;
    if (!m_bAutoReconnect && !m_bRetryUntilConnected)
        return false;
    MarkAutoReconnect(false);
    m_bRetryPending = false;
    m_bProofPending = false;
    m_work.CancelLinkWorkAfter();
    m_bRetryUntilConnected = false;
    return true;
}

void CLinkConnection::EndRetrying()
{
    CSingleLock lock(&m_reconnectLock, true);
    m_bRetryPending = false;
    m_bProofPending = false;
    m_work.CancelLinkWorkAfter();
    m_bRetryUntilConnected = false;
    m_nRetryStep = 0;
    m_bOnProbation = false;
}

// ---- Whether a link proved itself -------------------------------------------------------------------

std::optional<bool> CLinkConnection::MarkLinkUp(const CBoxConnector& connector)
{
    const int64_t now = NowMs();
    CSingleLock lock(&m_reconnectLock, true);
    // As in EndReconnectingOnOpenLink: the link reports itself closed before its loss asks this
    // lock, so a loss either shows here or finds the link taken for up.
    if (!connector.IsLinkOpen())
        return std::nullopt;
    m_bLinkUp = true;
    m_nLinkUpMs = now;
    if (!m_bOnProbation)
        return false;
    // The proof takes the one timed call: no attempt waits while a link is up.
    uint64_t ticket = ++m_nRetryTicket;
    m_bRetryPending = false;
    m_bProofPending = true;
    if (m_work.QueueLinkWorkAfter(m_reconnectSpacing.provenMs, [this, ticket] { RunProof(ticket); }))
        return true;
    // No timed call: the link is told as proven rather than never.
    m_bProofPending = false;
    m_bOnProbation = false;
    return false;
}

CLinkConnection::ELoss CLinkConnection::EndOfLink(bool lost, bool& announced, int64_t& heldMs)
{
    const int64_t now = NowMs();
    CSingleLock lock(&m_reconnectLock, true);
    if (!m_bLinkUp)
        return ELoss::InSequence;
    m_bLinkUp = false;
    heldMs = now - m_nLinkUpMs;
    announced = !m_bOnProbation;
    if (m_bProofPending)
    {
        m_bProofPending = false;
        m_work.CancelLinkWorkAfter();
    }
    if (announced && heldMs >= static_cast<int64_t>(m_reconnectSpacing.provenMs))
    {
        m_nRetryStep = 0;
        return ELoss::Proven;
    }
    if (lost)
        m_bOnProbation = true;
    return ELoss::Unproven;
}

void CLinkConnection::RunProof(uint64_t ticket)
{
    PV_TRACE("CLinkConnection::RunProof");
    CSingleLock connection(&m_connectionLock, true);
    CBoxConnector* connector = GetBoxConnectorForSequence();
    DWORD provenMs = 0;
    {
        CSingleLock lock(&m_reconnectLock, true);
        if (!m_bProofPending || ticket != m_nRetryTicket)
            return; // lost, taken down or replaced meanwhile
        m_bProofPending = false;
        // A loss that came first decides on its own; from here on a loss is told to the consoles.
        if (!connector || !connector->IsLinkOpen())
            return;
        m_bOnProbation = false;
        provenMs = m_reconnectSpacing.provenMs;
    }
    PV_LOG << "The PBX link has held " << provenMs << " ms and proven itself: the consoles hear that it is up";
    TakeLinkUp(*connector);
}

void CLinkConnection::LinkLostUnproven(bool announced, int64_t heldMs)
{
    // Consoles that heard the link was up hear once that it is away; a link they never heard of
    // goes as a refused attempt goes.
    if (announced)
        WithConsoleServer([](IConsoleConnectionNotices& server)
                          { server.PostNotifyAllConnectedUsersOfConnectionLoss(); });
    CString line;
    line.Format("PBX CONNECTION FAILURE the link was lost %lld ms after it came up, before it proved itself",
                static_cast<long long>(heldMs));
    ConnectionFailure(m_linkState.GetClosingReason(), true, line, nullptr, false);
}

bool CLinkConnection::LinkLostInSequence()
{
    return ConnectionFailure(m_linkState.GetClosingReason(), true,
                             "PBX CONNECTION FAILURE the link was lost during the connection sequence", nullptr, false);
}

void CLinkConnection::StopReconnecting()
{
    PV_TRACE("CLinkConnection::StopReconnecting");
    bool reconnecting = IsReconnecting();
    EndRetrying();
    if (!reconnecting)
        return;
    PV_LOG << "Reconnecting to the PBX ended on request";
    MarkAutoReconnect(false);
    SetCancelAutoReconnect(false);
}

// ---- Link changes that people ask for ------------------------------------------------------------------

void CLinkConnection::SetClock(CLinkChangePace::Clock clock)
{
    std::lock_guard<std::mutex> lock(m_clockLock);
    m_clock = std::move(clock);
}

int64_t CLinkConnection::NowMs()
{
    {
        std::lock_guard<std::mutex> lock(m_clockLock);
        if (m_clock)
            return m_clock();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool CLinkConnection::IsLinkMade()
{
    ServerConnectionState state = GetServerState();
    return state == STATE_CONNECTED || state == STATE_CONNECTING;
}

bool CLinkConnection::IsThereSomethingToEnd()
{
    ServerConnectionState state = GetServerState();
    return state == STATE_CONNECTED || state == STATE_CONNECTING || state == STATE_ACTING_AS_PROXY ||
           IsAutoReconnectEnabled() || IsRetryingUntilConnected() || IsReconnectAttemptPending();
}

CLinkConnection::ERequestAnswer CLinkConnection::AskForChange(EChange change, const char* who, int64_t* pWaitMs,
                                                              bool bElsewhere)
{
    if (change == EChange::Disconnect)
    {
        ERequestAnswer answer = m_pace.AskToDisconnect(IsThereSomethingToEnd());
        if (answer == ERequestAnswer::Joined)
            PV_LOG_DETAIL << "The disconnection from the PBX that " << who << " asks for joins the link as it is";
        return answer;
    }
    const DWORD spacing = FirstSpacing();
    int64_t waitMs = 0;
    ERequestAnswer answer = bElsewhere ? m_pace.AskToConnectElsewhere(spacing, waitMs)
                                       : m_pace.AskToConnect(IsLinkMade(), spacing, waitMs);
    if (answer == ERequestAnswer::Refused && pWaitMs)
        *pWaitMs = waitMs;
    uint64_t leftOut = 0;
    if (answer == ERequestAnswer::Refused && m_requestLines.Admit("connect", leftOut))
    {
        PV_TRACE("CLinkConnection::AskForChange");
        PV_LOG_ERR << "The connection to " << (bElsewhere ? "another PBX address" : "the PBX") << " that " << who
                   << " asks for is refused: the link is remade at most once in " << spacing << " ms"
                   << (bElsewhere ? ", and not while a connection is under way" : "") << ", the next may be asked for in "
                   << waitMs << " ms" << CRefusalLog::LeftOutText(leftOut);
    }
    else if (answer == ERequestAnswer::Joined)
        PV_LOG_DETAIL << "The connection to the PBX that " << who << " asks for joins the link as it is";
    return answer;
}

void CLinkConnection::ChangeQueued(EChange change)
{
    // The mark runs after the work queued before it, on the same thread.
    if (!m_work.QueueLinkWork("the end of a change", [this, change] { m_pace.Done(change, true); }))
        m_pace.Done(change, true);
}

void CLinkConnection::ChangeDropped(EChange change)
{
    m_pace.Done(change, false);
}

bool CLinkConnection::AdmitStepLines(EStep step)
{
    const int64_t now = NowMs();
    const DWORD spacing = FirstSpacing();
    const int which = static_cast<int>(step);
    int64_t last;
    bool repeat;
    {
        std::lock_guard<std::mutex> lock(m_clockLock);
        last = m_nLastStepMs[which];
        repeat = m_bStepSeen[which] && now - last >= 0 && now - last < spacing;
        m_bStepSeen[which] = true;
        m_nLastStepMs[which] = now;
    }
    if (!repeat)
        return true;
    const char* what = step == EStep::Setup ? "setup" : "teardown";
    uint64_t leftOut = 0;
    if (m_stepLines.Admit(what, leftOut))
    {
        PV_TRACE("CLinkConnection::AdmitStepLines");
        PV_LOG << "A " << what << " of the PBX link " << (now - last) << " ms after the one before: the steps of such "
               << "repeats are detail lines" << CRefusalLog::LeftOutText(leftOut);
    }
    return false;
}

// ---- The server administration that consoles request ------------------------------------------------

CLinkConnection::ERequestAnswer CLinkConnection::QueueRequestedChange(EChange change, const char* what,
                                                                      CApcQueue::Apc work, int64_t* pWaitMs,
                                                                      const std::function<void()>& apply,
                                                                      bool bElsewhere)
{
    ERequestAnswer answer = AskForChange(change, "a console", pWaitMs, bElsewhere);
    if (answer != ERequestAnswer::Taken)
        return answer;
    // Only a taken request changes what it names, first, so that its work dials it: a refused or
    // joined one leaves the address the link dials as it was.
    if (apply)
        apply();
    if (m_work.QueueLinkWork(what,
                             [this, change, work = std::move(work)]
                             {
                                 work();
                                 m_pace.Done(change, true);
                             }))
        return answer;
    ChangeDropped(change);
    PV_TRACE("CLinkConnection::QueueRequestedChange");
    PV_LOG_ERR << "queueing the " << (change == EChange::Connect ? "connection to" : "disconnection from")
               << " the PBX that a console asks for failed";
    return ERequestAnswer::Refused;
}

CPbxAddress CLinkConnection::GetLinkAddress()
{
    std::lock_guard<std::mutex> lock(m_addressLock);
    return m_linkAddress;
}

void CLinkConnection::SetLinkAddress(const CPbxAddress& address)
{
    std::lock_guard<std::mutex> lock(m_addressLock);
    m_linkAddress = address;
}

CLinkConnection::ERequestAnswer CLinkConnection::Connect(const CPbxAddress& address,
                                                         const std::function<void()>& apply, int64_t& nWaitMs)
{
    std::lock_guard<std::mutex> request(m_connectRequestLock);
    const CPbxAddress from = GetLinkAddress();
    // Another address than the link's: the request is never joined to the link, or to a connection
    // under way, that would leave the link with another PBX than the request named. (Before the
    // first attempt there is no address of the link, and nothing to join but a connection under way
    // with the same address - which has set the link's address.)
    const bool elsewhere = !address.SameAs(from);
    const ERequestAnswer answer = QueueRequestedChange(
        EChange::Connect, "InitializeServerAPC(1)",
        [this, elsewhere, from, address]
        {
            // Decided when the work runs: a link lost or ended meanwhile has nothing to take down.
            if (elsewhere && (m_link.Current() || IsReconnecting() || IsLinkMade()))
                RemakeLink(from, address);
            else
                InitializeServerAPC(1);
        },
        &nWaitMs,
        [this, &apply, &address]
        {
            if (apply)
                apply();
            SetLinkAddress(address);
        },
        elsewhere);
    if (answer == ERequestAnswer::Joined)
        PV_LOG_DETAIL << "A console's connection to " << address.Text() << " finds the link with that address";
    return answer;
}

void CLinkConnection::RemakeLink(const CPbxAddress& from, const CPbxAddress& to)
{
    PV_TRACE("CLinkConnection::RemakeLink");
    PV_LOG << "A console asks for the PBX at " << to.Text() << ": the link with " << from.Text()
           << " is ended and made again with " << to.Text();
    // As for a console's disconnection: a reconnection under way (to the old address) ends, and the
    // consoles hear so and of the end of the link; they get their loads again from the new link.
    if (IsReconnecting())
    {
        StopReconnecting();
        WithConsoleServer([](IConsoleConnectionNotices& server)
                          { server.PostSendServerConnectionEvent(SERVER_RECONNECT_ENDED); });
    }
    UnInitializeServer(false, false);
    MarkConsolesPremature();
    // Then as for the tray monitor's connection: announced, and its result told to every console.
    WithConsoleServer([](IConsoleConnectionNotices& server)
                      { server.PostSendServerConnectionEvent(SERVER_RECONNECTING); });
    InitializeServerAPC(1);
}

CLinkConnection::ERequestAnswer CLinkConnection::Disconnect()
{
    return QueueRequestedChange(EChange::Disconnect, "UnInitializeServerAPC",
                                [this] { EndLinkOnRequest(EEndRequest::Console); });
}

void CLinkConnection::ConnectAsTheTrayAsks()
{
    PV_TRACE("CLinkConnection::ConnectAsTheTrayAsks");
    PV_LOG << "The tray monitor asks for a connection to the PBX";
    WithConsoleServer([](IConsoleConnectionNotices& server)
                      { server.PostSendServerConnectionEvent(SERVER_RECONNECTING); });
    AsyncInitializeServer(true);
    ChangeQueued(EChange::Connect);
}

void CLinkConnection::DisconnectAsTheTrayAsks()
{
    PV_TRACE("CLinkConnection::DisconnectAsTheTrayAsks");
    PV_LOG << "The tray monitor asks for a disconnection from the PBX";
    EndLinkOnRequest(EEndRequest::Tray);
    ChangeQueued(EChange::Disconnect);
}

void CLinkConnection::EndLinkOnRequest(EEndRequest request)
{
    if (request == EEndRequest::Console)
    {
        // A disconnection means one thing whoever asks for it: a reconnection under way ends with
        // it, as the tray monitor's does, and the consoles hear so; the console server tells them
        // of the disconnection itself.
        if (IsReconnecting())
        {
            StopReconnecting();
            WithConsoleServer([](IConsoleConnectionNotices& server)
                              { server.PostSendServerConnectionEvent(SERVER_RECONNECT_ENDED); });
        }
        m_linkState.SetClosed(CR_DISCONNECT_REQUESTED);
        UnInitializeServer(false, false);
        return;
    }
    if (request == EEndRequest::Tray)
        StopReconnecting(); // no attempt waiting for its turn undoes the request
    else
        SetCancelAutoReconnect(false);
    WithConsoleServer([](IConsoleConnectionNotices& server)
                      { server.PostSendServerConnectionEvent(SERVER_RECONNECT_ENDED); });
    AsyncUninitializeServer();
    WithConsoleServer([](IConsoleConnectionNotices& server) { server.PostHandleServerDisconnectSuceeded(); });
}

CLinkConnection::ERequestAnswer CLinkConnection::CancelReconnect()
{
    bool reconnecting = IsReconnecting();
    if (!reconnecting || GetCancelAutoReconnect())
    {
        PV_LOG_DETAIL << "A cancel of the reconnection finds " << (reconnecting ? "one waiting already" : "none");
        return ERequestAnswer::Joined;
    }
    SetCancelAutoReconnect(true);
    return ERequestAnswer::Taken;
}

IServerControl::EReconnect CLinkConnection::GetReconnect()
{
    using EReconnect = IServerControl::EReconnect;
    if (IsAutoReconnectEnabled() || IsRetryingUntilConnected())
        return EReconnect::Running;
    return GetCancelAutoReconnect() ? EReconnect::Cancelled : EReconnect::None;
}

// ---- Notices ------------------------------------------------------------------------------------------

bool CLinkConnection::HasConsoleServer()
{
    return WithConsoleServer([](IConsoleConnectionNotices&) {});
}

void CLinkConnection::SendConnectionFailureNotice(bool configurationReload)
{
    PV_TRACE("CLinkConnection::SendConnectionFailureNotice");
    BoxConnectionClosingReason reason = m_linkState.GetClosingReason();
    CString proxyAddress = m_linkState.GetProxyToIP();
    int proxyPort = m_linkState.GetProxyToPort();
    WithConsoleServer(
        [&](IConsoleConnectionNotices& server)
        { server.SendServerConnectFailed(reason, configurationReload, proxyAddress, proxyPort); });
}

void CLinkConnection::SendRefreshedConfigData()
{
    PV_TRACE("CLinkConnection::SendRefreshedConfigData");
    WithConsoleServer([](IConsoleConnectionNotices& server) { server.PostSendNewConfigurationToAllUsers(); });
}

void CLinkConnection::MarkConsolesPremature()
{
    WithConsoleServer([](IConsoleConnectionNotices& server) { server.MarkAllConnectedUsersAsPremature(); });
}

void CLinkConnection::NotifyPrematureUsers()
{
    PV_TRACE("CLinkConnection::NotifyPrematureUsers");
    WithConsoleServer(
        [](IConsoleConnectionNotices& server)
        {
            for (long user : server.GetPrematureUsers())
            {
                server.SendInfoToPrematureConnection(user);
                server.ClearPrematureFlag(user);
            }
        });
}

// ---- The connection sequence ----------------------------------------------------------------------------

bool CLinkConnection::WaitForConnectionEvent(CEvent& event)
{
    // Not alertable: queued link work waits until this procedure has ended.
    return WaitForSingleObject(event, m_dwConnectionWaitMs.load()) == WAIT_OBJECT_0;
}

bool CLinkConnection::ReconnectDecision()
{
    PV_TRACE("CLinkConnection::ReconnectDecision");
    bool untilConnected = IsRetryingUntilConnected();
    if (!IsAutoReconnectEnabled() && !untilConnected)
        return true;
    if (GetCancelAutoReconnect())
    {
        MarkAutoReconnect(false);
        SetCancelAutoReconnect(false);
        EndRetrying();
        WithConsoleServer([](IConsoleConnectionNotices& server) { server.PostCancelAutoReconnectResponse(); });
        return false;
    }
    if (untilConnected)
    {
        // The consoles were told that reconnecting ended: the attempts go on without notices.
        ScheduleReconnectAttempt(true);
        return true;
    }
    MarkAutoReconnect(true);
    MarkConsolesPremature();
    ScheduleReconnectAttempt(false);
    WithConsoleServer([](IConsoleConnectionNotices& server)
                      { server.PostSendServerConnectionEvent(SERVER_RECONNECTING); });
    return true;
}

bool CLinkConnection::ConnectionFailure(BoxConnectionClosingReason reason, bool socketOpened,
                                          const char* firstLine, const char* closingLine,
                                          bool closingLineIsError)
{
    PV_TRACE("CLinkConnection::ConnectionFailure");
    PV_LOG_ERR << firstLine;
    m_linkState.SetClosed(reason);
    // A failure after the socket opened always switches auto-reconnect on; a socket that does not
    // open leads to a reconnection when auto-reconnect was already on, and at start. The quiet
    // attempts after the announced reconnection leave it off.
    bool untilConnected = IsRetryingUntilConnected();
    if (!untilConnected && (socketOpened || m_bStartAttempt))
        MarkAutoReconnect(true);
    // The teardown of the failed link is queued before any new attempt.
    AsyncUninitializeServer();
    if (!ReconnectDecision())
        return false;
    if (!untilConnected)
        SendConnectionFailureNotice(false);
    if (!closingLine)
        return false;
    if (closingLineIsError)
        PV_LOG_ERR << closingLine;
    else
        PV_LOG << closingLine;
    return false;
}

bool CLinkConnection::InitializeServer()
{
    PV_TRACE("CLinkConnection::InitializeServer");
    CSingleLock connection(&m_connectionLock, true);
    if (!HasConsoleServer())
        return false;

    // The reconnect gate.
    bool untilConnected = IsRetryingUntilConnected();
    if (IsAutoReconnectEnabled() || untilConnected)
    {
        bool cancel = GetCancelAutoReconnect();
        int count = GetAutoReconnectCount();
        bool exceeded = !untilConnected && count > kMaxReconnectCount;
        if (cancel || exceeded)
        {
            if (cancel)
                WithConsoleServer([](IConsoleConnectionNotices& server) { server.PostCancelAutoReconnectResponse(); });
            MarkAutoReconnect(false);
            SetCancelAutoReconnect(false);
            if (cancel)
                EndRetrying();
            if (!exceeded)
                return false;
            PV_LOG_ERR << "Reconnecting to the PBX ended: the attempt count " << count
                       << " is above " << kMaxReconnectCount;
            MarkConsolesPremature();
            if (cancel)
            {
                AsyncUninitializeServer();
                BoxConnectionClosingReason reason = m_linkState.GetClosingReason();
                WithConsoleServer([reason](IConsoleConnectionNotices& server)
                                  { server.PostAutoReconnectSucceeded(false, reason); });
                SendConnectionFailureNotice(false);
                return false;
            }
            // The consoles stay in their reconnecting state: nobody gave up, so they are not told
            // that reconnecting ended, only, later, that it succeeded or was cancelled.
            {
                CSingleLock lock(&m_reconnectLock, true);
                m_bRetryUntilConnected = true;
            }
            PV_LOG << "The PBX is tried again at the longest spacing until it answers, a console "
                      "cancels or the tray monitor asks for a disconnection";
            if (GetBoxConnectorForSequence())
            {
                // A link still in place is taken down first; the next attempt follows it.
                AsyncUninitializeServer();
                ScheduleReconnectAttempt(true);
                return false;
            }
            // This attempt's turn has come: it is made now, and the next ones follow at the longest
            // spacing. (Only rescheduling it here left a gap of two spacings without an attempt.)
            untilConnected = true;
        }
        if (!untilConnected)
            MarkAutoReconnect(true);
    }

    // A request that finds a link in place is ignored and leaves the state as it was.
    if (GetBoxConnectorForSequence())
    {
        PV_LOG_ERR << "trying to create a duplicate instance, ignoring";
        return false;
    }

    m_linkState.SetProxyMode(false);
    m_linkState.SetState(STATE_CONNECTING);
    PV_LOG << "Establishing PV box connection";

    const DWORD waitSeconds = m_dwConnectionWaitMs.load() / 1000;
    CBoxConnector* connector = nullptr;
    try
    {
        CBoxLinkServices services;
        services.pEvents = this;
        services.pLinkState = &m_linkState;
        services.pSiteState = m_pSiteState;
        services.serverPort = [this] { return m_configuration.GetServerPort(); };
        WithConsoleServer([&services](IConsoleConnectionNotices& server)
                          { services.pLoop = server.GetEventLoop(); });
        CBoxLinkTimings timings;
        {
            CSingleLock lock(&m_timingsLock, true);
            timings = m_boxLinkTimings;
        }
        connector = m_link.Install(std::make_unique<CBoxConnector>(services, timings));
        CString host = m_configuration.GetHostIP();
        int port = m_configuration.GetPort();
        SetLinkAddress(CPbxAddress(host, port));
        // The waits of this link start afresh: a reply, or the close, of the link before is not one.
        for (CEvent* event : ReplyEvents())
            event->ResetEvent();
        if (!connector->OpenConnection(host, port))
            return ConnectionFailure(CR_INCORRECT_IP_OR_PORT, false,
                                     "PBX CONNECTION FAILURE Cannot open PV box connection",
                                     "DMR_CONNECTION_TO_BOX_FAILED", true);
    }
    catch (...)
    {
        m_linkState.SetState(STATE_DISCONNECTED);
        PV_LOG_ERR
            << "PBX CONNECTION FAILURE Unexpected exeception caught while establishing PV box connection";
        return false;
    }

    // Every connection event is set when the link reports its close (OnLinkClosed), so a wait ends
    // at once when the link is lost. A loss before the link is taken for up is this attempt's
    // failure: spaced like any other.
    auto linkLost = [connector]() { return !connector->IsLinkOpen(); };

    if (!WaitForConnectionEvent(m_evACReplyReceived))
        return ConnectionFailure(CR_NO_CONNECTION_NEGOTIATION_REPLY, true,
                                 "PBX CONNECTION FAILURE No reply for connection negotiation",
                                 "PBX CONNECTION FAILURE DMR_CONNECTION_TO_BOX_FAILED", true);

    if (m_linkState.GetProxyMode())
    {
        // The PBX redirects this manager to another Communications Manager.
        TakeBoxConnector().reset();
        if (m_bStartAttempt || IsAutoReconnectEnabled() || IsRetryingUntilConnected())
        {
            // An attempt of the service's own, at start or after a loss, is answered so while the
            // PBX still holds the session of a link only this side saw end (its own address comes
            // back) or while another manager is in its place: one more failed attempt, and the next
            // follows at its spacing until the PBX takes this manager again.
            CString line;
            line.Format("PBX CONNECTION FAILURE The PBX redirects this manager to %s:%d",
                        m_linkState.GetProxyToIP().str().c_str(), m_linkState.GetProxyToPort());
            return ConnectionFailure(CR_PROXY_NOT_SUPPORTED, true, line, "CR_PROXY_NOT_SUPPORTED", false);
        }
        m_linkState.SetClosed(CR_PROXY_NOT_SUPPORTED);
        PV_LOG << "BoxConnectionClosingReason= CR_PROXY_NOT_SUPPORTED";
        AsyncUninitializeServer();
        if (IsAutoReconnectEnabled() && GetCancelAutoReconnect())
            WithConsoleServer([](IConsoleConnectionNotices& server) { server.PostCancelAutoReconnectResponse(); });
        SendConnectionFailureNotice(false);
        return true;
    }
    if (linkLost())
        return LinkLostInSequence();

    connector->SendEnumerateBoxesCommand();
    connector->SendDisableEventsCommand();
    connector->RetrieveFirmwareVersion();

    if (!WaitForConnectionEvent(m_evFirmwareVersionReceived))
    {
        CString line;
        line.Format("PBX CONNECTION FAILURE No reply for FW ver in %u secs",
                    static_cast<unsigned>(waitSeconds));
        return ConnectionFailure(CR_NO_FW_VERSION_REPLY, true, line, "STATE_DISCONNECTED", false);
    }
    if (linkLost())
        return LinkLostInSequence();

    if (!connector->IsFwVersionCorrect())
    {
        // The refused firmware set the closing reason CR_INCORRECT_FW_VERSION and queued the
        // teardown (OnFirmwareRefused).
        if (IsAutoReconnectEnabled())
        {
            MarkAutoReconnect(false);
            if (GetCancelAutoReconnect())
                SetCancelAutoReconnect(false);
            WithConsoleServer([](IConsoleConnectionNotices& server) { server.PostCancelAutoReconnectResponse(); });
        }
        return true;
    }

    CString noConfigLine;
    noConfigLine.Format("PBX CONNECTION FAILURE No reply for PBX config in %u secs",
                        static_cast<unsigned>(waitSeconds));
    connector->SendLabelsRequestMessage();
    if (!WaitForConnectionEvent(m_evPBXConfigReceived))
        return ConnectionFailure(CR_NO_PBX_CONFIG_REPLY, true, noConfigLine, "CR_NO_PBX_CONFIG_REPLY", true);
    if (linkLost())
        return LinkLostInSequence();

    connector->SendEnableEventsCommand();
    if (!WaitForConnectionEvent(m_evStatusesInitialised))
        return ConnectionFailure(CR_NO_PBX_CONFIG_REPLY, true, noConfigLine, "CR_NO_PBX_CONFIG_REPLY", true);
    if (linkLost())
        return LinkLostInSequence();

    m_evStatusesInitialised.ResetEvent();
    m_evPBXConfigReceived.ResetEvent();
    if (!connector->IsConnected())
        return true;
    const std::optional<bool> probation = MarkLinkUp(*connector);
    if (!probation)
        return LinkLostInSequence();
    if (*probation)
    {
        // The consoles stay as the loss before left them (reconnecting, waiting for their loads)
        // until this link has proven itself; its loss before then is one more failed attempt.
        PV_LOG << "The PBX link is up after the loss of one that had not proven itself: the consoles hear of it "
                  "once it has held "
               << ProvenMs() << " ms";
        return false;
    }
    return TakeLinkUp(*connector);
}

bool CLinkConnection::TakeLinkUp(CBoxConnector& connector)
{
    PV_TRACE("CLinkConnection::TakeLinkUp");
    WithConsoleServer([](IConsoleConnectionNotices& server) { server.CorrectURLS(); });
    NotifyPrematureUsers();
    if (m_beforeLinkUp)
        m_beforeLinkUp();
    const std::optional<bool> reconnected = EndReconnectingOnOpenLink(connector);
    if (!reconnected)
    {
        // The loss, told by OnLinkClosed, decides what follows.
        PV_LOG_ERR << "PBX CONNECTION FAILURE the link was lost as it came up";
        return false;
    }
    m_linkState.SetState(STATE_CONNECTED);

    if (*reconnected)
    {
        if (GetCancelAutoReconnect())
            EndLinkOnRequest(EEndRequest::Cancelled); // the fresh link is taken down again
        else
            WithConsoleServer([](IConsoleConnectionNotices& server)
                              { server.PostAutoReconnectSucceeded(true, CR_NOT_CONNECTED); });
    }
    ServerConnectionState state = GetServerState();
    WithConsoleServer([state](IConsoleConnectionNotices& server) { server.SendServerConnectSucceeded(state); });
    return true;
}

void CLinkConnection::UnInitializeServer(bool final, bool systemShutdown)
{
    PV_TRACE("CLinkConnection::UnInitializeServer");
    CSingleLock connection(&m_connectionLock, true);
    bool hasConnector = m_link.Current() != nullptr;
    bool hasServer = HasConsoleServer();
    if ((!final && !hasConnector) || (final && !hasConnector && !hasServer))
        return;
    if (systemShutdown)
        return;
    Logger::DetailScope steps(!final && !AdmitStepLines(EStep::Teardown));

    PV_LOG << "false == shutDownMode";
    m_linkState.SetState(STATE_DISCONNECTING);

    if (CBoxConnector* connector = GetBoxConnectorForSequence())
    {
        connector->SendDisableEventsCommand();
        // Taken out, then closed with no lock of the link held; the loop lets go of it when it is
        // deleted.
        TakeBoxConnector().reset();
    }
    bool announced = false;
    int64_t heldMs = 0;
    EndOfLink(false, announced, heldMs);

    m_linkState.SetState(STATE_DISCONNECTED);

    // The teardowns of the quiet attempts after the announced reconnection tell nobody.
    if (!final && !IsRetryingUntilConnected())
        WithConsoleServer([](IConsoleConnectionNotices& server) { server.SendServerDisconnectedFromPBX(); });

    if (final)
    {
        m_consoles.EndConsoleServer();
        if (hasServer)
            PV_LOG << "Console server stopped";
    }
}

// ---- The reload of the PBX configuration ------------------------------------------------------------------

void CLinkConnection::ConfigurationChanged(int retry)
{
    PV_TRACE("CLinkConnection::ConfigurationChanged");
    // The reload runs on the APC thread like all link work; the connection lock keeps it apart
    // from the final teardown, which runs on the main thread.
    CSingleLock connection(&m_connectionLock, true);
    CBoxConnector* connector = GetBoxConnectorForSequence();
    if (!connector)
    {
        PV_LOG_ERR << "No PBX link to reload the configuration on (retry " << retry << "), reload ended";
        return;
    }
    const unsigned waitSeconds = static_cast<unsigned>(m_dwConnectionWaitMs.load() / 1000);

    auto giveUp = [this](BoxConnectionClosingReason reason)
    {
        m_linkState.SetClosed(reason);
        AsyncUninitializeServer();
        WithConsoleServer([](IConsoleConnectionNotices& server) { server.PostConfigurationChangedNotification(); });
        SendConnectionFailureNotice(true);
    };
    // A step the PBX did not answer in time: the reload starts again, up to its retries.
    auto retryOrGiveUp = [&](BoxConnectionClosingReason reason)
    {
        if (retry < kMaxReloadRetry)
            PostConfigurationChanged(retry + 1);
        else
            giveUp(reason);
    };

    if (retry == 0)
        WithConsoleServer([](IConsoleConnectionNotices& server)
                          { server.PostConfigurationChangeWarningNotification(); });

    connector->SendEnumerateBoxesCommand();
    connector->SendDisableEventsCommand();
    connector->ResetConfigurationAcquiredVariables();
    connector->RetrieveFirmwareVersion();

    if (!WaitForConnectionEvent(m_evFirmwareVersionReceived))
    {
        PV_LOG_ERR << "PBX CONNECTION FAILURE No reply for FW ver in " << waitSeconds
                   << " secs, retry count is " << retry;
        retryOrGiveUp(CR_NO_FW_VERSION_REPLY);
        return;
    }

    if (!connector->IsFwVersionCorrect())
    {
        WithConsoleServer([](IConsoleConnectionNotices& server) { server.PostConfigurationChangedNotification(); });
        return;
    }

    connector->SendLabelsRequestMessage();
    if (!WaitForConnectionEvent(m_evPBXConfigReceived))
    {
        PV_LOG_ERR << "PBX CONNECTION FAILURE No reply for PBX config in " << waitSeconds << " secs";
        m_linkState.SetClosed(CR_NO_PBX_CONFIG_REPLY);
        MarkAutoReconnect(true);
        AsyncUninitializeServer();
        if (!ReconnectDecision())
            return;
        SendConnectionFailureNotice(false);
        PV_LOG_ERR << "CR_NO_PBX_CONFIG_REPLY";
        return;
    }

    connector->SendEnableEventsCommand();
    if (!WaitForConnectionEvent(m_evStatusesInitialised))
    {
        PV_LOG_ERR << "PBX CONNECTION FAILURE No reply for PBX config in " << waitSeconds
                   << " secs, retry count " << retry;
        retryOrGiveUp(CR_NO_PBX_CONFIG_REPLY);
        return;
    }

    // A link that waits to prove itself is told to the consoles by its proof.
    if (connector->IsConnected() && !IsOnProbation())
    {
        WithConsoleServer([](IConsoleConnectionNotices& server) { server.CorrectURLS(); });
        SendRefreshedConfigData();
        m_linkState.SetState(STATE_CONNECTED);
    }
    m_evStatusesInitialised.ResetEvent();
    m_evPBXConfigReceived.ResetEvent();
    WithConsoleServer([](IConsoleConnectionNotices& server) { server.PostConfigurationChangedNotification(); });
}
