// The login dialog of the shared library behind the interface the logic uses (ILoginPrompt).
#pragma once

#include "CAuthentication.h"
#include "MainWindowView.h"

// Carries login values between the logic and a modal dialog that it owns. SetValues and GetValues
// copy the same eight fields, one in each direction, so a new field must be added to both. The
// dialog lives as long as this object, so its values can still be read after DoModal returns.
class CLoginPrompt : public ILoginPrompt
{
public:
    CLoginPrompt(const CString& extension, const CString& serverIP, int serverPort, bool focusPassword)
        : m_dialog(extension, CString(), serverIP, serverPort, nullptr, AuthTypeConsole, focusPassword)
    {
    }
    void SetValues(const CLoginValues& values) override
    {
        m_dialog.setUserName(values.userName.str());
        m_dialog.setPassword(values.password.str());
        m_dialog.setRememberMe(values.rememberMe);
        m_dialog.setSavePassword(values.savePassword);
        m_dialog.setSignInAuto(values.signInAuto);
        m_dialog.setIgnoreSignInAuto(values.ignoreSignInAuto);
        m_dialog.setServerIP(values.serverIP.str());
        m_dialog.setServerPort(values.serverPort);
    }
    // Reads what the dialog holds now and does not look at how DoModal ended; the caller has to
    // check that result before using the values.
    CLoginValues GetValues() const override
    {
        CLoginValues values;
        values.userName = m_dialog.getUserName();
        values.password = m_dialog.getPassword();
        values.rememberMe = m_dialog.getRememberMe();
        values.savePassword = m_dialog.getSavePassword();
        values.signInAuto = m_dialog.getSignInAuto();
        values.ignoreSignInAuto = m_dialog.getIgnoreSignInAuto();
        values.serverIP = m_dialog.getServerIP();
        values.serverPort = m_dialog.getServerPort();
        return values;
    }
    void SetAuthErrorMode() override { m_dialog.SetAuthErrorMode(); }
    void IgnoreSignInAutomaticallyForOneTurn() override { m_dialog.IngoreSignInAutomaticallyForOneTurn(); }
    void RemoveWarning() override { m_dialog.RemoveWarning(); }
    INT_PTR DoModal() override { return m_dialog.DoModal(); }

private:
    CAuthentication m_dialog;
};
