// The call actions of the main window that take more than one command and a dialog or a later
// event of the PBX: transferring a call (blind, of a held or parked party, or screened with a
// consultation call), the 3-way conference question, and paging with the after-page window.
#include "ConsoleProtocol.h"
#include "ConsoleStrings.h"
#include "Logger.h"
#include "MessageString.h"
#include "MyCalls.h"
#include "NumberingPlan.h"
#include "StatusVocabularies.h"
#include "TextToInt.h"

namespace
{
bool BeginsWith(const CString& text, const char* prefix)
{
    return text.str().rfind(prefix, 0) == 0;
}
} // namespace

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

bool CMyCalls::TakeTransferTarget(WPARAM wParam, CString& target) const
{
    if (CMessageStringManager::Take(reinterpret_cast<const void*>(wParam), target))
        return true;
    PV_LOG_ERR << "the transfer target is no longer registered: nothing is sent";
    return false;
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
    m_pTransferThread = m_pCallsView->StartTransferDialog(
        GetSafeHwnd(), party, partyStatus, m_site.GetSiteDirectory().HuntGroups(), screenedAllowed);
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
    EndWindowThread(m_pTransferThread, "m_pTransferThread");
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

LRESULT CMyCalls::OnTransferBlind(WPARAM wParam, LPARAM)
{
    PV_TRACE("CMyCalls::OnTransferBlind");
    if (!m_pTransferThread)
        return 1;
    CString target;
    if (TakeTransferTarget(wParam, target))
        BlindTransfer(target);
    StopTransferDialogThread();
    return 1;
}

LRESULT CMyCalls::OnTransferHeld(WPARAM wParam, LPARAM lParam)
{
    PV_TRACE("CMyCalls::OnTransferHeld");
    if (!m_pTransferThread)
        return 1;
    CString target;
    // The dialog gives the number the operator typed; the command names the party it dials.
    if (TakeTransferTarget(wParam, target))
        BlindTransferHeld(PartyForDialText(target), static_cast<int>(lParam));
    StopTransferDialogThread();
    return 1;
}

LRESULT CMyCalls::OnTransferParked(WPARAM wParam, LPARAM lParam)
{
    PV_TRACE("CMyCalls::OnTransferParked");
    if (!m_pTransferThread)
        return 1;
    CString target;
    if (TakeTransferTarget(wParam, target))
    {
        // The row of the parked call, selected or not (the dialog may have been opened for the
        // first row while nothing was selected).
        const int party = static_cast<int>(lParam);
        const int selected = m_listCurrentCalls.GetSelectedRow();
        const int row = selected >= 0 && m_listCurrentCalls.GetItemData(selected) == party
                            ? selected
                            : m_listCurrentCalls.FindItemByData(party);
        if (row < 0)
            PV_LOG << "the parked call of " << party << " is gone: nothing is sent";
        else
        {
            const int targetParty = PartyForDialText(target);
            if (!IsValidExtension(targetParty) && !IsValidRingGroup(targetParty))
            {
                PV_LOG_ERR << "Target extension " << target << " is not valid";
                ShowCommandRefusal(ConsoleLoadString(IDS_TARGET_NOT_AVAILABLE));
            }
            else
                BlindTransferParked(m_listCurrentCalls.GetParkSlot(row), targetParty);
        }
    }
    StopTransferDialogThread();
    return 1;
}

LRESULT CMyCalls::OnTransferCancel(WPARAM, LPARAM)
{
    PV_TRACE("CMyCalls::OnTransferCancel");
    if (m_pTransferThread)
        StopTransferDialogThread();
    return 1;
}

LRESULT CMyCalls::OnTransferScreened(WPARAM wParam, LPARAM)
{
    PV_TRACE("CMyCalls::OnTransferScreened");
    if (!m_pTransferThread)
        return 1;
    const bool extension = IsValidExtension(m_nTransferParty);
    const bool line = !extension && IsValidLine(m_nTransferParty);
    const bool held = (extension && m_nTransferPartyStatus == ExtensionHolding) ||
                      (line && m_nTransferPartyStatus == LineHolding);
    CString target;
    if ((extension || line) && TakeTransferTarget(wParam, target))
    {
        // The caller is held (and given a second) before the consultation call, unless it is
        // held already.
        if (!held)
            SendFlash(0, 1000);
        SendDial(target, 0, false);
        m_bScreenedTransfer = true;
    }
    else if (!extension && !line)
        PV_LOG << "screened transfer of party " << m_nTransferParty << ": neither an extension nor a line";
    StopTransferDialogThread();
    HandleButtonStates(m_nCurrentStatus);
    return 1;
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

// ---- Paging.

void CMyCalls::OnButtonPage()
{
    PV_TRACE("CMyCalls::OnButtonPage");
    if (m_conferenceInfo.IsConferenced())
    {
        ShowCommandRefusal(ConsoleLoadString(IDS_NOT_VALID_IN_CONFERENCE));
        return;
    }
    ButtonPage(true);
}

void CMyCalls::ButtonPage(bool bShowReturn)
{
    PV_TRACE("CMyCalls::ButtonPage");
    if (!m_site.GetExtensionListOfTab(1).HasRows() || !m_site.IsInitialLoadFinished())
        return;
    const CExtensionData own = m_site.GetExtensionMapData(1, MyExtension());
    if (!IsValidExtension(own.m_url))
        return;
    if (own.m_status != ExtensionOnHook && own.m_status != ExtensionOffHook &&
        own.m_status != ExtensionConnected)
    {
        ShowCommandRefusal(ConsoleLoadString(IDS_PAGE_STATE));
        return;
    }
    int pageKind = 0;
    CString dialString;
    if (m_pCallsView->RunPageDialog(pageKind, dialString) == IDCANCEL)
        return;
    if (own.m_status == ExtensionConnected)
        SendFlash(0, 1000);
    if (dialString.IsEmpty())
        return;
    SendDial(dialString, 1000, false);
    const bool showReturn = bShowReturn && pageKind == 1 && m_listCurrentCalls.GetItemCount() > 0;
    m_afterPageNotifier.Reset();
    m_afterPageNotifier.SetShowReturnButton(showReturn);
    if (BeginsWith(dialString, "*84"))
    {
        // The dialog dials the extension's number: the call model knows the extension by its id.
        const int paged = PartyForDialText(CString(dialString.str().substr(3)));
        if (IsValidExtension(paged))
            m_afterPageNotifier.SetPagedParty(paged);
        PV_LOG << "paging extension " << paged << " over its intercom";
    }
    else if (BeginsWith(dialString, "*85"))
        m_afterPageNotifier.ShowDialog();
}
