// The operator's own calls, one row each, without a window: the other party's id (the row's item
// data), the call's state (ECallState) with its park slot, since when it counts time, the caller id
// of the other party (CallerId) and the texts of the call type and duration. The status, name and
// number columns are rendered from the state and the caller id; nothing reads a state or a caller
// id back from a text. A shadow entry of every row's call is kept in a VolatileCallEntriesManager,
// so that deleting a row writes the finished call to the user's call log with the time it started.
//
// The selected call is kept by its party, not by its place: it stays selected while rows come, go
// and change around it, until its own row goes.
#pragma once

#include "CallLogEntry.h"
#include "CallState.h"
#include "RowList.h"
#include "VolatileCallEntriesManager.h"

#include <array>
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
    CallSince* GetCallTime(int row);
    const CallSince* GetCallTime(int row) const;
    bool HasCallTimes() const;
    // Forgets the duration base of every call that counts no time now (ringing, parked...).
    void PruneCallTimes();
    // The duration column of every call that counts time, as of now (seconds since 1970); a parked
    // call shows none.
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
    // written to the call log as it stands, and remembered with its start and caller id, then
    // every row is deleted.
    void CutAllItems();
    // The first row of a party whose call was cut from view, once its first report (state and
    // caller id) is in: it may be the cut call shown again (the link is back), or another call
    // that the same party took meanwhile. It is the cut call only when it is answered and the
    // caller id now reported for it has the cut call's number; then it continues the call logged
    // at the cut, from its start, and takes the name it does not know yet. An answered row without
    // a number waits for one (SetCallerId); one with another number, or not answered, is a call
    // of its own. Each cut call is tried with one row.
    void ContinueCutCall(int row);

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
    struct CutCall
    {
        int party = 0;
        Time when;
        CallerId caller;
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
        // SetEndStatus: the state and the status bits it stands for.
        std::optional<std::pair<ECallState, int>> endStatus;
        // The cut call the row continues once its caller id names the cut call's number.
        std::optional<CutCall> cutCall;
        // The call was connected, held or parked here once.
        bool answered = false;
    };
    bool IsValidRow(int row) const { return row >= 0 && row < GetItemCount(); }
    Time Now() const;
    void WriteCallLog(int row);
    // Continues the row's cut call when the row's caller id names its number; forgets it when the
    // row names another number or is no longer answered.
    void TryContinueCutCall(int row);

    std::vector<Row> m_rows;
    bool m_bSelected = false;
    int m_nSelectedParty = 0;
    VolatileCallEntriesManager m_volatile;
    std::function<Time()> m_now;
    CallLogSource m_callLog;
    // The calls last cut from view, oldest first; at most kMaxCutCalls.
    static constexpr size_t kMaxCutCalls = 64;
    std::vector<CutCall> m_cutCalls;
    std::function<CString(const CString&)> m_numberFormat;
    IRowListObserver* m_pObserver = nullptr;
};
