#include "ServiceAppFixture.h"
#include "ServiceTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Calls = std::vector<std::string>;

class TrayRequestTest : public ::testing::Test
{
protected:
    TrayRequestTest()
    {
        // The pace of the link's changes runs on the test's clock; the link's state is the test's.
        app.GetConnection().SetClock([this] { return nowMs.load(); });
    }

    TestRoot root;
    std::string folder = root / "run/halvendrix";
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    RecordingApp app{log};
    std::atomic<int64_t> nowMs{1000000};
    // The first reconnect spacing, within which a second connection is refused.
    static constexpr int64_t kSpacingMs = 5000;

    void UseConsoleServer(bool active)
    {
        app.SetConsoleServer(std::make_unique<RecordingConsoleServer>(log, active));
    }
    char Outside(ETrayEvent event) { return TrayEventStatesSeenOutside(folder).at(event); }
};

// The tray asks for a connection with ..._DISCONNECT_REQUEST and for a disconnection with
// ..._CONNECT_REQUEST.
std::string AskForConnection(const std::string& folder)
{
    return SendTrayRequestOutside(folder, true, TRAY_SERVER_DISCONNECT_REQUEST);
}
std::string AskForDisconnection(const std::string& folder)
{
    return SendTrayRequestOutside(folder, true, TRAY_SERVER_CONNECT_REQUEST);
}
} // namespace

TEST_F(TrayRequestTest, RequestsAreReadOppositeToTheirNamesAndAlwaysReset)
{
    app.CreateTrayEvents();
    ASSERT_TRUE(app.StartTrayWatch());
    UseConsoleServer(false);
    struct Case
    {
        bool disconnectRequest; // the tray's way to ask for a connection
        bool connectRequest;    // the tray's way to ask for a disconnection
        Calls calls;
    } cases[] = {
        {true, false, {"connectionEvent(1)", "init(1)"}},
        {false, true, {"connectionEvent(2)", "uninit", "disconnectSucceeded"}},
        {true, true, {}},
        {false, false, {}},
    };
    for (const Case& c : cases)
    {
        // Each request is one a person makes: the link is up, and the last connection long ago.
        app.GetConnection().GetLinkState().SetState(STATE_CONNECTED);
        nowMs += kSpacingMs;
        if (c.connectRequest)
            SetTrayEventOutside(folder, TRAY_SERVER_CONNECT_REQUEST);
        app.GetConnection().GetLinkState().SetState(STATE_DISCONNECTED);
        if (c.disconnectRequest)
            SetTrayEventOutside(folder, TRAY_SERVER_DISCONNECT_REQUEST);
        app.CheckForSysTrayRequests();
        EXPECT_EQ(log->Take(), c.calls) << c.disconnectRequest << c.connectRequest;
        EXPECT_EQ(Outside(TRAY_SERVER_DISCONNECT_REQUEST), '0');
        EXPECT_EQ(Outside(TRAY_SERVER_CONNECT_REQUEST), '0');
    }
}

TEST_F(TrayRequestTest, WithoutConsoleServerOnlyTheConnectionWorkIsQueued)
{
    app.CreateTrayEvents();
    ASSERT_TRUE(app.StartTrayWatch());
    SetTrayEventOutside(folder, TRAY_SERVER_DISCONNECT_REQUEST);
    app.CheckForSysTrayRequests();
    EXPECT_EQ(log->Take(), Calls{"init(1)"});
    app.GetConnection().GetLinkState().SetState(STATE_CONNECTED);
    SetTrayEventOutside(folder, TRAY_SERVER_CONNECT_REQUEST);
    app.CheckForSysTrayRequests();
    EXPECT_EQ(log->Take(), Calls{"uninit"});
}

// An administrator who flaps the link from the tray: a connection within the spacing after the last
// one is answered "refused" and sets nothing; a request that finds its change made, or under way,
// is answered "taken" and costs nothing more; a change taken back before it was checked is given
// back. A person's disconnection and connection seconds apart go through as ever.
TEST_F(TrayRequestTest, AFlappingTrayIsRefusedOrJoinedAndAPersonGoesThrough)
{
    app.CreateTrayEvents();
    ASSERT_TRUE(app.StartTrayWatch());
    UseConsoleServer(false);
    const Calls connection{"connectionEvent(1)", "init(1)"};
    const Calls disconnection{"connectionEvent(2)", "uninit", "disconnectSucceeded"};

    // A person: disconnected, then connected again.
    app.GetConnection().GetLinkState().SetState(STATE_CONNECTED);
    EXPECT_EQ(AskForDisconnection(folder), "1");
    app.CheckForSysTrayRequests();
    EXPECT_EQ(log->Take(), disconnection);
    app.GetConnection().GetLinkState().SetState(STATE_DISCONNECTED);
    EXPECT_EQ(AskForConnection(folder), "1");
    app.CheckForSysTrayRequests();
    EXPECT_EQ(log->Take(), connection);
    app.GetConnection().GetLinkState().SetState(STATE_CONNECTED);

    // The flap, within the spacing: the link is taken down once more, never made again.
    int nRefused = 0;
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(AskForDisconnection(folder), "1");
        EXPECT_EQ(AskForDisconnection(folder), "1") << "joins the disconnection under way";
        app.CheckForSysTrayRequests();
        EXPECT_EQ(log->Take(), i == 0 ? disconnection : Calls{}) << i;
        app.GetConnection().GetLinkState().SetState(STATE_DISCONNECTED);
        const std::string answer = AskForConnection(folder);
        nRefused += answer.find("refused") != std::string::npos;
        app.CheckForSysTrayRequests();
        EXPECT_EQ(log->Take(), Calls{}) << i;
        EXPECT_EQ(Outside(TRAY_SERVER_DISCONNECT_REQUEST), '0');
    }
    EXPECT_EQ(nRefused, 4);

    // Once the spacing has passed, a connection goes through; one asked for again meanwhile joins it.
    nowMs += kSpacingMs;
    EXPECT_EQ(AskForConnection(folder), "1");
    EXPECT_EQ(AskForConnection(folder), "1");
    app.CheckForSysTrayRequests();
    EXPECT_EQ(log->Take(), connection);

    // A connection taken back before its check (the tray asks for the opposite) spends no spacing.
    nowMs += kSpacingMs;
    app.GetConnection().GetLinkState().SetState(STATE_DISCONNECTED);
    EXPECT_EQ(AskForConnection(folder), "1");
    EXPECT_EQ(SendTrayRequestOutside(folder, false, TRAY_SERVER_DISCONNECT_REQUEST), "1");
    app.CheckForSysTrayRequests();
    EXPECT_EQ(log->Take(), Calls{});
    EXPECT_EQ(AskForConnection(folder), "1");
    app.CheckForSysTrayRequests();
    EXPECT_EQ(log->Take(), connection);
}

TEST_F(TrayRequestTest, ActivityQuestionIsAnsweredPresentFirstThenDetermined)
{
    app.CreateTrayEvents();
    ASSERT_TRUE(app.StartTrayWatch());
    struct Case
    {
        ServerConnectionState state;
        bool activeStatus;
        char present;
    } cases[] = {
        {STATE_CONNECTING, true, '0'},
        {STATE_CONNECTED, true, '1'},
        {STATE_CONNECTED, false, '0'},
        {STATE_DISCONNECTED, true, '0'},
    };
    CTrayEvent* present = app.GetTrayEvent(TRAY_ACTIVITY_PRESENT);
    for (const Case& c : cases)
    {
        UseConsoleServer(c.activeStatus);
        app.GetConnection().GetLinkState().SetState(c.state);
        // The tray clears the answer before it asks; a stale "present" must be overwritten.
        EXPECT_EQ(SendTrayRequestOutside(folder, false, TRAY_ACTIVITY_STATE_DETERMINED), "1");
        c.present == '1' ? present->ResetEvent() : present->SetEvent();

        app.CheckForSysTrayRequests();
        EXPECT_EQ(Outside(TRAY_ACTIVITY_STATE_DETERMINED), '0') << "no question, no answer";

        SetTrayEventOutside(folder, TRAY_REQUEST_ACTIVITY_STATE);
        app.CheckForSysTrayRequests();
        EXPECT_EQ(Outside(TRAY_REQUEST_ACTIVITY_STATE), '0');
        EXPECT_EQ(Outside(TRAY_ACTIVITY_STATE_DETERMINED), '1');
        EXPECT_EQ(Outside(TRAY_ACTIVITY_PRESENT), c.present)
            << CLinkState::StateName(c.state);
    }
}

TEST_F(TrayRequestTest, AFormerRunsPublishedStateDoesNotStand)
{
    // A service that ended without cleaning up left every event set.
    TrayChannel::States stale;
    stale.fill(true);
    std::string error;
    ASSERT_TRUE(TrayChannel::WriteStates(folder, stale, error)) << error;
    app.CreateTrayEvents();
    EXPECT_EQ(TrayEventStatesSeenOutside(folder), "0000000000");
}
