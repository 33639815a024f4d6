/*
 * Plays the receiving end of service notifications: the tests bind a datagram socket, call Notify
 * and read the same bytes back. NotifySocket owns that socket and NotifyEnv points NOTIFY_SOCKET
 * at it for one scope, so the socket is bound before Notify is called. A filesystem path and an
 * abstract name are both covered, as are values with which Notify has to return false.
 */
#include "SystemdNotify.h"
#include "TestRoot.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
// A datagram socket standing in for systemd's notify socket.
class NotifySocket
{
public:
    explicit NotifySocket(const std::string& name)
    {
        m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        memcpy(address.sun_path, name.data(), name.size());
        if (name[0] == '@')
            address.sun_path[0] = '\0';
        // Counts the name's bytes without a terminating zero, because the kernel compares an
        // abstract name over its full length and a trailing zero would make it another name.
        socklen_t length = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + name.size());
        EXPECT_EQ(bind(m_fd, reinterpret_cast<struct sockaddr*>(&address), length), 0) << strerror(errno);
        // After five seconds without a datagram recv fails and Receive returns an empty string, so
        // a lost notification fails the comparison instead of hanging the run.
        struct timeval timeout = {5, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~NotifySocket() { close(m_fd); }
    std::string Receive()
    {
        char buffer[512];
        ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }

private:
    int m_fd = -1;
};

struct NotifyEnv
{
    explicit NotifyEnv(const char* value)
    {
        if (value)
            setenv("NOTIFY_SOCKET", value, 1);
        else
            unsetenv("NOTIFY_SOCKET");
    }
    ~NotifyEnv() { unsetenv("NOTIFY_SOCKET"); }
};
} // namespace

TEST(SystemdNotify, SendsStatesToPathAndAbstractSockets)
{
    TestRoot root;
    std::string path = root / "notify.sock";
    NotifySocket pathSocket(path);
    {
        NotifyEnv env(path.c_str());
        EXPECT_TRUE(SystemdNotify::IsAvailable());
        EXPECT_TRUE(SystemdNotify::Notify("READY=1\nSTATUS=Running"));
        EXPECT_EQ(pathSocket.Receive(), "READY=1\nSTATUS=Running");
    }

    std::string abstract = "@halvendrix-notify-test-" + std::to_string(getpid());
    NotifySocket abstractSocket(abstract);
    NotifyEnv env(abstract.c_str());
    EXPECT_TRUE(SystemdNotify::Notify("STOPPING=1"));
    EXPECT_EQ(abstractSocket.Receive(), "STOPPING=1");
}

TEST(SystemdNotify, NothingWithoutAUsableSocket)
{
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/name"})
    {
        NotifyEnv env(value);
        EXPECT_FALSE(SystemdNotify::IsAvailable()) << (value ? value : "unset");
        EXPECT_FALSE(SystemdNotify::Notify("READY=1"));
    }
    // The form of this path is fine but nothing is bound there, so the failure has to come from
    // the send itself.
    NotifyEnv gone("/nonexistent/notify.sock");
    EXPECT_FALSE(SystemdNotify::Notify("READY=1"));
}
