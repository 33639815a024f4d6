// What the console server asks of whoever runs it for the server administration that consoles
// request: making and ending the PBX connection, the automatic reconnection, and whether the PBX
// made this manager a proxy. The program's service implements it; the console server does without
// it when it is not given one (the requests are then not carried out).
#pragma once

#include "PbxAddress.h"

#include <cstdint>
#include <functional>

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

    // What became of a request to change the PBX connection. Such requests are paced, so that an
    // administrator who asks again and again remakes the link at most once in a spacing.
    enum class ERequestAnswer
    {
        Taken,   // its work is queued
        Joined,  // a change under way, or the state the link is in, answers it: nothing more is done
        Refused, // not carried out: asked too soon after the last one, or nothing could queue it
    };

    // Makes the PBX connection with the PBX at `address`, announced to the consoles; queued,
    // returns at once. `address` is one that can be valid. `apply` is what the request changes (it
    // sets the configuration's PBX address to `address`): run only when the request is taken,
    // before its work is queued, so that a refused or joined request changes nothing and a taken one
    // dials what it named.
    //   Taken    a connection is queued; when the link is made, being made or being tried again
    //            with another address, it is first taken down and then made with this one.
    //   Joined   the link is made or being made with this same address, or a connection to it is
    //            under way: nothing is done.
    //   Refused  asked for too soon after the last connection taken, a connection to another
    //            address is under way, or nothing could queue it. One refused for its pace sets
    //            nWaitMs to how long until a connection may be asked for again (left alone
    //            otherwise).
    virtual ERequestAnswer Connect(const CPbxAddress& address, const std::function<void()>& apply,
                                   int64_t& nWaitMs) = 0;
    // Ends the PBX connection at a console's request (the closing reason CR_DISCONNECT_REQUESTED);
    // queued, returns at once.
    virtual ERequestAnswer Disconnect() = 0;
    // Cancels the running attempts to reach the PBX again.
    virtual ERequestAnswer CancelReconnect() = 0;
    virtual EReconnect GetReconnect() = 0;
};
