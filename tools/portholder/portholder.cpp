// portholder PORT...: listens on 127.0.0.1 on every PORT and takes the connections that arrive
// without ever answering them, as a busy program on those ports would. Prints "holding" once
// every port is bound and runs until SIGTERM or SIGINT. Exits 1 when a port cannot be bound.
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{
volatile sig_atomic_t g_stop = 0;

void OnSignal(int)
{
    g_stop = 1;
}

// Connections kept open at most; the oldest gives way to a new one.
constexpr size_t kMaxHeld = 64;
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: portholder PORT...\n");
        return 2;
    }
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::vector<pollfd> listeners;
    for (int i = 1; i < argc; ++i)
    {
        char* end = nullptr;
        long port = std::strtol(argv[i], &end, 10);
        if (*end != '\0' || port < 1 || port > 65535)
        {
            std::fprintf(stderr, "portholder: bad port %s\n", argv[i]);
            return 2;
        }
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0)
        {
            std::fprintf(stderr, "portholder: cannot hold port %ld: errno %d\n", port, errno);
            return 1;
        }
        listeners.push_back({fd, POLLIN, 0});
    }
    std::printf("holding\n");
    std::fflush(stdout);

    std::vector<int> held;
    while (!g_stop)
    {
        if (poll(listeners.data(), listeners.size(), 1000) <= 0)
            continue;
        for (pollfd& listener : listeners)
        {
            if (!(listener.revents & POLLIN))
                continue;
            int fd = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            if (held.size() >= kMaxHeld)
            {
                close(held.front());
                held.erase(held.begin());
            }
            held.push_back(fd);
        }
    }
    for (int fd : held)
        close(fd);
    for (pollfd& listener : listeners)
        close(listener.fd);
    return 0;
}
