// The password and administrator right of one console user. The password is never shown: the
// field starts empty and stays empty unless a new password is typed (an empty field keeps the
// password the Communications Manager has). A new user must be given one.
#pragma once

#include "CDialog.h"

class CSecureEdit;
class QCheckBox;

class CUserProperties : public CDialog
{
public:
    explicit CUserProperties(CWnd* pParent = nullptr);

    CString m_strUserName;
    CString m_strUserPassword;
    BOOL m_bAdministrator = FALSE;
    // A new user: the password is required (there is none to keep).
    bool m_bNewUser = false;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    bool DoDataExchange(bool bSaveAndValidate) override;

private:
    // After a box about the password: the keyboard goes back to the password field.
    void ReturnToPassword();

    CSecureEdit* m_pPassword;
    QCheckBox* m_pAdministrator;
};
