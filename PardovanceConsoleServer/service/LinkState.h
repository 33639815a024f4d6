// CLinkState: the PBX link's connection state, its last closing reason and the proxy values, kept
// by the connection (CLinkConnection), which alone changes them: a close sets the reason with the
// state, a redirect the proxy values together. The link object of a connection is handed this
// object as its IBoxLinkState and reads the state; the console server reads the state and the
// reason through the link (CBoxLink, ILinkStatus).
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
#include <optional>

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

    // ---- The connection state and the last closing reason ----------------------------------
    ServerConnectionState GetState() override;
    // Stores the state, logs it and tells the observer (here, or on the thread that tells it now).
    void SetState(ServerConnectionState state);
    // The link closed, or could not be made, for the reason: STATE_DISCONNECTED with the reason, in
    // one change.
    void SetClosed(BoxConnectionClosingReason reason);
    BoxConnectionClosingReason GetClosingReason() override;
    // "STATE_CONNECTED" and so on; empty for a value outside the states.
    static CString StateName(ServerConnectionState state);

    // ---- The proxy values: the PBX redirects this manager to another one ---------------------
    void SetProxyMode(bool proxy);
    // The PBX redirected this manager to the address and port: proxy mode with them, in one step.
    void SetRedirected(const CString& address, int port);
    bool GetProxyMode();
    CString GetProxyToIP();
    int GetProxyToPort();

private:
    void Change(ServerConnectionState state, std::optional<BoxConnectionClosingReason> reason);
    // Tells the observer of the changes until it has been told of the last one.
    void TellObserver();

    std::mutex m_mutex;
    ServerConnectionState m_state = STATE_UNKNOWN;
    BoxConnectionClosingReason m_closingReason = CR_NOT_CONNECTED;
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
