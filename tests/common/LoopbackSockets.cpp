/*
 * Opens, watches and closes IPv4 TCP sockets on the loopback interface. ConnectFrom and
 * ListenOnLoopback return a descriptor the caller must close, or -1 after closing what they had
 * opened. FreePort returns only a number and keeps nothing open.
 */
#include "LoopbackSockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <gtest/gtest.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

int ConnectFrom(const std::string& strSource, int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    struct sockaddr_in source = {};
    source.sin_family = AF_INET;
    struct sockaddr_in target = source;
    target.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, strSource.c_str(), &source.sin_addr) != 1 ||
        inet_pton(AF_INET, "127.0.0.1", &target.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<struct sockaddr*>(&source), sizeof source) != 0 ||
        connect(fd, reinterpret_cast<struct sockaddr*>(&target), sizeof target) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

bool WaitForEnd(int fd, int timeoutMs)
{
    // The deadline is set once, so data that keeps arriving cannot extend the wait.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        struct pollfd pfd = {fd, POLLIN, 0};
        int nReady = poll(&pfd, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (nReady > 0)
        {
            char buffer[4096];
            // Data is read and thrown away to get to the end behind it. Zero means an orderly
            // close, and an error such as a reset counts as the end too; EAGAIN and EINTR only
            // mean looking again.
            ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return true;
            continue;
        }
        if (left.count() <= 0)
            return false;
    }
}

// A port for a server a test starts later. It is drawn at random below the kernel's range of
// ephemeral ports: a port the kernel hands out for binding to port 0 is also what it hands to the
// next outgoing connection of any test running beside this one, which could then hold it by the
// time the server binds.
int FreePort()
{
    static std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(getpid()));
    std::uniform_int_distribution<int> range(20000, 32000);
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        const int port = range(random);
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        // The bind is the whole test: nothing listens or connects, so closing the socket gives the
        // port back.
        const bool bFree = bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (bFree)
            return port;
    }
    ADD_FAILURE() << "no free loopback port found";
    return 0;
}

int ListenOnLoopback(int& port)
{
    // Stays 0 on failure. On success getsockname supplies the port the kernel chose for the bind
    // to port 0.
    port = 0;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

void CloseWithReset(int fd)
{
    // Lingering for zero seconds makes close send a reset instead of an orderly end, which the
    // peer sees as a connection error.
    linger abort{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close(fd);
}
