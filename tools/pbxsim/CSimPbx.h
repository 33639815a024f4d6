// The simulated PBX's state: its site, the calls between parties, and the replies and events the
// box gives. Not thread-safe by itself: CPbxSimulator serialises every call under its lock.
//
// Status events report every entity whose state changed, in the "STATUS=" packet form: per entity
// four 16-bit words (source entity, entity state, destination entity, flag and raw state), each
// written as four hexadecimal characters, low byte first.
#pragma once

#include "CSimCallRecord.h"
#include "CSimSite.h"

#include <map>
#include <string>
#include <vector>

// Where the hold-status report of a change goes beside its status packet. The box's protocol
// leaves the order open, so a peer must take any of them.
enum ESimHoldReportOrder
{
    // A party that starts waiting (held or parked) is in its queue or slot before the parties'
    // new states are told; a queue or slot that empties is told after them.
    SIM_HOLD_WAITING_FIRST,
    SIM_HOLD_STATES_FIRST, // the status packet always first
    SIM_HOLD_REPORT_FIRST, // the hold-status report always first
};

// The raw states the box reports for an entity.
enum SimRawState
{
    SIM_IDLE = 0,
    SIM_OFFHOOK = 2,
    SIM_DIALLING = 4, // an extension waiting for the called party to answer
    SIM_RINGING = 5,
    SIM_HOLDING = 6,
    SIM_CONNECTED = 7,
    SIM_VOICEMAIL = 9,
    SIM_PARKED = 10,
    SIM_NOT_REGISTERED = 14,
    SIM_NOT_ACTIVE = 15,
};

struct CSimEntityState
{
    int raw = SIM_IDLE;
    int partner = 0;   // ResourceURL of the other party, 0 for none
    bool flag = false; // lines: inbound call; extensions: do not disturb
    bool operator==(const CSimEntityState&) const = default;
};

struct CSimCall
{
    enum Phase
    {
        Ringing,
        Connected,
        Held,
        Parked,
        VoiceMail,
        Queued, // waits in the hold queue of a busy extension until it is free
    };
    int id = 0;
    int caller = 0;           // the calling party (a line for incoming calls)
    std::vector<int> ringing; // parties ringing for the call
    int answerer = 0;         // the party talking to the caller
    Phase phase = Ringing;
    bool inbound = false; // a call that came in on a line
    int heldBy = 0;
    int parkSlot = 0;
    int parkedBy = 0; // the extension that parked it
    int mailbox = 0;
    int queuedAt = 0;         // the extension whose hold queue the call waits in
    std::string callerNumber; // caller ID of an incoming call
    std::string callerName;
};

// One party in an extension's hold queue: held by the extension ("-H") or waiting for it ("-Q").
struct CSimHeldParty
{
    int party = 0;
    bool queued = false;
    bool operator==(const CSimHeldParty&) const = default;
};
typedef std::vector<CSimHeldParty> CSimHoldQueue;

class CSimPbx
{
public:
    explicit CSimPbx(CSimSite site);

    const CSimSite& Site() const { return m_site; }

    // ---- Replies to the Communications Manager's commands.
    struct Reply
    {
        bool bAnswer = true;             // false: the box gives no reply frame (reset)
        std::string text;                // the reply frame's text
        std::vector<std::string> events; // event frames that follow the reply
        bool bReset = false;             // the box restarts: the link drops
    };
    Reply HandleATCommand(const std::string& command);

    std::string BannerReply() const;
    std::string ProtocolVersionReply() const;
    std::string EnumerationReply() const;
    std::string NotificationRefreshReply() const;
    std::string ResourceListReply() const;

    // ---- What happens at the site. Each returns false with a reason when the box refuses, and
    // appends the events it causes (only while events are enabled).
    bool IncomingCall(int line, const std::string& target, const std::string& number, const std::string& name,
                      std::vector<std::string>& events, std::string& error);
    bool Answer(int party, std::vector<std::string>& events, std::string& error);
    // The box names the caller of the line's call in progress again, with the number only (in the
    // single-message form, or the CID form): written with the country code 1 where the caller's
    // number has ten digits, as some networks send it a second time.
    bool NameCallerAgain(int line, ESimCallerIdFormat format, std::vector<std::string>& events,
                         std::string& error);
    bool Hangup(int party, std::vector<std::string>& events, std::string& error);
    // Dials from the extension; it may hold one call while it dials another. Besides numbers the
    // box knows feature codes: "*84" and an extension's number pages that extension over its
    // intercom (it answers at once), "*85" and a ring group's number pages the group, "*0" the
    // overhead speakers, "*510" parks the call the extension holds, and "*" and an extension's
    // or a mailbox's number leaves a message in that mailbox.
    bool Dial(int extension, const std::string& digits, bool bExternal, std::vector<std::string>& events,
              std::string& error);
    bool Transfer(int extension, const std::string& target, bool bExternal, std::vector<std::string>& events,
                  std::string& error);
    bool Park(int extension, std::vector<std::string>& events, std::string& error);
    bool TransferParked(int target, int slot, std::vector<std::string>& events, std::string& error);
    bool Unpark(int extension, int slot, std::vector<std::string>& events, std::string& error);
    // Takes the party's call to the extension: a call ringing the party, a call the extension
    // holds with the party, or the party's parked call.
    bool Pickup(int extension, int party, std::vector<std::string>& events, std::string& error);
    // Sends the call ringing the party on to the target; for a line, the call coming in on it.
    bool Redirect(int extension, const std::string& target, std::vector<std::string>& events,
                  std::string& error);
    bool Forward(int source, int target, std::string& error);
    // The flash of the extension's phone. A plain flash (digit 0, and the digits the box gives no
    // meaning of its own) holds the call it talks on, or takes back the call it holds when it talks
    // on none. With a call held and another one going: 4 joins the two other parties and leaves
    // the extension out (a transfer completed), 5 ends the other call and takes the held one back.
    // The box has no 3-way conference here: 6 is refused.
    bool Flash(int extension, int digit, std::vector<std::string>& events, std::string& error);
    bool Flash(int extension, std::vector<std::string>& events, std::string& error)
    {
        return Flash(extension, 0, events, error);
    }
    bool SetDnd(int extension, bool bOn, std::vector<std::string>& events, std::string& error);
    bool SetRegistered(int extension, bool bRegistered, std::vector<std::string>& events, std::string& error);
    // Every call ends (the site is quiet again).
    void EndAllCalls(std::vector<std::string>& events);
    // The box restarts: every call ends, events are disabled.
    void Reset();
    // The caller-ID form of incoming calls (and whether calls placed on lines are announced).
    void SetCallerIdFormat(ESimCallerIdFormat format) { m_site.m_callerIdFormat = format; }
    // Where the hold-status report of a change goes beside its status packet (waiting-first by
    // default).
    void SetHoldReportOrder(ESimHoldReportOrder order) { m_holdReportOrder = order; }

    // The full report sent when events are enabled: one status packet and one hold-status report
    // per present unit.
    std::vector<std::string> FullReport() const;
    bool EventsEnabled() const { return m_bEventsEnabled; }
    void SetEventsEnabled(bool bEnabled) { m_bEventsEnabled = bEnabled; }

    // ---- Inspection.
    CSimEntityState StateOf(int url) const;
    int ParkedAt(int slot) const; // the parked party, 0 when the slot is free
    // The hold queue of every extension that has one, in call order.
    std::map<int, CSimHoldQueue> HoldQueues() const;
    std::vector<CSimCall> Calls() const;
    // The box's own record of its calls (CSimCallRecord.h).
    const CSimCallRecords& CallRecords() const { return m_records; }
    CSimCallRecords& CallRecords() { return m_records; }

    // ---- Packet building, shared with tests.
    static int EntityWord(int url);
    static std::string WordHex(int word);
    static std::string StatusEvent(const std::vector<std::pair<int, CSimEntityState>>& entries);

private:
    std::map<int, CSimEntityState> ComputeStates() const;
    // Publishes what changed since the last publication.
    void Publish(std::vector<std::string>& events);
    // The report of a unit: its park slots (first unit only) and the hold queues of its
    // extensions that have one.
    std::string HoldStatusEvent(int unit) const;
    // A report with the park slots when withParks, and the given hold queues of the unit's
    // extensions ("E" for an empty one).
    std::string HoldStatusEvent(int unit, bool withParks, const std::map<int, CSimHoldQueue>& queues) const;
    // Queued calls whose extension is free start ringing it.
    void ServeQueuedCalls();
    // The busy extension a call to the target waits for, 0 when it cannot wait.
    int QueueTarget(const std::string& target) const;
    // Appends the caller-ID event of a call placed on a line.
    void AnnounceOutgoing(int line, const std::string& digits, std::vector<std::string>& events) const;
    // The parties a dialled text rings (forwarding applied); empty when it names nothing that rings.
    std::vector<int> Resolve(const std::string& target, int& mailbox) const;
    int FindIdleLine() const;
    // The call of the party: the one it talks or rings on, else one it holds.
    CSimCall* CallOf(int party);
    // The call the party talks, dials or rings on (not one it holds), and the call it holds.
    CSimCall* ActiveCallOf(int party);
    CSimCall* HeldCallOf(int party);
    bool IsBusy(int party) const;
    // The mailbox a "*" and a number leaves a message in (an extension's or a general mailbox's
    // id), 0 when the number names neither.
    int MailboxFor(const std::string& number) const;
    // Parks the call; false when every slot is taken.
    bool ParkCall(CSimCall& call, int extension, std::string& error);
    // A feature code dialled by the extension; handled is false for a text that is none.
    bool DialFeature(int extension, const std::string& digits, bool& handled, std::vector<std::string>& events,
                     std::string& error);
    void EndCall(int callId);
    int PartnerIn(const CSimCall& call, int party) const;

    CSimSite m_site;
    bool m_bEventsEnabled = false;
    ESimHoldReportOrder m_holdReportOrder = SIM_HOLD_WAITING_FIRST;
    int m_nextCallId = 1;
    std::map<int, CSimCall> m_calls;
    std::map<int, bool> m_dnd;
    std::map<int, bool> m_unregistered;
    std::map<int, int> m_forward;
    std::map<int, CSimEntityState> m_published;
    std::map<int, int> m_publishedParks;
    std::map<int, CSimHoldQueue> m_publishedHoldQueues;
    CSimCallRecords m_records;
};
