// Starting programs and handing documents to the desktop.
#pragma once

#include "CString.h"

#include <string>
#include <sys/types.h>

// Results of the document functions: above 32 is success.
constexpr int SHELL_ERR_FILE_NOT_FOUND = 2;  // the file does not exist
constexpr int SHELL_ERR_NO_ASSOCIATION = 31; // no program to open or print it (xdg-open, lp missing)
constexpr int SHELL_SUCCESS = 42;

// Starts the program with no arguments and does not wait for it; true when it was started.
bool RunProgram(const char* applicationPath);
// Opens the file (or URL) with the desktop's program for it (xdg-open).
int ShellOpen(const char* file);
// Prints the file on the default printer (lp).
int ShellPrint(const std::string& file);
// Opens a document (xdg-open), as ShellOpen.
int ShellOpenDocument(const CString& path);
// The same, with the opener left to the caller: on success *opener is the process id of the
// program handed the document, which the caller reaps (Process::TryReap, ChildWatch) and whose
// exit status tells whether the desktop had a program for the document (0) or not.
int ShellOpenDocument(const CString& path, pid_t* opener);
// The full path of the running executable ("" when unknown).
std::string GetExecutablePath();
