// HalvendrixConsole: the operator's console.
//
// Built a second time with HALVENDRIX_WIZARD_BUILD it is HalvendrixConsoleCommunicationManagerAdmin,
// the console in wizard mode: it starts the Communications Manager of this machine when it does not
// run, logs in to it with the built-in administrator login and shows only its options sheet.
//
// Neither program takes arguments ("--crash-message" is given only by the crash handler of a
// console that has just crashed).
#include "CMessageBoxDialog.h"
#include "CommandLineHelp.h"
#include "CrashDump.h"
#include "GuiProgramStart.h"
#include "PardovanceAttendantClientApp.h"
#include "QwdTheme.h"

#include <cstring>

namespace
{
#ifdef HALVENDRIX_WIZARD_BUILD
// Both branches define the same three names, so main is shared by the two builds. This one goes
// into the usage line and to CreateApplication; kApplicationName is what Qt is told.
const char* const kProgram = "HalvendrixConsoleCommunicationManagerAdmin";
const char* const kApplicationName = "Halvendrix Console Communications Manager Administration";
const char* const kHelp =
    "usage: HalvendrixConsoleCommunicationManagerAdmin [--help]\n"
    "\n"
    "The administrator build of the console: it starts the Communications Manager of this machine when\n"
    "it does not run, logs in to it with the built-in administrator login and shows its options sheet;\n"
    "OK saves the options into ACServerConfig.xml. It serves the administrators of this computer (the\n"
    "group halvendrix-admin): run by another account it says so and does nothing else. It logs to\n"
    "HalvendrixConsoleCommunicationManagerAdmin.log in <root>/opt/halvendrix/Logs when that folder is\n"
    "the account's, else in the account's own <state home>/halvendrix/Logs (~/.local/state).\n"
    "\n"
    "Environment:\n"
    "  HALVENDRIX_ROOT             the root every machine-wide path hangs off (default /)\n"
    "  HALVENDRIX_SERVICE_MANAGER  how the Communications Manager is started: systemd or pidfile (the\n"
    "                              program beside this one, found through its pid file); default systemd\n"
    "                              where it runs\n"
    "  HALVENDRIX_SYSTEMCTL        the systemctl program (default systemctl)\n"
    "  XDG_CONFIG_HOME, HOME       the user's registry (<config home>/halvendrix/registry.reg)\n"
    "  ALLUSERSPROFILE             folder of clientSettings.xml (default <root>/var/lib/halvendrix)\n"
    "  XDG_DATA_HOME               the folder of crash dumps (<data home>/Halvendrix Console/Diagnostics)\n"
    "  DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM   where its windows are shown\n"
    "\n"
    "Exit status: 0 when it ends, 1 without a display, 2 for an unknown argument.\n";
#else
const char* const kProgram = "HalvendrixConsole";
const char* const kApplicationName = "Halvendrix Console";
// The exit statuses listed in both help texts have to stay in step with what main returns, partly
// through GuiProgramStart.
const char* const kHelp =
    "usage: HalvendrixConsole [--help]\n"
    "\n"
    "The operator's console. It asks for the Communications Manager and the extension to sign in with,\n"
    "then shows the lines, the current calls and the extensions. It logs to HalvendrixConsole.log (a\n"
    "console started beside a running one to HalvendrixConsole-2.log, and so on) in\n"
    "<root>/opt/halvendrix/Logs when that folder is the account's, else in the account's own\n"
    "<state home>/halvendrix/Logs (~/.local/state).\n"
    "\n"
    "Environment:\n"
    "  HALVENDRIX_ROOT                the root every machine-wide path hangs off (default /)\n"
    "  XDG_CONFIG_HOME, HOME          the user's registry and autostart entry (default ~/.config)\n"
    "  ALLUSERSPROFILE                folder of clientSettings.xml and the users' address books and call\n"
    "                                 logs (default <root>/var/lib/halvendrix)\n"
    "  XDG_DATA_HOME                  the folder of crash dumps (<data home>/Halvendrix Console/Diagnostics)\n"
    "  DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM   where its windows are shown\n"
    "  HALVENDRIX_CONSOLE_SCREENSHOT  a PNG file: a picture of the main window is written there once it\n"
    "                                 shows the site (scripts/demo offscreen)\n"
    "  HALVENDRIX_CONSOLE_PROBE       1: it measures itself for bench/console/run\n"
    "\n"
    "Exit status: 0 when it ends, 1 without a display, 2 for an unknown argument.\n";
#endif
} // namespace

// Goes from the cheapest outcome to the full console: help, then a usage error, then the crash
// message, then the application itself. Each earlier outcome returns before the objects of the
// later ones exist.
int main(int argc, char* argv[])
{
    // Answered before a QApplication is created, so the help can be printed without a display.
    if (CommandLineHelp::IsHelpRequest(argc, argv))
        return CommandLineHelp::Print(kHelp);
    // The count is tested first because argv[1] is null when the program is started without
    // arguments. The option has to stand alone: with a second argument after it argc is 3 and this
    // is false.
    const bool crashMessage = argc == 2 && std::strcmp(argv[1], "--crash-message") == 0;
    // This also turns away Qt's own options such as -platform, since it runs before QApplication
    // could take them out of argv. The platform is therefore chosen through the environment.
    if (argc > 1 && !crashMessage)
        return GuiProgramStart::Usage(std::string(kProgram) + " [--help]");
    // Declared before app, so it is destroyed after it: Qt widgets must not outlive the
    // QApplication.
    std::unique_ptr<QApplication> application = GuiProgramStart::CreateApplication(argc, argv, kProgram);
    if (!application)
        return GuiProgramStart::kBadSetUp;
    // Qt builds the per-application folders of QStandardPaths from this name, so it is set before
    // anything below can ask for one.
    QApplication::setApplicationName(kApplicationName);
    // Without this Qt would end its event loop when the last visible window closes, for example a
    // dialog closed while no other window is shown. The loop now has to be ended explicitly.
    QApplication::setQuitOnLastWindowClosed(false);
#ifdef HALVENDRIX_WIZARD_BUILD
    // Set before the first window of either path below, so none is created with the ordinary
    // icons.
    QwdTheme::UseAdministrationIcons(true);
#endif
    // Returns before CPardovanceAttendantClientApp is constructed, so the process that reports a
    // crash does not start a console as well.
    if (crashMessage)
    {
        MessageBox(nullptr, kCrashMessageText, "Halvendrix Console", MB_OK | MB_ICONERROR);
        return 0;
    }
    CPardovanceAttendantClientApp app;
    // No event loop is started in main, so the program lasts only as long as this call; the exit
    // status is 0 once it returns.
    app.InitInstance();
    return 0;
}
