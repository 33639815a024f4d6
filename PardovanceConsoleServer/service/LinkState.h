// CLinkState: the PBX link's connection state and the proxy values, kept beside the connection
// sequence that makes their changes. The sequence changes the state through the service
// (CServerServiceApp::SetServerState); the link object of a connection is handed this object as
// its IBoxLinkState and changes the state when it closes and the proxy values when the PBX
// redirects this manager; the console server reads the state through the link (CBoxLink).
//
// The observer (the tray events' mirror) is told of the changes with no lock held, so it may take
// any lock of its own, and a thread that holds such a lock may change the state. One thread tells
// it at a time: a change made while another thread tells the observer is told by that thread,
// after the change it is telling. The observer so sees the states in the order they were made,
// ends on the last one, and may miss a state that a later one replaced before its turn came.
//
//     CLinkState state;
//     state.SetObserver([](ServerConnectionState s) { ... });
//     state.SetState(STATE_CONNECTING);
#pragma once

#include "CString.h"
#include "IBoxLinkState.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class CLinkState : public IBoxLinkState
{
public:
    using Observer = std::function<void(ServerConnectionState)>;

    CLinkState() = default;
    CLinkState(const CLinkState&) = delete;
    CLinkState& operator=(const CLinkState&) = delete;

    // Null: nobody is told. Waits until a thread that tells the old observer has done so, so the
    // old one is never called after this returns; not to be called from the observer itself.
    void SetObserver(Observer observer);

    // ---- The connection state ---------------------------------------------------------------
    ServerConnectionState GetState() override;
    // Stores the state, logs it and tells the observer (here, or on the thread that tells it now).
    void SetState(ServerConnectionState state) override;
    // "STATE_CONNECTED" and so on; empty for a value outside the states.
    static CString StateName(ServerConnectionState state);

    // ---- The proxy values: the PBX redirects this manager to another one ---------------------
    void SetProxyMode(bool proxy) override;
    bool GetProxyMode();
    void SetProxyToIP(const CString& address) override;
    CString GetProxyToIP();
    void SetProxyToPort(int port) override;
    int GetProxyToPort();

private:
    // Tells the observer of the changes until it has been told of the last one.
    void TellObserver();

    std::mutex m_mutex;
    ServerConnectionState m_state = STATE_UNKNOWN;
    // The number of the last change, and of the last one the observer was told of.
    uint64_t m_nChange = 0;
    uint64_t m_nTold = 0;
    // A thread tells the observer now; m_told is signalled when it stops.
    bool m_bTelling = false;
    std::condition_variable m_told;
    Observer m_observer;

    bool m_bProxyMode = false;
    CString m_szProxyToIP;
    int m_nProxyToPort = 0;
};
