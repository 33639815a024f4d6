// The main window's menus: the menu bar (File, View, Chat, Logs, Help), the notification-area
// icon's menu, and the routing of their commands.
#include "PardovanceAttendantClientDlg.h"

#include "ConsoleStrings.h"
#include "Logger.h"
#include "UiText.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

void CPardovanceAttendantClientDlg::BuildMenus()
{
    m_pMenuBar = new QMenuBar(this);
    m_pMenuBar->setObjectName("MainMenu");
    m_pMenuBar->setNativeMenuBar(false);
    auto item = [this](QMenu* menu, int command, const QString& text)
    {
        QAction* action = menu->addAction(text);
        action->setObjectName(QString::number(command));
        QObject::connect(action, &QAction::triggered, this, [this, command] { OnMenuCommand(command); });
        m_menuActions[command] = action;
        return action;
    };

    QMenu* file = m_pMenuBar->addMenu("&File");
    item(file, ID_FILE_LOGOUT, "Log Out");
    file->addSeparator();
    item(file, ID_FILE_EXIT, "Exit");

    QMenu* view = m_pMenuBar->addMenu("&View");
    item(view, ID_VIEW_PHONE_LINES, ToQString(ConsoleLoadString(IDS_MAXIMIZE_PHONE_LINES)));
    view->addSeparator();
    item(view, ID_VIEW_PREFERENCES, "Console Preferences");
    view->addSeparator();
    item(view, ID_VIEW_SERVER_OPTIONS, "Communications Manager Options")->setEnabled(false);

    QMenu* chat = m_pMenuBar->addMenu("&Chat");
    item(chat, ID_CHAT_AVAILABLE, ToQString(ConsoleLoadString(IDS_AVAILABLE_FOR_CHAT)));

    QMenu* logs = m_pMenuBar->addMenu("&Logs");
    item(logs, ID_LOGS_VIEW_CALL_LOGS, "View Call Logs");
    item(logs, ID_LOGS_EMAIL_LOGS, "Email Application Logs ...");

    QMenu* help = m_pMenuBar->addMenu("&Help");
    item(help, ID_HELP_USER_GUIDE, "User Guide (PDF)");
    help->addSeparator();
    item(help, ID_HELP_ABOUT, "About...");
}

void CPardovanceAttendantClientDlg::BuildTrayMenu()
{
    auto* menu = new QMenu("Halvendrix Console", this);
    auto item = [this, menu](int command, const QString& text)
    {
        QAction* action = menu->addAction(text);
        action->setObjectName(QString::number(command));
        QObject::connect(action, &QAction::triggered, this, [this, command] { OnMenuCommand(command); });
        return action;
    };
    item(ID_CHAT_AVAILABLE, ToQString(ConsoleLoadString(IDS_AVAILABLE_FOR_CHAT)));
    menu->addSeparator();
    item(ID_TRAY_LOGOUT, "Log Out");
    menu->addSeparator();
    item(ID_TRAY_RESTORE, "Restore Halvendrix Console");
    item(ID_TRAY_CLOSE, "Close");
    TraySetMenu(menu);
}

QAction* CPardovanceAttendantClientDlg::GetMenuAction(int command) const
{
    auto it = m_menuActions.find(command);
    return it == m_menuActions.end() ? nullptr : it->second;
}

void CPardovanceAttendantClientDlg::OnMenuCommand(int command)
{
    PV_LOG << "menu command " << command;
    switch (command)
    {
    case ID_FILE_EXIT:
    case ID_TRAY_CLOSE:
        m_pCore->OnExit();
        break;
    case ID_FILE_LOGOUT:
    case ID_TRAY_LOGOUT:
        m_pCore->OnFileLogout();
        break;
    case ID_TRAY_RESTORE:
        OnACClientRestoreAttendantConsoleClient();
        break;
    case ID_VIEW_PHONE_LINES:
        OnMenuViewPhoneLines();
        break;
    case ID_VIEW_PREFERENCES:
        OnConsolePreferences();
        break;
    case ID_VIEW_SERVER_OPTIONS:
        m_pCore->OnViewServerOptions();
        break;
    case ID_CHAT_AVAILABLE:
        OnAvailableForChat();
        break;
    case ID_LOGS_VIEW_CALL_LOGS:
        OnViewCallLogs();
        break;
    case ID_LOGS_EMAIL_LOGS:
        OnEmailApplicationLogs();
        break;
    default:
        break;
    }
}
