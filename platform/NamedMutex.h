// A named mutex shared by processes: an flock on a lock file in the runtime folder. Creating one
// takes it when no other process holds it; it is released when the object is destroyed (or the
// process ends, whatever the way). The file has mode 0660 and the group "halvendrix" where it
// exists, and it is removed when the holder releases it.
#pragma once

#include "WinTypes.h"

#include <string>

class CNamedMutex
{
public:
    // Creates the named mutex and takes it when nobody holds it. LastError() then tells:
    // 0 this object holds it; ERROR_ALREADY_EXISTS another process holds it; ERROR_ACCESS_DENIED
    // this process may not open it; ERROR_INVALID_PARAMETER for an empty name.
    explicit CNamedMutex(const std::string& name);
    ~CNamedMutex();
    CNamedMutex(const CNamedMutex&) = delete;
    CNamedMutex& operator=(const CNamedMutex&) = delete;

    DWORD LastError() const { return m_dwLastError; }
    bool IsHeld() const { return m_fd >= 0; }
    const std::string& Path() const { return m_path; }
    // Releases the mutex (the destructor does it too).
    void Release();

    // Whether any process holds the named mutex, found without taking it, so a check never makes
    // a starting holder believe that another instance runs.
    static bool IsHeldByAnyone(const std::string& name);

private:
    std::string m_path;
    int m_fd = -1;
    DWORD m_dwLastError = 0;
};
