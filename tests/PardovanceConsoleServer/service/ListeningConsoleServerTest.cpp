/*
 * Runs a real listening server on a loopback port and checks it from the outside with plain
 * sockets. One helper plays a console that connects, the other takes a port as another server
 * would. With them the tests see that accepted connections are closed, that a second start is
 * refused, that destruction gives the port back and that a port which cannot be had is reported as
 * a failure. Both helpers return a descriptor that the caller closes, or -1.
 */
#include "ListeningConsoleServer.h"
#include "ServiceTestSupport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
int Connect(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0)
    {
        close(fd);
        return -1;
    }
    // A receive gives up after 5 seconds with -1, so a server that keeps the connection open fails
    // the check for 0 instead of blocking the test.
    struct timeval timeout = {5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

// Listens like a server would (closed connections of an earlier server may linger on the port).
int ListenOn(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    // Without this, connections left in TIME_WAIT could make bind fail on a port whose listener is
    // gone. On Linux it still fails while another socket listens there.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}
} // namespace

TEST(ListeningConsoleServer, ListensAcceptsAndClosesAndFreesThePortWhenDestroyed)
{
    TestRoot root;
    int port = FreePort();
    {
        CListeningConsoleServer server;
        ASSERT_TRUE(server.StartListening(port));
        EXPECT_EQ(server.GetListeningPort(), port);
        EXPECT_FALSE(server.StartListening(port)) << "already listening";

        for (int i = 0; i < 2; ++i)
        {
            int client = Connect(port);
            ASSERT_GE(client, 0);
            char byte;
            EXPECT_EQ(recv(client, &byte, 1, 0), 0) << "the connection is closed by the server";
            close(client);
        }
        EXPECT_TRUE(WaitFor([&] { return server.GetAcceptedCount() == 2; }));
        EXPECT_FALSE(server.IsThereAnActiveStatus());
    }
    int again = ListenOn(port);
    EXPECT_GE(again, 0) << "the port stays taken after the server is gone";
    close(again);
}

TEST(ListeningConsoleServer, ABusyOrInvalidPortFails)
{
    TestRoot root;
    int port = FreePort();
    int taken = ListenOn(port);
    ASSERT_GE(taken, 0);
    CListeningConsoleServer busy;
    EXPECT_FALSE(busy.StartListening(port));
    EXPECT_EQ(busy.GetListeningPort(), 0);
    close(taken);

    CListeningConsoleServer invalid;
    // Beyond 16 bits: cut down to a port number it would become 70000 - 65536 = 4464, a valid port
    // that a server could open by mistake.
    EXPECT_FALSE(invalid.StartListening(70000));
    EXPECT_FALSE(invalid.StartListening(-1));
}
