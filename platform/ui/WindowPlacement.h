// Where a window opens: over the window it belongs to, as the person expects.
//
// Every dialog of the program (a message box, a modal or modeless dialog, a window of a UI thread)
// opens centred over the window it stands over, on that window's screen and inside the screen's
// work area, unless it placed itself. CDialog applies this to every showing, so each kind of window
// takes the same road.
#pragma once

class QWidget;

// The window a new window stands over: the given window (its top-level window) while that is on
// screen; otherwise the window the person works in, a modal one first; null when there is none. A
// hidden window (the administrator build's main window, a console kept in the notification area)
// would put the new window beside what the person sees.
QWidget* WindowToStandOver(QWidget* preferred);

// Moves the top-level window so that its frame is centred on the frame of the other window, kept
// inside the work area of the other window's screen. Before the window manager has framed the
// window, its frame is taken to have the other window's borders.
void PlaceOver(QWidget* window, QWidget* over);
