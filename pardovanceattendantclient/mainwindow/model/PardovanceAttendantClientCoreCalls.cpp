// The call model: the blinking queues, the list of own calls with its durations, the call links
// between parties and the caller ids.
#include "PardovanceAttendantClientCore.h"

#include "ConsoleStrings.h"
#include "ConsoleVocabulary.h"
#include "Logger.h"
#include "NumberingPlan.h"
#include "TextToInt.h"

#include <algorithm>

namespace
{
// With requireQueued false an entry counts whatever its flag, which answers whether the party is
// in the hold queue at all. With true it must also be flagged as queued, which is what the
// "Queued" status text depends on.
bool ContainsQueued(const std::vector<HoldQueueEntry>& entries, int party, bool requireQueued)
{
    for (const HoldQueueEntry& entry : entries)
        if (entry.number == party && (!requireQueued || entry.queued))
            return true;
    return false;
}
} // namespace

// ---- Blinking queues.

namespace
{
// The queues change with the status messages, whose one log line says what changed.
bool AddToQueue(std::list<int>& queue, int id)
{
    // A queue holds an id once at most, because BlinkStep toggles the image of a ringing line once
    // per entry and a second entry would toggle it straight back. The result is true only when the
    // queue really changed.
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

// Combined selects the queue that BlinkStep draws on tab 0, otherwise the one it draws on tab 1.
// The removal has to be given the same flag as the addition, or the id stays in the other queue
// and goes on blinking.
bool CPardovanceAttendantClientCore::AddToExtensionRingingQueue(int url, int status, bool combined)
{
    (void)status;
    return AddToQueue(combined ? m_allExtRingingFlashQueue : m_localExtRingingFlashQueue, url);
}

bool CPardovanceAttendantClientCore::RemoveFromExtensionRingingQueue(int url, int status, bool combined)
{
    (void)status;
    return RemoveFromQueue(combined ? m_allExtRingingFlashQueue : m_localExtRingingFlashQueue, url);
}

bool CPardovanceAttendantClientCore::AddToLineRingingQueue(int line, int status)
{
    (void)status;
    return AddToQueue(m_lineRingingFlashQueue, line);
}

bool CPardovanceAttendantClientCore::RemoveFromLineRingingQueue(int line, int status)
{
    (void)status;
    return RemoveFromQueue(m_lineRingingFlashQueue, line);
}

bool CPardovanceAttendantClientCore::AddToLineHoldQueue(int line, int status)
{
    (void)status;
    return AddToQueue(m_lineHoldFlashQueue, line);
}

bool CPardovanceAttendantClientCore::RemoveFromLineHoldQueue(int line, int status)
{
    (void)status;
    return RemoveFromQueue(m_lineHoldFlashQueue, line);
}

// One step of the blinking. Ringing extensions follow the shared m_blinkPhase, ringing lines
// toggle from the image they show now, and held lines flash on every third step. The queues are
// only read here; the Add and Remove methods above change them.
void CPardovanceAttendantClientCore::BlinkStep()
{
    auto blinkExtensions = [this](const std::list<int>& queue, int tabType)
    {
        CRowList<CExtensionData>& list = m_site.GetExtensionListOfTab(tabType);
        for (int url : queue)
        {
            // An id can be queued while the tab has no row for it. It stays in the queue and is
            // tried again on the next step.
            int row = -1;
            if (!m_site.FindExtIndexFor(tabType, url, row))
            {
                PV_LOG << " could not find item in ext list for url " << url;
                continue;
            }
            // Image keys are the icon group plus the extension's url, so phase 1 asks for the
            // ringing icon of that extension and phase 0 for its inactive one. A key that was not
            // registered falls back to image 0.
            int key = (m_blinkPhase != 0 ? ICON_GROUP_RINGING : ICON_GROUP_INACTIVE) + url;
            list.SetImage(row, m_site.GetExtensionImageKeys().count(key) ? key : 0);
        }
    };
    if (m_site.GetExtensionListOfTab(0).HasRows())
        blinkExtensions(m_allExtRingingFlashQueue, 0);
    blinkExtensions(m_localExtRingingFlashQueue, 1);
    // The phase flips only after both lists are drawn, so an extension that blinks in both tabs
    // shows the same image in each.
    m_blinkPhase = m_blinkPhase == 0 ? 1 : 0;

    for (int line : m_lineRingingFlashQueue)
    {
        if (m_site.GetLineType(line) == -1)
        {
            PV_LOG << "Incorrect line number received: " << line;
            continue;
        }
        // The next image depends on the row's present one: anything other than RINGING_A, such as
        // the image from before the call, becomes RINGING_A first, and the two then alternate.
        int row = -1;
        if (m_site.FindLineIndexFor(line, row))
            m_site.GetLinesList().SetImage(row, m_site.GetLinesList().GetImage(row) == LINE_IMAGE_RINGING_A
                                                    ? LINE_IMAGE_RINGING_B
                                                    : LINE_IMAGE_RINGING_A);
    }

    // The counter runs 0, 1, 2, 0, so held lines flash on one step in three, more slowly than the
    // ringing ones.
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
            // The row index is remembered so that HoldFlashRestore can put the image back without
            // going through the hold queue again.
            m_holdFlashRows.push_back(row);
        }
        // A held line shows the flash image briefly, then its held image again (on the window's
        // thread, once the restore tick comes).
        if (!m_holdFlashRows.empty())
            m_pView->SetTimer(TIMER_HOLD_FLASH_RESTORE, m_timings.holdFlashRestoreMs);
    }
    // This advances even when no line is held, so the first flash of a newly held line can come up
    // to two steps late.
    m_holdFlashCounter = (m_holdFlashCounter + 1) % 3;
}

// Second half of the hold flash: it takes back the busy image that BlinkStep set, for those rows
// that still belong to a held line.
void CPardovanceAttendantClientCore::HoldFlashRestore()
{
    std::vector<int> rows;
    // The swap leaves the member empty, so the next flash collects its rows from scratch.
    rows.swap(m_holdFlashRows);
    for (int row : rows)
    {
        // The list may have changed since the flash, so the line is read from the row again and
        // looked up in the hold queue. A row whose line has been taken off hold keeps its present
        // image.
        const CLineData* record = m_site.GetLinesList().GetData(row);
        int line = record ? record->m_lineNumber : 0;
        if (line != 0 && IsInLineHoldQueue(line))
            m_site.GetLinesList().SetImage(row, LINE_IMAGE_RINGING_B);
    }
}

// ---- Own calls.

void CPardovanceAttendantClientCore::DisplayMyCalls(int callStatus, int connectedTo, int connectionType,
                                                    int duration, const CString& name, const CString& number,
                                                    int nCallee)
{
    // Brings the list of own calls in line with one status message. The row is found by
    // connectedTo, its item data: an existing row is updated in place, otherwise a row is appended
    // and filled according to whether the party is an extension or a line.
    PV_TRACE("CPardovanceAttendantClientDlg::DisplayMyCalls");
    UpdateCallId(connectedTo, name, number);

    // An intercom page answered: the operator chooses between the held call and hanging up.
    const int paged = m_afterPageNotifier.GetPagedParty();
    // The page counts as answered whichever of the two parties is reported as the caller, so both
    // orders are tested. IsCreated keeps repeated Connected messages from opening the dialog
    // again.
    if (IsValidExtension(paged) && !m_afterPageNotifier.IsCreated() && callStatus == RelationshipConnected &&
        ((connectedTo == m_myExtension && nCallee == paged) || (nCallee == m_myExtension && connectedTo == paged)))
        m_afterPageNotifier.ShowDialog();

    if (connectionType == CallTypeInbound)
    {
        // Either party can be the line of an inbound call. The rows of the line list are tried
        // first, connectedTo before nCallee, and the line map serves when neither has given a
        // valid line.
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

    // Starts the duration record of this party. An existing record is left alone, so repeated
    // status messages do not restart the count, and a call that is only ringing gets none until it
    // is connected or held.
    auto startCallTime = [&]
    {
        if (!m_myCallTimes.count(connectedTo) &&
            (callStatus == RelationshipHolding || callStatus == RelationshipConnected))
        {
            m_myCallTimes[connectedTo] = CallTimeRecord(Now(), callStatus == RelationshipHolding, duration);
            UpdateDemandTimers();
        }
    };

    int row = m_listCurrentCalls.FindItemByData(connectedTo);
    // The party already has a row, for instance one added as "Initiated" under the same number.
    // Updating it here avoids a second row for the same call.
    if (row >= 0)
    {
        SetFocusOnMyCallsSelectLast(row);
        SetMyCallStatusText(row, callStatus);
        if (connectionType == CallTypeInbound || connectionType == CallTypeOutbound)
        {
            m_listCurrentCalls.SetItemText(row, CMyCallsRows::ColumnType, CallTypeText(connectionType));
            if (!number.IsEmpty())
                SetCallerNumber(row, number);
        }
        startCallTime();
        if (callStatus == RelationshipRinging && IsValidExtension(connectedTo) &&
            m_site.GetExtensionListOfTab(0).HasRows() && m_site.IsInitialLoadFinished())
        {
            // The popup appears only when the ringing is aimed at this console's own extension.
            // Its texts come from the caller's extension record, not from the message.
            CExtensionData record = m_site.GetExtensionMapData(0, connectedTo);
            if (IsValidExtension(record.m_url) && nCallee == m_myExtension)
            {
                CString dial;
                dial.Format("%d", record.m_nDialNumber);
                ShowTaskbarPopup(record.m_name, dial);
            }
        }
        return;
    }

    // The row is added before its details are known. If an extension branch below returns early,
    // the row keeps just its type and party, and the next message for that party fills in the
    // status through the update path above.
    row = m_listCurrentCalls.InsertItem(m_listCurrentCalls.GetItemCount(), CallTypeText(connectionType));
    UpdateDemandTimers();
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
        m_listCurrentCalls.SetItemText(row, CMyCallsRows::ColumnName, other.m_name);
        CString dial;
        dial.Format("%d", other.m_nDialNumber);
        SetCallerNumber(row, dial);
        if (callStatus == RelationshipRinging && m_nCurrentStatus == ExtensionRinging)
        {
            // The called extension's own record carries its call flag.
            callee.m_bCallFlag = true;
            // The changed record goes to tab 0's row if there is one and otherwise straight to the
            // map. The remaining tabs then get the same copy wherever they list the extension, so
            // they do not disagree about the call flag.
            int calleeRow = -1;
            if (m_site.FindExtIndexFor(0, nCallee, calleeRow))
                m_site.SetExtensionData(0, calleeRow, callee);
            else
                m_site.SetExtensionMapData(callee);
            for (int tab = 1; tab < EXTENSION_TAB_COUNT; ++tab)
                if (m_site.FindExtIndexFor(tab, nCallee, calleeRow))
                    m_site.SetExtensionData(tab, calleeRow, callee);
        }
        // The callee record must already name this caller as its connected party. The call flag
        // may have been set just above or by an earlier message.
        if (callStatus == RelationshipRinging && nCallee == m_myExtension &&
            callee.m_connectedTo == connectedTo && callee.m_bCallFlag)
            ShowTaskbarPopup(other.m_name, dial);
    }
    else if (IsValidLine(connectedTo))
    {
        if (!name.IsEmpty())
            m_listCurrentCalls.SetItemText(row, CMyCallsRows::ColumnName, name);
        if (!number.IsEmpty())
            SetCallerNumber(row, number);
        if (callStatus == RelationshipRinging && nCallee == m_myExtension &&
            connectionType == CallTypeInbound)
            ShowTaskbarPopup(name, number);
    }

    m_listCurrentCalls.SetItemText(row, CMyCallsRows::ColumnDuration, CString());
    SetMyCallStatusText(row, callStatus);
    // SetMyCallStatusText has just written the general parked text. When the slot is known and
    // valid, the text with the slot number replaces it.
    int slot = 0;
    if (callStatus == RelationshipParked && m_site.GetParkSlot(connectedTo, slot) && IsValidParkSlot(slot))
    {
        PV_LOG << "connectedTo: " << connectedTo << ", lSlot: " << slot;
        SetParkedCallTextSlot(connectedTo, slot);
    }
    startCallTime();
}

// Adds a row for a number that was just dialled, before any status message arrives. The item data
// is the dialled number, so a later message whose connectedTo equals that number updates this row
// instead of adding another.
void CPardovanceAttendantClientCore::AddExternalCall()
{
    PV_TRACE("CPardovanceAttendantClientDlg::AddExternalCall");
    // The directory decides the type: a dialled number that belongs to an extension or ring group
    // is "Intercom", and any other is "Outbound".
    int url = m_site.GetSiteDirectory().GetURLForDialNumber(m_strLastDialledNumber);
    CString type = (IsValidExtension(url) || IsValidRingGroup(url)) ? "Intercom" : "Outbound";
    int row = m_listCurrentCalls.InsertItem(m_listCurrentCalls.GetItemCount(), type);
    UpdateDemandTimers();
    m_listCurrentCalls.SetItemData(row, TextToInt(m_strLastDialledNumber.str()));
    PV_LOG << "Added " << m_strLastDialledNumber << " (initiated)";
    SetCallerNumber(row, m_strLastDialledNumber);
    m_listCurrentCalls.SetItemText(row, CMyCallsRows::ColumnStatus, "Initiated");
}

// Like AddExternalCall, but for a dialled number that is itself the id of an entry in the tab now
// in view. It adds no row when that entry is not a valid extension or ring group, and it can fill
// in the name from the record.
void CPardovanceAttendantClientCore::AddInitiatedCall()
{
    PV_TRACE("CPardovanceAttendantClientDlg::AddInitiatedCall");
    if (!m_site.GetExtensionListOfTab(0).HasRows() || !m_site.IsInitialLoadFinished())
        return;
    const int number = TextToInt(m_strLastDialledNumber.str());
    const int view = m_site.ViewTab();
    int index = -1;
    m_site.FindExtIndexFor(view, number, index);
    CExtensionData record = m_site.GetExtensionData(view, index);
    if (!(IsValidExtension(record.m_url) || IsValidRingGroup(record.m_url)))
        return;
    // Remote extensions count as "Outbound" here; the other accepted ids, ring groups included,
    // are "Intercom".
    CString type = IsValidRemoteExtension(number) ? "Outbound" : "Intercom";
    int row = m_listCurrentCalls.InsertItem(m_listCurrentCalls.GetItemCount(), type);
    UpdateDemandTimers();
    m_listCurrentCalls.SetItemData(row, number);
    PV_LOG << "Added " << m_strLastDialledNumber << " (initiated)";
    SetCallerNumber(row, m_strLastDialledNumber);
    m_listCurrentCalls.SetItemText(row, CMyCallsRows::ColumnStatus, "Initiated");
    m_listCurrentCalls.SetItemText(row, CMyCallsRows::ColumnName, record.m_name);
}

void CPardovanceAttendantClientCore::RemoveInitiatedCall()
{
    if (m_strLastDialledNumber.IsEmpty())
        return;
    const int number = TextToInt(m_strLastDialledNumber.str());
    int row = m_listCurrentCalls.FindItemByData(number);
    // Only a row that still reads "Initiated" is removed. Once a status message has replaced that
    // text the call is real, and its end is left to RemoveMyCalls.
    if (row >= 0 && m_listCurrentCalls.GetItemText(row, CMyCallsRows::ColumnStatus) == "Initiated")
        RemoveMyCalls(number);
}

// Deletes the rows of one party when its call ends. A row that reads "Holding" stops the whole
// pass, and a parked party keeps its row. The taskbar popup is closed in every case, even if no
// row matches.
void CPardovanceAttendantClientCore::RemoveMyCalls(int connectedTo)
{
    PV_TRACE("CPardovanceAttendantClientDlg::RemoveMyCalls");
    DeleteTaskbarPopup();
    if (m_afterPageNotifier.GetPagedParty() == connectedTo && m_afterPageNotifier.IsCreated())
        m_afterPageNotifier.HideDialog();
    // Read before the loop because the loop clears m_strLastDialledNumber. Zero stands for no
    // dialled number, so a party is never compared with an empty one.
    const int dialled = m_strLastDialledNumber.IsEmpty() ? 0 : TextToInt(m_strLastDialledNumber.str());
    int row = 0;
    while (row < m_listCurrentCalls.GetItemCount())
    {
        if (m_listCurrentCalls.GetItemData(row) != connectedTo)
        {
            ++row;
            continue;
        }
        if (m_listCurrentCalls.GetItemText(row, CMyCallsRows::ColumnStatus) == "Holding")
        {
            PV_LOG << "Skipping removing on-hold " << connectedTo;
            return;
        }
        // This runs before the parked check, so the conference state is reset even when the
        // party's row then stays.
        int other = 0;
        if (m_conferenceInfo.IsConferencedWith(connectedTo, other))
            m_conferenceInfo.Reset();
        if (m_site.IsParked(connectedTo))
        {
            ++row;
            continue;
        }
        // The index does not move on after a deletion, because the next row slides into this
        // position.
        m_listCurrentCalls.DeleteItem(row);
        PV_LOG << "Deleted " << connectedTo;
        if (dialled != 0 && connectedTo == dialled)
        {
            m_strLastDialledNumber = CString();
            m_strNumberBeingDialled = CString();
        }
    }
}

// Writes the status column and refreshes the buttons, which depend on the state of the calls.
void CPardovanceAttendantClientCore::SetMyCallStatusText(int row, int status)
{
    const CString current = m_listCurrentCalls.GetItemText(row, CMyCallsRows::ColumnStatus);
    // A plain parked status must not overwrite a text that already begins with "Parked", since
    // that text may name the slot set by SetParkedCallTextSlot.
    if (status == RelationshipParked && current.Left(6) == "Parked")
        return;
    CString text = RelationshipStatusText(status);
    // A held call reads "Queued" when the new hold queue map has exactly one owner and that
    // owner's entry for this party is flagged as queued. RefreshCallDurations then counts it from
    // the start of the call, not from the start of the hold.
    if (status == RelationshipHolding && m_newHoldQueueMap.size() == 1 &&
        ContainsQueued(m_newHoldQueueMap.begin()->second, m_listCurrentCalls.GetItemData(row), true))
        text = "Queued";
    m_listCurrentCalls.SetItemText(row, CMyCallsRows::ColumnStatus, text);
    m_pView->HandleButtonStates(-1);
}

void CPardovanceAttendantClientCore::SetParkedCallTextSlot(int party, int slot)
{
    int row = m_listCurrentCalls.FindItemByData(party);
    if (row < 0)
        return;
    // Parked calls show no duration. RefreshCallDurations blanks the column again on each pass for
    // statuses that begin with "Parked".
    m_listCurrentCalls.SetItemText(row, CMyCallsRows::ColumnDuration, CString());
    CString text;
    text.Format(ConsoleLoadString(IDS_PARKED_AT).GetString(), slot);
    m_listCurrentCalls.SetItemText(row, CMyCallsRows::ColumnStatus, text);
    m_pView->HandleButtonStates(-1);
}

// Returns the text shown in the row instead of calculating it anew, so the extension and line
// lists show the same duration as the list of own calls. Without a row it is "00:00", which
// WrapDuration turns into nothing.
CString CPardovanceAttendantClientCore::GetDurationForMyCall(int party) const
{
    int row = m_listCurrentCalls.FindItemByData(party);
    return row < 0 ? CString("00:00") : m_listCurrentCalls.GetItemText(row, CMyCallsRows::ColumnDuration);
}

// Compares the rows with the latest hold queue, and only if the first owner in that map is the own
// extension. A "Holding" row whose party has left the queue is deleted, and parties flagged as
// queued change to "Queued".
void CPardovanceAttendantClientCore::ApplyHoldQueueChangesToMyCalls()
{
    PV_TRACE("CPardovanceAttendantClientDlg::ApplyHoldQueueChangesToMyCalls");
    if (m_newHoldQueueMap.empty() || m_newHoldQueueMap.begin()->first != m_myExtension)
        return;
    const std::vector<HoldQueueEntry>& members = m_newHoldQueueMap.begin()->second;
    for (int row = 0; row < m_listCurrentCalls.GetItemCount(); ++row)
    {
        const int party = m_listCurrentCalls.GetItemData(row);
        const CString status = m_listCurrentCalls.GetItemText(row, CMyCallsRows::ColumnStatus);
        // The party that holds this console is not in the console's own queue, so its row is
        // exempt. The pass ends after one deletion, as the row indexes have then shifted.
        if (party != m_lMyHolder && status == "Holding" && !ContainsQueued(members, party, false))
        {
            m_listCurrentCalls.DeleteItem(row);
            PV_LOG << "Deleted: " << row;
            return;
        }
        if (ContainsQueued(members, party, true) && status != "Queued")
            m_listCurrentCalls.SetItemText(row, CMyCallsRows::ColumnStatus, "Queued");
    }
}

// Checks "Holding" rows against m_holdQueueMap. A row stays if its party holds the own extension
// or the own extension holds the party; the first row with neither relation is deleted and the
// pass ends.
void CPardovanceAttendantClientCore::ParseMyCallsOnHold()
{
    for (int row = 0; row < m_listCurrentCalls.GetItemCount(); ++row)
    {
        if (m_listCurrentCalls.GetItemText(row, CMyCallsRows::ColumnStatus) != "Holding")
            continue;
        const int party = m_listCurrentCalls.GetItemData(row);
        int myHolder = 0;
        int holderOfOther = 0;
        FindHoldQueueOwner(m_myExtension, myHolder, m_holdQueueMap);
        FindHoldQueueOwner(party, holderOfOther, m_holdQueueMap);
        if (party != myHolder && holderOfOther != m_myExtension)
        {
            m_listCurrentCalls.DeleteItem(row);
            PV_LOG << "Deleted " << party;
            return;
        }
    }
}

// Recalculates the duration column from m_myCallTimes. With a start of 1000, a value of 30 and the
// time now 1010, a connected call shows the text for 40. Rows in other states, such as ringing or
// initiated, keep their text.
void CPardovanceAttendantClientCore::RefreshCallDurations()
{
    const int64_t now = Now();
    for (int row = 0; row < m_listCurrentCalls.GetItemCount(); ++row)
    {
        const CString status = m_listCurrentCalls.GetItemText(row, CMyCallsRows::ColumnStatus);
        if (status.Left(6) == "Parked")
        {
            m_listCurrentCalls.SetItemText(row, CMyCallsRows::ColumnDuration, CString());
            continue;
        }
        if (status != "Holding" && status != "Connected" && status != "Queued")
            continue;
        auto it = m_myCallTimes.find(m_listCurrentCalls.GetItemData(row));
        if (it == m_myCallTimes.end())
            continue;
        CallTimeRecord& record = it->second;
        int64_t base = 0;
        int64_t offset = 0;
        if (status == "Holding")
        {
            // The first pass that finds the call on hold starts a separate count from zero; later
            // passes continue it. The call's own start and value stay untouched, so after the hold
            // the display goes back to the full duration, hold time included.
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

// Drops the duration records that no row needs any more. A record survives only while a row of its
// party has one of the three statuses that RefreshCallDurations counts. Without this,
// startCallTime would find the old record and a later call with the same party would continue its
// count.
void CPardovanceAttendantClientCore::PruneCallTimeRecords()
{
    for (auto it = m_myCallTimes.begin(); it != m_myCallTimes.end();)
    {
        bool live = false;
        for (int row = 0; row < m_listCurrentCalls.GetItemCount() && !live; ++row)
        {
            if (m_listCurrentCalls.GetItemData(row) != it->first)
                continue;
            const CString status = m_listCurrentCalls.GetItemText(row, CMyCallsRows::ColumnStatus);
            live = status == "Holding" || status == "Connected" || status == "Queued";
        }
        // Erasing invalidates the iterator, so the loop goes on from the one that erase returns.
        it = live ? std::next(it) : m_myCallTimes.erase(it);
    }
}

// ---- Call links.

void CPardovanceAttendantClientCore::UpdateCallTimeRecords(bool bAdd, int caller1, int caller2)
{
    // A record is stale when its partner has no record of its own, that is, when the other half of
    // the link is gone. A party without a record is not stale.
    auto stale = [this](int party)
    {
        auto it = m_site.GetCallTimeRecords().find(party);
        return it != m_site.GetCallTimeRecords().end() &&
               !m_site.GetCallTimeRecords().count(it->second.partner);
    };
    if (bAdd)
    {
        // A party cannot be linked with itself; such a record would be its own partner and would
        // never count as stale.
        if (caller1 == caller2)
            return;
        if (stale(caller1))
            m_site.GetCallTimeRecords().erase(caller1);
        if (stale(caller2))
            m_site.GetCallTimeRecords().erase(caller2);
        // Both halves get the same start, so both parties show the same duration. Existing links
        // that are not stale keep their partner and start: if 101 and 200 are linked, adding 101
        // with 102 leaves 101 on 200 and only gives 102 a record pointing to 101.
        const int64_t now = Now();
        if (!m_site.GetCallTimeRecords().count(caller1))
        {
            m_site.GetCallTimeRecords()[caller1] = CSiteModel::CallLinkRecord{now, caller1, caller2};
            SetItemDetails(caller1, caller2);
        }
        if (!m_site.GetCallTimeRecords().count(caller2))
        {
            m_site.GetCallTimeRecords()[caller2] = CSiteModel::CallLinkRecord{now, caller2, caller1};
            SetItemDetails(caller2, caller1);
        }
        return;
    }
    // A named caller2 means that only caller1's half is removed, and the other half stays until it
    // is removed itself or found stale. With -1 the code below looks up the partner and removes
    // both halves if they point at each other.
    if (caller2 != -1)
    {
        m_site.GetCallTimeRecords().erase(caller1);
        SetItemDetails(caller1, -1);
        return;
    }
    auto it = m_site.GetCallTimeRecords().find(caller1);
    if (it != m_site.GetCallTimeRecords().end())
    {
        // Both ends of the link go when the partner's record points back.
        const int partner = it->second.partner;
        auto reverse = m_site.GetCallTimeRecords().find(partner);
        if (reverse != m_site.GetCallTimeRecords().end() && reverse->second.partner == caller1)
        {
            m_site.GetCallTimeRecords().erase(reverse);
            SetItemDetails(partner, -1);
            m_site.GetCallTimeRecords().erase(caller1);
            SetItemDetails(caller1, -1);
            return;
        }
    }
    m_site.GetCallTimeRecords().erase(caller1);
    SetItemDetails(caller1, -1);
}

// Repairs links whose partner has no call info state while the party itself still has one, as when
// a call has passed to someone else. It changes records in place and neither adds nor removes any,
// so the nested loops over the same map stay valid.
void CPardovanceAttendantClientCore::ParseLinkCallRecords()
{
    const int64_t now = Now();
    for (auto& [key, record] : m_site.GetCallTimeRecords())
    {
        if (!m_site.HasCallInfoState(record.party) || m_site.HasCallInfoState(record.partner))
            continue;
        bool relinked = false;
        for (auto& [otherKey, other] : m_site.GetCallTimeRecords())
        {
            if (otherKey == key || other.partner != record.partner || !m_site.HasCallInfoState(other.party) ||
                m_site.HasCallInfoState(other.partner))
                continue;
            // Two parties were linked to the same vanished partner, so they are now taken to be
            // talking to each other. With 101 to 300 and 102 to 300, and no state for 300, the
            // result is 101 to 102 and 102 to 101, both counted from now.
            record.partner = other.party;
            other.partner = record.party;
            record.start = now;
            other.start = now;
            SetItemDetails(record.party, record.partner);
            SetItemDetails(other.party, other.partner);
            relinked = true;
            break;
        }
        if (relinked)
            continue;
        // Otherwise a record that already points at this party is used. With 101 to 300 and 102 to
        // 101, only 101 needs a new partner, 102, but both starts are reset so that the durations
        // agree.
        for (auto& [otherKey, other] : m_site.GetCallTimeRecords())
        {
            if (otherKey == key || other.partner != record.party)
                continue;
            record.partner = other.party;
            record.start = now;
            other.start = now;
            SetItemDetails(record.party, record.partner);
            SetItemDetails(other.party, other.partner);
            break;
        }
    }
}

// Carries the partner of a link into the extension or line record that the lists display. The
// record is read from the map, and a party without a valid one there is left alone.
void CPardovanceAttendantClientCore::SetItemDetails(int party, int connectedTo)
{
    if (IsValidExtension(party))
    {
        CExtensionData record = m_site.GetExtensionMapData(0, party);
        if (!IsValidExtension(record.m_url))
            return;
        // A partner of -1 clears the field only when the status does not itself include call info.
        // Otherwise the connected party stays, although the link record is gone.
        if (connectedTo != -1 || !ExtensionStatusIncludesCallInfo(record.m_status))
            record.m_connectedTo = connectedTo;
        int row = -1;
        if (m_site.FindExtIndexFor(0, party, row))
            m_site.SetExtensionData(0, row, record);
        else
            m_site.SetExtensionMapData(record);
        for (int tab = 1; tab < EXTENSION_TAB_COUNT; ++tab)
        {
            if (m_site.FindExtIndexFor(tab, party, row))
            {
                m_site.SetExtensionData(tab, row, record);
                break;
            }
        }
    }
    else if (IsValidLine(party))
    {
        CLineData record = m_site.GetLineMapData(party);
        if (!IsValidLine(record.m_lineNumber))
            return;
        if (connectedTo != -1 || !LineStatusIncludesCallInfo(record.m_status))
            record.m_connectedTo = connectedTo;
        int row = -1;
        if (m_site.FindLineIndexFor(party, row))
            m_site.SetLineData(row, record);
        else
            m_site.SetLineMapData(record);
    }
}

// Time since the link of caller1 began. If caller2 is an extension or line, it must be the
// recorded partner, or the time would belong to another call. Any other caller2 skips that check.
CString CPardovanceAttendantClientCore::GetDurationStringCommon(int caller1, int caller2) const
{
    auto it = m_site.GetCallTimeRecords().find(caller1);
    if (it == m_site.GetCallTimeRecords().end())
        return "00:00";
    if ((IsValidExtension(caller2) || IsValidLine(caller2)) && it->second.partner != caller2)
        return "00:00";
    return FormatCallDuration(Now() - it->second.start);
}

namespace
{
CString WrapDuration(const CString& text)
{
    // No duration means no brackets at all, so "00:00" becomes an empty text while "02:15" becomes
    // " (02:15)".
    if (text.IsEmpty() || text == "00:00")
        return CString();
    return " (" + text + ")";
}
} // namespace

CString CPardovanceAttendantClientCore::GetDurationStringForExtension(const CExtensionData& data) const
{
    // Calls of this console take their time from the list of own calls, whichever end the record
    // describes: with own extension 101 in a call with 205, the records of 101 and 205 both use
    // the row of 205. Voice mail and parked states use the link records instead.
    const bool ownCall = data.m_status != ExtensionVoiceMail && data.m_status != ExtensionParked;
    if (data.m_url == m_myExtension && ownCall)
        return WrapDuration(GetDurationForMyCall(data.m_connectedTo));
    if (data.m_connectedTo == m_myExtension && ownCall)
        return WrapDuration(GetDurationForMyCall(data.m_url));
    return WrapDuration(GetDurationStringCommon(data.m_url, data.m_connectedTo));
}

CString CPardovanceAttendantClientCore::GetDurationStringForLine(const CLineData& data) const
{
    if (data.m_connectedTo == m_myExtension && data.m_status != LineParked && data.m_status != LineVoiceMail)
        return WrapDuration(GetDurationForMyCall(data.m_lineNumber));
    return WrapDuration(GetDurationStringCommon(data.m_lineNumber, data.m_connectedTo));
}

// ---- Caller id.

void CPardovanceAttendantClientCore::AddCallId(int party, const CString& name, const CString& number)
{
    // Replaces the stored entry outright, even with empty texts, whereas UpdateCallId only fills
    // the gaps of an entry that exists.
    m_site.GetCallerIdMap()[party] = CSiteModel::CallerIdEntry{name, number};
    int row = -1;
    if (IsValidLine(party) && m_site.GetLineType(party) != -1 && m_site.FindLineIndexFor(party, row))
    {
        CLineData record = m_site.GetLineData(row);
        if (IsValidLine(record.m_lineNumber))
        {
            record.m_callerName = name;
            record.m_callerNumber = number;
            m_site.SetLineData(row, record);
        }
        UpdateMyCallsWithCallIDInfo();
    }
}

// Tells whether AddCallId with the same arguments would change nothing. It checks the same places
// that AddCallId writes to: the map, the line's record and the texts of the own calls. A change to
// one of the two methods needs the matching change in the other.
bool CPardovanceAttendantClientCore::IsCallIdApplied(int party, const CString& name, const CString& number) const
{
    auto it = m_site.GetCallerIdMap().find(party);
    if (it == m_site.GetCallerIdMap().end() || it->second.name != name || it->second.number != number)
        return false;
    int row = -1;
    if (!IsValidLine(party) || m_site.GetLineType(party) == -1 || !m_site.FindLineIndexFor(party, row))
        return true; // AddCallId would change the map only
    CLineData record = m_site.GetLineData(row);
    if (IsValidLine(record.m_lineNumber) && (record.m_callerName != name || record.m_callerNumber != number))
        return false;
    // AddCallId gives every own call the caller id of its party again.
    for (int call = 0; call < m_listCurrentCalls.GetItemCount(); ++call)
    {
        CString callName;
        CString callNumber;
        if (!CallIdTextsForMyCall(call, callName, callNumber))
            continue;
        // Empty texts are skipped because UpdateMyCallsWithCallIDInfo does not write them. The
        // number is compared in its display form, since that is what SetCallerNumber puts in the
        // column.
        if ((!callName.IsEmpty() && m_listCurrentCalls.GetItemText(call, CMyCallsRows::ColumnName) != callName) ||
            (!callNumber.IsEmpty() &&
             m_listCurrentCalls.GetItemText(call, CMyCallsRows::ColumnNumber) != CallerNumberText(callNumber)))
            return false;
    }
    return true;
}

// Merges the caller id that comes with a call status. It applies to lines only, and a name or
// number already in the map is not overwritten there.
void CPardovanceAttendantClientCore::UpdateCallId(int party, const CString& name, const CString& number)
{
    if (!IsValidLine(party))
        return;
    auto it = m_site.GetCallerIdMap().find(party);
    if (it == m_site.GetCallerIdMap().end())
    {
        AddCallId(party, name, number);
        return;
    }
    if (it->second.name.IsEmpty())
        it->second.name = name;
    if (it->second.number.IsEmpty())
        it->second.number = number;
    int row = -1;
    if (m_site.GetLineType(party) != -1 && m_site.FindLineIndexFor(party, row))
    {
        CLineData record = m_site.GetLineData(row);
        if (IsValidLine(record.m_lineNumber))
        {
            record.m_callerName = name;
            record.m_callerNumber = number;
            m_site.SetLineData(row, record);
        }
    }
    UpdateMyCallsWithCallIDInfo();
}

// Clears the caller id in the map and in the line's record. Rows in the list of own calls keep the
// texts they already have.
void CPardovanceAttendantClientCore::RemoveCallIdFor(int party)
{
    m_site.GetCallerIdMap().erase(party);
    int row = -1;
    if (m_site.FindLineIndexFor(party, row))
    {
        CLineData record = m_site.GetLineData(row);
        if (IsValidLine(record.m_lineNumber))
        {
            record.m_callerName = CString();
            record.m_callerNumber = CString();
            m_site.SetLineData(row, record);
        }
    }
}

// Supplies the texts for both the writing and the comparing of own calls, so the two cannot
// differ. Carriage returns become spaces to keep each text on one line of the list. False means
// that the party has no caller id entry.
bool CPardovanceAttendantClientCore::CallIdTextsForMyCall(int row, CString& name, CString& number) const
{
    auto it = m_site.GetCallerIdMap().find(m_listCurrentCalls.GetItemData(row));
    if (it == m_site.GetCallerIdMap().end())
        return false;
    std::string nameText = it->second.name.str();
    std::string numberText = it->second.number.str();
    std::replace(nameText.begin(), nameText.end(), '\r', ' ');
    std::replace(numberText.begin(), numberText.end(), '\r', ' ');
    name = nameText;
    number = numberText;
    return true;
}

void CPardovanceAttendantClientCore::UpdateMyCallsWithCallIDInfo()
{
    for (int row = 0; row < m_listCurrentCalls.GetItemCount(); ++row)
    {
        CString name;
        CString number;
        if (!CallIdTextsForMyCall(row, name, number))
            continue;
        // An empty caller id leaves the column as it is, so a name taken from an extension record
        // is not wiped.
        if (!name.IsEmpty())
            m_listCurrentCalls.SetItemText(row, CMyCallsRows::ColumnName, name);
        if (!number.IsEmpty())
            SetCallerNumber(row, number);
    }
}

void CPardovanceAttendantClientCore::SetCallerNumber(int row, const CString& number)
{
    m_listCurrentCalls.SetItemText(row, CMyCallsRows::ColumnNumber, CallerNumberText(number));
}

// Builds the display form of a number. If the text is the id of an extension, ring group or
// general mailbox, the directory's dial number takes its place, so an id listed under 204 is
// formatted as 204. Without a com link, or if the directory gives nothing, the text itself is
// formatted.
CString CPardovanceAttendantClientCore::CallerNumberText(const CString& number) const
{
    CString display = number;
    const int id = TextToInt(number.str());
    if (m_session.GetComLink() && id != 0)
    {
        CString dial;
        if (IsValidLocalExtension(id))
            dial = m_site.GetSiteDirectory().GetLEXTDialNumber(id);
        else if (IsValidRemoteExtension(id))
            dial = m_site.GetSiteDirectory().GetREXTDialNumber(id);
        else if (IsValidRingGroup(id))
            dial = m_site.GetSiteDirectory().GetRGDialNumber(id);
        else if (IsValidGeneralMailbox(id))
            dial = m_site.GetSiteDirectory().GetGVMDialNumber(id);
        if (!dial.IsEmpty())
            display = dial;
    }
    return FormatCallerNumber(display);
}
