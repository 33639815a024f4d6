// The private window messages that the console's dialogs post or send to the main window, and
// those the main window posts to the dialogs.
#pragma once

#include "QwdNotifyMessages.h"
#include "WinTypes.h"

// To the main window.
constexpr UINT WM_APP_CALL_ON_EXIT = WM_APP + 1009;
constexpr UINT WM_APP_SEND_FLASH = WM_APP + 1020;       // wParam: the digit
constexpr UINT WM_APP_DO_HANGUP = WM_APP + 1036;
constexpr UINT WM_APP_DO_FLASH5 = WM_APP + 1037;
// WM_APP_CONVERSATION_SOUND_NOTIFIER and its _STOP (wParam: a CMessageString* path, or 0 for the
// configured sound) are the shared library's (QwdNotifyMessages.h).
constexpr UINT WM_APP_NEW_CALL_SOUND_NOTIFIER = WM_APP + 1040;
constexpr UINT WM_APP_NEW_CALL_SOUND_NOTIFIER_STOP = WM_APP + 1041;
// Transfer results: wParam the target as a CMessageString*, lParam the call's party (held, parked).
constexpr UINT WM_APP_TRANSFER_HELD = WM_APP + 1050;
constexpr UINT WM_APP_TRANSFER_PARKED = WM_APP + 1051;
constexpr UINT WM_APP_TRANSFER_BLIND = WM_APP + 1052;
constexpr UINT WM_APP_TRANSFER_CANCEL = WM_APP + 1053;
constexpr UINT WM_APP_TRANSFER_SCREENED = WM_APP + 1054;

// To the option pages of the console preferences and the call-log window.
constexpr UINT WM_APP_SOUND_PLAY_FAILED = WM_APP + 1048;
constexpr UINT WM_APP_UPDATE_CALL_LOGS_LOOK = WM_APP + 1055;
constexpr UINT WM_APP_CALL_LOGS_CHANGED = WM_APP + 1056;
// The compaction dialog's own messages.
constexpr UINT WM_APP_START_COMPACTING = WM_APP + 1058;
constexpr UINT WM_APP_COMPACTING_DONE = WM_APP + 1059;
