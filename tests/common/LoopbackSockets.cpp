#include "LoopbackSockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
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
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        struct pollfd pfd = {fd, POLLIN, 0};
        int nReady = poll(&pfd, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (nReady > 0)
        {
            char buffer[4096];
            ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return true;
            continue;
        }
        if (left.count() <= 0)
            return false;
    }
}
