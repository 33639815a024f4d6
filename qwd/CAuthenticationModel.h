// What the login dialog knows and decides, without a window: the fields it exchanges with its
// owner, the user-name rule, when it searches for the server and signs in by itself, and the rules
// of its check boxes.
#pragma once

#include "CString.h"
#include "WinTypes.h"

// The product the login is for; kept, nothing depends on it.
enum EAuthType
{
    AuthTypeConsole = 0,
    AuthTypeLineAppearance = 1,
};

class CAuthenticationModel
{
public:
    CAuthenticationModel(const CString& extension, const CString& password, const CString& serverIP, int serverPort,
                         EAuthType authType);

    // A user name is three to five digits, the first 1 to 8.
    static bool IsValidUserName(const CString& extension);

    // What one showing of the dialog does, decided when it opens.
    struct Showing
    {
        bool bSearchForServer;     // run the server search first
        bool bSignInAutomatically; // confirm by itself once open
        bool bSavePasswordChecked;
        bool bSignInAutoEnabled;
        bool bSignInAutoChecked;
        CString passwordShown; // the password box's text once open
    };
    // Opens a showing: decides it and ends ignore-once, which lasts exactly one showing.
    Showing BeginShowing();
    // The server search ended with IDOK: its address and port become the fields.
    void ApplySearchResult(const CString& serverIP, int serverPort);

    // Check-box clicks; both return whether "Sign me in automatically" is enabled and checked now.
    struct SignInAutoBox
    {
        bool bEnabled;
        bool bChecked;
    };
    SignInAutoBox SavePasswordClicked(bool bChecked);
    SignInAutoBox SignInAutoClicked(bool bChecked);

    // Takes the connection fields from the dialog: the address always, the port when its text is a
    // whole number (false otherwise: the port stays as it was).
    bool ExchangeConnectionFields(const CString& serverIP, const CString& portText);

    // Confirming with the extension typed: true when it passes the user-name rule (the dialog may
    // end), false when the user must correct it.
    bool Confirm(const CString& extension, const CString& password);

    const CString& GetExtension() const { return m_strExtension; }
    const CString& GetPassword() const { return m_strPassword; }
    const CString& GetServerIP() const { return m_strServerIP; }
    int GetServerPort() const { return m_nServerPort; }
    BOOL GetRememberMe() const { return m_bRememberMe; }
    BOOL GetSavePassword() const { return m_bSavePassword; }
    BOOL GetSignInAuto() const { return m_bSignInAuto; }
    BOOL GetIgnoreSignInAuto() const { return m_bIgnoreSignInAuto; }
    BOOL GetAuthErrorMode() const { return m_bAuthErrorMode; }
    EAuthType GetAuthType() const { return m_authType; }

    void SetExtension(const CString& extension) { m_strExtension = extension; }
    void SetPassword(const CString& password) { m_strPassword = password; }
    void SetServerIP(const CString& serverIP) { m_strServerIP = serverIP; }
    void SetServerPort(int serverPort) { m_nServerPort = serverPort; }
    void SetRememberMe(bool b) { m_bRememberMe = b ? 1 : 0; }
    void SetSavePassword(bool b) { m_bSavePassword = b ? 1 : 0; }
    void SetSignInAuto(bool b) { m_bSignInAuto = b ? 1 : 0; }
    void SetIgnoreSignInAuto(bool b) { m_bIgnoreSignInAuto = b ? 1 : 0; }
    void SetAuthErrorMode() { m_bAuthErrorMode = TRUE; }

private:
    CString m_strExtension;
    CString m_strPassword;
    CString m_strInitialPassword; // kept, never shown
    CString m_strServerIP;
    int m_nServerPort;
    BOOL m_bRememberMe = 0;
    BOOL m_bSavePassword = 0;
    BOOL m_bSignInAuto = 0;
    BOOL m_bIgnoreSignInAuto = 0;
    BOOL m_bAuthErrorMode = FALSE;
    EAuthType m_authType;
};
