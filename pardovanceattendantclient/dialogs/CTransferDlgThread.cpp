/*
 * Runs the transfer dialog on its own thread: inputs set beforehand go into the dialog's
 * constructor, and its result comes back through Report as one call on m_pCalls.
 */
#include "CTransferDlgThread.h"

#include "CallTargetRules.h"
#include "Logger.h"

IMPLEMENT_DYNCREATE(CTransferDlgThread)

BOOL CTransferDlgThread::InitInstance()
{
    PV_TRACE("CTransferDlgThread::InitInstance");
    m_pDialog = std::make_unique<CTransferDlg>(m_huntGroups, m_nCallParty, m_bScreenedAllowed, m_pHost);
    RunDialog(*m_pDialog, [this](INT_PTR result) { Report(result); });
    // The thread stays until the main window stops it.
    return TRUE;
}

void CTransferDlgThread::Report(INT_PTR result)
{
    PV_TRACE("CTransferDlgThread::Report");
    if (!m_pCalls || (result != IDCANCEL && result != IDOK))
        return; // stopped from outside: nothing to report
    // Cancel passes on no target; OK classifies the transfer from the party and state set before
    // the start.
    if (result == IDCANCEL)
        m_pCalls->TransferCancelled();
    else
        m_pCalls->TransferChosen(
            CallTargetRules::TransferKind(m_pDialog->IsBlind(), m_nCallParty, m_nCallState),
            m_pDialog->GetTarget());
}
