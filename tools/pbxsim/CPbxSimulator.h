// The PBX simulator: a TCP server on a loopback address that speaks the box's side of the PBX
// protocol for a simulated site (CSimPbx). On every accepted connection it sends the AC event
// "CONNECTED", answers "AC|REDIRECT" and every "AT|" command of the catalogue, and, once events are
// enabled, reports the status of the site as calls change.
//
// Tests drive it through this class; the demo drives the executable through its control socket or
// a scenario file, both in the command language of ExecuteCommand. Everything that may delay or
// break the conversation (reply delays, frames written in pieces, pings left unanswered, a busy
// or redirecting box, dropped or refused connections, raw bytes) can be switched on for a test.
#pragma once

#include "CSimFrame.h"
#include "CSimPbx.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct CPbxSimulatorOptions
{
    std::string address = "127.0.0.1"; // loopback addresses only
    int port = 0;                      // 0: a free port
    int controlPort = -1;              // -1: no control socket; 0: a free port
    bool bSendConnected = true;        // the AC event "CONNECTED" on every accepted connection
    int connectedDelayMs = 0;
    int replyDelayMs = 0;  // every reply and event leaves this much later
    size_t splitBytes = 0; // write frames in pieces of this many bytes (0: whole)
    int splitPauseMs = 2;  // pause between pieces
    // How long a restart keeps the box unreachable (it refuses links while it boots). A real box
    // takes seconds; none comes back within the Communications Manager's same-call bound, so that a
    // restart is never taken for a short drop. Never below kShortestBootMs.
    int bootMs = 3000;
    // A link that enabled events is dropped this long after its full report (-1: never): a box that
    // takes the link and drops it at once, as one that boots again and again.
    int dropAfterEventsMs = -1;
};

// One accepted link of the box, as the box saw it: when the link was accepted, when events were
// enabled on it (the full report went out), when the box last wrote to it, when it received the
// newest request whose answer it wrote, and when it closed and why ("peer": the other side closed
// it; "drop", "restart": the box did). Times are milliseconds since 1970; 0 for what has not
// happened. The gap of a link's return, as the Communications Manager can prove it, is the time
// from the newest request answered on the link before to the full report on this one: the box
// answers in order, so an answer proves that every report written before its request arrived went
// out, while a report held back may be lost with the link.
struct CSimLinkRecord
{
    int number = 0; // the accepted links counted from 1
    int64_t acceptedMs = 0;
    int64_t eventsMs = 0;
    int64_t lastSentMs = 0;
    int64_t answeredMs = 0; // the receipt of the newest request whose answer was written
    int64_t closedMs = 0;
    std::string closedBy;
    std::string Format() const;
};

enum class EAcPolicy
{
    Accept,   // "OK" (or, when another link is already accepted, "REDIRECT" to it)
    Busy,     // "BUSY"
    Redirect, // "REDIRECT <address> <port>"
    Silent,   // no answer
};

class CPbxSimulator
{
public:
    explicit CPbxSimulator(CSimSite site = CSimSite::Default(),
                           CPbxSimulatorOptions options = CPbxSimulatorOptions());
    ~CPbxSimulator();
    CPbxSimulator(const CPbxSimulator&) = delete;
    CPbxSimulator& operator=(const CPbxSimulator&) = delete;

    bool Start(std::string& error);
    void Stop();
    int Port() const { return m_port; }
    int ControlPort() const { return m_controlPort; }

    // ---- Behaviour.
    void SetAnswerPings(bool bAnswer);    // "AT|I3" answered or left without reply
    void SetAnswerCommands(bool bAnswer); // every "AT|" command answered or not
    void SetAcPolicy(EAcPolicy policy, const std::string& address = "", int port = 0);
    void SetReplyDelayMs(int ms);
    // The AC event "CONNECTED" goes out this long after a connection is accepted.
    void SetConnectedDelayMs(int ms);
    void SetSplitWrites(size_t bytes, int pauseMs = 2);
    // Refused connections: the listening socket is closed (and opened again on the same port).
    void SetRefuseConnections(bool bRefuse);
    // How long a restart keeps the box unreachable; at least kShortestBootMs.
    void SetBootMs(int ms);
    // Every link that enables events from now on is dropped this long after its full report (-1:
    // never).
    void SetDropAfterEventsMs(int ms);
    static constexpr int kShortestBootMs = 1500;

    // ---- Driving the site. Each returns false with the reason when the box refuses.
    bool Run(const std::function<bool(CSimPbx&, std::vector<std::string>&, std::string&)>& operation,
             std::string& error);
    bool IncomingCall(int line, const std::string& target, const std::string& number = "",
                      const std::string& name = "");
    bool Answer(int party);
    bool Hangup(int party);
    bool Dial(int extension, const std::string& digits, bool bExternal = false);
    bool Transfer(int extension, const std::string& target);
    bool Park(int extension);
    // Holds the extension's call, or takes it back when it holds one (the "flash" of the phone).
    bool Hold(int extension);
    bool Unpark(int extension, int slot);
    // Ends every call: the site is quiet again.
    void EndAllCalls();
    // The box restarts: every call ends, the link drops, and the box refuses links while it boots
    // (bootMs); then the Communications Manager connects again and enables events as after any
    // loss. A reset request ("AT|!TW~N") restarts it the same way.
    void Restart();
    // True while a restart keeps the box unreachable.
    bool IsBooting();
    // The caller-ID form of incoming calls (SIM_CID_NONE: no caller-ID events at all).
    void SetCallerIdFormat(ESimCallerIdFormat format);
    // Where a change's hold-status report goes beside its status packet (CSimPbx).
    void SetHoldReportOrder(ESimHoldReportOrder order);
    // One line of the control language; the reply is "OK ..." or "ERROR <reason>":
    //   call <line> <dial number or id> [caller number] [caller name...]   a call comes in on a line
    //   answer <party>             hangup <party>            flash|hold <extension> [digit] (see Flash)
    //   clear                      every call ends
    //   dial <extension> <digits>  dialout <extension> <digits> (an outside line)
    //   transfer <extension> <target>   redirect <extension> <target>   pickup <extension> <party>
    //   park <extension>           unpark <extension> <slot>  retrieve <target> <slot>
    //   forward <extension> <target id, 0 clears>   dnd <extension> on|off   register <extension> on|off
    //   event <text>   frame <id> <text>   raw <hex byte> ...   (texts take \r, \n and \xNN)
    //   drop   pings on|off   replies on|off   refuse on|off   delay <ms>   split <bytes> [pause ms]
    //   dropafter <ms>|off         every link that enables events is dropped that long after
    //   boot <ms>                  how long a restart keeps the box unreachable (at least 1500)
    //   ac accept|busy|silent|redirect <address> <port>
    //   callerid none|sdmf|mdmf|cid   the caller-ID form of incoming calls (see CSimCallerId)
    //   again <line> sdmf|mdmf|cid    the caller of the line's call is named again, number only
    //                              (CSimPbx::NameCallerAgain)
    //   holdorder waiting-first|states-first|hold-first   where a change's hold-status report goes
    //                              beside its status packet (ESimHoldReportOrder)
    //   restart                    the box restarts: every call ends, the link drops, and the box
    //                              refuses links while it boots
    //   state <id>                 "OK <raw state> <partner> <flag>"
    //   record [count]             "OK <n>", then one line per call, the last count calls (all that
    //                              are kept without count), oldest first (CSimCallRecord::Format)
    //   links                      "OK <n>", then one line per accepted link (CSimLinkRecord::Format)
    //   sleep <ms>   wait-client [ms]   (scenario files only: wait until a link has enabled events)
    // Blank lines and lines starting with "#" do nothing.
    std::string ExecuteCommand(const std::string& line);
    bool RunScenarioFile(const std::string& path, std::string& error);

    // ---- Raw traffic to the accepted link (or the newest connection when none is accepted).
    void SendEvent(const std::string& text);
    void SendFrame(int id, const std::string& text);
    void SendRaw(const std::string& bytes);
    void DropConnections();
    // The links drop, with what they had not written yet, and then the operation changes the site
    // while no link follows it (its reports go nowhere), before any link can come back.
    bool DropConnectionsThen(const std::function<bool(CSimPbx&, std::vector<std::string>&, std::string&)>& operation,
                             std::string& error);

    // ---- Inspection.
    std::vector<CSimFrame> ReceivedFrames();
    std::vector<std::string> ReceivedCommands(); // texts of the AT and AC frames, in order
    int CountReceived(const std::string& text);
    // Called on the simulator's thread for every frame as it arrives (the time it was read), for
    // benchmarks that time the way of a command; keep it short.
    using FrameObserver = std::function<void(const CSimFrame&, std::chrono::steady_clock::time_point)>;
    void SetFrameObserver(FrameObserver observer);
    // Requests that arrived while the previous request on that connection was still unanswered.
    int ProtocolViolations();
    int ConnectionCount();   // connections accepted so far
    bool HasAcceptedLink();  // a connection whose "AC|REDIRECT" was answered "OK" is open
    bool IsConnectionOpen(); // any connection is open
    // The box's record of its calls, oldest first (the last count when count is not 0), and of its
    // accepted links (the last kMaxLinkRecords).
    std::vector<CSimCallRecord> CallRecords(size_t count = 0);
    std::vector<CSimLinkRecord> LinkRecords();
    static constexpr size_t kMaxLinkRecords = 1000;
    CSimEntityState StateOf(int url);
    int ParkedAt(int slot);
    std::map<int, CSimHoldQueue> HoldQueues();
    bool EventsEnabled();
    // Waits until the condition holds (polled); false on time-out.
    static bool WaitUntil(const std::function<bool()>& condition, int timeoutMs);

private:
    struct Output
    {
        std::string bytes;
        std::chrono::steady_clock::time_point due;
        bool bAnswer = false; // answers the request that was outstanding
        bool bClose = false;  // close the connection after it
        int64_t requestMs = 0; // with bAnswer: when the request it answers arrived (CSimLinkRecord)
    };
    struct Session
    {
        int fd = -1;
        std::string peer;
        CSimFrameReader reader;
        std::deque<Output> out;
        bool bAccepted = false;
        int linkNumber = 0; // its CSimLinkRecord once accepted
        std::string closedBy = "peer";
        int acPort = -1;
        int outstanding = 0;
        bool bClosing = false;
    };
    struct ControlClient
    {
        int fd = -1;
        std::string input;
    };

    void IoThread();
    bool OpenListener(std::string& error);
    void CloseListener();
    void AcceptSession();
    void AcceptControl();
    void ReadSession(const std::shared_ptr<Session>& session);
    void ReadControl(ControlClient& client);
    void HandleFrame(const std::shared_ptr<Session>& session, const CSimFrame& frame);
    // Queues a frame (cut in pieces when asked) after everything already queued.
    void Enqueue(Session& session, int id, const std::string& text, bool bAnswer, bool bClose = false,
                 int64_t requestMs = 0);
    // The restart's boot: every call ended, the links drop, the box refuses links until it is up.
    void BootLocked(const std::string& reason);
    bool IsBootingLocked() const;
    void EnqueueRaw(Session& session, const std::string& bytes);
    void FlushDue(Session& session);
    void CloseSession(Session& session);
    std::shared_ptr<Session> Target();
    void SendEventsLocked(const std::vector<std::string>& events);
    // The record of the session's link (null when it was never accepted or is no longer kept).
    CSimLinkRecord* LinkOf(const Session& session);
    void ShutdownSessions(const std::string& reason);
    int NextDueMs();
    void Wake();

    CSimPbx m_pbx;
    CPbxSimulatorOptions m_options;
    std::mutex m_mutex; // guards the model, the sessions and the records
    std::vector<std::shared_ptr<Session>> m_sessions;
    std::vector<ControlClient> m_controls;
    std::vector<CSimFrame> m_received;
    FrameObserver m_frameObserver;
    std::deque<CSimLinkRecord> m_links;
    int m_violations = 0;
    int m_connections = 0;
    bool m_bAnswerPings = true;
    bool m_bAnswerCommands = true;
    EAcPolicy m_acPolicy = EAcPolicy::Accept;
    std::string m_redirectAddress;
    int m_redirectPort = 0;
    bool m_bRefuse = false;
    std::chrono::steady_clock::time_point m_bootUntil{};

    int m_listenFd = -1;
    int m_controlFd = -1;
    int m_wakeFd = -1;
    int m_port = 0;
    int m_controlPort = -1;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};
