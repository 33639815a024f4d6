/*
 * Turns a closing reason into its constant's name, or into a text with the number when it has
 * none.
 */
#include "BoxConnectionClosingReason.h"

#include <string>

const char* BoxConnectionClosingReasonName(int32_t reason)
{
    switch (reason)
    {
    case CR_NOT_CONNECTED:
        return "CR_NOT_CONNECTED";
    case CR_INCORRECT_IP_OR_PORT:
        return "CR_INCORRECT_IP_OR_PORT";
    case CR_INCORRECT_FW_VERSION:
        return "CR_INCORRECT_FW_VERSION";
    case CR_PING_FAILED:
        return "CR_PING_FAILED";
    case CR_SOCKET_COMMUNICATION_ERROR:
        return "CR_SOCKET_COMMUNICATION_ERROR";
    case CR_DISCONNECT_REQUESTED:
        return "CR_DISCONNECT_REQUESTED";
    case CR_NO_FW_VERSION_REPLY:
        return "CR_NO_FW_VERSION_REPLY";
    case CR_NO_PBX_CONFIG_REPLY:
        return "CR_NO_PBX_CONFIG_REPLY";
    case CR_NO_CONNECTION_NEGOTIATION_REPLY:
        return "CR_NO_CONNECTION_NEGOTIATION_REPLY";
    case CR_PROXY_NOT_SUPPORTED:
        return "CR_PROXY_NOT_SUPPORTED";
    default:
        break;
    }
    // The returned pointer must outlive the call, hence a buffer per thread. Value 2 gives
    // "BoxConnectionClosingReason(2)"; the next unnamed value on the same thread overwrites it, so
    // copy the text to keep it.
    thread_local std::string text;
    text = "BoxConnectionClosingReason(" + std::to_string(reason) + ")";
    return text.c_str();
}
