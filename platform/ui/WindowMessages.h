// Window handles and window messages for windows on the GUI thread.
//
// A window registers a window procedure and gets a handle; PostMessage and SendMessage reach that
// procedure on the GUI thread through the Qt event loop, from any thread. A handle is never reused:
// posting to a window that has been destroyed fails instead of reaching freed memory.
#pragma once

#include "UiTypes.h"

#include <functional>

typedef struct HWND__* HWND;

using WindowProcedure = std::function<LRESULT(UINT message, WPARAM wParam, LPARAM lParam)>;

// Registers a window procedure run on the GUI thread. Call on the GUI thread.
HWND RegisterGuiWindow(WindowProcedure procedure);
// Removes the window: later messages to its handle fail, queued ones are dropped.
void UnregisterGuiWindow(HWND hWnd);

BOOL IsWindow(HWND hWnd);
// Queues the message for the window's procedure; FALSE when the window does not exist.
BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// Runs the window's procedure and returns its result: at once on the GUI thread, else waits for
// the GUI thread to run it. 0 when the window does not exist.
LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// Asks the GUI thread's event loop to end with the exit code (queued, like a posted quit message).
void PostQuitMessage(int exitCode);
// Replaces what PostQuitMessage does (tests record the request instead of ending their loop);
// an empty handler restores the default.
void SetQuitMessageHandler(std::function<void(int exitCode)> handler);

// True on the thread that runs the Qt application's event loop.
bool IsGuiThread();
