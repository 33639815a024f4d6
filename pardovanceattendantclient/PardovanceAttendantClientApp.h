// The console program's application object: it prepares the process, runs the main window as a
// modal dialog, and starts a downloaded and verified installer once the main window has closed.
#pragma once

#include "CString.h"

#include <functional>

class CPardovanceAttendantClientApp
{
public:
    CPardovanceAttendantClientApp();

    // The whole life of the program; always false (the program ends when it returns).
    bool InitInstance();
    // An installer was written by the update download; it is started after the main window.
    void SetInstallerToRun(const CString& path);

    // Starts the installer: up to four attempts, 500 ms apart; true when one succeeded.
    bool RunInstaller();
    // How the installer is opened (result above 32: success) and how a pause is made; tests
    // replace them.
    void SetInstallerOpener(std::function<int(const char*)> opener) { m_opener = std::move(opener); }
    void SetSleeper(std::function<void(int ms)> sleeper) { m_sleeper = std::move(sleeper); }

    // The administrator build serves administrators only: run by another account it tells so and
    // ends before it reads or starts anything. Whether the account is one, and how the person is
    // told; tests replace them.
    void SetAdministratorCheck(std::function<bool()> check) { m_isAdministrator = std::move(check); }
    void SetNotice(std::function<void(const CString&)> notice) { m_notice = std::move(notice); }
    // The text the administrator build shows to an account outside the administrators' group.
    static CString NotAnAdministratorText();

    bool m_bRunInstaller = false;
    CString m_strInstallerPath;

private:
    std::function<int(const char*)> m_opener;
    std::function<void(int)> m_sleeper;
    std::function<bool()> m_isAdministrator;
    std::function<void(const CString&)> m_notice;
};
