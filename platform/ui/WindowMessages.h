// Windows on the GUI thread in the platform layer's message routing.
//
// A window registers a window procedure on the GUI thread and gets a handle of the message
// routing (MessageRouting.h): PostMessage and SendMessage reach the procedure from any thread, and
// the GUI thread runs them from the Qt event loop, which the routing wakes whenever a message is
// queued for it. A quit message posted on the GUI thread (PostQuitMessage) ends the Qt event loop
// with its exit code. Handles are never reused: posting to a window that has gone fails.
#pragma once

#include "MessageRouting.h"
#include "UiTypes.h"

#include <functional>

using WindowProcedure = std::function<LRESULT(UINT message, WPARAM wParam, LPARAM lParam)>;

// Registers a window procedure run on the GUI thread. Call on the GUI thread, with a Qt
// application in place.
HWND RegisterGuiWindow(WindowProcedure procedure);
// Removes the window: later messages to its handle fail, queued ones are dropped.
void UnregisterGuiWindow(HWND hWnd);

// Replaces what a quit message on the GUI thread does (by default the Qt event loop ends with the
// exit code); tests record it instead. An empty handler restores the default.
void SetQuitMessageHandler(std::function<void(int exitCode)> handler);

// True on the thread that runs the Qt application's event loop.
bool IsGuiThread();
