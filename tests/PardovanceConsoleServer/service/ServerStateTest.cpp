#include "ServiceAppFixture.h"
#include "ServiceTestSupport.h"

#include <gtest/gtest.h>

namespace
{
class ServerStateTest : public ::testing::Test
{
protected:
    TestRoot root;
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    RecordingApp app{log};
    std::string folder = root / "run/halvendrix";

    // SERVER_CONNECTED, SERVER_IN_TRANSITION and SERVER_ACTING_AS_PROXY as another process sees them.
    std::string StateEvents()
    {
        std::string all = TrayEventStatesSeenOutside(folder);
        if (all.size() != TRAY_EVENT_COUNT)
            return all;
        return std::string{all[TRAY_SERVER_CONNECTED], all[TRAY_SERVER_IN_TRANSITION],
                           all[TRAY_SERVER_ACTING_AS_PROXY]};
    }
};
} // namespace

TEST_F(ServerStateTest, EveryStateDrivesTheThreeStateEventsSeenFromAnotherProcess)
{
    app.CreateTrayEvents();
    EXPECT_EQ(app.GetServerState(), STATE_UNKNOWN);
    struct Case
    {
        ServerConnectionState state;
        const char* events; // connected, in transition, acting as proxy
    } cases[] = {
        {STATE_CONNECTING, "110"},      {STATE_CONNECTED, "100"},    {STATE_DISCONNECTING, "010"},
        {STATE_ACTING_AS_PROXY, "101"}, {STATE_DISCONNECTED, "000"}, {STATE_CONNECTING, "110"},
        {STATE_UNKNOWN, "000"},
    };
    for (const Case& c : cases)
    {
        app.SetServerState(c.state);
        EXPECT_EQ(app.GetServerState(), c.state);
        EXPECT_EQ(StateEvents(), c.events) << CServerServiceApp::GetServerStateString(c.state);
    }

    // A value outside the states is stored and changes no event.
    app.SetServerState(STATE_CONNECTING);
    app.SetServerState(static_cast<ServerConnectionState>(7));
    EXPECT_EQ(app.GetServerState(), 7);
    EXPECT_EQ(StateEvents(), "110");
}

TEST(ServerStateText, NamesEveryStateAndNothingElse)
{
    EXPECT_EQ(CServerServiceApp::GetServerStateString(STATE_CONNECTED), "STATE_CONNECTED");
    EXPECT_EQ(CServerServiceApp::GetServerStateString(STATE_DISCONNECTED), "STATE_DISCONNECTED");
    EXPECT_EQ(CServerServiceApp::GetServerStateString(STATE_CONNECTING), "STATE_CONNECTING");
    EXPECT_EQ(CServerServiceApp::GetServerStateString(STATE_DISCONNECTING), "STATE_DISCONNECTING");
    EXPECT_EQ(CServerServiceApp::GetServerStateString(STATE_ACTING_AS_PROXY), "STATE_ACTING_AS_PROXY");
    EXPECT_EQ(CServerServiceApp::GetServerStateString(STATE_UNKNOWN), "STATE_UNKNOWN");
    EXPECT_EQ(CServerServiceApp::GetServerStateString(static_cast<ServerConnectionState>(7)), "");
    EXPECT_EQ(CServerServiceApp::GetServerStateString(static_cast<ServerConnectionState>(-2)), "");
}

TEST(TrayEventNames, AreTheContractWithTheTrayMonitor)
{
    const char* expected[TRAY_EVENT_COUNT] = {
        "Global\\1299A8ED-82CC-478d-984B-BAD0133241F2_SERVER_CONNECTED",
        "Global\\131B9A16-B45F-43bb-A7A4-6269FF1D23E2_SERVER_IN_TRANSITION",
        "Global\\A55CBBC2-9176-44d6-9960-1068A8BC141B_SERVER_CONNECT_REQUEST",
        "Global\\7DEB1490-FF39-4d26-8C45-BF778EDDABE6_SERVER_DISCONNECT_REQUEST",
        "Global\\ABE9EEB7-6311-46d6-BAC4-93B93D5A0D3F_SERVER_ACTING_AS_PROXY",
        "Global\\3C33CABB-B63D-4d43-831C-C279BC7B55A1_REQUEST_ACTIVITY_STATE",
        "Global\\DC4304C9-FAD3-413b-8193-0927E5025E07_ACTIVITY_STATE_DETERMINED",
        "Global\\8732811D-8F34-4f31-8EDD-315EC8E8F43C_ACTIVITY_PRESENT",
        "Global\\BFB908C8-3776-4912-B198-6F6F68F3132C_GRACIOUS_EXIT",
        "Global\\6E2C8C8D-460F-4d51-9DF5-E0A8A8E565F6_AUTO_RESTART",
    };
    for (int i = 0; i < TRAY_EVENT_COUNT; ++i)
        EXPECT_STREQ(GetTrayEventName(i), expected[i]);
    EXPECT_EQ(GetTrayEventName(TRAY_EVENT_COUNT), nullptr);
    EXPECT_EQ(GetTrayEventName(-1), nullptr);
}
