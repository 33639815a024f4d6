// After a page: "Return" has my calls flash 5 to get back to the held call, "Hang Up" (and
// Escape, and the close box) has them hang up. It runs on CAfterPageThread, which ends with it.
#pragma once

#include "CDialog.h"
#include "CWinThread.h"
#include "CallWindowsHost.h"

#include <memory>

class QPushButton;

class CAfterPageDialog : public CDialog
{
public:
    // calls: where the choice goes.
    CAfterPageDialog(bool bShowReturn, std::shared_ptr<ICallWindowsHost> calls, CWnd* pParent = nullptr);

    void OnBnClickedReturn();
    void OnBnClickedHangUp();
    QPushButton* GetReturnButton() const { return m_pReturn; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override { OnBnClickedReturn(); }
    void OnCancel() override { OnBnClickedHangUp(); }

private:
    bool m_bShowReturn;
    std::shared_ptr<ICallWindowsHost> m_pCalls;
    QPushButton* m_pReturn;
    QPushButton* m_pHangUp;
};

class CAfterPageThread : public CWinThread
{
    DECLARE_DYNCREATE(CAfterPageThread)

public:
    void SetShowReturnButton(bool bShow) { m_bShowReturn = bShow; }
    void SetCalls(std::shared_ptr<ICallWindowsHost> calls) { m_pCalls = std::move(calls); }
    CAfterPageDialog* GetDialog() const { return m_pDialog.get(); }

protected:
    BOOL InitInstance() override;

private:
    bool m_bShowReturn = true;
    std::shared_ptr<ICallWindowsHost> m_pCalls;
    std::unique_ptr<CAfterPageDialog> m_pDialog;
};
