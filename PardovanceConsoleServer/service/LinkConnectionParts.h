// What the PBX connection sequence (CLinkConnection) is handed by whoever composes it, each through
// a small interface: where the PBX is, a thread to run its work on, and the console server it
// tells of the link. The site state comes as the link's own interface (ISiteStateLink). The service
// is all three in the program; tests hand doubles.
#pragma once

#include "CString.h"
#include "ConsoleConnectionNotices.h"
#include "Sync.h"
#include "WinTypes.h"

#include <functional>
#include <memory>

// Where the PBX is and where the consoles are served, read from the configuration each time.
class ILinkConfiguration
{
public:
    virtual ~ILinkConfiguration() = default;
    virtual CString GetHostIP() = 0;
    virtual int GetPort() = 0;
    // May throw (std::exception) when the configuration cannot be read.
    virtual int GetServerPort() = 0;
};

// The thread that runs the connection work (the APC thread): each piece of work is queued there and
// runs after those queued before it.
class ILinkWorkQueue
{
public:
    virtual ~ILinkWorkQueue() = default;
    // Queues a call on the thread; false when there is no thread, it has ended, or it has too much
    // work waiting. `what` names the work ("InitializeServerAPC(1)" and so on) for whoever records it.
    virtual bool QueueLinkWork(const char* what, CApcQueue::Apc call) = 0;
    // Queues the call on the thread once delayMs have passed; one such call waits at a time, and a
    // later one replaces it. False when there is no thread.
    virtual bool QueueLinkWorkAfter(DWORD delayMs, CApcQueue::Apc call) = 0;
    // Drops the call that waits for its time, if any.
    virtual void CancelLinkWorkAfter() = 0;
};

// The console server as the connection sequence reaches it.
class ILinkConsoles
{
public:
    virtual ~ILinkConsoles() = default;
    // Runs the call with the console server's notices while nobody can destroy the server; false
    // (and no call) when there is no console server.
    virtual bool WithNotices(const std::function<void(IConsoleConnectionNotices&)>& call) = 0;
    // The end of the final teardown: tells the consoles that the server shuts down and destroys it.
    virtual void EndConsoleServer() = 0;
};

// The spacing of the attempts to reach the PBX again: the first retry after firstMs, each next one
// after twice the previous, at most longestMs. Once the announced reconnection has ended, the
// attempts go on every longestMs until one succeeds or the reconnection is cancelled.
//
// A link proves itself by holding provenMs after the connection sequence took it for up (the time
// a session takes to send its first keep-alive). One lost before that, or during the sequence, is a
// failed attempt like a refused one: the next waits its spacing, which grows on across such losses
// and starts again from firstMs only once a link has proven itself. Only the loss of a proven link
// is made good at once.
struct CReconnectSpacing
{
    DWORD firstMs = 5000;
    DWORD longestMs = 60000;
    DWORD provenMs = 20000;
};
