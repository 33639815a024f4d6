// The console's login dialog: extension and password, remember me, save password, sign in
// automatically, and the Communications Manager's address and port.
//
// The owner constructs it, calls the eight setters, shows it with DoModal, reads the getters after
// IDOK, and shows the same object again after a failed connection (RemoveWarning first). Each
// showing searches for the server first unless an automatic sign-in is pending or ignore-once is
// set; with sign-in-automatically set and ignore-once clear the dialog confirms itself. From the
// first accepted Connect on, a please-wait window is up until the owner calls RemoveWarning.
// IDCANCEL means the user chose to quit (a quit message has been posted).
#pragma once

#include "CAuthenticationModel.h"
#include "CDialog.h"

#include <memory>
#include <string>

class CColorButton;
class CGeneralWarningThread;
class CSecureEdit;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;

class CAuthentication : public CDialog
{
public:
    CAuthentication(const CString& strExtension, const CString& strPassword, CString strServerIP, int nServerPort,
                    CWnd* pParent = nullptr, EAuthType authType = AuthTypeConsole, bool bFocusPassword = false);
    ~CAuthentication() override;

    void setUserName(const std::string& userName);
    void setPassword(const std::string& password);
    void setServerIP(const std::string& serverIP);
    void setServerPort(int serverPort);
    void setRememberMe(bool bRememberMe);
    void setSavePassword(bool bSavePassword);
    void setSignInAuto(bool bSignInAuto);
    void setIgnoreSignInAuto(bool bIgnore);

    std::string getUserName() const;
    std::string getPassword() const;
    std::string getServerIP() const;
    int getServerPort() const;
    bool getRememberMe() const;
    bool getSavePassword() const;
    bool getSignInAuto() const;
    bool getIgnoreSignInAuto() const;

    CString GetPassword() const;

    // Suppresses the automatic sign-in and the server search for the next showing.
    void IngoreSignInAutomaticallyForOneTurn();
    // From the next showing on, only the login fields and the buttons are shown.
    void SetAuthErrorMode();
    // Ends the please-wait window, if one is up, and waits for it (at most 2 seconds).
    void RemoveWarning();
    // True while a please-wait window started by this dialog is up.
    bool IsWarningShown() const;

    // WM_APP_AUTH_SIGNIN_AUTOMATICALLY: confirms as Connect does.
    LRESULT OnAuthSigninAutomatically(WPARAM wParam, LPARAM lParam);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool DoDataExchange(bool bSaveAndValidate) override;
    void paintEvent(QPaintEvent* event) override;

    void OnBnClickedSavePassword();
    void OnBnClickedSignInAutomatically();
    void OnEnChangeExtension();

private:
    void LayoutControls(bool bAuthErrorMode);
    void CenterOnScreen();

    CAuthenticationModel m_model;
    bool m_bFocusPassword;
    std::shared_ptr<CGeneralWarningThread> m_pWarning;

    QGroupBox* m_pLoginGroup;
    QLabel* m_pExtensionLabel;
    QLineEdit* m_pExtension;
    QLabel* m_pPasswordLabel;
    CSecureEdit* m_pPassword;
    QCheckBox* m_pRememberMe;
    QCheckBox* m_pSavePassword;
    QCheckBox* m_pSignInAuto;
    QGroupBox* m_pConnectionGroup;
    QLabel* m_pServerIPLabel;
    QLineEdit* m_pServerIP;
    QLabel* m_pServerPortLabel;
    QLineEdit* m_pServerPort;
    CColorButton* m_pConnect;
    CColorButton* m_pCancel;
};
