#include "MyCallsRows.h"

#include "ConsoleVocabulary.h"
#include "Logger.h"
#include "NumberingPlan.h"
#include "UserDataAccessManager.h"

#include <boost/date_time/c_local_time_adjustor.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>

CMyCallsRows::CMyCallsRows() = default;

CMyCallsRows::~CMyCallsRows() = default;

CMyCallsRows::Time CMyCallsRows::Now() const
{
    if (m_now)
        return m_now();
    return boost::posix_time::second_clock::local_time();
}

int CMyCallsRows::TypeBitsForText(const CString& typeText)
{
    return CallLogTypeForText(typeText.str());
}

int CMyCallsRows::StatusBitsFor(const CString& typeText, ECallState state)
{
    return CallLogStatusFor(typeText == "Intercom", state);
}

int CMyCallsRows::DurationTextToSeconds(const CString& text)
{
    return CallDurationTextToSeconds(text.str());
}

int CMyCallsRows::InsertItem(int row, const CString& typeText)
{
    PV_TRACE("CMyCallsRows::InsertItem");
    if (row < 0 || row > GetItemCount())
        row = GetItemCount();
    VolatileCallEntry entry(Now());
    entry.setType(TypeBitsForText(typeText));
    m_volatile.insertEntry(row, entry);
    Row fresh;
    fresh.texts[ColumnType] = typeText;
    // Until the call's party is known, the row says so.
    fresh.texts[ColumnName] = kUnknownCaller;
    m_rows.insert(m_rows.begin() + row, fresh);
    if (m_pObserver)
        m_pObserver->OnRowInserted(row);
    return row;
}

bool CMyCallsRows::SetItemText(int row, int column, const CString& text)
{
    if (!IsValidRow(row) || column < 0 || column >= ColumnCount)
        return false;
    Row& cells = m_rows[row];
    switch (column)
    {
    case ColumnType:
        m_volatile.setTypeForEntry(TypeBitsForText(text), row);
        break;
    case ColumnName:
    case ColumnNumber:
        PV_LOG_ERR << "the name and number of an own call are its caller id, not texts";
        return false;
    case ColumnDuration:
        break;
    case ColumnStatus:
        PV_LOG_ERR << "the status of an own call is its state, not a text";
        return false;
    }
    if (cells.texts[column] == text)
        return true;
    cells.texts[column] = text;
    if (m_pObserver)
        m_pObserver->OnRowChanged(row);
    return true;
}

CString CMyCallsRows::GetItemText(int row, int column) const
{
    if (!IsValidRow(row) || column < 0 || column >= ColumnCount)
        return CString();
    if (column == ColumnStatus)
        return CallStateText(m_rows[row].state, m_rows[row].slot);
    return m_rows[row].texts[column];
}

bool CMyCallsRows::SetCallState(int row, ECallState state, int slot)
{
    if (!IsValidRow(row))
        return false;
    Row& call = m_rows[row];
    m_volatile.setStatusForEntry(StatusBitsFor(call.texts[ColumnType], state), row);
    if (state != ECallState::Parked)
        slot = 0;
    // The extension answered a call it talked on or parked (a call that comes to read parked; one
    // that reads parked again is as answered as it was). A call first read as held may be one
    // that waits in the hold queue unanswered (the queue's report that says so may come after the
    // call's): it counts as answered only until it reads queued.
    if (state == ECallState::Connected || (state == ECallState::Parked && call.state != ECallState::Parked))
    {
        call.answered = true;
        call.answeredOnHoldOnly = false;
    }
    else if (state == ECallState::Holding && !call.answered)
        call.answered = call.answeredOnHoldOnly = true;
    else if (state == ECallState::Queued && call.answeredOnHoldOnly)
        call.answered = call.answeredOnHoldOnly = false;
    if (call.state == state && call.slot == slot)
        return true;
    call.state = state;
    call.slot = slot;
    if (m_pObserver)
        m_pObserver->OnRowChanged(row);
    return true;
}

bool CMyCallsRows::SetCallerId(int row, const CallerId& caller)
{
    if (!IsValidRow(row))
        return false;
    Row& call = m_rows[row];
    const SCallerWords words = CallerWords(caller.name, caller.number);
    const CString& name = words.name;
    const CString number = m_numberFormat ? m_numberFormat(words.number) : words.number;
    m_volatile.setNameForEntry(name.str(), row);
    m_volatile.setNumberForEntry(number.str(), row);
    if (call.caller != caller || call.texts[ColumnName] != name || call.texts[ColumnNumber] != number)
    {
        call.caller = caller;
        call.texts[ColumnName] = name;
        call.texts[ColumnNumber] = number;
        if (m_pObserver)
            m_pObserver->OnRowChanged(row);
    }
    return true;
}

const CMyCallsRows::CallerId& CMyCallsRows::GetCallerId(int row) const
{
    static const CallerId none;
    return IsValidRow(row) ? m_rows[row].caller : none;
}

ECallState CMyCallsRows::GetCallState(int row) const
{
    return IsValidRow(row) ? m_rows[row].state : ECallState::None;
}

CMyCallsRows::CallSince::CallSince(int64_t now, bool bHeld, int nValue)
    : start(now), value(nValue), held(bHeld), holdStart(bHeld ? now : 0), heldValue(bHeld ? nValue : 0)
{
}

bool CMyCallsRows::StartCallTime(int row, const CallSince& since)
{
    if (!IsValidRow(row) || m_rows[row].since)
        return false;
    m_rows[row].since = since;
    return true;
}

bool CMyCallsRows::RestartCallTime(int row, const CallSince& since)
{
    if (!IsValidRow(row))
        return false;
    m_rows[row].since = since;
    return true;
}

CMyCallsRows::CallSince* CMyCallsRows::GetCallTime(int row)
{
    return IsValidRow(row) && m_rows[row].since ? &*m_rows[row].since : nullptr;
}

const CMyCallsRows::CallSince* CMyCallsRows::GetCallTime(int row) const
{
    return IsValidRow(row) && m_rows[row].since ? &*m_rows[row].since : nullptr;
}

bool CMyCallsRows::HasCallTimes() const
{
    for (const Row& row : m_rows)
        if (row.since)
            return true;
    return false;
}

void CMyCallsRows::PruneCallTimes()
{
    for (Row& row : m_rows)
        if (!CallStateCountsTime(row.state))
            row.since.reset();
}

int CMyCallsRows::GetParkSlot(int row) const
{
    return IsValidRow(row) ? m_rows[row].slot : 0;
}

bool CMyCallsRows::SetEndStatus(int row, ECallState endsIn, int statusBits)
{
    if (!IsValidRow(row))
        return false;
    m_rows[row].endStatus = std::make_pair(endsIn, statusBits);
    return true;
}

void CMyCallsRows::ClearEndStatus(int row)
{
    if (IsValidRow(row))
        m_rows[row].endStatus.reset();
}

int CMyCallsRows::GetLogStatus(int row) const
{
    if (!IsValidRow(row))
        return CallLogStatusOther;
    const Row& call = m_rows[row];
    const int status = StatusBitsFor(call.texts[ColumnType], call.state);
    if (status != CallLogStatusIntercom && call.endStatus && call.endStatus->first == call.state)
        return call.endStatus->second;
    if (status != CallLogStatusIntercom && call.answered &&
        (call.state == ECallState::Ringing || call.state == ECallState::Parked))
        return CallLogStatusConnected;
    if (status == CallLogStatusIntercom)
        return status;
    // Every entry reads one of the statuses the Call Logs window filters by. A call that ends
    // held was answered here (connected), unless it only ever read held: then it may have waited
    // in the hold queue unanswered, and is logged as a call that waited (queued).
    if (call.state == ECallState::Holding)
        return call.answered && !call.answeredOnHoldOnly ? CallLogStatusConnected : CallLogStatusQueued;
    // A call found parked in its slot, not known as answered here (the slot does not tell who
    // parked it last), waited in the orbit: neither answered nor missed here, it is logged as a
    // call that waited; so is one that rings as it is taken from the orbit (the extension taking
    // it answers).
    if (call.state == ECallState::Parked || (call.foundParked && call.state == ECallState::Ringing))
        return CallLogStatusQueued;
    // A state that tells the log nothing (no report yet, unknown): answered here or missed.
    if (status == CallLogStatusOther)
        return call.answered ? CallLogStatusConnected : CallLogStatusMissed;
    return status;
}

void CMyCallsRows::WriteCallLog(int row)
{
    PV_TRACE("CMyCallsRows::WriteCallLog");
    Row& call = m_rows[row];
    Time end = Now();
    Time start = end;
    VolatileCallEntry current;
    if (m_volatile.getCurrentEntry(row, current) && !current.getWhen().is_not_a_date_time())
        start = current.getWhen();
    else
        PV_LOG_ERR << "did not find volatile entry for " << row << " defaulting to now";

    CallLogEntry entry(TypeBitsForText(call.texts[ColumnType]), GetLogStatus(row), call.texts[ColumnName].str(),
                       call.texts[ColumnNumber].str(), start, end);
    std::shared_ptr<UserDataAccessManager> callLog = m_callLog ? m_callLog() : nullptr;
    if (!callLog || !callLog->HasDatabase())
    {
        PV_LOG << "no call log open; the call with " << call.texts[ColumnNumber] << " is not logged";
        return;
    }
    // The call's own entry, written at a cut or by the row it continues, and no other: in the
    // database it was written to (another user's log has other rows).
    if (call.entry.rowId != -1 && call.entry.log.lock() == callLog)
    {
        entry.setRowId(call.entry.rowId);
        if (!callLog->updateCallLogEntry(entry))
            PV_LOG_ERR << "the call-log entry " << call.entry.rowId << " of the call with " << call.party
                       << " was not rewritten";
        return;
    }
    int rowId = -1;
    if (callLog->addCallLogEntry(entry, &rowId))
        call.entry = LogEntry{callLog, rowId};
}

void CMyCallsRows::RememberGoneCall(int row, bool cut)
{
    const Row& call = m_rows[row];
    GoneCall gone;
    gone.callId = call.callId;
    gone.party = call.party;
    gone.entry = call.entry;
    gone.typeText = call.texts[ColumnType];
    gone.answered = call.answered;
    gone.answeredOnHoldOnly = call.answeredOnHoldOnly;
    gone.foundParked = call.foundParked;
    gone.parkedIn = cut && call.state == ECallState::Parked && IsValidParkSlot(call.slot) ? call.slot : 0;
    if (cut)
        gone.cutOrder = ++m_nCutSerial;
    if (cut && call.state == ECallState::Ringing)
        gone.rangSince = call.ringingSince;
    if (call.since)
        gone.countedFrom = call.since->start - call.since->value;
    VolatileCallEntry current;
    if (m_volatile.getCurrentEntry(row, current))
        gone.start = current.getWhen();
    // A party has one call at a time: a call of the party remembered without an id went before.
    std::erase_if(m_goneCalls,
                  [&gone](const GoneCall& kept)
                  {
                      return gone.callId.IsEmpty() ? kept.callId.IsEmpty() && kept.party == gone.party
                                                   : kept.callId == gone.callId;
                  });
    m_goneCalls.push_back(std::move(gone));
    if (m_goneCalls.size() > kMaxGoneCalls)
        m_goneCalls.erase(m_goneCalls.begin(), m_goneCalls.end() - static_cast<ptrdiff_t>(kMaxGoneCalls));
}

bool CMyCallsRows::DeleteItem(int row)
{
    PV_TRACE("CMyCallsRows::DeleteItem");
    if (!IsValidRow(row))
        return false;
    WriteCallLog(row);
    // A call with an id may come back to this console (transferred back, taken out of a mailbox):
    // it goes on in the same entry.
    if (const CString callId = m_rows[row].callId; !callId.IsEmpty())
    {
        RememberGoneCall(row, false);
        // It may have come back already: another party took it on (out of the orbit, say) while
        // this row stayed, held. That row, with no entry yet, goes on in this one's.
        for (int other = 0; other < GetItemCount(); ++other)
        {
            if (other == row || m_rows[other].callId != callId || m_rows[other].entry.rowId != -1)
                continue;
            const GoneCall gone = m_goneCalls.back();
            m_goneCalls.pop_back();
            ContinueGoneCall(other, gone);
            break;
        }
    }
    m_volatile.moveCurrentToPrevious(row);
    m_volatile.removeEntry(row);
    const int party = m_rows[row].party;
    m_rows.erase(m_rows.begin() + row);
    // The selected call ended: nothing is selected any more.
    if (m_bSelected && m_nSelectedParty == party && FindItemByData(party) < 0)
        m_bSelected = false;
    if (m_pObserver)
        m_pObserver->OnRowRemoved(row);
    return true;
}

void CMyCallsRows::CutAllItems()
{
    PV_TRACE("CMyCallsRows::CutAllItems");
    for (int row = 0; row < GetItemCount(); ++row)
    {
        WriteCallLog(row);
        RememberGoneCall(row, true);
    }
    DeleteAllItems();
}

bool CMyCallsRows::SetCallId(int row, const CString& callId)
{
    if (!IsValidRow(row) || callId.IsEmpty())
        return false;
    if (callId.GetLength() > kMaxCallIdLength)
    {
        PV_LOG_ERR << "a call id of " << callId.GetLength() << " characters is not taken";
        return false;
    }
    Row& call = m_rows[row];
    if (call.callId == callId)
        return true;
    if (!call.callId.IsEmpty())
    {
        PV_LOG_ERR << "the row of " << call.party << " carries the call " << call.callId << ", not " << callId;
        return false;
    }
    call.callId = callId;
    std::optional<GoneCall> earlier = std::exchange(call.takenBack, std::nullopt);
    if (earlier && earlier->callId != callId)
        earlier.reset();
    auto gone = std::find_if(m_goneCalls.begin(), m_goneCalls.end(),
                             [&callId](const GoneCall& kept) { return kept.callId == callId; });
    if (gone != m_goneCalls.end())
    {
        earlier = *gone;
        m_goneCalls.erase(gone);
    }
    if (earlier)
        ContinueGoneCall(row, *earlier);
    return true;
}

bool CMyCallsRows::ContinueCutCall(int row, const CString& callId)
{
    if (!IsValidRow(row) || callId.IsEmpty() || m_rows[row].entry.rowId != -1)
        return false;
    Row& call = m_rows[row];
    auto gone = std::find_if(m_goneCalls.begin(), m_goneCalls.end(), [&](const GoneCall& kept)
                             { return kept.callId == callId && kept.party == call.party; });
    if (gone == m_goneCalls.end())
        return false;
    PV_LOG << "the call " << call.callId << " with " << call.party << " is the call " << callId << " cut before";
    const GoneCall earlier = *gone;
    m_goneCalls.erase(gone);
    call.callId = callId;
    call.callTold = false;
    call.takenBack.reset();
    ContinueGoneCall(row, earlier);
    // The entry goes on from when the call came; the window's time is the call's as the
    // Communications Manager tells it with the call's identity (from its answer), not this row's.
    call.since.reset();
    return true;
}

void CMyCallsRows::SetCallTold(int row)
{
    if (IsValidRow(row) && !m_rows[row].callId.IsEmpty())
        m_rows[row].callTold = true;
}

bool CMyCallsRows::IsCallTold(int row) const
{
    return IsValidRow(row) && m_rows[row].callTold;
}

int CMyCallsRows::PlaceForCall(const CString& callId) const
{
    if (callId.IsEmpty())
        return GetItemCount();
    auto gone = std::find_if(m_goneCalls.begin(), m_goneCalls.end(),
                             [&callId](const GoneCall& kept) { return kept.callId == callId; });
    return gone == m_goneCalls.end() ? GetItemCount() : PlaceAfterCut(gone->cutOrder);
}

int CMyCallsRows::PlaceAfterCut(uint64_t cutOrder) const
{
    if (cutOrder == 0)
        return GetItemCount();
    // Before the first row that was cut after it, or that came anew since.
    for (int row = 0; row < GetItemCount(); ++row)
        if (m_rows[row].cutOrder == 0 || m_rows[row].cutOrder > cutOrder)
            return row;
    return GetItemCount();
}

const CString& CMyCallsRows::GetCallId(int row) const
{
    static const CString none;
    return IsValidRow(row) ? m_rows[row].callId : none;
}

void CMyCallsRows::ContinueGoneCall(int row, const GoneCall& gone)
{
    Row& call = m_rows[row];
    PV_LOG << "the call " << gone.callId << " with " << gone.party << " goes on in the call-log entry "
           << gone.entry.rowId;
    call.cutOrder = gone.cutOrder;
    call.entry = gone.entry;
    if (gone.answered && (!call.answered || call.answeredOnHoldOnly))
        call.answeredOnHoldOnly = gone.answeredOnHoldOnly;
    call.answered = call.answered || gone.answered;
    // A call found parked here and handed on from the orbit was parked here, not missed, should it
    // ring here again.
    call.foundParked = call.foundParked || gone.foundParked;
    // Still ringing: the ring goes on from when it began here, not from when the link came back.
    if (call.state == ECallState::Ringing && gone.rangSince &&
        (!call.ringingSince || *gone.rangSince < *call.ringingSince))
        call.ringingSince = gone.rangSince;
    // The window counts the call from when its row first counted it (its answer, not the ring
    // before it), where that is earlier than what the new row was told.
    if (call.since && gone.countedFrom)
    {
        const int64_t countedFrom = call.since->start - call.since->value;
        if (*gone.countedFrom < countedFrom)
            call.since->value += static_cast<int>(countedFrom - *gone.countedFrom);
    }
    // The log keeps the call from its first start.
    if (!gone.start.is_not_a_date_time())
        m_volatile.setWhenForEntry(gone.start, row);
}

bool CMyCallsRows::SetCallAge(int row, int seconds)
{
    if (!IsValidRow(row) || seconds <= 0)
        return false;
    VolatileCallEntry current;
    if (!m_volatile.getCurrentEntry(row, current) || current.getWhen().is_not_a_date_time())
        return false;
    m_volatile.setWhenForEntry(current.getWhen() - boost::posix_time::seconds(seconds), row);
    return true;
}

bool CMyCallsRows::SetRingAge(int row, int seconds, int64_t now)
{
    if (!IsValidRow(row) || seconds <= 0 || m_rows[row].state != ECallState::Ringing)
        return false;
    std::optional<int64_t>& ringing = m_rows[row].ringingSince;
    const int64_t since = now - seconds;
    if (!ringing || since < *ringing)
        ringing = since;
    return true;
}

int CMyCallsRows::TakeBackParkedCall(int slot, int party, int waitedSeconds, bool sameCall)
{
    if (!IsValidParkSlot(slot))
        return -1;
    std::optional<GoneCall> parked;
    for (GoneCall& gone : m_goneCalls)
    {
        if (gone.parkedIn != slot)
            continue;
        // The slot's first report after the cut tells whether the call is still there.
        gone.parkedIn = 0;
        if (gone.party == party && !parked && FindItemByData(party) < 0)
            parked = gone;
    }
    if (!parked)
        return -1;
    // Without an id the call is known again only through the row taken back.
    if (parked->callId.IsEmpty())
        std::erase_if(m_goneCalls, [&](const GoneCall& kept) { return kept.callId.IsEmpty() && kept.party == party; });
    PV_LOG << "the call with " << party << " this console parked in slot " << slot << " is taken back";
    const int row = InsertItem(PlaceAfterCut(parked->cutOrder), parked->typeText);
    SetItemData(row, party);
    SetCallState(row, ECallState::Parked, slot);
    // The slot holds the call, but not who put it there: another extension may have taken it out
    // and parked it again while the link was away. Its entry of its own does not say the operator
    // answered it; should the row turn out to be the cut call, that call's answer goes on.
    m_rows[row].answered = m_rows[row].answeredOnHoldOnly = false;
    m_rows[row].foundParked = true;
    m_rows[row].cutOrder = parked->cutOrder;
    SetCallAge(row, waitedSeconds);
    // No id will ever tell a call without one: the slot's own report says it is the same call.
    if (sameCall && parked->callId.IsEmpty())
    {
        PV_LOG << "the call with " << party << " in slot " << slot << " has been there since before the return";
        ContinueGoneCall(row, *parked);
        return row;
    }
    m_rows[row].takenBack = std::move(parked);
    return row;
}

void CMyCallsRows::DeleteAllItems()
{
    m_rows.clear();
    m_bSelected = false;
    m_volatile = VolatileCallEntriesManager();
    if (m_pObserver)
        m_pObserver->OnRowsReset();
}

int CMyCallsRows::GetItemData(int row) const
{
    return IsValidRow(row) ? m_rows[row].party : 0;
}

bool CMyCallsRows::SetItemData(int row, int party)
{
    if (!IsValidRow(row))
        return false;
    // The selection follows the call when its row takes another party.
    if (m_bSelected && row == GetSelectedRow())
        m_nSelectedParty = party;
    m_rows[row].party = party;
    if (m_pObserver)
        m_pObserver->OnRowChanged(row);
    return true;
}

int CMyCallsRows::FindItemByData(int party) const
{
    for (int row = 0; row < GetItemCount(); ++row)
        if (m_rows[row].party == party)
            return row;
    return -1;
}

void CMyCallsRows::SetSelectedRow(int row)
{
    const int previous = GetSelectedRow();
    m_bSelected = IsValidRow(row);
    m_nSelectedParty = m_bSelected ? m_rows[row].party : 0;
    const int selected = GetSelectedRow();
    if (!m_pObserver || previous == selected)
        return;
    if (selected >= 0)
        m_pObserver->OnRowChanged(selected);
    else if (previous >= 0)
        m_pObserver->OnRowChanged(previous);
}

int CMyCallsRows::GetSelectedRow() const
{
    return m_bSelected ? FindItemByData(m_nSelectedParty) : -1;
}

void CMyCallsRows::RefreshDurations(int64_t now)
{
    for (int row = 0; row < GetItemCount(); ++row)
    {
        // A parked call goes on counting the whole call, as a connected one does: it is the
        // operator's call still, and taken back it shows the same time. Told so, it shows how long
        // it has waited in its orbit.
        const ECallState state = GetCallState(row);
        std::optional<int64_t>& ringing = m_rows[row].ringingSince;
        const bool toldState = state == ECallState::Ringing || state == ECallState::Connected ||
                               state == ECallState::Holding || state == ECallState::Queued ||
                               state == ECallState::Parked;
        if (const std::optional<int64_t> told = toldState && m_toldSince ? m_toldSince(m_rows[row].party)
                                                                          : std::nullopt)
        {
            SetItemText(row, ColumnDuration, FormatCallDuration(std::max<int64_t>(now - *told, 0)));
            continue;
        }
        if (state == ECallState::Ringing)
        {
            // A ringing call's clock runs from when it began to ring here.
            if (!ringing)
                ringing = now;
            SetItemText(row, ColumnDuration, FormatCallDuration(std::max<int64_t>(now - *ringing, 0)));
            continue;
        }
        ringing.reset();
        if (!CallStateCountsTime(state))
            continue;
        CallSince* since = GetCallTime(row);
        if (!since)
            continue;
        CallSince& record = *since;
        int64_t base = 0;
        int64_t offset = 0;
        if (state == ECallState::Holding)
        {
            if (!record.held)
            {
                record.holdStart = now;
                record.heldValue = 0;
            }
            record.held = true;
            base = record.holdStart;
            offset = record.heldValue;
        }
        else
        {
            record.held = false;
            base = record.start;
            offset = record.value;
        }
        SetItemText(row, ColumnDuration, FormatCallDuration(now - base + offset));
    }
}
