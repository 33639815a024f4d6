/*
 * Hands the message ID to the dialog before running it, because the dialog reads the ID only once,
 * as it initialises.
 */
#include "CGeneralWarningThread.h"

#include "Logger.h"

IMPLEMENT_DYNCREATE(CGeneralWarningThread)

CGeneralWarningThread::CGeneralWarningThread() = default;
CGeneralWarningThread::~CGeneralWarningThread() = default;

BOOL CGeneralWarningThread::InitInstance()
{
    PV_TRACE("CGeneralWarningThread::InitInstance");
    m_pWarning = std::make_unique<CGeneralWarning>();
    m_pWarning->SetMsgID(m_nMsgID);
    RunDialog(*m_pWarning, nullptr);
    return FALSE;
}
