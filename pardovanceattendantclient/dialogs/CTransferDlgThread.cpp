#include "CTransferDlgThread.h"

#include "CallTargetRules.h"
#include "DialogMessages.h"
#include "Logger.h"
#include "MessageString.h"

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
    if (result == IDCANCEL)
    {
        ::PostMessage(m_hDestination, WM_APP_TRANSFER_CANCEL, 0, 0);
        return;
    }
    if (result != IDOK)
        return; // stopped from outside: nothing to report
    bool bPartyInLParam = false;
    UINT message = CallTargetRules::TransferResultMessage(m_pDialog->IsBlind(), m_nCallParty, m_nCallState, bPartyInLParam);
    auto* target = new CMessageString(m_pDialog->GetTarget());
    if (!PostMessageIfOwnProcess(m_hDestination, target, message, bPartyInLParam ? m_nCallParty : 0))
        PV_LOG_ERR << "transfer result not delivered";
}
