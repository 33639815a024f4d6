// The "Communication" page of the Communications Manager options: how the Communications Manager
// reaches the PBX and how consoles reach it, the state of its PBX link, and connecting or
// disconnecting it (optionally after a timed warning to every console). It reads and writes the
// options through the CServerOptions singleton.
#pragma once

#include "CPropertyPage.h"
#include "CString.h"
#include "ServerOptionsPagesHost.h"

#include <memory>
#include <vector>

class CDisconnectWarningThread;
class CLinkStateIndicator;
class CServerOptions;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class CServerOptionsCommAndState : public CPropertyPage, public IServerOptionsPage
{
public:
    // The five ways the page shows the link.
    enum EDisplay
    {
        DisplayConnected,
        DisplayDisconnected,
        DisplayConnecting,
        DisplayDisconnecting,
        DisplayOther
    };

    explicit CServerOptionsCommAndState(IServerOptionsPagesHost* host);
    ~CServerOptionsCommAndState() override;

    void InitControls();
    void ApplyValues();
    void OnOK() override;
    void OnDestroy() override;
    void OnBnClickedButtonConnectDisconnect();
    void OnBnClickedCheckEnableWarning();
    void OnEnChangePvLocation();

    // The display of a server state (0 connected, 1 disconnected, 2 connecting, 3 disconnecting).
    static EDisplay DisplayForState(int nState);
    CString GetStateText() const;
    CString GetButtonText() const;
    UINT GetAnimationId() const;
    bool IsWaiting() const { return m_bWaiting; }
    CDisconnectWarningThread* GetWarningThread() const { return m_pWarningThread.get(); }

    // IServerOptionsPage: what the administration tells the page.
    void OnConnectionTransitionEnded() override;
    void OnConnectionFailed() override;
    void OnServerConnectionEvent(int code) override;
    void OnDisconnectWarningClosed(bool aborted) override;
    void OnOptionsValidationError(int code) override;
    void OnRefreshOptionValues() override { InitControls(); }

    CString m_strPBXHost;
    int m_nPBXPort = 0;
    int m_nConsolePort = 0;
    int m_nWarningTimeout = 0;
    std::vector<CString> m_serverIPs;

protected:
    BOOL OnInitDialog() override;
    bool DoDataExchange(bool bSaveAndValidate) override;

private:
    void ShowDisplay(EDisplay display);
    void StartWaiting();
    void EndWaiting();
    void SetValidationError(bool bError);
    // Wizard mode, the PBX link down when the page opens: why, in a box.
    void OnWizardModeServerDisconnected();

    // The options the pages edit (null without a host).
    CServerOptions* Options() const;

    IServerOptionsPagesHost* m_pHost;
    std::shared_ptr<CDisconnectWarningThread> m_pWarningThread;
    bool m_bWaiting = false;
    QLineEdit* m_pHostEdit;
    QLineEdit* m_pPBXPort;
    QLabel* m_pPBXPortLabel;
    QLineEdit* m_pConsolePort;
    QCheckBox* m_pWarning;
    QSpinBox* m_pTimeout;
    QLabel* m_pTimeoutLabel;
    QComboBox* m_pServerIPs;
    QPushButton* m_pConnect;
    QLabel* m_pState;
    CLinkStateIndicator* m_pAnimation;
    QLabel* m_pWizardNotice;
};
