// CLinkConnection: the PBX link's whole life. It makes the PBX link (CBoxLink) connect, waits for
// the PBX at each step, takes the link down, reloads the PBX configuration when the PBX reports a
// change, tries again after a failure or a loss, and tells the consoles how each ended. The link
// object of a connection reports what happens to it (IBoxLinkEvents) and decides nothing: every
// decision on the link (end it, reconnect at once or spaced, tell the consoles, mark them
// premature) is taken here. The link's state, last closing reason and proxy values (CLinkState)
// are kept here too, and changed only here; whoever shows them elsewhere reads or observes them.
//
// It serves the server administration that consoles request (IServerControl) and the tray
// monitor's two requests, each paced. It is handed what it uses of the rest at construction
// (LinkConnectionParts.h): where the PBX is, the site state the link applies the PBX's reports to,
// the thread its work runs on and the console server it tells.
//
// Each piece of work runs under the connection lock: the pieces queued on the APC thread, and the
// final teardown, which runs on the main thread. Lock order, outer first: the connection lock; then
// the locks that the work reaches outside, each taken alone: the console server's lock (the
// notices; the server takes its own locks under it), the tray lock (the state's observer, which
// mirrors the state onto the tray events, and the planned-restart event that the final teardown
// reads) and the link's own lock (CBoxLink); last this class's leaf locks (the reconnection,
// timings, clock, and the pace of requested changes, which reads the clock under its own), under
// which no other lock is taken. The link's state holds none of its locks while it tells its
// observer, so a thread that holds the tray lock may change the state. The link object of each
// connection is made and removed only by the connection work.
//
// The changes that people ask for (the tray monitor, a console's administrator) are paced
// (CLinkChangePace): however fast they come, the link is remade at most once in the first reconnect
// spacing. A console's connection to another PBX address than the link's remakes the link with
// that address: the link (or the reconnection) in place is ended first. The steps of a setup or teardown that comes within that spacing after the one before
// are detail lines, and one line a minute says that such repeats came.
//
//     CLinkConnection connection(configuration, siteState, workQueue, consoles, spacing);
//     connection.AsyncInitializeServer(false);   // the first attempt, at start
//     connection.UnInitializeServer(true, false); // the final teardown
#pragma once

#include "BoxLink.h"
#include "CBoxConnector.h"
#include "CBoxLinkTimings.h"
#include "IBoxLinkEvents.h"
#include "LinkChangePace.h"
#include "LinkConnectionParts.h"
#include "LinkState.h"
#include "RefusalLog.h"
#include "ServerControl.h"
#include "Sync.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ISiteStateLink;

class CLinkConnection : public IBoxLinkEvents, public IServerControl
{
public:
    CLinkConnection(ILinkConfiguration& configuration, ISiteStateLink* siteState, ILinkWorkQueue& work,
                    ILinkConsoles& consoles, const CReconnectSpacing& spacing);
    ~CLinkConnection() override;
    CLinkConnection(const CLinkConnection&) = delete;
    CLinkConnection& operator=(const CLinkConnection&) = delete;

    // The PBX link: the consoles' commands and the link's status.
    CBoxLink& GetLink() { return m_link; }
    // The link's state, closing reason and proxy values; its observer mirrors the state elsewhere.
    CLinkState& GetLinkState() { return m_linkState; }
    ServerConnectionState GetServerState() { return m_linkState.GetState(); }

    // ---- PBX connection work, queued on the APC thread ----------------------------------------
    void AsyncInitializeServer(bool announce);
    void AsyncUninitializeServer();
    // The teardown, run by the caller: the link object is taken down and the consoles are told;
    // the final one (the service ends) also ends the console server.
    void UnInitializeServer(bool final, bool systemShutdown);

    // ---- Where the reconnection stands -------------------------------------------------------
    bool IsAutoReconnectEnabled();
    int GetAutoReconnectCount();
    bool GetCancelAutoReconnect();
    // True while the service keeps trying to reach the PBX after the announced reconnection ended.
    bool IsRetryingUntilConnected();
    // True while an attempt to reach the PBX again waits for its turn.
    bool IsReconnectAttemptPending();
    // True while the reconnection follows the loss of a link that had not proven itself: a link
    // that comes up meanwhile is told to the consoles only once it has proven itself.
    bool IsOnProbation();

    // ---- What the link object of a connection reports (IBoxLinkEvents) -------------------------
    void OnReply(EConnectionEvent reply) override;
    void OnRedirected(const CString& address, int port) override;
    void OnFirmwareRefused(const FirmwareVersion& version) override;
    void OnConfigurationChanged() override;
    void OnLinkLost(BoxConnectionClosingReason reason) override;
    void OnLinkClosed(bool lost) override;

    // ---- Link changes that people ask for ------------------------------------------------------
    // The tray monitor's requests and a console administrator's: each is paced (CLinkChangePace).
    // Taken, a change is under way until the work queued for it has run; joined, nothing more is
    // done; refused, one line a minute says so. `who` names the asker in that line.
    using EChange = CLinkChangePace::EChange;
    // A connection refused for its pace sets *pWaitMs (where given) to how long until one may be
    // asked for again. bElsewhere: the connection names another PBX address than the link's.
    ERequestAnswer AskForChange(EChange change, const char* who, int64_t* pWaitMs = nullptr, bool bElsewhere = false);
    // A taken change is not carried out after all: its spacing is given back.
    void ChangeDropped(EChange change);
    // The tray monitor's change, taken when it was asked for, carried out: its work is queued
    // and the change is under way until that work has run.
    void ConnectAsTheTrayAsks();
    void DisconnectAsTheTrayAsks();
    // The clock of the pace and of the gated lines (milliseconds of a steady clock); tests set
    // their own.
    void SetClock(CLinkChangePace::Clock clock);

    // ---- The server administration that consoles request (IServerControl, paced as above) -----
    ERequestAnswer Connect(const CPbxAddress& address, const std::function<void()>& apply, int64_t& nWaitMs) override;
    ERequestAnswer Connect(const CPbxAddress& address, const std::function<void()>& apply = {})
    {
        int64_t nWaitMs = 0;
        return Connect(address, apply, nWaitMs);
    }
    // The PBX address the link is made with or being made with, or that the connection under way
    // dials; empty before the first attempt.
    CPbxAddress GetLinkAddress();
    ERequestAnswer Disconnect() override;
    // Joined when nothing reconnects or a cancel waits already: a cancel left standing would end the
    // next reconnection, after a later loss, as soon as it began.
    ERequestAnswer CancelReconnect() override;
    EReconnect GetReconnect() override;

    // ---- Timings -------------------------------------------------------------------------------
    // How long each step of the connection sequence waits for the PBX (15000 ms), and the timings
    // of the PBX link objects it creates; tests shorten them.
    void SetConnectionWaitMs(DWORD milliseconds) { m_dwConnectionWaitMs = milliseconds; }
    DWORD GetConnectionWaitMs() const { return m_dwConnectionWaitMs.load(); }
    void SetBoxLinkTimings(const CBoxLinkTimings& timings);
    // The spacing of the attempts to reach the PBX again (5 s doubling to 60 s) and how long a link
    // holds to prove itself (20 s); tests shorten them.
    void SetReconnectSpacing(const CReconnectSpacing& spacing);
    // Run once the sequence has the PBX's last reply, just before it takes the link for up; tests
    // lose the link there.
    void SetBeforeLinkUpHook(std::function<void()> hook) { m_beforeLinkUp = std::move(hook); }

    // Takes the link object out, closed silently; the caller deletes it after the call, so no lock
    // is held while it waits for the loop to let it go.
    std::unique_ptr<CBoxConnector> TakeBoxConnector() { return m_link.Take(); }

private:
    // The work queued on the APC thread.
    void InitializeServerAPC(uintptr_t announce);
    void UnInitializeServerAPC(uintptr_t final);
    void ConfigurationChangedAPC(uintptr_t retry);
    // The reload of the PBX configuration on the existing link, queued with the retry number.
    void PostConfigurationChanged(int retry);
    bool InitializeServer();
    void ConfigurationChanged(int retry);
    // Queues the work named `what`; false, with an error line, when it could not be queued.
    bool QueueWork(const char* what, CApcQueue::Apc call);

    // ---- The reconnection, under the reconnect lock ---------------------------------------------
    void MarkAutoReconnect(bool enable);
    void SetCancelAutoReconnect(bool value);
    // Ends a reconnection under way (the tray monitor asked for a disconnection): no attempt waiting
    // for its turn undoes the request.
    void StopReconnecting();
    bool IsReconnecting();
    // The reconnect decision; false when a cancel ended the running procedure.
    bool ReconnectDecision();
    // Queues the next attempt after the next spacing (or the longest one).
    void ScheduleReconnectAttempt(bool longest);
    void RunScheduledReconnectAttempt(uint64_t ticket);
    // A waiting attempt (or the proof of a link on probation) runs at once, so that a cancel is
    // answered without waiting out the spacing.
    void HurryReconnectAttempt();
    // Ends the spaced attempts: nothing waits any more and the spacing starts again from the first.
    void EndRetrying();
    // Ends the reconnection with the link the sequence made, in one step with the test that the
    // link is still open: a loss that came first has asked for the next attempt, which must still
    // run as a reconnection. nullopt when the link was lost; otherwise whether a reconnection ended.
    // The spacing keeps its step: only a link that proved itself starts it again.
    std::optional<bool> EndReconnectingOnOpenLink(const CBoxConnector& connector);
    DWORD FirstSpacing();
    DWORD ProvenMs();

    // ---- Whether a link proved itself -------------------------------------------------------------
    // What the end of a link that came up was: lost before the sequence took it for up (the
    // sequence counts it as a failed attempt), lost after holding the proven time, or lost before.
    enum class ELoss
    {
        InSequence,
        Proven,
        Unproven,
    };
    // The sequence takes the link for up, in one step with the test that it is still open: from
    // here on its loss is decided by OnLinkClosed. nullopt when it was lost; otherwise whether it
    // is on probation, its proof then waiting for its time.
    std::optional<bool> MarkLinkUp(const CBoxConnector& connector);
    // The link that came up ends (lost, or taken down): what it was. A proven one starts the spacing
    // again from the first; only an unproven loss puts the next link on probation.
    ELoss EndOfLink(bool lost, bool& announced, int64_t& heldMs);
    // The link on probation has held the proven time: the consoles hear that it is up.
    void RunProof(uint64_t ticket);
    // The link that came up was lost before it proved itself: a failed attempt, spaced; the
    // consoles hear of the loss only when they heard that it was up.
    void LinkLostUnproven(bool announced, int64_t heldMs);
    // The sequence's attempt found its link lost: a failed attempt.
    bool LinkLostInSequence();
    // Tells the consoles that the link is up and ends the reconnection; false when it was lost.
    bool TakeLinkUp(CBoxConnector& connector);

    // ---- Ending the link on request -------------------------------------------------------------
    // The three ways a link is ended on request, and how they differ:
    //   Console    a console's administrator: the closing reason is CR_DISCONNECT_REQUESTED, the
    //              teardown runs at once (this is the queued work of the change), a reconnection
    //              under way ends as for the tray and the consoles hear that it ended, and the
    //              console server, which took the request, tells the consoles of the success when
    //              the work is queued;
    //   Tray       the tray monitor: a reconnection under way ends, and the consoles are told that
    //              the reconnection ended and the disconnection succeeded around the queued teardown;
    //   Cancelled  a console cancelled the reconnection that has just made the link: the cancel is
    //              used up, and the consoles are told as for the tray.
    enum class EEndRequest
    {
        Console,
        Tray,
        Cancelled,
    };
    void EndLinkOnRequest(EEndRequest request);

    // Runs the call with the console server's notices; false (and no call) when there is none.
    template <class F> bool WithConsoleServer(F call) { return m_consoles.WithNotices(call); }
    bool HasConsoleServer();
    void SendRefreshedConfigData();
    void SendConnectionFailureNotice(bool configurationReload);
    void NotifyPrematureUsers();
    void MarkConsolesPremature();
    bool ConnectionFailure(BoxConnectionClosingReason reason, bool socketOpened, const char* firstLine,
                           const char* closingLine, bool closingLineIsError);
    CEvent& ReplyEvent(EConnectionEvent reply);
    // Every wait of the sequence: reset before a link opens, set when it closes.
    std::array<CEvent*, 4> ReplyEvents();
    bool WaitForConnectionEvent(CEvent& event);
    // A taken change's work has just been queued: the change is under way until it has run.
    void ChangeQueued(EChange change);
    // A console's change: paced, and when taken its work is queued with the end of the change
    // after it; refused when it could not be queued.
    // `apply`, when given, is what the request changes: run only when it is taken, before its work
    // is queued.
    ERequestAnswer QueueRequestedChange(EChange change, const char* what, CApcQueue::Apc work,
                                        int64_t* pWaitMs = nullptr, const std::function<void()>& apply = {},
                                        bool bElsewhere = false);
    void SetLinkAddress(const CPbxAddress& address);
    // A console's connection to another address, run as its queued work: the link, or the
    // reconnection, in place ends (the consoles hear of it as of a disconnection), then the link is
    // made with the configuration's address, which the request set, and the consoles hear how that
    // ended.
    void RemakeLink(const CPbxAddress& from, const CPbxAddress& to);
    // Whether the link is made or being made, or something a disconnection ends is under way.
    bool IsLinkMade();
    bool IsThereSomethingToEnd();
    // Whether the steps of a setup (or teardown) starting now are logged in full: not when it comes
    // within the first spacing after the one before. Such a repeat's line is written once a minute.
    enum class EStep
    {
        Setup,
        Teardown,
    };
    bool AdmitStepLines(EStep step);
    int64_t NowMs();
    CBoxConnector* GetBoxConnectorForSequence() { return m_link.Current(); }

    ILinkConfiguration& m_configuration;
    ISiteStateLink* m_pSiteState;
    ILinkWorkQueue& m_work;
    ILinkConsoles& m_consoles;

    // Held by each piece of connection work.
    CMutex m_connectionLock;

    CLinkState m_linkState;
    CBoxLink m_link{m_linkState};
    // A console's connection request is decided and queued in one step (the address compared, the
    // pace asked, the address applied, the work queued), so that of two requests the second sees
    // what the first did. Taken before the pace's and the configuration's locks.
    std::mutex m_connectRequestLock;
    // The PBX address of the link (GetLinkAddress), a leaf lock.
    std::mutex m_addressLock;
    CPbxAddress m_linkAddress;
    // Set when the link reports the reply they stand for (and all of them when it closes), reset
    // before each link opens.
    CEvent m_evACReplyReceived{false, false};
    CEvent m_evFirmwareVersionReceived{false, false};
    CEvent m_evPBXConfigReceived{false, false};
    CEvent m_evStatusesInitialised{false, false};
    std::atomic<DWORD> m_dwConnectionWaitMs{15000};
    CMutex m_timingsLock;
    CBoxLinkTimings m_boxLinkTimings;
    // The reconnection, under the reconnect lock: whether it runs and its count, a console's
    // cancel, and the spaced attempts. At most one attempt waits for its turn; its ticket tells a
    // timed call that ran late from the current one.
    CMutex m_reconnectLock;
    bool m_bAutoReconnect = false;
    int m_nAutoReconnectCount = 0;
    bool m_bCancelAutoReconnect = false;
    CReconnectSpacing m_reconnectSpacing;
    unsigned m_nRetryStep = 0;
    bool m_bRetryUntilConnected = false;
    bool m_bRetryPending = false;
    uint64_t m_nRetryTicket = 0;
    // The link the sequence took for up and when; whether the reconnection follows the loss of a
    // link that had not proven itself, and whether the proof of the link now up waits for its time
    // (on the one timed call, with a ticket like an attempt's: it never waits beside one).
    bool m_bLinkUp = false;
    int64_t m_nLinkUpMs = 0;
    bool m_bOnProbation = false;
    bool m_bProofPending = false;
    // Set on the APC thread while the first, unannounced attempt at start runs.
    bool m_bStartAttempt = false;
    std::function<void()> m_beforeLinkUp;
    // The clock, and when the last setup and teardown began; the pace of the changes people ask
    // for, the lines of its refusals, and those of setups and teardowns that repeat.
    std::mutex m_clockLock;
    CLinkChangePace::Clock m_clock;
    bool m_bStepSeen[2] = {false, false};
    int64_t m_nLastStepMs[2] = {0, 0};
    CLinkChangePace m_pace{[this] { return NowMs(); }};
    CRefusalLog m_requestLines{[this] { return NowMs(); }};
    CRefusalLog m_stepLines{[this] { return NowMs(); }};
};
