// The single-instance mark of a program: a named mutex that reports whether it already existed.
#pragma once

#include "NamedMutex.h"
#include "WinTypes.h"

#include <memory>

// The console programs and the Communications Manager.
extern const char* const kServerInstanceMutexName;
// The tray monitor.
extern const char* const kTrayInstanceMutexName;

class CServerInstanceMutex
{
public:
    // Creates the named mutex. m_dwLastError is 0 when this process created it (and now holds
    // it), ERROR_ALREADY_EXISTS (183) when another process holds it, ERROR_ACCESS_DENIED (5) when
    // this process may not open it; callers treat 183 and 5 alike: another instance runs.
    explicit CServerInstanceMutex(const char* name = kServerInstanceMutexName);
    ~CServerInstanceMutex();
    CServerInstanceMutex(const CServerInstanceMutex&) = delete;
    CServerInstanceMutex& operator=(const CServerInstanceMutex&) = delete;

    // Closes the handle: a held mutex is released.
    void CloseHandle();

    // Whether a process holds the named mutex, asked without creating or taking it (for a
    // program that only wants to know whether the Communications Manager runs).
    static bool IsHeldByAnotherProcess(const char* name = kServerInstanceMutexName);

    DWORD m_dwLastError = 0;
    // The mutex; null when creation failed or another process holds it.
    std::unique_ptr<CNamedMutex> m_hMutex;
};
