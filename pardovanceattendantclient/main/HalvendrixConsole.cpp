// HalvendrixConsole: the operator's console.
//
// Built a second time with HALVENDRIX_WIZARD_BUILD it is HalvendrixConsoleCommunicationManagerAdmin,
// the console in wizard mode: it starts the Communications Manager of this machine when it does not
// run, logs in to it with the built-in administrator login and shows only its options sheet.
//
// Neither program takes arguments ("--crash-message" is given only by the crash handler of a
// console that has just crashed).
#include "CMessageBoxDialog.h"
#include "CrashDump.h"
#include "GuiProgramStart.h"
#include "PardovanceAttendantClientApp.h"
#include "QwdTheme.h"

#include <cstring>

namespace
{
#ifdef HALVENDRIX_WIZARD_BUILD
const char* const kProgram = "HalvendrixConsoleCommunicationManagerAdmin";
const char* const kApplicationName = "Halvendrix Console Communications Manager Administration";
#else
const char* const kProgram = "HalvendrixConsole";
const char* const kApplicationName = "Halvendrix Console";
#endif
} // namespace

int main(int argc, char* argv[])
{
    const bool crashMessage = argc == 2 && std::strcmp(argv[1], "--crash-message") == 0;
    if (argc > 1 && !crashMessage)
        return GuiProgramStart::Usage(kProgram);
    std::unique_ptr<QApplication> application = GuiProgramStart::CreateApplication(argc, argv, kProgram);
    if (!application)
        return GuiProgramStart::kBadSetUp;
    QApplication::setApplicationName(kApplicationName);
    QApplication::setQuitOnLastWindowClosed(false);
#ifdef HALVENDRIX_WIZARD_BUILD
    QwdTheme::UseAdministrationIcons(true);
#endif
    if (crashMessage)
    {
        MessageBox(nullptr, kCrashMessageText, "Halvendrix Console", MB_OK | MB_ICONERROR);
        return 0;
    }
    CPardovanceAttendantClientApp app;
    app.InitInstance();
    return 0;
}
