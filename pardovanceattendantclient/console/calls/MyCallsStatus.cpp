// The part of the status messages that concerns the own calls: the own extension's status, the
// screened transfer and the conference that follow it, the blinking of ringing and held parties,
// the call links, caller ids, own calls, park and hold queues.
#include "MyCalls.h"

#include "ConsoleVocabulary.h"
#include "Logger.h"
#include "NumberingPlan.h"
#include "TextToInt.h"

#include <algorithm>
#include <optional>

using namespace ConsoleProtocol;

void CMyCalls::ScreenedCheck()
{
    if (!m_bScreenedTransfer)
        return;
    std::vector<HoldQueueEntry> entries;
    if (!GetHoldQueueEntries(m_holdQueueMap, MyExtension(), entries) || entries.empty())
    {
        m_bScreenedTransfer = false;
        HandleButtonStates(m_nCurrentStatus);
    }
}

// ---- ExtensionStatusChanged (5) and LineStatusChanged (6), once the site's records have them.

void CMyCalls::OnPartyStatusChanged(const SPartyStatusChange& change)
{
    if (change.bLine)
        OnLineStatus(change);
    else
        OnExtensionStatus(change);
}

void CMyCalls::OnExtensionStatus(const SPartyStatusChange& change)
{
    PV_TRACE("CMyCalls::OnExtensionStatus");
    const int party = change.party;
    const int status = change.reported;
    StopTransferDialogThreadFor(party, status);
    if (status != ExtensionParked && status != ExtensionHolding)
        ScreenedCheck();
    if (party == MyExtension())
        OnMyExtensionStatus(status);
    FollowConference(party, status);

    if (!m_site.RecordsTold())
        m_inference.OnExtensionStatus(party, status);

    const bool parked = m_site.IsParked(party);
    if (parked && status != ExtensionParked && GetCallStateForParty(party) == ECallState::Connected)
        RemoveMyCalls(party);
    if (!parked && status == ExtensionParked && IsValidExtension(party))
    {
        ConsoleProtocol::SWaitingForParkNotification waiting;
        waiting.flag = party;
        m_commands.SendRecord(waiting);
    }

    // The parts that follow the status the records keep, shown or not.
    if (!change.bRecorded)
        return;
    ShowExtensionRinging(party, change.bShown && change.status == ExtensionRinging);
    AskScreenedTransferOutcome(party, change.status);
}

void CMyCalls::OnMyExtensionStatus(int status)
{
    m_nCurrentStatus = status;
    if (status == ExtensionOnHook)
    {
        if (m_afterPageNotifier.IsCreated())
            m_afterPageNotifier.HideDialog();
        m_bScreenedTransfer = false;
    }
    HandleButtonStates(m_nCurrentStatus);
    if (status != ExtensionDialPickupRing)
    {
        RemoveInitiatedCall();
        return;
    }
    if (m_strNumberBeingDialled.IsEmpty())
        return;
    m_strLastDialledNumber = m_strNumberBeingDialled;
    const int number = TextToInt(m_strLastDialledNumber.str());
    if (IsValidExtension(number) || IsValidRingGroup(number))
        AddInitiatedCall();
    else
        AddExternalCall();
}

void CMyCalls::FollowConference(int party, int status)
{
    if (!m_conferenceInfo.IsInitiated())
        return;
    if (status == ExtensionConnected && party == MyExtension())
    {
        m_conferenceInfo.SetNeedsToBeConfirmed();
        m_pView->SetTimer(TIMER_CONFIRM_CONFERENCE, m_timings.confirmConferenceMs);
    }
    else if (status == ExtensionOnHook && party == m_conferenceInfo.InitiatedWith())
        m_conferenceInfo.SetInitiated();
    else if (status == ExtensionOnHook && party == m_conferenceInfo.GetExtensionOnHold())
        m_conferenceInfo.SetExtensionOnHold();
}

void CMyCalls::ShowExtensionRinging(int party, bool ringing)
{
    if (ringing)
    {
        m_blinking.AddToExtensionRingingQueue(party, true);
        m_blinking.AddToExtensionRingingQueue(party, false);
    }
    else
    {
        m_blinking.RemoveFromExtensionRingingQueue(party, true);
        m_blinking.RemoveFromExtensionRingingQueue(party, false);
    }
}

void CMyCalls::AskScreenedTransferOutcome(int party, int kept)
{
    if (!m_bScreenedTransfer || party != MyExtension() || kept == ExtensionOffHook || kept == ExtensionRinging)
        return;
    m_bScreenedTransfer = false;
    std::vector<HoldQueueEntry> entries;
    if (!GetHoldQueueEntries(m_holdQueueMap, MyExtension(), entries) || entries.empty())
        return;
    // The consulted party answered (or its call went on): complete the transfer or go back to the
    // held caller. Only one question is up at a time.
    EndWindowThread(m_pTransferConfirmThread, "m_pTransferConfirmThread", m_timings.threadStopWaitMs);
    m_nTransferConfirmWindow = ++m_nLastWindow;
    m_pTransferConfirmThread = m_pCallsView->StartTransferConfirm(
        HandBack(m_nTransferConfirmWindow), kept == ExtensionConnected || kept == ExtensionVoiceMail);
    PV_LOG << "screened transfer: the consulted party is in status " << kept;
}

void CMyCalls::OnLineStatus(const SPartyStatusChange& change)
{
    const int line = change.party;
    const int status = change.reported;
    StopTransferDialogThreadFor(line, status);
    if (status != LineHolding)
        ScreenedCheck();
    if (status == LineUnknown || status == LineInvalid || status == LineOnHook)
        m_texts.RemoveCallIdFor(line);
    if (m_site.IsParked(line) && status != LineParked &&
        GetCallStateForParty(line) == ECallState::Connected)
        RemoveMyCalls(line);
    if (change.bRecorded)
        ShowLineFlashes(line, change.status, change.bShown);
}

void CMyCalls::ShowLineFlashes(int line, int kept, bool shown)
{
    if (shown && kept == LineRinging)
        m_blinking.AddToLineRingingQueue(line);
    else
        m_blinking.RemoveFromLineRingingQueue(line);
    if ((shown && kept == LineHolding) || kept == LineHoldNotify || kept == LineParked)
        m_blinking.AddToLineHoldQueue(line);
    else
        m_blinking.RemoveFromLineHoldQueue(line);
}

// ---- CallerId (28), CallInfoSystem (99), RemoveMyCall (31).

void CMyCalls::OnCallerId(const SCallerId& caller)
{
    PV_TRACE("CMyCalls::OnCallerId");
    const int line = caller.lineNumber;
    m_texts.AddCallId(line, caller.name, caller.number);
    if (IsValidLine(line) && m_site.GetLineType(line) == -1)
        PV_LOG_ERR << "Incorrect line number received: " << line;
}

void CMyCalls::OnCallInfoSystem(const SCallInfoSystem& info)
{
    PV_TRACE("CMyCalls::OnCallInfoSystem");
    const int callee = info.party;
    const int connectedTo = info.otherParty;
    // The first report this console has of the call: neither party's told call is it (the call's
    // records come after its reports), or as inferred where calls are not told.
    bool firstHeard = false;
    if (info.callId && !info.callId->IsEmpty())
    {
        const bool inferred = m_inference.FollowCallReport(info, m_holdQueueMap, m_newHoldQueueMap);
        firstHeard = m_site.RecordsTold()
                         ? !ToldInCall(callee, *info.callId) && !ToldInCall(connectedTo, *info.callId)
                         : inferred;
    }
    if (info.partyAgain == MyExtension() && connectedTo != MyExtension())
        DisplayMyCalls(info.status, connectedTo, info.callType, info.duration, info.callerName,
                       info.callerNumber, callee, info.callId.value_or(CString()), firstHeard);
    // Told calls name parkers, mailboxes and partners themselves.
    if (!m_site.RecordsTold())
        m_inference.LinkParties(info);
}

void CMyCalls::OnRemoveMyCall(const SRemoveMyCall& removed)
{
    // A line whose call with the extension ends as it reaches a mailbox was sent to voicemail.
    const int party = removed.otherParty;
    if (IsValidLine(party) && m_site.GetLineMapData(party).m_status == LineVoiceMail)
        for (int row = 0; row < m_listCurrentCalls.GetItemCount(); ++row)
            if (m_listCurrentCalls.GetItemData(row) == party)
                m_listCurrentCalls.SetEndStatus(row, m_listCurrentCalls.GetCallState(row), CallLogStatusVoicemail);
    RemoveMyCalls(party);
    const int row = m_listCurrentCalls.FindItemByData(party);
    if (m_site.RecordsTold())
    {
        // The held row's call ended: it goes at once where the records do not pair its party with
        // the operator's extension in it, else with the records of this change, which come after
        // its reports (EndRowsOfCallsToldOver).
        EndHeldRowToldOver(row, MyExtension(), true);
        return;
    }
    // A held row stays for its queue report: it goes at once where the queues let the hold go
    // already, else with the next report that does.
    if (row >= 0 && m_listCurrentCalls.GetCallState(row) == ECallState::Holding &&
        std::find(m_heldCallsEnded.begin(), m_heldCallsEnded.end(), party) == m_heldCallsEnded.end())
        m_heldCallsEnded.push_back(party);
    EndHeldRowsWhoseCallEnded();
}

// ---- Park, conference and hold queues (42, 46, 65, 66).

// The message has the layout of the console's own WaitingForParkNotification: one int, here the slot.
void CMyCalls::OnWaitingForParkNotification(const SWaitingForParkNotification& waiting)
{
    const int slot = waiting.flag;
    PV_LOG << "the call waits in park slot " << slot;
    if (m_pCallsView->RunParkNotification(slot) != IDCANCEL)
        m_actions.ButtonPage(false);
}

void CMyCalls::OnConferencedCallsInfoResponse(const SConferencedCallsInfoResponse& response)
{
    if (response.first != -1 && response.second != -1)
        m_conferenceInfo.SetConferencedExts(response.first, response.second);
}

void CMyCalls::OnParkQueueStatusInfo(const SParkQueueStatusInfo& park)
{
    const int party = park.party;
    const int slot = park.slot;
    // The party has waited since the Communications Manager first found it in the slot, which
    // may be long before this console learnt of it.
    const int64_t since = Now() - std::max<int64_t>(park.waited.value_or(0), 0);
    int previous = 0;
    if (m_site.SetParkedCall(slot, party, since, previous, park.waited.has_value()))
        FollowPartyThatLeftSlot(slot, previous);
    TakeBackParkedRow(park);
    // The party parked is the operator's call only while it is in that call: a party the
    // Communications Manager reported in another call since (the operator's caller sent her to a
    // mailbox and took a call of its own) was parked in that call, and her row stays as it is.
    if (m_site.IsParked(party) && !InAnotherCallThanItsRow(party))
        SetParkedCallTextSlot(party, slot);
    else if (!m_site.RecordsTold() && m_site.IsParked(party) && m_inference.WaitsInOrbit(MyExtension()))
        ForgetSlotOfPartyParkedElsewhere(party, slot);
    if (!m_site.RecordsTold())
        m_inference.OnParkReport(party);
    // Unpark follows whether anything is parked.
    HandleButtonStates(-1);
}

void CMyCalls::FollowPartyThatLeftSlot(int slot, int previous)
{
    // The call that waited in the slot was taken elsewhere: its parked row would never be told of
    // it again. A row parked in no known slot whose party was reported in another call since is
    // not that call: the operator's own extension waits in an orbit for it, and its party, which
    // had parked it, was parked in the slot for that other call.
    const int row = previous > 0 ? m_listCurrentCalls.FindItemByData(previous) : -1;
    const bool rowInSlot = row >= 0 && (m_listCurrentCalls.GetParkSlot(row) == slot ||
                                        (m_listCurrentCalls.GetParkSlot(row) == 0 &&
                                         !InAnotherCallThanItsRow(previous)));
    if (rowInSlot && !m_site.IsParked(previous) && m_listCurrentCalls.GetCallState(row) == ECallState::Parked)
    {
        PV_LOG << "the parked call of " << previous << " left slot " << slot;
        NameCallTakenFromTheOrbit(row, previous);
        RemoveMyCalls(previous);
    }
    // A held row kept while its party or the operator's extension waited in the slot is judged by
    // the records again now that it left (the records may have ended its call meanwhile).
    if (previous > 0 && m_site.RecordsTold())
        for (int held = m_listCurrentCalls.GetItemCount() - 1; held >= 0; --held)
            EndHeldRowToldOver(held, MyExtension(), false);
}

void CMyCalls::TakeBackParkedRow(const SParkQueueStatusInfo& park)
{
    // A call this console parked, cut from view with the link, may be found in its slot again; the
    // Communications Manager (restarted) may not know who parked it and reports it to nobody.
    const int waited = static_cast<int>(std::max<int64_t>(park.waited.value_or(0), 0));
    const int takenBack =
        m_listCurrentCalls.TakeBackParkedCall(park.slot, park.party, waited, park.sameCall.value_or(0) == 1);
    if (takenBack < 0)
        return;
    // The call the party was reported in before is not known to be the row's.
    m_inference.NoteTakeBack(park.party);
    // A line's caller id went with the cut; the other extension of an intercom call is still the
    // directory's.
    if (const std::optional<CMyCallsRows::CallerId> other = ExtensionCallerOf(park.party))
        m_listCurrentCalls.SetCallerId(takenBack, *other);
    m_listCurrentCalls.StartCallTime(takenBack, CMyCallsRows::CallSince(Now(), false, waited));
    SetFocusOnMyCallsSelectLast(takenBack);
    m_shared.demandChanged();
}

void CMyCalls::OnHoldQueueStatusInfo(const SHoldQueueStatusInfo& hold)
{
    PV_TRACE("CMyCalls::OnHoldQueueStatusInfo");
    const CString& text = hold.queues;
    const int64_t now = Now();
    m_heldSinceQueueReport.clear();
    // Every queue's parties keep since when they were first seen held, the other extensions' too:
    // the tooltips count their holds.
    m_newHoldQueueMap = m_holdQueueMap;
    ParseHoldQueueStatus(text, m_newHoldQueueMap, now);
    // The Communications Manager knows since when each party is held, whenever this console came.
    if (hold.held)
        ApplyHoldQueueHeldFor(*hold.held, m_newHoldQueueMap, now);
    std::vector<HoldQueueEntry> added =
        GetNewHoldQueueEntries(m_holdQueueMap, MyExtension(), m_newHoldQueueMap);
    if (!added.empty())
    {
        CString name;
        CString number;
        if (m_texts.CallerOf(added.front().number, name, number))
            m_shared.showPopup(name, number);
    }
    const int previousHolder = m_lMyHolder;
    m_lMyHolder = 0;
    FindHoldQueueOwner(MyExtension(), m_lMyHolder, m_newHoldQueueMap);
    m_holdQueueMap = m_newHoldQueueMap;
    HoldQueueMap own = m_holdQueueMap;
    ParseHoldQueueStatusForExtension(text, own, MyExtension(), now);
    if (hold.held)
        ApplyHoldQueueHeldFor(*hold.held, own, now);
    m_newHoldQueueMap = own;
    m_bHoldStartsTold = hold.held.has_value();
    if (m_bHoldStartsTold)
        TakeHoldStartsOfMyCalls(own);
    HandleButtonStates(-1);
    // Where the Communications Manager tells each party's call, held and queued rows follow the
    // records that come after this report (EndRowsOfCallsToldOver, TakeToldCall): a report that
    // lags behind them changes no row.
    if (!m_site.RecordsTold())
        ApplyHoldQueueChangesToMyCalls(previousHolder);
    // The held rows whose call ended are judged by this report once: where calls are told, those
    // whose end came before the records (they may never name it).
    EndHeldRowsWhoseCallEnded();
    m_heldCallsEnded.clear();
}

// ---- PartyCallStatus (102): the told call of each party, after the reports of its publication.

void CMyCalls::OnPartyCallsChanged(const std::vector<int>& parties)
{
    PV_TRACE("CMyCalls::OnPartyCallsChanged");
    if (!m_site.RecordsTold())
        return;
    FollowCallHandedOn(MyExtension());
    for (int party : parties)
        if (const int row = m_listCurrentCalls.FindItemByData(party); row >= 0)
            TakeToldCall(row, party);
    EndRowsOfCallsToldOver(MyExtension());
}

void CMyCalls::EndRowsOfCallsToldOver(int myParty)
{
    // A ringing or talking row of a call told before that neither its party nor the operator's
    // extension is told in any more ended, whatever the reports of the call said last: the party
    // is told in another call, and the operator in another or none (a report may still name the
    // call after it ended, as when the extension that held the operator's call takes another and
    // the operator, hanging up, is rung at once by a line queued for it). A held or queued row of a
    // call told before ends once the records no longer pair its party with the operator's
    // extension in that call (EndHeldRowToldOver), whatever the hold queues still show. A call no
    // record told yet is not over: the records a console is sent as it signs in may be older than
    // the reports that came before them. Parked rows go as the park reports tell it.
    // From the last row to the first: a held row that ends leaves the places of those before it.
    std::vector<int> ended;
    for (int row = m_listCurrentCalls.GetItemCount() - 1; row >= 0; --row)
    {
        const ECallState state = m_listCurrentCalls.GetCallState(row);
        const int party = m_listCurrentCalls.GetItemData(row);
        const CString& call = m_listCurrentCalls.GetCallId(row);
        if (ToldInCall(party, call) || ToldInCall(myParty, call))
            m_listCurrentCalls.SetCallTold(row);
        else if ((state == ECallState::Ringing || state == ECallState::Connected) &&
                 m_listCurrentCalls.IsCallTold(row) && m_listCurrentCalls.FindItemByData(party) == row &&
                 InAnotherCallThan(party, call))
            ended.push_back(party);
        EndHeldRowToldOver(row, myParty, false);
    }
    for (int party : ended)
    {
        PV_LOG << "the call of " << party << " is told over: its row goes";
        RemoveMyCalls(party);
    }
}

void CMyCalls::EndHeldRowToldOver(int row, int myParty, bool callEnded)
{
    // The row's party left the call it waits in with the operator's extension: neither record pairs
    // the two in the row's call any more (the party is told in another call, with another party or
    // in none, and so is the operator's extension). The records judge a call they told before, or
    // one whose end was reported: one they still pair was told. A hold left for a park orbit goes
    // on there: the slot's report comes first, and the records told between the hold queues and
    // the park's reports may name neither the hold nor the park (the holder that parked the
    // operator's extension told in no call, the extension held by a party of its own queue). A
    // party whose record names a third as its parker waits in the orbit for another call.
    const ECallState state = m_listCurrentCalls.GetCallState(row);
    const int party = m_listCurrentCalls.GetItemData(row);
    const CString& call = m_listCurrentCalls.GetCallId(row);
    auto pairs = [&](int one, int other) { return ToldInCall(one, call) && m_site.PartyCallOf(one)->other == other; };
    auto parkedFor = [&](int one, int other)
    {
        const CSiteModel::PartyCall* told = m_site.PartyCallOf(one);
        return m_site.IsParked(one) &&
               !(told && told->role == PartyCallParkedBy && told->other != 0 && told->other != other);
    };
    if ((state != ECallState::Holding && state != ECallState::Queued) ||
        (!callEnded && !m_listCurrentCalls.IsCallTold(row)) || pairs(party, myParty) || pairs(myParty, party) ||
        parkedFor(party, myParty) || parkedFor(myParty, party))
        return;
    PV_LOG << "the held call of " << party << " is told over: its row goes";
    m_listCurrentCalls.DeleteItem(row);
    HandleButtonStates(-1);
}

void CMyCalls::FollowCallHandedOn(int myParty)
{
    // The operator's told call is with a party that has no row, and that party's told call is the
    // same one with the operator: a row of that call whose party has left it (the call was handed
    // on, no report of it came) is the call going on with that party.
    const CSiteModel::PartyCall* mine = m_site.PartyCallOf(myParty);
    if (!mine || mine->callId.IsEmpty() || mine->other == 0 ||
        (mine->role != PartyCallTalking && mine->role != PartyCallRinging && mine->role != PartyCallHeldBy &&
         mine->role != PartyCallHolding && mine->role != PartyCallQueuedAt) ||
        m_listCurrentCalls.FindItemByData(mine->other) >= 0 || !ToldInCall(mine->other, mine->callId) ||
        m_site.PartyCallOf(mine->other)->other != myParty)
        return;
    for (int row = 0; row < m_listCurrentCalls.GetItemCount(); ++row)
    {
        const int before = m_listCurrentCalls.GetItemData(row);
        if (m_listCurrentCalls.GetCallId(row) != mine->callId || ToldInCall(before, mine->callId))
            continue;
        const int partner = mine->other;
        PV_LOG << "the call " << mine->callId << " with " << before << " goes on with " << partner;
        m_listCurrentCalls.SetItemData(row, partner);
        CMyCallsRows::CallerId caller;
        if (m_texts.CallerOf(partner, caller.name, caller.number))
            m_listCurrentCalls.SetCallerId(row, caller);
        HandleButtonStates(-1);
        return;
    }
}

void CMyCalls::TakeToldCall(int row, int party)
{
    const CSiteModel::PartyCall* told = m_site.PartyCallOf(party);
    if (!told)
        return;
    // A row taken back in its slot after a long return is a call of its own, beside the one cut:
    // its told call, which may be the cut one going on, does not name it (NameCallTakenFromTheOrbit).
    const CString call = m_listCurrentCalls.GetCallId(row);
    const ECallState state = m_listCurrentCalls.GetCallState(row);
    if (const int slot = ToldParkSlot(party, call); slot != 0)
    {
        if (state != ECallState::Parked || m_listCurrentCalls.GetParkSlot(row) != slot)
            SetParkedCallTextSlot(party, slot);
        return;
    }
    if (InAnotherCallThan(party, call))
    {
        // The party waits in a slot for another call: the operator's own extension, parked by it,
        // waits in an orbit for the row's call, and the row shows no slot of the party's.
        if (state == ECallState::Parked && m_listCurrentCalls.GetParkSlot(row) != 0 &&
            told->role == PartyCallParkedBy)
        {
            PV_LOG << "the row of " << party << " is the own parked call, not the one in slot " << told->slot;
            m_listCurrentCalls.SetCallState(row, ECallState::Parked);
            HandleButtonStates(-1);
        }
    }
    // A row read held reads queued where the record tells its party waits in the operator's queue,
    // never answered (SetMyCallStatusText). A queued row stays queued when told held: a line that
    // leaves the own queue to ring here is told held by the extension for that moment, and was
    // never answered; one answered and held is reported so (DisplayMyCalls).
    else if (state == ECallState::Holding)
        SetMyCallStatusText(row, RelationshipHolding);
}

void CMyCalls::NameCallTakenFromTheOrbit(int row, int party)
{
    const std::optional<CString> call = m_inference.CallTakenFromTheOrbit(party, m_listCurrentCalls.GetCallId(row));
    if (!call)
        return;
    PV_LOG << "the call with " << party << " taken back in its slot left it as the call " << *call;
    m_listCurrentCalls.SetCallId(row, *call);
}

bool CMyCalls::InAnotherCallThanItsRow(int party) const
{
    const int row = m_listCurrentCalls.FindItemByData(party);
    if (row < 0)
        return false;
    return InAnotherCallThan(party, m_listCurrentCalls.GetCallId(row));
}

bool CMyCalls::InAnotherCallThan(int party, const CString& call) const
{
    if (!m_site.RecordsTold())
        return m_inference.InAnotherCallThan(party, call, m_holdQueueMap);
    // A party waiting in a slot with no parker known (the Communications Manager lost track of who
    // parked it) may be told under a new identity of the same call: that tells no other call.
    const CSiteModel::PartyCall* told = m_site.PartyCallOf(party);
    return told && !call.IsEmpty() && !told->callId.IsEmpty() && told->callId != call &&
           !(told->role == PartyCallParkedBy && told->other == 0);
}

bool CMyCalls::ToldInCall(int party, const CString& call) const
{
    const CSiteModel::PartyCall* told = m_site.PartyCallOf(party);
    return told && !call.IsEmpty() && told->callId == call;
}

int CMyCalls::ToldParkSlot(int party, const CString& call) const
{
    const CSiteModel::PartyCall* told = m_site.PartyCallOf(party);
    if (!told || told->role != PartyCallParkedBy || !IsValidParkSlot(told->slot) ||
        (told->other != MyExtension() && told->other != 0) || InAnotherCallThan(party, call))
        return 0;
    return told->slot;
}

void CMyCalls::ForgetSlotOfPartyParkedElsewhere(int party, int slot)
{
    // The row read parked at the party's slot before the report of the party's other call came:
    // the operator, parked by that party, waits in an orbit of its own for the row's call.
    const int row = m_listCurrentCalls.FindItemByData(party);
    if (row < 0 || m_listCurrentCalls.GetCallState(row) != ECallState::Parked ||
        m_listCurrentCalls.GetParkSlot(row) != slot)
        return;
    PV_LOG << "the row of " << party << " is the own parked call, not the one in slot " << slot;
    m_listCurrentCalls.SetCallState(row, ECallState::Parked);
    HandleButtonStates(-1);
}

void CMyCalls::RefreshCallDurations()
{
    const int64_t now = Now();
    // Told calls say since when each row's party holds or waits (CMyCallsRows::SetToldSince).
    if (!m_site.RecordsTold())
        TakeHoldStartsFromQueues(now);
    m_listCurrentCalls.RefreshDurations(now);
}

void CMyCalls::TakeHoldStartsFromQueues(int64_t now)
{
    for (int row = 0; row < m_listCurrentCalls.GetItemCount(); ++row)
    {
        const ECallState state = m_listCurrentCalls.GetCallState(row);
        CMyCallsRows::CallSince* since = m_listCurrentCalls.GetCallTime(row);
        if (!since || (state != ECallState::Holding && state != ECallState::Queued))
            continue;
        const int party = m_listCurrentCalls.GetItemData(row);
        int holder = 0;
        HoldQueueEntry entry;
        // A hold counts from when it began, whichever of the two holds the other: the party held
        // in a queue, or this extension held in the party's.
        const bool found = (FindHoldQueueOwner(party, holder, m_holdQueueMap) &&
                            FindExistingHoldQueueEntry(holder, party, entry, m_holdQueueMap)) ||
                           (state == ECallState::Holding &&
                            FindExistingHoldQueueEntry(party, MyExtension(), entry, m_holdQueueMap));
        if (!found || entry.since <= 0 || entry.since > now)
            continue;
        if (state == ECallState::Holding)
        {
            since->held = true;
            since->holdStart = entry.since;
            since->heldValue = 0;
        }
        else
        {
            since->start = entry.since;
            since->value = 0;
        }
    }
}

void CMyCalls::TakeHoldStartsOfMyCalls(const HoldQueueMap& own)
{
    // A held own call counts its hold from when the Communications Manager says it began, not
    // from when this console first saw it held (it may have signed in since).
    for (int row = 0; row < m_listCurrentCalls.GetItemCount(); ++row)
    {
        HoldQueueEntry held;
        CMyCallsRows::CallSince* since = m_listCurrentCalls.GetCallTime(row);
        if (!since || m_listCurrentCalls.GetCallState(row) != ECallState::Holding ||
            !FindExistingHoldQueueEntry(MyExtension(), m_listCurrentCalls.GetItemData(row), held, own))
            continue;
        since->held = true;
        since->holdStart = held.since;
        since->heldValue = 0;
    }
    m_listCurrentCalls.RefreshDurations(Now());
}
