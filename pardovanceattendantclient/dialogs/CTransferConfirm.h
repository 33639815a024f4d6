// The question of a screened transfer: "Transfer" has the main window flash 4 (complete the
// transfer), "Cancel" flash 5 (take the call back). Only the two buttons close it.
#pragma once

#include "CDialog.h"
#include "CWinThread.h"

#include <memory>

class QPushButton;

class CTransferConfirm : public CDialog
{
public:
    CTransferConfirm(bool bTransferEnabled, HWND hMainWindow, CWnd* pParent = nullptr);

    void OnBnClickedTransfer();
    void OnBnClickedCancel();

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    bool m_bTransferEnabled;
    HWND m_hMainWindow;
    QPushButton* m_pTransfer;
    QPushButton* m_pCancel;
};

class CTransferConfirmThread : public CWinThread
{
    DECLARE_DYNCREATE(CTransferConfirmThread)

public:
    void SetTransferEnabled(bool bEnabled) { m_bTransferEnabled = bEnabled; }
    void SetDestinationHwnd(HWND hWnd) { m_hDestination = hWnd; }
    CTransferConfirm* GetDialog() const { return m_pDialog.get(); }

protected:
    BOOL InitInstance() override;

private:
    bool m_bTransferEnabled = false;
    HWND m_hDestination = nullptr;
    std::unique_ptr<CTransferConfirm> m_pDialog;
};
