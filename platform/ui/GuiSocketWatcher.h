// The GUI thread's socket watcher: the Qt event loop watches the sockets the GUI thread owns and
// runs their notifications itself, so a readiness costs neither a second thread's wake-up nor a
// posted message.
//
// Each watched socket has one read notifier. A watch is one-shot as the socket classes expect:
// after a readiness the notifier stays quiet until the socket is watched again, which it usually
// is before its notification returns, so the notifier is left on and re-arming costs nothing. A
// notifier that fires while its socket is not watched (in an event loop that a notification runs)
// is switched off until the next watch. Watches that the Qt loop cannot serve go to the notifier
// thread: one made from another thread, and one for the end of a stream without reads (a read
// notifier would fire for every unread byte).
//
// A socket with a read pause (CAsyncSocket::SetReadPause) has its notifier switched off for the
// pause after each notification that read: under a steady stream the GUI thread then wakes once
// a pause for all that arrived meanwhile, instead of once for every few messages.
#pragma once

#include "SocketWatcher.h"

#include <memory>

class QObject;

// Installs a watcher for the calling thread, the GUI thread; its notifiers are children of
// pParent. Returns it for RemoveGuiSocketWatcher.
std::shared_ptr<ISocketWatcher> InstallGuiSocketWatcher(QObject* pParent);
// Removes the thread's watcher: it takes no more watches and forgets the ones it has. Call on the
// GUI thread before pParent goes.
void RemoveGuiSocketWatcher(const std::shared_ptr<ISocketWatcher>& pWatcher);
