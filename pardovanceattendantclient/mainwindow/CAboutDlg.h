// The console's About box: the product, its version, the connection it uses (user, the
// Communications Manager's address and port) and the service discovery it relies on.
#pragma once

#include "CDialog.h"

class CColorButton;
class QLabel;

class CAboutDlg : public CDialog
{
public:
    enum
    {
        IDD = 100
    };
    explicit CAboutDlg(CWnd* pParent = nullptr);

    void SetServerAddress(const CString& address) { m_strServerAddress = address; }
    void SetServerPort(int port) { m_nServerPort = port; }
    void SetExtension(int extension) { m_nExtension = extension; }

protected:
    BOOL OnInitDialog() override;

private:
    QLabel* m_pVersion;
    CColorButton* m_pOK;
    CString m_strServerAddress;
    int m_nServerPort = 0;
    int m_nExtension = 0;
};
