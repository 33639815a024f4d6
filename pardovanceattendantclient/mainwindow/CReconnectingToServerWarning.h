// The warning that stands while the console has lost the Communications Manager and tries to win
// it back: the connection settings (editable while the attempts are paused), Reconnect, Cancel
// (pause the attempts) and Exit. It talks to the main window only by posted messages.
#pragma once

#include "CDialog.h"

class CAnimateCtrl;
class CSecureEdit;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CReconnectingToServerWarning : public CDialog
{
public:
    explicit CReconnectingToServerWarning(HWND hMainWindow, CWnd* pParent = nullptr);

    QPushButton* GetReconnectButton() const { return m_pReconnect; }
    QPushButton* GetCancelButton() const { return m_pCancel; }
    QPushButton* GetExitButton() const { return m_pExit; }
    QLabel* GetStatusLabel() const { return m_pStatus; }

protected:
    BOOL OnInitDialog() override;
    // The buttons Reconnect (id 1) and Cancel (id 2) never end the window.
    void OnOK() override;
    void OnCancel() override;
    void OnBnClickedExit();

private:
    void StoreSettings();
    void SetAttempting(bool attempting);

    HWND m_hMainWindow;
    QLabel* m_pStatus;
    CAnimateCtrl* m_pAnimation;
    QLineEdit* m_pExtension;
    CSecureEdit* m_pPassword;
    QCheckBox* m_pSavePassword;
    QLineEdit* m_pAddress;
    QLineEdit* m_pPort;
    QPushButton* m_pReconnect;
    QPushButton* m_pCancel;
    QPushButton* m_pExit;
};
