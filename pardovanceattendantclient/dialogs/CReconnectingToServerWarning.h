// Stands while the console has lost the Communications Manager and tries to reconnect. It shows
// the connection settings locked while attempts run; "Cancel" pauses the attempts and opens the
// settings for correction, "Reconnect" saves them and resumes, "Exit" saves them and leaves the
// program. It runs on CReconnectingToServerWarningThread until the main window stops it.
#pragma once

#include "CDialog.h"
#include "CWinThread.h"
#include "ReconnectingWarningHost.h"

#include <memory>

class CAnimateCtrl;
class CSecureEdit;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CReconnectingToServerWarning : public CDialog
{
public:
    explicit CReconnectingToServerWarning(std::shared_ptr<IReconnectingWarningHost> host, CWnd* pParent = nullptr);

    void OnBnClickedCancel();
    void OnBnClickedReconnect();
    void OnBnClickedExit();
    CString GetStatusText() const;
    bool AreInputsEnabled() const;
    CAnimateCtrl* GetAnimation() const { return m_pAnimation; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    void StoreInputs();
    void SetAttempting(bool bAttempting);

    std::shared_ptr<IReconnectingWarningHost> m_pHost;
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

class CReconnectingToServerWarningThread : public CWinThread
{
    DECLARE_DYNCREATE(CReconnectingToServerWarningThread)

public:
    void SetHost(std::shared_ptr<IReconnectingWarningHost> host) { m_pHost = std::move(host); }
    CReconnectingToServerWarning* GetDialog() const { return m_pDialog.get(); }

protected:
    BOOL InitInstance() override;

private:
    std::shared_ptr<IReconnectingWarningHost> m_pHost;
    std::unique_ptr<CReconnectingToServerWarning> m_pDialog;
};
