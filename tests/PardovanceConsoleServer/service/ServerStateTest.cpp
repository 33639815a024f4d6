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

