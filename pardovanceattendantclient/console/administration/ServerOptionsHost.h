// What the server-options model needs of its owner, the console's server administration, which
// keeps the options text last received from the Communications Manager and sends saved options back.
#pragma once

#include "CString.h"

class IServerOptionsHost
{
public:
    virtual ~IServerOptionsHost() = default;
    // A copy of the options text of the last ServerOptionsReply; empty before any reply.
    virtual CString GetServerOptionsString() = 0;
    // Whether the Communications Manager reports its PBX link as connected.
    virtual bool IsServerConnected() = 0;
    // Builds the options text from the model's received values and sends ServerOptionsToSave.
    virtual void SendServerSettings() = 0;
};
