// Connecting and logging in: the login dialog, UserJoin, the replies of the log-in exchange and
// the window's caption.
#include "ConsoleLink.h"

#include "ClientSettings.h"
#include "ConsoleVocabulary.h"
#include "Logger.h"
#include "NumberingPlan.h"
#include "PacedTexts.h"
#include "ReconnectingWarningHost.h"
#include "UiTypes.h"

using namespace ConsoleProtocol;

void CConsoleLink::FillLoginFromSettings(ILoginPrompt& prompt) const
{
    // Starting from the prompt's own values keeps whatever the settings do not hold. Value1 is the
    // user's extension and Value2 the password, here and in the three methods that follow.
    CLoginValues values = prompt.GetValues();
    ClientSettings& settings = m_stores.settings;
    values.userName = settings.getValue1();
    values.password = settings.getValue2();
    values.rememberMe = settings.getRememberUser();
    values.savePassword = settings.getSavePassword();
    values.signInAuto = settings.getAutoSignIn();
    values.ignoreSignInAuto = settings.getAutoSignInIgnoreOnce();
    values.serverIP = settings.getConnectionServer();
    values.serverPort = settings.getConnectionPort();
    prompt.SetValues(values);
}

void CConsoleLink::StoreLoginInSettings(const CLoginValues& values) const
{
    ClientSettings& settings = m_stores.settings;
    settings.setValue1(values.userName.str());
    // The password goes to the (machine-wide) settings file only when the user asked to save it;
    // the window keeps it in memory for reconnecting.
    settings.setValue2(values.savePassword ? values.password.str() : std::string());
    settings.setRememberUser(values.rememberMe);
    settings.setSavePassword(values.savePassword);
    settings.setAutoSignIn(values.signInAuto);
    settings.setAutoSignInIgnoreOnce(values.ignoreSignInAuto);
    settings.setConnectionServer(values.serverIP.str());
    settings.setConnectionPort(values.serverPort);
    settings.SaveSettings();
}

// Takes the login from the settings, not from the members of the last connection, so the password
// is empty unless the operator had it saved. WarningHost copies the result into the host before
// the warning opens, which spares the warning's thread from reading the settings itself.
SReconnectLogin CConsoleLink::ReadReconnectLogin() const
{
    ClientSettings& settings = m_stores.settings;
    SReconnectLogin login;
    login.extension = settings.getValue1();
    login.password = settings.getValue2();
    login.savePassword = settings.getSavePassword();
    login.server = settings.getConnectionServer();
    login.port = settings.getConnectionPort();
    return login;
}

// Runs from the call queue after the warning has handed over a correction. Unlike
// StoreLoginInSettings it leaves the two automatic sign-in settings as they are.
void CConsoleLink::StoreReconnectLogin(const SReconnectLogin& login)
{
    ClientSettings& settings = m_stores.settings;
    settings.setValue1(login.extension);
    // As at the log-in: the password is kept on disk only when the operator asked to save it.
    settings.setValue2(login.savePassword ? login.password : std::string());
    settings.setRememberUser(true);
    settings.setSavePassword(login.savePassword);
    settings.setConnectionServer(login.server);
    settings.setConnectionPort(login.port);
    settings.SaveSettings();
}

void CConsoleLink::OnConnect(bool bIgnoreAutoSignIn)
{
    PV_TRACE("CConsoleLink::OnConnect");
    std::unique_ptr<ILoginPrompt> prompt =
        m_pView->CreateLoginPrompt(m_strExtension, m_strServerAddress, m_nServerPort, false);
    FillLoginFromSettings(*prompt);
    if (bIgnoreAutoSignIn)
        prompt->IgnoreSignInAutomaticallyForOneTurn();

    if (!m_pComlink)
        m_pComlink = MakeLink();
    if (m_pComlink && m_pComlink->IsOpen())
    {
        m_pComlink->Close(false);
        if (!bIgnoreAutoSignIn)
        {
            PV_LOG << "did not send the UserJoinMessage";
            return;
        }
    }

    if (m_bWizardMode)
    {
        m_pView->ShowSplash();
        m_pView->SetTimer(TIMER_HIDE_SPLASH, m_timings.hideSplashMs);
        // The login stays empty unless the local server was reached; SendUserJoinMessageToServer
        // then takes its version-only branch.
        std::optional<CJoinLogin> login;
        WizardModeConnection(login, false);
        SendUserJoinMessageToServer(login);
        return;
    }

    // The first try follows the dialog directly, without the failure box; ConnectLoop shows that
    // from its second round on.
    if (AskLogin(*prompt, true))
        ConnectLoop(*prompt, false);
}

// True means that the caller may go on to connect with the prompt's values. A cancel is tested
// before m_bExiting, so it posts the quit in either case; the values reach the settings only after
// OK.
bool CConsoleLink::AskLogin(ILoginPrompt& prompt, bool showSplash)
{
    const INT_PTR result = prompt.DoModal();
    if (result == IDCANCEL)
    {
        m_pView->PostQuit();
        return false;
    }
    // The console may have been told to exit while the dialog was up (its loop then ends at once
    // and every later dialog too): no connection is tried any more.
    if (m_bExiting)
        return false;
    if (result == IDOK)
    {
        if (showSplash)
        {
            m_pView->ShowSplash();
            m_pView->SetTimer(TIMER_HIDE_SPLASH, m_timings.hideSplashMs);
        }
        StoreLoginInSettings(prompt.GetValues());
    }
    return true;
}

void CConsoleLink::ConnectLoop(ILoginPrompt& prompt, bool showFailureFirst)
{
    // With showFailureFirst false, round one goes straight to Open. If that fails, failed becomes
    // true and round two shows the box and the dialog before it tries again. The loop ends only
    // when UserJoin has been sent or AskLogin returns false.
    for (bool failed = showFailureFirst;; failed = true)
    {
        if (failed)
        {
            // The same values have just failed, so the operator must get the chance to change them
            // before the next try.
            prompt.IgnoreSignInAutomaticallyForOneTurn();
            prompt.RemoveWarning();
            m_pView->HideSplash();
            m_pView->MessageBox(
                "Cannot connect to the Communications Manager.\nMake sure that you have correct server "
                "name (IP address) and port number.",
                ProgramCaption(), MB_OK);
            if (!AskLogin(prompt, false))
                return;
        }
        CLoginValues values = prompt.GetValues();
        // The link is missing here after a failed send, which retires it. After a failed Open the
        // same link object is used again.
        if (!m_pComlink)
            m_pComlink = MakeLink();
        if (m_pComlink && m_pComlink->Open(values.serverIP, values.serverPort, false))
        {
            // Taken over only once the server has accepted the connection. TryToReconnect uses
            // these four members later, including a password that was not saved to the settings.
            m_strExtension = values.userName;
            m_strPassword = values.password;
            m_strServerAddress = values.serverIP;
            m_nServerPort = values.serverPort;
            if (SendUserJoinMessageToServer(CJoinLogin{m_strExtension, m_strPassword}))
                return;
            // The server closed the connection before the log-in could be sent (it is restarting).
            PV_LOG_ERR << "the log-in could not be sent to the Communications Manager";
            // Retired rather than destroyed, since this loop can also run from RunReprompt while a
            // server message is being handled and the link is still in a call further up.
            RetireComlink();
        }
    }
}

bool CConsoleLink::SendUserJoinMessageToServer(const std::optional<CJoinLogin>& login)
{
    PV_TRACE("CConsoleLink::SendUserJoinMessageToServer");
    bool sent = false;
    if (login)
    {
        ConsoleProtocol::SUserJoin join;
        // The constructor builds the version from 7, 31 and "001", so the server is sent
        // "7.31.001".
        join.version = m_strVersion;
        join.extension = login->extension;
        join.password = login->password;
        sent = SendRecord(join, true);
    }
    else
    {
        ConsoleProtocol::SUserJoinVersionOnly join;
        join.version = m_strVersion;
        sent = SendRecord(join, true);
    }
    if (sent && m_userJoinObserver)
        m_userJoinObserver();
    // A reply in time is expected only while the PBX link is up; a pbxConnected part that was not
    // supplied counts as not connected. When the timer runs out, OnTimer merely logs it and does
    // not end the log-in.
    if (!m_bWizardMode && m_parts.pbxConnected && m_parts.pbxConnected())
        m_pView->SetTimer(TIMER_JOIN_REPLY, m_timings.joinReplyMs);
    // A failed send also stops a watch left from an earlier request, as the callers deal with that
    // failure themselves.
    WatchLogin(sent);
    return sent;
}

bool CConsoleLink::SendMessageToServer(CQWDMessage& msg, bool bCloseOnError)
{
    // Having no link counts as a failed send, so callers such as CallOnExit need not check for one
    // first.
    if (!m_pComlink)
        return false;
    return m_pComlink->Send(msg, bCloseOnError);
}

void CConsoleLink::SetMyCaption(bool bShowState)
{
    // The missing phone system takes precedence over the presence until PhoneSystemBack or
    // SetServerLostCaption clears the flag.
    if (m_bPhoneSystemAway)
    {
        SetPhoneSystemAwayCaption();
        return;
    }
    CString state = " (Offline)";
    // A closed link gives " (Offline)" even when bShowState is true.
    if (bShowState && m_pComlink && m_pComlink->IsOpen())
        state = " (Online)";
    SetCaptionState(state);
}

void CConsoleLink::SetServerLostCaption()
{
    // Not the operator's chat presence: the console has no Communications Manager to be seen through.
    m_bPhoneSystemAway = false;
    SetCaptionState(" (Not connected to the Communications Manager)");
}

void CConsoleLink::SetPhoneSystemAwayCaption()
{
    // The site stays empty until the Communications Manager is connected to the phone system again.
    m_bPhoneSystemAway = true;
    SetCaptionState(" (Not connected to the phone system)");
}

void CConsoleLink::SetCaptionState(const CString& state)
{
    CString extension;
    // The own extension decides whether a number is shown, but the number shown is the dial
    // number.
    if (IsValidExtension(OwnExtension()))
        extension.Format("%d", OwnDialNumber());
    // Without an own extension (before sign-in) the state alone follows the dash, with one blank.
    CString joined = state;
    // With dial number 200 and " (Online)" the title is "Halvendrix Console - 200  (Online)": the
    // state's own leading blank follows the one in the format. Without an extension " (Offline)"
    // loses that blank and gives "Halvendrix Console - (Offline)".
    if (!extension.IsEmpty())
        joined.Format("%s %s", extension.GetString(), state.GetString());
    else
        joined.TrimLeft();
    m_strCaption.Format("Halvendrix Console - %s", joined.GetString());
    m_pView->SetWindowTitle(m_strCaption);
}

// ---- Replies of the log-in exchange.

void CConsoleLink::RunReprompt(bool focusPassword)
{
    PV_TRACE("CConsoleLink::RunReprompt");
    std::unique_ptr<ILoginPrompt> prompt =
        m_pView->CreateLoginPrompt(m_strExtension, m_strServerAddress, m_nServerPort, focusPassword);
    FillLoginFromSettings(*prompt);
    prompt->SetAuthErrorMode();
    prompt->IgnoreSignInAutomaticallyForOneTurn();
    // While the operator types, the connection is not watched: a server that went away meanwhile
    // shows when the answer cannot be sent.
    WatchLogin(false);
    // Every result but OK ends the console through the full exit, whereas a cancel in AskLogin
    // only posts the quit.
    if (prompt->DoModal() != IDOK)
    {
        CallOnExit(false, false);
        return;
    }
    CLoginValues values = prompt->GetValues();
    // The connection is still open and the server waits for an answer to its prompt, so the new
    // login goes out as a prompt response and not as another UserJoin.
    ConsoleProtocol::SInitialExtensionLoadPromptResponse response;
    response.extension = values.userName;
    response.password = values.password;
    const bool sent = SendRecord(response, true);
    // Kept whether or not the send worked, so that a later reconnection offers the corrected login
    // and not the refused one.
    m_strExtension = values.userName;
    m_strPassword = values.password;
    m_strServerAddress = values.serverIP;
    m_nServerPort = values.serverPort;
    StoreLoginInSettings(values);
    if (sent)
    {
        WatchLogin(true);
        return;
    }
    // The server went away while the dialog was up: log in anew (a new connection starts with
    // UserJoin), or say so and ask again.
    PV_LOG_ERR << "the answer to the log-in prompt could not be sent to the Communications Manager";
    RetireComlink();
    // The values just typed are tried once on a new link before any failure box appears.
    ConnectLoop(*prompt, false);
}

void CConsoleLink::WatchLogin(bool watch)
{
    // The timer keeps firing until it is stopped, so OnLoginWatch checks the link again and again
    // while the answer is outstanding.
    if (watch)
        m_pView->SetTimer(TIMER_LOGIN_WATCH, m_timings.loginWatchMs);
    else
        m_pView->KillTimer(TIMER_LOGIN_WATCH);
}

// Covers the time before authentication, when no ping runs: m_nWatchingPing is then 0 and
// OnConnectionFailed ignores a close. An open link just means that the answer is still to come.
void CConsoleLink::OnLoginWatch()
{
    if (m_pComlink && m_pComlink->IsOpen())
        return;
    PV_LOG_ERR << "the connection to the Communications Manager ended before the log-in was answered; "
                  "reconnecting";
    // Stopped before the reconnection, because TryToReconnect may send a new UserJoin and start
    // the watch afresh; stopping it afterwards would cancel that new watch.
    WatchLogin(false);
    ReconnectAfterLoss();
}

void CConsoleLink::OnUserAuthenticated(const CQWDMessage& /*message*/)
{
    PV_TRACE("CConsoleLink::OnUserAuthenticated");
    // From here the ping takes over from the log-in watch, and a close is reported through
    // OnConnectionFailed.
    WatchLogin(false);
    SetPingTimer();
    Call(m_parts.startTimers);
    // Set by OnRepeatPromptPassword, which stopped the join reply timer; the wait starts again now
    // that the corrected password has been accepted.
    if (m_bReauthenticationPending)
    {
        m_pView->SetTimer(TIMER_JOIN_REPLY, m_timings.joinReplyMs);
        m_bReauthenticationPending = false;
    }
}

void CConsoleLink::OnInitialExtensionLoadError(const CQWDMessage& /*message*/)
{
    CString text;
    // Stopped before the box, as timers can still fire while it is open and a closed link would
    // start a reconnection behind it.
    WatchLogin(false);
    text.Format("No extension is configured in for user \"%s\"", m_strExtension.GetString());
    m_pView->MessageBox(text, ProgramCaption(), MB_OK);
    m_pView->EndMainDialog(IDCANCEL);
}

void CConsoleLink::OnInitialExtensionLoadPrompt(const CQWDMessage& /*message*/)
{
    m_pView->MessageBox(
        "The extension number you entered does not have permission to connect to the Halvendrix "
        "Console Communications Manager.\nPlease check with your administrator.",
        ProgramCaption(), MB_OK);
    // The extension was refused, so the focus is not put on the password.
    RunReprompt(false);
}

void CConsoleLink::OnRepeatPromptPassword(const CQWDMessage& /*message*/)
{
    m_bReauthenticationPending = true;
    // Neither a reconnection nor the join reply timeout may run on while the operator is busy with
    // the box and the dialog.
    m_pView->KillTimer(TIMER_RECONNECT);
    m_pView->KillTimer(TIMER_JOIN_REPLY);
    m_pView->MessageBox("The password you have entered is incorrect.", ProgramCaption(), MB_OK);
    RunReprompt(true);
}

void CConsoleLink::OnLogoutAfterRepeatAuthentication(const CQWDMessage& /*message*/)
{
    // Wizard mode leaves out the notice but exits all the same.
    if (!m_bWizardMode)
        m_pView->MessageBox(
            "Logging out: Another instance of Halvendrix Console has been initiated for the same "
            "extension. ",
            ProgramCaption(), MB_OK);
    CallOnExit(false, false);
}

void CConsoleLink::OnIncompatibleClientVersion(const SIncompatibleClientVersion& incompatible)
{
    const CString& serverVersion = incompatible.updateVersion;
    CString text;
    text.Format(
        "The Halvendrix Console version %s is not compatible with the Communications Manager %s you are "
        "attemping to contact.\nPlease verify the information with your administrator.",
        m_strVersion.GetString(), serverVersion.GetString());
    m_pView->MessageBox(text, ProgramCaption(), MB_OK);
    // Logging out starts the console again with automatic sign-in ignored once, so the operator
    // can choose another server.
    OnFileLogout();
}

void CConsoleLink::OnJoinDeniedTimedDisconnect(const SJoinDeniedTimedDisconnectInProgress& denied)
{
    // A denial that carries no reason is passed on as reason 0.
    m_pView->MessageBox(JoinDeniedText(denied.reason.value_or(0), denied.timeoutSeconds), ProgramCaption(), MB_OK);
    CallOnExit(false, false);
}

void CConsoleLink::OnInvalidUserName(const CQWDMessage& /*message*/)
{
    m_pView->MessageBox(
        "This is not a valid extension. Please try again using a valid, configured extension.",
        ProgramCaption(), MB_OK);
    RunReprompt(false);
}
