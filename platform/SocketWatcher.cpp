#include "SocketWatcher.h"

#include "Socket.h"

#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>

namespace
{
thread_local std::shared_ptr<ISocketWatcher> t_pWatcher;
} // namespace

void SetThreadSocketWatcher(std::shared_ptr<ISocketWatcher> pWatcher)
{
    t_pWatcher = std::move(pWatcher);
}

std::shared_ptr<ISocketWatcher> GetThreadSocketWatcher()
{
    return t_pWatcher;
}

long SocketReadinessEvents(int fd, short pollEvents, bool bListening, unsigned revents, int& nError)
{
    nError = 0;
    long lEvents = 0;
    if (revents & POLLERR)
    {
        socklen_t len = sizeof nError;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &nError, &len) != 0)
            nError = errno;
        lEvents |= SOCKET_NOTIFY_END;
    }
    // The end of the stream is reported once the bytes before it have been read (or at once when
    // nobody reads them).
    if (!bListening && (revents & (POLLRDHUP | POLLHUP)))
    {
        int waiting = 0;
        if ((pollEvents & POLLIN) && ioctl(fd, FIONREAD, &waiting) != 0)
            waiting = 0;
        if (!(pollEvents & POLLIN) || waiting == 0)
            lEvents |= FD_CLOSE | SOCKET_NOTIFY_END;
    }
    if (revents & (POLLIN | POLLERR | POLLHUP))
        lEvents |= bListening ? FD_ACCEPT : FD_READ;
    return lEvents;
}
