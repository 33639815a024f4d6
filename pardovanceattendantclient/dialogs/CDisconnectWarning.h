// The countdown of a timed disconnection of the Communications Manager from the PBX. In initiator
// mode (the administrator who started it) "Disconnect Now" and "Abort Disconnection" end it, and
// the end of the countdown disconnects; in plain mode (every other console) it only informs, with
// a "Close Console" button, and stays until its thread is stopped. The keyboard cannot dismiss it.
#pragma once

#include "CDialog.h"
#include "CWinThread.h"

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

// The window handle of the open Communication options page (null when none): the disconnect
// warning tells it when the disconnection was sent or aborted.
HWND GetServerOptionsCommPageHwnd();
void SetServerOptionsCommPageHwnd(HWND hWnd);

class CDisconnectWarning : public CDialog
{
public:
    explicit CDisconnectWarning(CWnd* pParent = nullptr);

    void SetWarningTimeout(int nSeconds) { m_nWarningTimeout = nSeconds; }
    void SetInitiatorMode(bool bInitiator) { m_bInitiatorMode = bInitiator; }
    bool IsInInitiatorMode() const { return m_bInitiatorMode; }
    void SetDestinationHwnd(HWND hWnd) { m_hMainWindow = hWnd; }
    // The period of the countdown's ticks (1000 ms; tests shorten it).
    void SetTickPeriod(UINT nMs) { m_nTickPeriod = nMs; }

    CString GetWarningText() const;
    int GetProgress() const;
    void OnBnClickedDisconnectNow();
    void OnBnClickedAbort();
    void OnBnClickedCloseConsole();

    // The text shown with that many seconds left.
    static CString FormatWarning(bool bInitiator, int nSeconds);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    void OnTimer(UINT_PTR nIDEvent) override;

private:
    int m_nWarningTimeout = 0;
    bool m_bInitiatorMode = false;
    HWND m_hMainWindow = nullptr;
    UINT m_nTickPeriod = 1000;
    QLabel* m_pText;
    QProgressBar* m_pProgress;
    QPushButton* m_pDisconnectNow;
    QPushButton* m_pAbort;
    QPushButton* m_pCloseConsole;
};

class CDisconnectWarningThread : public CWinThread
{
    DECLARE_DYNCREATE(CDisconnectWarningThread)

public:
    void SetWarningTimeout(int nSeconds) { m_dialog.SetWarningTimeout(nSeconds); }
    void SetInitiatorMode(bool bInitiator) { m_dialog.SetInitiatorMode(bInitiator); }
    void SetDestinationHwnd(HWND hWnd) { m_dialog.SetDestinationHwnd(hWnd); }
    CDisconnectWarning& GetDialog() { return m_dialog; }

protected:
    BOOL InitInstance() override;

private:
    CDisconnectWarning m_dialog;
};
