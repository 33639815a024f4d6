/*
 * Holds the login dialog's values and decides, without touching a widget, what a showing does and
 * whether a login is accepted. BeginShowing opens a showing, the click methods keep the two check
 * boxes consistent, and Confirm and ExchangeConnectionFields take in what was typed.
 */
#include "CAuthenticationModel.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <regex>

CAuthenticationModel::CAuthenticationModel(const CString& extension, const CString& password, const CString& serverIP,
                                           int serverPort, EAuthType authType)
    : m_strExtension(extension), m_strInitialPassword(password), m_strServerIP(serverIP), m_nServerPort(serverPort),
      m_authType(authType)
{
}

bool CAuthenticationModel::IsValidUserName(const CString& extension)
{
    // The whole text must match: 3 to 5 digits, the first from 1 to 8, so 201 passes while 20 and
    // 901 fail.
    static const std::regex rule("[1-8][0-9]{2,4}");
    return std::regex_match(extension.str(), rule);
}

CAuthenticationModel::Showing CAuthenticationModel::BeginShowing()
{
    Showing showing;
    // Ignore-once turns off both the search and the automatic sign-in; without it exactly one of
    // the two happens.
    showing.bSearchForServer = m_bSignInAuto != 1 && m_bIgnoreSignInAuto != 1;
    showing.bSignInAutomatically = m_bSignInAuto == 1 && m_bIgnoreSignInAuto != 1;
    showing.bSavePasswordChecked = m_bSavePassword == 1;
    showing.bSignInAutoEnabled = m_bSavePassword == 1 || m_bSignInAuto == 1;
    showing.bSignInAutoChecked = m_bSignInAuto == 1;
    showing.passwordShown = m_bSavePassword == 1 ? m_strPassword : CString();
    m_bIgnoreSignInAuto = 0;
    return showing;
}

void CAuthenticationModel::ApplySearchResult(const CString& serverIP, int serverPort)
{
    m_strServerIP = serverIP;
    m_nServerPort = serverPort;
}

CAuthenticationModel::SignInAutoBox CAuthenticationModel::SavePasswordClicked(bool bChecked)
{
    m_bSavePassword = bChecked ? 1 : 0;
    if (!bChecked)
    {
        m_bSignInAuto = 0;
        return {false, false};
    }
    return {true, m_bSignInAuto == 1};
}

CAuthenticationModel::SignInAutoBox CAuthenticationModel::SignInAutoClicked(bool bChecked)
{
    m_bSignInAuto = bChecked ? 1 : 0;
    return {true, bChecked};
}

bool CAuthenticationModel::Confirm(const CString& extension, const CString& password)
{
    m_strExtension = extension;
    m_strPassword = password;
    return IsValidUserName(extension);
}

bool CAuthenticationModel::ExchangeConnectionFields(const CString& serverIP, const CString& portText)
{
    m_strServerIP = serverIP;
    CString text = portText;
    text.Trim();
    // Needed because strtol reads an empty text as 0 and stops at its end, which the test below
    // would accept.
    if (text.IsEmpty())
        return false;
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text.GetString(), &end, 10);
    // Where long has 64 bits, 3000000000 parses without an error but exceeds INT_MAX and is
    // refused here.
    if (errno != 0 || !end || *end != '\0' || value < INT_MIN || value > INT_MAX)
        return false;
    m_nServerPort = static_cast<int>(value);
    return true;
}
