/*
 * Every change of state runs through Change, which stores and numbers it under m_mutex and makes
 * its thread the teller unless another one is telling already. The teller loops in TellObserver
 * until m_nTold has caught up with m_nChange, so it also picks up what other threads change
 * meanwhile. The mutex is released around the observer's call; m_bTelling then keeps a second
 * teller out and makes SetObserver wait.
 */
#include "LinkState.h"

#include "Logger.h"

void CLinkState::SetObserver(Observer observer)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The teller calls m_observer through a reference without the lock, so replacing it earlier
    // would destroy a function that may be running.
    m_told.wait(lock, [this] { return !m_bTelling; });
    m_observer = std::move(observer);
    // Changes made before the observer came are not told.
    m_nTold = m_nChange;
}

ServerConnectionState CLinkState::GetState()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

void CLinkState::SetState(ServerConnectionState state)
{
    Change(state, std::nullopt);
}

void CLinkState::SetClosed(BoxConnectionClosingReason reason)
{
    Change(STATE_DISCONNECTED, reason);
}

BoxConnectionClosingReason CLinkState::GetClosingReason()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closingReason;
}

void CLinkState::Change(ServerConnectionState state, std::optional<BoxConnectionClosingReason> reason)
{
    PV_TRACE("CLinkState::SetState");
    PV_LOG << "ServerConnectionState" << StateName(state);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // SetState passes no reason, so the last closing reason outlives later connection
        // attempts.
        if (reason)
            m_closingReason = *reason;
        m_state = state;
        ++m_nChange;
        if (m_bTelling)
            return; // the thread that tells the observer now tells this change after its own
        m_bTelling = true;
    }
    TellObserver();
}

void CLinkState::TellObserver()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Clears the flag also when the observer throws, where the lock is not held; otherwise no
    // later change would be told and SetObserver would wait forever. On a normal end the lock is
    // held from the loop's last test until the flag is cleared, so no change slips in between.
    struct Done
    {
        CLinkState& self;
        std::unique_lock<std::mutex>& lock;
        ~Done()
        {
            if (!lock.owns_lock())
                lock.lock();
            self.m_bTelling = false;
            self.m_told.notify_all();
        }
    } done{*this, lock};
    // If changes 5 and 6 come while 4 is being told, m_nTold is 4 and m_nChange 6: the next round
    // sets m_nTold to 6 and tells only the state of change 6.
    while (m_nTold != m_nChange)
    {
        m_nTold = m_nChange;
        const ServerConnectionState state = m_state;
        if (!m_observer)
            continue;
        // SetObserver waits while this thread tells, so the observer stays while it runs.
        const Observer& observer = m_observer;
        lock.unlock();
        observer(state);
        lock.lock();
    }
}

CString CLinkState::StateName(ServerConnectionState state)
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

void CLinkState::SetProxyMode(bool proxy)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bProxyMode = proxy;
}

bool CLinkState::GetProxyMode()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bProxyMode;
}

void CLinkState::SetRedirected(const CString& address, int port)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bProxyMode = true;
    m_szProxyToIP = address;
    m_nProxyToPort = port;
}

CString CLinkState::GetProxyToIP()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_szProxyToIP;
}

int CLinkState::GetProxyToPort()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nProxyToPort;
}
