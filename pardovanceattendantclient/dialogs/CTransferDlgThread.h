// The transfer dialog on its own UI thread. The main window sets the inputs while the thread is
// suspended, resumes it, and stops it when the result arrives: Cancel posts WM_APP_TRANSFER_CANCEL;
// a chosen target travels as a CMessageString in wParam of WM_APP_TRANSFER_HELD, _PARKED, _BLIND
// or _SCREENED, posted only to a window of this process. A thread stopped from outside reports
// nothing.
#pragma once

#include "CTransferDlg.h"
#include "CWinThread.h"

#include <memory>

class CTransferDlgThread : public CWinThread
{
    DECLARE_DYNCREATE(CTransferDlgThread)

public:
    void SetDestinationHwnd(HWND hWnd) { m_hDestination = hWnd; }
    void SetCallState(int nState) { m_nCallState = nState; }
    void SetCallParty(int nParty) { m_nCallParty = nParty; }
    void SetHuntGroups(const std::vector<CSiteDirectory::ResourceEntry>& groups) { m_huntGroups = groups; }
    void SetScreenedAllowed(bool bAllowed) { m_bScreenedAllowed = bAllowed; }
    void SetHost(IConsoleSessionHost* host) { m_pHost = host; }

    CTransferDlg* GetDialog() const { return m_pDialog.get(); }

protected:
    BOOL InitInstance() override;

private:
    void Report(INT_PTR result);

    HWND m_hDestination = nullptr;
    int m_nCallState = -1;
    int m_nCallParty = -1;
    std::vector<CSiteDirectory::ResourceEntry> m_huntGroups;
    bool m_bScreenedAllowed = true;
    IConsoleSessionHost* m_pHost = nullptr;
    std::unique_ptr<CTransferDlg> m_pDialog;
};
