// The connection sequence, its failures and auto-reconnect, the teardown and the configuration
// reload, run in the test process against the PBX simulator.
#include "ConnectionTestSupport.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <map>

namespace
{
size_t CountIn(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}
} // namespace

TEST_F(ConnectionTest, ConnectsInTheExactOrderAndTellsTheConsoles)
{
    consoles->premature = {7, 9};
    connection->AsyncInitializeServer(true);
    ASSERT_TRUE(StateIs(STATE_CONNECTED)) << TestLogText();
    ASSERT_TRUE(DrainApcQueue());

    EXPECT_EQ(sim.ReceivedCommands(), ConnectionSequence(6062, "AT|!tx29\r"));
    EXPECT_EQ(sim.ProtocolViolations(), 0);
    EXPECT_TRUE(connection->GetLink().IsConnected());
    EXPECT_EQ(observed.Last(), STATE_CONNECTED) << "the state's observer ends on connected";
    // Premature users get their loads before the state says connected; the sequence and the
    // announcing caller each send ServerConnectSucceeded.
    EXPECT_EQ(notices->Lines(), (std::vector<std::string>{"correctURLs", "initialLoads(7)", "notPremature(7)",
                                                          "initialLoads(9)", "notPremature(9)",
                                                          "connectSucceeded(0)", "connectSucceeded(0)"}));
    EXPECT_EQ(connection->GetLink().GetFirmwareVersion(), (FirmwareVersion{7, 20, 5}));
}

TEST_F(ConnectionTest, AConnectRequestWhileConnectedChangesNothing)
{
    ASSERT_TRUE(Connect());
    notices->Clear();
    observed.Clear();
    connection->AsyncInitializeServer(true);
    ASSERT_TRUE(DrainApcQueue());
    EXPECT_EQ(connection->GetServerState(), STATE_CONNECTED) << "the ignored request leaves the state as it was";
    EXPECT_TRUE(observed.States().empty()) << "the state went through another on the way";
    EXPECT_EQ(sim.ConnectionCount(), 1);
    EXPECT_TRUE(notices->Lines().empty());
    EXPECT_NE(TestLogText().find("trying to create a duplicate instance, ignoring"), std::string::npos);
    EXPECT_TRUE(connection->GetLink().Hangup(7, 11001)) << "the link goes on";
}

TEST_F(ConnectionTest, AConnectRequestToAWrongAddressIsOneAttemptWithoutReconnecting)
{
    sim.SetRefuseConnections(true);
    connection->AsyncInitializeServer(true); // asked for by a console or the tray monitor
    ASSERT_TRUE(Noticed("connectFailed(1,0,,0)")) << TestLogText();
    ASSERT_TRUE(DrainApcQueue());
    ASSERT_TRUE(DrainApcQueue());
    EXPECT_EQ(notices->Count("connectFailed("), 1);
    EXPECT_EQ(notices->Count("connectionEvent("), 0);
    EXPECT_FALSE(connection->IsAutoReconnectEnabled());
    EXPECT_FALSE(connection->IsReconnectAttemptPending());
    EXPECT_EQ(connection->GetServerState(), STATE_DISCONNECTED);
    std::string log = TestLogText();
    EXPECT_NE(log.find("PBX CONNECTION FAILURE Cannot open PV box connection"), std::string::npos);
    EXPECT_NE(log.find("DMR_CONNECTION_TO_BOX_FAILED"), std::string::npos);
}

TEST_F(ConnectionTest, TheFirstConnectionAtStartIsRetriedUntilThePbxListens)
{
    consoles->premature = {5};
    sim.SetRefuseConnections(true);
    connection->AsyncInitializeServer(false); // the service's first attempt, at start
    ASSERT_TRUE(WaitFor([&] { return notices->Count("connectFailed(1,0,,0)") >= 2; })) << TestLogText();
    EXPECT_TRUE(notices->Has("connectionEvent(1)")) << "the consoles hear that reconnecting began";
    sim.SetRefuseConnections(false);
    ASSERT_TRUE(StateIs(STATE_CONNECTED)) << TestLogText();
    ASSERT_TRUE(Noticed("autoReconnectSucceeded(1)"));
    EXPECT_TRUE(notices->Has("initialLoads(5)")) << "a console that logged in meanwhile gets its loads";
    EXPECT_FALSE(connection->IsAutoReconnectEnabled());
    EXPECT_FALSE(connection->IsReconnectAttemptPending());
}

TEST_F(ConnectionTest, AnUnansweredNegotiationIsRetriedAndTheFifthAttemptEndsTheAnnouncedReconnection)
{
    connection->SetConnectionWaitMs(150);
    sim.SetAcPolicy(EAcPolicy::Silent);
    connection->AsyncInitializeServer(false);
    ASSERT_TRUE(WaitFor([&] { return connection->IsRetryingUntilConnected(); }, 20000)) << TestLogText();
    ASSERT_TRUE(DrainApcQueue());
    ASSERT_TRUE(DrainApcQueue());
    // The attempt whose turn ends the announced reconnection is made too (quietly), not put off by
    // another spacing.
    EXPECT_EQ(sim.ConnectionCount(), 5);
    // Four failed attempts each tell the consoles; the end of the announced reconnection does not,
    // since the service goes on trying: the consoles stay in their reconnecting state.
    EXPECT_EQ(notices->Count("connectFailed(10,0,,0)"), 4);
    EXPECT_EQ(notices->Count("connectionEvent(1)"), 4);
    EXPECT_EQ(notices->Count("autoReconnectSucceeded(0"), 0);
    EXPECT_FALSE(connection->IsAutoReconnectEnabled());
    EXPECT_EQ(connection->GetAutoReconnectCount(), 0);
    EXPECT_TRUE(connection->IsRetryingUntilConnected()) << "the service keeps trying at the longest spacing";
    EXPECT_TRUE(connection->IsReconnectAttemptPending());
    EXPECT_EQ(connection->GetServerState(), STATE_DISCONNECTED);
    EXPECT_FALSE(HasBoxConnector()) << "the teardown of the last attempt ran";
    EXPECT_NE(TestLogText().find("PBX CONNECTION FAILURE No reply for connection negotiation"),
              std::string::npos);
}

TEST_F(ConnectionTest, AfterALossRefusedSocketsGiveUpAfterFiveAttemptsAndARequestConnectsAgain)
{
    ASSERT_TRUE(Connect());
    notices->Clear();
    sim.SetRefuseConnections(true);
    sim.DropConnections();
    ASSERT_TRUE(WaitFor([&] { return connection->IsRetryingUntilConnected(); }, 20000)) << TestLogText();
    ASSERT_TRUE(DrainApcQueue());
    // Five attempts fail to open the socket; the sixth ends the announced reconnection and is made
    // quietly.
    EXPECT_EQ(notices->Count("connectFailed(1,0,,0)"), 5);
    EXPECT_EQ(notices->Count("autoReconnectSucceeded(0"), 0);
    EXPECT_EQ(sim.ConnectionCount(), 1);
    // The last attempt's teardown may still be publishing its states.
    EXPECT_TRUE(StateIs(STATE_DISCONNECTED)) << connection->GetServerState();
    EXPECT_EQ(observed.Last(), STATE_DISCONNECTED);

    sim.SetRefuseConnections(false);
    connection->AsyncInitializeServer(true); // the tray monitor or a console asks for a connection
    ASSERT_TRUE(StateIs(STATE_CONNECTED)) << TestLogText();
    EXPECT_EQ(sim.ConnectionCount(), 2);
    EXPECT_TRUE(Noticed("connectSucceeded(0)"));
}

TEST_F(ConnectionTest, APbxThatStaysAwayIsRetriedSpacedThenQuietlyUntilItIsBack)
{
    ASSERT_TRUE(Connect());
    connection->SetReconnectSpacing({50, 300, 0});
    notices->Clear();
    sim.SetRefuseConnections(true);
    auto lost = std::chrono::steady_clock::now();
    sim.DropConnections();
    ASSERT_TRUE(WaitFor([&] { return connection->IsRetryingUntilConnected(); }, 20000)) << TestLogText();
    // The five attempts after the loss wait 50, 100, 200 and 300 ms between them: a refused
    // connect fails at once, so without the pauses they were over within milliseconds.
    EXPECT_GE(std::chrono::steady_clock::now() - lost, std::chrono::milliseconds(600));
    EXPECT_EQ(notices->Count("connectFailed(1,0,,0)"), 5);

    // The attempts go on without telling the consoles anything more.
    ASSERT_TRUE(DrainApcQueue());
    size_t mark = notices->Lines().size();
    auto attempts = [] { return static_cast<int>(CountIn(TestLogText(), "Cannot open PV box connection")); };
    int atGiveUp = attempts();
    ASSERT_TRUE(WaitFor([&] { return attempts() >= atGiveUp + 2; })) << TestLogText();
    EXPECT_EQ(notices->Lines().size(), mark) << "the quiet attempts and their teardowns tell nobody";

    sim.SetRefuseConnections(false);
    ASSERT_TRUE(StateIs(STATE_CONNECTED)) << TestLogText();
    ASSERT_TRUE(Noticed("autoReconnectSucceeded(1)"));
    // The sequence's own announcement follows the reconnection's.
    ASSERT_TRUE(WaitFor([&] { return notices->Lines().size() >= mark + 4; }));
    std::vector<std::string> lines = notices->Lines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(mark), lines.end()),
              (std::vector<std::string>{"correctURLs", "autoReconnectSucceeded(1)", "connectSucceeded(0)",
                                        "connectSucceeded(0)"}));
    EXPECT_FALSE(connection->IsRetryingUntilConnected());
    EXPECT_FALSE(connection->IsReconnectAttemptPending());
}

TEST_F(ConnectionTest, ACancelEndsTheQuietAttemptsAtOnce)
{
    ASSERT_TRUE(Connect());
    notices->Clear();
    sim.SetRefuseConnections(true);
    sim.DropConnections();
    ASSERT_TRUE(WaitFor([&] { return connection->IsRetryingUntilConnected(); }, 20000)) << TestLogText();
    ASSERT_TRUE(WaitFor([&] { return connection->IsReconnectAttemptPending(); })) << "the next attempt waits 20 s";
    EXPECT_EQ(connection->CancelReconnect(), IServerControl::ERequestAnswer::Taken);
    EXPECT_EQ(connection->CancelReconnect(), IServerControl::ERequestAnswer::Joined) << "one cancel is enough";
    // Answered at once, not when the attempt's turn would have come.
    ASSERT_TRUE(Noticed("cancelResponse", 5000)) << TestLogText();
    ASSERT_TRUE(DrainApcQueue());
    EXPECT_FALSE(connection->IsRetryingUntilConnected());
    EXPECT_FALSE(connection->IsReconnectAttemptPending());
    EXPECT_FALSE(connection->GetCancelAutoReconnect());
    EXPECT_EQ(connection->GetServerState(), STATE_DISCONNECTED);
}

// A disconnection asked for while the link is being made again ends the reconnection, whoever asks:
// the tray monitor or a console's administrator. The consoles hear that reconnecting ended, and
// nothing tries the PBX again. (A console's disconnection was told to every console as done, and
// then the reconnection went on and made the link again.)
TEST_F(ConnectionTest, ARequestedDisconnectionEndsAReconnectionUnderWay)
{
    for (const char* who : {"the tray monitor", "a console"})
    {
        SCOPED_TRACE(who);
        sim.SetRefuseConnections(false);
        connection->SetReconnectSpacing({10, 20000, 0});
        if (connection->GetServerState() != STATE_CONNECTED)
        {
            ASSERT_TRUE(Connect()) << TestLogText();
        }
        connection->SetReconnectSpacing({20000, 60000, 0});
        notices->Clear();
        sim.SetRefuseConnections(true);
        sim.DropConnections();
        ASSERT_TRUE(Noticed("connectFailed(1,0,,0)")) << TestLogText();
        ASSERT_TRUE(WaitFor([&] { return connection->IsReconnectAttemptPending(); }));
        if (std::string(who) == "a console")
            EXPECT_EQ(connection->Disconnect(), IServerControl::ERequestAnswer::Taken);
        else
            DisconnectAsTheTrayAsks();
        ASSERT_TRUE(DrainApcQueue());
        ASSERT_TRUE(DrainApcQueue());
        EXPECT_FALSE(connection->IsReconnectAttemptPending());
        EXPECT_FALSE(connection->IsAutoReconnectEnabled());
        EXPECT_FALSE(connection->IsRetryingUntilConnected());
        EXPECT_EQ(connection->GetReconnect(), IServerControl::EReconnect::None);
        EXPECT_EQ(connection->GetServerState(), STATE_DISCONNECTED);
        EXPECT_TRUE(notices->Has("connectionEvent(2)")) << "the consoles hear that reconnecting ended";
    }
}

// A cancel asked for beforehand, with no reconnection to end, joins the link as it is and leaves
// nothing standing. (A cancel left standing ended the reconnection as it began.)
TEST_F(ConnectionTest, ALostLinkReconnectsAtOnce)
{
    ASSERT_TRUE(Connect());
    EXPECT_EQ(connection->CancelReconnect(), IServerControl::ERequestAnswer::Joined);
    EXPECT_FALSE(connection->GetCancelAutoReconnect());
    notices->Clear();
    sim.DropConnections();
    ASSERT_TRUE(
        WaitFor([&] { return sim.ConnectionCount() == 2 && connection->GetServerState() == STATE_CONNECTED; }))
        << TestLogText();
    ASSERT_TRUE(Noticed("autoReconnectSucceeded(1)"));
    EXPECT_FALSE(connection->IsAutoReconnectEnabled());
    EXPECT_EQ(connection->GetAutoReconnectCount(), 0);
    // The loss the link reported is told to the consoles, and the reconnection with it.
    EXPECT_TRUE(notices->Has("connectionLost"));
    EXPECT_TRUE(notices->Has("connectionEvent(1)"));
    EXPECT_TRUE(notices->Has("allPremature"));
    EXPECT_FALSE(notices->Has("cancelResponse"));
}

TEST_F(ConnectionTest, ARedirectEndsTheAttemptWithTheOtherManagersAddress)
{
    sim.SetAcPolicy(EAcPolicy::Redirect, "127.0.0.9", 6100);
    connection->AsyncInitializeServer(true);
    ASSERT_TRUE(Noticed("connectSucceeded(1)")) << TestLogText();
    EXPECT_EQ(notices->Lines(),
              (std::vector<std::string>{"connectFailed(13,0,127.0.0.9,6100)", "connectSucceeded(1)"}));
    EXPECT_EQ(connection->GetServerState(), STATE_DISCONNECTED);
    EXPECT_FALSE(connection->IsAutoReconnectEnabled());
    ASSERT_TRUE(DrainApcQueue());
    EXPECT_FALSE(HasBoxConnector());
    EXPECT_EQ(sim.ConnectionCount(), 1);
}

// The service's own attempts that the PBX redirects: while it holds the session of a link only this
// side saw end, it names this manager's own address; while another manager is in its place, that
// one's. Each is one more failed attempt, spaced as the others, through the end of the announced
// reconnection and on, until the PBX takes this manager again. (The first redirect ended the
// reconnection: the link stayed down until someone asked for a connection.)
class RedirectWhileReconnectingTest : public ConnectionTest
{
protected:
    void RedirectedUntilTheQuietAttemptsThenTaken(const std::string& address, int port)
    {
        const std::string failed = "connectFailed(13,0," + address + "," + std::to_string(port) + ")";
        ASSERT_TRUE(WaitFor([&] { return connection->IsRetryingUntilConnected() && sim.ConnectionCount() >= 8; },
                            20000))
            << TestLogText();
        EXPECT_GE(notices->Count(failed), 2) << "each announced attempt tells the consoles where the PBX points";
        EXPECT_EQ(notices->Count("autoReconnectSucceeded(0"), 0);
        EXPECT_EQ(notices->Count("cancelResponse"), 0);

        sim.SetAcPolicy(EAcPolicy::Accept);
        ASSERT_TRUE(StateIs(STATE_CONNECTED)) << TestLogText();
        ASSERT_TRUE(Noticed("autoReconnectSucceeded(1)")) << TestLogText();
        ASSERT_TRUE(DrainApcQueue());
        EXPECT_EQ(connection->GetServerState(), STATE_CONNECTED);
        EXPECT_FALSE(connection->IsRetryingUntilConnected());
        EXPECT_FALSE(connection->IsReconnectAttemptPending());
        EXPECT_TRUE(connection->GetLink().IsConnected()) << "the link the PBX took is up";
    }
};

TEST_F(RedirectWhileReconnectingTest, ToItselfAfterALossOnlyThisSideSaw)
{
    ASSERT_TRUE(Connect());
    connection->SetReconnectSpacing({10, 40, 0});
    notices->Clear();
    sim.SetAcPolicy(EAcPolicy::Redirect, "127.0.0.1", sim.Port());
    sim.DropConnections();
    RedirectedUntilTheQuietAttemptsThenTaken("127.0.0.1", sim.Port());
}

TEST_F(RedirectWhileReconnectingTest, ToAnotherManagerAtStart)
{
    connection->SetReconnectSpacing({10, 40, 0});
    sim.SetAcPolicy(EAcPolicy::Redirect, "127.0.0.9", 6100);
    connection->AsyncInitializeServer(false); // the service's first attempt, at start
    RedirectedUntilTheQuietAttemptsThenTaken("127.0.0.9", 6100);
}

// A loss that comes after the PBX's last reply, as the sequence takes the link for up, is a loss
// like any other: the attempts after it still reconnect, a redirected one among them. (The sequence
// ended the reconnection the loss had just begun, so the first redirected attempt was the last and
// the link stayed down until someone asked for it.)
TEST_F(ConnectionTest, ALossAsTheLinkComesUpIsReconnectedThroughRedirects)
{
    connection->SetReconnectSpacing({10, 40, 0});
    std::atomic<bool> lost{false};
    connection->SetBeforeLinkUpHook(
        [&]
        {
            if (lost.exchange(true))
                return;
            sim.SetAcPolicy(EAcPolicy::Redirect, "127.0.0.1", sim.Port());
            sim.DropConnections();
            // The link has told its loss before the sequence goes on.
            EXPECT_TRUE(WaitFor([&] { return connection->IsAutoReconnectEnabled(); })) << TestLogText();
        });
    connection->AsyncInitializeServer(false);
    ASSERT_TRUE(WaitFor([&] { return sim.ConnectionCount() >= 4; })) << TestLogText();
    EXPECT_EQ(notices->Count("autoReconnectSucceeded(1)"), 0) << "no reconnection succeeded yet";

    sim.SetAcPolicy(EAcPolicy::Accept);
    ASSERT_TRUE(Noticed("autoReconnectSucceeded(1)")) << TestLogText();
    ASSERT_TRUE(StateIs(STATE_CONNECTED)) << TestLogText();
    ASSERT_TRUE(DrainApcQueue());
    EXPECT_TRUE(connection->GetLink().IsConnected());
    EXPECT_FALSE(connection->IsAutoReconnectEnabled());
}

// The link reports a firmware this manager does not work with; the connection tells the
// administrator, closes the link for that reason and makes no other attempt.
TEST_F(ConnectionTest, ARefusedFirmwareEndsTheAttemptWithItsReasonAndNoReconnection)
{
    CSimSite site = CSimSite::Default();
    site.m_fwMajor = 6;
    site.m_fwMinor = 40;
    site.m_fwBuild = 12;
    CPbxSimulator oldPbx(site);
    std::string error;
    ASSERT_TRUE(oldPbx.Start(error)) << error;
    configuration->port = oldPbx.Port();
    connection->AsyncInitializeServer(true);
    ASSERT_TRUE(Noticed("incorrectFirmware")) << TestLogText();
    ASSERT_TRUE(DrainApcQueue());
    ASSERT_TRUE(DrainApcQueue());
    EXPECT_EQ(connection->GetLink().GetClosingReason(), CR_INCORRECT_FW_VERSION);
    EXPECT_EQ(connection->GetServerState(), STATE_DISCONNECTED);
    EXPECT_FALSE(HasBoxConnector());
    EXPECT_FALSE(connection->IsAutoReconnectEnabled());
    EXPECT_FALSE(connection->IsReconnectAttemptPending());
    EXPECT_EQ(oldPbx.ConnectionCount(), 1);
    EXPECT_EQ(notices->Count("connectionEvent("), 0);
    EXPECT_EQ(notices->Count("autoReconnectSucceeded("), 0);
    oldPbx.Stop();
}

// The reason the consoles read through the link is the connection's: a loss the link reported, and
// a console's disconnection.
TEST_F(ConnectionTest, TheClosingReasonIsTheLastCloseOfTheLink)
{
    ASSERT_TRUE(Connect());
    EXPECT_EQ(connection->GetLink().GetClosingReason(), CR_NOT_CONNECTED);
    sim.DropConnections();
    ASSERT_TRUE(Noticed("connectionLost")) << TestLogText();
    EXPECT_EQ(connection->GetLink().GetClosingReason(), CR_SOCKET_COMMUNICATION_ERROR);
    ASSERT_TRUE(Noticed("autoReconnectSucceeded(1)")) << TestLogText();
    ASSERT_TRUE(DrainApcQueue());
    EXPECT_EQ(connection->Disconnect(), IServerControl::ERequestAnswer::Taken);
    ASSERT_TRUE(StateIs(STATE_DISCONNECTED));
    ASSERT_TRUE(DrainApcQueue());
    EXPECT_EQ(connection->GetLink().GetClosingReason(), CR_DISCONNECT_REQUESTED);
    EXPECT_FALSE(HasBoxConnector());
}

TEST_F(ConnectionTest, ACancelDuringFailingAttemptsEndsReconnecting)
{
    connection->SetConnectionWaitMs(150);
    sim.SetAcPolicy(EAcPolicy::Silent);
    connection->AsyncInitializeServer(false);
    ASSERT_TRUE(Noticed("connectFailed(10,0,,0)")) << TestLogText();
    EXPECT_EQ(connection->CancelReconnect(), IServerControl::ERequestAnswer::Taken);
    ASSERT_TRUE(Noticed("cancelResponse")) << TestLogText();
    ASSERT_TRUE(DrainApcQueue());
    ASSERT_TRUE(DrainApcQueue());
    int failures = notices->Count("connectFailed(");
    // After the cancel only the teardown of the failed link may still tell the consoles.
    std::vector<std::string> lines = notices->Lines();
    auto cancel = std::find(lines.begin(), lines.end(), std::string("cancelResponse"));
    for (auto it = cancel + 1; it != lines.end(); ++it)
        EXPECT_EQ(*it, "disconnectedFromPBX");
    EXPECT_FALSE(connection->IsAutoReconnectEnabled());
    EXPECT_FALSE(connection->GetCancelAutoReconnect());
    EXPECT_LE(failures, 2);
    EXPECT_EQ(notices->Count("autoReconnectSucceeded("), 0);
}

TEST_F(ConnectionTest, ACancelledReconnectionThatSucceedsIsTakenDownAgain)
{
    ASSERT_TRUE(Connect());
    notices->Clear();
    sim.SetReplyDelayMs(150); // the next attempt takes a while: the cancel comes during it
    sim.DropConnections();
    ASSERT_TRUE(WaitFor([&] { return sim.ConnectionCount() == 2; }));
    EXPECT_EQ(connection->CancelReconnect(), IServerControl::ERequestAnswer::Taken);
    ASSERT_TRUE(Noticed("disconnectSucceeded", 20000)) << TestLogText();
    ASSERT_TRUE(DrainApcQueue());
    ASSERT_TRUE(DrainApcQueue());
    EXPECT_TRUE(notices->Has("connectionEvent(2)"));
    EXPECT_TRUE(notices->Has("connectSucceeded(0)"));
    EXPECT_EQ(notices->Count("autoReconnectSucceeded("), 0);
    EXPECT_EQ(connection->GetServerState(), STATE_DISCONNECTED);
    EXPECT_FALSE(HasBoxConnector());
}

TEST_F(ConnectionTest, TeardownOnRequestTellsTheConsolesAndASecondOneDoesNothing)
{
    ASSERT_TRUE(Connect());
    notices->Clear();
    DisconnectAsTheTrayAsks();
    ASSERT_TRUE(Noticed("disconnectedFromPBX")) << TestLogText();
    ASSERT_TRUE(DrainApcQueue());
    EXPECT_EQ(connection->GetServerState(), STATE_DISCONNECTED);
    EXPECT_FALSE(HasBoxConnector());
    EXPECT_TRUE(WaitFor([&] { return !sim.IsConnectionOpen(); }));
    EXPECT_EQ(notices->Lines(),
              (std::vector<std::string>{"connectionEvent(2)", "disconnectSucceeded", "disconnectedFromPBX"}));

    notices->Clear();
    connection->UnInitializeServer(false, false);
    connection->UnInitializeServer(false, true);
    EXPECT_TRUE(notices->Lines().empty());
    EXPECT_EQ(connection->GetServerState(), STATE_DISCONNECTED);
}

TEST_F(ConnectionTest, FinalTeardownClosesTheLinkAndStopsTheConsoleServer)
{
    ASSERT_TRUE(Connect());
    notices->Clear();
    connection->UnInitializeServer(true, false);
    EXPECT_EQ(notices->Lines(), (std::vector<std::string>{"shuttingDown(0)"}));
    EXPECT_FALSE(HasBoxConnector());
    EXPECT_FALSE(consoles->IsPresent());
    EXPECT_EQ(connection->GetServerState(), STATE_DISCONNECTED);
    // Link work queued afterwards finds no console server and does nothing.
    connection->AsyncInitializeServer(true);
    ASSERT_TRUE(DrainApcQueue());
    EXPECT_EQ(sim.ConnectionCount(), 1);
}

TEST_F(ConnectionTest, AConfigurationChangeReloadsOnTheExistingLink)
{
    ASSERT_TRUE(Connect());
    notices->Clear();
    size_t before = sim.ReceivedCommands().size();
    sim.SendEvent("CONFIG CHANGE");
    ASSERT_TRUE(Noticed("configurationChanged")) << TestLogText();
    EXPECT_EQ(notices->Lines(), (std::vector<std::string>{"configurationChangeWarning", "correctURLs",
                                                          "newConfiguration", "configurationChanged"}));
    std::vector<std::string> commands = sim.ReceivedCommands();
    std::vector<std::string> reload(commands.begin() + static_cast<long>(before), commands.end());
    EXPECT_EQ(reload, (std::vector<std::string>{"AT|!TN\r", "AT|!tx0\r", "AT|V?\r", "AT|I3\r", "AT|T\r",
                                                "AT|!tx29\r"}));
    EXPECT_EQ(connection->GetServerState(), STATE_CONNECTED);
    EXPECT_EQ(sim.ConnectionCount(), 1);
}

TEST_F(ConnectionTest, AReloadWithoutFirmwareReplyIsTriedElevenTimesThenGivesUp)
{
    ASSERT_TRUE(Connect());
    notices->Clear();
    connection->SetConnectionWaitMs(60);
    sim.SetAnswerCommands(false);
    connection->OnConfigurationChanged(); // as the link reports the PBX's change
    ASSERT_TRUE(Noticed("configurationChanged", 20000)) << TestLogText();
    ASSERT_TRUE(DrainApcQueue());
    EXPECT_EQ(notices->Lines(),
              (std::vector<std::string>{"configurationChangeWarning", "configurationChanged",
                                        "connectFailed(7,1,,0)", "disconnectedFromPBX"}));
    std::string log = TestLogText();
    EXPECT_NE(log.find("No reply for FW ver in 0 secs, retry count is 10"), std::string::npos);
    EXPECT_EQ(log.find("retry count is 11"), std::string::npos);
    EXPECT_EQ(connection->GetServerState(), STATE_DISCONNECTED);
    EXPECT_FALSE(HasBoxConnector());
}

TEST_F(ConnectionTest, AReloadThatFindsNoLinkEndsQuietly)
{
    connection->OnConfigurationChanged();
    ASSERT_TRUE(DrainApcQueue());
    EXPECT_TRUE(notices->Lines().empty());
    EXPECT_NE(TestLogText().find("No PBX link to reload the configuration on"), std::string::npos);
}

// An administrator who flaps the link (a disconnection and a connection, again and again, as fast
// as they come): every request is answered at once - taken, joined to a change under way or to the
// link as it is, or refused - the link is remade at most once in the spacing, and the consoles
// hear of each change once. A person who comes later and disconnects, then connects again some
// seconds after, goes through as ever.
TEST_F(ConnectionTest, AFlappingAdministratorRemakesTheLinkAtMostOnceInTheSpacing)
{
    using Answer = IServerControl::ERequestAnswer;
    constexpr int64_t kSpacingMs = 5000;
    std::atomic<int64_t> nowMs{1000000};
    connection->SetClock([&] { return nowMs.load(); });
    connection->SetReconnectSpacing({kSpacingMs, 20000, 0});
    ASSERT_TRUE(Connect());
    notices->Clear();

    std::map<Answer, int> answers;
    std::vector<Answer> first;
    for (int i = 0; i < 50; ++i)
    {
        const Answer disconnect = connection->Disconnect();
        const Answer connect = ConsoleConnects(sim.Port());
        if (i == 0)
            first = {disconnect, connect};
        ++answers[disconnect];
        ++answers[connect];
    }
    ASSERT_TRUE(DrainApcQueue());
    ASSERT_TRUE(DrainApcQueue());
    EXPECT_EQ(first, (std::vector<Answer>{Answer::Taken, Answer::Taken})) << "the first pair is a person's";
    EXPECT_GT(answers[Answer::Joined], 0);
    // Once the changes under way have run, a connection finds none to join: within the spacing it
    // is refused, and the disconnections find at most the remade link to end.
    for (int i = 0; i < 10; ++i)
    {
        ++answers[connection->Disconnect()];
        EXPECT_EQ(ConsoleConnects(sim.Port()), Answer::Refused);
    }
    ASSERT_TRUE(DrainApcQueue());
    EXPECT_EQ(sim.ConnectionCount(), 2) << "one remake";
    EXPECT_LE(answers[Answer::Taken], 4);
    EXPECT_LE(notices->Count("disconnectedFromPBX"), 2);
    // The sequence and its announcing call each tell of the connection made.
    EXPECT_EQ(notices->Count("connectSucceeded("), 2);
    EXPECT_EQ(notices->Count("connectFailed("), 0);
    EXPECT_EQ(connection->GetServerState(), STATE_DISCONNECTED);

    // Past the spacing the link is made again, and stays up until the person comes.
    nowMs += kSpacingMs;
    EXPECT_EQ(ConsoleConnects(sim.Port()), Answer::Taken);
    ASSERT_TRUE(StateIs(STATE_CONNECTED)) << TestLogText();
    ASSERT_TRUE(DrainApcQueue());

    // A person, a minute on: a disconnection, and a connection three seconds after it.
    nowMs += 60000;
    const int links = sim.ConnectionCount();
    notices->Clear();
    EXPECT_EQ(connection->Disconnect(), Answer::Taken);
    ASSERT_TRUE(StateIs(STATE_DISCONNECTED));
    ASSERT_TRUE(DrainApcQueue());
    EXPECT_EQ(notices->Lines(), (std::vector<std::string>{"disconnectedFromPBX"}));
    EXPECT_TRUE(WaitFor([&] { return !sim.IsConnectionOpen(); }));
    notices->Clear();
    nowMs += 3000;
    EXPECT_EQ(ConsoleConnects(sim.Port()), Answer::Taken);
    ASSERT_TRUE(StateIs(STATE_CONNECTED)) << TestLogText();
    ASSERT_TRUE(DrainApcQueue());
    EXPECT_EQ(notices->Lines(),
              (std::vector<std::string>{"correctURLs", "connectSucceeded(0)", "connectSucceeded(0)"}));
    EXPECT_EQ(sim.ConnectionCount(), links + 1);
    EXPECT_EQ(sim.ProtocolViolations(), 0);
}

// A console's connection names the PBX address. One the pace refuses changes nothing: the next
// connection dials the address in place. A taken one changes it before its attempt dials.
TEST_F(ConnectionTest, ARefusedConnectionChangesNothingAndATakenOneDialsWhatItNamed)
{
    using Answer = IServerControl::ERequestAnswer;
    std::atomic<int64_t> nowMs{1000000};
    connection->SetClock([&] { return nowMs.load(); });
    connection->SetReconnectSpacing({5000, 20000, 0});
    const int pbx = sim.Port();
    configuration->port = 18129;
    EXPECT_EQ(ConsoleConnects(pbx), Answer::Taken);
    ASSERT_TRUE(StateIs(STATE_CONNECTED)) << TestLogText();
    ASSERT_TRUE(DrainApcQueue());
    EXPECT_EQ(connection->Disconnect(), Answer::Taken);
    ASSERT_TRUE(StateIs(STATE_DISCONNECTED));
    ASSERT_TRUE(DrainApcQueue());

    bool applied = false;
    EXPECT_EQ(connection->Connect(
                  CPbxAddress("127.0.0.1", 18129),
                  [&]
                  {
                      applied = true;
                      configuration->port = 18129;
                  }),
              Answer::Refused);
    EXPECT_FALSE(applied) << "a refused connection changed the address";
    EXPECT_EQ(configuration->port.load(), pbx);

    nowMs += 11000;
    EXPECT_EQ(ConsoleConnects(sim.Port()), Answer::Taken);
    ASSERT_TRUE(StateIs(STATE_CONNECTED)) << TestLogText();
    EXPECT_EQ(sim.ConnectionCount(), 2);
}

// A setup that comes within the first spacing after the one before (here the link's own
// reconnection after each loss, with the clock standing still) writes its steps as detail lines,
// and one line a minute says such repeats came. Its error lines are not touched.
TEST_F(ConnectionTest, SetupsThatRepeatWithinTheSpacingWriteOneLineAMinute)
{
    std::atomic<int64_t> nowMs{1000000};
    connection->SetClock([&] { return nowMs.load(); });
    connection->SetReconnectSpacing({5000, 20000, 0});
    const std::string step = "Establishing PV box connection";
    const std::string repeat = "A setup of the PBX link ";
    const std::string before = TestLogText();
    auto added = [&](const std::string& text)
    { return CountIn(TestLogText(), text) - CountIn(before, text); };

    ASSERT_TRUE(Connect());
    for (int drop = 0; drop < 3; ++drop)
    {
        sim.DropConnections();
        ASSERT_TRUE(WaitFor([&]
                            { return sim.ConnectionCount() == drop + 2 && connection->GetServerState() == STATE_CONNECTED; }))
            << TestLogText();
        ASSERT_TRUE(DrainApcQueue());
    }
    EXPECT_EQ(added(step), 1u) << "the first setup's steps";
    EXPECT_EQ(added(repeat), 1u) << "one line for the repeats of a minute";

    // Past the spacing, a setup is logged in full again.
    nowMs += 61000;
    sim.DropConnections();
    ASSERT_TRUE(
        WaitFor([&] { return sim.ConnectionCount() == 5 && connection->GetServerState() == STATE_CONNECTED; }))
        << TestLogText();
    ASSERT_TRUE(DrainApcQueue());
    EXPECT_EQ(added(step), 2u);
    EXPECT_EQ(added(repeat), 1u);
}

// A second PBX simulator on loopback, for a console that names another address than the link's.
class OtherPbx
{
public:
    OtherPbx()
    {
        std::string error;
        EXPECT_TRUE(sim.Start(error)) << error;
    }
    ~OtherPbx() { sim.Stop(); }
    CPbxSimulator sim;
};

// A console's connection naming another port while the link is up remakes the link with that port:
// the consoles hear of the end of the old link and of the new one, and each later loss dials the
// new port. (The request joined the link as it was, unanswered, and the next loss dialled the port it
// named.)
TEST_F(ConnectionTest, AConnectionToAnotherAddressRemakesTheLinkWithIt)
{
    std::atomic<int64_t> nowMs{1000000};
    connection->SetClock([&] { return nowMs.load(); });
    OtherPbx other;
    ASSERT_TRUE(Connect());
    EXPECT_EQ(connection->GetLinkAddress().GetPort(), sim.Port());
    notices->Clear();

    nowMs += 60000;
    EXPECT_EQ(ConsoleConnects(other.sim.Port()), IServerControl::ERequestAnswer::Taken);
    ASSERT_TRUE(WaitFor([&] { return other.sim.ConnectionCount() == 1; })) << TestLogText();
    ASSERT_TRUE(StateIs(STATE_CONNECTED));
    ASSERT_TRUE(DrainApcQueue());
    EXPECT_TRUE(WaitFor([&] { return !sim.IsConnectionOpen(); })) << "the old link ended";
    EXPECT_EQ(configuration->port.load(), other.sim.Port());
    EXPECT_EQ(connection->GetLinkAddress().GetPort(), other.sim.Port());
    EXPECT_EQ(notices->Lines(),
              (std::vector<std::string>{"disconnectedFromPBX", "allPremature", "connectionEvent(1)", "correctURLs",
                                        "connectSucceeded(0)", "connectSucceeded(0)"}));
    std::string said = "is ended and made again with 127.0.0.1:" + std::to_string(other.sim.Port());
    EXPECT_NE(TestLogText().find(said), std::string::npos);

    // The loss that follows dials the new port, again and again.
    for (int drop = 2; drop <= 3; ++drop)
    {
        other.sim.DropConnections();
        ASSERT_TRUE(WaitFor([&]
                            {
                                return other.sim.ConnectionCount() == drop &&
                                       connection->GetServerState() == STATE_CONNECTED;
                            }))
            << TestLogText();
        ASSERT_TRUE(DrainApcQueue());
    }
    EXPECT_EQ(sim.ConnectionCount(), 1) << "the old port was dialled again";
    EXPECT_EQ(other.sim.ProtocolViolations(), 0);
}

// The link's own address, named again while the link is up, is joined: nothing is dialled, nothing changes, the consoles are told nothing.
TEST_F(ConnectionTest, AConnectionToTheLinksOwnAddressChangesNothing)
{
    ASSERT_TRUE(Connect());
    notices->Clear();
    bool applied = false;
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(connection->Connect(CPbxAddress("127.0.0.1", sim.Port()), [&] { applied = true; }),
                  IServerControl::ERequestAnswer::Joined);
    ASSERT_TRUE(DrainApcQueue());
    EXPECT_FALSE(applied) << "a joined request changed the address";
    EXPECT_EQ(sim.ConnectionCount(), 1);
    EXPECT_TRUE(notices->Lines().empty());
    EXPECT_TRUE(CPbxAddress("PBX.Example", 6063).SameAs(CPbxAddress("pbx.example", 6063)));
    EXPECT_FALSE(CPbxAddress("pbx.example", 6063).SameAs(CPbxAddress("pbx.example", 6064)));
}

// Two connections in quick succession, naming two addresses: the first is taken, the second refused
// with when to ask again, and the link, then each loss, dials the first one's address - with the
// link down, and with the link up (where the first remakes it). (The second was joined: both were
// told of success, and the next loss dialled the second's address.)
TEST_F(ConnectionTest, TwoConnectionsInQuickSuccessionDialWhatTheirAnswersSaid)
{
    std::atomic<int64_t> nowMs{1000000};
    connection->SetClock([&] { return nowMs.load(); });
    connection->SetReconnectSpacing({5000, 20000, 0});
    OtherPbx other;
    const int first = sim.Port();
    const int second = other.sim.Port();

    // Link down: a connection to the first, and 50 ms after it one to the second.
    configuration->port = 18129;
    EXPECT_EQ(ConsoleConnects(first), IServerControl::ERequestAnswer::Taken);
    nowMs += 50;
    int64_t waitMs = 0;
    EXPECT_EQ(ConsoleConnects(second, &waitMs), IServerControl::ERequestAnswer::Refused);
    EXPECT_GT(waitMs, 0) << "the console is told when it may ask again";
    EXPECT_EQ(configuration->port.load(), first);
    ASSERT_TRUE(StateIs(STATE_CONNECTED)) << TestLogText();
    ASSERT_TRUE(DrainApcQueue());
    sim.DropConnections();
    ASSERT_TRUE(WaitFor([&] { return sim.ConnectionCount() == 2 && connection->GetServerState() == STATE_CONNECTED; }))
        << TestLogText();
    ASSERT_TRUE(DrainApcQueue());
    EXPECT_EQ(other.sim.ConnectionCount(), 0);

    // Link up: the first remakes it with the second PBX; one to the old address 50 ms after is
    // refused, whether the remake is still under way or has just ended.
    nowMs += 60000;
    EXPECT_EQ(ConsoleConnects(second), IServerControl::ERequestAnswer::Taken);
    nowMs += 50;
    EXPECT_EQ(ConsoleConnects(first), IServerControl::ERequestAnswer::Refused);
    ASSERT_TRUE(WaitFor([&] { return other.sim.ConnectionCount() == 1; })) << TestLogText();
    ASSERT_TRUE(StateIs(STATE_CONNECTED));
    ASSERT_TRUE(DrainApcQueue());
    EXPECT_EQ(ConsoleConnects(first), IServerControl::ERequestAnswer::Refused);
    EXPECT_EQ(configuration->port.load(), second);
    other.sim.DropConnections();
    ASSERT_TRUE(
        WaitFor([&] { return other.sim.ConnectionCount() == 2 && connection->GetServerState() == STATE_CONNECTED; }))
        << TestLogText();
    ASSERT_TRUE(DrainApcQueue());
    EXPECT_EQ(sim.ConnectionCount(), 2) << "the refused address was dialled";
}
