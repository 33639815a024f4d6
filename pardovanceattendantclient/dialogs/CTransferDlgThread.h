// The transfer dialog as a dialog thread. The main window sets the inputs while the thread is
// suspended, resumes it, and stops it when the result has arrived: the chosen target, or Cancel,
// goes to the calls' hand-back it was given. A thread stopped from outside reports nothing.
#pragma once

#include "CTransferDlg.h"
#include "CWinThread.h"
#include "CallWindowsHost.h"

#include <memory>

class CTransferDlgThread : public CWinThread
{
    DECLARE_DYNCREATE(CTransferDlgThread)

public:
    void SetCalls(std::shared_ptr<ICallWindowsHost> calls) { m_pCalls = std::move(calls); }
    void SetCallState(int nState) { m_nCallState = nState; }
    void SetCallParty(int nParty) { m_nCallParty = nParty; }
    void SetHuntGroups(const std::vector<CSiteDirectory::ResourceEntry>& groups) { m_huntGroups = groups; }
    void SetScreenedAllowed(bool bAllowed) { m_bScreenedAllowed = bAllowed; }
    void SetHost(IConsoleModelHost* host) { m_pHost = host; }

    CTransferDlg* GetDialog() const { return m_pDialog.get(); }

protected:
    BOOL InitInstance() override;

private:
    void Report(INT_PTR result);

    std::shared_ptr<ICallWindowsHost> m_pCalls;
    int m_nCallState = -1;
    int m_nCallParty = -1;
    std::vector<CSiteDirectory::ResourceEntry> m_huntGroups;
    bool m_bScreenedAllowed = true;
    IConsoleModelHost* m_pHost = nullptr;
    std::unique_ptr<CTransferDlg> m_pDialog;
};
