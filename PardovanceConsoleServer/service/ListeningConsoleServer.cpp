/*
 * Accepts TCP connections on a thread of its own, counts them and closes them at once.
 * StartListening prepares the socket and a wake pipe, stores them in the members and only then
 * starts ListenLoop, which sleeps in poll on both descriptors. The destructor writes to the pipe,
 * joins the thread and closes the descriptors, in that order. The notices meant for consoles are
 * only logged.
 */
#include "ListeningConsoleServer.h"

#include "Logger.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
std::string Hex(int value)
{
    std::ostringstream out;
    out << std::hex << std::uppercase << value;
    return out.str();
}
} // namespace

CListeningConsoleServer::~CListeningConsoleServer()
{
    PV_TRACE("CListeningConsoleServer::~CListeningConsoleServer");
    // ListenLoop polls without a time-out, so this byte is what ends it; without it the join would
    // not return. The descriptors are closed only after the join, so the loop cannot poll a closed
    // or reused one.
    if (m_wakeWrite >= 0)
    {
        char stop = 1;
        (void)!write(m_wakeWrite, &stop, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    for (int fd : {m_listenFd, m_wakeRead, m_wakeWrite})
        if (fd >= 0)
            close(fd);
}

bool CListeningConsoleServer::StartListening(int port)
{
    PV_TRACE("CListeningConsoleServer::StartListening");
    // m_listenFd is set only once every step has succeeded, so a failed start can be tried again,
    // while a second start after a good one is refused.
    if (m_listenFd >= 0)
    {
        PV_LOG_ERR << "Already listening on port " << m_nPort.load();
        return false;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        PV_LOG_ERR << "Error creating socket: 0x" << Hex(errno);
        return false;
    }
    int yes = 1;
    // Lets a restarted service bind the port while connections of the previous run are still in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // The range is tested here because the cast to uint16_t above wraps: 70000 would become 4464.
    // When the test fails bind is not called and errno says nothing about it, hence EINVAL in the
    // log.
    if (port < 0 || port > 65535 ||
        bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0)
    {
        PV_LOG_ERR << "Failed to bind socket: 0x" << Hex(port < 0 || port > 65535 ? EINVAL : errno);
        close(fd);
        return false;
    }
    if (listen(fd, SOMAXCONN) != 0)
    {
        PV_LOG_ERR << "Failed to listen on socket: 0x" << Hex(errno);
        close(fd);
        return false;
    }
    int wake[2];
    if (pipe2(wake, O_CLOEXEC) != 0)
    {
        PV_LOG_ERR << "Failed to listen on socket: 0x" << Hex(errno);
        close(fd);
        return false;
    }
    socklen_t length = sizeof address;
    // Port 0 passes the range test and lets the system choose a free port; reading the address
    // back gives the real number for m_nPort.
    getsockname(fd, reinterpret_cast<struct sockaddr*>(&address), &length);
    m_listenFd = fd;
    m_wakeRead = wake[0];
    m_wakeWrite = wake[1];
    m_nPort = ntohs(address.sin_port);
    // Started last, since ListenLoop reads m_listenFd and m_wakeRead without a lock.
    m_thread = std::thread(&CListeningConsoleServer::ListenLoop, this);
    PV_LOG << "Listening for consoles on port " << m_nPort.load();
    return true;
}

void CListeningConsoleServer::ListenLoop()
{
    PV_TRACE("CListeningConsoleServer::ListenLoop");
    for (;;)
    {
        struct pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        int ready = poll(fds, 2, -1);
        if (ready < 0)
        {
            if (errno == EINTR)
                continue;
            PV_LOG_ERR << "poll failed: " << errno;
            return;
        }
        // Tested before the listening socket, so a stop wins over connections that are still
        // waiting.
        if (fds[1].revents)
            return;
        if (fds[0].revents & POLLIN)
        {
            int connection = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0)
            {
                ++m_nAccepted;
                PV_LOG << "A console connected; this build serves no consoles and closes the connection";
                close(connection);
            }
            else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
            {
                // Out of descriptors or memory: give the system a moment instead of spinning.
                PV_LOG_ERR << "accept failed: " << errno;
                // The connection not accepted keeps the listening socket readable, so poll above
                // would return at once. Pausing up to 100 ms on the wake pipe instead of sleeping
                // lets a stop end the pause early.
                struct pollfd wake = {m_wakeRead, POLLIN, 0};
                if (poll(&wake, 1, 100) > 0)
                    return;
            }
        }
    }
}

void CListeningConsoleServer::PostSendServerConnectionEvent(ServerConnectionEventCode code)
{
    PV_TRACE("CListeningConsoleServer::PostSendServerConnectionEvent");
    PV_LOG << "ServerConnectionEvent " << code << ": no console to tell";
}

void CListeningConsoleServer::PostHandleServerDisconnectSuceeded()
{
    PV_TRACE("CListeningConsoleServer::PostHandleServerDisconnectSuceeded");
    PV_LOG << "ServerDisconnectSucceeded: no console to tell";
}

void CListeningConsoleServer::SendServerShuttingDown(bool plannedRestart)
{
    PV_TRACE("CListeningConsoleServer::SendServerShuttingDown");
    PV_LOG << "ServerShuttingDown " << (plannedRestart ? 1 : 0) << ": no console to tell";
}
