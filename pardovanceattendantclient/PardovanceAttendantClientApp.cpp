#include "PardovanceAttendantClientApp.h"

#include "ClientSettings.h"
#include "CrashDump.h"
#include "Logger.h"
#include "PardovanceAttendantClientDlg.h"
#include "ShellUtil.h"

#include <chrono>
#include <thread>

CPardovanceAttendantClientApp::CPardovanceAttendantClientApp()
    : m_opener([](const char* path) { return ShellOpen(path); }),
      m_sleeper([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); })
{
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
    InstallCrashExceptionFilter();
    std::string self = GetExecutablePath();
    if (!self.empty())
        SetCrashMessageCommand({self, "--crash-message"});
    // Common controls, sockets, control hosting and rich edit need no start on this platform.
    ClientSettings::InitInstance();
    {
        CPardovanceAttendantClientDlg dialog;
        dialog.DoModal();
        ClientSettings::ExitInstance();
        CString installer = dialog.GetCore().GetInstallerToRun();
        if (!installer.IsEmpty())
            SetInstallerToRun(installer);
        if (m_bRunInstaller)
            RunInstaller();
    }
    return false;
}
