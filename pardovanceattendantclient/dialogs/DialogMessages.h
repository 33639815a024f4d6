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
constexpr UINT WM_APP_SET_RECONNECTING = WM_APP + 1030; // wParam 1: reconnect, 0: stop trying
