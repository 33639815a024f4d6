/*
 * Recognizes a lone help option by exact comparison and writes a caller's text to standard output,
 * flushed before returning.
 */
#include "CommandLineHelp.h"

#include <cstdio>
#include <cstring>

namespace CommandLineHelp
{
bool IsHelpRequest(int argc, const char* const* argv)
{
    return argc == 2 && argv[1] && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

int Print(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
    return 0;
}
} // namespace CommandLineHelp
