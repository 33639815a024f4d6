// CBoxLink: the PBX link as the rest of the daemon sees it, one per process and for its whole life.
// It holds the link object of the current connection (CBoxConnector, made for each attempt by the
// connection sequence and removed when the connection ends) and hands the consoles' commands to
// the link when it is up.
//
// The link's connection state and last closing reason are not kept here: the connection keeps
// them beside the sequence that changes them, and hands them to the link at construction; the link
// reads the state to know when it is up and shows both to the console server through ILinkStatus.
//
// The connection sequence is the only one that installs and takes the link object, and it does so
// from one thread at a time, so the pointer it gets from Current stays valid for it until it takes
// the object out. The commands and the status queries may come from any thread: they use the link
// object under the object's lock. Nothing done under that lock changes the link's state: a command
// is only queued there and the loop sends it after the lock was released (a send that fails closes
// the link), and the link object is closed after it was taken out.
#pragma once

#include "CBoxConnector.h"
#include "IBoxLinkState.h"
#include "ICallCommands.h"
#include "ILinkStatus.h"
#include "RefusalLog.h"
#include "Sync.h"

#include <memory>

class CBoxLink : public ICallCommands, public ILinkStatus
{
public:
    // The state outlives the link.
    explicit CBoxLink(IBoxLinkState& state) : m_linkState(state) {}
    ~CBoxLink() override;
    CBoxLink(const CBoxLink&) = delete;
    CBoxLink& operator=(const CBoxLink&) = delete;

    // ---- The link object of the current connection ------------------------------------------
    // Makes it the current one (a current one left is closed silently and removed first).
    CBoxConnector* Install(std::unique_ptr<CBoxConnector> connector);
    // The current one, null when there is none.
    CBoxConnector* Current();
    // Takes the current one out and closes it silently with no lock held; the caller deletes it
    // after the call, so that no lock is held while it waits for its loop to let it go.
    std::unique_ptr<CBoxConnector> Take();

    // ---- ILinkStatus ---------------------------------------------------------------------------
    ServerConnectionState GetState() override { return m_linkState.GetState(); }
    BoxConnectionClosingReason GetClosingReason() override { return m_linkState.GetClosingReason(); }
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

    IBoxLinkState& m_linkState;
    CMutex m_lock;
    std::unique_ptr<CBoxConnector> m_pConnector;
    CRefusalLog m_notUpLines;
};
