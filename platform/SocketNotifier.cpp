#include "SocketNotifier.h"

#include "Socket.h"

#include <cerrno>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace
{
// epoll reports readiness in the bits of poll.
static_assert(EPOLLIN == POLLIN && EPOLLERR == POLLERR && EPOLLHUP == POLLHUP && EPOLLRDHUP == POLLRDHUP);

// The epoll key of the wake-up descriptor; socket ids count up from 1.
constexpr uint64_t kWakeKey = ~uint64_t(0);
} // namespace

CSocketNotifier& CSocketNotifier::Instance()
{
    // The object stays for the whole process, so a socket closed during static destruction still
    // finds it; its thread is stopped and joined at exit.
    static CSocketNotifier* notifier = new CSocketNotifier();
    static struct CStopAtExit
    {
        CSocketNotifier* notifier;
        ~CStopAtExit() { notifier->Stop(); }
    } stopAtExit{notifier};
    return *notifier;
}

CSocketNotifier::CSocketNotifier()
{
    m_epollFd = epoll_create1(EPOLL_CLOEXEC);
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_epollFd >= 0 && m_wakeFd >= 0)
    {
        epoll_event event = {};
        event.events = EPOLLIN;
        event.data.u64 = kWakeKey;
        epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_wakeFd, &event);
    }
}

void CSocketNotifier::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
        for (const auto& [id, entry] : m_entries)
            epoll_ctl(m_epollFd, EPOLL_CTL_DEL, entry.fd, nullptr);
        m_entries.clear();
    }
    if (m_wakeFd >= 0)
    {
        uint64_t one = 1;
        ssize_t n = write(m_wakeFd, &one, sizeof one);
        (void)n;
    }
    if (m_thread.joinable())
        m_thread.join();
}

void CSocketNotifier::StartLocked()
{
    if (m_bStarted || m_bStop)
        return;
    m_bStarted = true;
    m_thread = std::thread([this] { Run(); });
}

bool CSocketNotifier::ArmLocked(int fd, short pollEvents, uint64_t nId)
{
    epoll_event event = {};
    // POLLIN and POLLRDHUP have the values of EPOLLIN and EPOLLRDHUP; errors and hang-ups are
    // always reported.
    event.events = static_cast<uint32_t>(pollEvents) | EPOLLONESHOT;
    event.data.u64 = nId;
    if (epoll_ctl(m_epollFd, EPOLL_CTL_MOD, fd, &event) == 0)
        return true;
    return errno == ENOENT && epoll_ctl(m_epollFd, EPOLL_CTL_ADD, fd, &event) == 0;
}

void CSocketNotifier::Watch(uint64_t nId, int fd, short pollEvents, bool bListening, HWND hWnd)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bStop || m_epollFd < 0)
        return;
    StartLocked();
    auto it = m_entries.find(nId);
    if (it != m_entries.end() && it->second.fd != fd)
        epoll_ctl(m_epollFd, EPOLL_CTL_DEL, it->second.fd, nullptr);
    // A descriptor that epoll refuses is kept without a watch, as a closed one that poll reports
    // invalid: it is never reported.
    ArmLocked(fd, pollEvents, nId);
    m_entries[nId] = CEntry{fd, pollEvents, bListening, hWnd};
}

void CSocketNotifier::Unwatch(uint64_t nId)
{
    // Once the entry is gone the thread no longer touches the descriptor (it reads one only under
    // the lock and with its entry), and once it left the epoll set nothing reports it: the caller
    // may close it at once.
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(nId);
    if (it == m_entries.end())
        return;
    if (m_epollFd >= 0)
        epoll_ctl(m_epollFd, EPOLL_CTL_DEL, it->second.fd, nullptr);
    m_entries.erase(it);
}

void CSocketNotifier::Run()
{
    constexpr int kBatch = 32;
    epoll_event events[kBatch];
    for (;;)
    {
        int ready = epoll_wait(m_epollFd, events, kBatch, -1);
        if (ready < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < ready; ++i)
        {
            const uint64_t id = events[i].data.u64;
            if (id == kWakeKey)
            {
                uint64_t count;
                ssize_t n = read(m_wakeFd, &count, sizeof count);
                (void)n;
                continue;
            }
            long lEvents = 0;
            int nError = 0;
            HWND hWnd = nullptr;
            {
                // The owner closes a descriptor only after Unwatch, which needs this lock: while
                // the entry is here, the descriptor is the one that was armed.
                std::lock_guard<std::mutex> lock(m_mutex);
                auto it = m_entries.find(id);
                if (it == m_entries.end())
                    continue;
                const CEntry entry = it->second;
                // One readiness per Watch: the descriptor stays in the set, disarmed, until its
                // owner watches it again.
                m_entries.erase(it);
                hWnd = entry.hWnd;
                lEvents = SocketReadinessEvents(entry.fd, entry.pollEvents, entry.bListening,
                                                events[i].events, nError);
            }
            MessageRouting::Post(hWnd, WM_SOCKET_NOTIFY, static_cast<WPARAM>(id),
                                 static_cast<LPARAM>(lEvents) | (static_cast<LPARAM>(nError) << 16));
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bStop)
            break;
    }
}
