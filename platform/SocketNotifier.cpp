#include "SocketNotifier.h"

#include "Socket.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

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
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

void CSocketNotifier::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
        m_entries.clear();
    }
    m_cv.notify_all();
    Wake();
    if (m_thread.joinable())
        m_thread.join();
}

void CSocketNotifier::Wake()
{
    if (m_wakeFd < 0)
        return;
    uint64_t one = 1;
    ssize_t n = write(m_wakeFd, &one, sizeof one);
    (void)n;
}

void CSocketNotifier::StartLocked()
{
    if (m_bStarted || m_bStop)
        return;
    m_bStarted = true;
    m_thread = std::thread([this] { Run(); });
}

void CSocketNotifier::Watch(uint64_t nId, int fd, short pollEvents, bool bListening, HWND hWnd)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bStop)
            return;
        StartLocked();
        m_entries[nId] = CEntry{fd, pollEvents, bListening, hWnd};
    }
    Wake();
}

void CSocketNotifier::Unwatch(uint64_t nId)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_entries.erase(nId) == 0)
        return;
    if (!m_bStarted || m_bStop || std::this_thread::get_id() == m_thread.get_id())
        return;
    uint64_t generation = ++m_nGeneration;
    lock.unlock();
    Wake();
    lock.lock();
    m_cv.wait(lock, [&] { return m_nSeenGeneration >= generation || m_bStop; });
}

void CSocketNotifier::Run()
{
    std::vector<pollfd> fds;
    std::vector<uint64_t> ids;
    for (;;)
    {
        fds.clear();
        ids.clear();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_bStop)
                break;
            m_nSeenGeneration = m_nGeneration;
            for (const auto& [id, entry] : m_entries)
            {
                fds.push_back(pollfd{entry.fd, entry.pollEvents, 0});
                ids.push_back(id);
            }
        }
        m_cv.notify_all();
        fds.push_back(pollfd{m_wakeFd, POLLIN, 0});

        int ready = poll(fds.data(), fds.size(), -1);
        if (ready < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds.back().revents & POLLIN)
        {
            uint64_t count;
            ssize_t n = read(m_wakeFd, &count, sizeof count);
            (void)n;
        }
        for (size_t i = 0; i + 1 < fds.size(); ++i)
        {
            short revents = fds[i].revents;
            if (revents == 0 || (revents & POLLNVAL))
                continue;
            long lEvents = 0;
            int nError = 0;
            HWND hWnd = nullptr;
            {
                // The owner closes a descriptor only after Unwatch, which needs this lock: while
                // the entry is here, the descriptor is the one that was polled.
                std::lock_guard<std::mutex> lock(m_mutex);
                auto it = m_entries.find(ids[i]);
                if (it == m_entries.end() || it->second.fd != fds[i].fd)
                    continue;
                CEntry entry = it->second;
                m_entries.erase(it);
                hWnd = entry.hWnd;
                int waiting = 0;
                if (!entry.bListening && ioctl(entry.fd, FIONREAD, &waiting) != 0)
                    waiting = 0;
                if (revents & POLLERR)
                {
                    socklen_t len = sizeof nError;
                    if (getsockopt(entry.fd, SOL_SOCKET, SO_ERROR, &nError, &len) != 0)
                        nError = errno;
                    lEvents |= SOCKET_NOTIFY_END;
                }
                // The end of the stream is reported once the bytes before it have been read (or
                // at once when nobody reads them).
                if (!entry.bListening && (revents & (POLLRDHUP | POLLHUP)) &&
                    (!(entry.pollEvents & POLLIN) || waiting == 0))
                    lEvents |= FD_CLOSE | SOCKET_NOTIFY_END;
                if (revents & (POLLIN | POLLERR | POLLHUP))
                    lEvents |= entry.bListening ? FD_ACCEPT : FD_READ;
            }
            MessageRouting::Post(hWnd, WM_SOCKET_NOTIFY, static_cast<WPARAM>(ids[i]),
                                 static_cast<LPARAM>(lEvents) | (static_cast<LPARAM>(nError) << 16));
        }
    }
    m_cv.notify_all();
}
