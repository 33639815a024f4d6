// The tray monitor program: one icon in the notification area for the Communications Manager
// service on this computer. It runs until Exit is chosen from the icon's menu or the session ends
// (SIGTERM or SIGINT).
//
//   HalvendrixConsoleCommunicationManagerTray [--help]
//   HalvendrixConsoleCommunicationManagerTray --show-crash-message <text>   (used after a crash)
//
// Any other command line is answered with a usage line (exit status 2); no display, no
// notification area or a tray monitor already running with one line on standard error (exit
// status 1).
#include "AttendantConsoleServerTrayApp.h"
#include "CACServerSysTray.h"
#include "CMessageBoxDialog.h"
#include "CommandLineHelp.h"
#include "CrashDump.h"
#include "GuiProgramStart.h"
#include "Logger.h"
#include "Process.h"
#include "StopSignalWatcher.h"
#include "TraySystemPorts.h"
#include "WindowMapProbe.h"

#include <QApplication>
#include <QMetaObject>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
// Used at both ends: main recognises it, and the command registered for a crash starts this
// program with it.
const char* const kCrashMessageSwitch = "--show-crash-message";
const char* const kProgram = "HalvendrixConsoleCommunicationManagerTray";
const char* const kHelp =
    "usage: HalvendrixConsoleCommunicationManagerTray [--help]\n"
    "\n"
    "The tray monitor: an icon in the desktop's notification area that shows the Communications\n"
    "Manager of this machine and its PBX link, starts and stops it, connects and disconnects the PBX,\n"
    "opens the administrator build (Configuration) and restarts the Communications Manager once a day\n"
    "and after a crash. It runs until Exit in its menu, SIGTERM or Ctrl-C, and logs to\n"
    "HalvendrixConsoleCommunicationManagerTray.log in <root>/opt/halvendrix/Logs when that folder is\n"
    "the account's, else in the account's own <state home>/halvendrix/Logs (~/.local/state).\n"
    "\n"
    "Environment:\n"
    "  HALVENDRIX_ROOT             the root every machine-wide path hangs off (default /)\n"
    "  HALVENDRIX_SERVICE_MANAGER  how the Communications Manager is started and stopped: systemd or\n"
    "                              pidfile (the program beside this one, found through its pid file);\n"
    "                              default systemd where it runs\n"
    "  HALVENDRIX_SYSTEMCTL        the systemctl program (default systemctl)\n"
    "  XDG_DATA_HOME, HOME         the folder of crash dumps (<data home>/Halvendrix Console/Diagnostics)\n"
    "  DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM   the desktop session of the icon\n"
    "  HALVENDRIX_TRAY_PROBE       1: answers \"windows\" on standard input with where its windows, the\n"
    "                              icon and an open menu are on the screen (for tests)\n"
    "\n"
    "Exit status: 0 after Exit or a stop signal, 1 without a display or a notification area or when it\n"
    "already runs, 2 for an unknown argument.\n";

// Runs in a process of its own with its own QApplication, so it needs nothing from the tray
// monitor that crashed. It reads argv[2] unchecked and relies on main having tested for three
// arguments.
int ShowCrashMessage(int argc, char** argv)
{
    std::unique_ptr<QApplication> app = GuiProgramStart::CreateApplication(argc, argv, kProgram);
    if (!app)
        return GuiProgramStart::kBadSetUp;
    MessageBox(nullptr, argv[2], "Halvendrix Console Communications Manager", MB_OK | MB_ICONSTOP);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // Help and usage errors are answered before an application object is created, so they work
    // without a display.
    if (CommandLineHelp::IsHelpRequest(argc, argv))
        return CommandLineHelp::Print(kHelp);
    // Has to come before the general argument test, which would answer it with the usage line. The
    // count of 3 is program, switch and text; the switch alone falls through to the usage line.
    if (argc == 3 && std::strcmp(argv[1], kCrashMessageSwitch) == 0)
        return ShowCrashMessage(argc, argv);
    if (argc > 1)
        return GuiProgramStart::Usage(std::string(kProgram) + " [--help]");

    std::unique_ptr<QApplication> application = GuiProgramStart::CreateApplication(argc, argv, kProgram);
    if (!application)
        return GuiProgramStart::kBadSetUp;
    QApplication::setApplicationDisplayName("Halvendrix Console Communications Manager");
    // The icon does not count as a window to Qt, so closing the about box would otherwise be the
    // last window closing and end the program.
    QApplication::setQuitOnLastWindowClosed(false);

    InstallCrashExceptionFilter();
    std::string self = Process::ExecutablePath();
    // These are the first two of the three arguments a crash-message start expects; the message
    // text is the third.
    if (!self.empty())
        SetCrashMessageCommand({self, kCrashMessageSwitch});

    // Declared after the QApplication and therefore destroyed before it, while Qt is still up.
    CAttendantConsoleServerTrayApp theApp(MakeSystemTrayEnvironment());
    int exitCode = 0;
    if (!theApp.InitInstance([&theApp] { return std::make_unique<CACServerSysTray>(theApp); }))
    {
        // The two causes that can be checked are tried first; the last message is for a failure
        // that neither explains.
        if (theApp.IsAnotherInstanceRunning())
            exitCode = GuiProgramStart::SetUpError(kProgram, "the tray monitor already runs in this session");
        else if (!QSystemTrayIcon::isSystemTrayAvailable())
            exitCode = GuiProgramStart::SetUpError(kProgram, "no notification area in this desktop session to "
                                                             "show the icon in; start it in a desktop session "
                                                             "with one");
        else
            exitCode = GuiProgramStart::SetUpError(kProgram, "the notification area did not take the icon");
    }
    else
    {
        // The end of the session: the loop ends and the icon goes, as after Exit.
        CStopSignalWatcher stopWatcher(
            [](int signal)
            {
                PV_TRACE("StopSignal");
                PV_LOG << "Stop signal " << signal << " received";
                // Queued, so that the event loop carries it out. A direct quit before exec has
                // started would have no effect, while the queued call waits for the loop.
                QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
            });

        // The state poll runs whenever it is due; nothing runs in between.
        QTimer poll;
        // The wait can differ from one update to the next, so the timer fires once and arm starts
        // it again with a new interval.
        poll.setSingleShot(true);
        // Qt's default coarse timer may be off by 5 percent, which is half a second on a wait of
        // 10 seconds.
        poll.setTimerType(Qt::PreciseTimer);
        // An update that is already due, with a wait of 0, is started after 1 ms; a wait of 250
        // stays 250.
        auto arm = [&]
        { poll.start(static_cast<int>(std::max<DWORD>(1, theApp.GetMillisecondsToNextUpdate()))); };
        QObject::connect(&poll, &QTimer::timeout,
                         [&]
                         {
                             // The update comes before arm, so the next wait is worked out from
                             // the new state, and no second timeout can arrive while an update is
                             // still running.
                             theApp.UpdateServerState();
                             arm();
                         });
        // Starts the chain; without this first call no timeout would ever come.
        arm();
        // Declared outside the if so that the channel lasts as long as the event loop runs. Only
        // the exact value 1 creates it.
        std::unique_ptr<CProbeChannel> probe;
        if (const char* value = std::getenv("HALVENDRIX_TRAY_PROBE"); value && std::strcmp(value, "1") == 0)
            probe = std::make_unique<CProbeChannel>();
        // The loop's result is not used: exitCode stays 0 for Exit and stop signals alike.
        QApplication::exec();
    }
    // Also reached when InitInstance failed, so ExitInstance has to cope with a start that was not
    // completed. After a normal run the poll timer, probe and signal watcher are already
    // destroyed, so no update can fall into the shutdown.
    theApp.ExitInstance();
    return exitCode;
}
