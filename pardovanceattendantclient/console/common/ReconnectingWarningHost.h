// What the reconnecting-to-server warning tells the console. The warning calls it from its
// handlers; the console's side queues each call that changes something to run once the handler
// has returned.
#pragma once

#include <string>

// The connection settings the warning shows and lets the operator correct.
struct SReconnectLogin
{
    std::string extension;
    std::string password;
    bool savePassword = false;
    std::string server;
    int port = 0;
};

class IReconnectingWarningHost
{
public:
    virtual ~IReconnectingWarningHost() = default;
    // The stored connection settings, as the console read them when the warning opened.
    virtual SReconnectLogin GetStoredLogin() = 0;
    // The operator's corrections, kept in the console's settings before a reconnection or the exit.
    virtual void StoreLogin(const SReconnectLogin& login) = 0;
    // "Cancel" pauses the attempts (false), "Reconnect" resumes them (true).
    virtual void SetReconnecting(bool reconnect) = 0;
    // "Exit": the console closes.
    virtual void ExitConsole() = 0;
};
