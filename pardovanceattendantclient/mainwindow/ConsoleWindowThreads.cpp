#include "ConsoleWindowThreads.h"

#include "CDialogThread.h"
#include "Logger.h"

IMPLEMENT_DYNCREATE(CReconnectingToServerWarningThread)

BOOL CReconnectingToServerWarningThread::InitInstance()
{
    PV_TRACE("CReconnectingToServerWarningThread::InitInstance");
    m_pDialog = std::make_unique<CReconnectingToServerWarning>(m_hMainWindow);
    RunDialog(*m_pDialog, nullptr);
    return FALSE;
}

IMPLEMENT_DYNCREATE(CDisconnectWarningThread)

CDisconnectWarningThread::CDisconnectWarningThread() : m_pDialog(std::make_unique<CDisconnectWarning>()) {}

BOOL CDisconnectWarningThread::InitInstance()
{
    PV_TRACE("CDisconnectWarningThread::InitInstance");
    RunDialog(*m_pDialog, nullptr);
    // It stays until it is stopped, also after its window closed.
    return TRUE;
}

bool CWindowThreadHandle::Stop(DWORD waitMs)
{
    if (!m_pThread || m_pThread->HasEnded())
        return true;
    m_pThread->PostThreadMessage(WM_QUIT, 0, 0);
    return m_pThread->WaitForEnd(waitMs);
}

BOOL CWindowThreadHandle::PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return m_pThread ? m_pThread->PostThreadMessage(message, wParam, lParam) : FALSE;
}

void CWindowThreadHandle::SetPostCloseOnOK(bool post)
{
    if (auto dialogThread = std::dynamic_pointer_cast<CDialogThread>(m_pThread))
        dialogThread->SetPostCloseOnOK(post);
}
