// The Communications Manager's one word about its link to the PBX. The service keeps the current
// value; the PBX link reads and changes it through IBoxLinkState.
#pragma once

#include <cstdint>

enum ServerConnectionState : int32_t
{
    STATE_UNKNOWN = -1,
    STATE_CONNECTED = 0,
    STATE_DISCONNECTED = 1,
    STATE_CONNECTING = 2,
    STATE_DISCONNECTING = 3,
    STATE_ACTING_AS_PROXY = 4,
};

// The element of the console message ServerConnectionEvent.
enum ServerConnectionEventCode : int32_t
{
    SERVER_RECONNECTING = 1,
    SERVER_RECONNECT_ENDED = 2,
};
