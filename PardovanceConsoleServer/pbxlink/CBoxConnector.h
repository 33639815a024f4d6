// CBoxConnector: the Communications Manager's single TCP link to the PBX ("the box"). One object
// serves one connection attempt: the connection (CLinkConnection) creates it, opens it, runs the
// connection sequence, and on disconnection closes and deletes it. The link reports what happens
// to it (IBoxLinkEvents: the replies awaited, a redirect, a refused firmware, a changed
// configuration, its loss and close) and decides nothing on it; it writes only the site state.
//
// An open link is served by an event loop, the one that serves the consoles (or one of the
// connector's own when it is given none): the loop writes queued requests one at a time (the next
// only after the box answered the previous one), cuts the received stream into frames and
// dispatches them, and its timers queue a keep-alive "AT|I3" every ping period and "AT|!TX?" every
// refresh period; while the PBX has a call up, a silent probe keeps the proof that every report of
// the PBX arrived fresh (GetLastHeardMs). A request queued on the loop thread (a console's
// command) is written at once, without waking another thread; one queued elsewhere is handed to
// the loop.
//
// The operations are grouped by topic below; each group's definitions live in the source file
// named in its heading. The groups "caller ID", "firmware, AC channel and box tables", "hold-queue
// status" and "resource list" are where those parsers plug into the dispatch: ProcessPVEvent,
// ProcessPVResponse and ProcessPVMessage call them by these names. What the parsers read goes into
// the site state, which keeps the relationship table and the calls between parties.
#pragma once

#include "BoxConnectionClosingReason.h"
#include "BoxSocket.h"
#include "CBoxLinkServices.h"
#include "CBoxLinkTimings.h"
#include "CMessageQueue.h"
#include "CPVMessage.h"
#include "CPVMessageRequest.h"
#include "CString.h"
#include "DialText.h"
#include "FirmwareVersion.h"
#include "NetEventLoop.h"
#include "RefusalLog.h"
#include "RelationshipStatusStruct.h"
#include "Sync.h"
#include "WinTypes.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The raw state of a PBX entity: the 12-bit status field of a status entry.
typedef WORD BoxEntityState;

// One entry of a "STATUS=" packet: four 16-bit words.
struct StatusEntry
{
    WORD w[4] = {0, 0, 0, 0};
};

// Scope guard over the connector's socket lock.
class CBoxSocketAccess
{
public:
    explicit CBoxSocketAccess(CCriticalSection& cs) : m_cs(cs) { m_cs.Lock(); }
    virtual ~CBoxSocketAccess() { m_cs.Unlock(); }
    CBoxSocketAccess(const CBoxSocketAccess&) = delete;
    CBoxSocketAccess& operator=(const CBoxSocketAccess&) = delete;

private:
    CCriticalSection& m_cs;
};

class CBoxConnector : private CNetEventLoop::IHandler
{
public:
    static constexpr int BOX_COUNT = 4;
    static constexpr int RECEIVE_CHUNK = 50000;
    // Receives of one loop turn while each fills its chunk.
    static constexpr int RECEIVES_PER_TURN = 4;
    // A reply that has not completed within this many bytes is dropped (a box that never ends its
    // reply must not make the buffer grow without bound).
    static constexpr size_t MAX_REPLY_BUFFER = 1024 * 1024;
    explicit CBoxConnector(const CBoxLinkServices& services,
                           const CBoxLinkTimings& timings = CBoxLinkTimings());
    virtual ~CBoxConnector();
    CBoxConnector(const CBoxConnector&) = delete;
    CBoxConnector& operator=(const CBoxConnector&) = delete;

    // ---- Connection and framing (CBoxConnector.cpp) ----------------------------------------
    // Opens the link; false when it cannot, with the reason in pFailure (when given).
    bool OpenConnection(const CString& strServerAdr, long lPort,
                        BoxConnectionClosingReason* pFailure = nullptr);
    // Closed by its owner: the link is reported closed, not lost.
    void CloseConnection();
    // The link is lost: it is reported lost with the reason, closed, and reported closed.
    void CloseLostLink(BoxConnectionClosingReason reason);
    static bool IsSocketReadable(int s);
    // True while the link is served by an event loop (from OpenConnection until it is closed).
    bool IsServed() const { return m_token.load() != 0; }
    // Appends received bytes to the receive buffer and hands every complete frame to
    // ProcessPVMessage, in order (loop thread). False when the stream is out of step: a frame
    // begins with an id the box never sends. Nothing after that point is handed on, the buffer is
    // emptied, and the caller remakes the link.
    bool ProcessReceivedData(const char* data, size_t length);
    // The rest of OpenConnection once the socket is connected, with the socket lock held: the
    // loop that serves it, and its first turn.
    bool ServeOpenedSocketLocked();
    // True for the frame ids the box sends: reply, event and AC event.
    static bool IsReceivedFrameId(int id);
    // True when the bytes in the receive buffer began a frame at least the frame time limit ago
    // and it is still not complete (loop thread).
    bool IsPartialFrameLate();
    bool IsLinkOpen() const { return m_bConnected; }
    // When the link last heard the PBX, meaning: every change the PBX made up to that time has
    // reached the link. Only the PBX's answers prove it. The PBX answers requests in order, behind
    // every report it wrote before the request reached it, so when the answer to a request arrives,
    // each change made before the request was sent has been reported already: the time is the
    // send time of the newest request answered (any: keep-alive, probe, console command, sequence
    // step) while the link followed the PBX's statuses (from the moment every unit's statuses
    // arrived until the link ends or a reload of the configuration asks for them again). A report
    // (STATUS=, caller id, hold status) proves nothing: reports written after it may be held back
    // and lost with the link. Nor does an orderly end of the stream: it proves only that what the
    // PBX wrote arrived, not that it wrote every change. Steady milliseconds (CBoxLinkTimings);
    // none while it never did.
    std::optional<int64_t> GetLastHeardMs() const;
    // Received bytes that do not make a whole frame yet.
    size_t GetPendingReceivedBytes() const { return m_strReceiveBuffer.size(); }

    // ---- Records and outgoing queue (CBoxConnectorQueue.cpp) -------------------------------
    // Queues a request; on the loop thread it is written at once when the box is not answering
    // another one, from any other thread the loop is asked to write it. False, with an error line,
    // when the text does not fit one frame: requests are refused, never cut.
    bool QueueMessage(CPVMessageRequest request);
    // Writes the frame of the message (loop thread). What the socket does not take at once is
    // written as it drains; a write that makes no progress within the send time-out counts as a
    // failed attempt. False when the link is not open or three attempts failed (the link is then
    // closed).
    bool SendMessageToBox(CPVMessage& message);
    void SendResponseNotification(CPVMessage& reply);
    size_t GetQueuedMessageCount() { return m_messageQueue.GetCount(); }
    // True from the moment a request was handed to the socket until the box's first reply frame.
    bool IsAwaitingReply() const { return m_bWaitingForReply; }
    CMessageQueue& MessageQueue() { return m_messageQueue; }
    // A console's command refused at once because its console is over its pace: counted and
    // logged (one line a minute) without the command being built. False when within the pace.
    bool RefuseIfOverPace(uint64_t nSource);

    // ---- Reply and event dispatch (CBoxConnectorDispatch.cpp) ------------------------------
    void ProcessPVMessage(CPVMessage& message);
    void ProcessPVEvent(const CString& text);
    // The kinds of event text the box sends, as ProcessPVEvent routes them.
    enum class EEventKind { Status, CallerId, HoldStatus, ConfigChange, Unknown };
    static EEventKind KindOfEvent(const std::string& text);
    // An event whose only outcome is a publication of the site state: such events in a row are
    // published together.
    static bool OnlyPublishes(const CPVMessage& message);
    void ProcessPVResponse(const CString& text);
    // True when the first "\r\nOK" ends exactly at the end of the text, or the first "\r\nERROR" does.
    static bool IsReplyComplete(const std::string& text);

    // ---- Status packets (CBoxConnectorStatus.cpp) ------------------------------------------
    void ProcessStatusData(const std::string& event);
    static bool getEventData(const std::string& event, std::string& packet);
    bool convertStatusData(const std::string& packet, std::vector<StatusEntry>& entries);
    bool getStatusEntries(const std::vector<WORD>& words, std::vector<StatusEntry>& entries);
    void processStatusDataArray(const std::vector<StatusEntry>& entries);
    // ResourceURL of an entity word (0 for no entity); unit (1-16) and jack (0-255) as out values.
    static int GetNumericURLFromStatusData(WORD entity, int& unit, int& jack);
    static int StatusToExtensionStatus(BoxEntityState state);
    static int StatusToLineStatus(BoxEntityState state);

    // ---- Command catalogue (CBoxConnectorCommands.cpp) -------------------------------------
    // Each sender queues its command and returns true (false only when the queue refuses it). A
    // dial or target text was checked where it entered: the senders take it as a CDialText.
    bool SendDialCommand(int extension, const CDialText& number, uint64_t nSource = CMessageQueue::LINK_SOURCE);
    bool SendDialExternalCommand(int extension, const CDialText& number, uint64_t nSource = CMessageQueue::LINK_SOURCE);
    bool SendFlashCommand(int extension, int number, uint64_t nSource = CMessageQueue::LINK_SOURCE);
    bool SendHangupCommand(int extension, uint64_t nSource = CMessageQueue::LINK_SOURCE);
    bool SendPickupCommand(int extension, int party, uint64_t nSource = CMessageQueue::LINK_SOURCE);
    bool SendBlindTransferCommand(int extension, const CDialText& target, uint64_t nSource = CMessageQueue::LINK_SOURCE);
    bool SendParkCommand(int extension, uint64_t nSource = CMessageQueue::LINK_SOURCE);
    bool SendRedirectCommand(int extension, const CDialText& target, uint64_t nSource = CMessageQueue::LINK_SOURCE);
    bool SendUnparkCommand(int element1, int element2, uint64_t nSource = CMessageQueue::LINK_SOURCE);
    bool SendTransferParkedCommand(int target, int parkSlot, uint64_t nSource = CMessageQueue::LINK_SOURCE);
    bool SendForwardCommand(int source, int target, uint64_t nSource = CMessageQueue::LINK_SOURCE);
    bool SendACRedirectCommand();
    bool SendDisableEventsCommand();
    bool SendEnableEventsCommand();
    bool SendLabelsRequestMessage();
    bool SendFirmwareVersionCommand();
    // The keep-alive of the ping timer: the firmware version request, marked so that it and its reply
    // write no information lines.
    bool SendKeepAlive();
    // The probe that renews the proof of GetLastHeardMs: the same query as the keep-alive, marked
    // so that it and its answer write no line (not even a detail one), its answer is taken for no
    // firmware banner and no ping's answer, and it leaves the ping's bookkeeping alone.
    bool SendProbe();
    bool SendFirmwareACProtocolVersionCommand();
    bool SendEnumerateBoxesCommand();
    bool SendNotificationRefreshCommand();
    bool SendResetCommand(uint64_t nSource = CMessageQueue::LINK_SOURCE);
    // True when a blind-transfer target names a resource of this PBX ("T" form), false for an
    // outside number ("TE" form).
    bool IsInternalTransferTarget(const CString& target);

    // ---- Keep-alive ping and notification refresh (CBoxConnectorPing.cpp) ------------------
    void SetPingSent();
    // Send time of the outstanding ping (a 32-bit tick count), or -1 when none is outstanding.
    int64_t GetPingSendTime();
    void ResetPingSent();
    int GetUnconfirmedPingCount();
    bool IsBoxStillThere();
    // True when the probe is due now (loop thread): the statuses are followed, the PBX has a call
    // up, no request waits or awaits its answer (a console's command waits for one answer at
    // most), and the newest proof is older than the probe interval or there is none.
    bool IsProbeDue();

    // ---- Caller ID (CBoxConnectorCallerID.cpp) ---------------------------------------------
    void ProcessCallerID(const CString& text);
    void ParseCallerID(const CString& data, int nLine, CString& number, CString& name);
    static bool ExtractCallerIDInfoV0(const CString& text, int& lineId, CString& number, CString& name);
    static void ClearUpValue(CString& value);

    // ---- Firmware, AC channel and box tables (CBoxConnectorFirmware.cpp) -------------------
    void RetrieveFirmwareVersion();
    void HandleFirmwareVersionResponse(const CString& text);
    void HandleFirmwareACProtocolVersionResponse(const CString& text);
    bool IsFwVersionCorrect() const { return !m_bFwIncorrect; }
    FirmwareVersion GetFirmwareVersion() const;
    bool IsConnected() const { return m_bConnected && IsFwVersionCorrect(); }
    static int GetFWACProtocolVersion(int version);
    int GetACProtocolVersion() const { return m_fwACProtocolVersion; }
    void CheckIfOldFWACProtocolVersion();
    void ProcessPVACEvent(const CString& text);
    void HandleRedirectedMessage(const CString& text);
    int GetConfiguredPort();
    void SetBoxAvailability(int box, bool bPresent);
    void ResetExistingBoxes();
    bool WasBoxPresentAtConnectPoint(int box);
    void SetBoxStatusInitialised(int box);
    void SetBoxHoldStatusInitialised(int box);
    void ResetExistingBoxesStatuses();
    bool IsBoxStatusInitialised(int box);
    bool CheckIfAllBoxStatusesAreInitialized();
    void ResetConfigurationAcquiredVariables();
    void HandleEnumerateBoxesResponse(const CString& text);
    void ProcessConfigChange();
    void ResetBox(uint64_t nSource = CMessageQueue::LINK_SOURCE);

    // ---- Hold-queue status (CBoxConnectorHoldStatus.cpp) -----------------------------------
    void ProcessHoldStatus(const CString& text);

    // ---- Resource list (CBoxConnectorResourceList.cpp) -------------------------------------
    void HandleListResourcesResponse(const CString& text);

    // ---- What the link works with and reports to -------------------------------------------
    const CBoxLinkServices& Services() const { return m_services; }
    const CBoxLinkTimings& Timings() const { return m_timings; }

protected:
    // A reply the connection sequence waits for, reported when there is someone to report to.
    void ReportReply(EConnectionEvent which)
    {
        if (m_services.pEvents)
            m_services.pEvents->OnReply(which);
    }
    // The link's state, STATE_UNKNOWN without one.
    ServerConnectionState GetLinkState();

    CBoxLinkServices m_services;
    CBoxLinkTimings m_timings;

    // The link.
    std::atomic<bool> m_bConnected{false};
    CCriticalSection m_csBoxSocket; // guards m_boxSocket
    int m_boxSocket = BoxSocket::INVALID;
    std::string m_strReceiveBuffer;  // received bytes not yet cut into frames (loop thread)
    DWORD m_dwPartialFrameSince = 0; // tick of the first byte of the frame left in the buffer
    std::atomic<int64_t> m_lastHeardMs{-1}; // GetLastHeardMs, -1 for none
    int64_t m_requestSentMs = -1;           // when the request awaited was written (steady ms, loop thread)
    bool m_bProbeReply = false;             // the reply being collected answers the probe (loop thread)
    // Held while received frames are handled, and while a close resets the site state: a frame
    // still being handled on the loop when another thread closes the link reaches the site state
    // before the reset or not at all (m_bClosed), never after it as the next link's first report.
    CCriticalSection m_csDispatch;
    std::atomic<bool> m_bClosed{false};
    CString m_strReplyBuffer;        // reply frames collected until the reply is complete

    // The loop that serves the link, and the one the connector runs itself when it was given none.
    std::atomic<CNetEventLoop*> m_pLoop{nullptr};
    std::unique_ptr<CNetEventLoop> m_pOwnLoop;
    std::atomic<CNetEventLoop::Token> m_token{0}; // 0 when the loop does not serve the link
    bool m_bEverOpened = false;                   // one connector serves one connection
    // The loop thread's own state: its timers, the bytes of the written request that the socket
    // has not taken yet, and the failed attempts to write them.
    CNetEventLoop::TimerId m_pingTimer = 0;
    CNetEventLoop::TimerId m_refreshTimer = 0;
    CNetEventLoop::TimerId m_pingCheckTimer = 0;
    CNetEventLoop::TimerId m_frameTimer = 0;
    CNetEventLoop::TimerId m_sendTimer = 0;
    CNetEventLoop::TimerId m_probeTimer = 0;
    std::string m_outBuffer;
    CString m_strOutText; // the text of the request in m_outBuffer, for the log
    int m_nSendFailures = 0;
    bool m_bWantWrite = false;
    bool m_bCloseWhenWritten = false;
    bool m_bInSendStep = false;

    // Ping bookkeeping.
    int64_t m_dwPingSendTime = -1;
    int m_iUnconfirmedPingCount = 0;

    CMutex m_sendLock;
    CMutex m_mtxPing;
    CEvent m_evPingReplyReceived{false, false};

    // Firmware and AC protocol.
    std::atomic<bool> m_bFwIncorrect{true};
    std::atomic<int> m_fwMajor{0};
    std::atomic<int> m_fwMinor{0};
    std::atomic<int> m_fwBuild{0};
    std::atomic<int> m_fwACProtocolVersion{-1};

    CMessageQueue m_messageQueue;
    std::atomic<bool> m_bWaitingForReply{false};
    CPVMessageRequest m_currentRequest; // the request written last (loop thread)

    // A console's command to the box writes one line at the default level, with its reply, when the
    // reply comes; its frames, dump and queue lines are for the detailed level. A console writes at
    // most COMMAND_LINES_PER_MINUTE such lines a minute; the lines of a flood beyond them are counted
    // and the count is told with the console's next line.
    static constexpr uint64_t COMMAND_LINES_PER_MINUTE = 120;
    static constexpr size_t MAX_COMMAND_LINE_SOURCES = 4096;
    CRefusalLog m_commandLines{{}, 60000, MAX_COMMAND_LINE_SOURCES, COMMAND_LINES_PER_MINUTE};
    // True while the reply awaited is one to a console's command (loop thread).
    bool IsAwaitingConsoleReply() const
    {
        return m_bWaitingForReply && m_currentRequest.m_nSource != CMessageQueue::LINK_SOURCE;
    }
    // The line of the console's command awaited, with the reply: the text before the reply and the
    // reply on one line, then the command and its console.
    void LogCommandReply(bool bError, const char* pszWhat, const CString& reply);

    // Box tables, boxes 1 to 4 at indexes 0 to 3.
    std::atomic<bool> m_boxPresent[BOX_COUNT] = {false, false, false, false};
    std::atomic<bool> m_boxStatusInitialised[BOX_COUNT] = {false, false, false, false};
    std::atomic<bool> m_boxHoldStatusInitialised[BOX_COUNT] = {false, false, false, false};
    std::atomic<bool> m_bAllStatusesInitialised{false};

private:
    bool QueueCommand(int messageId, const CString& text, bool bCloseAfterSend = false,
                      uint64_t nSource = CMessageQueue::LINK_SOURCE);
    void LogRefusal(uint64_t nSource, CMessageQueue::EAdded why, const CString& strText);

    // CNetEventLoop::IHandler, on the loop thread.
    void OnEvents(uint32_t nEvents) override;
    void OnLoopEnded() override;

    // The loop's work for the link, each on the loop thread. A step that closes the link returns
    // false.
    // One receive and the frames it completes; bFull says the receive filled its chunk.
    bool ReceiveStep(bool& bFull);
    void SendStep();       // the next queued request, when none awaits its reply
    bool CheckPing();      // the link ends when the box missed its pings
    bool FlushOutput();    // writes what the socket takes of the pending request
    void OnPingTimer();    // the keep-alive
    void OnRefreshTimer(); // the notification refresh
    void OnProbeTimer();   // the probe, when it is due
    // The probe's check one probe interval from now (again: from the newest proof on).
    void ArmProbeTimer();
    // A reply frame came for the request awaited: its send time is the newest proof.
    void NoteAnswered();
    void OnFrameTimer();   // a frame left incomplete too long
    void OnSendTimer();    // a write that made no progress
    void ArmPingCheck();   // the check of the outstanding ping at its deadline
    void ArmFrameTimer();  // the deadline of the frame left in the receive buffer
    void WatchWritable(bool bWant);
    void CancelTimer(CNetEventLoop::TimerId& id);
    // Takes the link off the loop: its descriptor, its timers and the bytes not yet written.
    void StopServing();
    // Closes the link and reports it closed, lost or not.
    void Close(bool bLost);
    // Runs the call on the loop thread that serves the link (at once when on it).
    void RunOnLoop(std::function<void()> call);
    // Runs the call on the loop thread that serves the link, after the current batch of events
    // even when on it.
    void PostToLoop(std::function<void()> call);
    // Milliseconds before the outstanding ping must be checked, or -1.
    int PingCheckWaitMs();
    // Milliseconds before the frame left in the receive buffer is late, or -1 when there is none.
    int PartialFrameWaitMs();
    // The stream from the box is out of step: the link is closed and made again.
    void RemakeOutOfStepLink(const char* why);
};
