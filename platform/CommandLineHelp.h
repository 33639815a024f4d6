// The "--help" of every program: a person who starts one from a terminal reads how it is started
// and which environment variables it reads. Asking for help touches no file (no log, no folder)
// and ends with status 0.
#pragma once

namespace CommandLineHelp
{
// True when the command line is exactly one "--help" or "-h".
bool IsHelpRequest(int argc, const char* const* argv);
// Writes the text (which ends in a newline) on standard output and returns 0.
int Print(const char* text);
} // namespace CommandLineHelp
