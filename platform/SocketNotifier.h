// The thread that watches sockets for CAsyncSocket and posts their readiness to the owner threads.
// Internal to the socket classes.
//
// The descriptors sit in one epoll set, each armed for a single readiness (EPOLLONESHOT): the
// owner arms its socket again from its own thread, and that costs the watching thread no wake-up.
// The thread wakes only when a socket has something to report (or when the process ends).
#pragma once

#include "MessageRouting.h"
#include "SocketWatcher.h"

#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_map>

// Posted to a socket's notification target: wParam is the socket id, lParam the FD_ bits of what
// happened (plus SOCKET_NOTIFY_END when the stream has ended or failed) and the error in bits 16+.
constexpr UINT WM_SOCKET_NOTIFY = 0x0373;

class CSocketNotifier
{
public:
    static CSocketNotifier& Instance();

    // Watches the descriptor once for pollEvents (POLLIN, POLLRDHUP); the first readiness is
    // posted to hWnd and ends the watch until the next Watch.
    void Watch(uint64_t nId, int fd, short pollEvents, bool bListening, HWND hWnd);
    // Stops watching; when it returns, the notifier no longer uses the descriptor, so the caller
    // may close it.
    void Unwatch(uint64_t nId);

private:
    CSocketNotifier();
    ~CSocketNotifier() = delete;
    // Ends the thread; later Watch calls do nothing.
    void Stop();
    void Run();
    void StartLocked();
    // Arms the descriptor for one readiness; false when epoll refuses it.
    bool ArmLocked(int fd, short pollEvents, uint64_t nId);

    struct CEntry
    {
        int fd;
        short pollEvents;
        bool bListening;
        HWND hWnd;
    };

    // Guards the entries; the thread reads a descriptor only under it, and only while the
    // descriptor's entry is here.
    std::mutex m_mutex;
    std::unordered_map<uint64_t, CEntry> m_entries;
    bool m_bStop = false;
    bool m_bStarted = false;
    int m_epollFd = -1;
    int m_wakeFd = -1; // in the epoll set: ends the thread
    std::thread m_thread;
};
