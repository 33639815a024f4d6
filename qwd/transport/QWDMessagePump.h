// The socket notifications of a CQWDClient reach the thread that opened the connection as
// messages queued for that thread, unless the thread watches its sockets from its own event loop
// (the GUI thread does). Such a thread runs them with QWDPumpMessages; a thread that sits in another
// event loop installs a wake hook and pumps from that loop when it is called.
#pragma once

#include "QWDExport.h"
#include "WinTypes.h"

// Runs every message of this library waiting for the calling thread, after waiting at most
// dwWaitMs for the first one. Returns the number run.
QWD_API int QWDPumpMessages(DWORD dwWaitMs);

// pfnWake(pContext) is called, on the posting thread, whenever this library queues a message for
// the calling thread; null removes the hook. The hook must return at once (typically it asks the
// thread's event loop to call QWDPumpMessages(0)).
QWD_API void QWDSetMessageWakeHook(void (*pfnWake)(void* pContext), void* pContext);
