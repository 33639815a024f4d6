// A named mutex shared by processes: an flock on a lock file in a folder (by default the runtime
// folder). Creating one takes it when no other process holds it; it is released when the object is
// destroyed (or the process ends, whatever the way), and the holder removes the file then.
//
// The mutex holds by a lock on a file of this process's own wherever it may replace the file: a
// file left by a process that ended, or one of another account (planted while nobody held the
// name), never counts as another holder. Only a file held by this account, root or the service's
// user is another instance, and so is a held file this process may not remove (another
// administrator's tray monitor in the shared tray folder). Nothing here waits for another process.
#pragma once

#include "WinTypes.h"

#include <string>
#include <sys/types.h>

class CNamedMutex
{
public:
    // Creates the named mutex and takes it when nobody holds it. LastError() then tells:
    // 0 this object holds it; ERROR_ALREADY_EXISTS another process holds it; ERROR_ACCESS_DENIED
    // this process can neither use nor replace the file (ErrorText() names it and why);
    // ERROR_INVALID_PARAMETER for an empty name. A file it creates gets the mode given.
    explicit CNamedMutex(const std::string& name, const std::string& folder = "", mode_t mode = 0660);
    ~CNamedMutex();
    CNamedMutex(const CNamedMutex&) = delete;
    CNamedMutex& operator=(const CNamedMutex&) = delete;

    DWORD LastError() const { return m_dwLastError; }
    // For ERROR_ACCESS_DENIED: the file and the system's reason ("cannot use the lock file
    // /run/halvendrix/x.lock: Is a directory"); empty otherwise.
    const std::string& ErrorText() const { return m_errorText; }
    bool IsHeld() const { return m_fd >= 0; }
    const std::string& Path() const { return m_path; }
    // Releases the mutex (the destructor does it too).
    void Release();

    // Whether any process holds the named mutex, found without taking it, so a check never makes
    // a starting holder believe that another instance runs.
    static bool IsHeldByAnyone(const std::string& name, const std::string& folder = "");

private:
    void Fail(int error);

    std::string m_path;
    std::string m_errorText;
    int m_fd = -1;
    DWORD m_dwLastError = 0;
};
