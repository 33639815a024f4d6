// Socket readiness watched by the owner thread's own event loop. Internal to the socket classes
// and to the event loops that serve them.
//
// By default the notifier thread (SocketNotifier.h) watches every CAsyncSocket and posts its
// readiness to the owner thread. A thread that runs an event loop of its own (the GUI thread)
// may install a socket watcher instead: the sockets that thread creates are then watched by that
// loop, which runs their notifications directly, without a second thread or a posted message.
#pragma once

#include <cstdint>
#include <memory>

// In the FD_ bits of a readiness: the stream has ended or failed, no more notifications follow.
constexpr long SOCKET_NOTIFY_END = 0x8000;

class ISocketWatcher
{
public:
    virtual ~ISocketWatcher() = default;

    // Watches the descriptor of socket nId once for pollEvents (POLLIN, POLLRDHUP): the first
    // readiness runs RunSocketNotification on the watcher's thread and ends the watch until the
    // next Watch. After a notification that reported bytes to read, a watch made again is served
    // no sooner than nReadPauseMs later (0: at once), so that what arrives meanwhile is read in
    // one go. Returns false when the watcher does not take this watch (called from another
    // thread than its own, or a watch it cannot serve); the caller then watches through the
    // notifier thread.
    virtual bool Watch(uint64_t nId, int fd, short pollEvents, bool bListening, unsigned nReadPauseMs) = 0;
    // Stops watching; from any thread. When it returns the watcher no longer reads or reports the
    // descriptor for nId, so the caller may close it.
    virtual void Unwatch(uint64_t nId) = 0;
};

// Installs the socket watcher of the calling thread (null removes it). Sockets record the watcher
// of the thread that creates them, so install it before the thread's first socket.
void SetThreadSocketWatcher(std::shared_ptr<ISocketWatcher> pWatcher);
std::shared_ptr<ISocketWatcher> GetThreadSocketWatcher();

// What a readiness of a watched descriptor means for its socket, as FD_ bits plus
// SOCKET_NOTIFY_END; revents are the poll bits reported (POLLIN, POLLERR, POLLHUP, POLLRDHUP).
// Sets nError to the socket's pending error when it failed. The end of a stream is reported once
// the bytes before it have been read (at once when reads are not watched).
long SocketReadinessEvents(int fd, short pollEvents, bool bListening, unsigned revents, int& nError);

// Runs the notification of socket nId on the calling thread (its owner), unless the socket has
// gone meanwhile.
void RunSocketNotification(uint64_t nId, long lEvents, int nErrorCode);
