// The question of a screened transfer: "Transfer" has the main window flash 4 (complete the
// transfer), "Cancel" flash 5 (take the call back). Only the two buttons close it.
#pragma once

#include "CDialog.h"
#include "CWinThread.h"
#include "CallWindowsHost.h"

#include <memory>

class QPushButton;

class CTransferConfirm : public CDialog
{
public:
    // calls: where the answer goes.
    CTransferConfirm(bool bTransferEnabled, std::shared_ptr<ICallWindowsHost> calls, CWnd* pParent = nullptr);

    void OnBnClickedTransfer();
    void OnBnClickedCancel();

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    bool m_bTransferEnabled;
    std::shared_ptr<ICallWindowsHost> m_pCalls;
    QPushButton* m_pTransfer;
    QPushButton* m_pCancel;
};

class CTransferConfirmThread : public CWinThread
{
    DECLARE_DYNCREATE(CTransferConfirmThread)

public:
    void SetTransferEnabled(bool bEnabled) { m_bTransferEnabled = bEnabled; }
    void SetCalls(std::shared_ptr<ICallWindowsHost> calls) { m_pCalls = std::move(calls); }
    CTransferConfirm* GetDialog() const { return m_pDialog.get(); }

protected:
    BOOL InitInstance() override;

private:
    bool m_bTransferEnabled = false;
    std::shared_ptr<ICallWindowsHost> m_pCalls;
    std::unique_ptr<CTransferConfirm> m_pDialog;
};
