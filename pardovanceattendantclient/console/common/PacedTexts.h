// What a console tells its user when the Communications Manager held something of theirs back for
// its pace or for a timed disconnection: what happened and when to try again, in plain words.
#pragma once

#include "CString.h"

// The login was refused; the reason as the server gives it (ConsoleProtocol::EJoinDeniedReason),
// the seconds until it may be tried again.
CString JoinDeniedText(int reason, int seconds);
// An administrator's Connect was refused for its pace.
CString ConnectPacedText(int seconds);
