// My calls: construction, the call windows' messages, the blinking queues and the list of own calls
// with its durations.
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

CMyCalls* CMyCalls::s_pInstance = nullptr;

CMyCalls::CMyCalls(IMainWindowView* view, const CConsoleTimings& timings, Clock clock, CSiteModel& site,
                   const CClientOptions& options, SShared shared)
    : m_pView(view), m_timings(timings), m_clock(std::move(clock)), m_site(site), m_options(options),
      m_shared(std::move(shared)), m_afterPageNotifier(&m_noCallsView, nullptr, timings.threadStopWaitMs)
{
    PV_TRACE("CMyCalls::CMyCalls");
    s_pInstance = this;
    m_site.SetCallDurations({[this](const CExtensionData& data)
                             { return GetDurationStringForExtension(data); },
                             [this](const CLineData& data) { return GetDurationStringForLine(data); }});
    m_site.SetCallStatusPart(this);
    m_site.SetClock(m_clock);
    m_listCurrentCalls.SetNumberFormat([this](const CString& number) { return CallerNumberText(number); });
    CreateTarget();
    m_afterPageNotifier.SetOwner(GetSafeHwnd());
}

CMyCalls::~CMyCalls()
{
    PV_TRACE("CMyCalls::~CMyCalls");
    m_site.SetCallDurations({});
    m_site.SetCallStatusPart(nullptr);
    DestroyTarget();
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

CMyCalls* CMyCalls::Instance()
{
    return s_pInstance;
}

void CMyCalls::SetCallsView(ICallsView* view)
{
    m_pCallsView = view ? view : &m_noCallsView;
    m_afterPageNotifier.SetView(m_pCallsView);
}

LRESULT CMyCalls::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_APP_SEND_FLASH:
        return OnSendFash(wParam, lParam);
    case WM_APP_DO_HANGUP:
        return DoHangup(wParam, lParam);
    case WM_APP_DO_FLASH5:
        return DoFlash5(wParam, lParam);
    case WM_APP_TRANSFER_SCREENED:
        return OnTransferScreened(wParam, lParam);
    case WM_APP_TRANSFER_BLIND:
        return OnTransferBlind(wParam, lParam);
    case WM_APP_TRANSFER_HELD:
        return OnTransferHeld(wParam, lParam);
    case WM_APP_TRANSFER_PARKED:
        return OnTransferParked(wParam, lParam);
    case WM_APP_TRANSFER_CANCEL:
        return OnTransferCancel(wParam, lParam);
    default:
        return 0;
    }
}

void CMyCalls::Clear()
{
    m_listCurrentCalls.DeleteAllItems();
    ClearBlinking();
    m_holdFlashRows.clear();
}

void CMyCalls::ClearBlinking()
{
    m_allExtRingingFlashQueue.clear();
    m_localExtRingingFlashQueue.clear();
    m_lineRingingFlashQueue.clear();
    m_lineHoldFlashQueue.clear();
}

void CMyCalls::ClearDialledNumbers()
{
    m_strLastDialledNumber = CString();
    m_strNumberBeingDialled = CString();
}

bool CMyCalls::HasBlinking() const
{
    return !m_allExtRingingFlashQueue.empty() || !m_localExtRingingFlashQueue.empty() ||
           !m_lineRingingFlashQueue.empty() || !m_lineHoldFlashQueue.empty();
}

void CMyCalls::EndWindowThread(std::shared_ptr<IWindowThread>& thread, const char* name)
{
    if (!thread)
        return;
    std::shared_ptr<IWindowThread> stopping = std::move(thread);
    thread.reset();
    if (!stopping->Stop(m_timings.threadStopWaitMs))
        PV_LOG_ERR << name << " did not end within " << m_timings.threadStopWaitMs << " ms";
    if (name && *name)
        PV_LOG << "Stopped " << name;
}

void CMyCalls::StopCallDialogs()
{
    StopTransferDialogThread();
    // A transfer question left up would act on a call the console no longer follows.
    if (m_pTransferConfirmThread)
        EndWindowThread(m_pTransferConfirmThread, "m_pTransferConfirmThread");
    m_afterPageNotifier.HideDialog();
}

bool CMyCalls::IsInExtensionRingingQueue(int url, bool combined) const
{
    const std::list<int>& queue = combined ? m_allExtRingingFlashQueue : m_localExtRingingFlashQueue;
    return std::find(queue.begin(), queue.end(), url) != queue.end();
}

bool CMyCalls::IsInLineRingingQueue(int line) const
{
    return std::find(m_lineRingingFlashQueue.begin(), m_lineRingingFlashQueue.end(), line) !=
           m_lineRingingFlashQueue.end();
}

bool CMyCalls::IsInLineHoldQueue(int line) const
{
    return std::find(m_lineHoldFlashQueue.begin(), m_lineHoldFlashQueue.end(), line) !=
           m_lineHoldFlashQueue.end();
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

// ---- Blinking queues.

namespace
{
// The queues change with the status messages, whose one log line says what changed.
bool AddToQueue(std::list<int>& queue, int id)
{
    if (std::find(queue.begin(), queue.end(), id) != queue.end())
        return false;
    queue.push_back(id);
    return true;
}

bool RemoveFromQueue(std::list<int>& queue, int id)
{
    if (std::find(queue.begin(), queue.end(), id) == queue.end())
        return false;
    queue.remove(id);
    return true;
}
} // namespace

bool CMyCalls::AddToExtensionRingingQueue(int url, int status, bool combined)
{
    (void)status;
    return AddToQueue(combined ? m_allExtRingingFlashQueue : m_localExtRingingFlashQueue, url);
}

bool CMyCalls::RemoveFromExtensionRingingQueue(int url, int status, bool combined)
{
    (void)status;
    return RemoveFromQueue(combined ? m_allExtRingingFlashQueue : m_localExtRingingFlashQueue, url);
}

bool CMyCalls::AddToLineRingingQueue(int line, int status)
{
    (void)status;
    return AddToQueue(m_lineRingingFlashQueue, line);
}

bool CMyCalls::RemoveFromLineRingingQueue(int line, int status)
{
    (void)status;
    return RemoveFromQueue(m_lineRingingFlashQueue, line);
}

bool CMyCalls::AddToLineHoldQueue(int line, int status)
{
    (void)status;
    return AddToQueue(m_lineHoldFlashQueue, line);
}

bool CMyCalls::RemoveFromLineHoldQueue(int line, int status)
{
    (void)status;
    return RemoveFromQueue(m_lineHoldFlashQueue, line);
}

void CMyCalls::BlinkStep()
{
    auto blinkExtensions = [this](const std::list<int>& queue, int tabType)
    {
        CRowList<CExtensionData>& list = m_site.GetExtensionListOfTab(tabType);
        for (int url : queue)
        {
            int row = -1;
            if (!m_site.FindExtIndexFor(tabType, url, row))
            {
                PV_LOG << " could not find item in ext list for url " << url;
                continue;
            }
            int key = (m_blinkPhase != 0 ? ICON_GROUP_RINGING : ICON_GROUP_INACTIVE) + url;
            list.SetImage(row, m_site.GetExtensionImageKeys().count(key) ? key : 0);
        }
    };
    if (m_site.GetExtensionListOfTab(0).HasRows())
        blinkExtensions(m_allExtRingingFlashQueue, 0);
    blinkExtensions(m_localExtRingingFlashQueue, 1);
    m_blinkPhase = m_blinkPhase == 0 ? 1 : 0;

    for (int line : m_lineRingingFlashQueue)
    {
        if (m_site.GetLineType(line) == -1)
        {
            PV_LOG << "Incorrect line number received: " << line;
            continue;
        }
        int row = -1;
        if (m_site.FindLineIndexFor(line, row))
            m_site.GetLinesList().SetImage(row, m_site.GetLinesList().GetImage(row) == LINE_IMAGE_RINGING_A
                                                    ? LINE_IMAGE_RINGING_B
                                                    : LINE_IMAGE_RINGING_A);
    }

    if (m_holdFlashCounter == 0)
    {
        for (int line : m_lineHoldFlashQueue)
        {
            if (m_site.GetLineType(line) == -1)
            {
                PV_LOG << "Incorrect line number received: " << line;
                continue;
            }
            int row = -1;
            if (!m_site.FindLineIndexFor(line, row))
                continue;
            m_site.GetLinesList().SetImage(row, LINE_IMAGE_BUSY);
            m_holdFlashRows.push_back(row);
        }
        // A held line shows the flash image briefly, then its held image again (on the window's
        // thread, once the restore tick comes).
        if (!m_holdFlashRows.empty())
            m_pView->SetTimer(TIMER_HOLD_FLASH_RESTORE, m_timings.holdFlashRestoreMs);
    }
    m_holdFlashCounter = (m_holdFlashCounter + 1) % 3;
}

void CMyCalls::HoldFlashRestore()
{
    std::vector<int> rows;
    rows.swap(m_holdFlashRows);
    for (int row : rows)
    {
        const CLineData* record = m_site.GetLinesList().GetData(row);
        int line = record ? record->m_lineNumber : 0;
        if (line != 0 && IsInLineHoldQueue(line))
            m_site.GetLinesList().SetImage(row, LINE_IMAGE_RINGING_B);
    }
}

// ---- Own calls.

void CMyCalls::DisplayMyCalls(int callStatus, int connectedTo, int connectionType, int duration,
                              const CString& name, const CString& number, int nCallee)
{
    PV_TRACE("CMyCalls::DisplayMyCalls");
    UpdateCallId(connectedTo, name, number);

    // An intercom page answered: the operator chooses between the held call and hanging up.
    const int paged = m_afterPageNotifier.GetPagedParty();
    if (IsValidExtension(paged) && !m_afterPageNotifier.IsCreated() && callStatus == RelationshipConnected &&
        ((connectedTo == MyExtension() && nCallee == paged) ||
         (nCallee == MyExtension() && connectedTo == paged)))
        m_afterPageNotifier.ShowDialog();

    if (connectionType == CallTypeInbound)
    {
        int row = -1;
        CLineData line;
        if (IsValidLine(connectedTo) && m_site.FindLineIndexFor(connectedTo, row))
            line = m_site.GetLineData(row);
        else if (IsValidLine(nCallee) && m_site.FindLineIndexFor(nCallee, row))
            line = m_site.GetLineData(row);
        if (!IsValidLine(line.m_lineNumber))
        {
            row = -1;
            line = m_site.GetLineMapData(connectedTo);
            if (!IsValidLine(line.m_lineNumber))
                line = m_site.GetLineMapData(nCallee);
        }
        if (IsValidLine(line.m_lineNumber))
        {
            line.m_bInbound = 1;
            m_site.SetLineData(row, line);
        }
    }

    auto startCallTime = [&](int row)
    {
        if ((callStatus == RelationshipHolding || callStatus == RelationshipConnected) &&
            m_listCurrentCalls.StartCallTime(
                row, CMyCallsRows::CallSince(Now(), callStatus == RelationshipHolding, duration)))
            m_shared.demandChanged();
    };

    int row = m_listCurrentCalls.FindItemByData(connectedTo);
    if (row >= 0)
    {
        SetFocusOnMyCallsSelectLast(row);
        SetMyCallStatusText(row, callStatus);
        if (connectionType == CallTypeInbound || connectionType == CallTypeOutbound)
        {
            m_listCurrentCalls.SetItemText(row, CMyCallsRows::ColumnType, CallTypeText(connectionType));
            TakeCallerId(row, {CString(), number});
        }
        startCallTime(row);
        if (callStatus == RelationshipRinging && IsValidExtension(connectedTo) &&
            m_site.GetExtensionListOfTab(0).HasRows() && m_site.IsInitialLoadFinished())
        {
            CExtensionData record = m_site.GetExtensionMapData(0, connectedTo);
            if (IsValidExtension(record.m_url) && nCallee == MyExtension())
            {
                CString dial;
                dial.Format("%d", record.m_nDialNumber);
                m_shared.showPopup(record.m_name, dial);
            }
        }
        return;
    }

    row = m_listCurrentCalls.InsertItem(m_listCurrentCalls.GetItemCount(), CallTypeText(connectionType));
    m_shared.demandChanged();
    m_listCurrentCalls.SetItemData(row, connectedTo);
    SetFocusOnMyCallsSelectLast(row);
    PV_LOG << "Added " << connectedTo;
    if (IsValidExtension(connectedTo) && m_site.GetExtensionListOfTab(0).HasRows())
    {
        if (!m_site.IsInitialLoadFinished())
            return;
        CExtensionData other = m_site.GetExtensionMapData(0, connectedTo);
        CExtensionData callee = m_site.GetExtensionMapData(0, nCallee);
        if (!IsValidExtension(other.m_url) || !IsValidExtension(callee.m_url))
            return;
        CString dial;
        dial.Format("%d", other.m_nDialNumber);
        m_listCurrentCalls.SetCallerId(row, {other.m_name, dial});
        if (callStatus == RelationshipRinging && m_nCurrentStatus == ExtensionRinging)
        {
            // The called extension's own record carries its call flag.
            callee.m_bCallFlag = true;
            int calleeRow = -1;
            if (m_site.FindExtIndexFor(0, nCallee, calleeRow))
                m_site.SetExtensionData(0, calleeRow, callee);
            else
                m_site.SetExtensionMapData(callee);
            for (int tab = 1; tab < EXTENSION_TAB_COUNT; ++tab)
                if (m_site.FindExtIndexFor(tab, nCallee, calleeRow))
                    m_site.SetExtensionData(tab, calleeRow, callee);
        }
        if (callStatus == RelationshipRinging && nCallee == MyExtension() &&
            callee.m_connectedTo == connectedTo && callee.m_bCallFlag)
            m_shared.showPopup(other.m_name, dial);
    }
    else if (IsValidLine(connectedTo))
    {
        TakeCallerId(row, {name, number});
        if (callStatus == RelationshipRinging && nCallee == MyExtension() &&
            connectionType == CallTypeInbound)
            m_shared.showPopup(name, number);
    }

    m_listCurrentCalls.SetItemText(row, CMyCallsRows::ColumnDuration, CString());
    SetMyCallStatusText(row, callStatus);
    int slot = 0;
    if (callStatus == RelationshipParked && m_site.GetParkSlot(connectedTo, slot) && IsValidParkSlot(slot))
    {
        PV_LOG << "connectedTo: " << connectedTo << ", lSlot: " << slot;
        SetParkedCallTextSlot(connectedTo, slot);
    }
    startCallTime(row);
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
    m_listCurrentCalls.SetCallerId(row, {CString(), m_strLastDialledNumber});
    m_listCurrentCalls.SetCallState(row, ECallState::Initiated);
    HandleButtonStates(-1);
}

void CMyCalls::AddInitiatedCall()
{
    PV_TRACE("CMyCalls::AddInitiatedCall");
    if (!m_site.GetExtensionListOfTab(0).HasRows() || !m_site.IsInitialLoadFinished())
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
        if (m_site.IsParked(connectedTo))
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

void CMyCalls::SetMyCallStatusText(int row, int status)
{
    ECallState state = CallStateFromRelationship(status);
    // A parked call keeps the slot it is known to wait in.
    if (state == ECallState::Parked && m_listCurrentCalls.GetCallState(row) == ECallState::Parked)
        return;
    if (state == ECallState::Holding && m_newHoldQueueMap.size() == 1 &&
        ContainsQueued(m_newHoldQueueMap.begin()->second, m_listCurrentCalls.GetItemData(row), true))
        state = ECallState::Queued;
    m_listCurrentCalls.SetCallState(row, state);
    HandleButtonStates(-1);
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

CString CMyCalls::GetDurationForMyCall(int party) const
{
    int row = m_listCurrentCalls.FindItemByData(party);
    return row < 0 ? CString("00:00") : m_listCurrentCalls.GetItemText(row, CMyCallsRows::ColumnDuration);
}

void CMyCalls::ApplyHoldQueueChangesToMyCalls()
{
    PV_TRACE("CMyCalls::ApplyHoldQueueChangesToMyCalls");
    if (m_newHoldQueueMap.empty() || m_newHoldQueueMap.begin()->first != MyExtension())
        return;
    const std::vector<HoldQueueEntry>& members = m_newHoldQueueMap.begin()->second;
    for (int row = 0; row < m_listCurrentCalls.GetItemCount(); ++row)
    {
        const int party = m_listCurrentCalls.GetItemData(row);
        const ECallState state = m_listCurrentCalls.GetCallState(row);
        if (party != m_lMyHolder && state == ECallState::Holding && !ContainsQueued(members, party, false))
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
    }
}

void CMyCalls::ParseMyCallsOnHold()
{
    for (int row = 0; row < m_listCurrentCalls.GetItemCount(); ++row)
    {
        if (m_listCurrentCalls.GetCallState(row) != ECallState::Holding)
            continue;
        const int party = m_listCurrentCalls.GetItemData(row);
        int myHolder = 0;
        int holderOfOther = 0;
        FindHoldQueueOwner(MyExtension(), myHolder, m_holdQueueMap);
        FindHoldQueueOwner(party, holderOfOther, m_holdQueueMap);
        if (party != myHolder && holderOfOther != MyExtension())
        {
            m_listCurrentCalls.DeleteItem(row);
            PV_LOG << "Deleted " << party;
            HandleButtonStates(-1);
            return;
        }
    }
}

void CMyCalls::RefreshCallDurations()
{
    const int64_t now = Now();
    for (int row = 0; row < m_listCurrentCalls.GetItemCount(); ++row)
    {
        const ECallState state = m_listCurrentCalls.GetCallState(row);
        if (state == ECallState::Parked)
        {
            m_listCurrentCalls.SetItemText(row, CMyCallsRows::ColumnDuration, CString());
            continue;
        }
        if (!CallStateCountsTime(state))
            continue;
        CMyCallsRows::CallSince* since = m_listCurrentCalls.GetCallTime(row);
        if (!since)
            continue;
        CMyCallsRows::CallSince& record = *since;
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
        m_listCurrentCalls.SetItemText(row, CMyCallsRows::ColumnDuration,
                                       FormatCallDuration(now - base + offset));
    }
}

void CMyCalls::PruneCallTimeRecords()
{
    m_listCurrentCalls.PruneCallTimes();
}
