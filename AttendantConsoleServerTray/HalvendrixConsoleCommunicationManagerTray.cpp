// The tray monitor program: one icon in the notification area for the Communications Manager
// service on this computer. It runs until Exit is chosen from the icon's menu or the session ends
// (SIGTERM or SIGINT).
//
//   HalvendrixConsoleCommunicationManagerTray
//   HalvendrixConsoleCommunicationManagerTray --show-crash-message <text>   (used after a crash)
#include "AttendantConsoleServerTrayApp.h"
#include "CACServerSysTray.h"
#include "CMessageBoxDialog.h"
#include "CrashDump.h"
#include "Logger.h"
#include "Process.h"
#include "StopSignalWatcher.h"
#include "TraySystemPorts.h"

#include <QApplication>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace
{
const char* const kCrashMessageSwitch = "--show-crash-message";

int ShowCrashMessage(int argc, char** argv)
{
    QApplication app(argc, argv);
    MessageBox(nullptr, argv[2], "Halvendrix Console Communications Manager", MB_OK | MB_ICONSTOP);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], kCrashMessageSwitch) == 0)
        return ShowCrashMessage(argc, argv);

    InstallCrashExceptionFilter();
    std::string self = Process::ExecutablePath();
    if (!self.empty())
        SetCrashMessageCommand({self, kCrashMessageSwitch});

    QApplication application(argc, argv);
    QApplication::setApplicationDisplayName("Halvendrix Console Communications Manager");
    QApplication::setQuitOnLastWindowClosed(false);

    CAttendantConsoleServerTrayApp theApp(MakeSystemTrayEnvironment());
    if (theApp.InitInstance([&theApp] { return std::make_unique<CACServerSysTray>(theApp); }))
    {
        // The end of the session: the loop ends and the icon goes, as after Exit.
        CStopSignalWatcher stopWatcher(
            [](int signal)
            {
                PV_TRACE("StopSignal");
                PV_LOG << "Stop signal " << signal << " received";
                QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
            });

        // The state poll runs whenever it is due; nothing runs in between.
        QTimer poll;
        poll.setSingleShot(true);
        poll.setTimerType(Qt::PreciseTimer);
        auto arm = [&]
        { poll.start(static_cast<int>(std::max<DWORD>(1, theApp.GetMillisecondsToNextUpdate()))); };
        QObject::connect(&poll, &QTimer::timeout,
                         [&]
                         {
                             theApp.UpdateServerState();
                             arm();
                         });
        arm();
        QApplication::exec();
    }
    theApp.ExitInstance();
    return 0;
}
