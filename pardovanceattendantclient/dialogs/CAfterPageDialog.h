// After a page: "Return" has the main window flash 5 to get back to the held call, "Hang Up" (and
// Escape, and the close box) has it hang up. The command is sent and handled before the dialog
// ends. It runs on CAfterPageThread, which ends with it.
#pragma once

#include "CDialog.h"
#include "CWinThread.h"
#include "DialogMessages.h"

#include <memory>

class QPushButton;

class CAfterPageDialog : public CDialog
{
public:
    CAfterPageDialog(bool bShowReturn, HWND hDestination, UINT nHangupID, UINT nFlash5ID,
                     CWnd* pParent = nullptr);

    void OnBnClickedReturn();
    void OnBnClickedHangUp();
    QPushButton* GetReturnButton() const { return m_pReturn; }
    QPushButton* GetHangUpButton() const { return m_pHangUp; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override { OnBnClickedReturn(); }
    void OnCancel() override { OnBnClickedHangUp(); }

private:
    bool m_bShowReturn;
    HWND m_hDestination;
    UINT m_nHangupID;
    UINT m_nFlash5ID;
    QPushButton* m_pReturn;
    QPushButton* m_pHangUp;
};

class CAfterPageThread : public CWinThread
{
    DECLARE_DYNCREATE(CAfterPageThread)

public:
    void SetShowReturnButton(bool bShow) { m_bShowReturn = bShow; }
    void SetDestinationHwnd(HWND hWnd) { m_hDestination = hWnd; }
    void SetHangupID(UINT nID) { m_nHangupID = nID; }
    void SetFlash5ID(UINT nID) { m_nFlash5ID = nID; }
    CAfterPageDialog* GetDialog() const { return m_pDialog.get(); }

protected:
    BOOL InitInstance() override;

private:
    bool m_bShowReturn = true;
    HWND m_hDestination = nullptr;
    UINT m_nHangupID = WM_APP_DO_HANGUP;
    UINT m_nFlash5ID = WM_APP_DO_FLASH5;
    std::unique_ptr<CAfterPageDialog> m_pDialog;
};
