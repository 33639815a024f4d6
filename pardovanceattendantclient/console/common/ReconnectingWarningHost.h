// What the reconnecting-to-server warning tells the console. The warning calls it on its own
// thread; the console's side queues each call onto the console's thread.
#pragma once

class IReconnectingWarningHost
{
public:
    virtual ~IReconnectingWarningHost() = default;
    // "Cancel" pauses the attempts (false), "Reconnect" resumes them (true).
    virtual void SetReconnecting(bool reconnect) = 0;
    // "Exit": the console closes.
    virtual void ExitConsole() = 0;
};
