// The liveness ping, the loss of the Communications Manager, the reconnection cycles and the
// main window's timers.
#include "ConsoleTestSupport.h"
#include "ConsoleVocabulary.h"
#include "ServerOptions.h"

#include <functional>

using namespace ConsoleProtocol;

namespace
{
class Reconnect : public ConsoleFixture
{
protected:
    void SetUp() override
    {
        LogIn("201");
        m_model->OnMessage(Msg(UserAuthenticated));
        LoadSite();
        ClearSent();
    }
};

} // namespace

TEST_F(Reconnect, TheAuthenticatedLinkIsPingedEveryFiveSeconds)
{
    ASSERT_TRUE(Pinging());
    EXPECT_EQ(Link()->m_pingPeriodMs, 5000u);
}

TEST_F(Reconnect, APingThatCannotBeSentEmptiesTheModelAndReconnectsInCyclesOfTwoAttempts)
{
    Link()->m_bOpen = false; // the server went away
    m_links.openResults = {false, false};
    size_t opensBefore = m_links.opens.size();
    Ping();
    EXPECT_FALSE(Pinging());
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionListOfTab(0).GetItemCount(), 0);
    EXPECT_EQ(m_model->GetSiteModel().GetLinesList().GetItemCount(), 0);
    EXPECT_FALSE(m_model->GetAdministration().GetOptions().IsServerConnected());
    EXPECT_EQ(m_view.RunningThreads("reconnecting"), 1);
    EXPECT_TRUE(m_model->GetLink().IsReconnecting());
    // Two attempts back to back to the last server, then no link and a retry 3 seconds later.
    EXPECT_EQ(m_links.opens.size() - opensBefore, 2u);
    EXPECT_EQ(m_links.opens.back().first, "127.0.0.1");
    EXPECT_EQ(m_links.opens.back().second, 6062);
    EXPECT_EQ(m_model->GetLink().GetComLink(), nullptr);
    EXPECT_EQ(m_view.TimerPeriod(TIMER_RECONNECT), 3000u);

    // The next cycle opens a fresh warning window and connects: UserJoin with the stored login.
    m_links.openResults = {true};
    Tick(TIMER_RECONNECT);
    auto warnings = m_view.Threads("reconnecting");
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_TRUE(warnings[0]->HasEnded());
    EXPECT_FALSE(warnings[1]->HasEnded());
    EXPECT_FALSE(m_view.IsTimerRunning(TIMER_RECONNECT));
    std::vector<CQWDMessage> joins = Sent(UserJoin);
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(ReadAs<ConsoleProtocol::SUserJoin>(joins[0]).extension, "201");
    EXPECT_EQ(ReadAs<ConsoleProtocol::SUserJoin>(joins[0]).password, "secret");
    // The ping waits for the server's acceptance.
    EXPECT_FALSE(Pinging());

    // The server accepts; its provisioning report ends the reconnection.
    m_model->OnMessage(Msg(UserAuthenticated));
    EXPECT_TRUE(Pinging());
    m_model->OnMessage(MessageOf(SServerProvisioningData{.serverState = STATE_CONNECTED}));
    EXPECT_EQ(m_view.RunningThreads("reconnecting"), 0);
    EXPECT_FALSE(m_model->GetLink().IsReconnecting());
    // The server's loads fill the lists again.
    LoadSite();
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionListOfTab(0).GetItemCount(), 6);
}

// The title follows the link to the Communications Manager: it leaves "(Online)" when the
// server is lost or shuts down, with words of its own (not the "(Offline)" of the chat presence),
// and the next log-in's answers show the state again.
TEST_F(Reconnect, TheTitleSaysNotConnectedWhileTheServerIsGone)
{
    const std::function<void()> losses[] = {
        [this]
        {
            Link()->m_bOpen = false;
            m_links.openResults = {false, false};
            Ping();
        },
        [this] { m_model->OnMessage(MessageOf(SServerShuttingDown{.automaticRestart = 1})); },
    };
    for (const auto& lose : losses)
    {
        m_model->OnMessage(MessageOf(SOnlineStatus{.url = "11001", .online = 1, .loggedIn = 1}));
        ASSERT_EQ(m_view.m_title, "Halvendrix Console - 201  (Online)");
        lose();
        EXPECT_EQ(m_view.m_title, "Halvendrix Console - 201  (Not connected to the Communications Manager)");
        // Back: the log-in is answered and the presence reported again.
        m_links.openResults = {true};
        Tick(TIMER_RECONNECT);
        m_model->OnMessage(Msg(UserAuthenticated));
        m_model->OnMessage(MessageOf(SServerProvisioningData{.serverState = STATE_CONNECTED}));
        LoadSite();
        m_model->OnMessage(MessageOf(SOnlineStatus{.url = "11001", .online = 1, .loggedIn = 1}));
        EXPECT_EQ(m_view.m_title, "Halvendrix Console - 201  (Online)");
    }
}

TEST_F(Reconnect, PausingAndResumingFromTheWarningWindow)
{
    Link()->m_bOpen = false;
    m_links.openResults = {false, false};
    Ping();
    ASSERT_TRUE(m_view.IsTimerRunning(TIMER_RECONNECT));
    auto windows = m_view.Threads("reconnecting");
    ASSERT_EQ(windows.size(), 1u);
    std::shared_ptr<IReconnectingWarningHost> host = windows[0]->m_pReconnectingHost;
    ASSERT_TRUE(host);
    // The window's choices reach the link on its own thread, once that thread runs its queue.
    host->SetReconnecting(false);
    EXPECT_TRUE(m_model->GetLink().IsReconnecting());
    Pump();
    EXPECT_FALSE(m_model->GetLink().IsReconnecting());
    EXPECT_FALSE(m_view.IsTimerRunning(TIMER_RECONNECT));
    EXPECT_EQ(m_view.RunningThreads("reconnecting"), 1);
    host->SetReconnecting(true);
    Pump();
    EXPECT_TRUE(m_model->GetLink().IsReconnecting());
    EXPECT_EQ(m_view.TimerPeriod(TIMER_RECONNECT), 0u);

    // A choice made as the console goes away is dropped, not run on what is gone.
    m_view.KillTimer(TIMER_RECONNECT);
    const int quits = m_view.m_nQuits;
    host->SetReconnecting(true);
    host->ExitConsole();
    m_model.reset();
    Pump();
    EXPECT_FALSE(m_view.IsTimerRunning(TIMER_RECONNECT));
    EXPECT_EQ(m_view.m_nQuits, quits);
    host->SetReconnecting(true);
    Pump();
    EXPECT_FALSE(m_view.IsTimerRunning(TIMER_RECONNECT));
}

TEST_F(Reconnect, TheWarningShowsTheStoredLoginAndKeepsTheCorrections)
{
    ClientSettings& settings = StoredSettings();
    settings.setSavePassword(true);
    settings.setValue2("secret");
    Link()->m_bOpen = false;
    m_links.openResults = {false, false};
    Ping();
    auto windows = m_view.Threads("reconnecting");
    ASSERT_EQ(windows.size(), 1u);
    std::shared_ptr<IReconnectingWarningHost> host = windows[0]->m_pReconnectingHost;
    const SReconnectLogin shown = host->GetStoredLogin();
    EXPECT_EQ(shown.extension, "201");
    EXPECT_EQ(shown.password, "secret");
    EXPECT_TRUE(shown.savePassword);
    EXPECT_EQ(shown.server, "127.0.0.1");
    EXPECT_EQ(shown.port, 6062);

    // The corrections are written on the console's thread, and the password only when it is to be
    // saved.
    const std::string file = TestRoot::ReadFile(settings.GetAllUsersSettingsFileName());
    host->StoreLogin({.extension = "202", .password = "other", .savePassword = false, .server = "127.0.0.2", .port = 7000});
    EXPECT_EQ(settings.getValue1(), "201");
    Pump();
    EXPECT_EQ(settings.getValue1(), "202");
    EXPECT_EQ(settings.getValue2(), "");
    EXPECT_FALSE(settings.getSavePassword());
    EXPECT_TRUE(settings.getRememberUser());
    EXPECT_EQ(settings.getConnectionServer(), "127.0.0.2");
    EXPECT_EQ(settings.getConnectionPort(), 7000);
    EXPECT_NE(TestRoot::ReadFile(settings.GetAllUsersSettingsFileName()), file);
    host->StoreLogin({.extension = "202", .password = "kept", .savePassword = true, .server = "127.0.0.2", .port = 7000});
    Pump();
    EXPECT_EQ(settings.getValue2(), "kept");
}

TEST_F(Reconnect, ServerShuttingDownWithRestartRetriesAfterThreeSeconds)
{
    m_model->OnMessage(MessageOf(SServerShuttingDown{.automaticRestart = 1}));
    EXPECT_TRUE(m_view.m_boxes.empty());
    EXPECT_EQ(m_view.TimerPeriod(TIMER_RECONNECT), 3000u);
    EXPECT_FALSE(Pinging());
    EXPECT_FALSE(m_view.IsTimerRunning(TIMER_BLINK));
    EXPECT_EQ(m_model->GetSiteModel().GetExtensionListOfTab(0).GetItemCount(), 0);
}

TEST_F(Reconnect, ServerShuttingDownAsksAndYesRetriesAtOnceNoExitsSilently)
{
    m_view.m_boxAnswers = {IDYES};
    m_model->OnMessage(MessageOf(SServerShuttingDown{}));
    ASSERT_EQ(m_view.m_boxes.size(), 1u);
    EXPECT_EQ(m_view.m_boxes[0].text,
              "Halvendrix Console Communications Manager has shut down. Would you like to "
              "try re-establishing the connection?");
    EXPECT_EQ(m_view.TimerPeriod(TIMER_RECONNECT), 0u);

    m_view.m_boxAnswers = {IDNO};
    m_model->OnMessage(MessageOf(SServerShuttingDown{}));
    EXPECT_TRUE(m_model->GetLink().IsExiting());
    ASSERT_FALSE(m_links.closes.empty());
    EXPECT_TRUE(m_links.closes.back()); // no disconnect notice to a server that is gone
}

// A connection that closes without this side closing it (the server closed it, or reading or
// sending on it failed) is lost at once, as a failed ping would find it a period later: the model
// is emptied then (the calls cut from view, each logged as it stands) and the reconnection starts.
// The server's shutdown notice may be what the failed read never delivered. A close of the
// console's own loses nothing.
struct SConnectionClose
{
    const char* what;
    QWDClientDisconnection reason;
    bool lost;
};

class ConnectionClosed : public Reconnect, public ::testing::WithParamInterface<SConnectionClose>
{
};

TEST_P(ConnectionClosed, IsLostAtOnceUnlessTheConsoleClosedIt)
{
    const SConnectionClose& c = GetParam();
    ASSERT_TRUE(Pinging());
    m_links.openResults = {false, false};
    const size_t opensBefore = m_links.opens.size();
    Link()->m_bOpen = c.reason == QWDDisconnectLocal;
    Link()->OnDisconnect(c.reason);
    Pump();
    const int extensions = m_model->GetSiteModel().GetExtensionListOfTab(0).GetItemCount();
    if (!c.lost)
    {
        EXPECT_TRUE(Pinging());
        EXPECT_EQ(extensions, 6);
        EXPECT_FALSE(m_model->GetLink().IsReconnecting());
        EXPECT_EQ(m_links.opens.size(), opensBefore);
        return;
    }
    EXPECT_EQ(extensions, 0);
    EXPECT_FALSE(m_model->GetAdministration().GetOptions().IsServerConnected());
    EXPECT_TRUE(m_model->GetLink().IsReconnecting());
    EXPECT_EQ(m_view.RunningThreads("reconnecting"), 1);
    EXPECT_EQ(m_links.opens.size() - opensBefore, 2u);
    EXPECT_EQ(m_view.TimerPeriod(TIMER_RECONNECT), 3000u);
}

INSTANTIATE_TEST_SUITE_P(Reasons, ConnectionClosed,
                         ::testing::Values(SConnectionClose{"ReadFailed", QWDDisconnectReceiveError, true},
                                           SConnectionClose{"ServerClosed", QWDDisconnectServerClosed, true},
                                           SConnectionClose{"DisconnectedByServer", QWDDisconnectByServer, true},
                                           SConnectionClose{"SendFailed", QWDDisconnectSendError, true},
                                           SConnectionClose{"ClosedHere", QWDDisconnectLocal, false}),
                         [](const ::testing::TestParamInfo<SConnectionClose>& info) { return std::string(info.param.what); });

// The shutdown notice comes before the server closes: the close that follows it changes nothing of
// the planned reconnection (no attempt before its three seconds, no warning window).
TEST_F(Reconnect, TheCloseAfterAShutdownNoticeKeepsItsPlannedReconnection)
{
    m_model->OnMessage(MessageOf(SServerShuttingDown{.automaticRestart = 1}));
    const size_t opensBefore = m_links.opens.size();
    Link()->m_bOpen = false;
    Link()->OnDisconnect(QWDDisconnectServerClosed);
    Pump();
    EXPECT_EQ(m_links.opens.size(), opensBefore);
    EXPECT_EQ(m_view.TimerPeriod(TIMER_RECONNECT), 3000u);
    EXPECT_EQ(m_view.RunningThreads("reconnecting"), 0);
    EXPECT_FALSE(m_model->GetLink().IsReconnecting());
}

TEST_F(Reconnect, PeriodicTimers)
{
    EXPECT_TRUE(m_model->AreTimersStarted());
    size_t starts = m_view.m_timerStarts.size();
    m_model->SetTimers();
    EXPECT_EQ(m_view.m_timerStarts.size(), starts);
    m_view.SetTimer(TIMER_RECONNECT, 3000);
    m_model->GetLink().KillTimers();
    for (UINT id : {TIMER_BLINK, TIMER_CALL_DURATIONS, TIMER_POPUP_CLEANUP, TIMER_RECONNECT,
                    TIMER_CALL_TIME_PRUNE, TIMER_PARSE_CALLS_ON_HOLD})
        EXPECT_FALSE(m_view.IsTimerRunning(id)) << id;
    EXPECT_TRUE(Pinging());
    m_model->SetTimers();
    EXPECT_TRUE(m_model->AreTimersStarted());

    // One-shot timers stop themselves; an unknown id does nothing.
    m_view.SetTimer(TIMER_JOIN_REPLY, 10000);
    Tick(TIMER_JOIN_REPLY);
    EXPECT_FALSE(m_view.IsTimerRunning(TIMER_JOIN_REPLY));
    m_view.SetTimer(TIMER_HIDE_SPLASH, 3000);
    Tick(TIMER_HIDE_SPLASH);
    EXPECT_FALSE(m_view.IsTimerRunning(TIMER_HIDE_SPLASH));
    EXPECT_EQ(m_view.m_nSplashHidden, 1);
    Tick(99);
}

TEST_F(Reconnect, AReconnectionInsideAServerMessageKeepsTheOldLinkUntilTheMessageIsDone)
{
    // The message box of a handler runs the window's loop: the reconnection timer may fire before
    // the handler returns, and the link whose message is being handled must outlive that.
    int destroyedBefore = m_links.destroyed;
    m_links.openResults = {false, false};
    m_view.m_boxAnswers = {IDYES};
    m_view.m_onBox = [this] { Tick(TIMER_RECONNECT); };
    Feed(MessageOf(SServerShuttingDown{})); // through the link: it is on the call stack
    m_view.m_onBox = nullptr;
    EXPECT_EQ(m_links.destroyed, destroyedBefore);
    Pump();
    EXPECT_GT(m_links.destroyed, destroyedBefore);
}
