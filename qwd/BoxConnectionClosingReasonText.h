// The text the console shows for why the Communications Manager lost or refused its PBX link (the
// reasons themselves are the protocol's, BoxConnectionClosingReason.h).
#pragma once

#include "BoxConnectionClosingReason.h"
#include "CString.h"
#include "WinTypes.h"

// The text for the reason: reason 1 names the PBX address, reason 13 the other Communications
// Manager's address and port; a reason without a text of its own gives the string defaultId of the
// library's string table, unformatted. The PBX port is not used in any text.
extern "C" CString BoxConnectionClosingReasonToMsg(BoxConnectionClosingReason reason, UINT defaultId,
                                                   const CString& pbxAddress, int pbxPort,
                                                   const CString& otherAddress, int otherPort);
