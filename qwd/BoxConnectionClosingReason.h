// Why the Communications Manager lost or refused its PBX link, and the text the console shows.
#pragma once

#include "CString.h"
#include "WinTypes.h"

enum BoxConnectionClosingReason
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

// The text for the reason: reason 1 names the PBX address, reason 13 the other Communications
// Manager's address and port; a reason without a text of its own gives the string defaultId of the
// library's string table, unformatted. The PBX port is not used in any text.
extern "C" CString BoxConnectionClosingReasonToMsg(BoxConnectionClosingReason reason, UINT defaultId,
                                                   const CString& pbxAddress, int pbxPort,
                                                   const CString& otherAddress, int otherPort);
