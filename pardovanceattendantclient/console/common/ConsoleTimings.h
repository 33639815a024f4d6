// The main window's timers: their ids and their periods. Every period is a member of
// CConsoleTimings so that tests and the demo can make the waits short; the defaults are the
// console's own.
#pragma once

#include "WinTypes.h"

// Window-timer ids of the main window.
enum EConsoleTimer : UINT
{
    TIMER_BLINK = 2,                // blink step of the ringing and holding queues
    TIMER_CALL_DURATIONS = 3,       // duration column of the own calls
    TIMER_POPUP_CLEANUP = 5,        // releases a closed pop-up
    TIMER_CONFIRM_CONFERENCE = 6,   // one-shot
    TIMER_OPTIONS_REPLY = 7,        // wizard mode: options reply time-out
    TIMER_RECONNECT = 8,            // a reconnection cycle
    TIMER_JOIN_REPLY = 9,           // one-shot, the reply to UserJoin
    TIMER_CALL_TIME_PRUNE = 10,     // drops call-time records of ended calls
    TIMER_PARSE_CALLS_ON_HOLD = 11, // hold-queue sweep of the own calls
    TIMER_HIDE_SPLASH = 12,         // one-shot
    TIMER_RELOAD_AFTER_CHANGE = 13, // one-shot: reload a while after the PBX configuration changed
    TIMER_HOLD_FLASH_RESTORE = 14,  // one-shot: held lines go back to their held image
    TIMER_LOGIN_WATCH = 15,         // from a log-in request to its answer: the link is still open
};

struct CConsoleTimings
{
    UINT blinkMs = 500;
    UINT callDurationsMs = 200;
    UINT pingMs = 5000;
    UINT popupCleanupMs = 5;
    UINT confirmConferenceMs = 250;
    UINT optionsReplyMs = 5000;
    UINT reconnectMs = 3000;
    UINT joinReplyMs = 10000;
    UINT callTimePruneMs = 4000;
    UINT parseCallsOnHoldMs = 2000;
    UINT hideSplashMs = 3000;
    UINT reloadAfterChangeMs = 1000;
    UINT holdFlashRestoreMs = 300;
    UINT loginWatchMs = 1000;
    // How long a dragged call rests on a tab button before that tab comes into view (a drag that
    // only passes over the buttons on its way to an extension switches nothing).
    UINT tabDragHoverMs = 400;
    // How long stopping a dialog thread waits for its window to close.
    DWORD threadStopWaitMs = 2000;
};
