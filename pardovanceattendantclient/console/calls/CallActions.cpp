/*
 * Carries out what the user does with calls: the hold, voicemail, park and page buttons, the
 * extension menu, double-clicks and drops. Each action reads the current-calls list and the site's
 * records, refuses with a message or returns quietly when the state does not allow it, and
 * otherwise sends its command through the call commands. Double-clicks, drops and button states
 * are first decided by functions that get gathered inputs, and the methods here only act on the
 * result. Several entry points share one path, so a change to OnButtonHold or UnparkSelectedCall
 * also changes the double-click.
 */
#include "CallActions.h"

#include "CACChatClient.h"
#include "CallUiSnapshot.h"
#include "ConsoleProtocol.h"
#include "ConsoleStrings.h"
#include "Logger.h"
#include "NumberingPlan.h"
#include "StatusVocabularies.h"
#include "TextToInt.h"

// The own dial number comes as a function and is asked for at the moment of a voicemail transfer,
// so a number that changes later is still picked up.
CCallActions::CCallActions(IOwnCalls& calls, CCallCommands& commands, const CCallTexts& texts,
                           const CClientOptions& options, std::function<int()> ownDialNumber)
    : m_calls(calls), m_site(calls.GetSiteModel()), m_listCurrentCalls(calls.GetMyCallsList()),
      m_conferenceInfo(calls.GetConferenceInfo()), m_commands(commands), m_texts(texts), m_options(options),
      m_ownDialNumber(std::move(ownDialNumber))
{
}

// Without three tabs the answer is tab 0, whatever view the site has stored. Menu rows must be
// looked up with this tab, since the same row can be another extension in another tab.
int CCallActions::ViewTab() const
{
    return m_options.m_bThreeTabs ? m_site.GetCurrentView() : 0;
}

// Writes the party, and the caller's number and name when a row can be determined, into the
// caller's record and stores it in the site. Without a usable row the old caller texts stay and
// only the connected party changes.
void CCallActions::UpdateExtensionDataWithLastSelected(CExtensionData& own, int party)
{
    PV_TRACE("CCallActions::UpdateExtensionDataWithLastSelected");
    if (!IsValidExtension(own.m_url))
        return;
    const int count = m_listCurrentCalls.GetItemCount();
    // A single call counts as selected even when its row is not; with several calls the user's
    // selection decides. The other actions here follow the same rule.
    const int row = count == 1 ? 0 : m_listCurrentCalls.GetSelectedRow();
    if (row >= 0 && row < count)
    {
        const CMyCallsRows::CallerId& caller = m_listCurrentCalls.GetCallerId(row);
        own.m_callerNumber = m_texts.CallerNumberText(caller.number);
        own.m_callerName = caller.name;
    }
    own.m_connectedTo = party;
    m_site.SetExtensionRecord(own);
}

void CCallActions::OnButtonHold()
{
    PV_TRACE("CCallActions::OnButtonHold");
    if (m_conferenceInfo.IsConferenced())
    {
        m_commands.ShowCommandRefusal(ConsoleLoadString(IDS_NOT_VALID_IN_CONFERENCE));
        return;
    }
    m_calls.ResetConferenceInfo();
    const int count = m_listCurrentCalls.GetItemCount();
    if (count == 0)
        return;
    const int row = count == 1 ? 0 : m_listCurrentCalls.GetSelectedRow();
    if (row < 0 || row >= count)
        return;
    // The button works both ways: a connected call is flashed to put it on hold, a held one is
    // picked up again, and a call in any other state is left alone.
    const ECallState state = m_listCurrentCalls.GetCallState(row);
    if (state == ECallState::Connected)
    {
        m_commands.SendFlash(0, 0);
        return;
    }
    if (state != ECallState::Holding || !m_site.IsInitialLoadFinished())
        return;
    if (count > 1 && !m_site.GetExtensionListOfTab(1).HasRows())
        return;
    // This is a copy, taken before any command goes out, so the status tested below is the one
    // from before the flash.
    CExtensionData own = m_site.GetExtensionMapData(1, MyExtension());
    const int party = m_listCurrentCalls.GetItemData(row);
    // With another call connected, that one is held first and given a second.
    if (count > 1 && IsValidExtension(own.m_url) && own.m_status == ExtensionConnected)
        m_commands.SendFlash(0, 1000);
    // The own record names the new party before the pickup request is sent, so the site already
    // shows it when the answer comes.
    UpdateExtensionDataWithLastSelected(own, party);
    m_commands.SendPickupMessage(party);
}

void CCallActions::OnButtonVoicemail()
{
    PV_TRACE("CCallActions::OnButtonVoicemail");
    if (m_conferenceInfo.IsConferenced())
    {
        m_commands.ShowCommandRefusal(ConsoleLoadString(IDS_NO_VOICEMAIL_IN_CONFERENCE));
        return;
    }
    if (m_listCurrentCalls.GetItemCount() == 0)
        return;
    // The dialog fills in both values: either the user's own mailbox is chosen, and the number is
    // then replaced by the own dial number, or the mailbox number stands as given.
    bool ownMailbox = false;
    int mailbox = 0;
    if (m_pCallsView->RunVoicemailTransfer(ownMailbox, mailbox) == IDCANCEL)
        return;
    if (ownMailbox)
        mailbox = m_ownDialNumber();
    CString target;
    // A star before the mailbox number addresses the mailbox instead of the phone: mailbox 105
    // becomes the transfer target "*105".
    target.Format("*%d", mailbox);
    m_commands.BlindTransfer(target);
    // The call goes to the mailbox from the state it is in now: if it ends in that state, it was
    // sent to voicemail, which is how the call log keeps it.
    const int count = m_listCurrentCalls.GetItemCount();
    const int row = count == 1 ? 0 : m_listCurrentCalls.GetSelectedRow();
    const ECallState state = m_listCurrentCalls.GetCallState(row);
    if (state == ECallState::Connected || state == ECallState::Ringing)
        m_listCurrentCalls.SetEndStatus(row, state, CallLogStatusVoicemail);
}

// With the park face the selected call is handled directly, which parks it or, if it is parked
// already, takes it back. Otherwise the unpark dialog opens, preset with the selected call's slot.
void CCallActions::OnButtonPark(bool parkFace)
{
    PV_TRACE("CCallActions::OnButtonPark");
    PV_LOG << "park face: " << parkFace;
    if (parkFace)
        UnparkSelectedCall();
    else
        m_pCallsView->RunUnparkDialog(SelectedCallsSlot());
}

// Returns 0 when no slot can be given: no selected row, a call that is not parked, or a slot
// outside the valid range. A single call does not count as selected here, unlike in the other
// actions.
int CCallActions::SelectedCallsSlot() const
{
    const int row = m_listCurrentCalls.GetSelectedRow();
    if (row < 0 || row >= m_listCurrentCalls.GetItemCount())
        return 0;
    const int party = m_listCurrentCalls.GetItemData(row);
    int slot = 0;
    if (!m_site.IsParked(party) || !m_site.GetParkSlot(party, slot) || !IsValidParkSlot(slot))
        return 0;
    return slot;
}

// Does both directions despite its name: a call that is parked is picked up from its slot, and one
// that is not is parked. The own extension's status then decides which command parks it.
void CCallActions::UnparkSelectedCall()
{
    PV_TRACE("CCallActions::UnparkSelectedCall");
    PV_LOG << "MyExtension(): " << MyExtension() << ", IsConferenced: " << m_conferenceInfo.IsConferenced()
           << ", GetItemCount: " << m_site.GetExtensionListOfTab(1).GetItemCount();
    if (m_conferenceInfo.IsConferenced())
    {
        m_commands.ShowCommandRefusal(ConsoleLoadString(IDS_NOT_VALID_IN_CONFERENCE));
        return;
    }
    if (!m_site.IsInitialLoadFinished())
        return;
    const CExtensionData own = m_site.GetExtensionMapData(1, MyExtension());
    if (!IsValidExtension(own.m_url))
        return;

    // The connected party is either an extension, which is used as it is, or a line index, which
    // has to be turned into a line number before it can be compared with the parties in the calls
    // list. Zero or less leaves it at 0, meaning no party.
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
        // With nothing selected a single call is taken, and with several calls the one the own
        // phone is connected to. With two calls and extension 105 on the phone, the call parked is
        // that of 105.
        nParkee = count == 1 ? m_listCurrentCalls.GetItemData(0) : nConnectedTo;
        PV_LOG << "nParkee: " << nParkee;
    }

    // A parked call ends here whether or not a pickup could be sent, so it can never be parked a
    // second time by the code below.
    if (m_site.IsParked(nParkee))
    {
        const ECallState state = m_calls.GetCallStateForParty(nParkee);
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

    // Only an extension can be told that it was parked, and it is told before the park command
    // itself goes out. An outside line skips this and the waiting notice at the end.
    const bool extensionParkee = IsValidExtension(nParkee);
    if (extensionParkee)
    {
        ConsoleProtocol::SYouGotParkedNotificationRequest parked;
        parked.parkedExtension = nParkee;
        parked.callStatus = static_cast<int>(RelationshipParked);
        parked.connectedTo = MyExtension();
        parked.connectionType = static_cast<int>(CallTypeIntercom);
        parked.duration = 0;
        m_commands.SendRecord(parked);
    }
    // A connected call is parked by a park command for the own extension, while a call on hold is
    // parked by dialling a code. In any other state the method ends without asking for the park
    // position.
    if (own.m_status == ExtensionConnected)
    {
        ConsoleProtocol::SCommandPark park;
        park.extension = MyExtension();
        PV_LOG << "sending park my ext " << MyExtension();
        m_commands.SendRecord(park);
    }
    else if (own.m_status == ExtensionHolding)
        m_commands.SendDial("*510", 0, false);
    else
        return;
    if (extensionParkee)
    {
        // The Communications Manager then tells this console where the call was parked.
        ConsoleProtocol::SWaitingForParkNotification waiting;
        waiting.flag = nParkee;
        m_commands.SendRecord(waiting);
    }
}

void CCallActions::OnExtensionsmenuCall(int item)
{
    PV_TRACE("CCallActions::OnExtensionsmenuCall");
    // The number dialled last blocks a new call while it is still kept and names an extension or
    // ring group. An empty text counts as 0, and an outside number does not block.
    const int initiated = m_calls.GetLastDialledNumber().IsEmpty() ? 0 : TextToInt(m_calls.GetLastDialledNumber().str());
    if (IsValidExtension(initiated) || IsValidRingGroup(initiated))
    {
        CString text;
        text.Format(ConsoleLoadString(IDS_ALREADY_INITIATED_CALL).GetString(),
                    m_calls.GetLastDialledNumber().GetString());
        m_commands.ShowCommandRefusal(text);
        return;
    }
    if (item < 0 || !m_site.GetExtensionList().HasRows() || !m_site.IsInitialLoadFinished())
        return;
    const CExtensionData data = m_site.GetExtensionData(ViewTab(), item);
    if (!IsValidExtension(data.m_url) && !IsValidRingGroup(data.m_url))
        return;
    if (data.m_url == MyExtension())
    {
        m_commands.ShowCommandRefusal(ConsoleLoadString(IDS_NO_ACTION_OWN_EXTENSION));
        return;
    }
    // The number is noted only where a call can be expected to start: an idle local extension, any
    // remote extension or a ring group. A busy local extension is still dialled, but not noted.
    // What is noted is the id, while what is dialled is the dial number, and the two may differ.
    if ((IsValidLocalExtension(data.m_url) && data.m_status == ExtensionOnHook) ||
        IsValidRemoteExtension(data.m_url) || IsValidRingGroup(data.m_url))
        m_calls.SetNumberBeingDialled(CCallCommands::DecimalText(data.m_url));
    m_commands.SendDial(CCallCommands::DecimalText(data.m_nDialNumber), 0, false);
}

// Brings a call that is ringing at another local extension to the own phone.
void CCallActions::OnExtensionsmenuRedirect(int item)
{
    PV_TRACE("CCallActions::OnExtensionsmenuRedirect");
    if (item < 0 || !m_site.GetExtensionList().HasRows())
        return;
    const CExtensionData data = m_site.GetExtensionData(ViewTab(), item);
    if (!IsValidLocalExtension(data.m_url) || data.m_status != ExtensionRinging)
        return;
    if (!OwnPhoneTakesRingingCall(m_calls.GetCurrentStatus()))
    {
        m_commands.ShowCommandRefusal(ConsoleLoadString(IDS_OWN_PHONE_CANNOT_TAKE_CALL));
        return;
    }
    // A phone already off the hook takes the call with a pickup; otherwise the ringing call is
    // redirected to it. Both name the calling party from the ringing extension's record, not the
    // extension itself.
    if (m_calls.GetCurrentStatus() == ExtensionOffHook)
    {
        PV_LOG << "sending pickup my ext " << MyExtension() << " conn to " << data.m_connectedTo;
        ConsoleProtocol::SCommandPickup msg;
        msg.first = MyExtension();
        msg.second = data.m_connectedTo;
        m_commands.SendRecord(msg);
        return;
    }
    PV_LOG << "sending redirect connected to " << data.m_connectedTo << " my ext " << MyExtension();
    m_commands.SendRedirect(data.m_connectedTo, MyExtension());
}

void CCallActions::OnDblclkListColines(int row)
{
    PV_TRACE("CCallActions::OnDblclkListColines");
    if (row < 0)
        return;
    const CLineData data = m_site.GetLineData(row);
    if (data.m_status != LineRinging || data.m_lineType != 0)
        return;
    // The row is only a position in the list, so it is translated to the line number that the
    // redirect needs; without a valid one nothing is sent.
    int line = 0;
    if (!m_site.FindLineForIndex(row, line) || !IsValidLine(line))
        return;
    // A line that was not active at the initial load and rings now has become active since: it is
    // answered by its number (party 0 would name no call at all).
    bool activeAtLoad = false;
    // The result is used for the log line alone: the call is answered in either case.
    for (const CSiteDirectory::LineEntry& entry : m_site.GetSiteDirectory().Lines())
        if (entry.nLine == line && entry.nStatus != LineNotActive)
            activeAtLoad = true;
    if (!activeAtLoad)
        PV_LOG << "line " << line << " was not active at the initial load";
    if (!OwnPhoneTakesRingingCall(m_calls.GetCurrentStatus()))
    {
        m_commands.ShowCommandRefusal(ConsoleLoadString(IDS_OWN_PHONE_CANNOT_TAKE_CALL));
        return;
    }
    PV_LOG << "sending redirect number " << line << "my ext " << MyExtension();
    m_commands.SendRedirect(line, MyExtension());
}

// ---- The state of the call actions.

void CCallActions::HandleButtonStates(int status)
{
    // Work starts from a copy of the last state, so that parts not recalculated keep their values,
    // and the view is shown the new state once, when it is complete.
    CallActionsState actions = m_callActions;
    actions.buttons =
        ComputeCallButtonStates(GatherCallButtonInputs(m_calls, status, m_calls.IsScreenedTransfer(), m_bParkFace, m_bHoldFace));
    // The two faces are kept because they are inputs of the next calculation; without a change the
    // earlier faces stand.
    if (actions.buttons.bChanged)
    {
        m_bParkFace = actions.buttons.bParkFlag;
        m_bHoldFace = actions.buttons.bHoldFlag;
    }
    const CallsMenuInputs menu = GatherCallsMenuInputs(m_calls);
    actions.bCallsMenu = GetCallsListContextMenu(menu.selectedRowCount) != 0;
    // Before the data is loaded the items keep their states.
    const CallsMenuStates items = ComputeCallsMenuStates(menu);
    if (items.bChanged)
        actions.menu = items;
    // The hold and park texts depend on the number of selected rows, the state of the selected
    // call and the own phone's status, so they are worked out anew on every call.
    const ECallState selected = SelectedCallState(menu.selectedRowCount > 0, menu.selectedState);
    actions.holdMenuText = GetHoldMenuTextId(menu.selectedRowCount, selected, m_calls.GetCurrentStatus());
    actions.parkMenuText = GetParkMenuTextId(menu.selectedRowCount, selected, m_calls.GetCurrentStatus());
    m_callActions = actions;
    m_pCallsView->ShowCallActions(m_callActions);
}

void CCallActions::OnExtensionsContextMenu(int item)
{
    m_pCallsView->ShowExtensionMenu(
        ComputeExtensionMenuStates(GatherSelectedExtension(m_calls, item), m_options.m_bDefaultExtensionAction), item);
}

// Unparking is a pickup of the party that stands in the slot. An invalid slot, an empty one or a
// party that is neither extension nor line sends nothing.
void CCallActions::SendUnparkMessage(int slot)
{
    PV_TRACE("CCallActions::SendUnparkMessage");
    if (!IsValidParkSlot(slot))
        return;
    int party = 0;
    if (!m_site.GetParkedParty(slot, party))
        return;
    if (!IsValidExtension(party) && !IsValidLine(party))
        return;
    m_commands.SendPickupMessage(party);
}

// ---- The mouse on the current-calls list and drops.

void CCallActions::OnDblclkListCurrentCalls()
{
    PV_TRACE("CCallActions::OnDblclkListCurrentCalls");
    // The decision is taken from a snapshot of the calls, and unparking and holding go through the
    // same methods as the buttons, so their refusals apply here as well.
    const CallsDblClkDecision decision = DecideCallsListDoubleClick(GatherCallsDblClkInputs(m_calls));
    if (!decision.logText.IsEmpty())
        PV_LOG << decision.logText;
    switch (decision.action)
    {
    case CALLS_DBLCLK_UNPARK:
        UnparkSelectedCall();
        break;
    case CALLS_DBLCLK_PICKUP:
        m_commands.SendPickupMessage(decision.party);
        break;
    case CALLS_DBLCLK_HOLD:
        OnButtonHold();
        break;
    case CALLS_DBLCLK_NONE:
        break;
    }
}

void CCallActions::DropItem(int hitIndex, bool bInsideCallsList, int dragItem, bool bEntryFound,
                        const CString& entryNumber)
{
    PV_TRACE("CCallActions::DropItem");
    // The decision holds all that the chosen action needs, and each action reads only its own
    // fields of it.
    const DropDecision decision = DecideDropItem(
        GatherDropInputs(m_calls, hitIndex, bInsideCallsList, dragItem, bEntryFound, entryNumber));
    if (!decision.logText.IsEmpty())
    {
        if (decision.bLogError)
            PV_LOG_ERR << decision.logText;
        else
            PV_LOG << decision.logText;
    }
    switch (decision.action)
    {
    case DROP_NONE:
        break;
    case DROP_CALL_EXTENSION:
        // Dropping to call runs the same checks as the menu, including the refusal of the own
        // extension and of a second call.
        OnExtensionsmenuCall(decision.dragItem);
        break;
    case DROP_PICKUP:
        m_commands.SendPickupMessage(decision.party);
        break;
    case DROP_REDIRECT:
        m_commands.SendRedirect(decision.party, decision.target);
        break;
    case DROP_REFUSE:
        m_commands.ShowCommandRefusal(ConsoleLoadString(decision.messageId));
        break;
    case DROP_TRANSFER_RINGING:
        // An address-book number goes to the PBX as the text it is (an outside number may be
        // longer than any id).
        m_commands.BlindTransferRinging(decision.party, decision.target);
        break;
    case DROP_TRANSFER_PARKED:
        m_commands.BlindTransferParked(decision.slot, decision.target);
        break;
    case DROP_TRANSFER_HELD:
        // The order differs from the ringing and parked transfers: the target comes first here and
        // the party to be moved second.
        m_commands.BlindTransferHeld(decision.targetId, decision.party);
        break;
    case DROP_BLIND_TRANSFER:
        m_commands.BlindTransfer(decision.target);
        break;
    }
}

namespace
{
bool BeginsWith(const CString& text, const char* prefix)
{
    // Searching backwards from position 0 can match only at the start, so the rest of the text is
    // not scanned.
    return text.str().rfind(prefix, 0) == 0;
}
} // namespace

// ---- Paging.

void CCallActions::OnButtonPage()
{
    PV_TRACE("CCallActions::OnButtonPage");
    if (m_conferenceInfo.IsConferenced())
    {
        m_commands.ShowCommandRefusal(ConsoleLoadString(IDS_NOT_VALID_IN_CONFERENCE));
        return;
    }
    ButtonPage(true);
}

void CCallActions::ButtonPage(bool bShowReturn)
{
    PV_TRACE("CCallActions::ButtonPage");
    if (!m_site.GetExtensionListOfTab(1).HasRows() || !m_site.IsInitialLoadFinished())
        return;
    // The status is read before the dialog opens, and the later test for a connected call uses
    // this same copy.
    const CExtensionData own = m_site.GetExtensionMapData(1, MyExtension());
    if (!IsValidExtension(own.m_url))
        return;
    // Paging needs the own phone idle, off the hook or in a call; a ringing or holding phone, for
    // example, is refused before the dialog is shown.
    if (own.m_status != ExtensionOnHook && own.m_status != ExtensionOffHook &&
        own.m_status != ExtensionConnected)
    {
        m_commands.ShowCommandRefusal(ConsoleLoadString(IDS_PAGE_STATE));
        return;
    }
    int pageKind = 0;
    CString dialString;
    if (m_pCallsView->RunPageDialog(pageKind, dialString) == IDCANCEL)
        return;
    // A call in progress is flashed to hold first, with a second's pause, because the page is
    // dialled from the same phone.
    if (own.m_status == ExtensionConnected)
        m_commands.SendFlash(0, 1000);
    if (dialString.IsEmpty())
        return;
    m_commands.SendDial(dialString, 1000, false);
    // A return button makes sense only when there is a call to go back to, so it needs the
    // caller's wish, page kind 1 and at least one current call.
    const bool showReturn = bShowReturn && pageKind == 1 && m_listCurrentCalls.GetItemCount() > 0;
    // The reset comes first so that nothing from an earlier page, such as its paged party, carries
    // over into this one.
    m_calls.GetAfterPageNotifier().Reset();
    m_calls.GetAfterPageNotifier().SetShowReturnButton(showReturn);
    if (BeginsWith(dialString, "*84"))
    {
        // The dialog dials the extension's number: the call model knows the extension by its id.
        const int paged = m_site.GetSiteDirectory().GetURLForDialNumber(CString(dialString.str().substr(3)));
        if (IsValidExtension(paged))
            m_calls.GetAfterPageNotifier().SetPagedParty(paged);
        PV_LOG << "paging extension " << paged << " over its intercom";
    }
    else if (BeginsWith(dialString, "*85"))
        m_calls.ShowAfterPageWindow();
}
