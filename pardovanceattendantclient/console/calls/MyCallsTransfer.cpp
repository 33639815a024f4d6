// The call actions of the main window that take more than one command and a dialog or a later
// event of the PBX: transferring a call (blind, of a held or parked party, or screened with a
// consultation call), and the 3-way conference question.
#include "ConsoleProtocol.h"
#include "ConsoleStrings.h"
#include "Logger.h"
#include "MyCalls.h"
#include "NumberingPlan.h"
#include "StatusVocabularies.h"
#include "TextToInt.h"

int CMyCalls::SelectedOrFirstCallRow() const
{
    const int count = m_listCurrentCalls.GetItemCount();
    if (count == 0)
        return -1;
    const int selected = m_listCurrentCalls.GetSelectedRow();
    return selected >= 0 && selected < count ? selected : 0;
}

int CMyCalls::PartyForDialText(const CString& text) const
{
    return m_site.GetSiteDirectory().GetURLForDialNumber(text);
}

// ---- Transfer.

void CMyCalls::OnButtonTransfer()
{
    PV_TRACE("CMyCalls::OnButtonTransfer");
    if (m_conferenceInfo.IsConferenced())
    {
        ShowCommandRefusal(ConsoleLoadString(IDS_NO_TRANSFER_IN_CONFERENCE));
        return;
    }
    const int row = SelectedOrFirstCallRow();
    if (row < 0)
        return;
    const ECallState state = m_listCurrentCalls.GetCallState(row);
    const int party = m_listCurrentCalls.GetItemData(row);
    const bool screenedAllowed =
        state != ECallState::Ringing && state != ECallState::Holding && state != ECallState::Parked;
    if (IsTransferDialogShown())
        return;
    m_shared.stopDialogThreads();

    int partyStatus = -1;
    if (IsValidExtension(party))
        partyStatus = m_site.GetExtensionMapData(0, party).m_status;
    else if (IsValidLine(party))
        partyStatus = m_site.GetLineMapData(party).m_status;
    m_nTransferWindow = ++m_nLastWindow;
    m_pTransferThread =
        m_pCallsView->StartTransferDialog(HandBack(m_nTransferWindow), party, partyStatus,
                                          m_site.GetSiteDirectory().HuntGroups(), screenedAllowed);
    m_nTransferParty = m_pTransferThread ? party : -1;
    m_nTransferPartyStatus = m_pTransferThread ? partyStatus : -1;
    PV_LOG << "transfer dialog for party " << party << " in status " << partyStatus
           << (screenedAllowed ? " (screened allowed)" : " (blind only)");
}

void CMyCalls::StopTransferDialogThread()
{
    PV_TRACE("CMyCalls::StopTransferDialogThread");
    if (!m_pTransferThread)
        return;
    EndWindowThread(m_pTransferThread, "m_pTransferThread", m_timings.threadStopWaitMs);
    m_nTransferParty = -1;
    m_nTransferPartyStatus = -1;
}

void CMyCalls::StopTransferDialogThreadFor(int party, int status)
{
    if (m_pTransferThread && party == m_nTransferParty && status != m_nTransferPartyStatus)
    {
        PV_LOG << "the call of " << party << " changed to status " << status
               << ": the transfer dialog closes";
        StopTransferDialogThread();
    }
}

void CMyCalls::OnTransferChosen(unsigned window, ETransferKind kind, const CString& target)
{
    PV_TRACE("CMyCalls::OnTransferChosen");
    if (!m_pTransferThread || window != m_nTransferWindow)
    {
        PV_LOG << "a transfer to " << target << " chosen in a dialog that is gone: nothing is sent";
        return;
    }
    switch (kind)
    {
    case ETransferKind::Blind:
        BlindTransfer(target);
        break;
    case ETransferKind::Held:
        TransferHeld(target);
        break;
    case ETransferKind::Parked:
        TransferParked(target);
        break;
    case ETransferKind::Screened:
        TransferScreened(target);
        break;
    }
    StopTransferDialogThread();
    if (kind == ETransferKind::Screened)
        HandleButtonStates(m_nCurrentStatus);
}

void CMyCalls::OnTransferCancelled(unsigned window)
{
    PV_TRACE("CMyCalls::OnTransferCancelled");
    if (m_pTransferThread && window == m_nTransferWindow)
        StopTransferDialogThread();
}

void CMyCalls::TransferHeld(const CString& target)
{
    // The dialog gives the number the operator typed; the command names the party it dials.
    BlindTransferHeld(PartyForDialText(target), m_nTransferParty);
}

void CMyCalls::TransferParked(const CString& target)
{
    // The row of the parked call, selected or not (the dialog may have been opened for the first
    // row while nothing was selected).
    const int party = m_nTransferParty;
    const int selected = m_listCurrentCalls.GetSelectedRow();
    const int row = selected >= 0 && m_listCurrentCalls.GetItemData(selected) == party
                        ? selected
                        : m_listCurrentCalls.FindItemByData(party);
    if (row < 0)
    {
        PV_LOG << "the parked call of " << party << " is gone: nothing is sent";
        return;
    }
    const int targetParty = PartyForDialText(target);
    if (!IsValidExtension(targetParty) && !IsValidRingGroup(targetParty))
    {
        PV_LOG_ERR << "Target extension " << target << " is not valid";
        ShowCommandRefusal(ConsoleLoadString(IDS_TARGET_NOT_AVAILABLE));
        return;
    }
    BlindTransferParked(m_listCurrentCalls.GetParkSlot(row), targetParty);
}

void CMyCalls::TransferScreened(const CString& target)
{
    const bool extension = IsValidExtension(m_nTransferParty);
    const bool line = !extension && IsValidLine(m_nTransferParty);
    if (!extension && !line)
    {
        PV_LOG << "screened transfer of party " << m_nTransferParty << ": neither an extension nor a line";
        return;
    }
    // The caller is held (and given a second) before the consultation call, unless it is held
    // already.
    const bool held = (extension && m_nTransferPartyStatus == ExtensionHolding) ||
                      (line && m_nTransferPartyStatus == LineHolding);
    if (!held)
        SendFlash(0, 1000);
    SendDial(target, 0, false);
    m_bScreenedTransfer = true;
    // The caller waits on hold until the operator hands the call on: a call that ends held from
    // here was answered and transferred, and the call log keeps it as connected.
    const int row = m_listCurrentCalls.FindItemByData(m_nTransferParty);
    if (row >= 0)
        m_listCurrentCalls.SetEndStatus(row, ECallState::Holding, CallLogStatusConnected);
}

void CMyCalls::OnButtonCancel()
{
    PV_TRACE("CMyCalls::OnButtonCancel");
    if (m_conferenceInfo.IsConferenced())
    {
        ShowCommandRefusal(ConsoleLoadString(IDS_NOT_VALID_IN_CONFERENCE));
        return;
    }
    ResetConferenceInfo();
    if (m_listCurrentCalls.GetItemCount() == 0)
        return;
    SendFlash(5, 0);
    m_bScreenedTransfer = false;
    // Back to the caller: no call is handed on.
    for (int row = 0; row < m_listCurrentCalls.GetItemCount(); ++row)
        m_listCurrentCalls.ClearEndStatus(row);
    HandleButtonStates(m_nCurrentStatus);
}

// ---- Conference.

void CMyCalls::ConfirmConference()
{
    PV_TRACE("CMyCalls::ConfirmConference");
    if (!m_conferenceInfo.NeedsToBeConfirmed() || m_conferenceInfo.IsConferenceConfirmed())
        return;
    if (m_conferenceInfo.InitiatedWith() == 0 || m_conferenceInfo.GetExtensionOnHold() == 0)
    {
        m_conferenceInfo.Reset();
        return;
    }
    const int answer =
        m_pView->MessageBox(ConsoleLoadString(IDS_JOIN_CONFERENCE), ConsoleLoadString(IDS_CAPTION_CONSOLE),
                            MB_YESNO | MB_ICONQUESTION);
    // The parties may have gone while the question was up.
    if (m_conferenceInfo.InitiatedWith() == 0 || m_conferenceInfo.GetExtensionOnHold() == 0)
    {
        m_conferenceInfo.Reset();
        return;
    }
    if (answer == IDYES)
    {
        SendFlash(6, 0);
        m_conferenceInfo.SetConferenceConfirmed();
        ConsoleProtocol::SConferencedCallsInfo info;
        info.extension = MyExtension();
        SendRecord(info);
    }
    else
    {
        SendFlash(5, 0);
        m_conferenceInfo.Reset();
    }
}
