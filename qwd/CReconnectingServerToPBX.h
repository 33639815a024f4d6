// The window shown while the Communications Manager reconnects to the PBX: a text, the
// reconnecting animation, and the buttons Close Console (ends with IDOK) and Cancel Reconnect
// (ends with IDCANCEL). Enter and Escape do nothing.
#pragma once

#include "CAnimateCtrl.h"
#include "CDialog.h"

class QPushButton;

class CReconnectingServerToPBX : public CDialog
{
public:
    explicit CReconnectingServerToPBX(CWnd* pParent = nullptr);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    void OnBnClickedCloseConsole();
    void OnBnClickedCancelReconnect();

private:
    QPushButton* m_pCloseConsole;
    QPushButton* m_pCancelReconnect;
    CAnimateCtrl* m_pAnimation;
};
