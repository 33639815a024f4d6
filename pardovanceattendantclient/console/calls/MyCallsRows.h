// The operator's own calls, one row each, without a window: the other party's id (the row's item
// data), the call's state (ECallState) with its park slot, since when it counts time, the caller id
// of the other party (CallerId), the Communications Manager's identity of the call (its call id)
// and the texts of the call type and duration. The status, name and number columns are rendered
// from the state and the caller id; nothing reads a state or a caller id back from a text. A shadow
// entry of every row's call is kept in a VolatileCallEntriesManager, so that deleting a row writes
// the finished call to the user's call log with the time it started.
//
// Each call has one entry of its own in the call log: a row keeps the row id of the entry it wrote
// (when the link cut it from view, or when it ended) and only ever rewrites that one. Which call a
// row is, is the Communications Manager's word: a row whose call id names a call whose row went
// (cut from view or ended) continues that call's entry from its first start; any other row is a
// call of its own. Nothing here guesses a call from its number, name or times.
//
// The selected call is kept by its party, not by its place: it stays selected while rows come, go
// and change around it, until its own row goes.
#pragma once

#include "CallLogEntry.h"
#include "CallState.h"
#include "RowList.h"
#include "VolatileCallEntriesManager.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class UserDataAccessManager;

class CMyCallsRows
{
public:
    enum EColumn
    {
        ColumnType = 0,
        ColumnName = 1,
        ColumnNumber = 2,
        ColumnDuration = 3,
        ColumnStatus = 4,
        ColumnCount = 5
    };

    using Time = CallLogEntry::Time;

    // The duration base of a call that counts time (Connected, Holding or Queued), in seconds
    // since 1970: since when it runs and the seconds it had when it came (value), and the same for
    // the hold under way (held).
    struct CallSince
    {
        CallSince() = default;
        CallSince(int64_t now, bool held, int value);
        int64_t start = 0;
        int value = 0;
        bool held = false;
        int64_t holdStart = 0;
        int heldValue = 0;
    };

    // Who the other party of a call is, as the console learnt it: the name and the number as
    // received (a caller id, a dialled number, or an extension's name and dial number); either may be
    // empty while it is not known.
    struct CallerId
    {
        CString name;
        CString number;
        bool operator==(const CallerId&) const = default;
    };

    CMyCallsRows();
    ~CMyCallsRows();

    // How a number shows in the number column (the console's own calls group it and show a
    // resource's dial number); by default as received.
    void SetNumberFormat(std::function<CString(const CString&)> format) { m_numberFormat = std::move(format); }

    // The current local time (tests set their own clock).
    void SetClock(std::function<Time()> now) { m_now = std::move(now); }
    // The database the finished calls go to, when one is open (none until it is set).
    using CallLogSource = std::function<std::shared_ptr<UserDataAccessManager>()>;
    void SetCallLog(CallLogSource callLog) { m_callLog = std::move(callLog); }

    // Inserts a row with the call-type text in column 0 and a fresh shadow entry started now.
    int InsertItem(int row, const CString& typeText);
    // Sets a text cell (type, duration) and follows it in the row's shadow entry. The status, name
    // and number columns are no texts of their own: SetCallState, SetCallerId.
    bool SetItemText(int row, int column, const CString& text);
    // A cell's text; the status, name and number columns are rendered from the call's state and
    // caller id.
    CString GetItemText(int row, int column) const;
    // The call's caller id; the name and number columns and the row's shadow entry follow it.
    bool SetCallerId(int row, const CallerId& caller);
    const CallerId& GetCallerId(int row) const;
    // The call's state and park slot (0: not known).
    bool SetCallState(int row, ECallState state, int slot = 0);
    ECallState GetCallState(int row) const;
    int GetParkSlot(int row) const;
    // Since when the row's call counts time: started once (false when the row has one already or
    // there is no such row), null when none.
    bool StartCallTime(int row, const CallSince& since);
    // The call answered: it counts from then on, as the Communications Manager tells it (since),
    // whatever time it counted before (queued, or rung from a queue).
    bool RestartCallTime(int row, const CallSince& since);
    CallSince* GetCallTime(int row);
    const CallSince* GetCallTime(int row) const;
    bool HasCallTimes() const;
    // Since when the Communications Manager says the row's party has been in its call with the
    // operator, as it stands now (seconds since 1970; none: not told). A ringing, connected, held,
    // queued or parked row told so shows that clock (a parked one: its wait in the orbit), whatever
    // its own duration base says.
    using ToldSince = std::function<std::optional<int64_t>(int party)>;
    void SetToldSince(ToldSince told) { m_toldSince = std::move(told); }
    // Forgets the duration base of every call that counts no time now (ringing, parked...).
    void PruneCallTimes();
    // The duration column of every call that counts time, as of now (seconds since 1970); a
    // ringing call shows how long it has rung.
    void RefreshDurations(int64_t now);
    // How the row's call is logged when it ends in the given state, in place of that state's own
    // status: a call the operator sent to voicemail is logged as such, a held call the operator
    // handed on after screening it as connected. An intercom call stays an intercom call. The mark
    // goes with the row, or with ClearEndStatus. A call that was once connected, held or parked was
    // answered: ending ringing elsewhere or in a park slot it was handed on, and is logged as
    // connected, never as missed.
    bool SetEndStatus(int row, ECallState endsIn, int statusBits);
    void ClearEndStatus(int row);
    // The call-log status bits the row's call is logged with if it ends now.
    int GetLogStatus(int row) const;
    // Writes the row's call to the call log and deletes the row.
    bool DeleteItem(int row);
    // Deletes every row without writing the call log (the list is emptied with the model).
    void DeleteAllItems();
    // The calls are cut from view (the PBX link or the Communications Manager went): each is
    // written to the call log as it stands (its own entry, added or rewritten), and remembered with
    // its call id, entry, start, party, state and park slot; then every row is deleted.
    void CutAllItems();

    // The Communications Manager's identity of the row's call; empty while none was told. A row
    // takes its first id here: when that id names a remembered call (cut from view or ended), the
    // row is that call going on: it continues its call-log entry from its first start, counts its
    // time from then, and the remembered call is forgotten. Any other id makes the row a call of its
    // own. False for no row, an empty or over-long id, or a row that has another id already
    // (another call: its row ends first).
    bool SetCallId(int row, const CString& callId);
    // The Communications Manager found that the row's call, which it had shown as a new one, is a
    // remembered call of the row's party that was cut from view (the PBX named the same caller
    // again): the row takes that call's id and goes on as that call, in its entry from its first
    // start; its time starts afresh from the next report (StartCallTime). False, and nothing
    // changes, when no such call is remembered or the row wrote an entry of its own already.
    bool ContinueCutCall(int row, const CString& callId);
    const CString& GetCallId(int row) const;
    // The record of the row's party or of the operator's extension told the row's call (by its
    // id) at some time: a call no record names any more was one told, not one the records have
    // yet to tell. Forgotten when the row takes another call's id.
    void SetCallTold(int row);
    bool IsCallTold(int row) const;
    // Where a row of the call with that id comes in: a call cut from view with the link goes back to
    // its place among the calls cut with it (before those that stood below it, and before any that
    // came since), so that a short return keeps the list's order; any other call comes last.
    int PlaceForCall(const CString& callId) const;
    // The call had run this many seconds when its row came: the row's start, and so its call-log
    // entry's, is that long before the row's insertion.
    bool SetCallAge(int row, int seconds);
    // The call had rung this many seconds when its row came ringing (it rang before the console
    // signed in, or before its row showed): its ring clock runs from then (now - seconds, in seconds
    // since 1970), as every other console times the same ring. False for no such row, a row not
    // ringing, or no seconds.
    bool SetRingAge(int row, int seconds, int64_t now);
    // A park slot is reported holding the party (-1: nothing). When a call this console parked in
    // that slot was cut from view with that party, and no row shows the party, the call is taken
    // back as a row of its own: parked in the slot, of the type it had, without the caller id (the
    // Communications Manager may not know it as the same call), waiting the seconds reported, with a
    // call-log entry of its own beside the one written at the cut; that entry does not count the
    // call as answered (the slot does not tell who parked it last), nor as missed when it rings
    // on its way out of the orbit: it is logged as parked. Should the Communications
    // Manager later give the row the cut call's id, the row continues that call's entry instead. A
    // cut call that had no id (its parker unknown to a restarted Communications Manager) can be
    // given none: when the slot is reported holding the party since before the link's return
    // (sameCall), the row is that call and continues its entry at once. A report of the slot with
    // anything else means the cut call left it: it is not taken back later. The row taken back,
    // or -1.
    int TakeBackParkedCall(int slot, int party, int waitedSeconds, bool sameCall = false);

    int GetItemCount() const { return static_cast<int>(m_rows.size()); }
    int GetItemData(int row) const;
    bool SetItemData(int row, int party);
    // The first row whose item data is the party, -1 when none.
    int FindItemByData(int party) const;

    // Selects the call of the row (-1: none); the row of the selected call, -1 when none.
    void SetSelectedRow(int row);
    int GetSelectedRow() const;
    bool HasSelection() const { return GetSelectedRow() >= 0; }

    void SetObserver(IRowListObserver* observer) { m_pObserver = observer; }

    // The call-log bits of a type text and of a call (its type text and state).
    static int TypeBitsForText(const CString& typeText);
    static int StatusBitsFor(const CString& typeText, ECallState state);
    // "mm:ss" or "hh:mm:ss" (two digits each) to seconds; 0 for any other text.
    static int DurationTextToSeconds(const CString& text);

    const VolatileCallEntriesManager& GetVolatileEntries() const { return m_volatile; }

private:
    // The call-log entry a call wrote: its row id in that database (-1: none).
    struct LogEntry
    {
        std::weak_ptr<UserDataAccessManager> log;
        int rowId = -1;
    };
    // A call whose row went: cut from view with the link, or ended. One with a call id may show
    // again (the link is back, the call comes back to this console); one cut while parked may be
    // taken back from its slot.
    struct GoneCall
    {
        CString callId;
        int party = 0;
        Time start;
        LogEntry entry;
        CString typeText;
        bool answered = false;
        bool answeredOnHoldOnly = false;
        // The slot it was cut from view parked in, while it may be taken back from there; 0: none.
        int parkedIn = 0;
        // Since when it rang, when it was cut from view ringing: the same call shown ringing again
        // rings on from then.
        std::optional<int64_t> rangSince;
        // Since when its row counted the call (seconds since 1970; from its answer, or from as long
        // ago as the Communications Manager said), when it counted it.
        std::optional<int64_t> countedFrom;
        // Its row came as the call found in the park slot this console had parked it in.
        bool foundParked = false;
        // Its place when it was cut from view: the order of the cut rows, top first, over all cuts
        // (0: it ended, it was not cut).
        uint64_t cutOrder = 0;
    };
    struct Row
    {
        // The type and duration texts, and the name and number as rendered from the caller id; the
        // status column stays empty: see state.
        std::array<CString, ColumnCount> texts;
        CallerId caller;
        int party = 0;
        ECallState state = ECallState::None;
        int slot = 0;
        std::optional<CallSince> since;
        // Since when the call rings (seconds since 1970), while it rings.
        std::optional<int64_t> ringingSince;
        // SetEndStatus: the state and the status bits it stands for.
        std::optional<std::pair<ECallState, int>> endStatus;
        // The call was connected, held or parked here once (answered by the extension).
        bool answered = false;
        // answered says only that the call read held, never connected or parked: a call that then
        // reads queued waited in the hold queue and was never answered.
        bool answeredOnHoldOnly = false;
        // The Communications Manager's identity of the call (empty: none told yet).
        CString callId;
        // The record of the row's party or of the operator's extension told this call at some time.
        bool callTold = false;
        // The call-log entry the call wrote, once it wrote one.
        LogEntry entry;
        // A row taken back from its park slot: the cut call it may be, should its first call id say so.
        std::optional<GoneCall> takenBack;
        // The row came as a call found in the park slot this console had parked it in, whoever
        // parked it there last: it rings when an extension takes it from the orbit, which is no
        // call missed here.
        bool foundParked = false;
        // The row goes on as a call cut from view: that call's place then (GoneCall::cutOrder).
        uint64_t cutOrder = 0;
    };
    bool IsValidRow(int row) const { return row >= 0 && row < GetItemCount(); }
    Time Now() const;
    // Writes the row's call to the call log: its own entry rewritten, or a new entry it keeps.
    void WriteCallLog(int row);
    // Remembers the call of a row that goes (cut from view, or ended with a call id).
    void RememberGoneCall(int row, bool cut);
    // The row is the gone call going on: its entry, its first start, its time, its place.
    void ContinueGoneCall(int row, const GoneCall& gone);
    // The row before which a call cut from view in that order goes back (see PlaceForCall).
    int PlaceAfterCut(uint64_t cutOrder) const;

    std::vector<Row> m_rows;
    bool m_bSelected = false;
    int m_nSelectedParty = 0;
    VolatileCallEntriesManager m_volatile;
    std::function<Time()> m_now;
    CallLogSource m_callLog;
    ToldSince m_toldSince;
    // A call id is short: a longer text is no id this console keeps.
    static constexpr int kMaxCallIdLength = 128;
    // The calls whose rows went, oldest first; at most kMaxGoneCalls.
    static constexpr size_t kMaxGoneCalls = 64;
    std::vector<GoneCall> m_goneCalls;
    uint64_t m_nCutSerial = 0;
    std::function<CString(const CString&)> m_numberFormat;
    IRowListObserver* m_pObserver = nullptr;
};
