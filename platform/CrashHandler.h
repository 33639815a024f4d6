// The process's last word on a fatal fault. For SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT (also
// an uncaught C++ exception, through std::terminate) and SIGSYS, a handler running on an
// alternate signal stack writes a crash report (signal, fault address, registers, backtrace, the
// memory map), optionally starts a program that tells the user, puts the default actions back
// and lets the signal end the process.
//
// Everything the handler needs is prepared at Install; the handler itself only makes
// async-signal-safe calls (mkdir, open, write, vfork/execve, waitpid).
#pragma once

#include <string>
#include <vector>

class CCrashHandler
{
public:
    struct Settings
    {
        // Folders created in this order when a dump is written; the dump goes into the last one.
        // When one cannot be created the dump goes into the current folder.
        std::vector<std::string> folders;
        // The file name is prefix + "-" + pid + "-" + thread id + "-" + YYYYMMDD + "-" + hhmmss +
        // ".dmp".
        std::string filePrefix = "DUMP";
        // Written into the report's header.
        std::string versionText;
        // Shown to the user when the report was written and the program is not quiet.
        std::string messageText;
    };

    // Installs the handlers and gives the calling thread an alternate signal stack.
    static void Install(const Settings& settings);
    // Gives the calling thread an alternate signal stack, so that a stack overflow on it is
    // reported too (other faults are reported on any thread without it).
    static void PrepareThread();
    // Restores the default actions (the handler also does so when it has run).
    static void Uninstall();

    // A quiet program never tells the user.
    static void SetQuiet(bool quiet);
    static bool IsQuiet();
    // The program that tells the user: it is started with these arguments and the message text
    // appended, and the crashing process waits for it to end. Empty: nobody is told.
    static void SetMessageCommand(const std::vector<std::string>& argv);
    // Called in the handler instead of the command, with the message text. It runs in signal
    // context and must itself be async-signal-safe.
    using MessageHook = void (*)(const char* message);
    static void SetMessageHook(MessageHook hook);

    // Fills buffer with the dump file's full path for this moment and thread (signal-safe). The
    // folder is the last of Settings::folders with "/", or "./" when useCurrentFolder. False
    // when it does not fit.
    static bool MakeDumpFileName(char* buffer, size_t size, bool useCurrentFolder);
};
