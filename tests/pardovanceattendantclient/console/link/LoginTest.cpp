// Connecting and logging in: the login dialog, UserJoin on the wire, the join-reply timer, the
// replies of the log-in exchange and the caption.
#include "ClientSettings.h"
#include "ConsoleTestSupport.h"
#include "ServerOptions.h"

using namespace ConsoleProtocol;

namespace
{
// A sent log-in as its record.
ConsoleProtocol::SUserJoin Join(const CQWDMessage& m)
{
    return ReadAs<ConsoleProtocol::SUserJoin>(m);
}

LoginAnswer Answer(INT_PTR result, const char* user = "202", const char* password = "pw202",
                   bool savePassword = false)
{
    LoginAnswer answer;
    answer.result = result;
    answer.values.userName = user;
    answer.values.password = password;
    answer.values.serverIP = "127.0.0.1";
    answer.values.serverPort = 7000;
    answer.values.savePassword = savePassword;
    return answer;
}

class Login : public ConsoleFixture
{
};
} // namespace

TEST_F(Login, TheDialogOpensOnlyOnceTheWindowIsUpAndUserJoinCarriesVersionExtensionPassword)
{
    m_view.m_loginScript.push_back(Answer(IDOK, "202", "pw202"));
    // OnInitDialog returns before the dialog has come up: no prompt is recorded until Pump has run
    // the queued work. A test that starts this way has to pump before it looks at prompts, opens
    // or sent messages.
    m_model->OnInitDialog();
    EXPECT_TRUE(m_view.m_prompts.empty());
    EXPECT_TRUE(m_model->AreTimersStarted());
    // The periodic timers wait for work: a party that blinks, a call of the own.
    EXPECT_FALSE(m_view.IsTimerRunning(TIMER_BLINK));
    EXPECT_FALSE(m_view.IsTimerRunning(TIMER_CALL_DURATIONS));
    Pump();
    ASSERT_EQ(m_view.m_prompts.size(), 1u);

    ASSERT_EQ(m_links.opens.size(), 1u);
    EXPECT_EQ(m_links.opens[0].first, "127.0.0.1");
    EXPECT_EQ(m_links.opens[0].second, 7000);
    std::vector<CQWDMessage> joins = Sent(UserJoin);
    ASSERT_EQ(joins.size(), 1u);
    ConsoleProtocol::SUserJoin join;
    join.version = "7.31.001";
    join.extension = "202";
    join.password = "pw202";
    EXPECT_TRUE(IsRecord(joins[0], join));
    EXPECT_EQ(m_model->GetLink().GetLoginExtension(), "202");
    EXPECT_EQ(m_view.m_nSplashShown, 1);
    EXPECT_TRUE(m_view.IsTimerRunning(TIMER_HIDE_SPLASH));
    // The first log-in after the start knows no server state yet: no join-reply timer.
    EXPECT_FALSE(m_view.IsTimerRunning(TIMER_JOIN_REPLY));
}

// Two log-ins with the same credentials, differing in the save flag. Without it getValue2 stays
// empty while the UserJoin on the wire still carries the password; with it the password reaches
// the stored settings. The extension in getValue1 is stored even without the flag.
TEST_F(Login, ThePasswordIsStoredOnlyWhenTheUserAskedToSaveIt)
{
    m_view.m_loginScript.push_back(Answer(IDOK, "202", "pw202", false));
    m_model->OnInitDialog();
    Pump();
    EXPECT_EQ(StoredSettings().getValue1(), "202");
    EXPECT_EQ(StoredSettings().getValue2(), "");
    EXPECT_EQ(StoredSettings().getConnectionPort(), 7000);
    // The window keeps it for reconnecting.
    EXPECT_EQ(Join(Sent(UserJoin)[0]).password, "pw202");

    m_view.m_loginScript.push_back(Answer(IDOK, "202", "pw202", true));
    // Calling OnConnect directly runs the dialog within the call, so no Pump is needed here,
    // unlike after OnInitDialog.
    m_model->GetLink().OnConnect(true);
    EXPECT_EQ(StoredSettings().getValue2(), "pw202");
}

// The first open fails and the second succeeds, with a different answer for each try. The error
// box appears in between, and the first UserJoin on the wire is already that of 203, so the failed
// try with 202 has sent none.
TEST_F(Login, AFailedConnectShowsTheErrorAndTheDialogAgainWithoutAutomaticSignIn)
{
    // Automatic sign-in is switched on to show that the setting survives the failure: the dialog
    // is still filled with it ticked, and the repeat is handled through the ignore-once mark
    // instead of clearing it.
    StoredSettings().setAutoSignIn(true);
    m_links.openResults = {false, true};
    m_view.m_loginScript = {Answer(IDOK), Answer(IDOK, "203", "pw203")};
    m_model->OnInitDialog();
    Pump();
    ASSERT_EQ(m_view.m_prompts.size(), 1u);
    // One prompt record shown twice: the retry reuses the same dialog rather than creating a
    // second one, which is why m_prompts stays at one entry.
    EXPECT_EQ(m_view.m_prompts[0]->shown, 2);
    EXPECT_EQ(m_view.m_prompts[0]->ignoreOnce, 1);
    EXPECT_EQ(m_view.m_prompts[0]->removeWarning, 1);
    EXPECT_TRUE(m_view.m_prompts[0]->filled.signInAuto);
    ASSERT_EQ(m_view.m_boxes.size(), 1u);
    EXPECT_EQ(m_view.m_boxes[0].text,
              "Cannot connect to the Communications Manager.\nMake sure that you have "
              "correct server name (IP address) and port number.");
    EXPECT_EQ(m_view.m_boxes[0].caption, "Halvendrix Console");
    EXPECT_EQ(m_view.m_nSplashHidden, 1);
    EXPECT_EQ(Join(Sent(UserJoin).at(0)).extension, "203");
    EXPECT_EQ(StoredSettings().getValue1(), "203");
}

// Covers Cancel at both points of the connect loop: at the first dialog, before a link is opened,
// and at the dialog that returns after a failed open. The quit count accumulates over the two
// halves, hence 1 and then 2, and no UserJoin goes out in either.
TEST_F(Login, CancelInTheDialogEndsTheProgram)
{
    m_view.m_loginScript = {Answer(IDCANCEL)};
    m_model->OnInitDialog();
    Pump();
    EXPECT_EQ(m_view.m_nQuits, 1);
    EXPECT_TRUE(m_links.opens.empty());

    m_links.openResults = {false};
    m_view.m_loginScript = {Answer(IDOK), Answer(IDCANCEL)};
    m_model->GetLink().OnConnect(true);
    EXPECT_EQ(m_view.m_nQuits, 2);
    EXPECT_TRUE(Sent(UserJoin).empty());
}

TEST_F(Login, JoinReplyTimerOnlyOnceTheServerReportedItsLinkConnected)
{
    LogIn();
    EXPECT_FALSE(m_view.IsTimerRunning(TIMER_JOIN_REPLY));
    // Having a server state is what arms the timer. The log-in above ran without one and left the
    // timer off; the same UserJoin sent after this line starts it with a period of 10000.
    m_model->GetAdministration().GetOptions().SetServerState(0);
    EXPECT_TRUE(m_model->GetLink().SendUserJoinMessageToServer(std::nullopt));
    EXPECT_EQ(m_view.TimerPeriod(TIMER_JOIN_REPLY), 10000u);
}

TEST_F(Login, ReplyTable)
{
    struct Case
    {
        const char* name;
        CQWDMessage message;
        const char* text; // the box text (nullptr: none)
        bool reprompt;
        bool focusPassword;
    };
    const char* permission =
        "The extension number you entered does not have permission to connect to the "
        "Halvendrix Console Communications Manager.\nPlease check with your administrator.";
    // The first two messages share one text. The wrong-password row differs from the others in
    // placing the focus on the password field, since there the extension was not what was refused.
    const Case cases[] = {
        {"39", Msg(InitialExtensionLoadPrompt), permission, true, false},
        {"47", Msg(RepeatInitialExtensionLoadPromptExtension), permission, true, false},
        {"80", Msg(InvalidUserName),
         "This is not a valid extension. Please try again using a valid, configured extension.", true, false},
        {"48", Msg(RepeatInitialExtensionLoadPromptPassword), "The password you have entered is incorrect.",
         true, true},
    };
    // Each row needs a console that is still running, but ends by cancelling, which exits it. The
    // body therefore logs in afresh at the top and replaces the model, view and link log at the
    // bottom.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogIn();
        // LogIn may leave prompts, boxes and sent messages of its own. The prompt count is
        // remembered and the other two are cleared, so the checks below see just what the reply
        // caused.
        size_t prompts = m_view.m_prompts.size();
        m_view.m_boxes.clear();
        ClearSent();
        // The answer has to be queued before OnMessage, because the re-prompt opens and is
        // answered inside that call.
        m_view.m_loginScript.push_back(Answer(IDOK, "204", "pw204"));
        m_model->OnMessage(c.message);
        ASSERT_EQ(m_view.m_boxes.size(), 1u);
        EXPECT_EQ(m_view.m_boxes[0].text, c.text);
        ASSERT_EQ(m_view.m_prompts.size(), prompts + 1);
        const LoginPromptRecord& prompt = *m_view.m_prompts.back();
        EXPECT_TRUE(prompt.errorMode);
        EXPECT_EQ(prompt.ignoreOnce, 1);
        EXPECT_EQ(prompt.focusPassword, c.focusPassword);
        // The answer is InitialExtensionLoadPromptResponse, not a new UserJoin.
        EXPECT_TRUE(Sent(UserJoin).empty());
        std::vector<CQWDMessage> responses = Sent(InitialExtensionLoadPromptResponse);
        ASSERT_EQ(responses.size(), 1u);
        ConsoleProtocol::SInitialExtensionLoadPromptResponse response;
        response.extension = "204";
        response.password = "pw204";
        EXPECT_TRUE(IsRecord(responses[0], response));
        EXPECT_EQ(m_model->GetLink().GetLoginExtension(), "204");

        // Cancel in the re-prompt ends the console.
        m_view.m_loginScript.push_back(Answer(IDCANCEL));
        m_model->OnMessage(c.message);
        // The count is 1 in each row because the view is replaced at the end of the loop body.
        EXPECT_EQ(m_view.m_nQuits, 1);
        EXPECT_TRUE(m_model->GetLink().IsExiting());
        // The old model is destroyed first. Assigning the new one directly would construct it
        // while the old one still existed, with both attached to the same view and link log.
        m_model.reset();
        m_model = std::make_unique<CConsoleModel>(
            &m_view, m_timings,
            [this](IComlinkOwner* owner) { return std::make_unique<CFakeLink>(owner, &m_links); });
        m_model->GetMyCalls().SetCallsView(&m_view);
        // Assigned in place after the new model is built: the addresses handed to the model and to
        // the link factory stay valid, while the counters, boxes and logs start from empty for the
        // next row.
        m_view = CFakeView();
        m_links = LinkLog();
    }
}

TEST_F(Login, WrongPasswordRestartsTheJoinReplyTimerOnceAfterReauthentication)
{
    LogIn();
    // Both timers are started by hand to stand for a reconnection under way, so that the
    // wrong-password reply has something to stop.
    m_view.SetTimer(TIMER_RECONNECT, 3000);
    m_view.SetTimer(TIMER_JOIN_REPLY, 10000);
    m_view.m_loginScript.push_back(Answer(IDOK, "201", "right"));
    m_model->OnMessage(Msg(RepeatInitialExtensionLoadPromptPassword));
    EXPECT_FALSE(m_view.IsTimerRunning(TIMER_RECONNECT));
    EXPECT_FALSE(m_view.IsTimerRunning(TIMER_JOIN_REPLY));
    m_model->OnMessage(Msg(UserAuthenticated));
    EXPECT_EQ(m_view.TimerPeriod(TIMER_JOIN_REPLY), 10000u);
    ASSERT_TRUE(Pinging());
    EXPECT_EQ(Link()->m_pingPeriodMs, 5000u);
    // Stopped by hand so that a restart would show. The first UserAuthenticated used up the
    // pending restart, and the second one leaves the timer off.
    m_view.KillTimer(TIMER_JOIN_REPLY);
    m_model->OnMessage(Msg(UserAuthenticated));
    EXPECT_FALSE(m_view.IsTimerRunning(TIMER_JOIN_REPLY));
}

// A login refused for a while says why and when to try again; a server that gives no reason means a
// timed disconnection.
TEST_F(Login, RepliesThatEndTheConsole)
{
    LogIn("201");
    struct Case
    {
        CQWDMessage message;
        const char* text;
    } cases[] = {
        {MessageOf(SJoinDeniedTimedDisconnectInProgress{.timeoutSeconds = 45}),
         "A timed disconnect of 45 seconds is in progress. Please try again after this period."},
        {MessageOf(SJoinDeniedTimedDisconnectInProgress{
             .timeoutSeconds = 63, .reason = static_cast<int32_t>(EJoinDeniedReason::LoginsPaced)}),
         "Too many logins have come from this computer or for this extension in a short time.\n"
         "Please try again in 63 seconds."},
        {MessageOf(SJoinDeniedTimedDisconnectInProgress{
             .timeoutSeconds = 60, .reason = static_cast<int32_t>(EJoinDeniedReason::HeldAfterFlood)}),
         "This extension was logged out for sending messages faster than the Halvendrix Console Communications "
         "Manager takes them, and its logins are held back for a while.\nPlease try again in 60 seconds."},
        {MessageOf(SJoinDeniedTimedDisconnectInProgress{
             .timeoutSeconds = 1, .reason = static_cast<int32_t>(EJoinDeniedReason::OthersWaiting)}),
         "Earlier logins from this computer for this extension are still being checked.\n"
         "Please try again in 1 second."},
    };
    // All rows run against the same console. The first reply already ends it, yet the later ones
    // still show their box; the quit count stays at 1 and a single offline notice goes out, so the
    // exit sequence runs once however many refusals arrive. The last row also checks the singular:
    // a timeout of 1 gives "1 second", where 63 gives "63 seconds".
    for (const Case& c : cases)
    {
        m_view.m_boxes.clear();
        m_model->OnMessage(c.message);
        ASSERT_EQ(m_view.m_boxes.size(), 1u) << c.text;
        EXPECT_EQ(m_view.m_boxes[0].text, c.text);
        EXPECT_EQ(m_view.m_nQuits, 1) << c.text << ": the console ends";
    }
    EXPECT_EQ(Sent(OnlineStatusNotification).size(), 1u);
}

// The window is ended directly with IDCANCEL. That bypasses CallOnExit, which is why no offline
// notice is sent and IsExiting stays false, in contrast to the refusals that end the console.
TEST_F(Login, NoExtensionConfiguredClosesTheWindowWithoutTheExitSequence)
{
    LogIn("209");
    m_model->OnMessage(Msg(InitialExtensionLoadError));
    ASSERT_EQ(m_view.m_boxes.size(), 1u);
    EXPECT_EQ(m_view.m_boxes[0].text, "No extension is configured in for user \"209\"");
    ASSERT_EQ(m_view.m_endResults.size(), 1u);
    EXPECT_EQ(m_view.m_endResults[0], IDCANCEL);
    EXPECT_TRUE(Sent(OnlineStatusNotification).empty());
    EXPECT_FALSE(m_model->GetLink().IsExiting());
}

TEST_F(Login, AnotherLoginOfTheSameExtensionLogsOutAndAnIncompatibleVersionRestarts)
{
    LogIn();
    // The box names both versions: the console's own, the one it sends in UserJoin, and the
    // updateVersion carried by this message.
    m_model->OnMessage(MessageOf(SIncompatibleClientVersion{.updateVersion = "7.40.002"}));
    ASSERT_EQ(m_view.m_boxes.size(), 1u);
    EXPECT_EQ(
        m_view.m_boxes[0].text,
        "The Halvendrix Console version 7.31.001 is not compatible with the Communications Manager 7.40.002 "
        "you are attemping to contact.\nPlease verify the information with your administrator.");
    // Logging out starts the console again, which then ignores automatic sign-in once.
    EXPECT_EQ(m_view.m_programs.size(), 1u);
    EXPECT_TRUE(StoredSettings().getAutoSignInIgnoreOnce());
    EXPECT_TRUE(m_model->GetLink().IsExiting());
}

// Wizard mode suppresses the message box but not the logout itself: the console still exits.
TEST_F(Login, LogoutAfterRepeatAuthenticationIsQuietInWizardMode)
{
    LogIn();
    m_model->SetWizardMode(true);
    m_model->OnMessage(Msg(LogoutAfterRepeatAuthentication));
    EXPECT_TRUE(m_view.m_boxes.empty());
    EXPECT_TRUE(m_model->GetLink().IsExiting());
}

TEST_F(Login, Caption)
{
    // Before sign-in there is no extension to name: the state follows the dash with one blank.
    m_model->GetLink().SetMyCaption(false);
    EXPECT_EQ(m_model->GetLink().GetCaption(), "Halvendrix Console - (Offline)");
    m_model->GetLink().SetMyCaption(true);
    EXPECT_EQ(m_model->GetLink().GetCaption(), "Halvendrix Console - (Offline)") << "no link: not online";
    LogIn("201");
    LoadSite();
    m_model->GetLink().SetMyCaption(true);
    // With an extension there are two blanks before the state, "201  (Online)", against the single
    // one when no extension is known.
    EXPECT_EQ(m_model->GetLink().GetCaption(), "Halvendrix Console - 201  (Online)");
    m_model->GetLink().SetMyCaption(false);
    EXPECT_EQ(m_model->GetLink().GetCaption(), "Halvendrix Console - 201  (Offline)");
    EXPECT_EQ(m_view.m_title, m_model->GetLink().GetCaption());
}

TEST_F(Login, AnExitWhileTheDialogIsUpEndsTheConnectLoop)
{
    // The exit request arrives while the dialog runs; the dialog then returns neither OK nor
    // Cancel, as a dialog whose loop was ended does.
    m_links.openResults = {false, false, false};
    // The dialog has not run yet when this returns, so the script and the box hook can still be
    // set up before Pump.
    m_model->OnInitDialog();
    m_view.m_loginScript = {Answer(IDOK)};
    // The first answer is OK, the open fails and the error box appears, which triggers this hook
    // in the middle of the connect loop. It exits the console and leaves -1 as the answer for a
    // further dialog. Three failing opens are scripted, so the single recorded open shows that the
    // loop stopped instead of trying again.
    m_view.m_onBox = [this]
    {
        m_model->GetLink().CallOnExit(true, false);
        m_view.m_loginScript = {Answer(-1), Answer(-1)};
    };
    Pump();
    EXPECT_TRUE(m_model->GetLink().IsExiting());
    EXPECT_EQ(m_links.opens.size(), 1u);
}

TEST_F(Login, ALogInInterruptedByTheServerEndsInALogInAReconnectionOrAMessage)
{
    // The server takes the connection and closes it before UserJoin is written: the error and the
    // dialog again, and the next try logs in.
    m_links.sendFailures = 1;
    m_view.m_loginScript = {Answer(IDOK), Answer(IDOK)};
    m_model->OnInitDialog();
    Pump();
    ASSERT_EQ(m_view.m_boxes.size(), 1u);
    EXPECT_EQ(m_view.m_boxes[0].text, "Cannot connect to the Communications Manager.\nMake sure that you have "
                                      "correct server name (IP address) and port number.");
    EXPECT_EQ(m_view.m_prompts[0]->shown, 2);
    ASSERT_EQ(Sent(UserJoin).size(), 1u);
    EXPECT_EQ(m_links.opens.size(), 2u);
    EXPECT_TRUE(m_view.IsTimerRunning(TIMER_LOGIN_WATCH));

    // UserJoin went out and the server went away before answering: the watch reconnects with
    // the same login.
    Tick(TIMER_LOGIN_WATCH);
    EXPECT_EQ(m_view.RunningThreads("reconnecting"), 0);
    Link()->m_bOpen = false;
    Tick(TIMER_LOGIN_WATCH);
    EXPECT_EQ(m_view.RunningThreads("reconnecting"), 1);
    EXPECT_TRUE(m_model->GetLink().IsReconnecting());
    std::vector<CQWDMessage> joins = Sent(UserJoin);
    ASSERT_EQ(joins.size(), 2u);
    EXPECT_EQ(Join(joins[1]).extension, "202");
    EXPECT_EQ(Join(joins[1]).password, "pw202");
    // The repeated UserJoin is unanswered as well, so the watch keeps running until a reply comes
    // in.
    EXPECT_TRUE(m_view.IsTimerRunning(TIMER_LOGIN_WATCH));
    // The server answers: the watch ends and the ping takes over.
    m_model->OnMessage(Msg(UserAuthenticated));
    EXPECT_FALSE(m_view.IsTimerRunning(TIMER_LOGIN_WATCH));
    EXPECT_TRUE(Pinging());

    // A re-prompt whose answer cannot be sent any more: a fresh connection logs in with what the
    // operator typed.
    m_view.m_loginScript.push_back(Answer(IDOK, "203", "pw203"));
    // This failure hits the reply to the re-prompt. It is used up there, so the UserJoin on the
    // new connection gets through, and the one scripted answer serves both without a second
    // dialog.
    m_links.sendFailures = 1;
    const size_t opens = m_links.opens.size();
    m_model->OnMessage(Msg(InvalidUserName));
    EXPECT_TRUE(Sent(InitialExtensionLoadPromptResponse).empty());
    EXPECT_EQ(m_links.opens.size(), opens + 1);
    joins = Sent(UserJoin);
    ASSERT_EQ(joins.size(), 3u);
    EXPECT_EQ(Join(joins[2]).extension, "203");
    EXPECT_EQ(Join(joins[2]).password, "pw203");
    EXPECT_TRUE(m_view.IsTimerRunning(TIMER_LOGIN_WATCH));
}
