// What the PBX link calls of whoever runs its connections: the connection work (queued, each call
// returns at once), the console port and the events on which the connection sequence waits. The
// link's state and the proxy values are not among them: they come with IBoxLinkState.
#pragma once

#include "Sync.h"

// The waits of the connection sequence.
enum EConnectionEvent
{
    EV_FIRMWARE_VERSION_RECEIVED, // m_evFirmwareVersionReceived
    EV_STATUSES_INITIALISED,      // m_evStatusesInitialised
    EV_PBX_CONFIG_RECEIVED,       // m_evPBXConfigReceived
    EV_AC_REPLY_RECEIVED,         // m_evACReplyReceived
};

class IBoxLinkService
{
public:
    virtual ~IBoxLinkService() = default;

    // Connection work, queued; each returns at once.
    virtual void MarkAutoReconnect(bool bAutoReconnect) = 0;
    virtual void AsyncUninitializeServer() = 0;
    virtual void AsyncInitializeServer(bool bAnnounce) = 0;
    virtual void PostConfigurationChanged(int retryCount) = 0;

    // The TCP port on which the consoles are served. May throw (std::exception) when the
    // configuration cannot be read.
    virtual int GetServerPort() = 0;

    // The event of that wait; null when there is none.
    virtual CEvent* GetConnectionEvent(EConnectionEvent which) = 0;
};
