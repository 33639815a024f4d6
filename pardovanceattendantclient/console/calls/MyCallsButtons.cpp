// The call buttons and menu commands of the main window: hold and retrieve, voicemail, park and
// unpark, call and redirect from the extension list, and answering a ringing line. Each checks the
// selection and the model, then uses the senders.
#include "CallUiSnapshot.h"
#include "ConsoleProtocol.h"
#include "ConsoleStrings.h"
#include "Logger.h"
#include "MyCalls.h"
#include "NumberingPlan.h"
#include "StatusVocabularies.h"
#include "TextToInt.h"

// The tab number that turns a row of the extension list into a record. Without the three-tab
// option it is 0, whatever view the site model holds.
int CMyCalls::ViewTab() const
{
    return m_options.m_bThreeTabs ? m_site.GetCurrentView() : 0;
}

// Writes the caller of the chosen own call, and party as the connected one, into the operator's
// extension record on every tab that has it. A lone call counts as chosen without a selection;
// with several calls and no valid selection the caller texts stay as they were, but party is still
// set. own is changed in place, so the passed record shows the result too.
void CMyCalls::UpdateExtensionDataWithLastSelected(CExtensionData& own, int party)
{
    PV_TRACE("CMyCalls::UpdateExtensionDataWithLastSelected");
    if (!IsValidExtension(own.m_url))
        return;
    const int count = m_listCurrentCalls.GetItemCount();
    const int row = count == 1 ? 0 : m_listCurrentCalls.GetSelectedRow();
    if (row >= 0 && row < count)
    {
        const CMyCallsRows::CallerId& caller = m_listCurrentCalls.GetCallerId(row);
        own.m_callerNumber = CallerNumberText(caller.number);
        own.m_callerName = caller.name;
    }
    own.m_connectedTo = party;
    int index = -1;
    // Tab 1 takes the record by its row, or through the extension map when the own extension has
    // no row there.
    if (m_site.FindExtIndexFor(1, own.m_url, index))
        m_site.SetExtensionData(1, index, own);
    else
        m_site.SetExtensionMapData(own);
    // A row index holds for one tab only, so it is looked up anew for each.
    for (int tab = 2; tab < EXTENSION_TAB_COUNT; ++tab)
        if (m_site.FindExtIndexFor(tab, own.m_url, index))
            m_site.SetExtensionData(tab, index, own);
}

// One button for both directions: a connected call is held with a flash, a held one is fetched
// back with a pickup message. Rows in other states are left alone.
void CMyCalls::OnButtonHold()
{
    PV_TRACE("CMyCalls::OnButtonHold");
    if (m_conferenceInfo.IsConferenced())
    {
        ShowCommandRefusal(ConsoleLoadString(IDS_NOT_VALID_IN_CONFERENCE));
        return;
    }
    ResetConferenceInfo();
    const int count = m_listCurrentCalls.GetItemCount();
    if (count == 0)
        return;
    // A lone call needs no selection. With several, a selection outside the list ends here, so no
    // call is picked by guess.
    const int row = count == 1 ? 0 : m_listCurrentCalls.GetSelectedRow();
    if (row < 0 || row >= count)
        return;
    const ECallState state = m_listCurrentCalls.GetCallState(row);
    if (state == ECallState::Connected)
    {
        SendFlash(0, 0);
        return;
    }
    if (state != ECallState::Holding || !m_site.IsInitialLoadFinished())
        return;
    // With several calls the own record, read from tab 1 below, decides whether another call must
    // be held first, so that tab needs rows.
    if (count > 1 && !m_site.GetExtensionListOfTab(1).HasRows())
        return;
    CExtensionData own = m_site.GetExtensionMapData(1, MyExtension());
    const int party = m_listCurrentCalls.GetItemData(row);
    // With another call connected, that one is held first and given a second.
    if (count > 1 && IsValidExtension(own.m_url) && own.m_status == ExtensionConnected)
        SendFlash(0, 1000);
    // The own record names the party before the pickup goes out; no answer is waited for.
    UpdateExtensionDataWithLastSelected(own, party);
    SendPickupMessage(party);
}

void CMyCalls::OnButtonVoicemail()
{
    PV_TRACE("CMyCalls::OnButtonVoicemail");
    if (m_conferenceInfo.IsConferenced())
    {
        ShowCommandRefusal(ConsoleLoadString(IDS_NO_VOICEMAIL_IN_CONFERENCE));
        return;
    }
    if (m_listCurrentCalls.GetItemCount() == 0)
        return;
    bool ownMailbox = false;
    int mailbox = 0;
    if (m_pCallsView->RunVoicemailTransfer(ownMailbox, mailbox) == IDCANCEL)
        return;
    // The own mailbox is the operator's dial number, not the extension's URL id, and replaces
    // whatever number the dialog handed back.
    if (ownMailbox)
        mailbox = m_shared.ownDialNumber();
    CString target;
    // Mailbox 205 becomes the transfer target "*205".
    target.Format("*%d", mailbox);
    BlindTransfer(target);
}

// With the park face showing, the selected call is parked or taken back at once; otherwise a
// dialog asks which call to unpark.
void CMyCalls::OnButtonPark(bool parkFace)
{
    PV_TRACE("CMyCalls::OnButtonPark");
    PV_LOG << "park face: " << parkFace;
    if (parkFace)
        UnparkSelectedCall();
    else
        m_pCallsView->RunUnparkDialog();
}

// Works both ways: a party the site model has as parked is taken back from its slot, any other is
// parked. The party comes from the selected row, then from a lone row, and last from the own
// extension's record.
void CMyCalls::UnparkSelectedCall()
{
    PV_TRACE("CMyCalls::UnparkSelectedCall");
    PV_LOG << "MyExtension(): " << MyExtension() << ", IsConferenced: " << m_conferenceInfo.IsConferenced()
           << ", GetItemCount: " << m_site.GetExtensionListOfTab(1).GetItemCount();
    if (m_conferenceInfo.IsConferenced())
    {
        ShowCommandRefusal(ConsoleLoadString(IDS_NOT_VALID_IN_CONFERENCE));
        return;
    }
    if (!m_site.IsInitialLoadFinished())
        return;
    const CExtensionData own = m_site.GetExtensionMapData(1, MyExtension());
    if (!IsValidExtension(own.m_url))
        return;

    // The record's connected party is either an extension, used as it is, or a line index, which
    // has to become a line number to compare with the rows' parties. Zero or less gives 0.
    int nConnectedTo = 0;
    if (own.m_connectedTo > 0)
        nConnectedTo = IsValidExtension(own.m_connectedTo) ? own.m_connectedTo
                                                           : ::LineIndexToLineNumber(own.m_connectedTo);
    PV_LOG << "extData.m_connectedTo: " << own.m_connectedTo << " nConnectedTo: " << nConnectedTo;

    int nParkee = 0;
    const int count = m_listCurrentCalls.GetItemCount();
    const int nPos = m_listCurrentCalls.GetSelectedRow();
    if (nPos >= 0 && nPos < count)
    {
        nParkee = m_listCurrentCalls.GetItemData(nPos);
        PV_LOG << "nPos: " << nPos << ", nParkee: " << nParkee;
    }
    else
    {
        if (count == 0)
            return;
        nParkee = count == 1 ? m_listCurrentCalls.GetItemData(0) : nConnectedTo;
        PV_LOG << "nParkee: " << nParkee;
    }

    // The unpark goes out only if the row also says parked and the slot is valid. The return
    // applies either way, so a party already parked is never parked a second time.
    if (m_site.IsParked(nParkee))
    {
        const ECallState state = GetCallStateForParty(nParkee);
        PV_LOG << "szStatusText: " << CallStateText(state) << ", nParkee: " << nParkee;
        int lSlot = 0;
        if (state == ECallState::Parked && m_site.IsParked(nParkee) &&
            m_site.GetParkSlot(nParkee, lSlot) && IsValidParkSlot(lSlot))
        {
            PV_LOG << "nParkee: " << nParkee << ", lSlot: " << lSlot;
            SendUnparkMessage(lSlot);
        }
        return;
    }

    const bool extensionParkee = IsValidExtension(nParkee);
    // Only an extension is told that it is being parked, and only for one is the slot notification
    // requested below; a parked line gets neither message.
    if (extensionParkee)
    {
        ConsoleProtocol::SYouGotParkedNotificationRequest parked;
        parked.parkedExtension = nParkee;
        parked.callStatus = static_cast<int>(RelationshipParked);
        parked.connectedTo = MyExtension();
        parked.connectionType = static_cast<int>(CallTypeIntercom);
        parked.duration = 0;
        SendRecord(parked);
    }
    // The own status picks the way to park: a connected call takes the park command, a held one a
    // dialled code. In any other status nothing is parked and no notification is requested.
    if (own.m_status == ExtensionConnected)
    {
        ConsoleProtocol::SCommandPark park;
        park.extension = MyExtension();
        PV_LOG << "sending park my ext " << MyExtension();
        SendRecord(park);
    }
    else if (own.m_status == ExtensionHolding)
        SendDial("*510", 0, false);
    else
        return;
    if (extensionParkee)
    {
        // The Communications Manager then tells this console where the call was parked.
        ConsoleProtocol::SWaitingForParkNotification waiting;
        // flag carries the id of the parked extension, not a yes or no.
        waiting.flag = nParkee;
        SendRecord(waiting);
    }
}

void CMyCalls::OnExtensionsmenuCall(int item)
{
    PV_TRACE("CMyCalls::OnExtensionsmenuCall");
    // While the last dialled number reads as an extension or ring group, a further call is
    // refused; ClearDialledNumbers lifts this. An empty text counts as 0.
    const int initiated = m_strLastDialledNumber.IsEmpty() ? 0 : TextToInt(m_strLastDialledNumber.str());
    if (IsValidExtension(initiated) || IsValidRingGroup(initiated))
    {
        CString text;
        text.Format(ConsoleLoadString(IDS_ALREADY_INITIATED_CALL).GetString(),
                    m_strLastDialledNumber.GetString());
        ShowCommandRefusal(text);
        return;
    }
    if (item < 0 || !m_site.GetExtensionList().HasRows() || !m_site.IsInitialLoadFinished())
        return;
    const CExtensionData data = m_site.GetExtensionData(ViewTab(), item);
    if (!IsValidExtension(data.m_url) && !IsValidRingGroup(data.m_url))
        return;
    if (data.m_url == MyExtension())
    {
        ShowCommandRefusal(ConsoleLoadString(IDS_NO_ACTION_OWN_EXTENSION));
        return;
    }
    // The number remembered is the URL id, while the number dialled is the dial number: with id
    // 1001 and dial number 201, "1001" is kept and "201" is sent. A local extension that is not on
    // hook is still dialled, but not remembered.
    if ((IsValidLocalExtension(data.m_url) && data.m_status == ExtensionOnHook) ||
        IsValidRemoteExtension(data.m_url) || IsValidRingGroup(data.m_url))
        m_strNumberBeingDialled = DecimalText(data.m_url);
    SendDial(DecimalText(data.m_nDialNumber), 0, false);
}

// Takes over a call ringing at another local extension. Both messages name the caller, from the
// record's m_connectedTo, and not the extension that rings.
void CMyCalls::OnExtensionsmenuRedirect(int item)
{
    PV_TRACE("CMyCalls::OnExtensionsmenuRedirect");
    if (item < 0 || !m_site.GetExtensionList().HasRows())
        return;
    const CExtensionData data = m_site.GetExtensionData(ViewTab(), item);
    if (!IsValidLocalExtension(data.m_url) || data.m_status != ExtensionRinging)
        return;
    // With the own phone off hook the call is picked up; otherwise the caller is redirected so
    // that the own extension rings.
    if (m_nCurrentStatus == ExtensionOffHook)
    {
        PV_LOG << "sending pickup my ext " << MyExtension() << " conn to " << data.m_connectedTo;
        ConsoleProtocol::SCommandPickup msg;
        msg.first = MyExtension();
        msg.second = data.m_connectedTo;
        SendRecord(msg);
        return;
    }
    PV_LOG << "sending redirect connected to " << data.m_connectedTo << " my ext " << MyExtension();
    SendRedirect(data.m_connectedTo, MyExtension());
}

void CMyCalls::OnDblclkListColines(int row)
{
    PV_TRACE("CMyCalls::OnDblclkListColines");
    if (row < 0)
        return;
    const CLineData data = m_site.GetLineData(row);
    if (data.m_status != LineRinging || data.m_lineType != 0)
        return;
    // The row is only a position in the list; the redirect needs the line's number.
    int line = 0;
    if (!m_site.FindLineForIndex(row, line) || !IsValidLine(line))
        return;
    // A line that was not active at the initial load and rings now has become active since: it is
    // answered by its number (party 0 would name no call at all).
    bool activeAtLoad = false;
    for (const CSiteDirectory::LineEntry& entry : m_site.GetSiteDirectory().Lines())
        if (entry.nLine == line && entry.nStatus != LineNotActive)
            activeAtLoad = true;
    // This affects the log alone: the redirect below is sent in both cases.
    if (!activeAtLoad)
        PV_LOG << "line " << line << " was not active at the initial load";
    PV_LOG << "sending redirect number " << line << "my ext " << MyExtension();
    SendRedirect(line, MyExtension());
}

// ---- The state of the call actions.

void CMyCalls::HandleButtonStates(int status)
{
    // Starts from the states shown last, so whatever is not computed anew this time keeps its
    // value.
    CallActionsState actions = m_callActions;
    actions.buttons =
        ComputeCallButtonStates(GatherCallButtonInputs(*this, status, m_bScreenedTransfer, m_bParkFace, m_bHoldFace));
    // The two faces are also inputs of the next computation, so they move only when it reports a
    // change.
    if (actions.buttons.bChanged)
    {
        m_bParkFace = actions.buttons.bParkFlag;
        m_bHoldFace = actions.buttons.bHoldFlag;
    }
    const CallsMenuInputs menu = GatherCallsMenuInputs(*this);
    actions.bCallsMenu = GetCallsListContextMenu(menu.selectedRowCount) != 0;
    // Before the data is loaded the items keep their states.
    const CallsMenuStates items = ComputeCallsMenuStates(menu);
    if (items.bChanged)
        actions.menu = items;
    // The menu texts follow m_nCurrentStatus, whereas the buttons above follow the status passed
    // in.
    const ECallState selected = SelectedCallState(menu.selectedRowCount > 0, menu.selectedState);
    actions.holdMenuText = GetHoldMenuTextId(menu.selectedRowCount, selected, m_nCurrentStatus);
    actions.parkMenuText = GetParkMenuTextId(menu.selectedRowCount, selected, m_nCurrentStatus);
    // Kept before it is shown, as the starting point of the next call.
    m_callActions = actions;
    m_pCallsView->ShowCallActions(m_callActions);
}

// The states are computed afresh for the clicked item each time the menu opens; none are kept.
void CMyCalls::OnExtensionsContextMenu(int item)
{
    m_pCallsView->ShowExtensionMenu(
        ComputeExtensionMenuStates(GatherSelectedExtension(*this, item), m_options.m_bDefaultExtensionAction), item);
}
