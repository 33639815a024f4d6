/*
 * Creates the notice in InitInstance, not in the constructor, and runs it without a result
 * callback, so nothing is reported when the notice ends.
 */
#include "CConfigurationChangeWarningThread.h"

#include "Logger.h"

IMPLEMENT_DYNCREATE(CConfigurationChangeWarningThread)

CConfigurationChangeWarningThread::CConfigurationChangeWarningThread() = default;
CConfigurationChangeWarningThread::~CConfigurationChangeWarningThread() = default;

BOOL CConfigurationChangeWarningThread::InitInstance()
{
    PV_TRACE("CConfigurationChangeWarningThread::InitInstance");
    m_pWarning = std::make_unique<CConfigurationChangeWarning>();
    RunDialog(*m_pWarning, nullptr);
    // The thread goes on until WM_QUIT.
    return TRUE;
}
