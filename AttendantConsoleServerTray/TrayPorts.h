// What the tray monitor uses of the machine and of its window, behind small interfaces, so that
// its logic runs against fakes in tests and against the machine in the program
// (TraySystemPorts.h) and the notification area (CSystemTray).
#pragma once

#include "CString.h"
#include "WinTypes.h"

#include <ctime>

// Service states as GetServiceState gives them.
constexpr int SERVICE_STATE_UNKNOWN = -1;
constexpr int SERVICE_STATE_STOPPED = 1;
constexpr int SERVICE_STATE_START_PENDING = 2;
constexpr int SERVICE_STATE_STOP_PENDING = 3;
constexpr int SERVICE_STATE_RUNNING = 4;

class ITrayServiceControl
{
public:
    virtual ~ITrayServiceControl() = default;
    // 1 stopped, 2 start pending, 3 stop pending, 4 running; -1 when the service is not installed
    // or cannot be asked. Never waits.
    virtual int GetServiceState(const CString& serviceName) = 0;
    // Asks the service to start; true when the request was taken. Does not wait for it to run.
    virtual bool StartServiceByName(const CString& serviceName) = 0;
    // Asks the service to stop; true when the request was taken. Does not wait for it to end.
    virtual bool StopServiceByName(const CString& serviceName) = 0;
    // Why the service can be neither started nor stopped from here ("" when it can): an installed
    // machine without a service manager.
    virtual CString WhyNoServiceControl() { return CString(); }
};

class ITrayProcessTable
{
public:
    virtual ~ITrayProcessTable() = default;
    // Whether a process of that program runs, the name compared without regard to case. The
    // name is given with the ".exe" ending the programs of this system are known by elsewhere.
    virtual bool IsProcessRunning(const CString& exeName) = 0;
};

class ITrayProgramStarter
{
public:
    virtual ~ITrayProgramStarter() = default;
    // Starts the program without arguments and does not wait for it; true when it was started.
    virtual bool RunProgram(const CString& path) = 0;
    // Reaps the started programs that have ended (called by every state poll).
    virtual void ReapFinished() {}
};

class ITrayClock
{
public:
    virtual ~ITrayClock() = default;
    // Milliseconds since some fixed moment, wrapping around at 2^32.
    virtual DWORD GetTickCount() = 0;
    // The calendar time in seconds; local times are made from it with the process's time zone.
    virtual time_t Now() = 0;
};

// The window that holds the notification-area icon.
class ITrayIconWindow
{
public:
    virtual ~ITrayIconWindow() = default;
    // Prepares the hidden window and the icon's data with the icon and the first tooltip; the icon
    // is not shown yet.
    virtual void CreateIconWindow(int iconRes) = 0;
    // Shows the icon in the notification area; false when there is none that takes it.
    virtual bool AddIcon() = 0;
    virtual bool IsIconShown() const = 0;
    virtual void SetIcon(int iconRes) = 0;
    virtual void SetTip(const CString& tip) = 0;
    // Takes the icon out of the notification area.
    virtual void RemoveIcon() = 0;
    // The command that a double-click runs and that the menu shows as its default.
    virtual void SetDefaultMenuItem(UINT id, bool byPosition) = 0;
    // Tells the user that something asked for from the menu failed (a short note at the icon).
    virtual void ShowFailure(const CString& text) = 0;
};
