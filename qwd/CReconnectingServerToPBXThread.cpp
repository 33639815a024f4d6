/*
 * Creates the reconnecting window, runs it and maps its result to the owner's calls. A call that
 * was not set is skipped, and a result other than IDOK or IDCANCEL is ignored.
 */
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
        if (result == IDOK && m_onExit)
            m_onExit();
        else if (result == IDCANCEL && m_onCancel)
            m_onCancel();
    });
    return FALSE;
}
