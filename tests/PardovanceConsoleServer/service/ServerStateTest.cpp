#include "ServiceAppFixture.h"
#include "ServiceTestSupport.h"

#include "CBoxConnector.h"
#include "TrayChannel.h"

#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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
    EXPECT_EQ(app.GetConnection().GetServerState(), STATE_UNKNOWN);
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
        app.GetConnection().GetLinkState().SetState(c.state);
        EXPECT_EQ(app.GetConnection().GetServerState(), c.state);
        EXPECT_EQ(StateEvents(), c.events) << CLinkState::StateName(c.state);
    }

    // A value outside the states is stored and changes no event.
    app.GetConnection().GetLinkState().SetState(STATE_CONNECTING);
    app.GetConnection().GetLinkState().SetState(static_cast<ServerConnectionState>(7));
    EXPECT_EQ(app.GetConnection().GetServerState(), 7);
    EXPECT_EQ(StateEvents(), "110");
}

TEST_F(ServerStateTest, ALinkObjectsLossChangesTheStateAndTheEventsFollow)
{
    app.CreateTrayEvents();
    app.GetConnection().GetLinkState().SetState(STATE_CONNECTED);
    ASSERT_EQ(StateEvents(), "100");
    // The link object of a connection reports to the connection, as the connection hands it; its
    // loss changes the state there, and the tray events follow without the service being asked.
    CBoxLinkServices services;
    services.pEvents = &app.GetConnection();
    services.pLinkState = &app.GetConnection().GetLinkState();
    CBoxConnector connector(services);
    connector.CloseLostLink(CR_SOCKET_COMMUNICATION_ERROR);
    EXPECT_EQ(app.GetConnection().GetLink().GetState(), STATE_DISCONNECTED)
        << "the link shows the state it was handed";
    EXPECT_EQ(app.GetConnection().GetServerState(), STATE_DISCONNECTED);
    EXPECT_EQ(StateEvents(), "000");
}

TEST_F(ServerStateTest, AProcessHoldingTheEventsFilesStallsNeitherTheStateNorTheTrayRequests)
{
    app.CreateTrayEvents();
    ASSERT_TRUE(app.StartTrayWatch());
    // Another process opens the published state, takes every lock the file offers, connects to
    // the request socket with half a request and stops there for good, as a process of an
    // account that may read the one and write the other could.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    if (holder == 0)
    {
        close(ready[0]);
        char report = '1';
        int fd = open((folder + "/" + TrayChannel::kStateFileName).c_str(), O_RDONLY);
        struct flock whole{};
        whole.l_type = F_RDLCK;
        whole.l_whence = SEEK_SET;
        if (fd < 0 || flock(fd, LOCK_EX) != 0 || fcntl(fd, F_SETLK, &whole) != 0)
            report = '0';
        struct sockaddr_un address;
        socklen_t length = 0;
        int dirFd = -1;
        int socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (!TrayChannel::SocketAddressFor(folder, address, length, dirFd) ||
            connect(socketFd, reinterpret_cast<struct sockaddr*>(&address), length) != 0 ||
            send(socketFd, "HVTQ", 4, 0) != 4)
            report = '0';
        if (write(ready[1], &report, 1) != 1)
            _exit(1);
        raise(SIGSTOP);
        for (;;)
            pause();
    }
    close(ready[1]);
    char report = 0;
    ASSERT_EQ(read(ready[0], &report, 1), 1);
    close(ready[0]);
    EXPECT_EQ(report, '1');

    std::atomic<bool> done{false};
    std::thread daemon(
        [&]
        {
            for (ServerConnectionState state : {STATE_CONNECTING, STATE_CONNECTED, STATE_DISCONNECTED})
                app.GetConnection().GetLinkState().SetState(state);
            // As a restarted service does: the events and the channel are made again.
            app.StopTrayWatch();
            app.DeleteTrayEvents();
            app.CreateTrayEvents();
            app.StartTrayWatch();
            app.GetConnection().GetLinkState().SetState(STATE_CONNECTED);
            done = true;
        });
    bool finished = WaitFor([&] { return done.load(); });
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    daemon.join();
    EXPECT_TRUE(finished) << "the service waited for the process that holds the events' files";
    EXPECT_EQ(StateEvents(), "100");
}
