// The server state (the PBX link's) and the ten named events shared with the tray monitor.
#include "ServerServiceApp.h"

#include "Logger.h"
#include "NamedObject.h"
#include "RuntimeRoot.h"

CString CServerServiceApp::GetServerStateString(ServerConnectionState state)
{
    switch (state)
    {
    case STATE_CONNECTED:
        return "STATE_CONNECTED";
    case STATE_DISCONNECTED:
        return "STATE_DISCONNECTED";
    case STATE_CONNECTING:
        return "STATE_CONNECTING";
    case STATE_DISCONNECTING:
        return "STATE_DISCONNECTING";
    case STATE_ACTING_AS_PROXY:
        return "STATE_ACTING_AS_PROXY";
    case STATE_UNKNOWN:
        return "STATE_UNKNOWN";
    }
    return "";
}

void CServerServiceApp::MirrorStateOnTrayEvents(ServerConnectionState state)
{
    // Called by the link under its state lock for every change, so the events follow the changes
    // in their order.
    PV_TRACE("CServerServiceApp::SetServerState");
    PV_LOG << "ServerConnectionState" << GetServerStateString(state);
    CSingleLock lock(&m_stateLock, true);

    auto drive = [this](ETrayEvent event, bool set)
    {
        if (CNamedEvent* named = m_pTrayEvents[event].get())
            set ? named->SetEvent() : named->ResetEvent();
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
    drive(TRAY_SERVER_CONNECTED, connected);
    drive(TRAY_SERVER_IN_TRANSITION, transition);
    drive(TRAY_SERVER_ACTING_AS_PROXY, proxy);
}

CNamedEvent* CServerServiceApp::GetTrayEvent(ETrayEvent event)
{
    if (event < 0 || event >= TRAY_EVENT_COUNT)
        return nullptr;
    return m_pTrayEvents[event].get();
}

void CServerServiceApp::CreateTrayEvents()
{
    PV_TRACE("CServerServiceApp::CreateTrayEvents");
    // The folder is the service's and the administrators' alone; one that a service manager gave
    // to another group with the runtime folder's content gets its group and mode back first.
    if (!NamedObject::EnsureTrayDir())
        PV_LOG_ERR << "Cannot make or settle the tray folder " << RuntimeRoot::TrayDir();
    CSingleLock lock(&m_stateLock, true);
    for (int i = 0; i < TRAY_EVENT_COUNT; ++i)
    {
        auto event = std::make_unique<CNamedEvent>(false, true, GetTrayEventName(i));
        if (!event->IsValid())
        {
            PV_LOG_ERR << "Cannot create the event " << GetTrayEventName(i) << " in " << event->GetPath()
                       << ", errno: " << event->GetError();
            event.reset();
        }
        m_pTrayEvents[i] = std::move(event);
    }
    // A tray monitor started first may have created them; its initial state must not stand.
    for (ETrayEvent event : {TRAY_GRACIOUS_EXIT, TRAY_AUTO_RESTART})
        if (m_pTrayEvents[event])
            m_pTrayEvents[event]->ResetEvent();
}

void CServerServiceApp::DeleteTrayEvents()
{
    PV_TRACE("CServerServiceApp::DeleteTrayEvents");
    CSingleLock lock(&m_stateLock, true);
    for (auto& event : m_pTrayEvents)
        event.reset();
}

bool CServerServiceApp::StartTrayWatch()
{
    PV_TRACE("CServerServiceApp::StartTrayWatch");
    StopTrayWatch();
    std::vector<CNamedEvent*> requests;
    for (ETrayEvent event : {TRAY_SERVER_DISCONNECT_REQUEST, TRAY_SERVER_CONNECT_REQUEST, TRAY_REQUEST_ACTIVITY_STATE})
        if (CNamedEvent* named = GetTrayEvent(event))
            requests.push_back(named);
    m_pTrayWatch = std::make_unique<CNamedEventWatch>(
        requests,
        [this]
        {
            if (!QueueOnApcThread([this] { CheckForSysTrayRequests(); }))
            {
                PV_TRACE("CServerServiceApp::StartTrayWatch");
                PV_LOG_ERR << "queueing CheckForSysTrayRequests failed";
            }
        });
    return m_pTrayWatch->Start();
}

void CServerServiceApp::StopTrayWatch()
{
    if (m_pTrayWatch)
        m_pTrayWatch->Stop();
    m_pTrayWatch.reset();
}

void CServerServiceApp::CheckForSysTrayRequests()
{
    // The events exist for the whole life of the APC thread that calls this, so no lock guards
    // the pointers here.
    CNamedEvent* disconnectRequest = m_pTrayEvents[TRAY_SERVER_DISCONNECT_REQUEST].get();
    CNamedEvent* connectRequest = m_pTrayEvents[TRAY_SERVER_CONNECT_REQUEST].get();
    bool connectionAsked = disconnectRequest && disconnectRequest->IsSet();
    bool disconnectionAsked = connectRequest && connectRequest->IsSet();

    // The request events are used opposite to their names.
    if (connectionAsked && !disconnectionAsked)
    {
        PV_TRACE("CServerServiceApp::CheckForSysTrayRequests");
        PV_LOG << "The tray monitor asks for a connection to the PBX";
        WithConsoleServer([](IConsoleServer& server)
                          { server.PostSendServerConnectionEvent(SERVER_RECONNECTING); });
        AsyncInitializeServer(true);
    }
    if (disconnectionAsked && !connectionAsked)
    {
        PV_TRACE("CServerServiceApp::CheckForSysTrayRequests");
        PV_LOG << "The tray monitor asks for a disconnection from the PBX";
        // A reconnection under way ends here: no attempt waiting for its turn undoes the request.
        StopReconnecting();
        WithConsoleServer([](IConsoleServer& server)
                          { server.PostSendServerConnectionEvent(SERVER_RECONNECT_ENDED); });
        AsyncUninitializeServer();
        WithConsoleServer([](IConsoleServer& server) { server.PostHandleServerDisconnectSuceeded(); });
    }
    if (disconnectRequest)
        disconnectRequest->ResetEvent();
    if (connectRequest)
        connectRequest->ResetEvent();

    CNamedEvent* question = m_pTrayEvents[TRAY_REQUEST_ACTIVITY_STATE].get();
    if (question && question->IsSet())
    {
        question->ResetEvent();
        CNamedEvent* present = m_pTrayEvents[TRAY_ACTIVITY_PRESENT].get();
        bool active = IsThereAnyPBXActivity();
        if (present)
            active ? present->SetEvent() : present->ResetEvent();
        if (CNamedEvent* determined = m_pTrayEvents[TRAY_ACTIVITY_STATE_DETERMINED].get())
            determined->SetEvent();
    }
}

bool CServerServiceApp::IsThereAnyPBXActivity()
{
    if (m_link.GetState() != STATE_CONNECTED)
        return false;
    bool active = false;
    WithConsoleServer([&active](IConsoleServer& server) { active = server.IsThereAnActiveStatus(); });
    return active;
}
