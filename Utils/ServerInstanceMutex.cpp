#include "ServerInstanceMutex.h"

#include "WinError.h"

const char* const kServerInstanceMutexName =
    "Global\\PardovanceConsoleServer_EABE67EA_0B77_4c5a_82E3_BD15D757A0AC";
const char* const kTrayInstanceMutexName =
    "Global\\81429759-7A9E-462c-82E7-986C2C5FE08F-AC_TRAY_APP_INSTANCE_MUTEX";

CServerInstanceMutex::CServerInstanceMutex(const char* name)
{
    auto mutex = std::make_unique<CNamedMutex>(name ? name : "");
    m_dwLastError = mutex->LastError();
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
    return CNamedMutex::IsHeldByAnyone(name ? name : "");
}
