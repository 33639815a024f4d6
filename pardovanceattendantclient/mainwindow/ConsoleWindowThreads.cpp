/*
 * Passes stop, message and option calls on to a window's thread object, and answers for an empty
 * handle itself.
 */
#include "ConsoleWindowThreads.h"

#include "CDialogThread.h"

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
    // A thread of another type, or none, casts to null and is left alone.
    if (auto dialogThread = std::dynamic_pointer_cast<CDialogThread>(m_pThread))
        dialogThread->SetPostCloseOnOK(post);
}
