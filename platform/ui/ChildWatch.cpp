/*
 * Tells a callback when a child process has ended, using the event loop of the calling thread.
 * Watch asks the kernel for a process descriptor, which becomes readable at the process's end, and
 * falls back to a repeating timer when that call fails. Both paths collect the status through
 * Process::TryReap and stop themselves before they run the callback. Their notifier or timer is a
 * child of the context, so destroying the context drops the watch without a callback.
 */
#include "ChildWatch.h"

#include "Process.h"

#include <QSocketNotifier>
#include <QTimer>

#include <memory>
#include <sys/syscall.h>
#include <unistd.h>

namespace ChildWatch
{
namespace
{
// Where the kernel has no process descriptors: a check four times a second.
constexpr int kPollMs = 250;

void Poll(pid_t pid, QObject* context, std::function<void(int)> ended)
{
    auto* timer = new QTimer(context);
    QObject::connect(timer, &QTimer::timeout, timer,
                     [timer, pid, ended = std::move(ended)]
                     {
                         int status = 0;
                         // Not reaped yet: the timer keeps running and the next tick tries again.
                         if (!Process::TryReap(pid, status))
                             return;
                         timer->stop();
                         timer->deleteLater();
                         if (ended)
                             ended(status);
                     });
    timer->start(kPollMs);
}
} // namespace

void Watch(pid_t pid, QObject* context, std::function<void(int)> ended)
{
    // With nothing to watch or no context the call returns silently, and the callback never runs.
    if (pid <= 0 || !context)
        return;
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
    {
        Poll(pid, context, std::move(ended));
        return;
    }
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, context);
    // The descriptor goes with the notifier, whichever ends first: the program or the context.
    QObject::connect(notifier, &QObject::destroyed, [fd] { ::close(fd); });
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [notifier, pid, ended = std::move(ended)]
                     {
                         int status = 0;
                         if (!Process::TryReap(pid, status))
                             return;
                         // Deletion is deferred because this code runs inside the notifier's own
                         // signal; disabling it first prevents further activations until then.
                         notifier->setEnabled(false);
                         notifier->deleteLater();
                         if (ended)
                             ended(status);
                     });
}
} // namespace ChildWatch
