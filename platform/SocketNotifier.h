// The thread that watches sockets for CAsyncSocket and posts their readiness to the owner threads.
// Internal to the socket classes.
#pragma once

#include "MessageRouting.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_map>

// Posted to a socket's notification target: wParam is the socket id, lParam the FD_ bits of what
// happened (plus SOCKET_NOTIFY_END when the stream has ended or failed) and the error in bits 16+.
constexpr UINT WM_SOCKET_NOTIFY = 0x0373;
constexpr long SOCKET_NOTIFY_END = 0x8000;

class CSocketNotifier
{
public:
    static CSocketNotifier& Instance();

    // Watches the descriptor once for pollEvents (POLLIN, POLLRDHUP); the first readiness is
    // posted to hWnd and ends the watch until the next Watch.
    void Watch(uint64_t nId, int fd, short pollEvents, bool bListening, HWND hWnd);
    // Stops watching; when it returns, the notifier no longer polls the descriptor, so the
    // caller may close it.
    void Unwatch(uint64_t nId);

private:
    CSocketNotifier();
    ~CSocketNotifier() = delete;
    // Ends the thread; later Watch calls do nothing.
    void Stop();
    void Run();
    void Wake();
    void StartLocked();

    struct CEntry
    {
        int fd;
        short pollEvents;
        bool bListening;
        HWND hWnd;
    };

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::unordered_map<uint64_t, CEntry> m_entries;
    uint64_t m_nGeneration = 0;
    uint64_t m_nSeenGeneration = 0;
    bool m_bStop = false;
    bool m_bStarted = false;
    int m_wakeFd = -1;
    std::thread m_thread;
};
