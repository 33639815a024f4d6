// A shared library that logs, built twice (A and B) the way libQWD.so is built: the utilities
// linked in as a private copy whose symbols are not exported. Both must log through the process's
// one logger.
#include "Logger.h"

#include <string>

#define HALVENDRIX_CONCAT2(a, b) a##b
#define HALVENDRIX_CONCAT(a, b) HALVENDRIX_CONCAT2(a, b)
#define HALVENDRIX_STRING2(a) #a
#define HALVENDRIX_STRING(a) HALVENDRIX_STRING2(a)

extern "C" __attribute__((visibility("default"))) void HALVENDRIX_CONCAT(LogFromLibrary, LOGGING_LIBRARY)(
    int first, int count)
{
    PV_TRACE("LoggingLibrary::Log");
    for (int i = first; i < first + count; ++i)
        PV_LOG << "library " HALVENDRIX_STRING(LOGGING_LIBRARY) " line " << i << " " << std::string(60, '.');
}
