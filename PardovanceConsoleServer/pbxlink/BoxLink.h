// CBoxLink: the PBX link as the rest of the daemon sees it, one per process and for its whole life.
// It holds the link object of the current connection (CBoxConnector, made for each attempt by the
// connection sequence and removed when the connection ends), the link's connection state, and
// hands the consoles' commands to the link when it is up.
//
// The connection state is kept here and nowhere else: the connection sequence and the link object
// change it through IBoxLinkState, the console server reads it through ILinkStatus, and whatever
// mirrors it (the tray monitor's events) is told of each change by the state observer.
//
// The connection sequence is the only one that installs and takes the link object, and it does so
// from one thread at a time, so the pointer it gets from Current stays valid for it until it takes
// the object out. The commands and the status queries may come from any thread: they use the link
// object under the object's lock.
#pragma once

#include "CBoxConnector.h"
#include "IBoxLinkState.h"
#include "ICallCommands.h"
#include "ILinkStatus.h"
#include "RefusalLog.h"
#include "Sync.h"

#include <atomic>
#include <functional>
#include <memory>

class CBoxLink : public ICallCommands, public ILinkStatus, public IBoxLinkState
{
public:
    CBoxLink() = default;
    ~CBoxLink() override;
    CBoxLink(const CBoxLink&) = delete;
    CBoxLink& operator=(const CBoxLink&) = delete;

    // ---- The connection state ---------------------------------------------------------------
    ServerConnectionState GetState() override { return m_state.load(); }
    // Stores the state and tells the observer, both under the state lock, so that what mirrors
    // the state follows the changes in the order they were made.
    void SetState(ServerConnectionState state) override;
    // Told of every change of the state; set before the link is used by another thread (null:
    // nobody is told).
    using StateObserver = std::function<void(ServerConnectionState)>;
    void SetStateObserver(StateObserver observer);

    // ---- The link object of the current connection ------------------------------------------
    // Makes it the current one (a current one left is closed silently and removed first).
    CBoxConnector* Install(std::unique_ptr<CBoxConnector> connector);
    // The current one, null when there is none.
    CBoxConnector* Current();
    // Takes the current one out, closed silently; the caller deletes it after the call, so that no
    // lock is held while it waits for its loop to let it go.
    std::unique_ptr<CBoxConnector> Take();

    // ---- ILinkStatus ---------------------------------------------------------------------------
    bool IsConnected() override;
    FirmwareVersion GetFirmwareVersion() override;

    // ---- ICallCommands -------------------------------------------------------------------------
    bool Dial(uint64_t nConsole, int extension, const CDialText& number, bool external) override;
    bool Flash(uint64_t nConsole, int extension, int digit) override;
    bool Hangup(uint64_t nConsole, int extension) override;
    bool Pickup(uint64_t nConsole, int extension, int party) override;
    bool BlindTransfer(uint64_t nConsole, int extension, const CDialText& target) override;
    bool Park(uint64_t nConsole, int extension) override;
    bool Redirect(uint64_t nConsole, int extension, const CDialText& target) override;
    bool Unpark(uint64_t nConsole, int extension, int party) override;
    bool TransferParked(uint64_t nConsole, int target, int parkSlot) override;
    bool Forward(uint64_t nConsole, int source, int target) override;
    bool ResetBox(uint64_t nConsole) override;
    bool RefuseOverPace(uint64_t nConsole) override;
    size_t DropCommands(uint64_t nConsole) override;

private:
    // Runs the command on the link object when the link is up (STATE_CONNECTED, or also
    // STATE_CONNECTING when bAcceptConnecting) and there is one; false otherwise, with one line a
    // minute for each state (and the count of the commands left out of the log since), however
    // many commands the consoles send while the link is down.
    template <class F> bool WhenUp(bool bAcceptConnecting, F command);

    std::atomic<ServerConnectionState> m_state{STATE_UNKNOWN};
    // A leaf lock apart from the observer's own: held while the state is stored and the observer
    // is told.
    CMutex m_stateLock;
    StateObserver m_stateObserver;
    CMutex m_lock;
    std::unique_ptr<CBoxConnector> m_pConnector;
    CRefusalLog m_notUpLines;
};
