#include "CReconnectingServerToPBXThread.h"

#include "Logger.h"

IMPLEMENT_DYNCREATE(CReconnectingServerToPBXThread)

CReconnectingServerToPBXThread::CReconnectingServerToPBXThread() = default;
CReconnectingServerToPBXThread::~CReconnectingServerToPBXThread() = default;

BOOL CReconnectingServerToPBXThread::InitInstance()
{
    PV_TRACE("CReconnectingServerToPBXThread::InitInstance");
    m_pWindow = std::make_unique<CReconnectingServerToPBX>();
    RunDialog(*m_pWindow, [this](INT_PTR result) {
        if (result == IDOK)
            ::PostMessage(m_hDestination, m_nOnExitMessage, 0, 0);
        else if (result == IDCANCEL)
            ::PostMessage(m_hDestination, m_nOnCancelMessage, 0, 0);
    });
    return FALSE;
}
