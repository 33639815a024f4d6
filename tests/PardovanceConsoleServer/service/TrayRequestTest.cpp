#include "ServiceAppFixture.h"
#include "ServiceTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Calls = std::vector<std::string>;

class TrayRequestTest : public ::testing::Test
{
protected:
    TestRoot root;
    std::string folder = root / "run/halvendrix";
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    RecordingApp app{log};

    void UseConsoleServer(bool active)
    {
        app.SetConsoleServer(std::make_unique<RecordingConsoleServer>(log, active));
    }
    char Outside(ETrayEvent event) { return TrayEventStatesSeenOutside(folder).at(event); }
};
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
        if (c.disconnectRequest)
            SetTrayEventOutside(folder, TRAY_SERVER_DISCONNECT_REQUEST);
        if (c.connectRequest)
            SetTrayEventOutside(folder, TRAY_SERVER_CONNECT_REQUEST);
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
    SetTrayEventOutside(folder, TRAY_SERVER_CONNECT_REQUEST);
    app.CheckForSysTrayRequests();
    EXPECT_EQ(log->Take(), Calls{"uninit"});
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
        app.SetServerState(c.state);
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
