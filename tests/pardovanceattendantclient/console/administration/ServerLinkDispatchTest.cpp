// The Communications Manager's reports on its PBX link, its options and its administration, and
// the console's side of the administration.
#include "BoxConnectionClosingReasonText.h"
#include "ConsoleStrings.h"
#include "ConsoleTestSupport.h"
#include "ConsoleVocabulary.h"
#include "PVConfiguration.h"
#include "ServerOptions.h"

#include <algorithm>

using namespace ConsoleProtocol;

namespace
{
// The configuration the server sends in these tests. The two ports differ (6063 for the PBX, 6062
// for the server), so a mix-up would show, and only user 201 has administrator rights. The
// address, the restart time and the two users are compared again when the options are saved.
const char* kOptions = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ACSConfig>"
                       "<PardovanceHostIP>10.0.0.7</PardovanceHostIP>"
                       "<PardovancePortNumber>6063</PardovancePortNumber>"
                       "<ServerPortNumber>6062</ServerPortNumber>"
                       "<AutoRestartSettings><RestartWhen>04:30:00</RestartWhen></AutoRestartSettings>"
                       "<UserPermissions><UserPermission extensionName=\"201\"><Extension>201</Extension>"
                       "<Password></Password><AdminRights>true</AdminRights></UserPermission>"
                       "<UserPermission extensionName=\"202\"><Extension>202</Extension>"
                       "<Password></Password></UserPermission></UserPermissions></ACSConfig>";

// An open option page: what the administration told it, in order.
class CRecordingPage : public IServerOptionsPage
{
public:
    // Each call adds one short word to the list, so a test can compare a whole series of
    // notifications at once.
    void OnConnectionTransitionEnded() override { told.push_back("ended"); }
    void OnConnectionFailed() override { told.push_back("failed"); }
    void OnRefreshOptionValues() override { told.push_back("refresh"); }
    void OnDisconnectWarningClosed(bool aborted) override { told.push_back(aborted ? "aborted" : "closed"); }
    void OnOptionsValidationError(int code) override { told.push_back("invalid " + std::to_string(code)); }
    std::vector<std::string> told;
};

// Builds what the server sends about itself at log-in. The arguments choose the role of the user
// and the state of the PBX link; the configuration and the regular user 11001 stay the same.
CQWDMessage Provisioning(int admin, int state, int reason = 0, int reconnectState = 1)
{
    return MessageOf(SServerProvisioningData{.administrator = admin,
                                             .serverState = state,
                                             .regularUsers = "11001",
                                             .lastClosingReason = reason,
                                             .configuration = kOptions,
                                             .autoReconnect = reconnectState});
}

// Starts each test with operator 201 logged in and the site loaded. Tests hand server messages to
// the model, run queued work with Pump, and then look at the windows recorded by the view and the
// messages recorded by the link.
class ServerLinkDispatch : public ConsoleFixture
{
protected:
    void SetUp() override
    {
        LogIn("201");
        LoadSite();
        // What was sent during the log-in is dropped, so the counts in a test cover only what the
        // test itself causes.
        ClearSent();
    }
    CServerAdministration& Admin() { return m_model->GetAdministration(); }
    // The buttons of the latest window of the Communications Manager reconnecting to the PBX.
    std::shared_ptr<IReconnectingToPBXHost> ReconnectingWindow() const
    {
        // Threads also lists windows that have ended, unlike RunningThreads, so the buttons
        // returned may belong to a closed window. Without any such window the result is null,
        // which the tests check before pressing a button.
        auto windows = m_view.Threads("reconnecting-to-pbx");
        return windows.empty() ? nullptr : windows.back()->m_pReconnectingToPBXHost;
    }
};
} // namespace

TEST_F(ServerLinkDispatch, ProvisioningSetsAdminModeOptionsAndTheServerState)
{
    m_model->OnMessage(Provisioning(1, STATE_CONNECTED));
    EXPECT_TRUE(m_model->IsAdminMode());
    EXPECT_TRUE(m_model->IsServerConnected());
    EXPECT_TRUE(m_model->IsInitialLoadFinished());
    CServerOptions* options = &Admin().GetOptions();
    // The options keep a state number of their own kind for the server: a connected one gives 0
    // here, and a state they do not know gives -1 (see ServerStateMirror).
    EXPECT_EQ(options->GetServerState(), 0);
    EXPECT_EQ(options->GetServerAutoReconnectState(), 1);
    EXPECT_EQ(options->GetPBXIP(), "10.0.0.7");
    ASSERT_FALSE(m_view.m_adminUI.empty());
    // The last call counts, because the view may have been told about the administration interface
    // more than once since the log-in.
    EXPECT_TRUE(m_view.m_adminUI.back());
}

TEST_F(ServerLinkDispatch, AnOrdinaryUserWhoseServerHasNoPbxSeesOneWindowThatEndsTheConsole)
{
    m_model->OnMessage(Provisioning(0, STATE_DISCONNECTED));
    EXPECT_FALSE(m_model->IsInitialLoadFinished());
    ASSERT_EQ(m_view.RunningThreads("message"), 1);
    // The window is held in a variable because it is looked at again after it has ended.
    auto window = m_view.Threads("message")[0];
    EXPECT_TRUE(window->m_bPostCloseOnOK);
    EXPECT_EQ(window->m_text,
              "The Halvendrix Console Communications Manager is not connected to the phone "
              "system at this moment.\n Please contact your administrator and/or try again later.");
    // The second report concerns the same missing link, so the number of windows ever opened stays
    // at one.
    m_model->OnMessage(Msg(ServerDisconnectedFromPBX));
    EXPECT_EQ(m_view.Threads("message").size(), 1u);

    // The own extension coming online takes it down without ending the console.
    m_model->OnMessage(MessageOf(SOnlineStatus{.url = "11001", .online = 1}));
    EXPECT_TRUE(window->HasEnded());
    // The flag must be off by the time the window ends, otherwise taking it down would close the
    // console just as the phone system becomes usable.
    EXPECT_FALSE(window->m_bPostCloseOnOK);
    EXPECT_FALSE(m_model->GetLink().IsExiting());
}

TEST_F(ServerLinkDispatch, AnAdministratorGetsTheReconnectingWindowInstead)
{
    // The same report as in the test before, but with administrator set to 1, which alone decides
    // between the reconnecting window and the notice that ends the console.
    m_model->OnMessage(Provisioning(1, STATE_DISCONNECTED, 4, 0));
    EXPECT_EQ(m_view.RunningThreads("reconnecting-to-pbx"), 1);
    EXPECT_EQ(m_view.RunningThreads("message"), 0);
    // Its cancel asks the server to stop and keeps the administrator's console.
    ASSERT_TRUE(ReconnectingWindow());
    // The button only queues its work, as it is pressed from the window's side; the request goes
    // out when Pump runs the queue.
    ReconnectingWindow()->CancelReconnect();
    Pump();
    EXPECT_EQ(Sent(CancelAutoReconnectToPBX).size(), 1u);
    EXPECT_FALSE(m_model->GetLink().IsExiting());
    // The server's answer is what takes the window down.
    m_model->OnMessage(Msg(CancelAutoReconnectToPBXResponse));
    EXPECT_EQ(m_view.RunningThreads("reconnecting-to-pbx"), 0);
}

// No provisioning message is fed here, so the user has no administrator rights. The same button
// that sends a cancel request for an administrator makes this console exit.
TEST_F(ServerLinkDispatch, AnOrdinaryUserCancellingThePbxReconnectionLeaves)
{
    Admin().PostDisplayReconnectingServerToPBXDialog();
    Pump();
    ASSERT_TRUE(ReconnectingWindow());
    ReconnectingWindow()->CancelReconnect();
    Pump();
    EXPECT_TRUE(m_model->GetLink().IsExiting());
}

TEST_F(ServerLinkDispatch, FailureReportsAreAnnouncedOnce)
{
    m_model->OnMessage(MessageOf(SServerConnectionLost{.closingReason = CR_SOCKET_COMMUNICATION_ERROR}));
    // A second loss during the same outage is passed over entirely: no new window opens, and the
    // reason stays that of the first report.
    m_model->OnMessage(MessageOf(SServerConnectionLost{.closingReason = CR_INCORRECT_IP_OR_PORT}));
    EXPECT_EQ(m_view.Threads("reconnecting-to-pbx").size(), 1u);
    EXPECT_EQ(m_model->GetBoxDisconnectReason(), CR_SOCKET_COMMUNICATION_ERROR);
    EXPECT_FALSE(m_model->IsServerConnected());

    // A connect request of the console allows a new report.
    Admin().ConnectServer();
    // Asking for a connection clears the mark that a failure has been told, so the next failure is
    // announced again.
    EXPECT_FALSE(Admin().IsBoxFailureReported());
    m_view.m_threads.clear();
    m_model->OnMessage(Msg(CancelAutoReconnectToPBXResponse));
    // The cancel response can open a notice of its own for an ordinary user, so the count is taken
    // after it and the check below looks at the difference.
    const size_t windowsBefore = m_view.Threads("message").size();
    m_model->OnMessage(MessageOf(
        SServerConnectFailed{.lastClosingReason = CR_INCORRECT_IP_OR_PORT, .endsConfigurationReload = 1}));
    m_model->OnMessage(
        MessageOf(SServerConnectFailed{.lastClosingReason = CR_PING_FAILED, .endsConfigurationReload = 1}));
    // Told in one window (not a modal box: see the next test).
    EXPECT_EQ(m_view.Threads("message").size(), windowsBefore + 1);
    EXPECT_TRUE(m_view.m_boxes.empty());
    // Unlike a repeated loss, a repeated connect failure still updates the reason: the second one
    // opens no window but leaves CR_PING_FAILED behind.
    EXPECT_EQ(m_model->GetBoxDisconnectReason(), CR_PING_FAILED);
}

// A failed connection of the Communications Manager to the PBX is told in a window that holds
// nothing back, never in a modal box: the box would open inside the handling of the server's
// message, and the link reads nothing more until that returns, so the console would hear nothing
// (the link back, the calls) while the box is up. A connection refused for its pace says so, and
// when to ask again, each time it is asked for (not that there is no connection to the PBX).
TEST_F(ServerLinkDispatch, AFailedPbxConnectionIsToldWithoutHoldingBackWhatTheConsoleIsTold)
{
    // A case with retryAfter 0 gives a part of the text to look for, since the rest holds details
    // such as the address. With a waiting time the whole text is compared, and the values 25 and 1
    // cover both "seconds" and "second".
    struct Case
    {
        const char* name;
        int reason;
        int endsReload;
        int retryAfter;
        const char* text; // what the window says, or a part of it
    } cases[] = {
        {"the PBX's address is wrong", CR_INCORRECT_IP_OR_PORT, 0, 0, "cannot connect to the System at address"},
        {"the PBX's address is wrong, after a reload", CR_INCORRECT_IP_OR_PORT, 1, 0,
         "cannot connect to the System at address"},
        {"a reconnectable failure ends a reload", CR_SOCKET_COMMUNICATION_ERROR, 1, 0, "communication layer error"},
        {"asked for too soon", CR_DISCONNECT_REQUESTED, 0, 25,
         "The Halvendrix Console Communications Manager did not connect to the PBX: a connection was asked for "
         "only a moment ago.\nPlease try again in 25 seconds."},
        {"asked for too soon again", CR_DISCONNECT_REQUESTED, 0, 1,
         "The Halvendrix Console Communications Manager did not connect to the PBX: a connection was asked for "
         "only a moment ago.\nPlease try again in 1 second."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clears the mark left by an earlier failure, so every case starts as one that has not
        // been announced yet.
        Admin().ConnectServer();
        m_view.m_threads.clear();
        m_view.m_boxes.clear();
        bool boxUp = false;
        // The callback refers to a variable of this round of the loop, so it is taken off again at
        // the end of the round.
        m_view.m_onBox = [&] { boxUp = true; };
        m_model->OnMessage(MessageOf(SServerConnectFailed{.lastClosingReason = c.reason,
                                                          .endsConfigurationReload = c.endsReload,
                                                          .retryAfterSeconds = c.retryAfter}));
        EXPECT_FALSE(boxUp) << "a modal box stops the link's reading";
        EXPECT_TRUE(m_view.m_boxes.empty());
        ASSERT_EQ(m_view.RunningThreads("message"), 1);
        const CString text = m_view.Threads("message")[0]->m_text;
        if (c.retryAfter)
            EXPECT_EQ(text, c.text);
        else
            EXPECT_GE(text.Find(c.text), 0) << text.GetString();
        if (c.retryAfter)
        {
            // Refused again before the first window is closed: it is told again.
            m_model->OnMessage(MessageOf(SServerConnectFailed{.lastClosingReason = c.reason, .retryAfterSeconds = 3}));
            // A refusal for pace is not held back by the rule that a failure is told once: the
            // first window is still open and a second one joins it, because the waiting time has
            // changed from the case's value to 3 seconds.
            EXPECT_EQ(m_view.RunningThreads("message"), 2) << "each refusal is told";
        }
        // The link comes back while the window is up: the console hears it.
        m_model->OnMessage(MessageOf(SServerConnectSucceeded{.serverState = STATE_CONNECTED}));
        // The window is still open at this point, so this shows that it does not keep the model
        // from taking in the next message.
        EXPECT_TRUE(m_model->IsServerConnected());
        m_view.m_onBox = nullptr;
    }
}

TEST_F(ServerLinkDispatch, EveryOutageOfAnOrdinaryUsersPbxLinkIsMetWithTheReconnectingWindow)
{
    m_model->OnMessage(Provisioning(0, STATE_CONNECTED));
    // A single round would not show whether the return of the link clears what the outage left
    // behind. If the mark of a told failure stayed, the second round would open no reconnecting
    // window.
    for (int outage = 1; outage <= 3; ++outage)
    {
        SCOPED_TRACE("outage " + std::to_string(outage));
        m_view.m_threads.clear();
        // What every console hears when the PBX goes away; the reconnecting event is for
        // administrators, and an ordinary user's console passes it by.
        m_model->OnMessage(MessageOf(SServerConnectionEvent{.code = 1}));
        // The loss opens the window. The two messages after it describe the same outage and must
        // neither open another one nor add a notice.
        m_model->OnMessage(MessageOf(SServerConnectionLost{.closingReason = CR_SOCKET_COMMUNICATION_ERROR}));
        m_model->OnMessage(Msg(ServerDisconnectedFromPBX));
        m_model->OnMessage(MessageOf(SServerConnectFailed{.lastClosingReason = CR_SOCKET_COMMUNICATION_ERROR}));
        EXPECT_EQ(m_view.RunningThreads("reconnecting-to-pbx"), 1);
        EXPECT_EQ(m_view.RunningThreads("message"), 0) << "no notice that ends the console";
        // The service reconnects.
        m_model->OnMessage(MessageOf(SAutoReconnectSucceeded{.reconnected = 1}));
        m_model->OnMessage(MessageOf(SServerConnectSucceeded{.serverState = STATE_CONNECTED}));
        // The window has to close by itself when the link returns, without the user pressing
        // anything.
        EXPECT_EQ(m_view.RunningThreads("reconnecting-to-pbx"), 0);
        EXPECT_TRUE(m_model->IsServerConnected());
        EXPECT_FALSE(m_model->GetLink().IsExiting());
    }
}

// Once nobody wins the phone system back (an administrator called the reconnection off), the empty
// site says why: the title says it on every console, and an ordinary user's console shows the
// notice it shows when it signs in to a Communications Manager without one, which ends the console
// when closed. The title stays through the operator's presence and goes when the site is back.
TEST_F(ServerLinkDispatch, WhenNobodyWinsThePhoneSystemBackTheEmptySiteSaysWhy)
{
    const CString away = "Halvendrix Console - 201  (Not connected to the phone system)";
    // Both rounds use the same model, so the first must leave the console connected and not
    // exiting for the second to start from a sound state. The provisioning message changes the
    // role.
    for (const int admin : {0, 1})
    {
        SCOPED_TRACE(admin ? "an administrator" : "an ordinary user");
        m_view.m_threads.clear();
        m_model->OnMessage(Provisioning(admin, STATE_CONNECTED));
        m_model->OnMessage(MessageOf(SServerConnectionLost{.closingReason = CR_SOCKET_COMMUNICATION_ERROR}));
        m_model->OnMessage(Msg(ServerDisconnectedFromPBX));
        ASSERT_EQ(m_view.RunningThreads("reconnecting-to-pbx"), 1);
        // The loss alone does not change the title to this text, as the service may still win the
        // link back. It changes when the reconnection is called off.
        EXPECT_NE(m_view.m_title, away) << "the reconnection is still under way";

        m_model->OnMessage(Msg(CancelAutoReconnectToPBXResponse));
        EXPECT_EQ(m_view.RunningThreads("reconnecting-to-pbx"), 0);
        EXPECT_EQ(m_view.m_title, away);
        EXPECT_EQ(m_view.RunningThreads("message"), admin ? 0 : 1);
        // Null for an administrator, who gets no notice; the checks on the notice are skipped in
        // that round.
        auto notice = admin ? nullptr : m_view.Threads("message").back();
        if (notice)
        {
            EXPECT_EQ(notice->m_text, ConsoleLoadString(IDS_NOT_CONNECTED_TO_PHONE_SYSTEM));
            EXPECT_TRUE(notice->m_bPostCloseOnOK);
        }
        // The operator's presence is also shown in the title, so a change of presence must not
        // write over the words about the phone system.
        m_model->OnMessage(MessageOf(SOnlineStatus{.url = "11001", .online = 1}));
        EXPECT_EQ(m_view.m_title, away);
        // A console that signs in meanwhile is told the same.
        m_model->OnMessage(Provisioning(admin, STATE_DISCONNECTED, CR_SOCKET_COMMUNICATION_ERROR, 1));
        EXPECT_EQ(m_view.m_title, away);

        // An administrator connects it again: the site comes back, and the presence with it.
        m_model->OnMessage(MessageOf(SServerConnectSucceeded{.serverState = STATE_CONNECTED}));
        LoadSite();
        if (notice)
        {
            // The notice would end the console when closed with OK, so it has to be taken down
            // when the site returns, and the check on IsExiting shows that this did not end the
            // console.
            EXPECT_TRUE(notice->HasEnded());
        }
        EXPECT_EQ(m_view.m_title.Find("(Not connected"), -1) << m_view.m_title;
        EXPECT_FALSE(m_model->GetLink().IsExiting());
    }
}

// A Disconnect (from a console or the tray) takes the link to the phone system down on purpose and
// empties the site: the title says the same as after the reconnection was called off, whichever
// of the two notices comes first, on an administrator's console and an ordinary user's, through
// the operator's presence, until the site is back.
TEST_F(ServerLinkDispatch, AfterADisconnectTheTitleSaysThePhoneSystemIsAway)
{
    const CString away = "Halvendrix Console - 201  (Not connected to the phone system)";
    for (const int admin : {0, 1})
        for (const bool succeededFirst : {false, true})
        {
            SCOPED_TRACE(std::string(admin ? "an administrator" : "an ordinary user") +
                         (succeededFirst ? ", told of the success first" : ", told of the loss first"));
            m_model->OnMessage(Provisioning(admin, STATE_CONNECTED));
            LoadSite();
            ASSERT_EQ(m_view.m_title.Find("(Not connected"), -1) << m_view.m_title;
            if (succeededFirst)
                m_model->OnMessage(Msg(ServerDisconnectSucceeded));
            m_model->OnMessage(Msg(ServerDisconnectedFromPBX));
            if (!succeededFirst)
                m_model->OnMessage(Msg(ServerDisconnectSucceeded));
            // Checked only after both messages, since the title need not be right between them.
            EXPECT_EQ(m_view.m_title, away);
            m_model->OnMessage(MessageOf(SOnlineStatus{.url = "11001", .online = 1}));
            EXPECT_EQ(m_view.m_title, away);
            // Connected again: the site comes back, and the presence with it.
            m_model->OnMessage(MessageOf(SServerConnectSucceeded{.serverState = STATE_CONNECTED}));
            LoadSite();
            EXPECT_EQ(m_view.m_title.Find("(Not connected"), -1) << m_view.m_title;
        }
}

TEST_F(ServerLinkDispatch, TheLinksReturnEndsTheAnnouncementOfItsOutage)
{
    // Each entry is a different message by which the console can learn that the link is up again.
    // All of them must clear the mark of the told failure, or the next outage would pass without a
    // word.
    const std::vector<std::pair<const char*, CQWDMessage>> returns = {
        {"reconnected by the service", MessageOf(SAutoReconnectSucceeded{.reconnected = 1})},
        {"connected on request", MessageOf(SServerConnectSucceeded{.serverState = STATE_CONNECTED})},
        {"logged in again", Provisioning(0, STATE_CONNECTED)},
    };
    for (const auto& [how, back] : returns)
    {
        SCOPED_TRACE(how);
        m_model->OnMessage(Provisioning(0, STATE_CONNECTED));
        m_model->OnMessage(MessageOf(SServerConnectionLost{.closingReason = CR_INCORRECT_IP_OR_PORT}));
        ASSERT_TRUE(Admin().IsBoxFailureReported());
        m_model->OnMessage(back);
        EXPECT_FALSE(Admin().IsBoxFailureReported());
        // Nor does a link that is still down end it.
        m_model->OnMessage(MessageOf(SServerConnectionLost{.closingReason = CR_INCORRECT_IP_OR_PORT}));
        // Despite its name this message carries a state, and the state decides: with
        // STATE_DISCONNECTED the outage goes on and the mark stays.
        m_model->OnMessage(MessageOf(SServerConnectSucceeded{.serverState = STATE_DISCONNECTED}));
        EXPECT_TRUE(Admin().IsBoxFailureReported());
        // Brings the link back, so the next way of returning starts without a told failure.
        m_model->OnMessage(MessageOf(SServerConnectSucceeded{.serverState = STATE_CONNECTED}));
    }
}

TEST_F(ServerLinkDispatch, ConnectFailedWhileTheReconnectingWindowIsUpShowsNoBox)
{
    Admin().PostDisplayReconnectingServerToPBXDialog();
    Pump();
    ASSERT_EQ(m_view.RunningThreads("reconnecting-to-pbx"), 1);
    // The open window already tells the user about the outage, so the failure is only recorded: no
    // box appears, but the reason is updated.
    m_model->OnMessage(MessageOf(
        SServerConnectFailed{.lastClosingReason = CR_INCORRECT_IP_OR_PORT, .endsConfigurationReload = 1}));
    EXPECT_TRUE(m_view.m_boxes.empty());
    EXPECT_EQ(m_model->GetBoxDisconnectReason(), CR_INCORRECT_IP_OR_PORT);
}

TEST_F(ServerLinkDispatch, AFailedAutomaticReconnectionIsAlwaysAnnounced)
{
    // The same message reports both outcomes. Here reconnected is left at its default and a
    // closing reason is given, which makes it a failure; with reconnected set to 1 it is a
    // success.
    m_model->OnMessage(MessageOf(SAutoReconnectSucceeded{.closingReason = CR_PING_FAILED}));
    m_model->OnMessage(MessageOf(SAutoReconnectSucceeded{.closingReason = CR_PING_FAILED}));
    // Two equal reports give two windows: the rule of telling a failure once does not apply to
    // automatic reconnections.
    EXPECT_EQ(m_view.Threads("message").size(), 2u);
    m_model->OnMessage(MessageOf(SAutoReconnectSucceeded{.reconnected = 1, .closingReason = 0}));
    EXPECT_TRUE(Admin().GetOptions().IsServerConnected());
}

TEST_F(ServerLinkDispatch, ServerStateMirror)
{
    m_model->OnMessage(
        MessageOf(SServerOptionsReply{.configuration = kOptions, .serverState = STATE_CONNECTED}));
    EXPECT_TRUE(m_model->IsServerConnected());
    // A server acting as a proxy counts as connected for the console, and the initial load counts
    // as finished too.
    m_model->OnMessage(
        MessageOf(SServerOptionsReply{.configuration = kOptions, .serverState = STATE_ACTING_AS_PROXY}));
    EXPECT_TRUE(m_model->IsServerConnected());
    EXPECT_TRUE(m_model->IsInitialLoadFinished());
    // 17 is used as a state the console does not know. It must be treated as not connected, rather
    // than keep the connected state from the message before.
    m_model->OnMessage(MessageOf(SServerOptionsReply{.configuration = kOptions, .serverState = 17}));
    EXPECT_FALSE(m_model->IsServerConnected());
    EXPECT_FALSE(m_model->IsInitialLoadFinished());
    EXPECT_EQ(Admin().GetOptions().GetServerState(), -1);
    m_model->OnMessage(MessageOf(SServerConnectSucceeded{.serverState = STATE_CONNECTED}));
    EXPECT_TRUE(m_model->IsServerConnected());
}

TEST_F(ServerLinkDispatch, FirmwareVersionText)
{
    m_model->OnMessage(MessageOf(SIncorrectFWVersion{.major = 7, .minor = 5, .build = 3}));
    ASSERT_EQ(m_view.m_boxes.size(), 1u);
    // Looks for one word of the text only, so the wording around it can change without touching
    // the test.
    EXPECT_NE(m_view.m_boxes[0].text.Find("firmware"), -1);
}

TEST_F(ServerLinkDispatch, WarningsReplaceTheirOpenWindow)
{
    m_model->OnMessage(MessageOf(SDisconnectWarningRelay{.timeoutSeconds = 30}));
    // A newer warning carries a new time, so the old window is ended and another opened with 20
    // seconds, instead of leaving two countdowns on the screen.
    m_model->OnMessage(MessageOf(SDisconnectWarningRelay{.timeoutSeconds = 20}));
    auto warnings = m_view.Threads("disconnect-warning");
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_TRUE(warnings[0]->HasEnded());
    EXPECT_FALSE(warnings[1]->HasEnded());
    EXPECT_EQ(warnings[1]->m_nTimeout, 20);
    // The warning came from the server and was not started at this console, so the window must not
    // treat this user as the initiator.
    EXPECT_FALSE(warnings[1]->m_bInitiator);
    m_model->OnMessage(Msg(DisconnectWarningAborted));
    EXPECT_TRUE(warnings[1]->HasEnded());
    EXPECT_EQ(m_view.Threads("message").back()->m_text,
              "Halvendrix Console Communications Manager disconnection aborted.");

    m_model->OnMessage(Msg(ConfigurationChangeWarning));
    m_model->OnMessage(Msg(ConfigurationChangeWarning));
    // Counts the running windows only: two warnings in a row may leave just one open.
    EXPECT_EQ(m_view.RunningThreads("config-change"), 1);
}

TEST_F(ServerLinkDispatch, ConfigurationChangeEmptiesTheModelAndReloadsASecondLater)
{
    m_model->OnMessage(Msg(ConfigurationChangeWarning));
    // The lists are emptied at the warning already, before the change itself is reported.
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionListOfTab(0).GetItemCount(), 0);
    m_model->OnMessage(Msg(ConfigurationChanged));
    EXPECT_EQ(m_view.RunningThreads("config-change"), 0);
    // The change closes the warning window and starts a timer of 1000 ms; the lists are filled
    // again when it fires, not when the message arrives.
    EXPECT_EQ(m_view.TimerPeriod(TIMER_RELOAD_AFTER_CHANGE), 1000u);
    // The link was emptied too; the server streams the loads again before the reload.
    Feed(MessageOf(ReceptionOnly()));
    Tick(TIMER_RELOAD_AFTER_CHANGE);
    Pump();
    // One item, because ReceptionOnly holds a single extension. The old site had to be cleared for
    // this count to be right.
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionListOfTab(0).GetItemCount(), 1);
}

TEST_F(ServerLinkDispatch, OptionsAreRequestedOnceAndSavedWithTheReceivedRestartSettings)
{
    m_model->OnMessage(Provisioning(1, STATE_CONNECTED));
    m_model->OnViewServerOptions();
    // The second request comes while the first is still unanswered, and must not send another
    // message.
    m_model->OnViewServerOptions();
    EXPECT_EQ(Sent(ServerOptionsRequest).size(), 1u);

    // The result of the sheet is set in advance, because the sheet opens and closes within Pump,
    // after the reply has been handled.
    m_view.m_sheetResult = IDOK;
    m_model->OnMessage(
        MessageOf(SServerOptionsReply{.configuration = kOptions, .serverState = STATE_CONNECTED}));
    Pump();
    EXPECT_EQ(m_view.m_nSheets, 1);
    std::vector<CQWDMessage> saves = Sent(ServerOptionsToSave);
    ASSERT_EQ(saves.size(), 1u);
    CPVConfiguration sent;
    // The saved configuration is parsed again and compared by field, so the test does not depend
    // on how the text is laid out. The restart time was not edited and must come back as received,
    // 04:30:00.
    sent.PopulateFromString(ReadAs<ConsoleProtocol::SServerOptionsToSave>(saves[0]).configuration);
    EXPECT_EQ(sent.m_szHostIP, "10.0.0.7");
    EXPECT_EQ(sent.m_szRestartWhen, "04:30:00");
    ASSERT_EQ(sent.m_userPermissions.size(), 2u);
    EXPECT_TRUE(sent.m_userPermissions[0].m_bAdminRights);
}

TEST_F(ServerLinkDispatch, SavingWithoutAPbxLinkAsksFirst)
{
    m_model->OnMessage(Provisioning(1, STATE_DISCONNECTED, CR_NO_PBX_CONFIG_REPLY, 1));
    m_view.m_sheetResult = IDOK;
    // Answers the question with No. Nothing may be sent then, although the sheet itself was closed
    // with OK.
    m_view.m_boxAnswers = {IDNO};
    m_model->OnMessage(
        MessageOf(SServerOptionsReply{.configuration = kOptions, .serverState = STATE_DISCONNECTED}));
    Pump();
    EXPECT_TRUE(Sent(ServerOptionsToSave).empty());
    ASSERT_FALSE(m_view.m_boxes.empty());
    EXPECT_EQ(m_view.m_boxes.back().type & MB_TYPEMASK, MB_YESNO);
}

TEST_F(ServerLinkDispatch, CancelOrAFailedSheetGivesTheOptionsLockBack)
{
    // A result of -1 is what a modal sheet returns when it could not be opened. The server must be
    // told even then, otherwise it would keep the options locked for this console.
    m_view.m_sheetResult = -1;
    m_model->OnMessage(
        MessageOf(SServerOptionsReply{.configuration = kOptions, .serverState = STATE_CONNECTED}));
    Pump();
    EXPECT_EQ(Sent(ServerOptionsSaveCancelled).size(), 1u);
}

TEST_F(ServerLinkDispatch, WizardModeClosesOnTheSavedReplyAndOnAMissingReply)
{
    m_model->SetWizardMode(true);
    m_model->OnViewServerOptions();
    // The wizard cannot wait forever for the options, so the request starts a timer of 5000 ms.
    // The reply has to stop it, or the console would be closed while the user is editing.
    EXPECT_EQ(m_view.TimerPeriod(TIMER_OPTIONS_REPLY), 5000u);
    m_model->OnMessage(
        MessageOf(SServerOptionsReply{.configuration = kOptions, .serverState = STATE_CONNECTED}));
    EXPECT_FALSE(m_view.IsTimerRunning(TIMER_OPTIONS_REPLY));
    m_model->OnMessage(Msg(ServerOptionsSaved));
    EXPECT_TRUE(m_model->GetLink().IsExiting());
}

TEST_F(ServerLinkDispatch, WizardModeWithoutAnAnswerWithinTheTimeEnds)
{
    m_model->SetWizardMode(true);
    m_model->OnViewServerOptions();
    // Fires the timer without waiting five seconds. No reply has come, so the console exits.
    Tick(TIMER_OPTIONS_REPLY);
    EXPECT_TRUE(m_model->GetLink().IsExiting());
}

TEST_F(ServerLinkDispatch, SaveFailedIsShownOnce)
{
    m_model->SetWizardMode(true);
    m_model->OnMessage(Msg(ServerOptionsSaveFailed));
    // One box is allowed, even though the failure both has to be told and ends the console in
    // wizard mode.
    EXPECT_EQ(m_view.m_boxes.size(), 1u);
    EXPECT_TRUE(m_model->GetLink().IsExiting());
}

TEST_F(ServerLinkDispatch, ConnectAndDisconnectRequestsCarryTheEditedValues)
{
    m_model->OnMessage(Provisioning(1, STATE_CONNECTED));
    Admin().GetOptions().SetPBXIP("10.0.0.9");
    Admin().GetOptions().SetPort(7070);
    Admin().ConnectServer();
    std::vector<CQWDMessage> connects = Sent(ServerConnect);
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(ReadAs<ConsoleProtocol::SServerConnect>(connects[0]).pbxAddress, "10.0.0.9");
    EXPECT_EQ(ReadAs<ConsoleProtocol::SServerConnect>(connects[0]).pbxPort, 7070);
    Admin().PostSendDisconnectServerWarning(45);
    Pump();
    // The warning is posted and goes out during Pump. The call to at fails the test with an
    // exception if nothing was sent, where an index would read past the end.
    EXPECT_EQ(ReadAs<ConsoleProtocol::SDisconnectWarning>(Sent(DisconnectWarning).at(0)).timeoutSeconds, 45);
}

TEST_F(ServerLinkDispatch, TheSheetAndTheWarningsAreAnsweredOnceQueued)
{
    // Outside wizard mode the sheet closes by itself: nothing is posted.
    EXPECT_FALSE(Admin().HandlePropSheetClose(true));
    m_model->SetWizardMode(true);
    EXPECT_TRUE(Admin().HandlePropSheetClose(false));
    Pump();
    EXPECT_EQ(Sent(ServerOptionsSaveCancelled).size(), 1u);

    Admin().PostSendDisconnectServerWarning(30);
    Admin().GetDisconnectWarningHost()->AbortDisconnection();
    Admin().GetDisconnectWarningHost()->DisconnectNow();
    // Three actions are waiting now, and none may have sent anything yet. After Pump each has sent
    // its own message exactly once.
    EXPECT_TRUE(Sent(DisconnectWarning).empty());
    Pump();
    EXPECT_EQ(Sent(DisconnectWarning).size(), 1u);
    EXPECT_EQ(Sent(DisconnectWarningAborted).size(), 1u);
    EXPECT_EQ(Sent(ServerDisconnect).size(), 1u);
    // Apply counts only while the sheet is open.
    Admin().PostPropSheetApplyPressed();
    Pump();
    EXPECT_TRUE(Sent(ServerOptionsToSave).empty());
    m_model->GetLink().RequestExit();
    Pump();
    EXPECT_TRUE(m_model->GetLink().IsExiting());
}

TEST_F(ServerLinkDispatch, ThePagesAreToldWhatArrivesOnlyWhileTheyAreOpen)
{
    CRecordingPage page;
    // The administration keeps a pointer to a page it does not own, so the page must be detached
    // before it goes out of scope.
    Admin().AttachPage(&page);
    m_model->OnMessage(MessageOf(SServerConnectSucceeded{.serverState = STATE_CONNECTED}));
    Admin().GetDisconnectWarningHost()->AbortDisconnection();
    Admin().PostOptionsValidationError(2);
    EXPECT_TRUE(page.told.empty()) << "told while the message was still being handled";
    Pump();
    // Sorting takes the order of arrival out of the comparison: the test asks that the three
    // notifications came, each once, not which was first.
    std::sort(page.told.begin(), page.told.end());
    EXPECT_EQ(page.told, (std::vector<std::string>{"aborted", "ended", "invalid 2"}));

    // What arrives while the sheet is closing reaches no page.
    m_model->OnMessage(Msg(ServerDisconnectSucceeded));
    // The notification is already queued when the page is detached. It must find no page when Pump
    // runs it, so the count stays at three.
    Admin().DetachPage(&page);
    Pump();
    EXPECT_EQ(page.told.size(), 3u);
}

TEST_F(ServerLinkDispatch, AWarningThatOutlivesTheConsoleHandsBackNothing)
{
    m_model->OnMessage(MessageOf(SDisconnectWarningRelay{.timeoutSeconds = 30}));
    ASSERT_EQ(m_view.Threads("disconnect-warning").size(), 1u);
    // A shared pointer, as a warning window holds one: it keeps the host object alive after the
    // model is gone.
    std::shared_ptr<IDisconnectWarningHost> warning = m_view.Threads("disconnect-warning")[0]->m_pWarningHost;
    ASSERT_TRUE(warning);
    // This request is queued while the console still exists but has not been run when the model is
    // destroyed. The two calls after the reset come when there is no console at all. Pump must run
    // without touching the destroyed model.
    warning->DisconnectNow();
    m_model.reset();
    warning->DisconnectNow();
    warning->CloseConsole();
    Pump();
    // The record of sent messages belongs to the fixture and not to the model, so it can still be
    // read here.
    for (const CQWDMessage& sent : m_links.sent)
        EXPECT_NE(sent.GetId(), ServerDisconnect);
}
