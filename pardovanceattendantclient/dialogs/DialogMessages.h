// The private window messages that the console's dialogs post or send to the main window and to
// the Communications Manager option pages, and those the main window posts to the dialogs.
#pragma once

#include "QwdNotifyMessages.h"
#include "WinTypes.h"

// To the Communications Manager option pages (posted by the main window's dispatch).
constexpr UINT WM_APP_CONNECTION_TRANSITION_ENDED = WM_APP + 1005;
constexpr UINT WM_APP_CONNECTION_FAILED = WM_APP + 1007;
constexpr UINT WM_APP_CONNECTED_USERS_CHANGED = WM_APP + 1008;
constexpr UINT WM_APP_DISCONNECT_WARNING_DIALOG_CLOSED = WM_APP + 1011; // wParam 1: aborted
constexpr UINT WM_APP_WIZARD_MODE_SERVER_DISCONNECTED = WM_APP + 1015;
constexpr UINT WM_APP_OPTIONS_VALIDATION_ERROR = WM_APP + 1016; // wParam: the error code
constexpr UINT WM_APP_SERVER_CONNECTION_EVENT = WM_APP + 1019;  // wParam: 1 reconnecting, 2 ended
constexpr UINT WM_APP_REFRESH_OPTION_VALUES = WM_APP + 1028;

// To the main window.
constexpr UINT WM_APP_CALL_ON_EXIT = WM_APP + 1009;
constexpr UINT WM_APP_SEND_DISCONNECT_SERVER = WM_APP + 1010;
constexpr UINT WM_APP_SEND_DISCONNECT_SERVER_WARNING = WM_APP + 1012; // wParam: seconds
constexpr UINT WM_APP_SEND_DISCONNECT_SERVER_WARNING_ABORTED = WM_APP + 1013;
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
