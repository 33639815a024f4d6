// The messages by which the Communications Manager reports its PBX link, its options and its
// administration, and the console's side of that administration.
#include "ConsoleSession.h"

#include "BoxConnectionClosingReasonText.h"
#include "ConsoleStrings.h"
#include "ConsoleVocabulary.h"
#include "Logger.h"
#include "PVConfiguration.h"
#include "QwdResource.h"
#include "QwdStrings.h"
#include "ServerOptions.h"
#include "UiTypes.h"

using namespace ConsoleProtocol;

// ---- Shared steps.

CString CConsoleSession::FailureText(const CString& redirectAddress, int redirectPort) const
{
    // Callers set m_nBoxDisconnectReason before asking for the text, because the wording is chosen
    // from that field and not from an argument.
    return FailureTextFor(IDS_PBX_CONNECT_FAILED, redirectAddress, redirectPort);
}

// Words the closing reason held in m_nBoxDisconnectReason. The PBX address and port come from the
// current options; without an options instance they stay empty and 0. The redirect target is the
// caller's, and callers whose message brings none pass "unknown" and 0.
CString CConsoleSession::FailureTextFor(UINT defaultId, const CString& redirectAddress,
                                                       int redirectPort) const
{
    CString pbxAddress;
    int pbxPort = 0;
    if (CServerOptions* options = CServerOptions::Instance())
    {
        pbxAddress = options->GetCurrentPBXIP();
        pbxPort = options->GetCurrentPort();
    }
    CString text =
        BoxConnectionClosingReasonToMsg(static_cast<BoxConnectionClosingReason>(m_nBoxDisconnectReason),
                                        defaultId, pbxAddress, pbxPort, redirectAddress, redirectPort);
    // An empty result means the reason has no text of its own here, so the default string is
    // loaded and a message box does not open blank.
    if (text.IsEmpty())
        text = ConsoleLoadString(defaultId);
    return text;
}

// Brings the session's flag and the options' copy into line with a reported state. Some states say
// nothing definite about the link: for those ServerStateMeansConnected sets unchanged and the
// previous m_bServerConnected is kept, though the options still receive the new state.
void CConsoleSession::SetServerConnectedState(int state)
{
    bool unchanged = false;
    bool connected = ServerStateMeansConnected(state, &unchanged);
    if (!unchanged)
        m_bServerConnected = connected;
    // The test reads the field and not the local value, so a state that leaves an already broken
    // link unchanged clears the initial load mark as well.
    if (!m_bServerConnected)
        m_site.SetInitialLoadFinished(false);
    if (CServerOptions* options = CServerOptions::Instance())
    {
        options->SetServerConnected(m_bServerConnected);
        options->SetServerState(state);
    }
}

// ---- Options (52, 54, 62, 63, 87, 69).

void CConsoleSession::OnServerOptionsReply(const SServerOptionsReply& reply)
{
    // Answers the request sent by OnViewServerOptions. The configuration text and the link state
    // are stored first, then the sheet is opened through a posted message, so this handler returns
    // before the modal sheet starts.
    PV_TRACE("CConsoleSession::OnServerOptionsReply");
    const int state = ToServerConnectionState(reply.serverState);
    PV_LOG << "m_myExtension: " << OwnExtension() << ", iServerConnected: " << state;
    m_strServerOptions = reply.configuration;
    SetServerConnectedState(state);
    PostMessage(GetSafeHwnd(), WM_APP_DISPLAY_SERVER_OPTIONS_DIALOG, 0, 0);
    if (m_bWizardMode)
    {
        // The answer has come, so the wait begun by StartReplyTimeout ends. The flag has to go
        // with the timer: CheckServerOptionsClosure exits the program while it is still set.
        m_pView->KillTimer(TIMER_OPTIONS_REPLY);
        m_bOptionsReplyPending = false;
    }
}

void CConsoleSession::OnServerOptionsLocked(const CQWDMessage& /*message*/)
{
    // The retrieve flag is released after the box is closed, so OnViewServerOptions refuses
    // another request while the person is still reading.
    m_pView->MessageBox(ConsoleLoadString(IDS_OPTIONS_LOCKED), ProgramCaption(), MB_OK);
    m_bOptionsRetrieveInProgress = false;
    if (m_bWizardMode)
    {
        m_pView->KillTimer(TIMER_OPTIONS_REPLY);
        m_bOptionsReplyPending = false;
        // A wizard run has nothing left to do when the options are locked, so it leaves. An
        // ordinary session stays and may ask again.
        CallOnExit(false, false);
    }
}

void CConsoleSession::OnServerOptionsSaved(const CQWDMessage& /*message*/)
{
    // In wizard mode a save without a running Apply comes from closing the sheet, so the
    // confirmation ends the run. A save started by Apply takes the branch below and leaves the
    // sheet open for further changes.
    if (m_bWizardMode && !m_bOptionsApplyInProgress)
    {
        m_pView->KillTimer(TIMER_OPTIONS_REPLY);
        m_bOptionsReplyPending = false;
        CallOnExit(false, false);
        return;
    }
    if (m_bOptionsApplyInProgress)
    {
        m_pView->KillTimer(TIMER_OPTIONS_REPLY);
        m_bOptionsReplyPending = false;
        // The sheet may have been closed while the answer was on its way, so the button is touched
        // only while the sheet is marked open.
        if (m_bServerOptionsSheetOpen)
            m_pView->EnableServerOptionsApply(true);
        // Until this is cleared OnServerOptionsApplyPressed ignores further presses.
        m_bOptionsApplyInProgress = false;
    }
}

void CConsoleSession::OnServerOptionsSaveFailed(const CQWDMessage& /*message*/)
{
    // Mirrors OnServerOptionsSaved with the failure shown to the person. When a wizard run is
    // closing, the box comes before CallOnExit; after an Apply, the button is released first so
    // that the person can try again once the box is closed.
    const CString text = ConsoleLoadString(IDS_OPTIONS_SAVE_FAILED);
    if (m_bWizardMode && !m_bOptionsApplyInProgress)
    {
        m_pView->KillTimer(TIMER_OPTIONS_REPLY);
        m_bOptionsReplyPending = false;
        m_pView->MessageBox(text, ProgramCaption(), MB_OK);
        CallOnExit(false, false);
        return;
    }
    if (m_bOptionsApplyInProgress)
    {
        m_pView->KillTimer(TIMER_OPTIONS_REPLY);
        m_bOptionsReplyPending = false;
        if (m_bServerOptionsSheetOpen)
            m_pView->EnableServerOptionsApply(true);
        m_bOptionsApplyInProgress = false;
    }
    m_pView->MessageBox(text, ProgramCaption(), MB_OK);
}

void CConsoleSession::OnServerOptionsChanged(const SServerOptionsChanged& changed)
{
    // A message without a configuration empties the stored text instead of keeping the old one.
    m_strServerOptions = changed.configuration.value_or(CString());
    if (CServerOptions* options = CServerOptions::Instance())
    {
        // The settings are read again before the user check, since a change may have given or
        // taken this user's administrator right. Without an options instance m_bAdminMode keeps
        // its earlier value.
        options->GetSettings();
        CString dial;
        // IsAdminUser takes the number as text: dial number 205 is looked up as "205".
        dial.Format("%d", OwnDialNumber());
        m_bAdminMode = options->IsAdminUser(dial);
    }
    PV_LOG << "m_myExtension: " << OwnExtension() << ", m_bAdminMode: " << m_bAdminMode;
    EnableAdminUI(m_bAdminMode);
}

void CConsoleSession::OnConnectedUsersListResponse(const SConnectedUsersListResponse& lists)
{
    // The new lists are stored before the pages are told, so a page that reads them on the message
    // finds the current ones.
    if (CServerOptions* options = CServerOptions::Instance())
    {
        options->SetConnectedTSPList(lists.tspUsers);
        options->SetConnectedLAList(lists.laUsers);
        options->SetConnectedRegularList(lists.regularUsers);
    }
    PostToPages(WM_APP_CONNECTED_USERS_CHANGED, 0, false, false, true);
}

// ---- ServerProvisioningData (61).

void CConsoleSession::OnServerProvisioningData(const SServerProvisioningData& data)
{
    // Takes over the server's whole picture in one go: fields first, then the options, then the
    // windows. The window decisions below read m_bServerConnected, m_bAdminMode and
    // m_nBoxDisconnectReason, so those assignments have to stay ahead of them.
    PV_TRACE("CConsoleSession::OnServerProvisioningData");
    const int admin = data.administrator;
    const int rawState = data.serverState;
    const CString tspUsers = data.tspUsers;
    const CString laUsers = data.laUsers;
    const CString regularUsers = data.regularUsers;
    const int reason = data.lastClosingReason;
    const CString optionsText = data.configuration;
    const int reconnectState = ToReconnectionState(data.autoReconnect);
    const int state = ToServerConnectionState(rawState);
    PV_LOG << "iAdmin: " << admin << ", iConnected: " << rawState << ", iDisconnectReason: " << reason
           << ", strTSPUsersList: " << tspUsers << ", strLAUsersList: " << laUsers
           << ", strRegularUsersList: " << regularUsers << ", serverState: " << state
           << ", iReconnectState: " << reconnectState;

    // This looks at the state as sent, before conversion. A server that is connected or connecting
    // makes the reconnecting warning out of date, and it is cleaned up here because later tests
    // ask whether it is shown.
    if ((rawState == STATE_CONNECTED || rawState == STATE_CONNECTING) && IsReconnectingWarningShown())
        CleanUpReconnectingThread();
    m_nBoxDisconnectReason = ToBoxConnectionClosingReason(reason);
    m_bAdminMode = admin != 0;
    m_strServerOptions = optionsText;
    SetServerConnectedState(state);

    CServerOptions* options = CServerOptions::Instance();
    if (options)
    {
        // Settings are read before the user lists and the reconnect state are put in, so the
        // values from this message are the last ones written.
        options->GetSettings();
        options->SetConnectedTSPList(tspUsers);
        options->SetConnectedLAList(laUsers);
        options->SetConnectedRegularList(regularUsers);
        options->SetServerAutoReconnectState(reconnectState);
    }
    EnableAdminUI(m_bAdminMode);

    // Meant for the ordinary user, who cannot mend the link. Administrators and wizard runs are
    // left out, and so is anyone who already has one of the three link windows open, so that
    // repeated provisioning does not stack windows.
    if (!m_bServerConnected && !IsNotConnectedWindowShown() && !m_bAdminMode && !m_bWizardMode &&
        !IsReconnectingWarningShown() && !IsReconnectingToPBXWindowShown())
    {
        StopDialogThreads();
        m_pNotConnectedThread = ShowMessageWindow(ConsoleLoadString(IDS_NOT_CONNECTED_TO_PHONE_SYSTEM), true);
    }

    // Reconnect states 0 and 2 give an administrator the reconnecting window. A wizard run enters
    // this branch too but shows nothing, which also keeps it out of the failure text below. With
    // state 1, for example, the else branch is tried instead.
    if ((reconnectState == 0 || reconnectState == 2) && (m_bAdminMode || m_bWizardMode))
    {
        if (!m_bWizardMode)
            ShowReconnectingToPBXWindow();
    }
    else if (m_bAdminMode && options && !options->IsServerConnected() &&
             (state == STATE_UNKNOWN || state == STATE_DISCONNECTED) && !IsReconnectingToPBXWindowShown() &&
             m_nBoxDisconnectReason != CR_NO_PBX_CONFIG_REPLY)
    {
        // Reached by an administrator whose link is down with no reconnecting window open.
        // CR_NO_PBX_CONFIG_REPLY is excluded by the condition, so that reason brings up no window
        // here.
        ShowMessageWindow(FailureTextFor(IDS_CR_NOT_CONNECTED, "unknown", 0), false);
    }

    // Provisioning is what starts the wizard's options request. The handle test prevents a second
    // request while the options dialog is already open.
    if (m_bWizardMode && !m_hOptionsDialog)
        PostMessage(GetSafeHwnd(), WM_APP_CALL_SERVER_OPTIONS, 0, 0);
    PostToPages(WM_APP_REFRESH_OPTION_VALUES, 0, true, true, false);
}

// ---- The PBX link (58, 59, 60, 70, 71, 72, 78, 89, 90).

void CConsoleSession::OnServerConnectSucceeded(const SServerConnectSucceeded& succeeded)
{
    const int state = ToServerConnectionState(succeeded.serverState);
    // Only STATE_CONNECTED counts as a link here; with any other state the flag becomes false
    // although the message reports success. Unlike SetServerConnectedState, this leaves the
    // initial load mark alone.
    m_bServerConnected = state == STATE_CONNECTED;
    if (CServerOptions* options = CServerOptions::Instance())
    {
        options->SetServerConnected(m_bServerConnected);
        options->SetServerState(state);
    }
    PostToPages(WM_APP_CONNECTION_TRANSITION_ENDED, 0, true, true, false);
    if (IsNotConnectedWindowShown())
    {
        // The setting belongs to the window thread, so it is changed while that thread still
        // exists, before EndWindowThread.
        if (!m_bWizardMode && !m_bAdminMode)
            m_pNotConnectedThread->SetPostCloseOnOK(false);
        EndWindowThread(m_pNotConnectedThread, "m_pNotConnectedThread");
    }
}

void CConsoleSession::OnServerConnectFailed(const SServerConnectFailed& failed)
{
    // Reports a failed attempt to the person once. m_bBoxFailureReported holds back further
    // reports until a new ConnectServer, a server connection event or a cancelled reconnect clears
    // it; the reason and the pages are updated every time.
    PV_TRACE("CConsoleSession::OnServerConnectFailed");
    m_nBoxDisconnectReason = ToBoxConnectionClosingReason(failed.lastClosingReason);
    const int showBox = failed.endsConfigurationReload;
    const CString redirectAddress = failed.redirectAddress;
    const int redirectPort = failed.redirectPort;
    if (!m_bBoxFailureReported)
    {
        CString text = FailureText(redirectAddress, redirectPort);
        // Set before a box is opened: a modal box keeps handling messages, and a second failure
        // arriving meanwhile must not open another one.
        m_bBoxFailureReported = true;
        // For a reason that leads to reconnecting, endsConfigurationReload decides the form: 1
        // gives a box with the text, 0 the reconnecting window. Other reasons give the box unless
        // the reconnecting window is already up.
        if (IsReconnectReason(m_nBoxDisconnectReason))
        {
            if (showBox != 0)
                m_pView->MessageBox(text, ProgramCaption(), MB_OK);
            else
                ShowReconnectingToPBXWindow();
        }
        else if (!IsReconnectingToPBXWindowShown())
        {
            m_pView->MessageBox(text, ProgramCaption(), MB_OK);
        }
    }
    PostToPages(WM_APP_CONNECTION_FAILED, 0, true, true, false);
}

void CConsoleSession::OnServerConnectionLost(const SServerConnectionLost& lost)
{
    PV_TRACE("CConsoleSession::OnServerConnectionLost");
    PostToPages(WM_APP_CONNECTION_FAILED, 0, true, true, false);
    // The reason is stored only when this failure has not been reported yet, so a loss that
    // follows a reported failure keeps the earlier reason.
    if (!m_bBoxFailureReported)
    {
        m_nBoxDisconnectReason = ToBoxConnectionClosingReason(lost.closingReason);
        CString text = FailureText("unknown", 0);
        m_bBoxFailureReported = true;
        if (IsReconnectReason(m_nBoxDisconnectReason))
            ShowReconnectingToPBXWindow();
        else if (!IsReconnectingToPBXWindowShown())
        {
            // Other dialog threads are stopped first, so the failure text does not join windows
            // left from an earlier state.
            StopDialogThreads();
            ShowMessageWindow(text, false);
        }
    }
    // Runs whether or not anything was shown: the session, the options and the initial load mark
    // must all say that the link is gone.
    m_bServerConnected = false;
    if (CServerOptions* options = CServerOptions::Instance())
        options->SetServerConnected(false);
    m_site.SetInitialLoadFinished(false);
}

void CConsoleSession::OnServerDisconnectedFromPBXMessage(const CQWDMessage& /*message*/)
{
    PV_TRACE("CConsoleSession::OnServerDisconnectedFromPBXMessage");
    // The countdown has lost its purpose once the PBX link is down, so its window goes before
    // another one is considered.
    if (m_pDisconnectWarningThread)
        EndWindowThread(m_pDisconnectWarningThread, "m_pDisconnectWarningThread");
    if (!IsNotConnectedWindowShown())
    {
        // Either reconnecting window already tells the person about the link, so no further window
        // is opened beside it.
        const bool otherWindow = IsReconnectingWarningShown() || IsReconnectingToPBXWindowShown();
        if (m_bAdminMode && !otherWindow)
        {
            // An administrator is not interrupted while the options dialog is open or when the
            // failure has already been reported. The branch for ordinary users has no such tests.
            if (!m_hOptionsDialog && !m_bWizardMode && !m_bBoxFailureReported)
            {
                StopDialogThreads();
                m_pNotConnectedThread =
                    ShowMessageWindow(ConsoleLoadString(IDS_NOT_CONNECTED_TO_PHONE_SYSTEM), false);
            }
        }
        else if (!m_bAdminMode && !m_bWizardMode && !otherWindow)
        {
            StopDialogThreads();
            m_pNotConnectedThread =
                ShowMessageWindow(ConsoleLoadString(IDS_NOT_CONNECTED_TO_PHONE_SYSTEM), true);
        }
    }
    // The link is marked as down before OnServerDisconnectedFromPBX runs, so whatever it reads
    // from this state is already current.
    m_bServerConnected = false;
    if (CServerOptions* options = CServerOptions::Instance())
        options->SetServerConnected(false);
    m_site.SetInitialLoadFinished(false);
    OnServerDisconnectedFromPBX();
}

void CConsoleSession::OnIncorrectPBXPassword(const CQWDMessage& /*message*/)
{
    // The pages hear of the failure after the person has closed the box, since MessageBox returns
    // only then.
    m_pView->MessageBox(ConsoleLoadString(IDS_INCORRECT_PBX_PASSWORD), ProgramCaption(), MB_OK);
    PostToPages(WM_APP_CONNECTION_FAILED, 0, true, true, false);
}

void CConsoleSession::OnIncorrectFWVersion(const SIncorrectFWVersion& firmware)
{
    CString version;
    // Minor and build are padded with zeros: 6, 2 and 15 become "6.02.015".
    version.Format("%d.%02d.%03d", firmware.major, firmware.minor, firmware.build);
    PV_LOG << "firmware version of the PBX: " << version;
    CString text = QwdLoadString(IDS_CR_INCORRECT_FW_VERSION);
    // The loaded text may lack the placeholder and is then shown as it is. Where it has one, the
    // format is copied first, because Format writes its result into the same string it would be
    // reading from.
    if (text.Find("%s") >= 0)
    {
        CString format = text;
        text.Format(format.GetString(), version.GetString());
    }
    m_pView->MessageBox(text, ProgramCaption(), MB_OK);
    PostToPages(WM_APP_CONNECTION_FAILED, 0, true, true, false);
}

void CConsoleSession::OnDisconnectWarning(const SDisconnectWarningRelay& warning)
{
    // A newer warning replaces an open one, so that no window is left behind.
    if (m_pDisconnectWarningThread)
        EndWindowThread(m_pDisconnectWarningThread, "m_pDisconnectWarningThread");
    m_pDisconnectWarningThread = m_pView->StartDisconnectWarning(warning.timeoutSeconds, false, GetSafeHwnd());
}

void CConsoleSession::OnDisconnectWarningAborted(const CQWDMessage& /*message*/)
{
    // The countdown window is closed before the notice, so the person does not see both at once.
    if (m_pDisconnectWarningThread)
        EndWindowThread(m_pDisconnectWarningThread, "m_pDisconnectWarningThread");
    ShowMessageWindow(ConsoleLoadString(IDS_DISCONNECTION_ABORTED), false);
}

void CConsoleSession::OnConfigurationChangeWarningMessage(const CQWDMessage& /*message*/)
{
    // The old warning is cleaned up before its pointer is overwritten; otherwise nothing could end
    // that window any more.
    CleanUpConfigChangedThread();
    m_pConfigChangedWarningThread = m_pView->StartConfigurationChangeWarning();
    OnConfigurationChangeWarning();
}

void CConsoleSession::OnConfigurationChanged(const CQWDMessage& /*message*/)
{
    CleanUpConfigChangedThread();
    // The reload follows a second later, on a timer: the window stays responsive meanwhile.
    m_pView->SetTimer(TIMER_RELOAD_AFTER_CHANGE, m_timings.reloadAfterChangeMs);
}

void CConsoleSession::OnServerConnectionEvent(const SServerConnectionEvent& event)
{
    // Ordinary users get no progress events, and their m_bBoxFailureReported stays as it was.
    if (!m_bWizardMode && !m_bAdminMode)
        return;
    PostToPages(WM_APP_SERVER_CONNECTION_EVENT, static_cast<WPARAM>(event.code), true, true, false);
    // An event shows that the connection is being worked on again, so the next failure may be
    // reported afresh.
    m_bBoxFailureReported = false;
}

void CConsoleSession::OnCancelAutoReconnectToPBXResponse(const CQWDMessage& /*message*/)
{
    if (m_pReconnectingToPBXThread)
        EndWindowThread(m_pReconnectingToPBXThread, "m_pReconnectingToPBXThread");
    PostToPages(WM_APP_CONNECTION_TRANSITION_ENDED, 0, true, true, false);
    // Cancelling closes this round of attempts; a failure of a later one is reported again.
    m_bBoxFailureReported = false;
}

void CConsoleSession::OnAutoReconnectSucceeded(const SAutoReconnectSucceeded& reconnect)
{
    // Handles both outcomes of an automatic reconnect, whatever the name says: reconnected is 0
    // when it failed. In either case the reconnecting window is closed first, as the attempt is
    // over.
    if (m_pReconnectingToPBXThread)
        EndWindowThread(m_pReconnectingToPBXThread, "m_pReconnectingToPBXThread");
    const int success = reconnect.reconnected;
    CServerOptions* options = CServerOptions::Instance();
    if (success != 0)
    {
        if (options)
            options->SetServerConnected(true);
    }
    else
    {
        if (options)
            options->SetServerConnected(false);
        // A message without a reason is treated as reason 0. It is stored before FailureText,
        // which reads it.
        m_nBoxDisconnectReason = ToBoxConnectionClosingReason(reconnect.closingReason.value_or(0));
        CString text = FailureText("unknown", 0);
        m_bBoxFailureReported = true;
        // The text is shown for reasons that lead to reconnecting. With other reasons no window
        // opens, yet the failure still counts as reported.
        if (IsReconnectReason(m_nBoxDisconnectReason))
        {
            StopDialogThreads();
            ShowMessageWindow(text, false);
        }
    }
    PostToPages(WM_APP_CONNECTION_TRANSITION_ENDED, 0, true, true, false);
}

// ---- Server administration from the console.

void CConsoleSession::OnViewServerOptions()
{
    // Starts the options round trip: request, OnServerOptionsReply or OnServerOptionsLocked, and
    // then DisplayServerOptionsDialog. m_bOptionsRetrieveInProgress covers all of it, up to the
    // closing of the sheet, so a second call meanwhile is only logged.
    PV_TRACE("CConsoleSession::OnViewServerOptions");
    if (m_bOptionsRetrieveInProgress)
    {
        PV_LOG << "Trying to display the options while a retrieve is in progress";
        return;
    }
    m_bOptionsRetrieveInProgress = true;
    ConsoleProtocol::SServerOptionsRequest request;
    SendRecord(request, true);
    StartReplyTimeout();
}

LRESULT CConsoleSession::OnCallServerOptions(WPARAM, LPARAM)
{
    OnViewServerOptions();
    return 0;
}

void CConsoleSession::StartReplyTimeout()
{
    // Only a wizard run is timed. An ordinary session simply goes on if no answer comes.
    if (!m_bWizardMode)
        return;
    m_bOptionsReplyPending = true;
    m_pView->SetTimer(TIMER_OPTIONS_REPLY, m_timings.optionsReplyMs);
}

void CConsoleSession::CheckServerOptionsClosure()
{
    // The timer would repeat, so it is stopped first and the check runs once per request. A flag
    // still set means that no answer came, and the program exits.
    m_pView->KillTimer(TIMER_OPTIONS_REPLY);
    if (m_bOptionsReplyPending)
    {
        PV_LOG_ERR << "the Communications Manager did not answer the options request";
        OnExit();
    }
}

LRESULT CConsoleSession::DisplayServerOptionsDialog(WPARAM, LPARAM)
{
    PV_TRACE("CConsoleSession::DisplayServerOptionsDialog");
    CServerOptions* options = CServerOptions::Instance();
    if (!options || !options->GetSettings())
    {
        // Options that cannot be read are not offered for editing; the server's lock is given back.
        PV_LOG_ERR << "the Communications Manager options cannot be read; they are not shown";
        // Cleared on this early way out as well, or OnViewServerOptions would refuse every later
        // request.
        m_bOptionsRetrieveInProgress = false;
        PostMessage(GetSafeHwnd(), WM_APP_SEND_SERVER_OPTIONS_CANCELLED, 0, 0);
        return 0;
    }
    // Marks the time in which the modal sheet runs. Apply presses and the save answers are handled
    // during that call and check this flag before touching the sheet.
    m_bServerOptionsSheetOpen = true;
    INT_PTR result = m_pView->RunServerOptionsSheet();
    // Posted, not called: the handles and flags below are reset first, so the save finds the sheet
    // closed and does not try to enable its Apply button.
    if (result == IDOK)
        PostMessage(GetSafeHwnd(), WM_APP_SEND_SERVER_OPTIONS_TO_SAVE, 0, 0);
    else
    {
        if (result == -1)
            PV_LOG_ERR << "server ui DoModal returned -1!";
        // Also when the sheet could not be shown: the Communications Manager keeps the options
        // locked for this user until it hears the answer.
        PostMessage(GetSafeHwnd(), WM_APP_SEND_SERVER_OPTIONS_CANCELLED, 0, 0);
    }
    // The handles must not outlive the sheet. Provisioning and the disconnect handler take a set
    // m_hOptionsDialog as an open dialog.
    m_hOptionsDialog = nullptr;
    m_hExtensionsDialog = nullptr;
    m_hConnectedClientsDialog = nullptr;
    m_bServerOptionsSheetOpen = false;
    m_bOptionsRetrieveInProgress = false;
    return 0;
}

LRESULT CConsoleSession::OnSendServerOptionsToSave(WPARAM, LPARAM)
{
    CServerOptions* options = CServerOptions::Instance();
    // The question is asked only when options exist and report no link. Answering No returns 0
    // before anything is applied.
    if (options && !options->IsServerConnected())
    {
        int answer = m_pView->MessageBox("Please note that your Halvendrix Console Communications Manager is "
                                         "currently not connected to the "
                                         "PBX.\n\nClosing this window will not initiate the connection to "
                                         "the PBX. If you proceed, any changes "
                                         "to the settings you might have made will not be saved. \n\nDo you "
                                         "want to continue with closing the "
                                         "window?",
                                         "Halvendrix Console", MB_YESNO);
        if (answer == IDNO)
            return 0;
    }
    ApplyServerOptionsValues();
    return 1;
}

LRESULT CConsoleSession::OnSendServerOptionsCancelled(WPARAM, LPARAM)
{
    SendSaveOptionsCancelled();
    return 1;
}

LRESULT CConsoleSession::OnServerOptionsApplyPressed(WPARAM, LPARAM)
{
    // One Apply at a time: further presses are dropped until the server's answer, or a refusal in
    // ApplyServerOptionsValues, clears the flag.
    if (m_bServerOptionsSheetOpen && !m_bOptionsApplyInProgress)
    {
        m_bOptionsApplyInProgress = true;
        ApplyServerOptionsValues();
    }
    return 1;
}

void CConsoleSession::ApplyServerOptionsValues()
{
    CServerOptions* options = CServerOptions::Instance();
    // A true result from SaveChanges ends the work here and leaves m_bOptionsApplyInProgress set,
    // because the server's answer is what clears it.
    if (!options || options->SaveChanges())
        return;
    // Nothing was sent: the sheet stays open for the person to put it right.
    m_bOptionsApplyInProgress = false;
    if (m_bServerOptionsSheetOpen)
        m_pView->EnableServerOptionsApply(true);
    // Names the new users who still lack a password. An empty list means the refusal had another
    // cause, and this box is left out.
    const CString withoutPassword = options->GetNewUsersWithoutPassword();
    if (!withoutPassword.IsEmpty())
        m_pView->MessageBox("A new console user needs a password before the options can be saved: " +
                                withoutPassword + ". Please set one in the user's properties.",
                            ProgramCaption(), MB_OK);
}

void CConsoleSession::SendServerSettings()
{
    PV_TRACE("CConsoleSession::SendServerSettings");
    CServerOptions* options = CServerOptions::Instance();
    if (!options)
        return;
    CString text;
    try
    {
        // The whole text is built before any message exists, so an exception from either step
        // leaves nothing half sent.
        CPVConfiguration configuration;
        options->BuildServerSettings(configuration);
        configuration.SaveToString(text, false);
    }
    catch (const CPVConfigException& e)
    {
        // A broken text would replace the Communications Manager's options: nothing is sent.
        PV_LOG_ERR << "populating of the Communications Manager options to send failed with error: "
                   << e.GetMessage();
        if (m_bWizardMode)
            OnExit();
        return;
    }
    ConsoleProtocol::SServerOptionsToSave save;
    save.configuration = text;
    // In wizard mode a failed send ends the run at once, as there would be no answer to wait for.
    if (!SendRecord(save, true) && m_bWizardMode)
    {
        PV_LOG_ERR << "Communications Manager settings send failed";
        OnExit();
        return;
    }
    PV_LOG << "Communications Manager settings sent";
    StartReplyTimeout();
}

void CConsoleSession::SendSaveOptionsCancelled()
{
    ConsoleProtocol::SServerOptionsSaveCancelled cancel;
    // A cancelled sheet is also reported to the server, and a wizard run then waits for an answer
    // under the same timeout as after a save.
    if (!SendRecord(cancel, true) && m_bWizardMode)
    {
        OnExit();
        return;
    }
    StartReplyTimeout();
}

void CConsoleSession::ConnectServer()
{
    if (CServerOptions* options = CServerOptions::Instance())
    {
        SServerConnect connect;
        connect.pbxAddress = options->GetCurrentPBXIP();
        connect.pbxPort = options->GetCurrentPort();
        SendRecord(connect, true);
    }
    else
    {
        // Without options there is no PBX to name: the request goes without its elements.
        CQWDMessage connect(ServerConnect);
        SendMessageToServer(connect, true);
    }
    // A new attempt starts with a clean slate: without this, its failure would be held back as
    // already reported.
    m_bBoxFailureReported = false;
}

void CConsoleSession::DisconnectServer()
{
    ConsoleProtocol::SServerDisconnect disconnect;
    SendRecord(disconnect, true);
}

void CConsoleSession::SendConnectedUsersListRequest()
{
    // The answer arrives in OnConnectedUsersListResponse, which fills the options and tells the
    // pages.
    ConsoleProtocol::SConnectedUsersListRequest request;
    SendRecord(request, true);
}

LRESULT CConsoleSession::OnSendDisconnectServer(WPARAM, LPARAM)
{
    DisconnectServer();
    return 1;
}

LRESULT CConsoleSession::OnSendDisconnectServerWarning(WPARAM wParam, LPARAM)
{
    ConsoleProtocol::SDisconnectWarning warning;
    // The seconds travel in wParam, as packed by PostSendDisconnectServerWarning: 30 is posted as
    // 30 and sent as a timeout of 30.
    warning.timeoutSeconds = static_cast<int>(wParam);
    SendRecord(warning, true);
    return 1;
}

LRESULT CConsoleSession::OnSendDisconnectServerWarningAborted(WPARAM, LPARAM)
{
    ConsoleProtocol::SDisconnectWarningAborted aborted;
    SendRecord(aborted, true);
    return 1;
}

void CConsoleSession::EnableAdminUI(bool bEnable)
{
    m_pView->EnableAdminUI(bEnable);
}

void CConsoleSession::OnConfigurationChangeWarning()
{
    // The callback is optional; a session without one has no model to empty.
    if (m_parts.emptyModel)
        m_parts.emptyModel();
}

// ---- Entry points of the pages and warnings.

namespace
{
void PostToInstance(UINT message, WPARAM wParam = 0)
{
    // Without a session the message is dropped, so callers need not check for one themselves.
    if (CConsoleSession* session = CConsoleSession::Instance())
        PostMessage(session->GetSafeHwnd(), message, wParam, 0);
}
} // namespace

bool CConsoleSession::HandlePropSheetClose(bool bOk)
{
    // Returns true when the closing has been taken over by a posted save or cancel, which happens
    // only in wizard mode. False means nothing was posted, and the result of the modal sheet
    // decides in DisplayServerOptionsDialog.
    CConsoleSession* session = Instance();
    if (!session || !session->m_bWizardMode)
        return false;
    PostToInstance(bOk ? WM_APP_SEND_SERVER_OPTIONS_TO_SAVE : WM_APP_SEND_SERVER_OPTIONS_CANCELLED);
    return true;
}

void CConsoleSession::PostPropSheetApplyPressed()
{
    CConsoleSession* session = Instance();
    // The flag is tested again in OnServerOptionsApplyPressed, because the sheet can close between
    // posting and handling.
    if (session && session->m_bServerOptionsSheetOpen)
        PostToInstance(WM_APP_SERVER_OPTIONS_APPLY_PRESSED);
}

void CConsoleSession::PostSendDisconnectServerWarning(int nSeconds)
{
    PostMessage(GetSafeHwnd(), WM_APP_SEND_DISCONNECT_SERVER_WARNING, static_cast<WPARAM>(nSeconds), 0);
}

void CConsoleSession::PostSendDisconnectServerWarningAborted()
{
    // Like its neighbours, this only posts: the sending happens later in the session's own message
    // handler and not inside the caller's window code.
    PostToInstance(WM_APP_SEND_DISCONNECT_SERVER_WARNING_ABORTED);
}

void CConsoleSession::PostOnCallDisconnectServer()
{
    PostToInstance(WM_APP_SEND_DISCONNECT_SERVER);
}

void CConsoleSession::PostOnExitMessage()
{
    PostToInstance(WM_APP_CALL_ON_EXIT);
}

void CConsoleSession::PostDisplayReconnectingServerToPBXDialog()
{
    PostMessage(GetSafeHwnd(), WM_APP_DISPLAY_RECONNECTING_SERVER_TO_PBX_DIALOG, 0, 0);
}
