// The ten tray events shared with the tray monitor, three of which mirror the PBX link's state:
// the service holds them, publishes them in the state file and takes the tray's requests on its
// socket (TrayChannel.h). The tray's connections and disconnections are paced as a console
// administrator's are (CLinkConnection): one refused is answered "refused" on the socket, one that
// joins a change under way (or the link as it is) is answered "taken" and sets nothing.
#include "ServerServiceApp.h"

#include "AtomicFile.h"
#include "Logger.h"
#include "NamedObject.h"
#include "RuntimeRoot.h"

#include <algorithm>
#include <optional>

void CServerServiceApp::MirrorStateOnTrayEvents(ServerConnectionState state)
{
    // Called by the link's state with none of its locks held, one call at a time, in the order of
    // the changes and always after the last one (CLinkState): the tray lock is taken here alone.
    CSingleLock lock(&m_trayLock, true);

    auto drive = [this](ETrayEvent event, bool set)
    {
        if (m_pTrayBoard)
            m_pTrayBoard->Change(event, set);
    };
    bool connected, transition, proxy;
    switch (state)
    {
    case STATE_CONNECTED:
        connected = true, transition = false, proxy = false;
        break;
    case STATE_DISCONNECTED:
    case STATE_UNKNOWN:
        connected = false, transition = false, proxy = false;
        break;
    case STATE_CONNECTING:
        connected = true, transition = true, proxy = false;
        break;
    case STATE_DISCONNECTING:
        connected = false, transition = true, proxy = false;
        break;
    case STATE_ACTING_AS_PROXY:
        connected = true, transition = false, proxy = true;
        break;
    default:
        return; // a value outside the states changes no event
    }
    // Each change is published on its own, so the transition is set before and cleared after the
    // other two: a reader never sees a connection that is only being made (or ended) as made.
    if (transition)
        drive(TRAY_SERVER_IN_TRANSITION, true);
    drive(TRAY_SERVER_CONNECTED, connected);
    drive(TRAY_SERVER_ACTING_AS_PROXY, proxy);
    if (!transition)
        drive(TRAY_SERVER_IN_TRANSITION, false);
}

CTrayEvent* CServerServiceApp::GetTrayEvent(ETrayEvent event)
{
    CSingleLock lock(&m_trayLock, true);
    return m_pTrayBoard ? m_pTrayBoard->Event(event) : nullptr;
}

void CServerServiceApp::OnTrayEventChanged(const TrayChannel::States& states, int event, bool set)
{
    std::string error;
    if (!TrayChannel::WriteStates(TrayChannel::DefaultFolder(), states, error))
    {
        uint64_t leftOut = 0;
        if (m_trayPublishLines.Admit("publish", leftOut))
            PV_LOG_ERR << "The tray events cannot be published: " << error << CRefusalLog::LeftOutText(leftOut);
    }
    if (set && (event == TRAY_SERVER_DISCONNECT_REQUEST || event == TRAY_SERVER_CONNECT_REQUEST ||
                event == TRAY_REQUEST_ACTIVITY_STATE))
        QueueTrayCheck();
}

void CServerServiceApp::QueueTrayCheck()
{
    // One check waits at a time: requests however many come cost one check each time it runs.
    if (m_bTrayCheckQueued.exchange(true))
        return;
    if (!QueueOnApcThread([this] { CheckForSysTrayRequests(); }))
    {
        m_bTrayCheckQueued = false;
        PV_TRACE("CServerServiceApp::QueueTrayCheck");
        PV_LOG_ERR << "queueing CheckForSysTrayRequests failed";
    }
}

void CServerServiceApp::CreateTrayEvents()
{
    PV_TRACE("CServerServiceApp::CreateTrayEvents");
    // The tray folder holds the tray monitor's lock; one that a service manager gave to another
    // group with the runtime folder's content gets its group and mode back first.
    if (!NamedObject::EnsureTrayDir())
        PV_LOG_ERR << "Cannot make or settle the tray folder " << RuntimeRoot::TrayDir();
    auto board = std::make_unique<CTrayEventBoard>(
        [this](const TrayChannel::States& states, int event, bool set) { OnTrayEventChanged(states, event, set); });
    // All ten start reset (GRACIOUS_EXIT and AUTO_RESTART among them), whatever a former run
    // published; the file says so at once. A write a killed former run left unfinished goes.
    RemoveLeftoverTemporaryFiles(TrayChannel::StatePath(TrayChannel::DefaultFolder()));
    std::string error;
    if (!TrayChannel::WriteStates(TrayChannel::DefaultFolder(), board->GetStates(), error))
        PV_LOG_ERR << "The tray events cannot be published: " << error;
    CSingleLock lock(&m_trayLock, true);
    m_pTrayBoard = std::move(board);
}

void CServerServiceApp::DeleteTrayEvents()
{
    PV_TRACE("CServerServiceApp::DeleteTrayEvents");
    // The state file stays: a tray monitor reads there how the service ended.
    std::unique_ptr<CTrayEventBoard> board;
    {
        CSingleLock lock(&m_trayLock, true);
        board = std::move(m_pTrayBoard);
    }
}

bool CServerServiceApp::StartTrayWatch()
{
    PV_TRACE("CServerServiceApp::StartTrayWatch");
    StopTrayWatch();
    m_pTrayRequests = std::make_unique<CTrayRequestServer>(
        TrayChannel::DefaultFolder(), [this](const TrayChannel::Request& request) { return TakeTrayRequest(request); });
    std::string error;
    if (!m_pTrayRequests->Start(error))
    {
        PV_LOG_ERR << "The tray monitor's requests cannot be taken: " << error;
        m_pTrayRequests.reset();
        return false;
    }
    return true;
}

TrayChannel::Answer CServerServiceApp::TakeTrayRequest(const TrayChannel::Request& request)
{
    CTrayEvent* event = GetTrayEvent(static_cast<ETrayEvent>(request.event));
    if (!event)
        return false;
    // The request events are used opposite to their names.
    using EChange = CLinkConnection::EChange;
    std::optional<EChange> change;
    if (request.event == TRAY_SERVER_DISCONNECT_REQUEST)
        change = EChange::Connect;
    else if (request.event == TRAY_SERVER_CONNECT_REQUEST)
        change = EChange::Disconnect;
    if (!change)
    {
        request.op == TrayChannel::Op::Set ? event->SetEvent() : event->ResetEvent();
        return true;
    }
    CSingleLock lock(&m_trayRequestLock, true);
    if (request.op == TrayChannel::Op::Reset)
    {
        // A change taken and not yet checked is taken back.
        if (event->IsSet())
            m_connection.ChangeDropped(*change);
        event->ResetEvent();
        return true;
    }
    using ERequestAnswer = IServerControl::ERequestAnswer;
    int64_t waitMs = 0;
    ERequestAnswer answer = m_connection.AskForChange(*change, "the tray monitor", &waitMs);
    if (answer == ERequestAnswer::Taken)
        event->SetEvent();
    else if (answer == ERequestAnswer::Joined && event->IsSet())
        QueueTrayCheck(); // the change it joins waits for a check that could not be queued before
    if (answer != ERequestAnswer::Refused)
        return true;
    // Refused for its pace: the tray is told when it may ask again.
    return TrayChannel::Answer(false, static_cast<int>(std::min<int64_t>((waitMs + 999) / 1000, 65535)));
}

void CServerServiceApp::StopTrayWatch()
{
    if (m_pTrayRequests)
        m_pTrayRequests->Stop();
    m_pTrayRequests.reset();
}

void CServerServiceApp::CheckForSysTrayRequests()
{
    // Requests set from here on queue a check of their own.
    m_bTrayCheckQueued = false;
    using EChange = CLinkConnection::EChange;
    bool connectionAsked, disconnectionAsked;
    {
        // Taken in one step with their reset: a request set after it waits for the next check.
        CSingleLock lock(&m_trayRequestLock, true);
        CTrayEvent* disconnectRequest = GetTrayEvent(TRAY_SERVER_DISCONNECT_REQUEST);
        CTrayEvent* connectRequest = GetTrayEvent(TRAY_SERVER_CONNECT_REQUEST);
        connectionAsked = disconnectRequest && disconnectRequest->IsSet();
        disconnectionAsked = connectRequest && connectRequest->IsSet();
        if (disconnectRequest)
            disconnectRequest->ResetEvent();
        if (connectRequest)
            connectRequest->ResetEvent();
    }

    // The request events are used opposite to their names.
    if (connectionAsked && !disconnectionAsked)
        m_connection.ConnectAsTheTrayAsks();
    if (disconnectionAsked && !connectionAsked)
        m_connection.DisconnectAsTheTrayAsks();
    if (connectionAsked && disconnectionAsked)
    {
        // Asked for both at once: neither is made, and neither spends the pace.
        m_connection.ChangeDropped(EChange::Connect);
        m_connection.ChangeDropped(EChange::Disconnect);
    }

    CTrayEvent* question = GetTrayEvent(TRAY_REQUEST_ACTIVITY_STATE);
    if (question && question->IsSet())
    {
        question->ResetEvent();
        CTrayEvent* present = GetTrayEvent(TRAY_ACTIVITY_PRESENT);
        bool active = IsThereAnyPBXActivity();
        if (present)
            active ? present->SetEvent() : present->ResetEvent();
        if (CTrayEvent* determined = GetTrayEvent(TRAY_ACTIVITY_STATE_DETERMINED))
            determined->SetEvent();
    }
}

bool CServerServiceApp::IsThereAnyPBXActivity()
{
    if (m_connection.GetServerState() != STATE_CONNECTED)
        return false;
    bool active = false;
    WithConsoleServer([&active](IConsoleServer& server) { active = server.IsThereAnActiveStatus(); });
    return active;
}
