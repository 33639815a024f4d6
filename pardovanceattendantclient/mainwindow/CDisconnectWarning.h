// The count-down before the Communications Manager disconnects from the PBX. The console of the
// administrator who started it (initiator mode) can disconnect at once or abort; every other
// console only sees the count-down and may close itself.
#pragma once

#include "CDialog.h"

class QLabel;
class QProgressBar;
class QPushButton;

// Posted to the Communication options page when the count-down ends (wParam 0) or is aborted (1).
constexpr UINT WM_APP_DISCONNECT_WARNING_DIALOG_CLOSED = WM_APP + 1011;

class CDisconnectWarning : public CDialog
{
public:
    explicit CDisconnectWarning(CWnd* pParent = nullptr);

    void SetWarningTimeout(int seconds) { m_nTimeout = seconds; }
    void SetInitiatorMode(bool initiator) { m_bInitiator = initiator; }
    bool IsInInitiatorMode() const { return m_bInitiator; }
    // Where the buttons' messages go: the main window and the Communication options page.
    void SetDestinations(HWND hMainWindow, HWND hOptionsPage);

    QLabel* GetTextLabel() const { return m_pText; }
    QProgressBar* GetProgress() const { return m_pProgress; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnTimer(UINT_PTR nIDEvent) override;

private:
    void ShowRemaining(int seconds);
    void DisconnectNow();
    void Abort();
    void CloseConsole();

    int m_nTimeout = 0;
    bool m_bInitiator = false;
    HWND m_hMainWindow = nullptr;
    HWND m_hOptionsPage = nullptr;
    QLabel* m_pText;
    QProgressBar* m_pProgress;
    QPushButton* m_pDisconnectNow;
    QPushButton* m_pAbort;
    QPushButton* m_pCloseConsole;
};
