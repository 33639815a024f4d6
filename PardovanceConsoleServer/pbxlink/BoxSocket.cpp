/*
 * Wraps the socket calls of the link so that each failure comes back as a return value plus an
 * error number, with no logging and no state kept here. A link is made by resolving the address,
 * creating the stream, connecting, configuring it and then switching it to non-blocking mode. The
 * caller owns the descriptor throughout: no function here closes it, even after a failed connect.
 */
#include "BoxSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace BoxSocket
{
bool ResolveIPv4(const std::string& host, in_addr& address, int& error)
{
    error = 0;
    if (inet_aton(host.c_str(), &address) != 0)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &result);
    if (rc != 0 || !result)
    {
        // This is a getaddrinfo code, not an errno value, so the two must not be decoded alike.
        error = rc;
        return false;
    }
    address = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr;
    freeaddrinfo(result);
    return true;
}

int CreateStream(int& error)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    error = fd < 0 ? errno : 0;
    return fd < 0 ? INVALID : fd;
}

bool ConnectWithTimeout(int fd, const in_addr& address, long port, DWORD timeoutMs, int& error)
{
    error = 0;
    // Checked before the cast to 16 bits, which would turn 65536 into port 0.
    if (port <= 0 || port > 65535)
    {
        error = EINVAL;
        return false;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr = address;
    peer.sin_port = htons(static_cast<uint16_t>(port));

    // A non-blocking connect returns at once, so that poll can limit the wait. The old flags are
    // kept to be put back at the end.
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
    {
        error = errno;
        return false;
    }
    bool connected = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0)
        connected = true;
    else if (errno != EINPROGRESS)
        error = errno;
    else
    {
        pollfd p{fd, POLLOUT, 0};
        int rc;
        do
            rc = poll(&p, 1, static_cast<int>(timeoutMs));
        while (rc < 0 && errno == EINTR);
        if (rc == 0)
            error = ETIMEDOUT;
        else if (rc < 0)
            error = errno;
        else
        {
            // poll reports the socket writable after a failed connect as well, so only SO_ERROR
            // tells whether the connection was made.
            int soError = 0;
            socklen_t len = sizeof soError;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) < 0)
                error = errno;
            else if (soError != 0)
                error = soError;
            else
                connected = true;
        }
    }
    // A connected socket whose mode cannot be restored counts as failed. When the connect had
    // already failed, its own error is kept.
    if (fcntl(fd, F_SETFL, flags) < 0 && connected)
    {
        error = errno;
        connected = false;
    }
    return connected;
}

void ConfigureLink(int fd, DWORD sendTimeoutMs)
{
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    // A silent peer on an idle link is given up after about 60 + 5 * 10 = 110 seconds.
    int idle = 60, interval = 10, count = 5;
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    timeval tv{};
    // Split into seconds and microseconds: 2500 ms becomes 2 s and 500000 us. A value of 0 means
    // no time-out.
    tv.tv_sec = sendTimeoutMs / 1000;
    tv.tv_usec = static_cast<suseconds_t>((sendTimeoutMs % 1000) * 1000);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

ssize_t SendSome(int fd, const void* data, size_t length, int& error)
{
    ssize_t n;
    do
        n = send(fd, data, length, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    error = n < 0 ? errno : 0;
    return n;
}

ssize_t ReceiveSome(int fd, void* data, size_t length, int& error)
{
    ssize_t n;
    do
        n = recv(fd, data, length, 0);
    while (n < 0 && errno == EINTR);
    // A result of 0 with error 0 is the peer's orderly end. On a non-blocking socket with nothing
    // to read, the result is -1 with EAGAIN.
    error = n < 0 ? errno : 0;
    return n;
}

bool IsReadable(int fd, int timeoutMs, int& error)
{
    pollfd p{fd, POLLIN, 0};
    int rc = poll(&p, 1, timeoutMs);
    error = rc < 0 ? errno : 0;
    // A hang-up or socket error also counts as readable, because the next receive then returns at
    // once and tells which it was. False with error 0 means the time ran out.
    return rc > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

bool SetNonBlocking(int fd, int& error)
{
    int flags = fcntl(fd, F_GETFL, 0);
    // O_NONBLOCK is added to the flags just read, so the others stay set.
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
    {
        error = errno;
        return false;
    }
    error = 0;
    return true;
}
} // namespace BoxSocket
