// The countdown of a timed disconnection of the Communications Manager from the PBX. In initiator
// mode (the administrator who started it) "Disconnect Now" and "Abort Disconnection" end it, and
// the end of the countdown disconnects; in plain mode (every other console) it only informs, with
// a "Close Console" button, and stays until its thread is stopped. The keyboard cannot dismiss it.
#pragma once

#include "CDialog.h"
#include "CWinThread.h"
#include "ServerOptionsPagesHost.h"

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

class CDisconnectWarning : public CDialog
{
public:
    explicit CDisconnectWarning(CWnd* pParent = nullptr);

    void SetWarningTimeout(int nSeconds) { m_nWarningTimeout = nSeconds; }
    void SetInitiatorMode(bool bInitiator) { m_bInitiatorMode = bInitiator; }
    bool IsInInitiatorMode() const { return m_bInitiatorMode; }
    // Where the buttons and the end of the countdown report.
    void SetHost(std::shared_ptr<IDisconnectWarningHost> host) { m_pHost = std::move(host); }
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
    std::shared_ptr<IDisconnectWarningHost> m_pHost;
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
    void SetHost(std::shared_ptr<IDisconnectWarningHost> host) { m_dialog.SetHost(std::move(host)); }
    CDisconnectWarning& GetDialog() { return m_dialog; }

protected:
    BOOL InitInstance() override;

private:
    CDisconnectWarning m_dialog;
};
