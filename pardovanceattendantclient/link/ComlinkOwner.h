// What the console protocol layer needs of the console main window that owns it.
#pragma once

#include "MessageRouting.h"
#include "WinTypes.h"

// Sent (not posted) to the owner's window for every server message the layer hands on: wParam 0,
// lParam the address of the received CQWDMessage, valid only during the call.
constexpr UINT WM_APP_SERVER_MESSAGE = WM_APP + 1001;
// The owner's handler that takes over the initial load; the layer calls it directly.
constexpr UINT WM_APP_LOAD_INITIAL_DATA = WM_APP + 1002;

class CSiteDirectory;

class IComlinkOwner
{
public:
    virtual ~IComlinkOwner() = default;
    // The window that receives WM_APP_SERVER_MESSAGE.
    virtual HWND GetServerMessageWindow() const = 0;
    // Whether the main window has taken over the initial load (which opens the gate).
    virtual bool IsInitialLoadFinished() const = 0;
    // The owner's table of the site, which the layer hands each load and status record it reads.
    virtual CSiteDirectory& GetSiteDirectory() = 0;
    // Takes over the initial load: reads the directory, sorts it and marks the load finished.
    virtual LRESULT LoadInitialDataFromComlink(WPARAM wParam, LPARAM lParam) = 0;
};
