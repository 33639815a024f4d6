// What the console server asks of whoever runs it for the server administration that consoles
// request: making and ending the PBX connection, the automatic reconnection, and whether the PBX
// made this manager a proxy. The program's service implements it; the console server does without
// it when it is not given one (the requests are then not carried out).
#pragma once

class IServerControl
{
public:
    virtual ~IServerControl() = default;

    // Where the attempts to reach the PBX again stand.
    enum class EReconnect
    {
        None,      // no attempt runs or waits
        Running,   // the service keeps trying to reach the PBX
        Cancelled, // a console cancelled the running attempts
    };

    // Makes the PBX connection again with the configuration's address and port, announced to the
    // consoles; queued, returns at once.
    virtual void Connect() = 0;
    // Ends the PBX connection at a console's request (the closing reason CR_DISCONNECT_REQUESTED);
    // queued, returns at once. False when it could not be queued.
    virtual bool Disconnect() = 0;
    // Cancels the running attempts to reach the PBX again.
    virtual void CancelReconnect() = 0;
    virtual EReconnect GetReconnect() = 0;
    // True while the PBX has made this manager a proxy of another one.
    virtual bool IsProxyMode() = 0;
};
