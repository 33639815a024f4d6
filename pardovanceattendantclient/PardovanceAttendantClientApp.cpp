#include "PardovanceAttendantClientApp.h"

#include "CMessageBoxDialog.h"
#include "ConsoleProbe.h"
#include "CrashDump.h"
#include "Logger.h"
#include "PardovanceAttendantClientDlg.h"
#include "ServiceAccount.h"
#include "ShellUtil.h"
#include "StopSignalWatcher.h"

#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

CPardovanceAttendantClientApp::CPardovanceAttendantClientApp()
    : m_opener([](const char* path) { return ShellOpen(path); }),
      m_sleeper([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }),
      m_isAdministrator([] { return ServiceAccount::IsAdministrator(); }),
      m_notice([](const CString& text)
               { MessageBox(nullptr, text, "Halvendrix Console Communications Manager", MB_OK | MB_ICONSTOP); })
{
}

CString CPardovanceAttendantClientApp::NotAnAdministratorText()
{
    return CString("The configuration of the Communications Manager is for the administrators of this computer: "
                   "your account is not in the group \"") +
           ServiceAccount::kAdminGroupName +
           "\". Ask the computer's administrator to add it (sudo adduser NAME " + ServiceAccount::kAdminGroupName +
           "), then log in again.";
}

void CPardovanceAttendantClientApp::SetInstallerToRun(const CString& path)
{
    m_bRunInstaller = true;
    m_strInstallerPath = path;
}

bool CPardovanceAttendantClientApp::RunInstaller()
{
    PV_TRACE("CPardovanceAttendantClientApp::RunInstaller");
    PV_LOG << "Trying to start the installer";
    for (int attempt = 1; attempt <= 4; ++attempt)
    {
        int result = m_opener(m_strInstallerPath.GetString());
        if (result > 32)
            return true;
        m_sleeper(500);
        CString line;
        line.Format("PVCreateProcess (%s) attempt %d of 4", m_strInstallerPath.GetString(), attempt);
        line += " FAILED";
        if (attempt < 4)
        {
            PV_LOG << line;
        }
        else
        {
            CString error;
            error.Format(" (error: %d)", result);
            PV_LOG_ERR << line << error;
        }
    }
    return false;
}

bool CPardovanceAttendantClientApp::InitInstance()
{
    PV_TRACE("CPardovanceAttendantClientApp::InitInstance");
#ifdef HALVENDRIX_WIZARD_BUILD
    // Only an administrator may read the built-in login and the options: anybody else is told so,
    // and nothing is read, written or started.
    if (!m_isAdministrator())
    {
        PV_LOG_ERR << "the account is not in the group " << ServiceAccount::kAdminGroupName << ": nothing is done";
        m_notice(NotAnAdministratorText());
        return false;
    }
#endif
    InstallCrashExceptionFilter();
    std::string self = GetExecutablePath();
    if (!self.empty())
        SetCrashMessageCommand({self, "--crash-message"});
    // Common controls, sockets, control hosting and rich edit need no start on this platform.
    {
        CPardovanceAttendantClientDlg dialog;
#ifdef HALVENDRIX_WIZARD_BUILD
        // The administrator build: wizard mode for the whole run.
        dialog.SetWizardMode();
#endif
        // A termination request (SIGTERM, SIGINT) leaves as File > Exit does: the server hears
        // that the console goes.
        CConsoleLink& link = dialog.GetModel().GetLink();
        CStopSignalWatcher stopWatcher(
            [&link](int signal)
            {
                PV_LOG << "signal " << signal << ": the console exits";
                link.RequestExit();
            });
        // For demonstrations without a display: a picture of the main window every second.
        QTimer screenshots;
        if (const char* path = std::getenv("HALVENDRIX_CONSOLE_SCREENSHOT"); path && *path)
        {
            std::string target = path;
            QObject::connect(&screenshots, &QTimer::timeout, &dialog,
                             [&dialog, target]
                             {
                                 QString temporary = QString::fromStdString(target + ".tmp.png");
                                 if (dialog.isVisible() && dialog.grab().save(temporary))
                                     std::rename(temporary.toStdString().c_str(), target.c_str());
                             });
            screenshots.start(1000);
        }
        // The benchmark's probe, when the environment asks for it.
        std::unique_ptr<CConsoleProbe> probe = CConsoleProbe::CreateFromEnvironment(dialog.GetModel());
        // The application's main window: the owner of the windows shown beside it.
        AfxSetMainWnd(&dialog);
        dialog.DoModal();
        AfxSetMainWnd(nullptr);
        probe.reset();
        screenshots.stop();
        CString installer = dialog.GetModel().GetUpdate().GetInstallerToRun();
        if (!installer.IsEmpty())
            SetInstallerToRun(installer);
        if (m_bRunInstaller)
            RunInstaller();
    }
    return false;
}
