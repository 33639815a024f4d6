/*
 * Turns SIGTERM and SIGINT into callback calls on an ordinary thread: the handler only writes the
 * signal number to a pipe, and the thread blocked reading it runs the callback.
 */
#include "StopSignalWatcher.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
std::atomic<int> g_signalPipe{-1};
struct sigaction g_previousTerm;
struct sigaction g_previousInt;

void OnStopSignal(int signal)
{
    // The interrupted code may still need its errno, which write can change.
    int saved = errno;
    int fd = g_signalPipe.load();
    if (fd >= 0)
    {
        unsigned char byte = static_cast<unsigned char>(signal);
        (void)!write(fd, &byte, 1);
    }
    errno = saved;
}
} // namespace

CStopSignalWatcher::CStopSignalWatcher(std::function<void(int)> onSignal) : m_onSignal(std::move(onSignal))
{
    int fds[2];
    // While one watcher is active, a second one installs nothing.
    if (g_signalPipe.load() >= 0 || pipe2(fds, O_CLOEXEC) != 0)
        return;
    m_readFd = fds[0];
    m_writeFd = fds[1];
    m_thread = std::thread(&CStopSignalWatcher::WatchLoop, this);
    // Set before the handlers are installed, so the first signal finds the pipe.
    g_signalPipe.store(m_writeFd);

    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, &g_previousTerm);
    sigaction(SIGINT, &action, &g_previousInt);
    m_bActive = true;
}

CStopSignalWatcher::~CStopSignalWatcher()
{
    if (m_bActive)
    {
        sigaction(SIGTERM, &g_previousTerm, nullptr);
        sigaction(SIGINT, &g_previousInt, nullptr);
        g_signalPipe.store(-1);
    }
    if (m_writeFd >= 0)
    {
        unsigned char quit = 0;
        (void)!write(m_writeFd, &quit, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    // Closed only after the join, because the thread reads this descriptor until it ends.
    if (m_readFd >= 0)
        close(m_readFd);
    if (m_writeFd >= 0)
        close(m_writeFd);
}

void CStopSignalWatcher::WatchLoop()
{
    for (;;)
    {
        unsigned char byte = 0;
        ssize_t n = read(m_readFd, &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        // SIGTERM arrives as 15 and goes to the callback; 0, no signal's number, is the
        // destructor's request to quit.
        if (n <= 0 || byte == 0)
            return;
        if (m_onSignal)
            m_onSignal(byte);
    }
}
