// Window messages between the shared library's chat window, pop-up, log e-mailing and sound, and
// the windows of the programs that use them.
#pragma once

#include "WinTypes.h"

// Sent by a chat window to its owner when the user closes it; wParam the partner id.
constexpr UINT WM_APP_CHAT_DONE = WM_APP + 1029;
// Posted by a sound pipe to its window when a playback has opened the device, and when the device
// has closed after the playback.
constexpr UINT WM_APP_SOUND_PLAYING_BEGIN = WM_APP + 1042;
constexpr UINT WM_APP_SOUND_PLAYING_END = WM_APP + 1043;
// Posted by a sound pipe to its window when playing or recording failed on a sound thread; wParam
// 0 for playing, 1 for recording. CPipe::GetLastErrorMessage has the text.
constexpr UINT WM_APP_SOUND_ERROR = WM_APP + 1062;
// Posted by a taskbar pop-up to the window that created it on a click; wParam 1 for a call
// notification, else 0.
constexpr UINT WM_TASKBAR_NOTIFIER_CLICKED = WM_USER + 123;
// Posted by the log e-mailing worker to its dialog when the archive is closed.
constexpr UINT WM_APP_FINISHED_ZIPPING_FILES = WM_APP + 36;
// Posted by the mail hand-over worker to the log e-mailing dialog; wParam 1 when the mail program
// took the mail.
constexpr UINT WM_APP_MAIL_HANDED_OVER = WM_APP + 37;
