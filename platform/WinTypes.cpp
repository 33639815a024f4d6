/*
 * Maps the Windows-style clock, id and sleep calls onto the standard library and Linux.
 */
#include "WinTypes.h"

#include <chrono>
#include <thread>
#include <sys/syscall.h>
#include <unistd.h>

DWORD GetTickCount()
{
    using namespace std::chrono;
    // The cast keeps the low 32 bits, so the count wraps about every 49.7 days.
    return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

DWORD GetCurrentProcessId()
{
    return static_cast<DWORD>(getpid());
}

DWORD GetCurrentThreadId()
{
    return static_cast<DWORD>(syscall(SYS_gettid));
}

void Sleep(DWORD milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
