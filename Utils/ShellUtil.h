// Starting programs and handing documents to the desktop.
#pragma once

#include "CString.h"

#include <string>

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
// The full path of the running executable ("" when unknown).
std::string GetExecutablePath();
