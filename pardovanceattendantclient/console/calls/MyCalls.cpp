// My calls: construction, the blinking queues and the list of own calls with its durations.
#include "MyCalls.h"

#include "ConsoleStrings.h"
#include "ConsoleVocabulary.h"
#include "Logger.h"
#include "NumberingPlan.h"
#include "TextToInt.h"

#include <algorithm>

namespace
{
bool ContainsQueued(const std::vector<HoldQueueEntry>& entries, int party, bool requireQueued)
{
    for (const HoldQueueEntry& entry : entries)
        if (entry.number == party && (!requireQueued || entry.queued))
            return true;
    return false;
}
} // namespace

CMyCalls::CMyCalls(IMainWindowView* view, const CConsoleTimings& timings, Clock clock, CSiteModel& site,
                   const CClientOptions& options, SShared shared)
    : m_pView(view), m_timings(timings), m_clock(std::move(clock)), m_site(site), m_options(options),
      m_shared(std::move(shared)), m_pQueue(CCallQueue::Create()),
      m_afterPageNotifier(&m_noCallsView, timings.threadStopWaitMs), m_inference(site, m_clock),
      m_blinking(site, view, timings),
      m_commands(view, {m_shared.send, m_shared.ownExtension, [this] { return m_nCurrentStatus; }, m_shared.caption}),
      m_texts(site, m_listCurrentCalls,
              {m_clock, m_shared.ownExtension, m_shared.isLinked,
               [this]() -> const HoldQueueMap& { return m_holdQueueMap; }}),
      m_actions(*this, m_commands, m_texts, options, m_shared.ownDialNumber)
{
    PV_TRACE("CMyCalls::CMyCalls");
    m_site.SetCallDurations({[this](const CExtensionData& data)
                             { return m_texts.GetDurationStringForExtension(data); },
                             [this](const CLineData& data) { return m_texts.GetDurationStringForLine(data); },
                             [this](int party) { return m_texts.HolderOf(party); },
                             [this](int holder) { return m_texts.HeldBy(holder); }});
    m_site.SetCallStatusPart(this);
    m_site.SetClock(m_clock);
    m_listCurrentCalls.SetNumberFormat([this](const CString& number) { return m_texts.CallerNumberText(number); });
    m_listCurrentCalls.SetCallLog(m_shared.callLog);
    m_listCurrentCalls.SetToldSince([this](int party) { return ToldSinceOfCallWith(party); });
}

std::optional<int64_t> CMyCalls::ToldSinceOfCallWith(int party) const
{
    // The party's told call with the operator's extension, or the extension's with the party (the
    // party holds it while it consults another, or parked it). A parked call's row shows how long it
    // has waited in its orbit, as Park Orbits does; a call in a mailbox has left the operator.
    const int me = MyExtension();
    for (auto [one, other] : {std::pair{party, me}, std::pair{me, party}})
    {
        const CSiteModel::PartyCall* call = m_site.PartyCallOf(one);
        if (call && call->other == other && call->role != PartyCallInMailbox)
            return call->since;
    }
    return std::nullopt;
}

CMyCalls::~CMyCalls()
{
    PV_TRACE("CMyCalls::~CMyCalls");
    m_site.SetCallDurations({});
    m_site.SetCallStatusPart(nullptr);
    // What the call windows still hand back finds no calls to act on.
    m_pQueue->Close();
}

void CMyCalls::SetCallsView(ICallsView* view)
{
    m_pCallsView = view ? view : &m_noCallsView;
    m_actions.SetCallsView(view);
    m_afterPageNotifier.SetView(m_pCallsView);
}

void CMyCalls::Clear()
{
    StopCallDialogs();
    // The calls are cut from view, not ended: each is logged as it stands, and one that shows again
    // once the link is back continues its entry.
    m_listCurrentCalls.CutAllItems();
    m_inference.ForgetTakeBacks();
    m_blinking.ClearAll();
}

void CMyCalls::ForgetHoldQueues()
{
    m_holdQueueMap.clear();
    m_newHoldQueueMap.clear();
    m_heldSinceQueueReport.clear();
    m_heldCallsEnded.clear();
    m_lMyHolder = 0;
    m_bHoldStartsTold = false;
}

void CMyCalls::ClearDialledNumbers()
{
    m_strLastDialledNumber = CString();
    m_strNumberBeingDialled = CString();
}

void CMyCalls::StopCallDialogs()
{
    StopTransferDialogThread();
    // A transfer question left up would act on a call the console no longer follows.
    EndWindowThread(m_pTransferConfirmThread, "m_pTransferConfirmThread", m_timings.threadStopWaitMs);
    m_afterPageNotifier.HideDialog();
}

ECallState CMyCalls::GetCallStateForParty(int party) const
{
    ECallState state = ECallState::None;
    for (int row = 0; row < m_listCurrentCalls.GetItemCount(); ++row)
        if (m_listCurrentCalls.GetItemData(row) == party)
            state = m_listCurrentCalls.GetCallState(row);
    return state;
}

void CMyCalls::SetFocusOnMyCallsSelectLast(int row)
{
    // A report selects its call only while the operator has none selected: the call chosen stays
    // chosen until it ends.
    if (!m_listCurrentCalls.HasSelection())
        m_listCurrentCalls.SetSelectedRow(row);
}

// ---- Own calls.

void CMyCalls::DisplayMyCalls(int callStatus, int connectedTo, int connectionType, int duration,
                              const CString& reportedName, const CString& reportedNumber, int nCallee,
                              const CString& callId, bool firstHeard)
{
    PV_TRACE("CMyCalls::DisplayMyCalls");
    m_texts.UpdateCallId(connectedTo, reportedName, reportedNumber);
    // A call placed out shows whom the operator dialled and the number without a hunt group's code.
    const CMyCallsRows::CallerId received = m_texts.AsReceived(reportedName, reportedNumber);
    ShowAfterPageWindowIfPaged(callStatus, connectedTo, nCallee);
    if (connectionType == CallTypeInbound)
        m_site.MarkLineInbound(connectedTo, nCallee);
    if (callStatus == RelationshipHolding &&
        std::find(m_heldSinceQueueReport.begin(), m_heldSinceQueueReport.end(), connectedTo) ==
            m_heldSinceQueueReport.end())
        m_heldSinceQueueReport.push_back(connectedTo);

    int row = m_listCurrentCalls.FindItemByData(connectedTo);
    const CString rowCallId = m_listCurrentCalls.GetCallId(row);
    if (row >= 0 && !callId.IsEmpty() && !rowCallId.IsEmpty() && rowCallId != callId &&
        !m_listCurrentCalls.ContinueCutCall(row, callId))
    {
        // Another call with the same party: the row's call ended, and the new one has a row of its own.
        PV_LOG << "the call " << rowCallId << " with " << connectedTo << " ended; " << callId << " is another";
        m_listCurrentCalls.DeleteItem(row);
        HandleButtonStates(-1);
        row = -1;
    }
    // A line's call put through to a mailbox leaves Current Calls at once, logged as sent to
    // voicemail, and a report of it there adds no row. (A call between extensions in a mailbox
    // stays its caller's until it ends.)
    if (callStatus == RelationshipVoiceMail && IsValidLine(connectedTo))
    {
        if (row >= 0)
        {
            PV_LOG << "the call with " << connectedTo << " is in a mailbox";
            SetMyCallStatusText(row, callStatus);
            RemoveMyCalls(connectedTo);
        }
        return;
    }
    if (row >= 0)
    {
        const ECallState before = m_listCurrentCalls.GetCallState(row);
        SetFocusOnMyCallsSelectLast(row);
        SetMyCallStatusText(row, callStatus, callId);
        ShowCallType(row, connectionType, received.number);
        // Answered after it rang or waited queued: the call counts from its answer as the
        // Communications Manager tells it, not from when it rang or was queued.
        if (callStatus == RelationshipConnected && (before == ECallState::Ringing || before == ECallState::Queued))
        {
            m_listCurrentCalls.RestartCallTime(row, CMyCallsRows::CallSince(Now(), false, duration));
            m_shared.demandChanged();
        }
        else
            StartRowClock(row, callStatus, duration);
        m_listCurrentCalls.SetCallId(row, callId);
        if (callStatus == RelationshipRinging)
            PopUpRingingExtension(connectedTo, nCallee);
        return;
    }

    // A call cut from view by a return of the link comes back to its place in the list.
    row = m_listCurrentCalls.InsertItem(m_listCurrentCalls.PlaceForCall(callId), CallTypeText(connectionType));
    m_shared.demandChanged();
    m_listCurrentCalls.SetItemData(row, connectedTo);
    // The call started before its first report: its row and its call-log entry start then.
    m_listCurrentCalls.SetCallAge(row, duration);
    SetFocusOnMyCallsSelectLast(row);
    PV_LOG << "Added " << connectedTo;
    if (!ShowCallerOfNewRow(row, callStatus, connectedTo, connectionType, nCallee, received))
        return;

    m_listCurrentCalls.SetItemText(row, CMyCallsRows::ColumnDuration, CString());
    SetMyCallStatusText(row, callStatus, callId);
    // A call that rang before this console heard of it (it signed in meanwhile) rings on from
    // its ring as the Communications Manager tells it, as on every other console; one it knew
    // already (answered elsewhere and handed on here) rings here from now.
    if (callStatus == RelationshipRinging && firstHeard)
        m_listCurrentCalls.SetRingAge(row, duration, Now());
    StartRowClock(row, callStatus, duration);
    // A call whose row went (cut from view, or handed on and back) goes on in its entry.
    m_listCurrentCalls.SetCallId(row, callId);
}

void CMyCalls::StartRowClock(int row, int callStatus, int duration)
{
    const bool counts = callStatus == RelationshipHolding || callStatus == RelationshipConnected ||
                        callStatus == RelationshipParked;
    if (!counts ||
        !m_listCurrentCalls.StartCallTime(row, CMyCallsRows::CallSince(Now(), callStatus == RelationshipHolding,
                                                                       duration)))
        return;
    // A call first seen held after its queue's report counts its hold as that report said.
    if (m_bHoldStartsTold && callStatus == RelationshipHolding)
        TakeHoldStartsOfMyCalls(m_newHoldQueueMap);
    m_shared.demandChanged();
}

void CMyCalls::ShowAfterPageWindowIfPaged(int callStatus, int connectedTo, int nCallee)
{
    // An intercom page answered: the operator chooses between the held call and hanging up.
    const int paged = m_afterPageNotifier.GetPagedParty();
    if (IsValidExtension(paged) && !m_afterPageNotifier.IsCreated() && callStatus == RelationshipConnected &&
        ((connectedTo == MyExtension() && nCallee == paged) ||
         (nCallee == MyExtension() && connectedTo == paged)))
        ShowAfterPageWindow();
}

void CMyCalls::ShowCallType(int row, int connectionType, const CString& number)
{
    if (connectionType != CallTypeInbound && connectionType != CallTypeOutbound)
        return;
    m_listCurrentCalls.SetItemText(row, CMyCallsRows::ColumnType, CallTypeText(connectionType));
    m_texts.TakeCallerId(row, {CString(), number});
}

void CMyCalls::PopUpRingingExtension(int extension, int nCallee)
{
    if (!IsValidExtension(extension) || !m_site.GetExtensionListOfTab(0).HasRows())
        return;
    CExtensionData record = m_site.GetExtensionMapData(0, extension);
    if (IsValidExtension(record.m_url) && nCallee == MyExtension())
    {
        CString dial;
        dial.Format("%d", record.m_nDialNumber);
        m_shared.showPopup(record.m_name, dial);
    }
}

bool CMyCalls::ShowCallerOfNewRow(int row, int callStatus, int connectedTo, int connectionType, int nCallee,
                                  const CMyCallsRows::CallerId& received)
{
    if (IsValidExtension(connectedTo) && m_site.GetExtensionListOfTab(0).HasRows())
    {
        const std::optional<CMyCallsRows::CallerId> other = ExtensionCallerOf(connectedTo);
        CExtensionData callee = m_site.GetExtensionMapData(0, nCallee);
        if (!other || !IsValidExtension(callee.m_url))
            return false;
        m_listCurrentCalls.SetCallerId(row, *other);
        if (callStatus == RelationshipRinging && m_nCurrentStatus == ExtensionRinging)
        {
            // The called extension's own record carries its call flag.
            callee.m_bCallFlag = true;
            m_site.SetExtensionRecord(callee);
        }
        // The call rings the operator with that extension: so the report says, and the call links
        // say so too where calls are not told.
        if (callStatus == RelationshipRinging && nCallee == MyExtension() &&
            (m_site.RecordsTold() || callee.m_connectedTo == connectedTo) && callee.m_bCallFlag)
            m_shared.showPopup(other->name, other->number);
    }
    else if (IsValidLine(connectedTo))
    {
        m_texts.TakeCallerId(row, received);
        if (callStatus == RelationshipRinging && nCallee == MyExtension() && connectionType == CallTypeInbound)
            m_shared.showPopup(received.name, received.number);
    }
    return true;
}

std::optional<CMyCallsRows::CallerId> CMyCalls::ExtensionCallerOf(int extension) const
{
    if (!IsValidExtension(extension) || !m_site.GetExtensionListOfTab(0).HasRows())
        return std::nullopt;
    const CExtensionData other = m_site.GetExtensionMapData(0, extension);
    if (!IsValidExtension(other.m_url))
        return std::nullopt;
    CString dial;
    dial.Format("%d", other.m_nDialNumber);
    return CMyCallsRows::CallerId{other.m_name, dial};
}

void CMyCalls::AddExternalCall()
{
    PV_TRACE("CMyCalls::AddExternalCall");
    int url = m_site.GetSiteDirectory().GetURLForDialNumber(m_strLastDialledNumber);
    CString type = (IsValidExtension(url) || IsValidRingGroup(url)) ? "Intercom" : "Outbound";
    int row = m_listCurrentCalls.InsertItem(m_listCurrentCalls.GetItemCount(), type);
    m_shared.demandChanged();
    m_listCurrentCalls.SetItemData(row, TextToInt(m_strLastDialledNumber.str()));
    PV_LOG << "Added " << m_strLastDialledNumber << " (initiated)";
    m_listCurrentCalls.SetCallerId(row, {m_texts.DialledPartyName(m_strLastDialledNumber), m_strLastDialledNumber});
    m_listCurrentCalls.SetCallState(row, ECallState::Initiated);
    HandleButtonStates(-1);
}

void CMyCalls::AddInitiatedCall()
{
    PV_TRACE("CMyCalls::AddInitiatedCall");
    if (!m_site.GetExtensionListOfTab(0).HasRows())
        return;
    const int number = TextToInt(m_strLastDialledNumber.str());
    const int view = m_site.ViewTab();
    int index = -1;
    m_site.FindExtIndexFor(view, number, index);
    CExtensionData record = m_site.GetExtensionData(view, index);
    if (!(IsValidExtension(record.m_url) || IsValidRingGroup(record.m_url)))
        return;
    CString type = IsValidRemoteExtension(number) ? "Outbound" : "Intercom";
    int row = m_listCurrentCalls.InsertItem(m_listCurrentCalls.GetItemCount(), type);
    m_shared.demandChanged();
    m_listCurrentCalls.SetItemData(row, number);
    PV_LOG << "Added " << m_strLastDialledNumber << " (initiated)";
    m_listCurrentCalls.SetCallerId(row, {record.m_name, m_strLastDialledNumber});
    m_listCurrentCalls.SetCallState(row, ECallState::Initiated);
    HandleButtonStates(-1);
}

void CMyCalls::RemoveInitiatedCall()
{
    if (m_strLastDialledNumber.IsEmpty())
        return;
    const int number = TextToInt(m_strLastDialledNumber.str());
    int row = m_listCurrentCalls.FindItemByData(number);
    if (row >= 0 && m_listCurrentCalls.GetCallState(row) == ECallState::Initiated)
        RemoveMyCalls(number);
}

void CMyCalls::RemoveMyCalls(int connectedTo)
{
    PV_TRACE("CMyCalls::RemoveMyCalls");
    m_shared.deletePopup();
    if (m_afterPageNotifier.GetPagedParty() == connectedTo && m_afterPageNotifier.IsCreated())
        m_afterPageNotifier.HideDialog();
    const int dialled = m_strLastDialledNumber.IsEmpty() ? 0 : TextToInt(m_strLastDialledNumber.str());
    int row = 0;
    while (row < m_listCurrentCalls.GetItemCount())
    {
        if (m_listCurrentCalls.GetItemData(row) != connectedTo)
        {
            ++row;
            continue;
        }
        if (m_listCurrentCalls.GetCallState(row) == ECallState::Holding)
        {
            PV_LOG << "Skipping removing on-hold " << connectedTo;
            return;
        }
        int other = 0;
        if (m_conferenceInfo.IsConferencedWith(connectedTo, other))
            m_conferenceInfo.Reset();
        // A parked party's row stays: its call waits in the orbit. A party parked in another call
        // than its row's (the one that parked the operator's extension, parked in turn by a third)
        // does not keep the row of the call that ended.
        if (m_site.IsParked(connectedTo) && !InAnotherCallThanItsRow(connectedTo))
        {
            ++row;
            continue;
        }
        m_listCurrentCalls.DeleteItem(row);
        PV_LOG << "Deleted " << connectedTo;
        if (dialled != 0 && connectedTo == dialled)
        {
            m_strLastDialledNumber = CString();
            m_strNumberBeingDialled = CString();
        }
        HandleButtonStates(-1);
    }
}

void CMyCalls::SetMyCallStatusText(int row, int status, const CString& callId)
{
    ECallState state = CallStateFromRelationship(status);
    if (state == ECallState::Parked)
    {
        // The orbit is what the operator pages: a slot the park report told already shows at once.
        // A party reported in another call since waits in its slot for that call: the operator's
        // own extension, parked by it, waits in an orbit for this one, and the row takes no slot.
        // Told calls say the slot of the party's record, parked by the operator's extension.
        int slot = 0;
        const int party = m_listCurrentCalls.GetItemData(row);
        const CString call = callId.IsEmpty() ? m_listCurrentCalls.GetCallId(row) : callId;
        if (m_site.RecordsTold() ? (slot = ToldParkSlot(party, call)) != 0
                                 : m_site.GetParkSlot(party, slot) && IsValidParkSlot(slot) &&
                                       !InAnotherCallThan(party, call))
        {
            SetParkedCallTextSlot(party, slot);
            return;
        }
        // A parked call keeps the slot it is known to wait in.
        if (m_listCurrentCalls.GetCallState(row) == ECallState::Parked)
            return;
    }
    if (state == ECallState::Holding && QueuedHere(m_listCurrentCalls.GetItemData(row)))
        state = ECallState::Queued;
    m_listCurrentCalls.SetCallState(row, state);
    MoveSelectionOffCallLeftAlone();
    HandleButtonStates(-1);
}

void CMyCalls::MoveSelectionOffCallLeftAlone()
{
    // A call left in a mailbox (or no longer known) offers the operator nothing: it does not keep
    // the selection from a call that waits for the operator, or the buttons would stay grey for it.
    auto offersNothing = [](ECallState state)
    {
        return state == ECallState::VoiceMail || state == ECallState::IgnoreVM || state == ECallState::Unknown ||
               state == ECallState::None;
    };
    const int selected = m_listCurrentCalls.GetSelectedRow();
    if (selected < 0 || !offersNothing(m_listCurrentCalls.GetCallState(selected)))
        return;
    for (int row = m_listCurrentCalls.GetItemCount() - 1; row >= 0; --row)
        if (!offersNothing(m_listCurrentCalls.GetCallState(row)))
        {
            m_listCurrentCalls.SetSelectedRow(row);
            return;
        }
}

void CMyCalls::SetParkedCallTextSlot(int party, int slot)
{
    int row = m_listCurrentCalls.FindItemByData(party);
    if (row < 0)
        return;
    m_listCurrentCalls.SetItemText(row, CMyCallsRows::ColumnDuration, CString());
    m_listCurrentCalls.SetCallState(row, ECallState::Parked, slot);
    HandleButtonStates(-1);
}

void CMyCalls::ApplyHoldQueueChangesToMyCalls(int previousHolder)
{
    PV_TRACE("CMyCalls::ApplyHoldQueueChangesToMyCalls");
    if (m_newHoldQueueMap.empty() || m_newHoldQueueMap.begin()->first != MyExtension())
        return;
    const std::vector<HoldQueueEntry>& members = m_newHoldQueueMap.begin()->second;
    for (int row = 0; row < m_listCurrentCalls.GetItemCount(); ++row)
    {
        const int party = m_listCurrentCalls.GetItemData(row);
        const ECallState state = m_listCurrentCalls.GetCallState(row);
        // The extension that held the own one and parked it has it wait in the orbit for their call,
        // which goes on: it left that extension's queue for the orbit, not the call.
        const bool parkedByHolder = party == previousHolder && m_site.IsParked(MyExtension());
        // So does a call the own extension held and then parked: it left the own queue for the
        // orbit, its parked report told after the queue's.
        const bool parkedByMe = m_site.IsParked(party);
        if (party != m_lMyHolder && !parkedByHolder && !parkedByMe && state == ECallState::Holding &&
            !ContainsQueued(members, party, false))
        {
            m_listCurrentCalls.DeleteItem(row);
            PV_LOG << "Deleted: " << row;
            HandleButtonStates(-1);
            return;
        }
        if (ContainsQueued(members, party, true) && state != ECallState::Queued)
        {
            m_listCurrentCalls.SetCallState(row, ECallState::Queued);
            HandleButtonStates(-1);
        }
        // A call read as queued that the queue now names held was answered and held meanwhile
        // (while the link was away, its answer went unseen).
        else if (state == ECallState::Queued && ContainsQueued(members, party, false) &&
                 !ContainsQueued(members, party, true))
        {
            m_listCurrentCalls.SetCallState(row, ECallState::Holding);
            HandleButtonStates(-1);
        }
    }
}

bool CMyCalls::QueuedHere(int party) const
{
    if (m_site.RecordsTold())
    {
        const CSiteModel::PartyCall* told = m_site.PartyCallOf(party);
        return told && told->role == PartyCallQueuedAt && told->other == MyExtension();
    }
    return m_newHoldQueueMap.size() == 1 && ContainsQueued(m_newHoldQueueMap.begin()->second, party, true);
}

bool CMyCalls::HoldShownByQueues(int party) const
{
    int myHolder = 0;
    int holderOfOther = 0;
    FindHoldQueueOwner(MyExtension(), myHolder, m_holdQueueMap);
    FindHoldQueueOwner(party, holderOfOther, m_holdQueueMap);
    return party == myHolder || holderOfOther == MyExtension();
}

void CMyCalls::EndHeldRowsWhoseCallEnded()
{
    std::vector<int> ended;
    ended.swap(m_heldCallsEnded);
    for (int party : ended)
    {
        const int row = m_listCurrentCalls.FindItemByData(party);
        if (row < 0 || m_listCurrentCalls.GetCallState(row) != ECallState::Holding)
            continue;
        // A hold the queues still show (or were not asked about yet) goes on; so does a call that
        // waits in an orbit, its hold left for the slot.
        if (HoldShownByQueues(party) ||
            std::find(m_heldSinceQueueReport.begin(), m_heldSinceQueueReport.end(), party) !=
                m_heldSinceQueueReport.end() ||
            m_site.IsParked(party) || m_site.IsParked(MyExtension()))
        {
            m_heldCallsEnded.push_back(party);
            continue;
        }
        m_listCurrentCalls.DeleteItem(row);
        PV_LOG << "the held call with " << party << " ended: deleted";
        HandleButtonStates(-1);
    }
}

void CMyCalls::ParseMyCallsOnHold()
{
    // A party held since the last queue report is judged by the next one; one without a row is
    // forgotten.
    std::erase_if(m_heldSinceQueueReport,
                  [this](int party) { return m_listCurrentCalls.FindItemByData(party) < 0; });
    for (int row = 0; row < m_listCurrentCalls.GetItemCount(); ++row)
    {
        // Where the Communications Manager tells each party's call, a held row whose call the
        // records named ends as they say (EndHeldRowToldOver); one they never named is judged here.
        if (m_listCurrentCalls.GetCallState(row) != ECallState::Holding ||
            (m_site.RecordsTold() && m_listCurrentCalls.IsCallTold(row)))
            continue;
        const int party = m_listCurrentCalls.GetItemData(row);
        if (std::find(m_heldSinceQueueReport.begin(), m_heldSinceQueueReport.end(), party) !=
            m_heldSinceQueueReport.end())
            continue;
        if (!HoldShownByQueues(party))
        {
            m_listCurrentCalls.DeleteItem(row);
            PV_LOG << "Deleted " << party;
            HandleButtonStates(-1);
            return;
        }
    }
}
