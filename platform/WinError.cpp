/*
 * Keeps a separate last-error code per thread, zero until that thread sets one.
 */
#include "WinError.h"

namespace
{
thread_local DWORD t_lastError = 0;
}

DWORD GetLastError()
{
    return t_lastError;
}

void SetLastError(DWORD error)
{
    t_lastError = error;
}
