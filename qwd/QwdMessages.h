// Window messages of the shared library's windows.
#pragma once

#include "WinTypes.h"

// Posted by the console to the client-update thread, wParam the index of the packet received;
// forwarded by the thread to its window.
constexpr UINT WM_APP_NEW_PACKET_RECEIVED = WM_APP + 1034;
// Posted by the login dialog to itself to sign in automatically.
constexpr UINT WM_APP_AUTH_SIGNIN_AUTOMATICALLY = WM_APP + 1044;
// Posted by the server search's worker to its window when the browse has ended.
constexpr UINT WM_APP_DISCOVERY_FINISHED = WM_APP + 1120;
