// Learning, on the GUI thread, that a program this process started has ended: the program is
// reaped (so it never stays behind as a zombie) and the callback gets its exit status. The watch
// waits on the kernel's process descriptor, so nothing polls while the program runs.
#pragma once

#include <QObject>

#include <functional>
#include <sys/types.h>

namespace ChildWatch
{
// Watches a program started with Process::SpawnOwned. The callback runs once, on the GUI thread,
// with the exit status of Process::TryReap; nothing runs when context is destroyed first.
void Watch(pid_t pid, QObject* context, std::function<void(int exitStatus)> ended = {});
} // namespace ChildWatch
