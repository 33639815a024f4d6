// The real main window of the end-to-end tests: it logs in as a user of the site (E2ESupport.h) to
// the Communications Manager on the port given, with the notification area the test gives it.
#pragma once

#include "E2ESupport.h"
#include "PardovanceAttendantClientDlg.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

// Answers the login dialog with a user of the site.
class CSitePrompt : public ILoginPrompt
{
public:
    CSitePrompt(std::string user, int port) : m_user(std::move(user)), m_port(port) {}
    void SetValues(const CLoginValues&) override {}
    CLoginValues GetValues() const override
    {
        CLoginValues values;
        values.userName = m_user;
        values.password = SiteUser(m_user).password;
        values.serverIP = "127.0.0.1";
        values.serverPort = m_port;
        return values;
    }
    void SetAuthErrorMode() override {}
    void IgnoreSignInAutomaticallyForOneTurn() override {}
    void RemoveWarning() override {}
    INT_PTR DoModal() override { return IDOK; }

private:
    std::string m_user;
    int m_port;
};

class CSiteWindow : public CPardovanceAttendantClientDlg
{
public:
    CSiteWindow(std::string user, int port, std::unique_ptr<ITrayIcon> tray,
                const CConsoleTimings& timings = CConsoleTimings())
        : CPardovanceAttendantClientDlg(timings), m_user(std::move(user)), m_port(port)
    {
        SetTrayIcon(std::move(tray));
    }
    std::unique_ptr<ILoginPrompt> CreateLoginPrompt(const CString&, const CString&, int, bool) override
    {
        return std::make_unique<CSitePrompt>(m_user, m_port);
    }
    // Runs once when the logic starts watching a log-in it has just sent.
    void SetTimer(UINT id, UINT periodMs) override
    {
        CPardovanceAttendantClientDlg::SetTimer(id, periodMs);
        if (id == TIMER_LOGIN_WATCH && m_onLoginSent)
            std::exchange(m_onLoginSent, nullptr)();
    }
    std::function<void()> m_onLoginSent;

private:
    std::string m_user;
    int m_port;
};
