/*
 * Reports service state to systemd as one datagram per call, on a socket opened and closed each
 * time, with its name read afresh from the environment.
 */
#include "SystemdNotify.h"

#include <cstdlib>
#include <cstring>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace SystemdNotify
{
namespace
{
std::string SocketName()
{
    const char* name = std::getenv("NOTIFY_SOCKET");
    return name ? name : "";
}
} // namespace

bool IsAvailable()
{
    std::string name = SocketName();
    return !name.empty() && (name[0] == '/' || name[0] == '@');
}

bool Notify(const std::string& state)
{
    std::string name = SocketName();
    if (name.empty() || (name[0] != '/' && name[0] != '@'))
        return false;
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // A name that fills sun_path exactly still fits; the length below then counts no terminating
    // zero.
    if (name.size() > sizeof address.sun_path)
        return false;
    memcpy(address.sun_path, name.data(), name.size());
    // An abstract name starts with a zero byte and is compared by its length, so "@abc" goes out
    // as 4 bytes without a terminator.
    if (name[0] == '@')
        address.sun_path[0] = '\0';
    socklen_t length = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + name.size());
    if (name[0] == '/' && name.size() < sizeof address.sun_path)
        ++length; // include the terminating zero of a path name

    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ssize_t sent = sendto(fd, state.data(), state.size(), MSG_NOSIGNAL,
                          reinterpret_cast<const struct sockaddr*>(&address), length);
    close(fd);
    return sent == static_cast<ssize_t>(state.size());
}
} // namespace SystemdNotify
