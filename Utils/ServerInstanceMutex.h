// The single-instance mark of a program: a named mutex that reports whether it already existed.
#pragma once

#include "NamedMutex.h"
#include "WinTypes.h"

#include <memory>
#include <string>

// The Communications Manager: a file only the service's account may use, in the runtime folder,
// which is the service's alone.
extern const char* const kServerInstanceMutexName;
// The tray monitor: in the tray folder, shared with the other administrators.
extern const char* const kTrayInstanceMutexName;

class CServerInstanceMutex
{
public:
    // Creates the named mutex, in the folder that belongs to the name (the runtime folder for the
    // Communications Manager's, the tray folder for the tray monitor's). m_dwLastError is 0 when
    // this process created it (and now holds it), ERROR_ALREADY_EXISTS (183) when another instance
    // holds it, ERROR_ACCESS_DENIED (5) when this process can neither use nor replace the file:
    // that is no other instance, and ErrorText() names the file and the reason.
    explicit CServerInstanceMutex(const char* name = kServerInstanceMutexName);
    ~CServerInstanceMutex();
    CServerInstanceMutex(const CServerInstanceMutex&) = delete;
    CServerInstanceMutex& operator=(const CServerInstanceMutex&) = delete;

    // The file and the reason when the mutex could not be had for ERROR_ACCESS_DENIED.
    const std::string& ErrorText() const { return m_errorText; }
    // The lock file.
    const std::string& Path() const { return m_path; }

    // Closes the handle: a held mutex is released.
    void CloseHandle();

    // Whether a process holds the named mutex, asked without creating or taking it (for a
    // program that only wants to know whether the Communications Manager runs).
    static bool IsHeldByAnotherProcess(const char* name = kServerInstanceMutexName);

    DWORD m_dwLastError = 0;
    // The mutex; null when creation failed or another process holds it.
    std::unique_ptr<CNamedMutex> m_hMutex;

private:
    std::string m_errorText;
    std::string m_path;
};
