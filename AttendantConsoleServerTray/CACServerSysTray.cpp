/*
 * Turns the command ids chosen in the tray menu into calls on the application object or into modal
 * dialogs. The base class hands a chosen id to OnCommand, which picks the handler; the
 * configuration, service, connectivity and console commands go on to m_app, which also supplies
 * the menu's items. The about box and the log-mailing dialog are run from here, unless a modal
 * runner has been set to take their place.
 */
#include "CACServerSysTray.h"

#include "AttendantConsoleServerTrayApp.h"
#include "CAboutCommMgr.h"
#include "Logger.h"
#include "ProductVersion.h"
#include "TrayEmailLogs.h"
#include "TrayResource.h"
#include "TrayStrings.h"

// Only a reference is kept, so the application object has to outlive this window.
CACServerSysTray::CACServerSysTray(CAttendantConsoleServerTrayApp& app) : m_app(app)
{
    m_nConfigurationItem = ID_CONFIGURATION;
    m_nServiceItem = ID_SERVICE_ACTION;
    m_nConnectivityItem = ID_CONNECTIVITY_ACTION;
    m_nConsoleItem = ID_OPEN_CONSOLE;
    m_strAdminExeName = kTrayAdminExeName;
}

std::vector<CTrayMenuItem> CACServerSysTray::GetMenuItems()
{
    return m_app.GetTrayMenu();
}

void CACServerSysTray::OnCommand(UINT nID)
{
    PV_TRACE("CACServerSysTray::OnCommand");
    PV_LOG << "nID: " << nID;
    // An id without a case here is logged and otherwise ignored.
    switch (nID)
    {
    case ID_APP_ABOUT:
        OnAppAbout();
        break;
    case ID_CONFIGURATION:
        OnConfiguration();
        break;
    case ID_SERVICE_ACTION:
        OnServiceAction();
        break;
    case ID_CONNECTIVITY_ACTION:
        OnConnectivityAction();
        break;
    case ID_APP_EXIT:
        OnAppExit();
        break;
    case ID_OPEN_CONSOLE:
        OnOpenConsole();
        break;
    case ID_EMAIL_LOGS:
        OnEmailLogs();
        break;
    }
}

void CACServerSysTray::OnAppAbout()
{
    if (m_modalRunner)
    {
        m_modalRunner(ID_APP_ABOUT);
        return;
    }
    CString text;
    text.Format("Halvendrix Console Communications Manager service\n\nVersion %d.%s.%s", kProductVersionMajor,
                "31", kProductBuildText);
    CAboutCommMgr about;
    // Must be set before DoModal, because the box copies it into its label while it starts.
    about.m_strVersion = text;
    about.DoModal();
}

void CACServerSysTray::OnConfiguration()
{
    m_app.OnConfigurationCommand();
}

void CACServerSysTray::OnServiceAction()
{
    m_app.OnServiceCommand();
}

void CACServerSysTray::OnConnectivityAction()
{
    m_app.OnConnectivityCommand();
}

void CACServerSysTray::OnAppExit()
{
    // Asks the event loop to end instead of ending the process, so main still reaches
    // ExitInstance.
    PostQuitMessage(0);
}

void CACServerSysTray::OnOpenConsole()
{
    m_app.OnConsoleCommand();
}

void CACServerSysTray::OnEmailLogs()
{
    if (m_modalRunner)
    {
        m_modalRunner(ID_EMAIL_LOGS);
        return;
    }
    RunEmailLogsDialog();
}
