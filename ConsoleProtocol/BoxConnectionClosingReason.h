// Why the link to the PBX was lost or refused. Sent to consoles as a 32-bit integer; consoles show
// a text for each value (BoxConnectionClosingReasonToMsg of the shared library), so the numbers
// never change.
#pragma once

#include <cstdint>

enum BoxConnectionClosingReason : int32_t
{
    CR_NOT_CONNECTED = 0,
    CR_INCORRECT_IP_OR_PORT = 1,
    CR_INCORRECT_FW_VERSION = 3,
    CR_PING_FAILED = 4,
    CR_SOCKET_COMMUNICATION_ERROR = 5,
    CR_DISCONNECT_REQUESTED = 6,
    CR_NO_FW_VERSION_REPLY = 7,
    CR_NO_PBX_CONFIG_REPLY = 9,
    CR_NO_CONNECTION_NEGOTIATION_REPLY = 10,
    CR_PROXY_NOT_SUPPORTED = 13,
};

// "CR_PING_FAILED" and so on; "BoxConnectionClosingReason(n)" for a value no name has.
const char* BoxConnectionClosingReasonName(int32_t reason);
