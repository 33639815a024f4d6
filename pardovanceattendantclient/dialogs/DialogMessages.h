// The private window messages that the console's dialogs post or send to the main window, and
// those the main window posts to the dialogs.
#pragma once

#include "QwdNotifyMessages.h"
#include "WinTypes.h"

// To the main window.
constexpr UINT WM_APP_CALL_ON_EXIT = WM_APP + 1009;
