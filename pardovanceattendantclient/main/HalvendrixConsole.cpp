// HalvendrixConsole: the operator's console.
#include "CMessageBoxDialog.h"
#include "CrashDump.h"
#include "PardovanceAttendantClientApp.h"

#include <QApplication>

#include <cstring>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName("Halvendrix Console");
    QApplication::setQuitOnLastWindowClosed(false);
    if (argc > 1 && std::strcmp(argv[1], "--crash-message") == 0)
    {
        // Started by the crash handler of a console that has just crashed.
        MessageBox(nullptr, kCrashMessageText, "Halvendrix Console", MB_OK | MB_ICONERROR);
        return 0;
    }
    CPardovanceAttendantClientApp app;
    app.InitInstance();
    return 0;
}
