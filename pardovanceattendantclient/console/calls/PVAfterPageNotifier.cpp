#include "PVAfterPageNotifier.h"

#include "Logger.h"

CPVAfterPageNotifier::CPVAfterPageNotifier(ICallsView* view, DWORD stopWaitMs)
    : m_pView(view), m_stopWaitMs(stopWaitMs)
{
}

bool CPVAfterPageNotifier::IsCreated() const
{
    return IsWindowThreadRunning(m_pAfterPageDialogThread);
}

void CPVAfterPageNotifier::ShowDialog(std::shared_ptr<ICallWindowsHost> calls)
{
    PV_TRACE("CPVAfterPageNotifier::ShowDialog");
    // A window still up is replaced.
    EndWindowThread(m_pAfterPageDialogThread, "", m_stopWaitMs);
    m_pAfterPageDialogThread = m_pView->StartAfterPageDialog(std::move(calls), m_bShowReturnButton);
    if (m_pAfterPageDialogThread)
        PV_LOG << "Created m_pAfterPageDialogThread";
    else
        PV_LOG_ERR << "the after-page window could not be started";
}

void CPVAfterPageNotifier::HideDialog()
{
    PV_TRACE("CPVAfterPageNotifier::HideDialog");
    EndWindowThread(m_pAfterPageDialogThread, "m_pAfterPageDialogThread", m_stopWaitMs);
    Reset();
}
