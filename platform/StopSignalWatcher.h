// Turns SIGTERM and SIGINT into a call of an ordinary function on a thread of the watcher's own.
// The signal handler only writes the signal number into a pipe (the one thing a handler may
// safely do); the watcher thread reads it and runs the function, which may take locks, log and
// signal events. One watcher exists at a time; destroying it puts the previous handlers back and
// joins its thread.
#pragma once

#include <functional>
#include <thread>

class CStopSignalWatcher
{
public:
    explicit CStopSignalWatcher(std::function<void(int signal)> onSignal);
    ~CStopSignalWatcher();
    CStopSignalWatcher(const CStopSignalWatcher&) = delete;
    CStopSignalWatcher& operator=(const CStopSignalWatcher&) = delete;

    // False when the pipe or the handlers could not be set up (the signals then keep their
    // previous handling).
    bool IsActive() const { return m_bActive; }

private:
    void WatchLoop();

    std::function<void(int)> m_onSignal;
    int m_readFd = -1;
    int m_writeFd = -1;
    bool m_bActive = false;
    std::thread m_thread;
};
