/*
 * Runs the after-page window on a dialog thread held by one handle: showing stops a live window
 * before starting its successor, and hiding stops the thread and drops the handle.
 */
#include "PVAfterPageNotifier.h"

#include "DialogMessages.h"
#include "Logger.h"

CPVAfterPageNotifier::CPVAfterPageNotifier(ICallsView* view, HWND owner, DWORD stopWaitMs)
    : m_pView(view), m_hOwner(owner), m_stopWaitMs(stopWaitMs)
{
}

bool CPVAfterPageNotifier::IsCreated() const
{
    return m_pAfterPageDialogThread && !m_pAfterPageDialogThread->HasEnded();
}

void CPVAfterPageNotifier::ShowDialog()
{
    PV_TRACE("CPVAfterPageNotifier::ShowDialog");
    // A window still up is replaced, never left without an owner's handle.
    if (IsCreated())
        m_pAfterPageDialogThread->Stop(m_stopWaitMs);
    // A failed start leaves the handle null, so both IsCreated and HasWindow then answer false.
    m_pAfterPageDialogThread =
        m_pView->StartAfterPageDialog(m_hOwner, m_bShowReturnButton, WM_APP_DO_HANGUP, WM_APP_DO_FLASH5);
    if (m_pAfterPageDialogThread)
        PV_LOG << "Created m_pAfterPageDialogThread";
    else
        PV_LOG_ERR << "the after-page window could not be started";
}

void CPVAfterPageNotifier::HideDialog()
{
    PV_TRACE("CPVAfterPageNotifier::HideDialog");
    if (m_pAfterPageDialogThread)
    {
        m_pAfterPageDialogThread->Stop(m_stopWaitMs);
        m_pAfterPageDialogThread.reset();
        PV_LOG << "Stopped m_pAfterPageDialogThread";
    }
    // Runs even with no window, because a paged party can be set before one is shown.
    Reset();
}
