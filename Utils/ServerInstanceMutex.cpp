#include "ServerInstanceMutex.h"

#include "RuntimeRoot.h"
#include "WinError.h"

#include <cstring>

const char* const kServerInstanceMutexName =
    "Global\\PardovanceConsoleServer_EABE67EA_0B77_4c5a_82E3_BD15D757A0AC";
const char* const kTrayInstanceMutexName =
    "Global\\81429759-7A9E-462c-82E7-986C2C5FE08F-AC_TRAY_APP_INSTANCE_MUTEX";

namespace
{
bool IsTrayName(const char* name)
{
    return name && std::strcmp(name, kTrayInstanceMutexName) == 0;
}

std::string FolderOf(const char* name)
{
    return IsTrayName(name) ? RuntimeRoot::TrayDir() : std::string();
}
} // namespace

CServerInstanceMutex::CServerInstanceMutex(const char* name)
{
    // The service's lock is its own account's alone, so that no other account can open and hold
    // it; the tray monitors of several administrators share theirs.
    auto mutex = std::make_unique<CNamedMutex>(name ? name : "", FolderOf(name), IsTrayName(name) ? 0660 : 0600);
    m_dwLastError = mutex->LastError();
    m_errorText = mutex->ErrorText();
    m_path = mutex->Path();
    if (mutex->IsHeld())
        m_hMutex = std::move(mutex);
    SetLastError(m_dwLastError);
}

CServerInstanceMutex::~CServerInstanceMutex()
{
    CloseHandle();
}

void CServerInstanceMutex::CloseHandle()
{
    m_hMutex.reset();
}

bool CServerInstanceMutex::IsHeldByAnotherProcess(const char* name)
{
    return CNamedMutex::IsHeldByAnyone(name ? name : "", FolderOf(name));
}
