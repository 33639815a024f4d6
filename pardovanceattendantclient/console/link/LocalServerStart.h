// The administrator build's way to the Communications Manager of this computer: its service is
// started when it is not running (through the service manager only, on an installed machine), a port that can be bound is chosen when the configured one
// cannot, and the built-in administrator login is read for the link to offer.
//
// Used by the console's link on the window's thread; the window is kept alive while a start is
// awaited.
#pragma once

#include "CString.h"
#include "MainWindowView.h"

#include <functional>

class CLocalServerStart
{
public:
    // How the administrator build sees and starts the local Communications Manager.
    struct ServiceControl
    {
        std::function<bool()> isServerRunning;      // its single-instance lock is held
        std::function<int()> getServiceState;       // 1 stopped .. 4 running, -1 unknown
        std::function<bool()> startService;         // true when the start was requested
        // Why the Communications Manager cannot be started here ("" when it can): an installed
        // machine starts it only through its service manager.
        std::function<CString()> whyNoStart;
        std::function<bool(int port)> isPortUsable; // the port can be bound
        UINT startWaitMs = 60000;                   // how long a start may take
    };
    // What the start asks of the link: whether the console is exiting, its exit (silent), and the
    // caption of its boxes.
    struct SHooks
    {
        std::function<bool()> isExiting;
        std::function<void()> exit;
        std::function<CString()> caption;
    };
    // Opens the link to the local Communications Manager on the port and keeps the login it will
    // offer; false when the connection cannot be made.
    using Connect = std::function<bool(int port, const CString& user, const CString& password)>;

    CLocalServerStart(IMainWindowView* view, SHooks hooks);
    void SetServiceControl(ServiceControl control) { m_control = std::move(control); }

    // Reaches the local Communications Manager (starting it when needed) and connects. True only
    // for a failure in quiet mode; otherwise a failure is told and the console exits.
    bool Reach(const Connect& connect, bool bQuiet);
    static bool IsPortUsable(int port);

private:
    void Tell(const CString& text);

    IMainWindowView* m_pView;
    SHooks m_hooks;
    ServiceControl m_control;
};
