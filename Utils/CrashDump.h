// The crash filter of the programs: on a fatal fault it writes a crash dump into the user's
// "Diagnostics" folder, tells the user unless the program is quiet, and lets the process end.
#pragma once

#include "CString.h"

#include <string>
#include <vector>

// The text shown after a crash, the same in every program.
extern const char* const kCrashMessageText;

// Installs the filter (first step of a program's start). The dump goes into
// GetDiagnosticsFolder(), created on the first crash, or into the current folder when that
// cannot be created.
void InstallCrashExceptionFilter();
// A quiet program writes the dump but never shows the message. The Communications Manager sets
// this before it installs the filter.
void SetCrashDumpQuiet(bool quiet);
bool IsCrashDumpQuiet();
// How a windowed program shows the message: the program to start with these arguments and the
// message text appended (for example the program itself with a switch that shows a message box).
// The crashing process waits until it ends. Nothing is shown while none is set.
void SetCrashMessageCommand(const std::vector<std::string>& argv);

// The per-user diagnostics folder, ending in "/": "<data home>/Halvendrix Console/Diagnostics/"
// where the data home is $XDG_DATA_HOME, else ~/.local/share. Nothing is created.
CString GetDiagnosticsFolder();
// The dump file's full path for this moment and the calling thread:
// "<folder>DUMP_7.31.001.04-<pid>-<thread id>-YYYYMMDD-hhmmss.dmp". False when it does not fit.
bool MakeCrashDumpFileName(char* buffer, size_t size);
